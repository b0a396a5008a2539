#pragma once

#include "address/Mailbox.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// How a letter offers its recipient a way off the list, in the headers that
// mail programs and the large providers show as an "unsubscribe" button:
// none, a reply to the sender whose subject carries the recipient's token,
// or a web address. Off unless the draft turns it on.
struct Unsubscribe {
    enum class Kind { None, Reply, Web };

    Kind kind = Kind::None;
    // For Web: the address. A draft's may hold placeholders ("[Mail]" and
    // the columns'); a row's letter has them filled (see forRow).
    QString url;
    // The token of the recipient's address (UnsubscribeToken), given when the
    // letter enters the Outbox; a reply carries it back.
    QString token;

    bool isOn() const { return kind != Kind::None; }

    // The draft's setting made into the row's: placeholders of the web
    // address filled with the row's values and "[Mail]" with the address the
    // letter goes to, each value percent-encoded so that it stays one part of
    // the address. A web address that does not come out usable (see
    // isUsableUrl) turns the header off for that letter.
    static Unsubscribe forRow(const Unsubscribe& draft, const QStringList& columnNames,
                              const QStringList& values, const MailboxList& to);

    // A finished web address the header may carry: http or https with a host,
    // at most 900 characters of the URI character set (no spaces, controls,
    // quotes, angle brackets or brackets), each "%" followed by two hex digits.
    static bool isUsableUrl(const QString& url);
    // Why a draft's web address cannot be used, empty when it can: checked
    // with every placeholder standing for a plain value.
    static QString templateProblem(const QString& url);

    // The value of the List-Unsubscribe header for a letter from sender,
    // angle brackets included; empty when the letter carries none (off, no
    // token for a reply, a sender without a usable address, an address that
    // is not usable).
    QByteArray headerValue(const Mailbox& sender) const;
    // Whether the letter also says List-Unsubscribe-Post (one click): only
    // for an https address.
    bool isOneClick() const;

    friend bool operator==(const Unsubscribe&, const Unsubscribe&) = default;
};
