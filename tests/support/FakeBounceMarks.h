#pragma once

#include "platform/mail/store/BounceMarks.h"

#include <QList>
#include <QSet>
#include <QString>

#include <mutex>

// The record of the sendouts as bounces reach it, in memory: it knows the
// mails of the program by their Message-IDs and recipients, keeps every mark
// asked for, and can be made to fail as a mailbox that cannot be written.
class FakeBounceMarks : public BounceMarks {
public:
    struct Mark {
        QString messageId;
        QString recipient;
        QDateTime reported;
        QString reason;
    };

    // A mark matches the Message-ID when it names one, else the recipient.
    explicit FakeBounceMarks(QSet<QString> messageIds = {}, QSet<QString> recipients = {});
    // Every later mark fails with why; empty: marks work again.
    void fail(const QString& why);
    // Every mark asked for that did not fail, in order.
    QList<Mark> asked() const;

    bool markBounced(const QString& messageId, const QString& recipient, const QDateTime& reported,
                     const QString& reason) override;

private:
    mutable std::mutex m_mutex;
    const QSet<QString> m_messageIds;
    const QSet<QString> m_recipients;
    QList<Mark> m_asked;
    QString m_failure;
};
