#pragma once

#include <QWidget>

class QComboBox;
class QPushButton;

// Page 3: the drafts of the mailbox, to pick, create or edit one.
class DraftPage : public QWidget {
    Q_OBJECT
public:
    explicit DraftPage(QWidget* parent = nullptr);

    QComboBox* lstSDDrafts;
    QPushButton* btnSDEdit;
    QPushButton* cmdSDNew;
};
