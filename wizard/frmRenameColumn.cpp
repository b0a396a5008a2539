#include "wizard/frmRenameColumn.h"

#include "platform/dialogs/FileDialog.h"
#include "platform/dialogs/MessageBox.h"
#include "wizard/PreviewList.h"

#include <QDir>
#include <QFileInfo>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

frmRenameColumn::frmRenameColumn(QTreeWidget& list, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      m_list(list) {
    setObjectName(QStringLiteral("frmRenameColumn"));
    setWindowTitle(QStringLiteral("Rename"));
    // Blocks the wizard only: help and the mail window stay usable.
    setWindowModality(Qt::WindowModal);

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);
    lblName = new QLabel(QStringLiteral("&New name:"), this);
    lblName->setObjectName(QStringLiteral("lblName"));
    txtName = new QLineEdit(this);
    txtName->setObjectName(QStringLiteral("txtName"));
    lblName->setBuddy(txtName);
    chkEMail = new QCheckBox(QStringLiteral("Mark this field as the email source field."), this);
    chkEMail->setObjectName(QStringLiteral("chkEMail"));
    lblColumnRole = new QLabel(QStringLiteral("&Role:"), this);
    lblColumnRole->setObjectName(QStringLiteral("lblColumnRole"));
    cboColumnRole = new QComboBox(this);
    cboColumnRole->setObjectName(QStringLiteral("cboColumnRole"));
    for (const ColumnRole role : kColumnRoles) {
        const QString text =
            role == ColumnRole::None ? QStringLiteral("No role") : columnRoleText(role);
        cboColumnRole->addItem(text.left(1).toUpper() + text.mid(1), int(role));
    }
    lblColumnRole->setBuddy(cboColumnRole);
    lblFilesFolder = new QLabel(QStringLiteral("Attachment &folder:"), this);
    lblFilesFolder->setObjectName(QStringLiteral("lblFilesFolder"));
    txtFilesFolder = new QLineEdit(this);
    txtFilesFolder->setObjectName(QStringLiteral("txtFilesFolder"));
    txtFilesFolder->setToolTip(
        QStringLiteral("Only files inside this folder can be attached. Leave it empty to take "
                       "the folder of the receiver file."));
    lblFilesFolder->setBuddy(txtFilesFolder);
    btnFilesFolder = new QPushButton(QStringLiteral("&Browse..."), this);
    btnFilesFolder->setObjectName(QStringLiteral("btnFilesFolder"));
    btnFilesFolder->setAutoDefault(false);

    auto* fields = new QGridLayout;
    fields->addWidget(lblName, 0, 0);
    fields->addWidget(txtName, 0, 1);
    fields->addWidget(chkEMail, 1, 0, 1, 2);
    fields->addWidget(lblColumnRole, 2, 0);
    fields->addWidget(cboColumnRole, 2, 1);
    fields->addWidget(lblFilesFolder, 3, 0);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(txtFilesFolder);
    folderRow->addWidget(btnFilesFolder);
    fields->addLayout(folderRow, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Tab order OK, Cancel, name, check box, role: the dialog opens on OK.
    setTabOrder(btnOK, btnCancel);
    setTabOrder(btnCancel, txtName);
    setTabOrder(txtName, chkEMail);
    setTabOrder(chkEMail, cboColumnRole);
    setTabOrder(cboColumnRole, txtFilesFolder);
    setTabOrder(txtFilesFolder, btnFilesFolder);
    btnOK->setFocus();

    connect(btnOK, &QPushButton::clicked, this, &frmRenameColumn::btnOK_Click);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnFilesFolder, &QPushButton::clicked, this, &frmRenameColumn::btnFilesFolder_Click);
    connect(cboColumnRole, &QComboBox::currentIndexChanged, this,
            &frmRenameColumn::enableFilesFolder);
    enableFilesFolder();
}

void frmRenameColumn::enableFilesFolder() {
    const bool attachments =
        ColumnRole(cboColumnRole->currentData().toInt()) == ColumnRole::Attachments;
    lblFilesFolder->setEnabled(attachments);
    txtFilesFolder->setEnabled(attachments);
    btnFilesFolder->setEnabled(attachments);
}

void frmRenameColumn::btnFilesFolder_Click() {
    FileDialog::Request request;
    request.parent = this;
    request.title = QStringLiteral("Folder of the attachment files");
    request.fileName = txtFilesFolder->text().trimmed().isEmpty()
                           ? strSourceFolder
                           : txtFilesFolder->text().trimmed();
    if (const std::optional<QString> folder = FileDialog::getExistingFolder(request))
        txtFilesFolder->setText(QDir::toNativeSeparators(*folder));
}

void frmRenameColumn::Form_Load() {
    txtName->setText(PreviewList::columnName(m_list, lngColumnNo));
    chkEMail->setChecked(PreviewList::columnTag(m_list, lngColumnNo) == PreviewList::kEMailTag);
    cboColumnRole->setCurrentIndex(
        cboColumnRole->findData(int(PreviewList::columnRole(m_list, lngColumnNo))));
    txtFilesFolder->setText(
        QDir::toNativeSeparators(PreviewList::columnFilesFolder(m_list, lngColumnNo)));
    enableFilesFolder();
}

void frmRenameColumn::btnOK_Click() {
    const ColumnRole role = ColumnRole(cboColumnRole->currentData().toInt());
    QString folder;
    if (role == ColumnRole::Attachments) {
        const QString written = txtFilesFolder->text().trimmed();
        if (written.isEmpty() && strSourceFolder.isEmpty()) {
            MessageBox::critical(this, QStringLiteral("Choose the folder the attachment files "
                                                      "are taken from: with a database source, "
                                                      "only files inside it can be attached."));
            txtFilesFolder->setFocus();
            return;
        }
        if (!written.isEmpty()) {
            const QFileInfo info(QDir::fromNativeSeparators(written));
            if (!info.isAbsolute() || !info.isDir()) {
                MessageBox::critical(
                    this, QStringLiteral("The folder \"%1\" does not exist; choose the folder "
                                         "the attachment files are taken from by its full path.")
                              .arg(written));
                txtFilesFolder->setFocus();
                return;
            }
            folder = QDir::cleanPath(info.absoluteFilePath());
        }
    }
    PreviewList::describeColumn(m_list, lngColumnNo, txtName->text(), chkEMail->isChecked(), role,
                                folder);
    accept();
}
