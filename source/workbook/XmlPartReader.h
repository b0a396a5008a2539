#pragma once

#include "source/workbook/XmlPartHandler.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class ByteSource;

// Reads one XML part of a workbook into a handler, a piece at a time, with
// liborcus's SAX parser, so that memory stays flat however long the part
// is. The parser reads a whole text, so each piece is handed to it as a text
// of its own: the unread rest of the part from the handler's last point of
// rest, behind a short prefix that opens again the elements open there
// (their namespaces are kept here, not in the prefix), up to the last
// complete end tag. Where a piece ends inside a record, the handler rolls it
// back and meets it again, whole, in the next piece.
//
// The parser is handed only text it reads safely: valid UTF-8 whose
// character references name characters, ending after an end tag. A document
// type declaration is refused wherever it stands, so no entity is ever
// declared, let alone expanded. Errors are thrown as WorkbookError.
class XmlPartReader {
public:
    static constexpr size_t kPiece = 256 * 1024;
    // The most a single record (and the text before the first element) may
    // take; a larger one is refused rather than held in memory.
    static constexpr size_t kMaxRecord = 64 * 1024 * 1024;
    static constexpr size_t kMaxDepth = 256;

    // stop, where given, is looked at before every piece; once set, reading
    // ends with WorkbookError (Stopped).
    XmlPartReader(ByteSource& source, XmlPartHandler& handler, QString partName,
                  const std::atomic<bool>* stop = nullptr, size_t piece = kPiece);
    ~XmlPartReader();
    XmlPartReader(const XmlPartReader&) = delete;
    XmlPartReader& operator=(const XmlPartReader&) = delete;

    // Reads the next piece into the handler; false once the part is read to
    // its end or the handler is done.
    bool step();
    void readAll();
    bool finished() const { return m_finished; }
    // How much of the part has been unpacked, from 0 to 1.
    double progress() const;

private:
    class Events;
    friend class Events;

    struct Open {
        std::uint64_t name = 0; // hash of the qualified name, for the end tag
        int ns = 0;
    };
    struct Declaration {
        std::string prefix;
        int ns = 0;
        size_t depth = 0;
    };

    void fill();
    size_t cut() const;
    // Fails where the text up to end is wrong; false where it is cut short
    // inside markup that more of the part may complete.
    bool screen(size_t end) const;
    void parse(size_t end);
    void resume();
    [[noreturn]] void fail(const QString& detail) const;
    int resolve(std::string_view prefix);
    void markRest(std::ptrdiff_t offset);

    ByteSource& m_source;
    XmlPartHandler& m_handler;
    QString m_partName;
    const std::atomic<bool>* m_stop;
    size_t m_piece;

    // The text the parser reads: a prefix of m_prefixLength bytes, then the
    // part from the last point of rest; m_length bytes in all, with zeros
    // behind for the parser's look-ahead.
    std::string m_buffer;
    size_t m_length = 0;
    size_t m_prefixLength = 0;
    bool m_finished = false;
    bool m_rootClosed = false;

    std::vector<Open> m_stack;
    std::vector<Declaration> m_declarations;
    unsigned m_declarationsVersion = 0;

    // The last point of rest: where the next piece starts, and what was open.
    size_t m_restOffset = 0;
    std::vector<Open> m_restStack;
    std::vector<Declaration> m_restDeclarations;
    unsigned m_restDeclarationsVersion = 0;

    // The last prefix resolved, for the next element of the same prefix.
    std::string m_cachedPrefix;
    int m_cachedNs = 0;
    unsigned m_cachedVersion = ~0u;
};
