#pragma once

#include <QList>
#include <QString>

// One mailbox of a recipient line: a display name and an address as they
// were written, and, when mail can be sent to it, the address as the SMTP
// envelope and the headers use it. Made by RecipientRule, which alone
// decides whether a mailbox is usable; every room after it carries the
// value and never reads the address again.
class Mailbox {
public:
    Mailbox() = default;

    // A mailbox kept by the mailbox file: name and address as written, and
    // the envelope address the rule gave it (empty when it was not usable).
    static Mailbox restore(QString name, QString address, QString envelope);

    const QString& name() const { return m_name; }
    // The addr-spec as written.
    const QString& address() const { return m_address; }
    bool isUsable() const { return !m_envelope.isEmpty(); }
    // The local part as written, "@", and the domain in its IDNA form: what
    // goes into the SMTP envelope. Empty when not usable.
    const QString& envelopeAddress() const { return m_envelope; }
    QStringView localPart() const;
    QStringView asciiDomain() const;
    // True when the local part holds characters beyond ASCII, which only a
    // server that offers SMTPUTF8 takes.
    bool needsSmtpUtf8() const { return m_needsSmtpUtf8; }
    // The address as a header shows it: the envelope address, or, when it
    // needs SMTPUTF8, the address as written (such mail carries UTF-8
    // headers). The address as written when not usable.
    const QString& headerAddress() const;
    // The envelope address with its domain in lower case: how two addresses
    // are compared (the local part as written, the domain without regard to
    // case). Empty when not usable.
    QString comparableAddress() const;

    // "address", or "name <address>" with the name quoted where a reader of
    // the line would otherwise cut or misread it; RecipientRule::read gives
    // back the same mailbox.
    QString toLine() const;

    friend bool operator==(const Mailbox& a, const Mailbox& b) {
        return a.m_name == b.m_name && a.m_address == b.m_address && a.m_envelope == b.m_envelope;
    }

private:
    friend class RecipientRule;

    QString m_name;
    QString m_address;
    QString m_envelope;
    bool m_needsSmtpUtf8 = false;
};

using MailboxList = QList<Mailbox>;

// The mailboxes as one line, separated by "; ".
QString toLine(const MailboxList& mailboxes);
// True when the list holds at least one mailbox and every one is usable.
bool allUsable(const MailboxList& mailboxes);
