#include "wizard/SourcePage.h"

#include "platform/dialogs/FileDialog.h"
#include "source/ConnectionStringMask.h"
#include "source/DataAccess.h"
#include "source/ExpandSeparators.h"
#include "wizard/PageParts.h"
#include "wizard/SheetListLoader.h"
#include "wizard/frmExeTask.h"
#include "wizard/frmRowSeparators.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// How long the file name must stay as it is before the file is looked at.
constexpr int kFileNameSettleMs = 200;
// How long Next waits for that look before it shows the busy window.
constexpr int kQuickLookMs = 100;

const QString kWorkbookNote =
    QStringLiteral("This file is a workbook: its rows come from the sheet chosen here, and the "
                   "separators are not used.");

QLineEdit* lineEdit(QWidget* page, const QString& name, const QString& text = QString()) {
    auto* edit = new QLineEdit(text, page);
    edit->setObjectName(name);
    return edit;
}

QLabel* fieldLabel(QWidget* page, const QString& name, const QString& text) {
    auto* label = new QLabel(text, page);
    label->setObjectName(name);
    return label;
}

QPushButton* smallButton(QWidget* page, const QString& name, const QString& caption) {
    QPushButton* b = PageParts::button(page, name, caption);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (caption == QLatin1String(".."))
        b->setFixedWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 16);
    return b;
}

} // namespace

