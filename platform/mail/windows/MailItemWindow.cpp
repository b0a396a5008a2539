#include "platform/mail/windows/MailItemWindow.h"

#include "platform/dialogs/MessageBox.h"
#include "platform/mail/automation/OutlookMailItem.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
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

    auto* fields = new QFormLayout;
    fields->addRow(tr("&To:"), m_to);
    fields->addRow(tr("&Subject:"), m_subject);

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
}

MailItemWindow::~MailItemWindow() = default;

void MailItemWindow::renderBody() {
    m_rendered->setHtml(m_source->toPlainText());
}

bool MailItemWindow::isChanged() const {
    return m_item->isEditable() &&
           (m_to->text() != m_item->To() || m_subject->text() != m_item->Subject() ||
            m_source->toPlainText() != m_item->HTMLBody());
}

bool MailItemWindow::saveChanges() {
    m_item->setTo(m_to->text());
    m_item->setSubject(m_subject->text());
    m_item->setHTMLBody(m_source->toPlainText());
    try {
        m_item->Save();
    } catch (const outlook::Error& e) {
        MessageBox::critical(this, tr("The item could not be saved: %1").arg(e.what()));
        return false;
    }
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
