#include "source/RecordReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype kBlockSize = 64 * 1024;
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Windows-1252 for the bytes 0x80 to 0x9F; the five unassigned bytes keep
// their C1 control code, as the system conversion does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Separators are a few bytes long: a plain loop beats a call to memcmp.
inline bool endsWith(QByteArrayView text, QByteArrayView tail) {
    if (text.size() < tail.size())
        return false;
    const char* t = text.data() + text.size() - tail.size();
    for (qsizetype i = 0; i < tail.size(); ++i) {
        if (t[i] != tail[i])
            return false;
    }
    return true;
}

} // namespace

RecordReader::~RecordReader() {
    close();
}

bool RecordReader::open(const QString& path) {
    close();
    m_atEnd = false;
    m_failed = false;
    m_consumed = 0;
    m_size = 0;
    m_begin = m_end = 0;
    const QByteArray native = path.toLocal8Bit();
    if (native.isEmpty() || native.contains('\0'))
        return false;
    // Non-blocking so that a FIFO cannot hold the open; it is refused below.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    m_fd = fd;
    m_size = qint64(st.st_size);
    if (m_buffer.size() != kBlockSize)
        m_buffer.resize(kBlockSize);
    return true;
}

void RecordReader::close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool RecordReader::refill() {
    if (m_fd < 0) {
        m_failed = true;
        return false;
    }
    for (;;) {
        const ssize_t got = ::read(m_fd, m_buffer.data(), static_cast<size_t>(kBlockSize));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            m_failed = true;
            return false;
        }
        m_begin = 0;
        m_end = got;
        return true;
    }
}

const std::vector<QByteArrayView>* RecordReader::readRecordViews(QByteArrayView columnSeparator,
                                                                 QByteArrayView rowSeparator) {
    if (m_failed)
        return nullptr;
    const qint64 rowStart = m_consumed;
    int attemptsLeft = kMaxAttempts;
    const bool hasRowSeparator = !rowSeparator.isEmpty();
    const char last = hasRowSeparator ? rowSeparator.back() : '\0';

    // The row grows in place inside the read-ahead buffer; only when it
    // reaches the buffer's end is it copied aside before the next fill.
    qsizetype start = m_begin;
    bool copied = false;
    m_row.clear();
    auto row = [&]() -> QByteArrayView {
        return copied ? QByteArrayView(m_row.data(), qsizetype(m_row.size()))
                      : QByteArrayView(m_buffer.constData() + start, m_begin - start);
    };

    // The row can only end at a byte equal to the separator's last byte, so
    // the end is tested there; the empty row at the start never ends.
    while (!m_atEnd && attemptsLeft > 0) {
        if (m_begin == m_end) {
            if (!copied) {
                m_row.assign(m_buffer.constData() + start, m_buffer.constData() + m_begin);
                copied = true;
            }
            if (!refill())
                return nullptr;
            if (m_begin == m_end) {
                // This attempt found no byte.
                m_atEnd = true;
                --attemptsLeft;
                break;
            }
        }
        // Take bytes up to and including the next byte that could complete
        // the row separator, never more than the attempts left.
        const char* from = m_buffer.constData() + m_begin;
        qsizetype span = std::min<qsizetype>(m_end - m_begin, attemptsLeft);
        const void* hit =
            hasRowSeparator ? std::memchr(from, last, static_cast<size_t>(span)) : nullptr;
        if (hit)
            span = static_cast<const char*>(hit) - from + 1;
        if (copied)
            m_row.insert(m_row.end(), from, from + span);
        m_begin += span;
        m_consumed += span;
        attemptsLeft -= static_cast<int>(span);
        if (hit && endsWith(row(), rowSeparator))
            break;
    }

    if (attemptsLeft == 0)
        return nullptr;
    QByteArrayView text = row();
    if (hasRowSeparator && endsWith(text, rowSeparator))
        text.chop(rowSeparator.size());
    // The byte-order mark at the very start of a file marks the encoding; it
    // belongs to no cell.
    if (rowStart == 0 && text.startsWith(QByteArrayView(kByteOrderMark, 3)))
        text = text.sliced(3);
    if (!columnSeparator.isEmpty() && endsWith(text, columnSeparator))
        text.chop(columnSeparator.size());

    m_cells.clear();
    if (text.isEmpty())
        return &m_cells;
    if (columnSeparator.isEmpty()) {
        m_cells.push_back(text);
        return &m_cells;
    }
    if (columnSeparator.size() == 1) {
        // The common case, a one-byte separator, without the general search.
        const char separator = columnSeparator.front();
        const char* from = text.data();
        const char* const end = from + text.size();
        while (const void* hit = std::memchr(from, separator, static_cast<size_t>(end - from))) {
            const auto* at = static_cast<const char*>(hit);
            m_cells.emplace_back(from, at - from);
            from = at + 1;
        }
        m_cells.emplace_back(from, end - from);
        return &m_cells;
    }
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(columnSeparator, from);
        if (at < 0)
            break;
        m_cells.push_back(text.sliced(from, at - from));
        from = at + columnSeparator.size();
    }
    m_cells.push_back(text.sliced(from));
    return &m_cells;
}

std::optional<QList<QByteArray>> RecordReader::readRawRecord(QByteArrayView columnSeparator,
                                                             QByteArrayView rowSeparator) {
    const std::vector<QByteArrayView>* views = readRecordViews(columnSeparator, rowSeparator);
    if (!views)
        return std::nullopt;
    QList<QByteArray> cells;
    cells.reserve(qsizetype(views->size()));
    for (QByteArrayView cell : *views)
        cells.append(cell.toByteArray());
    return cells;
}

std::optional<QStringList> RecordReader::ReadRecord(QByteArrayView columnSeparator,
                                                    QByteArrayView rowSeparator) {
    const std::vector<QByteArrayView>* views = readRecordViews(columnSeparator, rowSeparator);
    if (!views)
        return std::nullopt;
    QStringList cells;
    cells.reserve(qsizetype(views->size()));
    for (QByteArrayView cell : *views)
        cells.append(decodeCell(cell));
    return cells;
}

QByteArray RecordReader::separatorBytes(const QString& expanded) {
    return expanded.toUtf8();
}

QString RecordReader::decodeCell(QByteArrayView bytes) {
    bool ascii = true;
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return QString::fromLatin1(bytes);
    if (bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *out++ = (b >= 0x80 && b < 0xA0) ? QChar(kCp1252High[b - 0x80]) : QChar(b);
    }
    return text;
}
