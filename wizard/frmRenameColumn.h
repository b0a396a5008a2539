#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// Names one column of the preview list and marks or unmarks it as the e-mail
// column. Built anew for every opening.
class frmRenameColumn : public QDialog {
    Q_OBJECT
public:
    frmRenameColumn(QTreeWidget& list, QWidget* owner);

    // The column being edited, from 1; set before Form_Load.
    int lngColumnNo = 0;

    // Fills the controls from column lngColumnNo.
    void Form_Load();
    void btnOK_Click();

    QLabel* lblName;
    QLineEdit* txtName;
    QCheckBox* chkEMail;
    QPushButton* btnOK;
    QPushButton* btnCancel;

private:
    QTreeWidget& m_list;
};
