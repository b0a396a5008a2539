#include "WizardWindows.h"

#include "Controls.h"
#include "FakeWizardSteps.h"
#include "FixedMeasures.h"

#include "platform/odbc/ConnectionBuilderDialog.h"
#include "wizard/PreviewList.h"
#include "wizard/frmCheckRows.h"
#include "wizard/frmConfigure.h"
#include "wizard/frmExeTask.h"
#include "wizard/frmMain.h"
#include "wizard/frmRenameColumn.h"
#include "wizard/frmRowSeparators.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace {

void showAndVisit(QWidget& window, const QString& what,
                  const std::function<void(QWidget&, const QString&)>& visit) {
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        qFatal("%s was never shown", qPrintable(what));
    visit(window, what);
}

} // namespace

void visitWizardWindows(const std::function<void(QWidget& window, const QString& what)>& visit) {
    FixedMeasures measures;
    WizardServices services;
    services.measures = &measures;
    services.hasADO = true;
    services.hasDataLinks = true;
    frmMain window(services, std::make_unique<FakeWizardSteps>());
    if (!window.Form_Load())
        qFatal("the wizard did not load");
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        qFatal("the wizard was never shown");
    control<QLineEdit>(window, "txtDSFilename")->setText(QStringLiteral("/tmp/receivers.csv"));
    control<QLineEdit>(window, "txtDSFileColSeparators")->setText(QStringLiteral(";"));
    control<QLineEdit>(window, "txtDSConnectionString")->setText(QStringLiteral("DSN=people"));
    control<QPlainTextEdit>(window, "txtDSSQL")->setPlainText(QStringLiteral("SELECT * FROM people"));
    auto* list = control<QTreeWidget>(window, "lstRDData");
    PreviewList::fill(*list, {QStringLiteral("Name"), QStringLiteral("Mail")},
                      {{QStringLiteral("Ann"), QStringLiteral("ann@example.org")}});
    for (int page = 0; page < kPageCount; ++page) {
        window.ShowPage(WizardPage(page));
        if (window.intCurrentPage() != WizardPage(page))
            qFatal("the wizard did not reach page %d", page);
        visit(window, QStringLiteral("page %1").arg(page));
    }

    frmRenameColumn rename(*list, &window);
    rename.lngColumnNo = 2;
    rename.Form_Load();
    showAndVisit(rename, QStringLiteral("frmRenameColumn"), visit);
    rename.hide();

    RowCheck::Setup checkSetup;
    checkSetup.columnNames = {QStringLiteral("Name"), QStringLiteral("Mail")};
    checkSetup.emailColumn = 2;
    checkSetup.subject = QStringLiteral("Hello [Name], [Nickname]");
    RowCheck check(checkSetup);
    check.addRow({QString(), QStringLiteral("not an address")});
    frmCheckRows checked(check, false, &window);
    showAndVisit(checked, QStringLiteral("frmCheckRows"), visit);
    checked.hide();

    frmRowSeparators rows(*control<QLineEdit>(window, "txtDSFileRowSeparators"), &window);
    showAndVisit(rows, QStringLiteral("frmRowSeparators"), visit);
    rows.hide();

    ConnectionBuilderDialog builder(OdbcCatalog::read().value_or(OdbcCatalog{}), &window);
    showAndVisit(builder, QStringLiteral("ConnectionBuilderDialog"), visit);
    builder.hide();

    frmConfigure configure(QString(), &window);
    showAndVisit(configure, QStringLiteral("frmConfigure"), visit);
    configure.hide();

    {
        BusyScope busy(QStringLiteral("Reading file (may take a couple of sec)..."));
        if (!QTest::qWaitForWindowExposed(&frmExeTask::get()))
            qFatal("the busy window was never shown");
        visit(frmExeTask::get(), QStringLiteral("frmExeTask"));
    }
    window.hide();
}
