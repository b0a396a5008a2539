#include "platform/mail/windows/DoNotMailWindow.h"

#include "platform/dialogs/FileDialog.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/mail/automation/MailSession.h"
#include "platform/mail/store/MailStore.h"
#include "platform/mail/windows/DoNotMailCsv.h"
#include "platform/mail/windows/DoNotMailImport.h"
#include "platform/mail/windows/SendoutExport.h"
#include "platform/mail/windows/SessionWindow.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int kAddressRole = Qt::UserRole;

QString shown(const QDateTime& time) {
    return time.isValid() ? QLocale().toString(time.toLocalTime(), QLocale::ShortFormat)
                          : QString();
}

QString origin(const DoNotMailEntry& entry) {
    QString text = entry.detail;
    if (entry.sendout != 0) {
        const QString where =
            QStringLiteral("sendout %1, row %2").arg(entry.sendout).arg(entry.row);
        text = text.isEmpty() ? where : where + QStringLiteral(": ") + text;
    }
    return text;
}

} // namespace

DoNotMailWindow::DoNotMailWindow(std::shared_ptr<MailSession> session, QWidget* parent)
    : QWidget(parent), m_session(session), m_importer(new DoNotMailImport(this)) {
    setObjectName(QStringLiteral("frmDoNotMail"));
    setWindowTitle(tr("Do-not-mail list"));

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("txtDoNotMailSearch"));
    m_search->setPlaceholderText(tr("Search, or an address to add"));
    m_search->setAccessibleName(tr("Search the list"));
    m_search->setClearButtonEnabled(true);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("lstDoNotMail"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setHeaderLabels({tr("Address"), tr("Reason"), tr("Added"), tr("Where from")});
    m_list->header()->setSectionResizeMode(3, QHeaderView::Stretch);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("lblDoNotMailCount"));

    m_add = new QPushButton(tr("&Add"), this);
    m_add->setObjectName(QStringLiteral("btnDoNotMailAdd"));
    m_add->setToolTip(tr("Puts the address typed in the search box on the list"));
    m_remove = new QPushButton(tr("&Remove..."), this);
    m_remove->setObjectName(QStringLiteral("btnDoNotMailRemove"));
    m_import = new QPushButton(tr("&Import..."), this);
    m_import->setObjectName(QStringLiteral("btnDoNotMailImport"));
    m_export = new QPushButton(tr("&Export..."), this);
    m_export->setObjectName(QStringLiteral("btnDoNotMailExport"));

    auto* top = new QHBoxLayout;
    top->addWidget(m_search, 1);
    top->addWidget(m_add);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_count, 1);
    for (QPushButton* b : {m_remove, m_import, m_export})
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    resize(760, 480);

    auto* searchSoon = new QTimer(this);
    searchSoon->setSingleShot(true);
    searchSoon->setInterval(150);
    connect(searchSoon, &QTimer::timeout, this, &DoNotMailWindow::refresh);
    connect(m_search, &QLineEdit::textChanged, searchSoon, qOverload<>(&QTimer::start));
    connect(m_search, &QLineEdit::returnPressed, this, &DoNotMailWindow::refresh);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this,
            [this] { m_remove->setEnabled(!m_list->selectedItems().isEmpty()); });
    connect(m_add, &QPushButton::clicked, this, &DoNotMailWindow::addAddress);
    connect(m_remove, &QPushButton::clicked, this, &DoNotMailWindow::removeChosen);
    connect(m_import, &QPushButton::clicked, this, &DoNotMailWindow::importFile);
    connect(m_export, &QPushButton::clicked, this, &DoNotMailWindow::exportFile);
    connect(m_importer, &DoNotMailImport::finished, this,
            [this](const DoNotMailImport::Result& result) {
                m_import->setEnabled(true);
                refresh();
                if (!result.error.isEmpty()) {
                    MessageBox::critical(this, result.error);
                    return;
                }
                MessageBox::information(
                    this, tr("%1 addresses were added to the list, %2 were on it already, "
                             "%3 lines held no usable address.")
                              .arg(result.added.added)
                              .arg(result.added.already)
                              .arg(result.added.invalid + result.skipped));
            });
    m_remove->setEnabled(false);
    refresh();
}

DoNotMailWindow::~DoNotMailWindow() = default;