SourcePage::SourcePage(ado::DataLinksMaker makeDataLinks, QWidget* parent)
    : QWidget(parent), m_makeDataLinks(std::move(makeDataLinks)) {
    setObjectName(QStringLiteral("picWiz_1"));

    optDSODBC = new QRadioButton(
        QStringLiteral("Database using ODBC/OLE (MS Access, MS SQL Server, ORACLE etc.)"), this);
    optDSODBC->setObjectName(QStringLiteral("optDSODBC"));
    optDSODBC->setChecked(true);
    lblDSODBC1 =
        fieldLabel(this, QStringLiteral("lblDSODBC1"), QStringLiteral("Connectionstring:"));
    txtDSConnectionString = lineEdit(this, QStringLiteral("txtDSConnectionString"));
    btnDSConnectionstringBuild =
        smallButton(this, QStringLiteral("btnDSConnectionstringBuild"), QStringLiteral(".."));
    lblDSODBC2 = fieldLabel(this, QStringLiteral("lblDSODBC2"), QStringLiteral("SQL Statement:"));
    txtDSSQL = new QPlainTextEdit(this);
    txtDSSQL->setObjectName(QStringLiteral("txtDSSQL"));
    txtDSSQL->setTabChangesFocus(true);
    txtDSSQL->setFixedHeight(txtDSSQL->fontMetrics().lineSpacing() * 3 + 12);

    optDSFile = new QRadioButton(QStringLiteral("Separated textfile"), this);
    optDSFile->setObjectName(QStringLiteral("optDSFile"));
    lblDSFile1 = fieldLabel(this, QStringLiteral("lblDSFile1"), QStringLiteral("Filename:"));
    txtDSFilename = lineEdit(this, QStringLiteral("txtDSFilename"));
    btnDSFilenameBrowse =
        smallButton(this, QStringLiteral("btnDSFilenameBrowse"), QStringLiteral(".."));
    lblDSFile2 =
        fieldLabel(this, QStringLiteral("lblDSFile2"), QStringLiteral("Rows are separated with:"));
    txtDSFileRowSeparators =
        lineEdit(this, QStringLiteral("txtDSFileRowSeparators"), QStringLiteral("[cr][lf]"));
    btnDSRowStandard =
        smallButton(this, QStringLiteral("btnDSRowStandard"), QStringLiteral("STANDARD"));
    btnDSRowAdvanced = smallButton(this, QStringLiteral("btnDSRowAdvanced"), QStringLiteral(".."));
    lblDSFile3 = fieldLabel(this, QStringLiteral("lblDSFile3"),
                            QStringLiteral("Columns are separated with:"));
    txtDSFileColSeparators = lineEdit(this, QStringLiteral("txtDSFileColSeparators"));
    btnDSColTab = smallButton(this, QStringLiteral("btnDSColTab"), QStringLiteral("TAB"));
    btnDSColcr = smallButton(this, QStringLiteral("btnDSColcr"), QStringLiteral("CR"));
    btnDSCollf = smallButton(this, QStringLiteral("btnDSCollf"), QStringLiteral("LF"));
    txtDSFirstrowISColumn = new QCheckBox(QStringLiteral("First row contain columnnames:"), this);
    txtDSFirstrowISColumn->setObjectName(QStringLiteral("txtDSFirstrowISColumn"));
    txtDSFirstrowISColumn->setLayoutDirection(Qt::RightToLeft);
    lblDSFileSheet = fieldLabel(this, QStringLiteral("lblDSFileSheet"), QStringLiteral("Sheet:"));
    cboDSFileSheet = new QComboBox(this);
    cboDSFileSheet->setObjectName(QStringLiteral("cboDSFileSheet"));
    lblDSFileNote = fieldLabel(this, QStringLiteral("lblDSFileNote"), QString());
    lblDSFileNote->setWordWrap(true);
    lblDSFileNote->hide();
    m_sheetTimer = new QTimer(this);
    m_sheetTimer->setSingleShot(true);
    m_sheetTimer->setInterval(kFileNameSettleMs);
    m_sheets = new SheetListLoader(this);

    lblDSODBC1->setBuddy(txtDSConnectionString);
    lblDSODBC2->setBuddy(txtDSSQL);
    lblDSFile1->setBuddy(txtDSFilename);
    lblDSFile2->setBuddy(txtDSFileRowSeparators);
    lblDSFile3->setBuddy(txtDSFileColSeparators);
    lblDSFileSheet->setBuddy(cboDSFileSheet);
    PageParts::explain(btnDSConnectionstringBuild, QStringLiteral("Build connection string"),
                       QStringLiteral("Build the connection string with a dialog"));
    PageParts::explain(btnDSFilenameBrowse, QStringLiteral("Browse for the file"),
                       QStringLiteral("Choose the receiver file with a file dialog"));
    PageParts::explain(btnDSRowStandard, QStringLiteral("Standard row separators"),
                       QStringLiteral("Separate rows with CR LF ([cr][lf])"));
    PageParts::explain(btnDSRowAdvanced, QStringLiteral("Choose row separators"),
                       QStringLiteral("Compose the row separators in a dialog"));
    PageParts::explainSeparatorButtons(btnDSColTab, btnDSColcr, btnDSCollf,
                                       QStringLiteral("the column separators"));

    auto* kinds = new QButtonGroup(this);
    kinds->addButton(optDSODBC);
    kinds->addButton(optDSFile);

    auto* grid = new QGridLayout;
    grid->setColumnMinimumWidth(0, 24);
    grid->setColumnStretch(2, 1);
    int row = 0;
    grid->addWidget(optDSODBC, row++, 0, 1, 4);
    grid->addWidget(lblDSODBC1, row, 1);
    grid->addWidget(txtDSConnectionString, row, 2);
    grid->addWidget(btnDSConnectionstringBuild, row++, 3, Qt::AlignLeft);
    grid->addWidget(lblDSODBC2, row, 1, Qt::AlignTop);
    grid->addWidget(txtDSSQL, row++, 2);
    grid->addWidget(optDSFile, row++, 0, 1, 4);
    grid->addWidget(lblDSFile1, row, 1);
    grid->addWidget(txtDSFilename, row, 2);
    grid->addWidget(btnDSFilenameBrowse, row++, 3, Qt::AlignLeft);
    grid->addWidget(lblDSFile2, row, 1);
    grid->addWidget(txtDSFileRowSeparators, row, 2);
    auto* rowButtons = new QHBoxLayout;
    rowButtons->addWidget(btnDSRowStandard);
    rowButtons->addWidget(btnDSRowAdvanced);
    grid->addLayout(rowButtons, row++, 3, Qt::AlignLeft);
    grid->addWidget(lblDSFile3, row, 1);
    grid->addWidget(txtDSFileColSeparators, row, 2);
    auto* colButtons = new QHBoxLayout;
    colButtons->addWidget(btnDSColTab);
    colButtons->addWidget(btnDSColcr);
    colButtons->addWidget(btnDSCollf);
    grid->addLayout(colButtons, row++, 3, Qt::AlignLeft);
    grid->addWidget(lblDSFileSheet, row, 1);
    grid->addWidget(cboDSFileSheet, row++, 2);
    grid->addWidget(lblDSFileNote, row++, 1, 1, 3);
    grid->addWidget(txtDSFirstrowISColumn, row++, 1, 1, 2, Qt::AlignLeft);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageParts::title(this, QStringLiteral("Label4"),
                                       QStringLiteral("Select mail receiver source")));
    layout->addWidget(PageParts::text(
        this, QStringLiteral("Label3"),
        QStringLiteral("Select from where you wish to get the list of receivers. You will at a "
                       "later step format this input.")));
    layout->addLayout(grid);
    layout->addStretch();

    connect(optDSFile, &QRadioButton::clicked, this, &SourcePage::optDSFile_Click);
    connect(optDSODBC, &QRadioButton::clicked, this, &SourcePage::optDSODBC_Click);
    connect(btnDSRowStandard, &QPushButton::clicked, this, &SourcePage::btnDSRowStandard_Click);
    connect(btnDSRowAdvanced, &QPushButton::clicked, this, &SourcePage::btnDSRowAdvanced_Click);
    connect(btnDSColTab, &QPushButton::clicked, this, &SourcePage::btnDSColTab_Click);
    connect(btnDSColcr, &QPushButton::clicked, this, &SourcePage::btnDSColcr_Click);
    connect(btnDSCollf, &QPushButton::clicked, this, &SourcePage::btnDSCollf_Click);
    connect(btnDSFilenameBrowse, &QPushButton::clicked, this,
            &SourcePage::btnDSFilenameBrowse_Click);
    connect(btnDSConnectionstringBuild, &QPushButton::clicked, this,
            &SourcePage::btnDSConnectionstringBuild_Click);
    connect(txtDSFilename, &QLineEdit::textChanged, this, &SourcePage::fileNameChanged);
    connect(m_sheetTimer, &QTimer::timeout, this, &SourcePage::readSheets);
    connect(m_sheets, &SheetListLoader::finished, this, &SourcePage::showSheets);
    // The box shows the connection string with its password hidden; the real
    // text is kept here. An edit replaces the hidden password only where the
    // user changed it. While the user types, the box shows what they type; it
    // is hidden again once they leave the box.
    connect(txtDSConnectionString, &QLineEdit::textChanged, this, [this](const QString& shown) {
        m_connectionString = ConnectionStringMask::unmasked(shown, m_connectionString);
        if (!txtDSConnectionString->hasFocus())
            showConnectionString();
    });
    connect(txtDSConnectionString, &QLineEdit::editingFinished, this,
            [this] { showConnectionString(); });
}

