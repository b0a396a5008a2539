#include "platform/mail/windows/DoNotMailImport.h"

#include "platform/mail/store/MailStore.h"
#include "platform/mail/windows/DoNotMailCsv.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Larger files are no list of addresses.
constexpr qint64 kMaxFileBytes = 256LL * 1024 * 1024;

} // namespace

DoNotMailImport::DoNotMailImport(QObject* parent) : QObject(parent) {}

DoNotMailImport::~DoNotMailImport() {
    if (m_thread.joinable())
        m_thread.join();
}

DoNotMailImport::Result DoNotMailImport::run(const QString& file, const QString& storePath,
                                             const QString& sender) {
    Result result;
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) {
        result.error =
            QStringLiteral("The file %1 could not be read: %2").arg(file, input.errorString());
        return result;
    }
    if (input.size() > kMaxFileBytes) {
        result.error =
            QStringLiteral("The file %1 is too large for a list of addresses.").arg(file);
        return result;
    }
    const DoNotMailCsv::Read read = DoNotMailCsv::read(input.readAll());
    result.skipped = read.skipped;
    QString why;
    const std::unique_ptr<MailStore> store = MailStore::open(storePath, &why);
    if (!store) {
        result.error = why;
        return result;
    }
    QList<DoNotMailEntry> entries;
    entries.reserve(read.addresses.size());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString from = QFileInfo(file).fileName();
    for (const QString& address : read.addresses) {
        DoNotMailEntry entry;
        entry.sender = sender;
        entry.address = address;
        entry.reason = DoNotMailEntry::Reason::Imported;
        entry.detail = from;
        entry.added = now;
        entries << entry;
    }
    try {
        result.added = store->doNotMailList().add(entries);
    } catch (const MailStoreError& e) {
        result.error = QString::fromUtf8(e.what());
    }
    return result;
}

bool DoNotMailImport::start(const QString& file, const QString& storePath, const QString& sender) {
    if (m_running)
        return false;
    if (m_thread.joinable())
        m_thread.join();
    m_running = true;
    m_thread = std::thread([this, file, storePath, sender] {
        const Result result = run(file, storePath, sender);
        QMetaObject::invokeMethod(
            this,
            [this, result] {
                m_running = false;
                emit finished(result);
            },
            Qt::QueuedConnection);
    });
    return true;
}
