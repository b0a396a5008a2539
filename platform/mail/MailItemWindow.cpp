#include "platform/mail/MailItemWindow.h"

#include "platform/mail/OutlookMailItem.h"

MailItemWindow::MailItemWindow(std::shared_ptr<OutlookMailItem> item, QWidget* parent)
    : QDialog(parent), m_item(std::move(item)) {}

MailItemWindow::~MailItemWindow() = default;

void MailItemWindow::showItem(std::shared_ptr<OutlookMailItem> item, bool modal) {
    auto* window = new MailItemWindow(std::move(item));
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (modal)
        window->exec();
    else
        window->show();
}
