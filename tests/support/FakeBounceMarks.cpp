#include "FakeBounceMarks.h"

FakeBounceMarks::FakeBounceMarks(QSet<QString> messageIds, QSet<QString> recipients)
    : m_messageIds(std::move(messageIds)), m_recipients(std::move(recipients)) {}

void FakeBounceMarks::fail(const QString& why) {
    std::lock_guard lock(m_mutex);
    m_failure = why;
}

QList<FakeBounceMarks::Mark> FakeBounceMarks::asked() const {
    std::lock_guard lock(m_mutex);
    return m_asked;
}

bool FakeBounceMarks::markBounced(const QString& messageId, const QString& recipient,
                                  const QDateTime& reported, const QString& reason) {
    std::lock_guard lock(m_mutex);
    if (!m_failure.isEmpty())
        throw MailStoreError(m_failure, MailStoreError::Cause::Failed);
    m_asked.append({messageId, recipient, reported, reason});
    return messageId.isEmpty() ? m_recipients.contains(recipient)
                               : m_messageIds.contains(messageId);
}
