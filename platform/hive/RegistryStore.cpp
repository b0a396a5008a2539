#include "platform/hive/RegistryStore.h"

#include "platform/hive/WinReg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An open descriptor closed on every way out.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

std::int32_t outcomeOf(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    default:
        return ERROR_WRITE_FAULT;
    }
}

bool writeAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Makes the folder and its missing parents; the folder itself is the
// user's alone.
std::int32_t ensureFolder(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    struct stat st {};
    if (::stat(path.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? ERROR_SUCCESS : ERROR_PATH_NOT_FOUND;
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent != folder) {
        if (!QDir().mkpath(parent))
            return ERROR_PATH_NOT_FOUND;
    }
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return outcomeOf(errno);
    return ERROR_SUCCESS;
}

} // namespace

RegistryStore& RegistryStore::instance() {
    static RegistryStore store;
    return store;
}

QString RegistryStore::folder() {
    const QString own = qEnvironmentVariable("LETTERLOOM_REGISTRY_DIR");
    if (!own.isEmpty())
        return QDir::cleanPath(own);
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(config + QStringLiteral("/letterloom/registry"));
}

QString RegistryStore::problem() const {
    QMutexLocker lock(&m_mutex);
    return m_problem;
}

RegistryStore::FileIdentity RegistryStore::identify(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {true,
            static_cast<std::uint64_t>(st.st_dev),
            static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec),
            static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

void RegistryStore::report(const QString& path, const QString& what) {
    m_problem = QStringLiteral("The registry file %1 %2; it is left as it is.").arg(path, what);
    qWarning("%s", qPrintable(m_problem));
}

std::int32_t RegistryStore::load(const QString& rootName, const QString& path,
                                 const FileIdentity& identity,
                                 std::unique_ptr<RegistryHive>& hive) {
    if (!identity.exists) {
        hive = std::make_unique<RegistryHive>(rootName);
        return ERROR_SUCCESS;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        report(path, QStringLiteral("cannot be read (%1)").arg(file.errorString()));
        return ERROR_BADDB;
    }
    const QByteArray bytes = file.readAll();
    RegistryHive::ParseError error;
    auto parsed = RegistryHive::parse(rootName, bytes, &error);
    if (!parsed) {
        report(path,
               QStringLiteral("does not parse (line %1: %2)").arg(error.line).arg(error.message));
        return ERROR_BADDB;
    }
    hive = std::make_unique<RegistryHive>(std::move(*parsed));
    return ERROR_SUCCESS;
}

std::int32_t RegistryStore::read(const QString& rootName, const Reader& reader) {
    std::shared_ptr<const RegistryHive> hive;
    {
        QMutexLocker lock(&m_mutex);
        const QString path = folder() + QLatin1Char('/') + rootName + QStringLiteral(".reg");
        const FileIdentity identity = identify(path);
        const auto cached = m_cache.constFind(path);
        if (cached != m_cache.constEnd() && cached->identity == identity) {
            hive = cached->hive;
        } else {
            std::unique_ptr<RegistryHive> loaded;
            load(rootName, path, identity, loaded);
            hive = std::move(loaded);
            m_cache.insert(path, {identity, hive});
        }
    }
    if (!hive)
        return ERROR_BADDB;
    return reader(*hive);
}

std::int32_t RegistryStore::modify(const QString& rootName, const Writer& writer) {
    QMutexLocker lock(&m_mutex);
    const QString dir = folder();
    if (const std::int32_t made = ensureFolder(dir); made != ERROR_SUCCESS)
        return made;
    const QString path = dir + QLatin1Char('/') + rootName + QStringLiteral(".reg");
    const QByteArray nativePath = QFile::encodeName(path);

    const Fd lockFd(::open(QFile::encodeName(path + QStringLiteral(".lock")).constData(),
                           O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lockFd.get() < 0)
        return outcomeOf(errno);
    while (::flock(lockFd.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return outcomeOf(errno);
    }
    // The lock is released when lockFd closes.

    const FileIdentity identity = identify(path);
    std::unique_ptr<RegistryHive> hive;
    if (load(rootName, path, identity, hive) != ERROR_SUCCESS) {
        m_cache.insert(path, {identity, nullptr});
        return ERROR_BADDB;
    }
    // A file without its owner's write bit was made read-only on purpose; it
    // is honoured even for a user whom the system would let write.
    struct stat st {};
    if (identity.exists && (::access(nativePath.constData(), W_OK) != 0 ||
                            (::stat(nativePath.constData(), &st) == 0 && !(st.st_mode & S_IWUSR))))
        return ERROR_ACCESS_DENIED;

    bool changed = false;
    const std::int32_t outcome = writer(*hive, changed);
    if (!changed)
        return outcome;

    const QByteArray bytes = hive->serialize();
    QByteArray tempPath = nativePath + ".XXXXXX";
    Fd temp(::mkstemp(tempPath.data())); // mkstemp makes the file 0600
    if (temp.get() < 0)
        return outcomeOf(errno);
    if (!writeAll(temp.get(), bytes) || ::fsync(temp.get()) != 0 || ::close(temp.release()) != 0 ||
        ::rename(tempPath.constData(), nativePath.constData()) != 0) {
        const int error = errno;
        ::unlink(tempPath.constData());
        return outcomeOf(error);
    }
    const Fd dirFd(::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() >= 0)
        ::fsync(dirFd.get());

    m_cache.insert(path, {identify(path), std::shared_ptr<const RegistryHive>(std::move(hive))});
    return outcome;
}
