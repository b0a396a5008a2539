#include "source/workbook/SheetReader.h"

bool SheetReader::next(QStringList& row) {
    if (!m_started) {
        m_started = true;
        QStringList ahead;
        while (m_ahead.size() < kLookAhead && nextRaw(ahead)) {
            m_width = std::max(m_width, ahead.size());
            m_ahead.append(std::move(ahead));
            ahead = QStringList();
        }
    }
    if (!m_ahead.isEmpty()) {
        row = m_ahead.takeFirst();
    } else if (!nextRaw(row)) {
        return false;
    }
    m_width = std::max(m_width, row.size());
    while (row.size() < m_width)
        row.append(QString());
    return true;
}
