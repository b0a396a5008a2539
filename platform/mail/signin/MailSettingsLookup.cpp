#include "platform/mail/signin/MailSettingsLookup.h"

#include "platform/mail/delivery/CurlHandle.h"
#include "platform/mail/delivery/MailServer.h"

#include <QUrl>
#include <QXmlStreamReader>

#include <curl/curl.h>

namespace MailSettingsLookup {

namespace {

using Sec = SmtpAccount::Security;
using ISec = ImapAccount::Security;
using Provider = OAuthAccount::Provider;

struct Entry {
    const char* name;
    QStringList domains;
    const char* smtpHost;
    int smtpPort;
    Sec smtpSecurity;
    const char* imapHost;
    std::optional<Provider> oauth;
};

const QList<Entry>& table() {
    static const QList<Entry> entries = {
        {"Gmail",
         {"gmail.com", "googlemail.com"},
         "smtp.gmail.com",
         587,
         Sec::StartTls,
         "imap.gmail.com",
         Provider::Google},
        {"Outlook.com",
         {"outlook.com", "hotmail.com", "hotmail.co.uk", "hotmail.de", "hotmail.fr", "live.com",
          "live.de", "live.co.uk", "msn.com", "outlook.de"},
         "smtp-mail.outlook.com",
         587,
         Sec::StartTls,
         "outlook.office365.com",
         Provider::Microsoft},
        {"Microsoft 365",
         {"onmicrosoft.com"},
         "smtp.office365.com",
         587,
         Sec::StartTls,
         "outlook.office365.com",
         Provider::Microsoft},
        {"Yahoo",
         {"yahoo.com", "yahoo.de", "yahoo.co.uk", "ymail.com"},
         "smtp.mail.yahoo.com",
         465,
         Sec::Tls,
         "imap.mail.yahoo.com",
         std::nullopt},
        {"iCloud",
         {"icloud.com", "me.com", "mac.com"},
         "smtp.mail.me.com",
         587,
         Sec::StartTls,
         "imap.mail.me.com",
         std::nullopt},
        {"GMX",
         {"gmx.de", "gmx.net", "gmx.at", "gmx.ch"},
         "mail.gmx.net",
         587,
         Sec::StartTls,
         "imap.gmx.net",
         std::nullopt},
        {"GMX", {"gmx.com"}, "mail.gmx.com", 587, Sec::StartTls, "imap.gmx.com", std::nullopt},
        {"WEB.DE", {"web.de"}, "smtp.web.de", 587, Sec::StartTls, "imap.web.de", std::nullopt},
        {"Fastmail",
         {"fastmail.com", "fastmail.fm"},
         "smtp.fastmail.com",
         465,
         Sec::Tls,
         "imap.fastmail.com",
         std::nullopt},
        {"mailbox.org",
         {"mailbox.org"},
         "smtp.mailbox.org",
         465,
         Sec::Tls,
         "imap.mailbox.org",
         std::nullopt},
    };
    return entries;
}

QString domainOf(const QString& address) {
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    return at < 0 ? QString() : address.mid(at + 1).trimmed().toLower();
}

struct Received {
    QByteArray body;
    qsizetype limit = 0;
    bool tooLarge = false;
};

size_t take(char* data, size_t size, size_t count, void* self) {
    auto* received = static_cast<Received*>(self);
    const size_t n = size * count;
    if (received->body.size() + qsizetype(n) > received->limit) {
        received->tooLarge = true;
        return 0;
    }
    received->body.append(data, qsizetype(n));
    return n;
}

struct Fetched {
    QByteArray body;
    QString error;
};

// One HTTPS GET; a redirect is followed only to the same host, over HTTPS.
Fetched fetch(QUrl url, const Options& options) {
    const QString host = url.host();
    for (int hops = 0; hops < 3; ++hops) {
        CurlHandle handle;
        if (!handle)
            return {{}, QStringLiteral("The look-up could not start.")};
        CURL* c = handle.get();
        const QByteArray address = url.toEncoded();
        Received received;
        received.limit = options.maxSize;
        curl_slist* resolve = nullptr;
        for (const QString& entry : options.resolve)
            resolve = curl_slist_append(resolve, entry.toLatin1().constData());
        curl_easy_setopt(c, CURLOPT_URL, address.constData());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(c, CURLOPT_TIMEOUT, long(options.timeout.count()));
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &take);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &received);
        curl_easy_setopt(c, CURLOPT_RESOLVE, resolve);
        if (!options.caFile.isEmpty())
            curl_easy_setopt(c, CURLOPT_CAINFO, options.caFile.toLocal8Bit().constData());
        const CURLcode code = curl_easy_perform(c);
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        char* location = nullptr;
        curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
        const QUrl next = location ? QUrl(QString::fromUtf8(location)) : QUrl();
        curl_easy_setopt(c, CURLOPT_RESOLVE, static_cast<curl_slist*>(nullptr));
        curl_slist_free_all(resolve);
        if (received.tooLarge)
            return {{},
                    QStringLiteral("%1 is larger than %2 KB.")
                        .arg(url.toDisplayString())
                        .arg(options.maxSize / 1024)};
        if (code != CURLE_OK)
            return {{},
                    QStringLiteral("%1 could not be read: %2")
                        .arg(url.toDisplayString(), handle.errorText(code))};
        if (status >= 300 && status < 400) {
            if (!next.isValid() || next.scheme() != QLatin1String("https") ||
                next.host().compare(host, Qt::CaseInsensitive) != 0)
                return {{},
                        QStringLiteral("%1 sends the look-up to another address, which is "
                                       "not followed.")
                            .arg(url.toDisplayString())};
            url = next;
            continue;
        }
        if (status != 200)
            return {{},
                    QStringLiteral("%1 answered HTTP %2.").arg(url.toDisplayString()).arg(status)};
        return {received.body, QString()};
    }
    return {{}, QStringLiteral("Too many redirects.")};
}

