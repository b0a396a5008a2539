#pragma once

#include <QHash>
#include <QString>

#include <optional>

struct stat;

// The SHA-256 of the files already read for one sendout, by what identifies
// a file's content on its file system: device, inode, size, and the times
// of its last change of content and of status. A file that a later row
// names again is not read again while these stay; one written meanwhile
// (even one whose modification time was set back) is read afresh. Used by
// one thread.
class AttachmentHashes {
public:
    std::optional<QString> find(const struct stat& info) const;
    void remember(const struct stat& info, const QString& hash);
    qsizetype size() const { return m_hashes.size(); }

private:
    struct Key {
        quint64 device, inode;
        qint64 size, modifiedSeconds, modifiedNanoseconds, changedSeconds, changedNanoseconds;
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& key, size_t seed) {
        return qHashMulti(seed, key.device, key.inode, key.size, key.modifiedSeconds,
                          key.modifiedNanoseconds, key.changedSeconds, key.changedNanoseconds);
    }
    static Key keyOf(const struct stat& info);

    QHash<Key, QString> m_hashes;
};
