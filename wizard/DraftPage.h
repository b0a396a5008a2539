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
    DraftList& drafts() { return m_drafts; }
    const DraftList& drafts() const { return m_drafts; }
    // The entry id of the selected draft, as the trial finds it.
    std::optional<QString> selectedEntryId() const { return m_drafts.SelectedEntryId(); }

signals:
    // Create New was pressed.
    void createRequested();
    // Edit Draft was pressed.
    void editRequested();

private:
    QComboBox* lstSDDrafts;
    QPushButton* btnSDEdit;
    QPushButton* cmdSDNew;
    DraftComboList m_drafts;
};
