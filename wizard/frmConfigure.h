#pragma once

#include <QDialog>

class QPushButton;

// Explains how to prepare the mail side before a large sendout and opens a
// guide for each step.
class frmConfigure : public QDialog {
    Q_OBJECT

public:
    // The guides are topics of the given help file.
    explicit frmConfigure(QString helpFile, QWidget* parent = nullptr);

    void btnGuide1_Click();
    void btnGuide2_Click();

    QPushButton* btnGuide1;
    QPushButton* btnGuide2;
    QPushButton* btnClose;

private:
    QString m_helpFile;
};
