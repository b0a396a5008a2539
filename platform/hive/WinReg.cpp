#include "platform/hive/WinReg.h"

#include "platform/hive/RegistryStore.h"

#include <QHash>
#include <QMutex>
#include <QProcessEnvironment>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

struct OpenKey {
    QString root;
    QStringList parts;
    std::uint32_t access = 0;
};

struct HandleTable {
    QMutex mutex;
    QHash<HKEY, OpenKey> open;
    HKEY next = 1;
};

HandleTable& handles() {
    static HandleTable table;
    return table;
}

std::optional<QString> rootName(HKEY root) {
    switch (root) {
    case HKEY_CLASSES_ROOT:
        return QStringLiteral("HKEY_CLASSES_ROOT");
    case HKEY_CURRENT_USER:
        return QStringLiteral("HKEY_CURRENT_USER");
    case HKEY_LOCAL_MACHINE:
        return QStringLiteral("HKEY_LOCAL_MACHINE");
    default:
        return std::nullopt;
    }
}

// The key a handle stands for; a root handle has every access.
std::optional<OpenKey> resolve(HKEY hKey) {
    if (const auto root = rootName(hKey))
        return OpenKey{*root, {}, KEY_ALL_ACCESS};
    HandleTable& table = handles();
    QMutexLocker lock(&table.mutex);
    const auto it = table.open.constFind(hKey);
    if (it == table.open.constEnd())
        return std::nullopt;
    return *it;
}

HKEY allocate(OpenKey key) {
    HandleTable& table = handles();
    QMutexLocker lock(&table.mutex);
    while (table.next == 0 || table.next >= HKEY_CLASSES_ROOT || table.open.contains(table.next))
        table.next = table.next >= HKEY_CLASSES_ROOT ? 1 : table.next + 1;
    const HKEY handle = table.next++;
    table.open.insert(handle, std::move(key));
    return handle;
}

bool hasLineBreak(const QByteArray& text) {
    return text.contains('\n') || text.contains('\r');
}

// Splits a subkey path; see WinReg.h for the rules.
std::int32_t splitPath(const char* subKey, QStringList& parts) {
    parts.clear();
    if (!subKey || !*subKey)
        return ERROR_SUCCESS;
    QByteArray path(subKey);
    if (path.endsWith('\\'))
        path.chop(1);
    if (path.isEmpty())
        return ERROR_BAD_PATHNAME;
    for (const QByteArray& part : path.split('\\')) {
        if (part.isEmpty())
            return ERROR_BAD_PATHNAME;
        if (part.size() > 255 || hasLineBreak(part))
            return ERROR_INVALID_PARAMETER;
        parts.append(QString::fromLocal8Bit(part));
    }
    return ERROR_SUCCESS;
}

QString valueName(const char* name) {
    return name ? QString::fromLocal8Bit(name) : QString();
}

std::int32_t openOrCreate(HKEY hKey, const char* lpSubKey, std::uint32_t samDesired,
                          HKEY* phkResult, bool create, std::uint32_t* disposition) {
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    const auto base = resolve(hKey);
    if (!base)
        return ERROR_INVALID_HANDLE;
    QStringList sub;
    if (const std::int32_t split = splitPath(lpSubKey, sub); split != ERROR_SUCCESS)
        return split;
    const QStringList parts = base->parts + sub;

    std::int32_t outcome;
    if (create) {
        outcome =
            RegistryStore::instance().modify(base->root, [&](RegistryHive& hive, bool& changed) {
                if (!hive.find(base->parts))
                    return ERROR_KEY_DELETED;
                changed = hive.find(parts) == nullptr;
                hive.create(parts);
                if (disposition)
                    *disposition = changed ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
                return ERROR_SUCCESS;
            });
    } else {
        outcome = RegistryStore::instance().read(base->root, [&](const RegistryHive& hive) {
            return hive.find(parts) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
        });
    }
    if (outcome == ERROR_SUCCESS)
        *phkResult = allocate({base->root, parts, samDesired});
    return outcome;
}

// Runs a read of the key behind a handle that needs the given access.
template <class Fn> std::int32_t readKey(HKEY hKey, std::uint32_t access, Fn fn) {
    const auto key = resolve(hKey);
    if (!key)
        return ERROR_INVALID_HANDLE;
    if ((key->access & access) != access)
        return ERROR_ACCESS_DENIED;
    return RegistryStore::instance().read(key->root, [&](const RegistryHive& hive) {
        const RegistryHive::Key* found = hive.find(key->parts);
        return found ? fn(*found) : ERROR_KEY_DELETED;
    });
}

template <class Fn> std::int32_t modifyKey(HKEY hKey, std::uint32_t access, Fn fn) {
    const auto key = resolve(hKey);
    if (!key)
        return ERROR_INVALID_HANDLE;
    if ((key->access & access) != access)
        return ERROR_ACCESS_DENIED;
    return RegistryStore::instance().modify(key->root, [&](RegistryHive& hive, bool& changed) {
        RegistryHive::Key* found = hive.find(key->parts);
        return found ? fn(*found, changed) : ERROR_KEY_DELETED;
    });
}

