#pragma once

#include <QWidget>

#include <memory>

class MailSession;

// The mail window: the folders of the mailbox, their items and the actions
// around them.
class MailWindow : public QWidget {
    Q_OBJECT

public:
    MailWindow(std::shared_ptr<MailSession> session, QWidget* parent = nullptr);
    ~MailWindow() override;

    // Opens the window of the session (or brings it forward) on the folder.
    static MailWindow* showFolder(const std::shared_ptr<MailSession>& session, qint16 folder);
    void selectFolder(qint16 folder);

private:
    std::weak_ptr<MailSession> m_session;
};
