#pragma once

#include <QtGlobal>

#include <string>

// Bytes handed out in pieces, from the start of a stream to its end: an
// unpacked zip entry, or text held in memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;

    // Appends at most max bytes to out and gives how many it appended; 0 only
    // once the stream is at its end. Throws WorkbookError when the stream is
    // damaged.
    virtual size_t read(std::string& out, size_t max) = 0;
    virtual bool atEnd() const = 0;
    // Bytes handed out so far, and in all.
    virtual quint64 produced() const = 0;
    virtual quint64 total() const = 0;
};
