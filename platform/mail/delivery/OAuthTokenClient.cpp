#include "platform/mail/delivery/OAuthTokenClient.h"

#include "platform/mail/delivery/CurlHandle.h"

#include <QUrl>
#include <QUrlQuery>

#include <curl/curl.h>

namespace {

struct Received {
    QByteArray body;
    bool tooLarge = false;
};

size_t take(char* data, size_t size, size_t count, void* self) {
    auto* received = static_cast<Received*>(self);
    const size_t n = size * count;
    if (received->body.size() + qsizetype(n) > OAuthTokens::kMaxBody) {
        received->tooLarge = true;
        return 0; // ends the transfer
    }
    received->body.append(data, qsizetype(n));
    return n;
}

QByteArray formValue(const QString& value) {
    return QUrl::toPercentEncoding(value);
}

} // namespace

OAuthTokenClient::OAuthTokenClient() : OAuthTokenClient(Options()) {}

OAuthTokenClient::OAuthTokenClient(Options options) : m_options(std::move(options)) {}

OAuthTokens::Answer OAuthTokenClient::refresh(const OAuthAccount& account,
                                              const QString& refreshToken) const {
    using Refusal = OAuthTokens::Refusal;
    const QUrl url(account.effectiveTokenUrl(), QUrl::StrictMode);
    if (!OAuthAccount::isAllowedEndpoint(url))
        return Refusal{Refusal::Kind::SignInAgain,
                       QStringLiteral("The token address \"%1\" is not an https address.")
                           .arg(account.effectiveTokenUrl().left(200))};
    CurlHandle handle;
    if (!handle)
        return Refusal{Refusal::Kind::Failed, QStringLiteral("The token request could not start.")};
    QByteArray form = "grant_type=refresh_token&refresh_token=" + formValue(refreshToken) +
                      "&client_id=" + formValue(account.clientId);
    if (!account.clientSecret.isEmpty())
        form += "&client_secret=" + formValue(account.clientSecret);
    const QStringList scopes = account.effectiveScopes();
    if (!scopes.isEmpty())
        form += "&scope=" + formValue(scopes.join(QLatin1Char(' ')));

    CURL* c = handle.get();
    const QByteArray address = url.toEncoded();
    Received received;
    curl_easy_setopt(c, CURLOPT_URL, address.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR,
                     url.scheme() == QLatin1String("https") ? "https" : "http");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, form.constData());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(form.size()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &take);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, long(m_options.timeout.count()));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_options.caFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, m_options.caFile.toLocal8Bit().constData());
    curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    const CURLcode code = curl_easy_perform(c);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    curl_slist_free_all(headers);
    form.fill('\0');

    if (received.tooLarge)
        return OAuthTokens::read(200, QByteArray(OAuthTokens::kMaxBody + 1, ' '));
    if (code == CURLE_OPERATION_TIMEDOUT)
        return Refusal{Refusal::Kind::Failed,
                       QStringLiteral("The provider's token service did not answer within %1 "
                                      "seconds.")
                           .arg(m_options.timeout.count())};
    if (code != CURLE_OK)
        return Refusal{Refusal::Kind::Failed,
                       QStringLiteral("The provider's token service could not be reached: %1")
                           .arg(handle.errorText(code))};
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return OAuthTokens::read(status, received.body);
}
