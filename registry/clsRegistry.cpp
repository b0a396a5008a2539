#include "registry/clsRegistry.h"

#include "platform/hive/WinReg.h"
#include "registry/RegistryError.h"

#include <exception>

namespace {

// Closes an open key on every way out.
class KeyCloser {
public:
    explicit KeyCloser(HKEY key) : m_key(key) {}
    ~KeyCloser() { RegCloseKey(m_key); }
    KeyCloser(const KeyCloser&) = delete;
    KeyCloser& operator=(const KeyCloser&) = delete;

private:
    HKEY m_key;
};

HKEY rootOf(std::int32_t classKey) {
    return static_cast<HKEY>(static_cast<std::uint32_t>(classKey));
}

// A "%" with another "%" at least two characters after it: the text names
// an environment variable and is kept expandable.
bool isExpandable(const QString& text) {
    const qsizetype first = text.indexOf(QLatin1Char('%'));
    return first >= 0 && text.indexOf(QLatin1Char('%'), first + 2) >= 0;
}

std::int32_t littleEndian(const QByteArray& data) {
    std::uint32_t number = 0;
    for (qsizetype i = 0; i < 4 && i < data.size(); ++i)
        number |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
    return static_cast<std::int32_t>(number);
}

QByteArray textData(const QByteArray& data) {
    return data.endsWith('\0') ? data.first(data.size() - 1) : data;
}

const unsigned char* bytesOf(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}

} // namespace

std::int32_t clsRegistry::ReverseByteOrder(std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    return static_cast<std::int32_t>((v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) |
                                     (v << 24));
}

QString clsRegistry::ExpandEnvironmentText(const QString& text) {
    const QByteArray source = text.toLocal8Bit();
    const std::uint32_t needed = ExpandEnvironmentStringsA(source.constData(), nullptr, 0);
    if (needed == 0)
        return QString();
    QByteArray buffer(static_cast<qsizetype>(needed), '\0');
    ExpandEnvironmentStringsA(source.constData(), buffer.data(), needed);
    buffer.truncate(static_cast<qsizetype>(needed) - 1);
    return QString::fromLocal8Bit(buffer);
}

QString clsRegistry::WriteFailure(const QVariant& vValue) const {
    return QStringLiteral("Failed to set registry value Key: '") + QString::number(m_classKey) +
           QStringLiteral("',Section: '") + m_sectionKey + QStringLiteral("',Key: '") + m_valueKey +
           QStringLiteral("' to value: '") + vValue.toString() + QStringLiteral("'");
}

