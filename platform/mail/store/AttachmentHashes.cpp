#include "platform/mail/store/AttachmentHashes.h"

#include <sys/stat.h>

AttachmentHashes::Key AttachmentHashes::keyOf(const struct stat& info) {
    return {quint64(info.st_dev),        quint64(info.st_ino),         qint64(info.st_size),
            qint64(info.st_mtim.tv_sec), qint64(info.st_mtim.tv_nsec), qint64(info.st_ctim.tv_sec),
            qint64(info.st_ctim.tv_nsec)};
}

std::optional<QString> AttachmentHashes::find(const struct stat& info) const {
    const auto it = m_hashes.constFind(keyOf(info));
    if (it == m_hashes.constEnd())
        return std::nullopt;
    return *it;
}

void AttachmentHashes::remember(const struct stat& info, const QString& hash) {
    m_hashes.insert(keyOf(info), hash);
}
