#include "platform/mail/windows/SendoutsWindow.h"

#include "platform/dialogs/FileDialog.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/mail/automation/MailSession.h"
#include "platform/mail/windows/SendoutExport.h"
#include "platform/mail/windows/SessionWindow.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int kIdRole = Qt::UserRole;
constexpr int kWaitingRole = Qt::UserRole + 1;

QString shown(const QDateTime& time) {
    return time.isValid() ? QLocale().toString(time.toLocalTime(), QLocale::ShortFormat)
                          : QString();
}

QString sourceText(const SendoutEntry& sendout) {
    if (!sendout.textFile)
        return sendout.source + QStringLiteral(" / ") + sendout.statement;
    return sendout.sheet.isEmpty() ? sendout.source
                                   : sendout.source + QStringLiteral(" / ") + sendout.sheet;
}

} // namespace

SendoutsWindow::SendoutsWindow(std::shared_ptr<MailSession> session, QWidget* parent)
    : QWidget(parent), m_session(session) {
    setObjectName(QStringLiteral("frmSendouts"));
    setWindowTitle(tr("Sendouts"));

    m_sendouts = new QTreeWidget(this);
    m_sendouts->setObjectName(QStringLiteral("lstSendouts"));
    m_sendouts->setRootIsDecorated(false);
    m_sendouts->setHeaderLabels({tr("Started"), tr("Source"), tr("Draft subject"), tr("Rows"),
                                 tr("Queued"), tr("Sent"), tr("Refused"), tr("Skipped"),
                                 tr("Ended"), tr("Sending from")});
    m_sendouts->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_sendouts->headerItem()->setToolTip(6, tr("Refused by the server, or bounced later"));
    m_rows = new QTreeWidget(this);
    m_rows->setObjectName(QStringLiteral("lstSendoutRows"));
    m_rows->setRootIsDecorated(false);
    m_rows->setUniformRowHeights(true);
    m_rows->setHeaderLabels(
        {tr("Row"), tr("Address"), tr("State"), tr("Server reply"), tr("Time")});
    m_rows->header()->setSectionResizeMode(3, QHeaderView::Stretch);

    m_exportResults = new QPushButton(tr("Export &results..."), this);
    m_exportResults->setObjectName(QStringLiteral("btnExportResults"));
    m_exportFailed = new QPushButton(tr("Export &failed rows..."), this);
    m_exportFailed->setObjectName(QStringLiteral("btnExportFailed"));
    m_sendNow = new QPushButton(tr("Send &now"), this);
    m_sendNow->setObjectName(QStringLiteral("btnSendoutSendNow"));
    m_sendNow->setToolTip(tr("The mails of this sendout that wait in the Outbox, for a later "
                             "start or a retry, go out now"));
    m_removeWaiting = new QPushButton(tr("Re&move waiting mails"), this);
    m_removeWaiting->setObjectName(QStringLiteral("btnSendoutRemove"));
    m_removeWaiting->setToolTip(tr("The mails of this sendout that wait in the Outbox go to "
                                   "Deleted Items unsent"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_sendNow);
    buttons->addWidget(m_removeWaiting);
    buttons->addStretch(1);
    buttons->addWidget(m_exportResults);
    buttons->addWidget(m_exportFailed);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_sendouts);
    split->addWidget(m_rows);
    split->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);
    resize(900, 560);

    connect(m_sendouts, &QTreeWidget::currentItemChanged, this, [this] { showRows(); });
    connect(m_exportResults, &QPushButton::clicked, this, &SendoutsWindow::exportResults);
    connect(m_exportFailed, &QPushButton::clicked, this, &SendoutsWindow::exportFailedRows);
    connect(m_sendNow, &QPushButton::clicked, this, &SendoutsWindow::sendWaitingNow);
    connect(m_removeWaiting, &QPushButton::clicked, this, &SendoutsWindow::removeWaiting);
    // Delivery changes the mailbox many times a second: read it again at
    // most a few times a second.
    auto* refreshSoon = new QTimer(this);
    refreshSoon->setSingleShot(true);
    refreshSoon->setInterval(200);
    connect(refreshSoon, &QTimer::timeout, this, &SendoutsWindow::refresh);
    connect(session.get(), &MailSession::changed, refreshSoon, [refreshSoon] {
        if (!refreshSoon->isActive())
            refreshSoon->start();
    });
    refresh();
}

