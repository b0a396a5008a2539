#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// Edits the row separator notation of page 1 in a box of its own; OK writes
// the box back, Cancel (or any other close) leaves page 1 as it was.
class frmRowSeparators : public QDialog {
    Q_OBJECT
public:
    // target is the page's row separator box, read on load and written on OK.
    frmRowSeparators(QLineEdit& target, QWidget* owner);

    void btnOK_Click();

    QLabel* Label1;
    QLineEdit* txtDSFileRowSeparators;
    QPushButton* btnDSRowTab;
    QPushButton* btnDSRowcr;
    QPushButton* btnDSRowlf;
    QPushButton* btnOK;
    QPushButton* btnCancel;

private:
    void appendToken(const QString& token);

    QLineEdit& m_target;
};
