#include "platform/mail/delivery/PasswordSource.h"

#include "platform/mail/delivery/SecretServiceCall.h"

#include <QFileInfo>
#include <QMutexLocker>

// GLib headers name a member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace {

const SecretSchema* passwordSchema() {
    static const SecretSchema schema = {PasswordSource::kSchemaName,
                                        SECRET_SCHEMA_NONE,
                                        {
                                            {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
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

} // namespace

PasswordSource::PasswordSource(std::chrono::milliseconds secretServiceTimeout)
    : m_timeout(secretServiceTimeout) {}

QString PasswordSource::key(const SmtpAccount& account) {
    return account.user + QLatin1Char('\n') + account.host.toLower() + QLatin1Char('\n') +
           QString::number(account.port);
}

bool PasswordSource::sessionBusAvailable() {
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty()) {
        // A socket path that is gone means no bus; other address kinds are tried.
        if (address.startsWith("unix:path=")) {
            const QByteArray path = address.mid(10).split(',').value(0);
            return QFileInfo::exists(QString::fromLocal8Bit(path));
        }
        return true;
    }
    // Without the variable only the per-user bus socket counts: never start
    // an autolaunched bus from here.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(QString::fromLocal8Bit(runtime + "/bus"));
}

std::optional<QString> PasswordSource::fromSecretService(const SmtpAccount& account) const {
    if (!sessionBusAvailable())
        return std::nullopt;

    const QByteArray server = account.host.toLower().toUtf8();
    const QByteArray user = account.user.toUtf8();
    GError* error = nullptr;
    gchar* password = nullptr;
    withSecretServiceDeadline(m_timeout, [&](GCancellable* cancellable) {
        password =
            secret_password_lookup_sync(passwordSchema(), cancellable, &error, "server",
                                        server.constData(), "user", user.constData(), nullptr);
    });
    if (error)
        g_error_free(error);

    if (!password)
        return std::nullopt;
    QString result = QString::fromUtf8(password);
    secret_password_free(password);
    return result;
}

std::optional<QString> PasswordSource::lookup(const SmtpAccount& account) const {
    if (auto stored = fromSecretService(account))
        return stored;
    const QByteArray fromEnvironment = qgetenv(kEnvironmentVariable);
    if (!fromEnvironment.isEmpty())
        return QString::fromUtf8(fromEnvironment);
    QMutexLocker lock(&m_mutex);
    if (const auto it = m_remembered.constFind(key(account)); it != m_remembered.constEnd())
        return *it;
    return std::nullopt;
}

void PasswordSource::remember(const SmtpAccount& account, const QString& password) {
    QMutexLocker lock(&m_mutex);
    m_remembered.insert(key(account), password);
}

void PasswordSource::forget(const SmtpAccount& account) {
    QMutexLocker lock(&m_mutex);
    m_remembered.remove(key(account));
}
