#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

// A file the mail carries, its content named by hash in the mailbox.
struct OutgoingAttachment {
    QString fileName;
    QString mimeType; // empty: application/octet-stream
    QString contentHash;
    qint64 size = 0;
    // For an inline image: the src in the HTML that the part stands for.
    QString inlineSource;
};

// Hands the content with the hash to piece in order, a piece at a time;
// throws when the content cannot be read.
using ContentReader =
    std::function<void(const QString& hash, const std::function<void(QByteArrayView)>& piece)>;

// One mail ready to leave the Outbox.
struct OutgoingMessage {
    QString entryId; // the item it was made from; also the base of the Message-ID
    QString messageId; // the item's own, without <>; empty: one made from entryId
    QString fromAddress;
    QString fromName;
    QString to; // the recipient line, as the item holds it
    QString cc;
    QString bcc; // in the envelope only, never in a header
    QString replyTo;
    QString subject;
    QString htmlBody;
    QDateTime date; // invalid: now
    QList<OutgoingAttachment> attachments;
    QList<OutgoingAttachment> inlineImages;
    // Reads the content of the attachments and images while the message is
    // built; only on the thread that read the mail from the mailbox.
    ContentReader readContent;
};

// What the server made of one message.
struct DeliveryResult {
    enum class Outcome {
        Delivered, // accepted by the server
        Temporary, // 4xx, or the server could not be reached: try again later
        Permanent, // 5xx: will never go out as it is
    };
    Outcome outcome = Outcome::Temporary;
    QString serverReply; // the server's last reply line, or what went wrong
    // For a temporary failure: true when the server put off this message
    // only (a recipient or its content, such as 451 to RCPT), so the mails
    // behind it may go on; false when the trouble is the server's or the
    // session's (421, a refused greeting or sender, no connection), which
    // would most likely meet the next mail too.
    bool onlyThisMessage = false;
};

// Hands messages to a mail server. Used from the delivery thread only.
class MailTransport {
public:
    virtual ~MailTransport() = default;
    virtual DeliveryResult deliver(const OutgoingMessage& message) = 0;
    // True when the transport sends what MimeMessageBuilder::build() makes of
    // a message: then the caller may build it beforehand, while the message
    // before is still with the server, and hand the bytes to deliverBuilt().
    virtual bool sendsBuiltMessages() const { return false; }
    // Sends bytes built from message; message gives the envelope. A transport
    // that builds its own messages ignores the bytes.
    virtual DeliveryResult deliverBuilt(const OutgoingMessage& message, const QByteArray& mime) {
        (void)mime;
        return deliver(message);
    }
    // Ends the session, if one is open; the next deliver() opens a new one.
    virtual void close() {}
    // Safe from any thread while a message is being sent: gives it up as
    // soon as possible, and deliver() reports a temporary failure. Every
    // later message is given up too; the transport is done with.
    virtual void cancel() {}
};
