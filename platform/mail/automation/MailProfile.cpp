#include "platform/mail/automation/MailProfile.h"

#include "platform/hive/RegistryStore.h"
#include "platform/hive/WinReg.h"

#include <QVariant>

namespace {

// One open registry key, closed when it goes.
class OpenKey {
public:
    OpenKey() = default;
    ~OpenKey() {
        if (m_key)
            RegCloseKey(m_key);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;

    std::int32_t open(const QString& path) {
        return RegOpenKeyExA(HKEY_CURRENT_USER, path.toUtf8().constData(), 0, KEY_READ, &m_key);
    }
    std::int32_t create(const QString& path) {
        return RegCreateKeyExA(HKEY_CURRENT_USER, path.toUtf8().constData(), 0, nullptr,
                               REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &m_key, nullptr);
    }
    // The value's type and bytes; nothing when it cannot be read.
    std::optional<std::pair<std::uint32_t, QByteArray>> value(const QString& name) const {
        const QByteArray key = name.toUtf8();
        std::uint32_t type = 0;
        std::uint32_t size = 0;
        if (RegQueryValueExA(m_key, key.constData(), nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS)
            return std::nullopt;
        QByteArray data(qsizetype(size), '\0');
        if (RegQueryValueExA(m_key, key.constData(), nullptr, &type,
                             reinterpret_cast<unsigned char*>(data.data()), &size) != ERROR_SUCCESS)
            return std::nullopt;
        data.truncate(qsizetype(size));
        return std::make_pair(type, data);
    }
    std::optional<QString> text(const QString& name) const {
        const auto found = value(name);
        if (!found || (found->first != REG_SZ && found->first != REG_EXPAND_SZ))
            return std::nullopt;
        QByteArray bytes = found->second;
        const qsizetype end = bytes.indexOf('\0');
        if (end >= 0)
            bytes.truncate(end);
        if (found->first == REG_EXPAND_SZ) {
            const std::uint32_t size = ExpandEnvironmentStringsA(bytes.constData(), nullptr, 0);
            QByteArray expanded(qsizetype(size), '\0');
            ExpandEnvironmentStringsA(bytes.constData(), expanded.data(), size);
            bytes = expanded.left(expanded.indexOf('\0'));
        }
        return QString::fromUtf8(bytes);
    }
    std::int32_t setText(const QString& name, const QString& text) {
        const QByteArray data = text.toUtf8() + '\0';
        return RegSetValueExA(m_key, name.toUtf8().constData(), 0, REG_SZ,
                              reinterpret_cast<const unsigned char*>(data.constData()),
                              std::uint32_t(data.size()));
    }
    std::int32_t setNumber(const QString& name, quint32 number) {
        const unsigned char data[4] = {static_cast<unsigned char>(number & 0xff),
                                       static_cast<unsigned char>((number >> 8) & 0xff),
                                       static_cast<unsigned char>((number >> 16) & 0xff),
                                       static_cast<unsigned char>((number >> 24) & 0xff)};
        return RegSetValueExA(m_key, name.toUtf8().constData(), 0, REG_DWORD, data, 4);
    }
    QStringList subkeys() const {
        QStringList names;
        char name[256];
        for (std::uint32_t i = 0; RegEnumKeyA(m_key, i, name, sizeof name) == ERROR_SUCCESS; ++i)
            names << QString::fromUtf8(name);
        return names;
    }

private:
    HKEY m_key = 0;
};

QString profilesKey() {
    return QString::fromLatin1(MailProfile::kProfilesKey);
}

QString join(const QString& a, const QString& b) {
    return a + QLatin1Char('\\') + b;
}

// The default profile's key path, or nothing.
std::optional<QString> defaultProfileKey() {
    OpenKey profiles;
    if (profiles.open(profilesKey()) != ERROR_SUCCESS)
        return std::nullopt;
    const auto name = profiles.text(QString::fromLatin1(MailProfile::kDefaultProfileValue));
    if (!name || name->isEmpty())
        return std::nullopt;
    return join(profilesKey(), *name);
}

bool fail(QString* error, const QString& what, std::int32_t outcome) {
    if (!error)
        return false;
    *error = QStringLiteral("%1 (registry error %2)").arg(what).arg(outcome);
    // A registry file that cannot be read or does not parse: say which, and why.
    const QString problem = RegistryStore::instance().problem();
    if (outcome == ERROR_BADDB && !problem.isEmpty())
        *error += QStringLiteral(": ") + problem;
    return false;
}

bool writeStoreSection(const QString& profileKey, const QString& storePath, QString* error) {
    OpenKey section;
    std::int32_t rc =
        section.create(join(profileKey, QString::fromLatin1(MailProfile::kStoreSection)));
    if (rc == ERROR_SUCCESS)
        rc = section.setText(QString::fromLatin1(MailProfile::kStoreValue), storePath);
    return rc == ERROR_SUCCESS || fail(error, QStringLiteral("Cannot write the mail profile"), rc);
}

bool writeAccountSection(const QString& profileKey, const SmtpAccount& account, QString* error) {
    OpenKey section;
    std::int32_t rc =
        section.create(join(profileKey, QString::fromLatin1(MailProfile::kAccountSection)));
    const QMap<QString, QVariant> values = account.toValues();
    for (auto it = values.cbegin(); rc == ERROR_SUCCESS && it != values.cend(); ++it) {
        if (it.value().typeId() == QMetaType::QString)
            rc = section.setText(it.key(), it.value().toString());
        else
            rc = section.setNumber(it.key(), it.value().toUInt());
    }
    return rc == ERROR_SUCCESS || fail(error, QStringLiteral("Cannot write the mail account"), rc);
}

} // namespace

std::optional<QString> MailProfile::ensureStorePath(const QString& defaultStorePath,
                                                    QString* error) {
    if (const auto profileKey = defaultProfileKey()) {
        OpenKey profile;
        if (profile.open(*profileKey) == ERROR_SUCCESS) {
            // The first section with a mailbox path decides, as for the locator.
            for (const QString& name : profile.subkeys()) {
                OpenKey section;
                if (section.open(join(*profileKey, name)) != ERROR_SUCCESS)
                    continue;
                if (section.value(QString::fromLatin1(kStoreValue))) {
                    if (const auto path = section.text(QString::fromLatin1(kStoreValue)))
                        return *path;
                    if (error)
                        *error = QStringLiteral("The mail profile's mailbox path is not a text.");
                    return std::nullopt;
                }
            }
        }
        if (!writeStoreSection(*profileKey, defaultStorePath, error))
            return std::nullopt;
        return defaultStorePath;
    }

    // A new profile: its sections first, then the value that makes it the
    // default, so a profile is never the default while half written.
    const QString profileKey = join(profilesKey(), QString::fromLatin1(kNewProfileName));
    if (!writeStoreSection(profileKey, defaultStorePath, error) ||
        !writeAccountSection(profileKey, SmtpAccount(), error))
        return std::nullopt;
    OpenKey profiles;
    std::int32_t rc = profiles.create(profilesKey());
    if (rc == ERROR_SUCCESS)
        rc = profiles.setText(QString::fromLatin1(kDefaultProfileValue),
                              QString::fromLatin1(kNewProfileName));
    if (rc != ERROR_SUCCESS) {
        fail(error, QStringLiteral("Cannot write the mail profile"), rc);
        return std::nullopt;
    }
    return defaultStorePath;
}

SmtpAccount MailProfile::readAccount() {
    const auto profileKey = defaultProfileKey();
    if (!profileKey)
        return SmtpAccount();
    OpenKey section;
    if (section.open(join(*profileKey, QString::fromLatin1(kAccountSection))) != ERROR_SUCCESS)
        return SmtpAccount();
    QMap<QString, QVariant> values;
    for (const QString& name : SmtpAccount().toValues().keys()) {
        const auto found = section.value(name);
        if (!found)
            continue;
        if (found->first == REG_DWORD && found->second.size() == 4) {
            const auto* b = reinterpret_cast<const unsigned char*>(found->second.constData());
            values.insert(name, quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 |
                                    quint32(b[3]) << 24);
        } else if (const auto text = section.text(name)) {
            values.insert(name, *text);
        }
    }
    return SmtpAccount::fromValues(values);
}

bool MailProfile::writeAccount(const SmtpAccount& account, QString* error) {
    const auto profileKey = defaultProfileKey();
    if (!profileKey) {
        if (error)
            *error = QStringLiteral("There is no default mail profile.");
        return false;
    }
    return writeAccountSection(*profileKey, account, error);
}
