#pragma once

#include "platform/hive/RegistryHive.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

// Keeps each root of the registry in one ".reg" file named after the root
// (HKEY_CURRENT_USER.reg ...) in the folder named by LETTERLOOM_REGISTRY_DIR,
// else in $XDG_CONFIG_HOME/letterloom/registry (~/.config when unset). The
// folder is looked up again on every call.
//
// Reads see a whole file: writes replace it atomically (temporary file,
// flush, rename) while holding an exclusive lock on "<file>.lock", and every
// change is applied to the file as it is on disk at that moment, so running
// copies of the program that write at once each keep their values. A file
// that does not parse is reported once (qWarning and problem()) and never
// written to: every call on its root fails with ERROR_BADDB. The folder is
// made readable by the user alone (0700), the files likewise (0600).
class RegistryStore {
public:
    static RegistryStore& instance();

    using Reader = std::function<std::int32_t(const RegistryHive&)>;
    // Changes the hive and says whether anything changed (else nothing is
    // written); the outcome is passed on when it is not 0.
    using Writer = std::function<std::int32_t(RegistryHive&, bool& changed)>;

    // Runs the reader on the root's hive as it is now (empty when the file
    // does not exist) and gives its outcome, or the store's own failure.
    std::int32_t read(const QString& rootName, const Reader& reader);
    // Runs the writer on the root's hive under the file lock and writes the
    // result when it changed something.
    std::int32_t modify(const QString& rootName, const Writer& writer);

    // The folder that holds the hive files now.
    static QString folder();
    // The last problem met with a hive file, for the user; empty when none.
    QString problem() const;

private:
    struct FileIdentity {
        bool exists = false;
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t mtimeSec = 0, mtimeNsec = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    struct CacheEntry {
        FileIdentity identity;
        std::shared_ptr<const RegistryHive> hive; // null: the file does not parse
    };

    static FileIdentity identify(const QString& path);
    std::int32_t load(const QString& rootName, const QString& path, const FileIdentity& identity,
                      std::unique_ptr<RegistryHive>& hive);
    void report(const QString& path, const QString& what);

    mutable QMutex m_mutex;
    QHash<QString, CacheEntry> m_cache;
    QString m_problem;
};