QString expand(QString text, const QString& address) {
    const QString local = address.section(QLatin1Char('@'), 0, 0);
    return text.replace(QLatin1String("%EMAILADDRESS%"), address)
        .replace(QLatin1String("%EMAILLOCALPART%"), local)
        .replace(QLatin1String("%EMAILDOMAIN%"), domainOf(address));
}

struct Server {
    QString type, host, socketType, user;
    int port = 0;
    bool oauth = false;
};

} // namespace

std::optional<Settings> fromTable(const QString& address) {
    const QString domain = domainOf(address);
    for (const Entry& entry : table()) {
        const bool matches =
            std::any_of(entry.domains.begin(), entry.domains.end(), [&](const QString& d) {
                return domain == d || domain.endsWith(QLatin1Char('.') + d);
            });
        if (!matches)
            continue;
        Settings s;
        s.smtpHost = QLatin1String(entry.smtpHost);
        s.smtpPort = entry.smtpPort;
        s.smtpSecurity = entry.smtpSecurity;
        s.imapHost = QLatin1String(entry.imapHost);
        s.imapPort = ImapAccount::kDefaultPort;
        s.imapSecurity = ISec::Tls;
        s.user = address.trimmed();
        s.oauthProvider = entry.oauth;
        s.foundIn = QLatin1String(entry.name);
        return s;
    }
    return std::nullopt;
}

