#include "platform/mail/delivery/MailServer.h"

namespace {

bool isPlainHostCharacter(char16_t u) {
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' ||
           u == '-';
}

bool isIpv6Character(char16_t u) {
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F') || u == ':' ||
           u == '.';
}

} // namespace

bool MailServer::isHostName(const QString& host) {
    if (host.isEmpty() || host.size() > 253 || host.startsWith(QLatin1Char('-')) ||
        host.startsWith(QLatin1Char('.')))
        return false;
    bool colon = false;
    for (const QChar c : host) {
        if (c == QLatin1Char(':'))
            colon = true;
        else if (!isPlainHostCharacter(c.unicode()))
            return false;
    }
    if (!colon)
        return true;
    for (const QChar c : host)
        if (!isIpv6Character(c.unicode()))
            return false;
    return true;
}

QByteArray MailServer::url() const {
    QByteArray url = scheme;
    if (tls == Tls::Implicit)
        url += 's';
    url += "://";
    // An IPv6 address goes in brackets, so that its colons are not taken for the port's.
    const QByteArray name = host.toLatin1();
    url += host.contains(QLatin1Char(':')) ? '[' + name + ']' : name;
    url += ':' + QByteArray::number(port) + '/';
    return url;
}

QByteArray MailServer::protocols() const {
    return scheme + ',' + scheme + 's';
}
