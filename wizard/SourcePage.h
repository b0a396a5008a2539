#pragma once

#include "source/DataAccess.h"
#include "source/ReceiverSourceSettings.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class SheetListLoader;

// Page 1: the kind of mail receiver source and its parameters.
class SourcePage : public QWidget {
    Q_OBJECT
public:
    // The build button asks makeDataLinks for a new builder on every click.
    explicit SourcePage(ado::DataLinksMaker makeDataLinks, QWidget* parent = nullptr);
    ~SourcePage() override;

    // Lays the page out from the availability of data access and of the
    // connection-string builder; runs once when the main window loads.
    void prepare(bool hasADO, bool hasDataLinks);
    // The source as the controls describe it now, separators expanded from
    // their notation. A file whose content is a workbook is a spreadsheet
    // source of the chosen sheet.
    ReceiverSourceSettings settings() const;
    // Finishes looking at the chosen file (whether it is a workbook, and its
    // sheets) while the window handles its events, so that settings tells
    // what the file is.
    void settle();
    // Puts a connection string into the page; the box shows it with its
    // password hidden.
    void setConnectionString(const QString& connectionString);

private:
    void optDSFile_Click();
    void optDSODBC_Click();
    void btnDSRowStandard_Click();
    void btnDSRowAdvanced_Click();
    void btnDSColTab_Click();
    void btnDSColcr_Click();
    void btnDSCollf_Click();
    void btnDSFilenameBrowse_Click();
    void btnDSConnectionstringBuild_Click();
    void fileNameChanged();
    void readSheets();
    void showSheets();
    void enableFileControls();

    QRadioButton* optDSODBC;
    QLabel* lblDSODBC1;
    QLineEdit* txtDSConnectionString;
    QPushButton* btnDSConnectionstringBuild;
    QLabel* lblDSODBC2;
    QPlainTextEdit* txtDSSQL;
    QRadioButton* optDSFile;
    QLabel* lblDSFile1;
    QLineEdit* txtDSFilename;
    QPushButton* btnDSFilenameBrowse;
    QLabel* lblDSFile2;
    QLineEdit* txtDSFileRowSeparators;
    QPushButton* btnDSRowStandard;
    QPushButton* btnDSRowAdvanced;
    QLabel* lblDSFile3;
    QLineEdit* txtDSFileColSeparators;
    QPushButton* btnDSColTab;
    QPushButton* btnDSColcr;
    QPushButton* btnDSCollf;
    QCheckBox* txtDSFirstrowISColumn;
    QLabel* lblDSFileSheet;
    QComboBox* cboDSFileSheet;
    QLabel* lblDSFileNote;

    QList<QWidget*> dataSourceControls() const;
    QList<QWidget*> textFileControls() const;
    QList<QWidget*> separatorControls() const;

    void appendColumnToken(const QString& token);
    void showConnectionString();

    ado::DataLinksMaker m_makeDataLinks;
    bool m_hasDataLinks = false;
    // The connection string as typed or built, password included.
    QString m_connectionString;
    // The browse dialog's file name, kept from one use to the next.
    QString m_browseFileName;
    // What the chosen file is: looked at a moment after its name last
    // changed, on a worker thread.
    QTimer* m_sheetTimer;
    SheetListLoader* m_sheets;
    bool m_isWorkbook = false;
};