bool clsRegistry::KeyExists() const {
    HKEY key = 0;
    if (RegOpenKeyExA(rootOf(m_classKey), m_sectionKey.toLocal8Bit().constData(), 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

bool clsRegistry::CreateKey() {
    HKEY key = 0;
    SECURITY_ATTRIBUTES security{};
    if (RegCreateKeyExA(rootOf(m_classKey), m_sectionKey.toLocal8Bit().constData(), 0, "",
                        REG_OPTION_NON_VOLATILE, 0x3F, &security, &key, nullptr) != ERROR_SUCCESS)
        throw RegistryError(kErrRegistry,
                            QStringLiteral("Failed to create registry Key: '") + m_sectionKey);
    RegCloseKey(key);
    return true;
}

bool clsRegistry::DeleteKey() {
    if (RegDeleteKeyA(rootOf(m_classKey), m_sectionKey.toLocal8Bit().constData()) != ERROR_SUCCESS)
        throw RegistryError(kErrRegistry, QStringLiteral("Failed to delete registry Key: '") +
                                              QString::number(m_classKey) +
                                              QStringLiteral("',Section: '") + m_sectionKey);
    return true;
}

bool clsRegistry::DeleteValue() {
    HKEY key = 0;
    if (RegOpenKeyExA(rootOf(m_classKey), m_sectionKey.toLocal8Bit().constData(), 0, 0x3F, &key) !=
        ERROR_SUCCESS)
        throw RegistryError(kErrRegistry, QStringLiteral("Failed to open key '") +
                                              QString::number(m_classKey) +
                                              QStringLiteral("',Section: '") + m_sectionKey +
                                              QStringLiteral("' for delete access"));
    KeyCloser closer(key);
    if (RegDeleteValueA(key, m_valueKey.toLocal8Bit().constData()) != ERROR_SUCCESS)
        throw RegistryError(kErrRegistry, QStringLiteral("Failed to delete registry Key: '") +
                                              QString::number(m_classKey) +
                                              QStringLiteral("',Section: '") + m_sectionKey +
                                              QStringLiteral("',Key: '") + m_valueKey);
    return true;
}

QVariant clsRegistry::Value() {
    HKEY key = 0;
    if (RegOpenKeyExA(rootOf(m_classKey), m_sectionKey.toLocal8Bit().constData(), 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return m_default;
    KeyCloser closer(key);
    const QByteArray name = m_valueKey.toLocal8Bit();

    std::uint32_t type = 0;
    std::uint32_t size = 0;
    unsigned char probe[4] = {};
    const std::int32_t asked =
        RegQueryValueExA(key, name.constData(), nullptr, &type, probe, &size);
    if (asked != ERROR_SUCCESS && asked != ERROR_MORE_DATA)
        return m_default;
    m_valueType = static_cast<std::int32_t>(type);

    QByteArray data(static_cast<qsizetype>(size), '\0');
    if (size > 0) {
        std::uint32_t got = size;
        if (RegQueryValueExA(key, name.constData(), nullptr, &type,
                             reinterpret_cast<unsigned char*>(data.data()), &got) != ERROR_SUCCESS)
            return m_default;
        data.truncate(static_cast<qsizetype>(got));
    }

    switch (type) {
    case REG_SZ:
    case REG_MULTI_SZ:
        return QString::fromLocal8Bit(textData(data));
    case REG_EXPAND_SZ:
        return ExpandEnvironmentText(QString::fromLocal8Bit(textData(data)));
    case REG_DWORD:
        return littleEndian(data);
    case REG_DWORD_BIG_ENDIAN:
        return ReverseByteOrder(littleEndian(data));
    default:
        return data;
    }
}

void clsRegistry::setValue(const QVariant& vValue) {
    HKEY key = 0;
    SECURITY_ATTRIBUTES security{};
    if (RegCreateKeyExA(rootOf(m_classKey), m_sectionKey.toLocal8Bit().constData(), 0, "",
                        REG_OPTION_NON_VOLATILE, 0x3F, &security, &key, nullptr) != ERROR_SUCCESS)
        throw RegistryError(kErrRegistry, WriteFailure(vValue));
    KeyCloser closer(key);
    const QByteArray name = m_valueKey.toLocal8Bit();

    std::int32_t outcome = ERROR_SUCCESS;
    switch (m_valueType) {
    case static_cast<std::int32_t>(REG_SZ):
    case static_cast<std::int32_t>(REG_EXPAND_SZ): {
        const QString text = vValue.toString();
        const QByteArray data = text.toLocal8Bit() + '\0';
        outcome =
            RegSetValueExA(key, name.constData(), 0, isExpandable(text) ? REG_EXPAND_SZ : REG_SZ,
                           bytesOf(data), static_cast<std::uint32_t>(data.size()));
        break;
    }
    case static_cast<std::int32_t>(REG_BINARY): {
        if (vValue.typeId() != QMetaType::QByteArray)
            throw RegistryError(kErrRegistry, QString());
        const QByteArray data = vValue.toByteArray();
        outcome = RegSetValueExA(key, name.constData(), 0, REG_BINARY, bytesOf(data),
                                 static_cast<std::uint32_t>(data.size()));
        break;
    }
    case static_cast<std::int32_t>(REG_DWORD):
    case static_cast<std::int32_t>(REG_DWORD_BIG_ENDIAN): {
        if (vValue.typeId() != QMetaType::Int && vValue.typeId() != QMetaType::Short)
            break;
        const auto number = static_cast<std::uint32_t>(vValue.toInt());
        unsigned char data[4];
        for (int i = 0; i < 4; ++i)
            data[i] = static_cast<unsigned char>((number >> (8 * i)) & 0xFF);
        outcome = RegSetValueExA(key, name.constData(), 0, REG_DWORD, data, 4);
        break;
    }
    default:
        outcome = ERROR_INVALID_DATA;
        break;
    }
    if (outcome != ERROR_SUCCESS)
        throw RegistryError(kErrSetValue, WriteFailure(vValue));
}

bool clsRegistry::EnumerateValues(QStringList& sKeyNames, std::int32_t& iKeyCount) {
    sKeyNames.clear();
    iKeyCount = 0;
    HKEY key = 0;
    if (RegOpenKeyExA(rootOf(m_classKey), m_sectionKey.toLocal8Bit().constData(), 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return true;
    KeyCloser closer(key);
    std::uint32_t longest = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         &longest, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return true;
    QByteArray buffer(static_cast<qsizetype>(longest) + 1, '\0');
    for (std::uint32_t index = 0;; ++index) {
        std::uint32_t length = longest + 1;
        if (RegEnumValueA(key, index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        sKeyNames.append(QString::fromLocal8Bit(buffer.constData(), length));
        ++iKeyCount;
    }
    return true;
}

bool clsRegistry::EnumerateSections(QStringList& sSect, std::int32_t& iSectCount) {
    iSectCount = 0;
    sSect.clear();
    HKEY key = 0;
    bool open = false;
    try {
        std::int32_t outcome =
            RegOpenKeyExA(rootOf(m_classKey), m_sectionKey.toLocal8Bit().constData(), 0,
                          KEY_ENUMERATE_SUB_KEYS, &key);
        open = outcome == ERROR_SUCCESS;
        for (std::uint32_t index = 0; outcome == ERROR_SUCCESS; ++index) {
            QByteArray buffer(255, '\0');
            outcome = RegEnumKeyA(key, index, buffer.data(), 255);
            if (outcome == ERROR_SUCCESS) {
                ++iSectCount;
                const qsizetype end = buffer.indexOf('\0');
                sSect.append(QString::fromLocal8Bit(end < 0 ? buffer : buffer.first(end)));
            }
        }
    } catch (const std::exception& failure) {
        if (open)
            RegCloseKey(key);
        throw RegistryError(kErrEnumerateSections, QString::fromLocal8Bit(failure.what()));
    }
    if (open)
        RegCloseKey(key);
    return true;
}

void clsRegistry::WriteAssociationText(const QString& section, const QString& text) {
    static const struct {
        std::int32_t root;
        const char* prefix;
    } places[] = {{static_cast<std::int32_t>(HKEY_CLASSES_ROOT), ""},
                  {static_cast<std::int32_t>(HKEY_LOCAL_MACHINE), "SOFTWARE\\Classes\\"}};
    for (const auto& place : places) {
        clsRegistry writer;
        writer.setClassKey(place.root);
        writer.setSectionKey(QString::fromLatin1(place.prefix) + section);
        writer.setValueType(static_cast<std::int32_t>(REG_SZ));
        writer.setValue(text);
    }
}

void clsRegistry::CreateEXEAssociation(const QString& sExePath, const QString& sClassName,
                                       const QString& sClassDescription,
                                       const QString& sAssociation, const QString& sOpenMenuText,
                                       bool bSupportPrint, const QString& sPrintMenuText,
                                       bool bSupportNew, const QString& sNewMenuText,
                                       bool bSupportInstall, const QString& sInstallMenuText,
                                       std::int32_t lDefaultIconIndex) {
    QString extension = sAssociation;
    if (!extension.startsWith(QLatin1Char('.')))
        extension.prepend(QLatin1Char('.'));
    const QString exe = QLatin1Char('"') + sExePath + QLatin1Char('"');
    const QString shell = sClassName + QStringLiteral("\\shell\\");

    WriteAssociationText(extension, sClassName);
    WriteAssociationText(sClassName, sClassDescription);
    WriteAssociationText(shell + QStringLiteral("open"), sOpenMenuText);
    WriteAssociationText(shell + QStringLiteral("open\\command"), exe + QStringLiteral(" \"%1\""));
    if (bSupportPrint) {
        WriteAssociationText(shell + QStringLiteral("print"), sPrintMenuText);
        WriteAssociationText(shell + QStringLiteral("print\\command"),
                             exe + QStringLiteral(" /p \"%1\""));
    }
    if (bSupportInstall) {
        WriteAssociationText(shell + QStringLiteral("add"), sInstallMenuText);
        WriteAssociationText(shell + QStringLiteral("add\\command"),
                             exe + QStringLiteral(" /a \"%1\""));
    }
    if (bSupportNew) {
        WriteAssociationText(shell + QStringLiteral("new"), sNewMenuText);
        WriteAssociationText(shell + QStringLiteral("new\\command"),
                             exe + QStringLiteral(" /n \"%1\""));
    }
    if (lDefaultIconIndex >= 0)
        WriteAssociationText(sClassName + QStringLiteral("\\DefaultIcon"),
                             sExePath + QLatin1Char(',') + QString::number(lDefaultIconIndex));
}

void clsRegistry::CreateAdditionalEXEAssociations(const QString& sClassName,
                                                  const QVariantList& vItems) {
    if (vItems.isEmpty() || vItems.size() % 3 != 0)
        throw RegistryError(kErrRegistry, QStringLiteral("Invalid parameter list passed to "
                                                         "CreateAdditionalEXEAssociations - "
                                                         "expected Name/Text/Command"));
    clsRegistry probe;
    probe.setClassKey(static_cast<std::int32_t>(HKEY_CLASSES_ROOT));
    probe.setSectionKey(sClassName);
    if (sClassName.isEmpty() || !probe.KeyExists())
        throw RegistryError(kErrRegistry, QStringLiteral("Error - attempt to create additional "
                                                         "associations before class defined."));
    for (qsizetype i = 0; i < vItems.size(); i += 3) {
        const QString verb = sClassName + QStringLiteral("\\shell\\") + vItems[i].toString();
        WriteAssociationText(verb, vItems[i + 1].toString());
        WriteAssociationText(verb + QStringLiteral("\\command"), vItems[i + 2].toString());
    }
}
