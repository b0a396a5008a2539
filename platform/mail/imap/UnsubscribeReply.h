#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// A mail that asks to be taken off the sender's list, read from its header
// block: its subject is "unsubscribe" and the token of an unsubscribe
// header ("Re:" before it allowed), or, where the account accepts such
// replies, just "unsubscribe". Its From must be one usable mailbox: the
// address that is listed.
struct UnsubscribeReply {
    QString address; // the From, comparable
    QString token;   // empty for a reply without one
    QStringList to;  // the comparable addresses of To and Cc

    // Nothing when the header is no such reply; a plain one only with acceptPlain.
    static std::optional<UnsubscribeReply> fromHeader(const QByteArray& header, bool acceptPlain);

    // Whether the reply may list its sender: a token must have been made
    // with key for the From address itself (a reply from anyone else that
    // quotes it does not verify); a plain reply must be addressed to sender.
    bool isGenuine(const QByteArray& key, const QString& sender) const;
};
