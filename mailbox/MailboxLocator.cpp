#include "mailbox/MailboxLocator.h"

#include "platform/filesystem/OrdinaryFile.h"
#include "platform/hive/WinReg.h"
#include "registry/RegistryError.h"
#include "registry/clsRegistry.h"

#include <exception>

namespace {

const QString kNtProfiles = QStringLiteral(
    "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles");
const QString kOlderProfiles =
    QStringLiteral("Software\\Microsoft\\Windows Messaging Subsystem\\Profiles");
const QString kOwnKey = QStringLiteral("Software\\Tallowmere\\Letterloom");
const QString kRememberedValue = QStringLiteral("Outlook PST");

constexpr auto kCurrentUser = static_cast<std::int32_t>(HKEY_CURRENT_USER);
constexpr auto kText = static_cast<std::int32_t>(REG_SZ);

// Looks up the default profile below one profile root. The candidate is
// shared between the lookups, so a root without a default profile tests what
// the previous lookup left.
bool ProfileLookup(clsRegistry& registry, const QString& profilesRoot, QString& candidate) {
    registry.setClassKey(kCurrentUser);
    registry.setSectionKey(profilesRoot);
    registry.setValueKey(QStringLiteral("DefaultProfile"));
    registry.setValueType(kText);
    const QString profile = RegistryValueText(registry.Value());
    if (!profile.isEmpty()) {
        candidate = profilesRoot + QLatin1Char('\\') + profile + QLatin1Char('\\');
        registry.setSectionKey(candidate);
        registry.setValueKey(QStringLiteral("001e6700"));
        registry.setValueType(kText);
        QStringList sections;
        std::int32_t count = 0;
        registry.EnumerateSections(sections, count);
        const QString profileKey = candidate;
        // The first section that holds the value decides, even with an empty
        // value; a section without it is passed over.
        for (const QString& section : sections) {
            registry.setSectionKey(profileKey + section);
            const QVariant value = registry.Value();
            if (value.isValid()) {
                candidate = RegistryValueText(value);
                break;
            }
        }
    }
    return HasMailboxSuffix(candidate);
}

} // namespace

QString RegistryValueText(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Int:
    case QMetaType::Short:
        return QString::number(value.toInt());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        QString text;
        text.reserve(bytes.size() / 2);
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
            text.append(
                QChar(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8))));
        }
        return text;
    }
    default:
        return value.isValid() ? value.toString() : QString();
    }
}

bool HasMailboxSuffix(const QString& path) {
    return path.right(4).toLower() == QStringLiteral(".pst");
}

std::optional<QString> LocateMailbox(FileChooser& chooser) {
    try {
        clsRegistry registry;
        QString candidate;
        if (ProfileLookup(registry, kNtProfiles, candidate) ||
            ProfileLookup(registry, kOlderProfiles, candidate))
            return candidate;

        registry.setClassKey(kCurrentUser);
        registry.setSectionKey(kOwnKey);
        registry.setValueKey(kRememberedValue);
        registry.setValueType(kText);
        const QString remembered = RegistryValueText(registry.Value());
        if (!remembered.isEmpty()) {
            candidate = remembered;
            if (FindOrdinaryFile(candidate))
                return candidate;
        }

        FileChooser::Request request;
        request.title = QStringLiteral("Locate Mailbox");
        request.filter = QStringLiteral("Outlook Mailbox (*.pst)");
        request.mustExist = false;
        const std::optional<QString> chosen = chooser.chooseFile(request);
        if (!chosen || !HasMailboxSuffix(*chosen))
            return std::nullopt;

        registry.setClassKey(kCurrentUser);
        registry.setSectionKey(kOwnKey);
        registry.setValueKey(kRememberedValue);
        registry.setValueType(kText);
        registry.setValue(*chosen);
        registry.CreateKey();
        return chosen;
    } catch (const std::exception&) { // RegistryError among them
        return std::nullopt;
    }
}
