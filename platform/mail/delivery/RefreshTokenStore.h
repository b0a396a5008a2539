#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

#include <chrono>
#include <optional>

// Keeps refresh tokens: in the desktop's secret store (libsecret) when one
// runs, else in memory until the program ends. Never anywhere else. Safe from
// several threads; load and save may wait up to the secret-service timeout,
// so call them away from the user-interface thread.
class RefreshTokenStore {
public:
    // The secret-service item has the attributes "token-url", "client" and
    // "user" under this schema.
    static constexpr const char* kSchemaName = "org.letterloom.OAuthRefreshToken";

    struct Key {
        QString tokenUrl;
        QString clientId;
        QString user;
    };

    explicit RefreshTokenStore(
        std::chrono::milliseconds secretServiceTimeout = std::chrono::milliseconds(2000));
    virtual ~RefreshTokenStore() = default;
    RefreshTokenStore(const RefreshTokenStore&) = delete;
    RefreshTokenStore& operator=(const RefreshTokenStore&) = delete;

    std::optional<QString> load(const Key& key) const;
    // True when the secret store took it; false when it lives for this session only.
    bool save(const Key& key, const QString& token);
    void remove(const Key& key);

protected:
    // The secret store's part; a test overrides them to make it missing.
    virtual bool secretStoreAvailable() const;
    virtual std::optional<QString> fromSecretStore(const Key& key) const;
    virtual bool toSecretStore(const Key& key, const QString& token);
    virtual void removeFromSecretStore(const Key& key);

private:
    static QString memoryKey(const Key& key);

    std::chrono::milliseconds m_timeout;
    mutable QMutex m_mutex;
    mutable QHash<QString, QString> m_session; // a cache of what load() found too
};
