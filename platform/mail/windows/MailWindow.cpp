#include "platform/mail/windows/MailWindow.h"

#include "platform/dialogs/MessageBox.h"
#include "platform/mail/automation/MailProfile.h"
#include "platform/mail/automation/MailSession.h"
#include "platform/mail/automation/OutlookMailItem.h"
#include "platform/mail/delivery/PasswordSource.h"
#include "platform/mail/windows/AccountDialog.h"
#include "platform/mail/windows/AttachmentList.h"
#include "platform/mail/windows/DoNotMailWindow.h"
#include "platform/mail/windows/SendoutsWindow.h"
#include "platform/mail/windows/SessionWindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSplitter>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <thread>

namespace {

constexpr int kFolderRole = Qt::UserRole;
constexpr int kEntryIdRole = Qt::UserRole;

QPushButton* button(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

} // namespace

MailWindow::MailWindow(std::shared_ptr<MailSession> session, QWidget* parent)
    : QWidget(parent), m_session(session) {
    setObjectName(QStringLiteral("MailWindow"));
    setWindowTitle(tr("Mailbox"));
    createViews();
    QHBoxLayout* tools = createTools();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(createPanes(), 1);
    auto* outboxRow = new QHBoxLayout;
    outboxRow->addWidget(m_outboxState, 1);
    outboxRow->addWidget(m_signInAgain);
    outboxRow->addWidget(m_outboxProgressText);
    outboxRow->addWidget(m_outboxProgress);
    layout->addLayout(outboxRow);
    layout->addWidget(m_imapState);
    resize(860, 560);

    connect(m_folders, &QListWidget::currentRowChanged, this, [this] { refresh(); });
    connect(m_items, &QTreeWidget::currentItemChanged, this, [this] { showPreview(); });
    connect(m_items, &QTreeWidget::itemDoubleClicked, this, [this] { openCurrentItem(); });
    // Delivery may change the mailbox hundreds of times a second: refresh at
    // most a few times a second.
    auto* refreshSoon = new QTimer(this);
    refreshSoon->setSingleShot(true);
    refreshSoon->setInterval(200);
    connect(refreshSoon, &QTimer::timeout, this, &MailWindow::refresh);
    connect(session.get(), &MailSession::changed, refreshSoon, [refreshSoon] {
        if (!refreshSoon->isActive())
            refreshSoon->start();
    });
    refresh();
}

void MailWindow::createViews() {
    m_folders = new QListWidget(this);
    m_folders->setObjectName(QStringLiteral("lstFolders"));
    m_items = new QTreeWidget(this);
    m_items->setObjectName(QStringLiteral("lstItems"));
    m_items->setHeaderLabels({tr("Subject"), tr("To / From"), tr("Date")});
    m_items->setRootIsDecorated(false);
    m_items->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_preview = new QTextBrowser(this);
    m_preview->setObjectName(QStringLiteral("viewPreview"));
    m_preview->setOpenLinks(false);
    m_previewAttachments = new AttachmentList(this);
    m_outboxState = new QLabel(this);
    m_outboxState->setObjectName(QStringLiteral("lblOutboxState"));
    m_outboxState->setWordWrap(true);
    m_imapState = new QLabel(this);
    m_imapState->setObjectName(QStringLiteral("lblImapState"));
    m_imapState->setWordWrap(true);
    m_outboxProgressText = new QLabel(this);
    m_outboxProgressText->setObjectName(QStringLiteral("lblOutboxProgress"));
    m_outboxProgress = new QProgressBar(this);
    m_outboxProgress->setObjectName(QStringLiteral("prgOutbox"));
    m_outboxProgress->setTextVisible(false);
    m_outboxProgress->setAccessibleName(tr("Outbox sent"));
    m_outboxProgressText->hide();
    m_outboxProgress->hide();
    // Shown while delivery waits for a new sign-in with the provider.
    m_signInAgain = new QPushButton(tr("Sign in again..."), this);
    m_signInAgain->setObjectName(QStringLiteral("btnSignInAgain"));
    m_signInAgain->hide();
    connect(m_signInAgain, &QPushButton::clicked, this, [this] { editAccount(); });
}

QHBoxLayout* MailWindow::createTools() {
    auto* tools = new QHBoxLayout;
    QPushButton* newDraftButton = button(tr("&New Draft"), "btnNewDraft", this);
    QPushButton* openButton = button(tr("&Open"), "btnOpen", this);
    QPushButton* deleteButton = button(tr("&Delete"), "btnDelete", this);
    QPushButton* emptyButton = button(tr("&Empty Deleted Items"), "btnEmptyDeleted", this);
    QPushButton* compactButton = button(tr("&Compact Mailbox"), "btnCompact", this);
    QPushButton* accountButton = button(tr("&Account Settings..."), "btnAccount", this);
    QPushButton* sendoutsButton = button(tr("&Sendouts..."), "btnSendouts", this);
    QPushButton* bouncesButton = button(tr("Check for &bounces"), "btnCheckBounces", this);
    QPushButton* doNotMailButton = button(tr("Do-not-&mail list..."), "btnDoNotMail", this);
    for (QPushButton* b : {newDraftButton, openButton, deleteButton, emptyButton, compactButton,
                           accountButton, sendoutsButton, bouncesButton, doNotMailButton})
        tools->addWidget(b);
    tools->addStretch(1);
    connect(newDraftButton, &QPushButton::clicked, this, &MailWindow::newDraft);
    connect(openButton, &QPushButton::clicked, this, &MailWindow::openCurrentItem);
    connect(deleteButton, &QPushButton::clicked, this, &MailWindow::deleteCurrentItem);
    connect(emptyButton, &QPushButton::clicked, this, &MailWindow::emptyDeletedItems);
    connect(compactButton, &QPushButton::clicked, this, &MailWindow::compactMailbox);
    connect(accountButton, &QPushButton::clicked, this, &MailWindow::editAccount);
    connect(sendoutsButton, &QPushButton::clicked, this, &MailWindow::showSendouts);
    connect(bouncesButton, &QPushButton::clicked, this, &MailWindow::checkBounces);
    connect(doNotMailButton, &QPushButton::clicked, this, &MailWindow::showDoNotMail);
    return tools;
}

QWidget* MailWindow::createPanes() {
    auto* right = new QSplitter(Qt::Vertical, this);
    right->addWidget(m_items);
    auto* previewPane = new QWidget(this);
    auto* previewLayout = new QVBoxLayout(previewPane);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    previewLayout->addWidget(m_preview, 1);
    previewLayout->addWidget(m_previewAttachments);
    right->addWidget(previewPane);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(m_folders);
    split->addWidget(right);
    split->setStretchFactor(1, 1);
    return split;
}

MailWindow::~MailWindow() = default;

MailWindow* MailWindow::showFolder(const std::shared_ptr<MailSession>& session, qint16 folder) {
    if (!session->store().items().hasFolder(folder))
        throw outlook::Error("The mailbox has no such folder.");
    MailWindow* window =
        sessionWindow<MailWindow>(session, [&session] { return new MailWindow(session); });
    window->selectFolder(folder);
    window->show();
    window->raise();
    return window;
}

template <class F> void MailWindow::guarded(F&& work) {
    try {
        work();
    } catch (const std::exception& e) {
        MessageBox::critical(this, QString::fromUtf8(e.what()));
    }
    refresh();
}

void MailWindow::selectFolder(qint16 folder) {
    for (int row = 0; row < m_folders->count(); ++row) {
        if (m_folders->item(row)->data(kFolderRole).toInt() == folder)
            m_folders->setCurrentRow(row);
    }
}

qint16 MailWindow::currentFolder() const {
    const QListWidgetItem* item = m_folders->currentItem();
    return item ? qint16(item->data(kFolderRole).toInt()) : qint16(outlook::olFolderInbox);
}

QString MailWindow::currentEntryId() const {
    const QTreeWidgetItem* item = m_items->currentItem();
    return item ? item->data(0, kEntryIdRole).toString() : QString();
}

void MailWindow::refresh() {
    auto session = m_session.lock();
    if (!session)
        return;
    const qint16 folder = currentFolder();
    const QString chosen = currentEntryId();
    try {
        const QList<FolderInfo> folders = session->store().items().folders();
        {
            const QSignalBlocker block(m_folders);
            m_folders->clear();
            for (const auto& info : folders) {
                auto* item = new QListWidgetItem(
                    info.count ? QStringLiteral("%1 (%2)").arg(info.name).arg(info.count)
                               : info.name,
                    m_folders);
                item->setData(kFolderRole, info.number);
                if (info.number == folder)
                    m_folders->setCurrentItem(item);
            }
        }
        const QList<StoredItem> items = session->store().items().inFolder(folder);
        const QSignalBlocker block(m_items);
        m_items->clear();
        const QLocale locale = QLocale::system();
        for (const StoredItem& stored : items) {
            const QDateTime when = stored.sent.isValid() ? stored.sent : stored.modified;
            auto* row = new QTreeWidgetItem(
                m_items,
                {stored.subject, stored.sender.isEmpty() ? toLine(stored.to) : stored.sender,
                 locale.toString(when.toLocalTime(), QLocale::ShortFormat)});
            row->setData(0, kEntryIdRole, stored.entryId);
            if (stored.entryId == chosen)
                m_items->setCurrentItem(row);
        }
        const OutboxState outbox = session->store().items().outboxState();
        m_outboxState->setText(outboxStateText(outbox, nullptr));
        DeliveryWorker* delivery = session->delivery();
        if (delivery) {
            const DeliveryWorker::Status status = delivery->status();
            m_outboxState->setText(outboxStateText(outbox, &status));
            m_signInAgain->setVisible(status.signInNeeded);
        }
        const ImapWorker* imap = session->imap();
        m_imapState->setText(imap ? imapStateText(imap->status()) : QString());
        m_imapState->setVisible(!m_imapState->text().isEmpty());
        // Mail that waits for a later start is not under way yet.
        m_outboxRun.observe(delivery ? outbox.waiting - outbox.scheduled : 0);
        m_outboxProgressText->setVisible(m_outboxRun.running());
        m_outboxProgress->setVisible(m_outboxRun.running());
        if (m_outboxRun.running()) {
            m_outboxProgressText->setText(
                tr("%1 of %2 sent").arg(m_outboxRun.sent()).arg(m_outboxRun.total()));
            m_outboxProgress->setRange(0, m_outboxRun.total());
            m_outboxProgress->setValue(m_outboxRun.sent());
        }
    } catch (const MailStoreError& e) {
        m_outboxState->setText(QString::fromUtf8(e.what()));
    }
    showPreview();
}

void MailWindow::showPreview() {
    auto session = m_session.lock();
    const QString id = currentEntryId();
    if (!session || id.isEmpty()) {
        m_preview->clear();
        m_previewAttachments->setAttachments({}, nullptr, false);
        return;
    }
    try {
        const auto item = session->store().items().find(id);
        m_preview->setHtml(item ? item->htmlBody : QString());
        m_previewAttachments->setAttachments(item ? item->attachments : QList<LetterFile>(),
                                             &session->store().items(), false);
    } catch (const MailStoreError&) {
        m_preview->clear();
        m_previewAttachments->setAttachments({}, nullptr, false);
    }
}

QString MailWindow::outboxStateText(const OutboxState& outbox,
                                    const DeliveryWorker::Status* delivery) {
    const QLocale locale = QLocale::system();
    QString text =
        outbox.waiting ? tr("%n waiting", nullptr, outbox.waiting) : tr("Nothing waiting");
    if (outbox.scheduled > 0) {
        const QString until =
            locale.toString(outbox.scheduledUntil.toLocalTime(), QLocale::ShortFormat);
        text += outbox.scheduled == outbox.waiting
                    ? tr(" until %1").arg(until)
                    : tr(", %n of them waiting until %1", nullptr, outbox.scheduled).arg(until);
    }
    if (delivery && !delivery->problem.isEmpty())
        return text + tr(", not delivering: %1").arg(delivery->problem);
    if (!delivery)
        return text + tr(", delivery is off");
    if (delivery->cannotFile)
        return text + tr(", the mailbox cannot be written: delivered mail is kept and recorded "
                         "as soon as it can be");
    if (delivery->accountMissing)
        return text + tr(", no mail account is set up");
    if (delivery->signInNeeded)
        return text + tr(", held until you sign in again: %1").arg(delivery->lastError);
    if (delivery->dailyLimitUntil.isValid())
        return text + tr(", the daily limit of %n mail(s) is reached: delivery goes on at %1",
                         nullptr, delivery->dailyLimit)
                          .arg(locale.toString(delivery->dailyLimitUntil.toLocalTime(),
                                               QLocale::ShortFormat));
    QString lastError = delivery->lastError;
    if (lastError.isEmpty() && outbox.waiting)
        lastError = outbox.lastError;
    if (!lastError.isEmpty())
        text += tr(", last error: %1").arg(lastError);
    return text;
}

QString MailWindow::imapStateText(const ImapWorker::Status& imap) {
    QStringList parts;
    if (!imap.problem.isEmpty())
        return tr("IMAP account: %1").arg(imap.problem);
    if (imap.copiesWaiting > 0) {
        QString copies =
            tr("%n sent mail(s) wait to be copied to the Sent folder", nullptr, imap.copiesWaiting);
        if (!imap.copyError.isEmpty())
            copies += tr(" (%1)").arg(imap.copyError);
        parts << copies;
    }
    if (!imap.configured)
        return parts.join(QStringLiteral("; "));
    if (imap.checkingBounces)
        parts << tr("looking for bounces...");
    else if (!imap.bounceError.isEmpty())
        parts << tr("bounces could not be looked for: %1").arg(imap.bounceError);
    else if (imap.lastBounceCheck.isValid())
        parts << tr("looked for bounces at %1: %n found", nullptr, imap.bouncesFound)
                     .arg(QLocale::system().toString(imap.lastBounceCheck.toLocalTime().time(),
                                                     QLocale::ShortFormat));
    return parts.join(QStringLiteral("; "));
}

void MailWindow::checkBounces() {
    auto session = m_session.lock();
    if (!session)
        return;
    if (!MailProfile::readAccount().imap.isConfigured()) {
        MessageBox::information(this, tr("Bounces are looked for in your own mailbox: set up its "
                                         "IMAP server in the account settings first."));
        return;
    }
    if (ImapWorker* imap = session->imap())
        imap->checkBounces();
    refresh();
}

void MailWindow::newDraft() {
    auto session = m_session.lock();
    if (!session)
        return;
    StoredItem fresh;
    fresh.folder = outlook::olFolderDrafts;
    guarded([&] { std::make_shared<OutlookMailItem>(session, fresh)->Display(true); });
}

void MailWindow::openCurrentItem() {
    auto session = m_session.lock();
    const QString id = currentEntryId();
    if (!session || id.isEmpty())
        return;
    guarded([&] {
        if (const auto stored = session->store().items().find(id))
            std::make_shared<OutlookMailItem>(session, *stored)->Display(true);
    });
}

void MailWindow::deleteCurrentItem() {
    auto session = m_session.lock();
    const QString id = currentEntryId();
    if (!session || id.isEmpty())
        return;
    guarded([&] {
        if (currentFolder() == outlook::olFolderDeletedItems) {
            if (MessageBox::question(this, tr("Delete this item for good?")))
                session->store().items().remove(id);
        } else if (auto stored = session->store().items().find(id)) {
            session->store().items().saveAndMove(*stored, outlook::olFolderDeletedItems);
        }
        session->changedHere();
    });
}

void MailWindow::emptyDeletedItems() {
    auto session = m_session.lock();
    if (!session || !MessageBox::question(this, tr("Delete every item in Deleted Items for good?")))
        return;
    guarded([&] {
        session->store().items().emptyFolder(outlook::olFolderDeletedItems);
        session->changedHere();
    });
}

void MailWindow::compactMailbox() {
    auto session = m_session.lock();
    if (!session)
        return;
    // Compacting rewrites the whole file, which takes a while on a large
    // mailbox: it runs on a connection of its own in another thread, and the
    // program keeps drawing itself (taking no input) until it is done.
    QProgressDialog progress(tr("Compacting the mailbox..."), QString(), 0, 0, this);
    progress.setObjectName(QStringLiteral("dlgCompacting"));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setCancelButton(nullptr);
    progress.setMinimumDuration(0);
    progress.show();
    QEventLoop waiting;
    QString error;
    std::thread compacting([&waiting, &error, path = session->store().path()] {
        if (auto store = MailStore::open(path, &error)) {
            try {
                store->compact();
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
        }
        // Queued: it runs in the loop below, however soon this thread ends.
        QMetaObject::invokeMethod(
            &waiting, [&waiting] { waiting.quit(); }, Qt::QueuedConnection);
    });
    waiting.exec();
    compacting.join();
    progress.close();
    if (!error.isEmpty())
        MessageBox::critical(this, error);
    refresh();
}

void MailWindow::editAccount() {
    auto session = m_session.lock();
    if (!session)
        return;
    AccountDialog dialog(MailProfile::readAccount(), this);
    if (session->passwords())
        dialog.setAccessTokens(session->passwords()->accessTokens());
    if (dialog.exec() != QDialog::Accepted) {
        // A sign-in made in the dialog counts even when its changes were not kept.
        if (DeliveryWorker* delivery = session->delivery();
            delivery && delivery->status().signInNeeded)
            delivery->wake();
        return;
    }
    const SmtpAccount account = dialog.account();
    QString error;
    if (!MailProfile::writeAccount(account, &error)) {
        MessageBox::critical(this, tr("The account settings could not be saved: %1").arg(error));
        return;
    }
    if (!dialog.password().isEmpty() && session->passwords())
        session->passwords()->remember(account, dialog.password());
    if (!dialog.imapPassword().isEmpty() && session->passwords()) {
        session->passwords()->remember(ImapSession::passwordKey(account), dialog.imapPassword());
    }
    if (ImapWorker* imap = session->imap())
        imap->setAccount(account);
    if (DeliveryWorker* delivery = session->delivery())
        delivery->setAccount(account);
    refresh();
}

void MailWindow::showSendouts() {
    if (const std::shared_ptr<MailSession> session = m_session.lock())
        SendoutsWindow::open(session);
}

void MailWindow::showDoNotMail() {
    if (const std::shared_ptr<MailSession> session = m_session.lock())
        DoNotMailWindow::open(session);
}
