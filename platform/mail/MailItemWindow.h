#pragma once

#include <QDialog>

#include <memory>

class OutlookMailItem;

// The item window: shows one mail item, and edits it when it is a draft.
class MailItemWindow : public QDialog {
    Q_OBJECT

public:
    explicit MailItemWindow(std::shared_ptr<OutlookMailItem> item, QWidget* parent = nullptr);
    ~MailItemWindow() override;

    // Modal: returns when the user closed the window.
    static void showItem(std::shared_ptr<OutlookMailItem> item, bool modal);

private:
    std::shared_ptr<OutlookMailItem> m_item;
};
