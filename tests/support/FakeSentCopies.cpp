#include "FakeSentCopies.h"

#include <QDateTime>

qint64 FakeSentCopies::add(const QString& messageId, const QByteArray& content) {
    std::lock_guard lock(m_mutex);
    ++m_lastId;
    m_copies.append({m_lastId, QStringLiteral("item%1").arg(m_lastId), messageId, content,
                     QDateTime::currentDateTimeUtc()});
    return m_lastId;
}

void FakeSentCopies::failReading(const QString& why) {
    std::lock_guard lock(m_mutex);
    m_readFailure = why;
}

void FakeSentCopies::failFiling(const QString& why) {
    std::lock_guard lock(m_mutex);
    m_fileFailure = why;
}

QList<qint64> FakeSentCopies::filedIds() const {
    std::lock_guard lock(m_mutex);
    return m_filed;
}

std::optional<SentCopy> FakeSentCopies::next(qint64 after) {
    std::lock_guard lock(m_mutex);
    if (!m_readFailure.isEmpty())
        throw MailStoreError(m_readFailure, MailStoreError::Cause::Failed);
    for (const SentCopy& copy : m_copies)
        if (copy.id > after)
            return copy;
    return std::nullopt;
}

int FakeSentCopies::count() {
    std::lock_guard lock(m_mutex);
    if (!m_readFailure.isEmpty())
        throw MailStoreError(m_readFailure, MailStoreError::Cause::Failed);
    return int(m_copies.size());
}

void FakeSentCopies::filed(qint64 id) {
    std::lock_guard lock(m_mutex);
    if (!m_fileFailure.isEmpty())
        throw MailStoreError(m_fileFailure, MailStoreError::Cause::Failed);
    m_copies.removeIf([id](const SentCopy& copy) { return copy.id == id; });
    m_filed.append(id);
}
