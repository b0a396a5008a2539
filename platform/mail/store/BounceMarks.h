#pragma once

#include "platform/mail/store/MailStoreError.h"

#include <QDateTime>
#include <QString>

// Where a bounce found later is recorded: the row of the mail that bounced
// turns "bounced". Throws MailStoreError when the mailbox cannot take it.
class BounceMarks {
public:
    virtual ~BounceMarks() = default;

    // A bounce came back for a mail that went out: its row turns "bounced"
    // with the reason. Found by the mail's Message-ID (without <>) when the
    // report names one, else by the recipient, as the latest row sent to it
    // before the report. False when no sent row matches; a row already
    // bounced matches and keeps its first reason. The recipient of a
    // matching row joins the do-not-mail list of the sendout's sender.
    virtual bool markBounced(const QString& messageId, const QString& recipient,
                             const QDateTime& reported, const QString& reason) = 0;
};
