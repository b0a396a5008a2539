#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <string_view>
#include <vector>

// A zip file as its central directory describes it. Nothing is unpacked
// here: the sizes the directory declares are checked against the limits
// (checkLimits) before any entry is opened, and ZipEntryStream holds each
// entry to the size declared for it.
class ZipArchive {
public:
    struct Entry {
        QByteArray name;
        quint64 packedSize = 0;
        quint64 size = 0;
        quint32 crc = 0;
        quint16 method = 0;
        quint16 flags = 0;
        quint64 headerOffset = 0;

        // Traditional or strong encryption.
        bool encrypted() const { return (flags & 0x41) != 0; }
    };

    // All entries together unpack to at most kMaxUnpacked bytes; an entry of
    // kRatioFloor bytes or more, and the whole archive, to at most kMaxRatio
    // times their packed size. Smaller entries are left to the total: a few
    // kilobytes of repeated markup pack far beyond the ratio and harm nobody.
    static constexpr quint64 kMaxUnpacked = quint64(1) << 30;
    static constexpr quint64 kMaxRatio = 100;
    static constexpr quint64 kRatioFloor = quint64(1) << 20;
    static constexpr size_t kMaxEntries = 65536;

    // Opens the file and reads its directory. Throws WorkbookError:
    // Unreadable when the file cannot be opened, Damaged when the directory
    // is missing, cut short or inconsistent.
    explicit ZipArchive(const QString& path);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    const std::vector<Entry>& entries() const { return m_entries; }
    // The entry of that name, compared without regard to ASCII case as the
    // part names of a package are; null when there is none.
    const Entry* find(std::string_view name) const;
    // Throws WorkbookError (ZipBomb) when the declared sizes pass the limits.
    void checkLimits() const;

    // Reads exactly len bytes at offset; false when the file ends first or a
    // read fails.
    bool readAt(quint64 offset, char* into, size_t len) const;
    quint64 fileSize() const { return m_size; }

    // The first bytes of a zip file: a local entry header, or the end of an
    // empty archive.
    static bool looksLikeZip(QByteArrayView head);
    // The name in the first local entry header of head, where there is one:
    // it tells what a zip was meant to be when its directory is lost.
    static QByteArray firstEntryName(QByteArrayView head);

private:
    void readDirectory();
    quint64 findEnd(quint64& directoryOffset, quint64& directorySize, quint64& count) const;
    void parseDirectory(const QByteArray& directory, quint64 count);

    int m_fd = -1;
    quint64 m_size = 0;
    std::vector<Entry> m_entries;
};