DoNotMailWindow* DoNotMailWindow::open(const std::shared_ptr<MailSession>& session) {
    DoNotMailWindow* window = sessionWindow<DoNotMailWindow>(
        session, [&session] { return new DoNotMailWindow(session); });
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

QString DoNotMailWindow::sender() const {
    const std::shared_ptr<MailSession> session = m_session.lock();
    return session ? session->sender().comparableAddress() : QString();
}

bool DoNotMailWindow::isImporting() const {
    return m_importer->isRunning();
}

void DoNotMailWindow::refresh() {
    const std::shared_ptr<MailSession> session = m_session.lock();
    if (!session)
        return;
    QList<DoNotMailEntry> entries;
    qint64 total = 0;
    try {
        DoNotMailList& list = session->store().doNotMailList();
        entries = list.entries(sender(), m_search->text().trimmed(), kShown);
        total = list.count(sender());
    } catch (const MailStoreError& e) {
        m_count->setText(tr("The list could not be read: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    m_list->setUpdatesEnabled(false);
    m_list->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(entries.size());
    for (const DoNotMailEntry& entry : entries) {
        auto* item = new QTreeWidgetItem({entry.address, DoNotMailEntry::reasonText(entry.reason),
                                          shown(entry.added), origin(entry)});
        item->setData(0, kAddressRole, entry.address);
        items << item;
    }
    m_list->addTopLevelItems(items);
    m_list->setUpdatesEnabled(true);
    m_count->setText(entries.size() < total
                         ? tr("%1 addresses on the list, %2 shown").arg(total).arg(entries.size())
                         : tr("%1 addresses on the list").arg(total));
    m_remove->setEnabled(false);
}

void DoNotMailWindow::addAddress() {
    const std::shared_ptr<MailSession> session = m_session.lock();
    if (!session)
        return;
    const QString typed = m_search->text().trimmed();
    if (DoNotMailEntry::comparable(typed).isEmpty()) {
        MessageBox::critical(this, tr("Type one e-mail address in the search box to add it."));
        return;
    }
    DoNotMailEntry entry;
    entry.sender = sender();
    entry.address = typed;
    entry.reason = DoNotMailEntry::Reason::Added;
    try {
        const DoNotMailList::Added added = session->store().doNotMailList().add({entry});
        if (added.added == 0)
            MessageBox::information(this, tr("The address is on the list already."));
    } catch (const MailStoreError& e) {
        MessageBox::critical(this, QString::fromUtf8(e.what()));
        return;
    }
    refresh();
}

void DoNotMailWindow::removeChosen() {
    const std::shared_ptr<MailSession> session = m_session.lock();
    const QList<QTreeWidgetItem*> chosen = m_list->selectedItems();
    if (!session || chosen.isEmpty())
        return;
    QStringList addresses;
    for (const QTreeWidgetItem* item : chosen)
        addresses << item->data(0, kAddressRole).toString();
    const QString question =
        addresses.size() == 1
            ? tr("Remove %1 from the do-not-mail list? Later sendouts will mail it again.")
                  .arg(addresses.first())
            : tr("Remove these %1 addresses from the do-not-mail list? Later sendouts will "
                 "mail them again.")
                  .arg(addresses.size());
    if (!MessageBox::question(this, question))
        return;
    try {
        session->store().doNotMailList().remove(sender(), addresses);
    } catch (const MailStoreError& e) {
        MessageBox::critical(this, QString::fromUtf8(e.what()));
        return;
    }
    refresh();
}

void DoNotMailWindow::importFile() {
    const std::shared_ptr<MailSession> session = m_session.lock();
    if (!session || m_importer->isRunning())
        return;
    FileDialog::Request request;
    request.parent = this;
    request.title = tr("Import addresses");
    request.filter = tr("CSV files (*.csv *.txt);;All files (*)");
    const std::optional<QString> path = FileDialog::getOpenFileName(request);
    if (!path)
        return;
    if (m_importer->start(*path, session->store().path(), sender())) {
        m_import->setEnabled(false);
        m_count->setText(tr("Importing %1...").arg(*path));
    }
}

void DoNotMailWindow::exportFile() {
    const std::shared_ptr<MailSession> session = m_session.lock();
    if (!session)
        return;
    QByteArray bytes;
    try {
        bytes = DoNotMailCsv::write(session->store().doNotMailList().entries(sender()));
    } catch (const MailStoreError& e) {
        MessageBox::critical(this, QString::fromUtf8(e.what()));
        return;
    }
    FileDialog::Request request{this, tr("Export the do-not-mail list"),
                                tr("CSV files (*.csv);;All files (*)"),
                                QStringLiteral("do-not-mail.csv")};
    const std::optional<QString> path = FileDialog::getSaveFileName(request);
    if (!path)
        return;
    QString error;
    if (!SendoutExport::writeFile(*path, bytes, &error))
        MessageBox::critical(this, error);
}