SendoutsWindow* SendoutsWindow::open(const std::shared_ptr<MailSession>& session) {
    SendoutsWindow* window =
        sessionWindow<SendoutsWindow>(session, [&session] { return new SendoutsWindow(session); });
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

qint64 SendoutsWindow::currentSendout() const {
    const QTreeWidgetItem* item = m_sendouts->currentItem();
    return item ? item->data(0, kIdRole).toLongLong() : 0;
}

void SendoutsWindow::refresh() {
    const std::shared_ptr<MailSession> session = m_session.lock();
    if (!session)
        return;
    QList<SendoutEntry> sendouts;
    try {
        sendouts = session->store().ledger().sendouts();
    } catch (const MailStoreError&) {
        return; // shown again at the next change
    }
    const qint64 chosen = currentSendout();
    const QSignalBlocker blocker(m_sendouts);
    m_sendouts->clear();
    QTreeWidgetItem* current = nullptr;
    // The latest first.
    for (auto it = sendouts.crbegin(); it != sendouts.crend(); ++it) {
        const SendoutEntry& s = *it;
        auto* item = new QTreeWidgetItem(
            m_sendouts,
            {shown(s.started), sourceText(s), s.draftSubject, QString::number(s.rowsRead),
             QString::number(s.queued), QString::number(s.sent), QString::number(s.refused),
             QString::number(s.skipped), SendoutExport::endingText(s.ending), shown(s.startAt)});
        item->setData(0, kIdRole, s.id);
        item->setData(0, kWaitingRole, s.waiting);
        if (s.id == chosen || (chosen == 0 && !current))
            current = item;
    }
    if (current)
        m_sendouts->setCurrentItem(current);
    showRows();
}

void SendoutsWindow::showRows() {
    const std::shared_ptr<MailSession> session = m_session.lock();
    const qint64 id = currentSendout();
    m_exportResults->setEnabled(id != 0);
    m_exportFailed->setEnabled(id != 0);
    const QTreeWidgetItem* chosen = m_sendouts->currentItem();
    const bool waiting = chosen && chosen->data(0, kWaitingRole).toLongLong() > 0;
    m_sendNow->setEnabled(waiting);
    m_removeWaiting->setEnabled(waiting);
    QList<SendoutRowEntry> rows;
    if (session && id != 0) {
        try {
            rows = session->store().ledger().sendoutRows(id);
        } catch (const MailStoreError&) {
            return;
        }
    }
    const int scroll = m_rows->verticalScrollBar()->value();
    m_rows->setUpdatesEnabled(false);
    m_rows->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(rows.size());
    for (const SendoutRowEntry& row : rows)
        items << new QTreeWidgetItem({QString::number(row.number), row.address,
                                      SendoutExport::stateText(row.state),
                                      SendoutExport::detailText(row), shown(row.updated)});
    m_rows->addTopLevelItems(items);
    m_rows->verticalScrollBar()->setValue(scroll);
    m_rows->setUpdatesEnabled(true);
}

template <class Make> void SendoutsWindow::exportTo(const QString& title, Make&& make) {
    const std::shared_ptr<MailSession> session = m_session.lock();
    const qint64 id = currentSendout();
    if (!session || id == 0)
        return;
    std::optional<ExportFile> file;
    QString error;
    try {
        const std::optional<SendoutEntry> sendout = session->store().ledger().sendout(id);
        if (!sendout)
            return;
        file = make(*sendout, session->store().ledger().sendoutRows(id), &error);
        if (!file) {
            MessageBox::critical(this, error);
            return;
        }
    } catch (const MailStoreError& e) {
        MessageBox::critical(this, QString::fromStdString(e.what()));
        return;
    }
    FileDialog::Request request{this, title, file->filter,
                                QStringLiteral("sendout-%1-%2").arg(id).arg(file->suffix)};
    const std::optional<QString> path = FileDialog::getSaveFileName(request);
    if (!path)
        return;
    if (!file->write(*path, &error))
        MessageBox::critical(this, error);
}

namespace {

// A CSV file of the bytes made.
std::optional<SendoutsWindow::ExportFile> csvFile(const QString& suffix,
                                                  std::optional<QByteArray> bytes) {
    if (!bytes)
        return std::nullopt;
    return SendoutsWindow::ExportFile{QObject::tr("CSV files (*.csv);;All files (*)"), suffix,
                                      [bytes = *bytes](const QString& path, QString* error) {
                                          return SendoutExport::writeFile(path, bytes, error);
                                      }};
}

} // namespace

void SendoutsWindow::exportResults() {
    exportTo(tr("Export results"), [](const SendoutEntry& sendout,
                                      const QList<SendoutRowEntry>& rows, QString*) {
        return csvFile(QStringLiteral("results.csv"), SendoutExport::results(sendout, rows));
    });
}

void SendoutsWindow::exportFailedRows() {
    exportTo(tr("Export failed rows"),
             [](const SendoutEntry& sendout, const QList<SendoutRowEntry>& rows,
                QString* error) -> std::optional<ExportFile> {
                 // Rows read from a workbook go back into one.
                 if (SendoutExport::failedRowsAsWorkbook(sendout))
                     return ExportFile{tr("Excel workbooks (*.xlsx);;All files (*)"),
                                       QStringLiteral("failed.xlsx"),
                                       [sendout, rows](const QString& path, QString* error) {
                                           return SendoutExport::writeFailedRowsWorkbook(
                                               sendout, rows, path, error);
                                       }};
                 return csvFile(QStringLiteral("failed.csv"),
                                SendoutExport::failedRows(sendout, rows, error));
             });
}

void SendoutsWindow::sendWaitingNow() {
    const std::shared_ptr<MailSession> session = m_session.lock();
    const qint64 id = currentSendout();
    if (!session || id == 0)
        return;
    try {
        session->store().ledger().releaseWaiting(id);
    } catch (const MailStoreError& e) {
        MessageBox::critical(this, QString::fromUtf8(e.what()));
        return;
    }
    session->changedHere(true);
}

void SendoutsWindow::removeWaiting() {
    const std::shared_ptr<MailSession> session = m_session.lock();
    const qint64 id = currentSendout();
    if (!session || id == 0 ||
        !MessageBox::question(this, tr("Remove the mails of this sendout that wait in the "
                                       "Outbox? They go to Deleted Items and are not sent.")))
        return;
    try {
        session->store().ledger().removeWaiting(id);
    } catch (const MailStoreError& e) {
        MessageBox::critical(this, QString::fromUtf8(e.what()));
        return;
    }
    session->changedHere();
}
