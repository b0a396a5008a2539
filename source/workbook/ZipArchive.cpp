#include "source/workbook/ZipArchive.h"

#include "source/workbook/WorkbookError.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr quint32 kLocalHeader = 0x04034b50;
constexpr quint32 kCentralHeader = 0x02014b50;
constexpr quint32 kEndRecord = 0x06054b50;
constexpr quint32 kEnd64Record = 0x06064b50;
constexpr quint32 kEnd64Locator = 0x07064b50;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kMaxComment = 0xFFFF;
// A directory larger than this is not that of a workbook.
constexpr quint64 kMaxDirectory = 64 * 1024 * 1024;

quint16 u16(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return quint16(b[0] | (b[1] << 8));
}

quint32 u32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return quint32(b[0]) | (quint32(b[1]) << 8) | (quint32(b[2]) << 16) | (quint32(b[3]) << 24);
}

quint64 u64(const char* p) {
    return quint64(u32(p)) | (quint64(u32(p + 4)) << 32);
}

bool sameLetter(char a, char b) {
    const auto lower = [](char c) {
        return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    };
    return lower(a) == lower(b);
}

bool sameCaseless(QByteArrayView a, std::string_view b) {
    if (size_t(a.size()) != b.size())
        return false;
    for (size_t i = 0; i < b.size(); ++i) {
        if (!sameLetter(a[qsizetype(i)], b[i]))
            return false;
    }
    return true;
}

} // namespace

ZipArchive::ZipArchive(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty() || native.contains('\0'))
        throw WorkbookError(WorkbookError::Kind::Unreadable,
                            QStringLiteral("The file cannot be opened."));
    // Non-blocking so that a FIFO cannot hold the open; anything but a
    // regular file is refused.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        throw WorkbookError(WorkbookError::Kind::Unreadable,
                            QStringLiteral("The file cannot be opened."));
    }
    m_fd = fd;
    m_size = quint64(st.st_size);
    readDirectory();
}

