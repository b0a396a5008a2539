#pragma once

#include <QMutex>
#include <QSet>

// The sendouts of one mailbox that this program runs, shared by its
// connections to that mailbox (see MailStore::Sibling): one without an end
// that none of them runs was cut off. Safe from any thread.
class RunningSendouts {
public:
    void insert(qint64 id) {
        QMutexLocker lock(&m_mutex);
        m_ids.insert(id);
    }
    void remove(qint64 id) {
        QMutexLocker lock(&m_mutex);
        m_ids.remove(id);
    }
    QSet<qint64> ids() const {
        QMutexLocker lock(&m_mutex);
        return m_ids;
    }

private:
    mutable QMutex m_mutex;
    QSet<qint64> m_ids;
};
