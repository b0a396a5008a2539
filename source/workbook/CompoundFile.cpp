#include "source/workbook/CompoundFile.h"

#include <QFile>

#include <vector>

namespace {

constexpr char kSignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kHeaderDifatEntries = 109;
// Far more than any workbook's directory needs; the walk ends there.
constexpr int kMaxDirectorySectors = 4096;
constexpr int kMaxDifatSectors = 4096;

quint32 u32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return quint32(b[0]) | (quint32(b[1]) << 8) | (quint32(b[2]) << 16) | (quint32(b[3]) << 24);
}

quint16 u16(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return quint16(b[0] | (b[1] << 8));
}

// The sectors of one compound file, read on demand.
class Sectors {
public:
    explicit Sectors(QFile& file) : m_file(file) {}

    bool readHeader() {
        m_header = m_file.read(512);
        if (m_header.size() != 512 || !CompoundFile::hasSignature(m_header))
            return false;
        const quint16 shift = u16(m_header.constData() + 0x1E);
        if (shift != 9 && shift != 12)
            return false;
        m_sectorSize = quint32(1) << shift;
        return true;
    }

    std::optional<QByteArray> sector(quint32 id) const {
        const qint64 offset = (qint64(id) + 1) * m_sectorSize;
        if (id >= 0xFFFFFFFA || offset + m_sectorSize > m_file.size() || !m_file.seek(offset))
            return std::nullopt;
        QByteArray bytes = m_file.read(m_sectorSize);
        if (bytes.size() != qsizetype(m_sectorSize))
            return std::nullopt;
        return bytes;
    }

    // The sector that follows id in its chain.
    std::optional<quint32> next(quint32 id) {
        const quint32 perSector = m_sectorSize / 4;
        const std::optional<quint32> fatSector = difat(id / perSector);
        if (!fatSector)
            return std::nullopt;
        const std::optional<QByteArray> fat = sector(*fatSector);
        if (!fat)
            return std::nullopt;
        return u32(fat->constData() + (id % perSector) * 4);
    }

    quint32 firstDirectorySector() const { return u32(m_header.constData() + 0x30); }
    quint32 sectorSize() const { return m_sectorSize; }

private:
    // The sector that holds the index-th part of the allocation table.
    std::optional<quint32> difat(quint32 index) {
        if (index < kHeaderDifatEntries)
            return u32(m_header.constData() + 0x4C + index * 4);
        const quint32 perSector = m_sectorSize / 4 - 1;
        index -= kHeaderDifatEntries;
        quint32 id = u32(m_header.constData() + 0x44);
        for (int hops = 0; hops < kMaxDifatSectors; ++hops) {
            const std::optional<QByteArray> bytes = sector(id);
            if (!bytes)
                return std::nullopt;
            if (index < perSector)
                return u32(bytes->constData() + index * 4);
            index -= perSector;
            id = u32(bytes->constData() + perSector * 4);
        }
        return std::nullopt;
    }

    QFile& m_file;
    QByteArray m_header;
    quint32 m_sectorSize = 512;
};

} // namespace

namespace CompoundFile {

bool hasSignature(QByteArrayView head) {
    return head.startsWith(QByteArrayView(kSignature, 8));
}

std::optional<QStringList> entryNames(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Sectors sectors(file);
    if (!sectors.readHeader())
        return std::nullopt;
    QStringList names;
    quint32 id = sectors.firstDirectorySector();
    for (int count = 0; id != kEndOfChain; ++count) {
        if (count == kMaxDirectorySectors)
            return std::nullopt;
        const std::optional<QByteArray> bytes = sectors.sector(id);
        if (!bytes)
            return std::nullopt;
        for (quint32 at = 0; at + 128 <= sectors.sectorSize(); at += 128) {
            const char* entry = bytes->constData() + at;
            const quint16 length = u16(entry + 64); // bytes, with the closing zero
            const auto type = static_cast<unsigned char>(entry[66]);
            if (type == 0 || length < 2 || length > 64)
                continue;
            QString name;
            for (quint16 i = 0; i + 2 < length; i += 2)
                name += QChar(u16(entry + i));
            names << name;
        }
        const std::optional<quint32> next = sectors.next(id);
        if (!next)
            return std::nullopt;
        id = *next;
    }
    return names;
}

} // namespace CompoundFile
