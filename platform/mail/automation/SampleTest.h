#pragma once

#include <QString>

class OutlookMailItem;

// "Send to me" of a sendout's sample: the letter the sample shows, sent as a
// test to one address through the normal delivery (the Outbox), marked as a
// test in its subject. It goes to that address alone: the row's copy and
// blind-copy addresses are left out. Nothing of it enters the record of
// the sendouts.
namespace SampleTest {

inline const QString kSubjectMark = QStringLiteral("[Test] ");

// The address the test goes to unless another is typed: the account's
// sender; empty while delivery does not run.
QString defaultAddress(const OutlookMailItem& sample);

// Queues the test; gives the address it goes to, as read. Throws
// outlook::Error with the reason when address is not one usable address or
// the mail cannot be queued.
QString send(OutlookMailItem& sample, const QString& address);

} // namespace SampleTest
