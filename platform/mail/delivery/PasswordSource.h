#pragma once

#include "platform/mail/delivery/SmtpAccount.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class AccessTokens;

// Finds the SMTP password of an account: in the desktop's secret service when
// one runs, else in the environment variable LETTERLOOM_SMTP_PASSWORD, else a
// value the mail window asked for and handed in. The password is never written
// anywhere. Safe to use from several threads; lookup() may wait up to the
// secret-service timeout, so call it away from the user-interface thread.
class PasswordSource {
public:
    static constexpr const char* kEnvironmentVariable = "LETTERLOOM_SMTP_PASSWORD";
    // The secret-service item has the attributes "server" (the host in lower
    // case) and "user" under this schema; one can be stored with
    //   secret-tool store --label="Letterloom SMTP" xdg:schema org.letterloom.SmtpPassword
    //       server smtp.example.org user ann
    static constexpr const char* kSchemaName = "org.letterloom.SmtpPassword";

    explicit PasswordSource(
        std::chrono::milliseconds secretServiceTimeout = std::chrono::milliseconds(2000));
    virtual ~PasswordSource() = default;
    PasswordSource(const PasswordSource&) = delete;
    PasswordSource& operator=(const PasswordSource&) = delete;

    // The password, or nothing when no source has one.
    virtual std::optional<QString> lookup(const SmtpAccount& account) const;

    // Keeps a password typed by the user for this server and user, in memory only.
    void remember(const SmtpAccount& account, const QString& password);
    void forget(const SmtpAccount& account);

    // The access tokens of accounts that sign in with their provider; null
    // when none are kept. Set once, before delivery starts.
    void setAccessTokens(std::shared_ptr<AccessTokens> tokens) { m_tokens = std::move(tokens); }
    const std::shared_ptr<AccessTokens>& accessTokens() const { return m_tokens; }

    // True when a session bus is there to ask; checked without connecting.
    static bool sessionBusAvailable();

protected:
    virtual std::optional<QString> fromSecretService(const SmtpAccount& account) const;

private:
    static QString key(const SmtpAccount& account);

    std::chrono::milliseconds m_timeout;
    mutable QMutex m_mutex;
    QHash<QString, QString> m_remembered;
    std::shared_ptr<AccessTokens> m_tokens;
};
