#include "wizard/frmRenameColumn.h"

#include "wizard/PreviewList.h"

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

    auto* fields = new QGridLayout;
    fields->addWidget(lblName, 0, 0);
    fields->addWidget(txtName, 0, 1);
    fields->addWidget(chkEMail, 1, 0, 1, 2);
    fields->addWidget(lblColumnRole, 2, 0);
    fields->addWidget(cboColumnRole, 2, 1);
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
    btnOK->setFocus();

    connect(btnOK, &QPushButton::clicked, this, &frmRenameColumn::btnOK_Click);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void frmRenameColumn::Form_Load() {
    txtName->setText(PreviewList::columnName(m_list, lngColumnNo));
    chkEMail->setChecked(PreviewList::columnTag(m_list, lngColumnNo) == PreviewList::kEMailTag);
    cboColumnRole->setCurrentIndex(
        cboColumnRole->findData(int(PreviewList::columnRole(m_list, lngColumnNo))));
}

void frmRenameColumn::btnOK_Click() {
    PreviewList::describeColumn(m_list, lngColumnNo, txtName->text(), chkEMail->isChecked(),
                                ColumnRole(cboColumnRole->currentData().toInt()));
    accept();
}
