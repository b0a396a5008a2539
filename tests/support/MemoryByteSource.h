#pragma once

#include "source/workbook/ByteSource.h"

#include <algorithm>
#include <string>

// Bytes in memory handed out as a ByteSource, at most `piece` at a time.
class MemoryByteSource : public ByteSource {
public:
    explicit MemoryByteSource(std::string bytes, size_t piece = size_t(-1))
        : m_bytes(std::move(bytes)), m_piece(piece) {}

    size_t read(std::string& out, size_t max) override {
        const size_t take = std::min(std::min(max, m_piece), m_bytes.size() - m_at);
        out.append(m_bytes, m_at, take);
        m_at += take;
        return take;
    }
    bool atEnd() const override { return m_at == m_bytes.size(); }
    quint64 produced() const override { return m_at; }
    quint64 total() const override { return m_bytes.size(); }

private:
    std::string m_bytes;
    size_t m_piece;
    size_t m_at = 0;
};
