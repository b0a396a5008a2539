#pragma once

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Cuts a fuzz input into the values a target needs, front to back. Reading
// past the end gives zero bytes and empty texts, so every input is usable.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size)
        : m_data(reinterpret_cast<const char*>(data)), m_size(qsizetype(size)) {}

    std::uint8_t byte() { return m_at < m_size ? std::uint8_t(m_data[m_at++]) : 0; }

    QByteArray bytes(qsizetype count) {
        count = std::min(count, m_size - m_at);
        const QByteArray taken(m_data + m_at, count);
        m_at += count;
        return taken;
    }

    QByteArray rest() { return bytes(m_size - m_at); }

    // A text of the next byte's count of bytes, or of the rest. The first
    // byte chooses how the bytes become text: as UTF-8 (malformed sequences
    // replaced) or as raw UTF-16 units, which also makes lone surrogates.
    QString text() { return decode(bytes(byte())); }
    QString restText() { return decode(rest()); }

private:
    QString decode(const QByteArray& raw) {
        if (raw.isEmpty())
            return QString();
        if ((raw.front() & 1) == 0)
            return QString::fromUtf8(raw.mid(1));
        QString units((raw.size() - 1) / 2, Qt::Uninitialized);
        std::memcpy(units.data(), raw.constData() + 1, std::size_t(units.size()) * sizeof(QChar));
        return units;
    }

    const char* m_data;
    qsizetype m_size;
    qsizetype m_at = 0;
};