std::int32_t copyOut(const QByteArray& data, unsigned char* lpData, std::uint32_t* lpcbData) {
    const auto size = static_cast<std::uint32_t>(data.size());
    if (!lpData) {
        if (lpcbData)
            *lpcbData = size;
        return ERROR_SUCCESS;
    }
    if (!lpcbData)
        return ERROR_INVALID_PARAMETER;
    if (*lpcbData < size) {
        *lpcbData = size;
        return ERROR_MORE_DATA;
    }
    if (size > 0)
        std::memcpy(lpData, data.constData(), size);
    *lpcbData = size;
    return ERROR_SUCCESS;
}

std::optional<QString> environmentValue(const QString& name) {
    const QByteArray exact = name.toLocal8Bit();
    if (qEnvironmentVariableIsSet(exact.constData()))
        return qEnvironmentVariable(exact.constData());
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& key : env.keys()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return env.value(key);
    }
    return std::nullopt;
}

} // namespace

std::int32_t RegOpenKeyExA(HKEY hKey, const char* lpSubKey, std::uint32_t, std::uint32_t samDesired,
                           HKEY* phkResult) {
    return openOrCreate(hKey, lpSubKey, samDesired, phkResult, false, nullptr);
}

std::int32_t RegCreateKeyExA(HKEY hKey, const char* lpSubKey, std::uint32_t, const char*,
                             std::uint32_t, std::uint32_t samDesired, const SECURITY_ATTRIBUTES*,
                             HKEY* phkResult, std::uint32_t* lpdwDisposition) {
    return openOrCreate(hKey, lpSubKey, samDesired, phkResult, true, lpdwDisposition);
}

std::int32_t RegQueryValueExA(HKEY hKey, const char* lpValueName, std::uint32_t*,
                              std::uint32_t* lpType, unsigned char* lpData,
                              std::uint32_t* lpcbData) {
    const QString name = valueName(lpValueName);
    return readKey(hKey, KEY_QUERY_VALUE, [&](const RegistryHive::Key& key) {
        const RegistryHive::Value* value = key.value(name);
        if (!value)
            return ERROR_FILE_NOT_FOUND;
        if (lpType)
            *lpType = value->type;
        return copyOut(value->data, lpData, lpcbData);
    });
}

std::int32_t RegSetValueExA(HKEY hKey, const char* lpValueName, std::uint32_t, std::uint32_t dwType,
                            const unsigned char* lpData, std::uint32_t cbData) {
    if (lpValueName && hasLineBreak(QByteArray(lpValueName)))
        return ERROR_INVALID_PARAMETER;
    if (!lpData && cbData > 0)
        return ERROR_INVALID_PARAMETER;
    const QString name = valueName(lpValueName);
    const QByteArray data =
        cbData ? QByteArray(reinterpret_cast<const char*>(lpData), static_cast<qsizetype>(cbData))
               : QByteArray();
    return modifyKey(hKey, KEY_SET_VALUE, [&](RegistryHive::Key& key, bool& changed) {
        const RegistryHive::Value* old = key.value(name);
        changed = !old || old->type != dwType || old->data != data;
        key.setValue(name, dwType, data);
        return ERROR_SUCCESS;
    });
}

std::int32_t RegEnumKeyA(HKEY hKey, std::uint32_t dwIndex, char* lpName, std::uint32_t cchName) {
    if (!lpName)
        return ERROR_INVALID_PARAMETER;
    return readKey(hKey, KEY_ENUMERATE_SUB_KEYS, [&](const RegistryHive::Key& key) {
        if (dwIndex >= key.children.size())
            return ERROR_NO_MORE_ITEMS;
        const QByteArray name = key.children[dwIndex]->name.toLocal8Bit();
        if (static_cast<std::uint32_t>(name.size()) + 1 > cchName)
            return ERROR_MORE_DATA;
        std::memcpy(lpName, name.constData(), static_cast<size_t>(name.size()) + 1);
        return ERROR_SUCCESS;
    });
}

std::int32_t RegDeleteKeyA(HKEY hKey, const char* lpSubKey) {
    QStringList sub;
    if (const std::int32_t split = splitPath(lpSubKey, sub); split != ERROR_SUCCESS)
        return split;
    if (sub.isEmpty())
        return ERROR_INVALID_PARAMETER;
    const QString last = sub.takeLast();
    return modifyKey(hKey, 0, [&](RegistryHive::Key& key, bool& changed) {
        RegistryHive::Key* parent = &key;
        for (const QString& part : sub) {
            parent = parent->child(part);
            if (!parent)
                return ERROR_FILE_NOT_FOUND;
        }
        const RegistryHive::Key* victim = parent->child(last);
        if (!victim)
            return ERROR_FILE_NOT_FOUND;
        if (!victim->children.empty())
            return ERROR_ACCESS_DENIED;
        changed = parent->removeChild(last);
        return ERROR_SUCCESS;
    });
}

