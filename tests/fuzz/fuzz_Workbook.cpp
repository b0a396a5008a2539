// Fuzz target for the workbook reader. The first byte chooses what the rest
// is: an XML part, read in pieces of a few bytes and held against the same
// part read in one piece (as events of a handler that keeps records, and as
// the rows of an .ods content part); or a file, opened as a workbook and
// read to its end, where only a WorkbookError may come out.
#include "FuzzInput.h"
#include "MemoryByteSource.h"
#include "source/workbook/OdsContentHandler.h"
#include "source/workbook/SheetRows.h"
#include "source/workbook/Workbook.h"
#include "source/workbook/WorkbookError.h"
#include "source/workbook/XmlPartReader.h"

#include <QFile>

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Writes every event down; an element named "r" is a record, whose events
// are dropped again when the reader rolls it back.
class EventLog : public XmlPartHandler {
public:
    void startElement(int ns, std::string_view name, Attributes attributes) override {
        m_log += "<" + std::to_string(ns) + ":" + std::string(name);
        for (const Attribute& a : attributes)
            m_log += " " + std::to_string(a.ns) + ":" + std::string(a.name) + "=" +
                     std::string(a.value);
        m_log += ">";
        if (name == "r")
            ++m_records;
        markRest();
    }
    void endElement(int ns, std::string_view name) override {
        m_log += "</" + std::to_string(ns) + ":" + std::string(name) + ">";
        if (name == "r")
            --m_records;
        markRest();
    }
    // Runs of text may be cut anywhere; only their sum is compared.
    void characters(std::string_view text) override { m_log += text; }
    bool atRest() const override { return m_records == 0; }
    void rollBack() override {
        m_log.resize(m_rest);
        m_records = 0;
    }
    const std::string& log() const { return m_log; }

private:
    // Where the reader goes back to: after an element at rest, as the
    // reader marks it.
    void markRest() {
        if (m_records == 0)
            m_rest = m_log.size();
    }

    std::string m_log;
    size_t m_rest = 0;
    int m_records = 0;
};

// Whatever reading gave: the result, or that it failed.
struct Outcome {
    std::string result;
    std::optional<WorkbookError::Kind> error;
};

// A part read whole is read the same in pieces. (Pieces may stop at the
// root's end before text after it that fails the whole reading.)
bool sameWhenWhole(const Outcome& pieces, const Outcome& whole) {
    return whole.error || (!pieces.error && pieces.result == whole.result);
}

template <class Read> Outcome outcomeOf(Read&& read) {
    Outcome outcome;
    try {
        outcome.result = read();
    } catch (const WorkbookError& error) {
        outcome.error = error.kind();
        outcome.result.clear();
    }
    return outcome;
}

std::string events(const std::string& xml, size_t piece) {
    MemoryByteSource source(xml, piece);
    EventLog log;
    XmlPartReader reader(source, log, QStringLiteral("part"), nullptr, piece);
    reader.readAll();
    return log.log();
}

std::string odsRows(const std::string& xml, size_t piece) {
    MemoryByteSource source(xml, piece);
    SheetRows rows;
    OdsContentHandler handler(QString(), &rows);
    XmlPartReader reader(source, handler, QStringLiteral("content.xml"), nullptr, piece);
    reader.readAll();
    std::string text;
    QStringList row;
    while (rows.take(row))
        text += row.join(QChar(0x1F)).toStdString() + "\n";
    return text;
}

// The file as the reader opens it: an anonymous file in memory.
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
        if (::pwrite(m_fd, content.constData(), size_t(content.size()), 0) !=
                ssize_t(content.size()) ||
            ::ftruncate(m_fd, content.size()) != 0)
            std::abort();
    }
    QString path() const { return QStringLiteral("/proc/self/fd/%1").arg(m_fd); }

private:
    int m_fd;
};

void readWorkbook(const QByteArray& bytes) {
    static MemoryFile file;
    file.replace(bytes);
    (void)Workbook::recognise(file.path());
    try {
        const std::unique_ptr<Workbook> workbook = Workbook::open(file.path());
        for (const SheetInfo& sheet : workbook->sheets()) {
            const std::unique_ptr<SheetReader> reader = workbook->readSheet(sheet.name);
            QStringList row;
            while (reader->next(row)) {
            }
        }
    } catch (const WorkbookError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const std::uint8_t mode = input.byte();
    const size_t piece = 1 + input.byte() % 16;
    const QByteArray rest = input.rest();
    const std::string xml(rest.constData(), size_t(rest.size()));
    switch (mode % 3) {
    case 0:
        if (!sameWhenWhole(outcomeOf([&] { return events(xml, piece); }),
                           outcomeOf([&] { return events(xml, xml.size() + 1); })))
            std::abort();
        break;
    case 1:
        if (!sameWhenWhole(outcomeOf([&] { return odsRows(xml, piece); }),
                           outcomeOf([&] { return odsRows(xml, xml.size() + 1); })))
            std::abort();
        break;
    default:
        readWorkbook(rest);
        break;
    }
    return 0;
}
