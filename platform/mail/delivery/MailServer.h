#pragma once

#include <QByteArray>
#include <QString>

// A mail server as an account names it, on its way into a libcurl URL: the
// one check of the server name and the one way to write the URL, for SMTP
// and IMAP alike.
struct MailServer {
    enum class Tls {
        None,     // never encrypted; no login is made
        StartTls, // a plain connection that must be upgraded
        Implicit, // encrypted from the start ("smtps", "imaps")
    };

    QByteArray scheme; // "smtp" or "imap"; with Tls::Implicit the URL adds an "s"
    QString host;
    int port = 0;
    Tls tls = Tls::None;
    bool verifyCertificates = true;
    QString caFile; // certificates trusted besides the system's; empty: the system's only

    // A host name, an IPv4 address or an IPv6 address, and nothing that could
    // change the URL it goes into: letters, digits, dots and hyphens, not at
    // the start a dot or hyphen, and a colon only in an IPv6 address (hex
    // digits, dots and colons). At most 253 characters.
    static bool isHostName(const QString& host);

    bool encrypted() const { return tls != Tls::None; }
    // "smtp://mail.example.org:587/", "imaps://[::1]:993/".
    QByteArray url() const;
    // The schemes libcurl may use for this server: "smtp,smtps", "imap,imaps".
    QByteArray protocols() const;
};
