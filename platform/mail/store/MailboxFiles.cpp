#include "platform/mail/store/MailboxFiles.h"

#include <QFile>

#include <sys/stat.h>

namespace MailboxFiles {

bool contains(const QString& mailboxPath, const struct stat& file) {
    if (mailboxPath.isEmpty())
        return false;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        struct stat part {};
        if (::stat(QFile::encodeName(mailboxPath + QLatin1String(suffix)).constData(), &part) ==
                0 &&
            part.st_dev == file.st_dev && part.st_ino == file.st_ino)
            return true;
    }
    return false;
}

bool contains(const QString& mailboxPath, const QString& path) {
    struct stat file {};
    return ::stat(QFile::encodeName(path).constData(), &file) == 0 && contains(mailboxPath, file);
}

} // namespace MailboxFiles
