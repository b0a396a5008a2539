#pragma once

#include "platform/mail/store/StoredItem.h"

#include <QWidget>

#include <functional>

class MailItems;
class QListWidget;
class QPushButton;

// The attachments of one item as a list, with buttons to open one (a
// temporary copy, in the program the desktop uses for its type) or save one
// under a name the user chooses; for a draft also to attach and remove files.
// Content comes from the mailbox, or from the file itself while the item has
// not taken it in yet.
class AttachmentList : public QWidget {
    Q_OBJECT

public:
    explicit AttachmentList(QWidget* parent = nullptr);

    // Shows the attachments; store reads their content. With editable, the
    // attach and remove buttons show and emit attachRequested/removeRequested.
    void setAttachments(const QList<LetterFile>& attachments, MailItems* store, bool editable);
    const QList<LetterFile>& attachments() const { return m_attachments; }
    int currentRow() const;

    void openCurrent();
    void saveCurrent();

    // Writes the attachment's content to target in pieces; gives the reason
    // when that fails.
    static QString writeContent(const LetterFile& attachment, MailItems* store,
                                const QString& target);

signals:
    void attachRequested();
    void removeRequested(int row);

private:
    void updateButtons();

    QList<LetterFile> m_attachments;
    MailItems* m_store = nullptr;
    QListWidget* m_list;
    QPushButton* m_attach;
    QPushButton* m_remove;
    QPushButton* m_open;
    QPushButton* m_save;
};