SourcePage::~SourcePage() {
    // The box loses the focus while the page's widgets are torn down; its
    // signals must not reach the page once the page is gone.
    txtDSConnectionString->disconnect(this);
}

void SourcePage::setConnectionString(const QString& connectionString) {
    m_connectionString = connectionString;
    showConnectionString();
}

void SourcePage::showConnectionString() {
    const QString shown = ConnectionStringMask::masked(m_connectionString);
    if (txtDSConnectionString->text() != shown)
        txtDSConnectionString->setText(shown);
}

QList<QWidget*> SourcePage::dataSourceControls() const {
    return {lblDSODBC1, lblDSODBC2, txtDSSQL, txtDSConnectionString};
}

QList<QWidget*> SourcePage::textFileControls() const {
    return {txtDSFirstrowISColumn,
            lblDSFile1,
            lblDSFile2,
            lblDSFile3,
            txtDSFilename,
            btnDSFilenameBrowse,
            txtDSFileRowSeparators,
            txtDSFileColSeparators,
            btnDSRowStandard,
            btnDSRowAdvanced,
            btnDSColcr,
            btnDSCollf,
            btnDSColTab,
            lblDSFileSheet,
            cboDSFileSheet};
}

QList<QWidget*> SourcePage::separatorControls() const {
    return {lblDSFile2,
            lblDSFile3,
            txtDSFileRowSeparators,
            txtDSFileColSeparators,
            btnDSRowStandard,
            btnDSRowAdvanced,
            btnDSColcr,
            btnDSCollf,
            btnDSColTab};
}

void SourcePage::enableFileControls() {
    const bool file = optDSFile->isChecked();
    for (QWidget* w : textFileControls())
        w->setEnabled(file);
    // A workbook has no separators; a text file has no sheets.
    for (QWidget* w : separatorControls())
        w->setEnabled(file && !m_isWorkbook);
    const bool sheets = file && m_isWorkbook && cboDSFileSheet->count() > 0;
    lblDSFileSheet->setEnabled(sheets);
    cboDSFileSheet->setEnabled(sheets);
}

void SourcePage::fileNameChanged() {
    // Until the new file has been looked at, it is taken for a text file.
    m_isWorkbook = false;
    cboDSFileSheet->clear();
    lblDSFileNote->clear();
    lblDSFileNote->hide();
    enableFileControls();
    m_sheetTimer->start();
}

void SourcePage::readSheets() {
    m_sheetTimer->stop();
    m_sheets->start(txtDSFilename->text());
}

