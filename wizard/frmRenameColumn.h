#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// Names one column of the preview list, marks or unmarks it as the e-mail
// column and gives it a role (attachment files, Cc, Bcc, Reply-To). Built
// anew for every opening.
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
    QLabel* lblColumnRole;
    // The roles in the order of kColumnRoles; each item's data is its ColumnRole.
    QComboBox* cboColumnRole;
    QPushButton* btnOK;
    QPushButton* btnCancel;

private:
    QTreeWidget& m_list;
};
