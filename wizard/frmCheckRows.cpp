#include "wizard/frmCheckRows.h"

#include "platform/dialogs/FileDialog.h"
#include "platform/dialogs/MessageBox.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>

frmCheckRows::frmCheckRows(const RowCheck& check, bool stoppedEarly, QWidget* owner)
    : QDialog(owner), m_csv(check.toCsv()) {
    setObjectName(QStringLiteral("frmCheckRows"));
    setWindowTitle(QStringLiteral("Check all rows"));
    setWindowModality(Qt::WindowModal);

    const QList<RowCheck::Finding> findings = check.findings();
    const qsizetype count = findings.size();
    const qint64 found = count + check.findingsLeftOut();
    QString summary = found == 0   ? QStringLiteral("Nothing was found to correct.")
                      : found == 1 ? QStringLiteral("One thing was found to look at.")
                                   : QStringLiteral("%1 things were found to look at.").arg(found);
    if (stoppedEarly)
        summary += QStringLiteral(" The check was stopped: only the rows read until then were "
                                  "checked.");
    lblCRSummary = new QLabel(summary + QLatin1Char('\n') + check.totalText(), this);
    lblCRSummary->setObjectName(QStringLiteral("lblCRSummary"));
    lblCRSummary->setWordWrap(true);

    lstCRFindings = new QTableWidget(int(count), 2, this);
    lstCRFindings->setObjectName(QStringLiteral("lstCRFindings"));
    lstCRFindings->setAccessibleName(QStringLiteral("Findings"));
    lstCRFindings->setHorizontalHeaderLabels({QStringLiteral("Row"), QStringLiteral("Problem")});
    lstCRFindings->verticalHeader()->hide();
    lstCRFindings->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstCRFindings->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstCRFindings->horizontalHeader()->setStretchLastSection(true);
    lstCRFindings->setWordWrap(true);
    for (int i = 0; i < count; ++i) {
        const RowCheck::Finding& finding = findings.at(i);
        auto* row = new QTableWidgetItem(finding.row > 0 ? QString::number(finding.row)
                                                         : QStringLiteral("draft"));
        row->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        lstCRFindings->setItem(i, 0, row);
        lstCRFindings->setItem(i, 1, new QTableWidgetItem(finding.problem));
    }
    lstCRFindings->resizeColumnToContents(0);

    btnCRSave = new QPushButton(QStringLiteral("&Save as CSV..."), this);
    btnCRSave->setObjectName(QStringLiteral("btnCRSave"));
    btnCRSave->setAutoDefault(false);
    btnCRClose = new QPushButton(QStringLiteral("Close"), this);
    btnCRClose->setObjectName(QStringLiteral("btnCRClose"));
    btnCRClose->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnCRSave);
    buttons->addStretch();
    buttons->addWidget(btnCRClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblCRSummary);
    layout->addWidget(lstCRFindings, 1);
    layout->addLayout(buttons);
    resize(640, 400);

    connect(btnCRSave, &QPushButton::clicked, this, &frmCheckRows::btnCRSave_Click);
    connect(btnCRClose, &QPushButton::clicked, this, &QDialog::accept);
}

bool frmCheckRows::btnCRSave_Click() {
    FileDialog::Request request{this, QStringLiteral("Save the list"),
                                QStringLiteral("CSV files (*.csv);;All files (*)"),
                                QStringLiteral("check.csv")};
    const std::optional<QString> path = FileDialog::getSaveFileName(request);
    if (!path)
        return false;
    const QByteArray bytes = m_csv.toUtf8();
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        MessageBox::critical(this, QStringLiteral("The list could not be saved to %1: %2")
                                       .arg(QDir::toNativeSeparators(*path), file.errorString()));
        return false;
    }
    return true;
}
