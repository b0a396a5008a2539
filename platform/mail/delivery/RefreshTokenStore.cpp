#include "platform/mail/delivery/RefreshTokenStore.h"

#include "platform/mail/delivery/PasswordSource.h"
#include "platform/mail/delivery/SecretServiceCall.h"

#include <QMutexLocker>

// GLib headers name a member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace {

const SecretSchema* tokenSchema() {
    static const SecretSchema schema = {RefreshTokenStore::kSchemaName,
                                        SECRET_SCHEMA_NONE,
                                        {
                                            {"token-url", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"client", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

struct Attributes {
    QByteArray tokenUrl, client, user;
    explicit Attributes(const RefreshTokenStore::Key& key)
        : tokenUrl(key.tokenUrl.toUtf8()), client(key.clientId.toUtf8()),
          user(key.user.toLower().toUtf8()) {}
};

} // namespace

RefreshTokenStore::RefreshTokenStore(std::chrono::milliseconds secretServiceTimeout)
    : m_timeout(secretServiceTimeout) {}

QString RefreshTokenStore::memoryKey(const Key& key) {
    return key.tokenUrl + QLatin1Char('\n') + key.clientId + QLatin1Char('\n') + key.user.toLower();
}

bool RefreshTokenStore::secretStoreAvailable() const {
    return PasswordSource::sessionBusAvailable();
}

std::optional<QString> RefreshTokenStore::load(const Key& key) const {
    {
        QMutexLocker lock(&m_mutex);
        if (const auto it = m_session.constFind(memoryKey(key)); it != m_session.constEnd())
            return *it;
    }
    if (!secretStoreAvailable())
        return std::nullopt;
    std::optional<QString> stored = fromSecretStore(key);
    if (stored) {
        QMutexLocker lock(&m_mutex);
        m_session.insert(memoryKey(key), *stored);
    }
    return stored;
}

bool RefreshTokenStore::save(const Key& key, const QString& token) {
    {
        QMutexLocker lock(&m_mutex);
        m_session.insert(memoryKey(key), token);
    }
    return secretStoreAvailable() && toSecretStore(key, token);
}

void RefreshTokenStore::remove(const Key& key) {
    {
        QMutexLocker lock(&m_mutex);
        m_session.remove(memoryKey(key));
    }
    if (secretStoreAvailable())
        removeFromSecretStore(key);
}

std::optional<QString> RefreshTokenStore::fromSecretStore(const Key& key) const {
    const Attributes a(key);
    gchar* found = nullptr;
    withSecretServiceDeadline(m_timeout, [&](GCancellable* cancellable) {
        GError* error = nullptr;
        found = secret_password_lookup_sync(tokenSchema(), cancellable, &error, "token-url",
                                            a.tokenUrl.constData(), "client", a.client.constData(),
                                            "user", a.user.constData(), nullptr);
        if (error)
            g_error_free(error);
    });
    if (!found)
        return std::nullopt;
    QString token = QString::fromUtf8(found);
    secret_password_free(found);
    return token;
}

bool RefreshTokenStore::toSecretStore(const Key& key, const QString& token) {
    const Attributes a(key);
    const QByteArray secret = token.toUtf8();
    const QByteArray label = "Letterloom sign-in for " + a.user;
    bool stored = false;
    withSecretServiceDeadline(m_timeout, [&](GCancellable* cancellable) {
        GError* error = nullptr;
        stored = secret_password_store_sync(
            tokenSchema(), SECRET_COLLECTION_DEFAULT, label.constData(), secret.constData(),
            cancellable, &error, "token-url", a.tokenUrl.constData(), "client",
            a.client.constData(), "user", a.user.constData(), nullptr);
        if (error)
            g_error_free(error);
    });
    return stored;
}

void RefreshTokenStore::removeFromSecretStore(const Key& key) {
    const Attributes a(key);
    withSecretServiceDeadline(m_timeout, [&](GCancellable* cancellable) {
        GError* error = nullptr;
        secret_password_clear_sync(tokenSchema(), cancellable, &error, "token-url",
                                   a.tokenUrl.constData(), "client", a.client.constData(), "user",
                                   a.user.constData(), nullptr);
        if (error)
            g_error_free(error);
    });
}
