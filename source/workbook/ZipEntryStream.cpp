#include "source/workbook/ZipEntryStream.h"

#include "source/workbook/WorkbookError.h"

#include <zlib.h>

namespace {

constexpr size_t kInputBlock = 64 * 1024;
constexpr quint16 kStored = 0;
constexpr quint16 kDeflated = 8;

quint16 u16(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return quint16(b[0] | (b[1] << 8));
}

} // namespace

ZipEntryStream::ZipEntryStream(const ZipArchive& archive, const ZipArchive::Entry& entry)
    : m_archive(archive), m_entry(entry) {
    if (m_entry.encrypted())
        throw WorkbookError::encrypted();
    if (m_entry.method != kStored && m_entry.method != kDeflated)
        throw damaged(QStringLiteral("packed with method %1").arg(m_entry.method));
    char header[30];
    if (!m_archive.readAt(m_entry.headerOffset, header, sizeof header) ||
        QByteArrayView(header, 4) != QByteArrayView("PK\x03\x04", 4))
        throw damaged(QStringLiteral("no entry header"));
    m_dataOffset = m_entry.headerOffset + 30 + u16(header + 26) + u16(header + 28);
    if (m_dataOffset > m_archive.fileSize() ||
        m_entry.packedSize > m_archive.fileSize() - m_dataOffset)
        throw damaged(QStringLiteral("the entry is cut short"));
    if (m_entry.method == kStored && m_entry.packedSize != m_entry.size)
        throw damaged(QStringLiteral("a stored entry of two sizes"));
    if (m_entry.method == kDeflated) {
        m_zip = std::make_unique<z_stream_s>();
        if (inflateInit2(m_zip.get(), -MAX_WBITS) != Z_OK) {
            m_zip.reset();
            throw damaged(QStringLiteral("cannot unpack"));
        }
    }
    m_crc = quint32(crc32(0, nullptr, 0));
    if (m_entry.size == 0 && m_entry.method == kStored)
        finish();
}

ZipEntryStream::~ZipEntryStream() {
    if (m_zip)
        inflateEnd(m_zip.get());
}

WorkbookError ZipEntryStream::damaged(const QString& detail) const {
    return WorkbookError::damaged(QString::fromUtf8(m_entry.name) + QStringLiteral(": ") + detail);
}

size_t ZipEntryStream::read(std::string& out, size_t max) {
    if (m_finished)
        return 0;
    const size_t want = size_t(std::min<quint64>(max, m_entry.size - m_produced));
    const size_t before = out.size();
    out.resize(before + want);
    size_t got = 0;
    try {
        got = m_zip ? inflateInto(out.data() + before, want) : copyInto(out.data() + before, want);
    } catch (...) {
        out.resize(before);
        throw;
    }
    out.resize(before + got);
    m_crc = quint32(crc32(m_crc, reinterpret_cast<const Bytef*>(out.data() + before), uInt(got)));
    m_produced += got;
    if (m_produced == m_entry.size)
        finish();
    return got;
}

size_t ZipEntryStream::copyInto(char* into, size_t want) {
    if (!m_archive.readAt(m_dataOffset + m_produced, into, want))
        throw damaged(QStringLiteral("the entry is cut short"));
    return want;
}

bool ZipEntryStream::fillInput() {
    const quint64 left = m_entry.packedSize - m_packedRead;
    if (left == 0)
        return false;
    const size_t take = size_t(std::min<quint64>(left, kInputBlock));
    m_input.resize(take);
    if (!m_archive.readAt(m_dataOffset + m_packedRead, m_input.data(), take))
        throw damaged(QStringLiteral("the entry is cut short"));
    m_packedRead += take;
    m_zip->next_in = reinterpret_cast<Bytef*>(m_input.data());
    m_zip->avail_in = uInt(take);
    return true;
}

size_t ZipEntryStream::inflateInto(char* into, size_t want) {
    m_zip->next_out = reinterpret_cast<Bytef*>(into);
    m_zip->avail_out = uInt(want);
    while (m_zip->avail_out > 0 && !m_streamEnded) {
        if (m_zip->avail_in == 0 && !fillInput())
            throw damaged(QStringLiteral("the packed data ends early"));
        const int rc = inflate(m_zip.get(), Z_NO_FLUSH);
        if (rc == Z_STREAM_END)
            m_streamEnded = true;
        else if (rc != Z_OK)
            throw damaged(QStringLiteral("the packed data is corrupt"));
    }
    const size_t got = want - m_zip->avail_out;
    if (m_streamEnded && m_produced + got < m_entry.size)
        throw damaged(QStringLiteral("shorter than its directory says"));
    return got;
}

void ZipEntryStream::finish() {
    if (m_zip && !m_streamEnded) {
        // Every declared byte is out: the packed stream must end here.
        char probe = 0;
        m_zip->next_out = reinterpret_cast<Bytef*>(&probe);
        m_zip->avail_out = 1;
        for (;;) {
            if (m_zip->avail_in == 0 && !fillInput())
                throw damaged(QStringLiteral("the packed data ends early"));
            const int rc = inflate(m_zip.get(), Z_NO_FLUSH);
            if (rc == Z_STREAM_END && m_zip->avail_out == 1)
                break;
            if (m_zip->avail_out == 0)
                throw damaged(QStringLiteral("longer than its directory says"));
            if (rc != Z_OK)
                throw damaged(QStringLiteral("the packed data is corrupt"));
        }
        m_streamEnded = true;
    }
    if (m_crc != m_entry.crc)
        throw damaged(QStringLiteral("its checksum does not match"));
    m_finished = true;
}
