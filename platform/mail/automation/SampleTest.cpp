#include "platform/mail/automation/SampleTest.h"

#include "address/RecipientRule.h"
#include "platform/mail/automation/MailSession.h"
#include "platform/mail/automation/OutlookMailItem.h"

namespace SampleTest {

QString defaultAddress(const OutlookMailItem& sample) {
    return sample.session().sender().address();
}

QString send(OutlookMailItem& sample, const QString& address) {
    const MailboxList to = RecipientRule::read(address);
    if (to.size() != 1 || !allUsable(to))
        throw outlook::Error("Type the one e-mail address the test is to go to.");
    const std::shared_ptr<outlook::MailItem> test = sample.Copy();
    test->setTo(toLine(to));
    test->setCC(QString());
    test->setBCC(QString());
    test->setSubject(kSubjectMark + sample.Subject());
    test->Send();
    return toLine(to);
}

} // namespace SampleTest