std::optional<Settings> readAutoconfig(const QByteArray& xml, const QString& address,
                                       QString* error) {
    QXmlStreamReader reader(xml);
    QList<Server> servers;
    Server* current = nullptr;
    QString field;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference) {
            *error = QStringLiteral("The settings file declares a document type, which is not "
                                    "read.");
            return std::nullopt;
        }
        if (token == QXmlStreamReader::StartElement) {
            const auto name = reader.name();
            if (name == QLatin1String("incomingServer") ||
                name == QLatin1String("outgoingServer")) {
                servers.append(Server{reader.attributes().value(QLatin1String("type")).toString(),
                                      {},
                                      {},
                                      {},
                                      0,
                                      false});
                current = &servers.last();
            } else if (current) {
                field = name.toString();
            }
        } else if (token == QXmlStreamReader::EndElement) {
            const auto name = reader.name();
            if (name == QLatin1String("incomingServer") || name == QLatin1String("outgoingServer"))
                current = nullptr;
            field.clear();
        } else if (token == QXmlStreamReader::Characters && current && !field.isEmpty()) {
            const QString text = reader.text().toString().trimmed();
            if (field == QLatin1String("hostname"))
                current->host = expand(text, address);
            else if (field == QLatin1String("port"))
                current->port = text.toInt();
            else if (field == QLatin1String("socketType"))
                current->socketType = text;
            else if (field == QLatin1String("username"))
                current->user = expand(text, address);
            else if (field == QLatin1String("authentication") && text == QLatin1String("OAuth2"))
                current->oauth = true;
        }
    }
    if (reader.hasError()) {
        *error = QStringLiteral("The settings file is not readable XML: %1")
                     .arg(reader.errorString().left(200));
        return std::nullopt;
    }
    // Only servers with encryption, a real host name and port are taken.
    auto usable = [](const Server& s) {
        return MailServer::isHostName(s.host) && s.port > 0 && s.port <= 65535 &&
               (s.socketType == QLatin1String("SSL") || s.socketType == QLatin1String("STARTTLS"));
    };
    Settings settings;
    bool smtp = false;
    for (const Server& s : servers) {
        if (!usable(s))
            continue;
        const bool ssl = s.socketType == QLatin1String("SSL");
        if (s.type == QLatin1String("smtp") && !smtp) {
            smtp = true;
            settings.smtpHost = s.host;
            settings.smtpPort = s.port;
            settings.smtpSecurity = ssl ? Sec::Tls : Sec::StartTls;
            settings.user = s.user.isEmpty() ? address : s.user;
        } else if (s.type == QLatin1String("imap") && settings.imapHost.isEmpty()) {
            settings.imapHost = s.host;
            settings.imapPort = s.port;
            settings.imapSecurity = ssl ? ISec::Tls : ISec::StartTls;
        }
    }
    if (!smtp) {
        *error = QStringLiteral("The settings file names no encrypted SMTP server.");
        return std::nullopt;
    }
    return settings;
}

Result lookUp(const QString& address, const Options& options) {
    if (auto known = fromTable(address))
        return {known, QString()};
    const QString domain = domainOf(address);
    if (!MailServer::isHostName(domain) || !domain.contains(QLatin1Char('.')))
        return {std::nullopt,
                QStringLiteral("\"%1\" is no address with a domain.").arg(address.left(200))};
    QStringList errors;
    for (const QString& host : {QStringLiteral("autoconfig.") + domain, domain}) {
        QUrl url;
        url.setScheme(QStringLiteral("https"));
        url.setHost(host);
        if (options.port != 443)
            url.setPort(options.port);
        url.setPath(host == domain ? QStringLiteral("/.well-known/autoconfig/mail/config-v1.1.xml")
                                   : QStringLiteral("/mail/config-v1.1.xml"));
        url.setQuery(QStringLiteral("emailaddress=") +
                     QString::fromLatin1(QUrl::toPercentEncoding(address)));
        const Fetched fetched = fetch(url, options);
        if (!fetched.error.isEmpty()) {
            errors << fetched.error;
            continue;
        }
        QString error;
        if (auto settings = readAutoconfig(fetched.body, address, &error)) {
            settings->foundIn = url.toDisplayString(QUrl::RemoveQuery);
            return {settings, QString()};
        }
        errors << error;
    }
    return {std::nullopt, QStringLiteral("No settings were found for %1. %2")
                              .arg(domain, errors.join(QLatin1Char(' ')))};
}

void apply(const Settings& s, SmtpAccount& account) {
    account.host = s.smtpHost;
    account.port = s.smtpPort;
    account.security = s.smtpSecurity;
    account.user = s.user;
    if (!s.imapHost.isEmpty()) {
        account.imap.host = s.imapHost;
        account.imap.port = s.imapPort;
        account.imap.security = s.imapSecurity;
    }
    if (s.oauthProvider) {
        account.signIn = SmtpAccount::SignIn::OAuth2;
        account.oauth.provider = *s.oauthProvider;
    }
}

} // namespace MailSettingsLookup
