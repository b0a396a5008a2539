#include "letter/Unsubscribe.h"

#include "letter/MergeRow.h"
#include "letter/UnsubscribeToken.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

// A header line stays well within the 998 characters mail allows.
constexpr qsizetype kMaxUrl = 900;

// The characters a finished address may hold: the URI set less the
// brackets, which only an IPv6 host needs and a placeholder left unfilled
// would bring.
bool isUrlCharacter(char16_t u) {
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
        return true;
    return QStringView(u"-._~:/?#@!$&'()*+,;=%").contains(QChar(u));
}

bool isHex(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

QString percentEncoded(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

const QRegularExpression& placeholderPattern() {
    static const QRegularExpression pattern(QStringLiteral("\\[[^\\[\\]]*\\]"));
    return pattern;
}

} // namespace

Unsubscribe Unsubscribe::forRow(const Unsubscribe& draft, const QStringList& columnNames,
                                const QStringList& values, const MailboxList& to) {
    Unsubscribe row = draft;
    row.token.clear();
    if (draft.kind != Kind::Web)
        return row;
    QStringList encoded;
    encoded.reserve(values.size());
    for (const QString& value : values)
        encoded << percentEncoded(value);
    QString url = MergeText(draft.url, columnNames, encoded);
    const QString address = to.isEmpty() ? QString() : to.first().envelopeAddress();
    url = ReplaceColumn(url, QStringLiteral("Mail"), percentEncoded(address));
    row.url = url;
    if (!isUsableUrl(url)) {
        row.kind = Kind::None;
        row.url.clear();
    }
    return row;
}

bool Unsubscribe::isUsableUrl(const QString& url) {
    if (url.isEmpty() || url.size() > kMaxUrl)
        return false;
    for (qsizetype i = 0; i < url.size(); ++i) {
        const char16_t u = url[i].unicode();
        if (!isUrlCharacter(u))
            return false;
        if (u == '%' && (i + 2 >= url.size() || !isHex(url[i + 1]) || !isHex(url[i + 2])))
            return false;
    }
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http")) &&
           !parsed.host().isEmpty() &&
           url.startsWith(scheme + QLatin1String("://"), Qt::CaseInsensitive);
}

QString Unsubscribe::templateProblem(const QString& url) {
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("Enter the web address for unsubscribing.");
    for (const QChar c : url)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QStringLiteral("The web address must be one line without control characters.");
    QString filled = url;
    filled.replace(placeholderPattern(), QStringLiteral("x"));
    if (!isUsableUrl(filled))
        return QStringLiteral("The web address must start with https:// (or http://) and hold "
                              "no spaces, quotes or angle brackets; placeholders such as [Mail] "
                              "are filled in for each receiver.");
    return QString();
}

QByteArray Unsubscribe::headerValue(const Mailbox& sender) const {
    switch (kind) {
    case Kind::None:
        return {};
    case Kind::Reply: {
        if (!sender.isUsable() || !UnsubscribeToken::hasShape(token))
            return {};
        const QByteArray address = QUrl::toPercentEncoding(sender.envelopeAddress(), "@+");
        return "<mailto:" + address + "?subject=unsubscribe%20" + token.toLatin1() + '>';
    }
    case Kind::Web:
        if (!isUsableUrl(url))
            return {};
        return '<' + url.toLatin1() + '>';
    }
    return {};
}

bool Unsubscribe::isOneClick() const {
    return kind == Kind::Web && isUsableUrl(url) &&
           url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}
