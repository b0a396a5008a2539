#pragma once

#include "source/workbook/ByteSource.h"
#include "source/workbook/ZipArchive.h"

#include <memory>
#include <string>

class WorkbookError;
struct z_stream_s;

// One entry of a zip, unpacked in pieces as it is read. It never hands out
// more than the size the directory declares, and at its end checks that the
// entry had exactly that size and its checksum; a stored entry is read as
// it lies. The archive must outlive the stream.
class ZipEntryStream : public ByteSource {
public:
    // Throws WorkbookError: Encrypted for an encrypted entry, Damaged for an
    // unknown method or a header that does not fit the file.
    ZipEntryStream(const ZipArchive& archive, const ZipArchive::Entry& entry);
    ~ZipEntryStream() override;
    ZipEntryStream(const ZipEntryStream&) = delete;
    ZipEntryStream& operator=(const ZipEntryStream&) = delete;

    size_t read(std::string& out, size_t max) override;
    bool atEnd() const override { return m_finished; }
    quint64 produced() const override { return m_produced; }
    quint64 total() const override { return m_entry.size; }

private:
    size_t inflateInto(char* into, size_t want);
    size_t copyInto(char* into, size_t want);
    bool fillInput();
    void finish();
    WorkbookError damaged(const QString& detail) const;

    const ZipArchive& m_archive;
    ZipArchive::Entry m_entry;
    quint64 m_dataOffset = 0;
    quint64 m_packedRead = 0;
    quint64 m_produced = 0;
    quint32 m_crc = 0;
    bool m_streamEnded = false;
    bool m_finished = false;
    std::unique_ptr<z_stream_s> m_zip;
    std::string m_input;
};
