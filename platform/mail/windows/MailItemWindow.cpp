#include "platform/mail/windows/MailItemWindow.h"

#include "platform/dialogs/FileDialog.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/mail/automation/MailSession.h"
#include "platform/mail/automation/OutlookMailItem.h"
#include "platform/mail/automation/SampleTest.h"
#include "platform/mail/windows/AttachmentList.h"
#include "platform/mail/windows/UnsubscribeSetting.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

MailItemWindow::MailItemWindow(std::shared_ptr<OutlookMailItem> item, QWidget* parent)
    : QDialog(parent), m_item(std::move(item)) {
    setObjectName(QStringLiteral("MailItemWindow"));
    const bool editable = m_item->isEditable();
    const QString subject = m_item->Subject();
    setWindowTitle(subject.isEmpty() ? tr("Untitled - Message") : subject + tr(" - Message"));

    m_to = new QLineEdit(m_item->To(), this);
    m_to->setObjectName(QStringLiteral("txtTo"));
    m_subject = new QLineEdit(subject, this);
    m_subject->setObjectName(QStringLiteral("txtSubject"));
    m_rendered = new QTextBrowser(this);
    m_rendered->setObjectName(QStringLiteral("viewBody"));
    m_rendered->setOpenLinks(false);
    m_source = new QPlainTextEdit(m_item->HTMLBody(), this);
    m_source->setObjectName(QStringLiteral("txtSource"));
    m_source->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabBody"));
    m_tabs->addTab(m_rendered, tr("Message"));
    m_tabs->addTab(m_source, tr("HTML source"));
    // The views have no label of their own; their tabs' titles name them.
    m_rendered->setAccessibleName(tr("Message"));
    m_source->setAccessibleName(tr("HTML source"));
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] { renderBody(); });

    m_to->setReadOnly(!editable);
    m_subject->setReadOnly(!editable);
    m_source->setReadOnly(!editable);

    m_attachments = new AttachmentList(this);
    connect(m_attachments, &AttachmentList::attachRequested, this, &MailItemWindow::attachFile);
    connect(m_attachments, &AttachmentList::removeRequested, this,
            &MailItemWindow::removeAttachment);

    auto* fields = new QFormLayout;
    fields->addRow(tr("&To:"), m_to);
    fields->addRow(tr("&Subject:"), m_subject);
    fields->addRow(tr("Attachments:"), m_attachments);
    if (editable) {
        m_unsubscribe = new UnsubscribeSetting(m_item->unsubscribeHeader(), this);
        fields->addRow(tr("Unsubscribe:"), m_unsubscribe);
    }
    if (m_item->isSample()) {
        m_sendToMe = new QLineEdit(SampleTest::defaultAddress(*m_item), this);
        m_sendToMe->setObjectName(QStringLiteral("txtSendToMe"));
        m_sendToMe->setPlaceholderText(tr("your address"));
        m_sendToMe->setAccessibleName(tr("Send a test to"));
        auto* send = new QPushButton(tr("Send to &me"), this);
        send->setObjectName(QStringLiteral("btnSendToMe"));
        send->setToolTip(tr("Sends this letter as a test to the address beside, marked as a "
                            "test in its subject, through the Outbox; no copy goes to the "
                            "row's Cc or Bcc, and it counts in no sendout."));
        connect(send, &QPushButton::clicked, this, &MailItemWindow::sendToMe);
        auto* row = new QHBoxLayout;
        row->addWidget(m_sendToMe, 1);
        row->addWidget(send);
        fields->addRow(tr("Send a &test to:"), row);
    }

    auto* buttons = new QDialogButtonBox(this);
    if (editable) {
        QPushButton* save = buttons->addButton(tr("&Save"), QDialogButtonBox::ApplyRole);
        save->setObjectName(QStringLiteral("btnSave"));
        connect(save, &QPushButton::clicked, this, [this] { saveChanges(); });
    }
    QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("btnClose"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(m_tabs, 1);
    layout->addWidget(buttons);
    resize(640, 520);
    renderBody();
    showAttachments();
}

void MailItemWindow::showAttachments() {
    m_attachments->setAttachments(m_item->stored().attachments, &m_item->session().store().items(),
                                  m_item->isEditable());
}

void MailItemWindow::attachFile() {
    FileDialog::Request request;
    request.parent = this;
    request.title = tr("Attach File");
    request.filter = tr("All files (*)");
    const std::optional<QString> path = FileDialog::getOpenFileName(request);
    if (!path)
        return;
    try {
        m_item->AddAttachment(*path);
    } catch (const outlook::Error& e) {
        MessageBox::critical(this, QString::fromUtf8(e.what()));
        return;
    }
    m_attachmentsChanged = true;
    showAttachments();
}

void MailItemWindow::removeAttachment(int row) {
    try {
        m_item->RemoveAttachment(row + 1);
    } catch (const outlook::Error& e) {
        MessageBox::critical(this, QString::fromUtf8(e.what()));
        return;
    }
    m_attachmentsChanged = true;
    showAttachments();
}

void MailItemWindow::sendToMe() {
    // What the window shows is what goes: edits made in it count.
    m_item->setTo(m_to->text());
    m_item->setSubject(m_subject->text());
    m_item->setHTMLBody(m_source->toPlainText());
    try {
        const QString to = SampleTest::send(*m_item, m_sendToMe->text());
        MessageBox::information(this, tr("The test was queued for %1; it goes out from the "
                                         "Outbox like any mail.")
                                          .arg(to));
    } catch (const outlook::Error& e) {
        MessageBox::critical(this, tr("The test could not be sent: %1").arg(e.what()));
    }
}

MailItemWindow::~MailItemWindow() = default;

void MailItemWindow::renderBody() {
    m_rendered->setHtml(m_source->toPlainText());
}

bool MailItemWindow::isChanged() const {
    return m_item->isEditable() &&
           (m_attachmentsChanged || m_to->text() != m_item->To() ||
            m_subject->text() != m_item->Subject() ||
            m_source->toPlainText() != m_item->HTMLBody() ||
            (m_unsubscribe && m_unsubscribe->value() != m_item->unsubscribeHeader()));
}

bool MailItemWindow::saveChanges() {
    if (m_unsubscribe) {
        if (const QString problem = m_unsubscribe->problem(); !problem.isEmpty()) {
            MessageBox::critical(this, problem);
            return false;
        }
        m_item->setUnsubscribeHeader(m_unsubscribe->value());
    }
    m_item->setTo(m_to->text());
    m_item->setSubject(m_subject->text());
    m_item->setHTMLBody(m_source->toPlainText());
    try {
        m_item->Save();
    } catch (const outlook::Error& e) {
        MessageBox::critical(this, tr("The item could not be saved: %1").arg(e.what()));
        return false;
    }
    m_attachmentsChanged = false;
    showAttachments(); // now with the content in the mailbox
    return true;
}

void MailItemWindow::done(int result) {
    if (isChanged() &&
        MessageBox::question(this, tr("Do you want to save the changes to this draft?")) &&
        !saveChanges())
        return; // keep the window, so the changes are not lost
    QDialog::done(result);
}

void MailItemWindow::showItem(std::shared_ptr<OutlookMailItem> item, bool modal) {
    if (modal) {
        MailItemWindow window(std::move(item), QApplication::activeWindow());
        window.exec();
        return;
    }
    auto* window = new MailItemWindow(std::move(item));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setAttribute(Qt::WA_QuitOnClose, false);
    window->show();
}
