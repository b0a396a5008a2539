#include "FakeImapFolderState.h"

void FakeImapFolderState::fail(const QString& why) {
    std::lock_guard lock(m_mutex);
    m_failure = why;
}

QMap<QPair<QString, QString>, ImapFolderMark> FakeImapFolderState::marks() const {
    std::lock_guard lock(m_mutex);
    return m_marks;
}

std::optional<ImapFolderMark> FakeImapFolderState::mark(const QString& account,
                                                        const QString& folder) {
    std::lock_guard lock(m_mutex);
    if (!m_failure.isEmpty())
        throw MailStoreError(m_failure, MailStoreError::Cause::Failed);
    const auto found = m_marks.constFind({account, folder});
    if (found == m_marks.cend())
        return std::nullopt;
    return *found;
}

void FakeImapFolderState::setMark(const QString& account, const QString& folder,
                                  const ImapFolderMark& mark) {
    std::lock_guard lock(m_mutex);
    if (!m_failure.isEmpty())
        throw MailStoreError(m_failure, MailStoreError::Cause::Failed);
    m_marks.insert({account, folder}, mark);
}
