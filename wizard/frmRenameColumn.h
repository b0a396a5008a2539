#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// Names one column of the preview list, marks or unmarks it as the e-mail
// column and gives it a role (attachment files, Cc, Bcc, Reply-To); with
// the attachments role, the folder the files must lie in. Built anew for
// every opening.
class frmRenameColumn : public QDialog {
    Q_OBJECT
public:
    frmRenameColumn(QTreeWidget& list, QWidget* owner);

    // The column being edited, from 1; set before Form_Load.
    int lngColumnNo = 0;
    // The receiver file's folder, where attachment files are taken from when
    // no other is chosen; empty for a database source, which must choose one.
    QString strSourceFolder;

    // Fills the controls from column lngColumnNo.
    void Form_Load();
    void btnOK_Click();
    void btnFilesFolder_Click();

    QLabel* lblName;
    QLineEdit* txtName;
    QCheckBox* chkEMail;
    QLabel* lblColumnRole;
    // The roles in the order of kColumnRoles; each item's data is its ColumnRole.
    QComboBox* cboColumnRole;
    // Enabled with the attachments role only.
    QLabel* lblFilesFolder;
    QLineEdit* txtFilesFolder;
    QPushButton* btnFilesFolder;
    QPushButton* btnOK;
    QPushButton* btnCancel;

private:
    void enableFilesFolder();

    QTreeWidget& m_list;
};