std::int32_t RegDeleteValueA(HKEY hKey, const char* lpValueName) {
    const QString name = valueName(lpValueName);
    return modifyKey(hKey, KEY_SET_VALUE, [&](RegistryHive::Key& key, bool& changed) {
        changed = key.removeValue(name);
        return changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

std::int32_t RegQueryInfoKeyA(HKEY hKey, char* lpClass, std::uint32_t* lpcchClass, std::uint32_t*,
                              std::uint32_t* lpcSubKeys, std::uint32_t* lpcbMaxSubKeyLen,
                              std::uint32_t* lpcbMaxClassLen, std::uint32_t* lpcValues,
                              std::uint32_t* lpcbMaxValueNameLen, std::uint32_t* lpcbMaxValueLen,
                              std::uint32_t* lpcbSecurityDescriptor, void*) {
    return readKey(hKey, KEY_QUERY_VALUE, [&](const RegistryHive::Key& key) {
        std::uint32_t maxSub = 0;
        for (const auto& child : key.children)
            maxSub = std::max(maxSub, static_cast<std::uint32_t>(child->name.toLocal8Bit().size()));
        std::uint32_t maxName = 0;
        std::uint32_t maxData = 0;
        for (const RegistryHive::Value& value : key.values) {
            maxName =
                std::max(maxName, static_cast<std::uint32_t>(value.name.toLocal8Bit().size()));
            maxData = std::max(maxData, static_cast<std::uint32_t>(value.data.size()));
        }
        if (lpClass && lpcchClass && *lpcchClass > 0)
            lpClass[0] = '\0';
        if (lpcchClass)
            *lpcchClass = 0;
        if (lpcSubKeys)
            *lpcSubKeys = static_cast<std::uint32_t>(key.children.size());
        if (lpcbMaxSubKeyLen)
            *lpcbMaxSubKeyLen = maxSub;
        if (lpcbMaxClassLen)
            *lpcbMaxClassLen = 0;
        if (lpcValues)
            *lpcValues = static_cast<std::uint32_t>(key.values.size());
        if (lpcbMaxValueNameLen)
            *lpcbMaxValueNameLen = maxName;
        if (lpcbMaxValueLen)
            *lpcbMaxValueLen = maxData;
        if (lpcbSecurityDescriptor)
            *lpcbSecurityDescriptor = 0;
        return ERROR_SUCCESS;
    });
}

std::int32_t RegEnumValueA(HKEY hKey, std::uint32_t dwIndex, char* lpValueName,
                           std::uint32_t* lpcchValueName, std::uint32_t*, std::uint32_t* lpType,
                           unsigned char* lpData, std::uint32_t* lpcbData) {
    if (!lpValueName || !lpcchValueName)
        return ERROR_INVALID_PARAMETER;
    return readKey(hKey, KEY_QUERY_VALUE, [&](const RegistryHive::Key& key) {
        if (dwIndex >= static_cast<std::uint32_t>(key.values.size()))
            return ERROR_NO_MORE_ITEMS;
        const RegistryHive::Value& value = key.values[static_cast<qsizetype>(dwIndex)];
        const QByteArray name = value.name.toLocal8Bit();
        if (static_cast<std::uint32_t>(name.size()) + 1 > *lpcchValueName)
            return ERROR_MORE_DATA;
        std::memcpy(lpValueName, name.constData(), static_cast<size_t>(name.size()) + 1);
        *lpcchValueName = static_cast<std::uint32_t>(name.size());
        if (lpType)
            *lpType = value.type;
        return copyOut(value.data, lpData, lpcbData);
    });
}

std::int32_t RegCloseKey(HKEY hKey) {
    if (rootName(hKey))
        return ERROR_SUCCESS;
    HandleTable& table = handles();
    QMutexLocker lock(&table.mutex);
    return table.open.remove(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

std::uint32_t ExpandEnvironmentStringsA(const char* lpSrc, char* lpDst, std::uint32_t nSize) {
    if (!lpSrc)
        return 0;
    const QString source = QString::fromLocal8Bit(lpSrc);
    QString result;
    qsizetype i = 0;
    while (i < source.size()) {
        const qsizetype open = source.indexOf(QLatin1Char('%'), i);
        if (open < 0) {
            result += source.mid(i);
            break;
        }
        result += source.mid(i, open - i);
        const qsizetype close = source.indexOf(QLatin1Char('%'), open + 1);
        if (close < 0) {
            result += source.mid(open);
            break;
        }
        const QString name = source.mid(open + 1, close - open - 1);
        const auto value = name.isEmpty() ? std::nullopt : environmentValue(name);
        if (value) {
            result += *value;
            i = close + 1;
        } else {
            // Unknown: keep "%NAME" and let the closing sign open the next name.
            result += source.mid(open, close - open);
            i = close;
        }
    }
    const QByteArray bytes = result.toLocal8Bit();
    const auto needed = static_cast<std::uint32_t>(bytes.size()) + 1;
    if (lpDst && nSize >= needed)
        std::memcpy(lpDst, bytes.constData(), needed);
    return needed;
}
