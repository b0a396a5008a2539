#pragma once

#include "wizard/DraftComboList.h"

#include <QWidget>

#include <optional>

class QComboBox;
class QPushButton;

// Page 3: the drafts of the mailbox, to pick, create or edit one.
class DraftPage : public QWidget {
    Q_OBJECT
public:
    explicit DraftPage(QWidget* parent = nullptr);

    // The drafts as listed, with their entry ids (the drop-down's tag).
    DraftList& Drafts() { return m_drafts; }
    const DraftList& Drafts() const { return m_drafts; }
    // The entry id of the selected draft, as the trial and the sendout find it.
    std::optional<QString> SelectedEntryId() const { return m_drafts.SelectedEntryId(); }

    // Create New: adds the sample draft and lists the drafts again.
    void cmdSDNew_Click();
    // Edit Draft: shows the selected draft and waits until it is closed.
    void btnSDEdit_Click();

    QComboBox* lstSDDrafts;
    QPushButton* btnSDEdit;
    QPushButton* cmdSDNew;

private:
    DraftComboList m_drafts;
};
