#pragma once

#include "sendout/RowCheck.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;

// Shows what the check of all rows found, row by row, with the size of the
// sendout, and saves the list as a CSV file.
class frmCheckRows : public QDialog {
    Q_OBJECT
public:
    // stoppedEarly: the user stopped the reading, so the list covers the rows
    // read until then.
    frmCheckRows(const RowCheck& check, bool stoppedEarly, QWidget* owner);

    // Asks for a file and writes the list to it; false when it was not written.
    bool btnCRSave_Click();

    QLabel* lblCRSummary;
    QTableWidget* lstCRFindings;
    QPushButton* btnCRSave;
    QPushButton* btnCRClose;

private:
    QString m_csv;
};
