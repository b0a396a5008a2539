// Fuzz target for the record reader with random separators of one to three
// bytes, held against the reader's rule read one byte at a time. Inputs stay
// short to keep the rate high; the row limit and the edges of the read-ahead
// block are the reader's own tests' business.
#include "FuzzInput.h"
#include "ReferenceRecordReader.h"
#include "source/RecordReader.h"

#include <cstdlib>
#include <vector>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The file as the reader opens it: an anonymous file in memory, by its
// /proc path, so the target touches no disk.
class MemoryFile {
public:
    MemoryFile() : m_fd(::memfd_create("fuzz", MFD_CLOEXEC)) {
        if (m_fd < 0)
            std::abort();
    }
    ~MemoryFile() { ::close(m_fd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    void replace(const QByteArray& content) {
        // Written over the old content, then cut: the file keeps its pages.
        if (::pwrite(m_fd, content.constData(), std::size_t(content.size()), 0) !=
                ssize_t(content.size()) ||
            ::ftruncate(m_fd, content.size()) != 0)
            std::abort();
    }
    QString path() const { return QStringLiteral("/proc/self/fd/%1").arg(m_fd); }

private:
    int m_fd;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const std::uint8_t lengths = input.byte();
    const QByteArray column = input.bytes(1 + (lengths & 3) % 3);
    const QByteArray row = input.bytes(1 + (lengths >> 2 & 3) % 3);
    if (column.isEmpty() || row.isEmpty())
        return 0;
    const QByteArray content = input.rest();

    // One file and one reader for every input, as a reader is opened again
    // for each pass over a source; it also spares a fresh read-ahead block
    // per input, which dominated the run time.
    static MemoryFile file;
    static RecordReader reader;
    file.replace(content);
    if (!reader.open(file.path()))
        std::abort();
    ReferenceRecordReader reference{content};
    std::vector<QByteArrayView> expected;
    while (!reference.atEnd) {
        const bool hasRow = reference.readViews(column, row, expected);
        const std::vector<QByteArrayView>* actual = reader.readRecordViews(column, row);
        if (reader.failed() || hasRow != (actual != nullptr) || reader.atEnd() != reference.atEnd)
            std::abort();
        if (actual && *actual != expected)
            std::abort();
    }
    // Once at the end, every further call gives a row with no cells.
    const auto* after = reader.readRecordViews(column, row);
    if (!after || !after->empty() || !reader.atEnd())
        std::abort();
    return 0;
}
