#include "wizard/frmRowSeparators.h"

#include "wizard/PageParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton* makeButton(QWidget* parent, const QString& name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

} // namespace

frmRowSeparators::frmRowSeparators(QLineEdit& target, QWidget* owner)
    : QDialog(owner), m_target(target) {
    setObjectName(QStringLiteral("frmRowSeparators"));
    setWindowTitle(QStringLiteral("Select Row Separators"));
    // Blocks the wizard only: help and the mail window stay usable.
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose, false);

    Label1 = new QLabel(
        QStringLiteral("Normally each row (e.g. containing one customer), is separated by the "
                       "sequence CRLF. This is, however, not always the case. This view allows "
                       "you to change the sequence to fit your needs."),
        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    txtDSFileRowSeparators = new QLineEdit(m_target.text(), this);
    txtDSFileRowSeparators->setObjectName(QStringLiteral("txtDSFileRowSeparators"));
    btnDSRowTab = makeButton(this, QStringLiteral("btnDSRowTab"), QStringLiteral("TAB"));
    btnDSRowcr = makeButton(this, QStringLiteral("btnDSRowcr"), QStringLiteral("CR"));
    btnDSRowlf = makeButton(this, QStringLiteral("btnDSRowlf"), QStringLiteral("LF"));
    btnOK = makeButton(this, QStringLiteral("btnOK"), QStringLiteral("OK"));
    btnOK->setDefault(true);
    btnCancel = makeButton(this, QStringLiteral("btnCancel"), QStringLiteral("Cancel"));

    // The text above the box explains it; the box's name is short.
    txtDSFileRowSeparators->setAccessibleName(QStringLiteral("Row separators"));
    txtDSFileRowSeparators->setAccessibleDescription(Label1->text());
    PageParts::explainSeparatorButtons(btnDSRowTab, btnDSRowcr, btnDSRowlf,
                                       QStringLiteral("the row separators"));

    auto* tokens = new QHBoxLayout;
    for (QPushButton* token : {btnDSRowTab, btnDSRowcr, btnDSRowlf})
        token->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    tokens->addWidget(txtDSFileRowSeparators, 1);
    tokens->addWidget(btnDSRowTab);
    tokens->addWidget(btnDSRowcr);
    tokens->addWidget(btnDSRowlf);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addLayout(tokens);
    layout->addLayout(buttons);
    setMinimumWidth(420);

    connect(btnDSRowTab, &QPushButton::clicked, this,
            [this] { appendToken(QStringLiteral("[tab]")); });
    connect(btnDSRowcr, &QPushButton::clicked, this,
            [this] { appendToken(QStringLiteral("[cr]")); });
    connect(btnDSRowlf, &QPushButton::clicked, this,
            [this] { appendToken(QStringLiteral("[lf]")); });
    connect(btnOK, &QPushButton::clicked, this, &frmRowSeparators::btnOK_Click);
    // Esc and the close box reject the dialog too.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void frmRowSeparators::appendToken(const QString& token) {
    txtDSFileRowSeparators->setText(txtDSFileRowSeparators->text() + token);
}

void frmRowSeparators::btnOK_Click() {
    m_target.setText(txtDSFileRowSeparators->text());
    accept();
}