void SourcePage::showSheets() {
    if (m_sheets->path() != txtDSFilename->text())
        return;
    const SheetList& list = m_sheets->result();
    m_isWorkbook = list.workbook;
    cboDSFileSheet->clear();
    for (const SheetInfo& sheet : list.sheets) {
        cboDSFileSheet->addItem(
            sheet.hidden ? QStringLiteral("%1 (hidden)").arg(sheet.name) : sheet.name, sheet.name);
    }
    const int first = cboDSFileSheet->findData(Workbook::firstVisible(list.sheets));
    cboDSFileSheet->setCurrentIndex(first >= 0 ? first : 0);
    lblDSFileNote->setText(list.problem.isEmpty() ? kWorkbookNote : list.problem);
    lblDSFileNote->setVisible(m_isWorkbook);
    enableFileControls();
}

void SourcePage::settle() {
    if (m_sheetTimer->isActive())
        readSheets();
    // Most files are told at once; the busy window shows only for a long read.
    if (m_sheets->waitForFinished(kQuickLookMs))
        return;
    BusyScope busy(QStringLiteral("Reading the workbook..."));
    m_sheets->waitForFinished();
}

void SourcePage::prepare(bool hasADO, bool hasDataLinks) {
    m_hasDataLinks = hasDataLinks;
    btnDSConnectionstringBuild->setEnabled(hasDataLinks);
    if (hasADO) {
        optDSODBC->setChecked(true);
        optDSODBC_Click();
    } else {
        optDSODBC->setEnabled(false);
        optDSFile->setChecked(true);
        optDSFile_Click();
    }
}

void SourcePage::optDSFile_Click() {
    if (!optDSFile->isChecked())
        return;
    for (QWidget* w : dataSourceControls())
        w->setEnabled(false);
    btnDSConnectionstringBuild->setEnabled(false);
    enableFileControls();
}

void SourcePage::optDSODBC_Click() {
    if (!optDSODBC->isChecked())
        return;
    for (QWidget* w : dataSourceControls())
        w->setEnabled(true);
    if (m_hasDataLinks)
        btnDSConnectionstringBuild->setEnabled(true);
    enableFileControls();
}

ReceiverSourceSettings SourcePage::settings() const {
    // Both kinds' fields are kept, as the page keeps them; the kind decides
    // which are read.
    ReceiverSourceSettings source = ReceiverSourceSettings::textFile(
        txtDSFilename->text(), ExpandSeparators(txtDSFileRowSeparators->text()),
        ExpandSeparators(txtDSFileColSeparators->text()), txtDSFirstrowISColumn->isChecked());
    source.connectionString = m_connectionString;
    source.statement = txtDSSQL->toPlainText();
    if (optDSODBC->isChecked()) {
        source.kind = ReceiverSourceSettings::Kind::DataSource;
    } else if (m_isWorkbook) {
        source.kind = ReceiverSourceSettings::Kind::Spreadsheet;
        source.sheetName = cboDSFileSheet->currentData().toString();
    }
    return source;
}

void SourcePage::btnDSRowStandard_Click() {
    txtDSFileRowSeparators->setText(QStringLiteral("[cr][lf]"));
}

void SourcePage::btnDSRowAdvanced_Click() {
    frmRowSeparators dialog(*txtDSFileRowSeparators, window());
    dialog.exec();
}

void SourcePage::appendColumnToken(const QString& token) {
    txtDSFileColSeparators->setText(txtDSFileColSeparators->text() + token);
}

void SourcePage::btnDSColTab_Click() {
    appendColumnToken(QStringLiteral("[tab]"));
}

void SourcePage::btnDSColcr_Click() {
    appendColumnToken(QStringLiteral("[cr]"));
}

void SourcePage::btnDSCollf_Click() {
    appendColumnToken(QStringLiteral("[lf]"));
}

void SourcePage::btnDSFilenameBrowse_Click() {
    FileDialog::Request request;
    request.parent = window();
    request.filter = QStringLiteral("All files (*)");
    request.fileName = m_browseFileName;
    request.mustExist = true;
    const std::optional<QString> chosen = FileDialog::getOpenFileName(request);
    // Cancel keeps what the box holds.
    if (!chosen)
        return;
    m_browseFileName = *chosen;
    txtDSFilename->setText(*chosen);
}

void SourcePage::btnDSConnectionstringBuild_Click() {
    // A builder that cannot be made, or a cancelled dialog, leaves the box as
    // it is and says nothing.
    try {
        const std::shared_ptr<ado::DataLinks> builder =
            m_makeDataLinks ? m_makeDataLinks() : nullptr;
        if (!builder)
            return;
        const QString built = builder->PromptNew();
        if (!built.isEmpty())
            setConnectionString(built);
    } catch (const std::exception&) {
    }
}