ZipArchive::~ZipArchive() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ZipArchive::readAt(quint64 offset, char* into, size_t len) const {
    while (len > 0) {
        const ssize_t got = ::pread(m_fd, into, len, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into += got;
        len -= size_t(got);
        offset += quint64(got);
    }
    return true;
}

bool ZipArchive::looksLikeZip(QByteArrayView head) {
    return head.size() >= 4 && (u32(head.data()) == kLocalHeader || u32(head.data()) == kEndRecord);
}

QByteArray ZipArchive::firstEntryName(QByteArrayView head) {
    if (head.size() < 30 || u32(head.data()) != kLocalHeader)
        return {};
    const quint16 length = u16(head.data() + 26);
    if (head.size() < 30 + length)
        return {};
    return head.sliced(30, length).toByteArray();
}

quint64 ZipArchive::findEnd(quint64& directoryOffset, quint64& directorySize,
                            quint64& count) const {
    if (m_size < kEndRecordSize)
        throw WorkbookError::damaged(QStringLiteral("no zip directory"));
    const quint64 tail = std::min<quint64>(m_size, kEndRecordSize + kMaxComment);
    QByteArray bytes(qsizetype(tail), Qt::Uninitialized);
    if (!readAt(m_size - tail, bytes.data(), size_t(tail)))
        throw WorkbookError(WorkbookError::Kind::Unreadable,
                            QStringLiteral("The file cannot be read."));
    // The end record is the last one whose comment reaches the end of the file.
    for (qsizetype at = bytes.size() - qsizetype(kEndRecordSize); at >= 0; --at) {
        const char* p = bytes.constData() + at;
        if (u32(p) != kEndRecord || at + qsizetype(kEndRecordSize) + u16(p + 20) != bytes.size())
            continue;
        const quint64 end = m_size - tail + quint64(at);
        if (u16(p + 4) != 0 || u16(p + 6) != 0)
            throw WorkbookError::damaged(QStringLiteral("a zip split over several files"));
        count = u16(p + 10);
        directorySize = u32(p + 12);
        directoryOffset = u32(p + 16);
        if (count != 0xFFFF && directorySize != 0xFFFFFFFF && directoryOffset != 0xFFFFFFFF)
            return end;
        // Zip64: the locator stands right before the end record.
        char locator[20];
        if (end < 20 || !readAt(end - 20, locator, 20) || u32(locator) != kEnd64Locator)
            throw WorkbookError::damaged(QStringLiteral("no zip64 directory"));
        const quint64 at64 = u64(locator + 8);
        char record[56];
        if (at64 + 56 > end || !readAt(at64, record, 56) || u32(record) != kEnd64Record)
            throw WorkbookError::damaged(QStringLiteral("no zip64 directory"));
        count = u64(record + 32);
        directorySize = u64(record + 40);
        directoryOffset = u64(record + 48);
        return at64;
    }
    throw WorkbookError::damaged(QStringLiteral("no zip directory"));
}

void ZipArchive::readDirectory() {
    quint64 offset = 0;
    quint64 size = 0;
    quint64 count = 0;
    const quint64 end = findEnd(offset, size, count);
    if (offset > end || size > end - offset)
        throw WorkbookError::damaged(QStringLiteral("the zip directory lies outside the file"));
    if (size > kMaxDirectory || count > kMaxEntries)
        throw WorkbookError::damaged(QStringLiteral("a zip directory of %1 entries").arg(count));
    QByteArray directory(qsizetype(size), Qt::Uninitialized);
    if (!readAt(offset, directory.data(), size_t(size)))
        throw WorkbookError(WorkbookError::Kind::Unreadable,
                            QStringLiteral("The file cannot be read."));
    parseDirectory(directory, count);
}

void ZipArchive::parseDirectory(const QByteArray& directory, quint64 count) {
    const char* p = directory.constData();
    const char* const end = p + directory.size();
    m_entries.reserve(size_t(count));
    for (quint64 i = 0; i < count; ++i) {
        if (end - p < 46 || u32(p) != kCentralHeader)
            throw WorkbookError::damaged(QStringLiteral("the zip directory is cut short"));
        Entry entry;
        entry.flags = u16(p + 8);
        entry.method = u16(p + 10);
        entry.crc = u32(p + 16);
        entry.packedSize = u32(p + 20);
        entry.size = u32(p + 24);
        const quint16 nameLength = u16(p + 28);
        const quint16 extraLength = u16(p + 30);
        const quint16 commentLength = u16(p + 32);
        entry.headerOffset = u32(p + 42);
        if (end - p < 46 + nameLength + extraLength + commentLength)
            throw WorkbookError::damaged(QStringLiteral("the zip directory is cut short"));
        entry.name = QByteArray(p + 46, nameLength);
        // Zip64 sizes and offset, in that order, for the fields that are full.
        const char* extra = p + 46 + nameLength;
        const char* const extraEnd = extra + extraLength;
        while (extraEnd - extra >= 4) {
            const quint16 id = u16(extra);
            const quint16 length = u16(extra + 2);
            const char* field = extra + 4;
            if (extraEnd - field < length)
                break;
            if (id == 0x0001) {
                const char* const fieldEnd = field + length;
                for (quint64* value : {&entry.size, &entry.packedSize, &entry.headerOffset}) {
                    if (*value != 0xFFFFFFFF)
                        continue;
                    if (fieldEnd - field < 8)
                        throw WorkbookError::damaged(QStringLiteral("a zip64 field is cut short"));
                    *value = u64(field);
                    field += 8;
                }
            }
            extra += 4 + length;
        }
        m_entries.push_back(std::move(entry));
        p += 46 + nameLength + extraLength + commentLength;
    }
}

const ZipArchive::Entry* ZipArchive::find(std::string_view name) const {
    for (const Entry& entry : m_entries) {
        if (sameCaseless(entry.name, name))
            return &entry;
    }
    return nullptr;
}

void ZipArchive::checkLimits() const {
    quint64 total = 0;
    quint64 packed = 0;
    const auto bomb = [] {
        return WorkbookError(
            WorkbookError::Kind::ZipBomb,
            QStringLiteral("The workbook would unpack to more than 1 GB, or to more than 100 times "
                           "its packed size; it is not read, as no list of receivers is made "
                           "that way."));
    };
    for (const Entry& entry : m_entries) {
        if (entry.size > kMaxUnpacked)
            throw bomb();
        total += entry.size;
        packed += entry.packedSize;
        if (total > kMaxUnpacked)
            throw bomb();
        if (entry.size >= kRatioFloor && entry.size > entry.packedSize * kMaxRatio)
            throw bomb();
    }
    if (total >= kRatioFloor && total > packed * kMaxRatio)
        throw bomb();
}
