#include "Controls.h"
#include "FileDialogSpy.h"
#include "FixedMeasures.h"
#include "MessageBoxSpy.h"
#include "NamedMakers.h"
#include "WindowChecks.h"
#include "WorkbookFixtures.h"

#include "wizard/PreviewList.h"
#include "wizard/SourcePage.h"
#include "wizard/frmExeTask.h"
#include "wizard/frmMain.h"
#include "wizard/frmRowSeparators.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <sys/stat.h>

namespace {

const QString kOpenError = QStringLiteral("There was an error opening the file!");
const QString kRowSeparatorError =
    QStringLiteral("There was an error reading from the file! The most probable reason is that "
                   "you've specified an invalid row separator!");
const QString kReadError = QStringLiteral("There was an error reading the file!");
const QString kFillIn = QStringLiteral("Please fill in all parameters before you press Next");

// Runs action on the next modal dialog once it is up.
template <typename Dialog> void whenModal(std::function<void(Dialog&)> action) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            action(*dialog);
            // A failed check inside action returns early: close the dialog anyway.
            if (dialog->isVisible())
                dialog->reject();
        }
    });
    timer->start();
}

} // namespace

class tst_TextSourceWizard : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    FixedMeasures m_measures;
    std::unique_ptr<frmMain> m_window;

    QString writeFile(const QString& name, const QByteArray& content) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write fixture");
        return path;
    }

    QTreeWidget& list() { return *control<QTreeWidget>(*m_window, "lstRDData"); }

    // Page 1 set for a semicolon-separated file.
    void pointAt(const QString& path, bool header) {
        control<QLineEdit>(*m_window, "txtDSFilename")->setText(path);
        control<QLineEdit>(*m_window, "txtDSFileColSeparators")->setText(QStringLiteral(";"));
        control<QCheckBox>(*m_window, "txtDSFirstrowISColumn")->setChecked(header);
    }

    QStringList headers() {
        QStringList names;
        for (int n = 1; n <= PreviewList::columnCount(list()); ++n)
            names.append(PreviewList::columnName(list(), n));
        return names;
    }

private slots:
    void init() {
        WizardServices services;
        services.measures = &m_measures;
        m_window = std::make_unique<frmMain>(services);
        QVERIFY(m_window->Form_Load());
        m_window->show();
        m_window->btnNext->click();
        QCOMPARE(m_window->intCurrentPage(), WizardPage(1));
    }

    void cleanup() {
        m_window.reset();
        frmExeTask::unload();
        QCOMPARE(leakedTopLevelWindows(), QStringList());
    }

    void pageOpensForATextFileWithoutDataAccess() {
        QVERIFY(control<QRadioButton>(*m_window, "optDSFile")->isChecked());
        QVERIFY(!control<QRadioButton>(*m_window, "optDSODBC")->isEnabled());
        QVERIFY(control<QLineEdit>(*m_window, "txtDSFilename")->isEnabled());
        QVERIFY(!control<QLineEdit>(*m_window, "txtDSConnectionString")->isEnabled());
        QVERIFY(!control<QPushButton>(*m_window, "btnDSConnectionstringBuild")->isEnabled());
        QCOMPARE(control<QLineEdit>(*m_window, "txtDSFileRowSeparators")->text(),
                 QStringLiteral("[cr][lf]"));
    }

    void builderFollowsDataLinks_data() {
        QTest::addColumn<bool>("links");
        QTest::newRow("data access only") << false;
        QTest::newRow("data access and data links") << true;
    }

    void builderFollowsDataLinks() {
        QFETCH(bool, links);
        SourcePage fresh(NamedDataLinksMaker());
        fresh.prepare(true, links);
        QVERIFY(control<QRadioButton>(fresh, "optDSODBC")->isChecked());
        QCOMPARE(control<QPushButton>(fresh, "btnDSConnectionstringBuild")->isEnabled(), links);
        control<QLineEdit>(fresh, "txtDSConnectionString")->setText(QStringLiteral("DSN=x"));
        control<QRadioButton>(fresh, "optDSFile")->click();
        QVERIFY(!control<QPushButton>(fresh, "btnDSConnectionstringBuild")->isEnabled());
        QVERIFY(control<QLineEdit>(fresh, "txtDSFilename")->isEnabled());
        control<QRadioButton>(fresh, "optDSODBC")->click();
        QCOMPARE(control<QPushButton>(fresh, "btnDSConnectionstringBuild")->isEnabled(), links);
        QVERIFY(!control<QLineEdit>(fresh, "txtDSFilename")->isEnabled());
        QCOMPARE(control<QLineEdit>(fresh, "txtDSConnectionString")->text(),
                 QStringLiteral("DSN=x"));
    }

    void tokenButtonsWriteNotation() {
        control<QPushButton>(*m_window, "btnDSColTab")->click();
        control<QPushButton>(*m_window, "btnDSColTab")->click();
        QCOMPARE(control<QLineEdit>(*m_window, "txtDSFileColSeparators")->text(),
                 QStringLiteral("[tab][tab]"));
        control<QLineEdit>(*m_window, "txtDSFileColSeparators")->setText(QStringLiteral(";"));
        control<QLineEdit>(*m_window, "txtDSFileColSeparators")->setCursorPosition(0);
        control<QPushButton>(*m_window, "btnDSColcr")->click();
        control<QPushButton>(*m_window, "btnDSCollf")->click();
        QCOMPARE(control<QLineEdit>(*m_window, "txtDSFileColSeparators")->text(),
                 QStringLiteral(";[cr][lf]"));
        control<QLineEdit>(*m_window, "txtDSFileRowSeparators")->setText(QStringLiteral("|"));
        control<QPushButton>(*m_window, "btnDSRowStandard")->click();
        QCOMPARE(control<QLineEdit>(*m_window, "txtDSFileRowSeparators")->text(),
                 QStringLiteral("[cr][lf]"));
    }

    void rowSeparatorDialogWritesOnlyOnOk() {
        whenModal<frmRowSeparators>([](frmRowSeparators& d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("Select Row Separators"));
            QCOMPARE(d.txtDSFileRowSeparators->text(), QStringLiteral("[cr][lf]"));
            d.btnDSRowlf->click();
            d.btnCancel->click();
        });
        control<QPushButton>(*m_window, "btnDSRowAdvanced")->click();
        QCOMPARE(control<QLineEdit>(*m_window, "txtDSFileRowSeparators")->text(),
                 QStringLiteral("[cr][lf]"));

        whenModal<frmRowSeparators>([](frmRowSeparators& d) {
            d.btnDSRowTab->click();
            d.btnDSRowcr->click();
            d.btnDSRowlf->click();
            d.btnOK->click();
        });
        control<QPushButton>(*m_window, "btnDSRowAdvanced")->click();
        QCOMPARE(control<QLineEdit>(*m_window, "txtDSFileRowSeparators")->text(),
                 QStringLiteral("[cr][lf][tab][cr][lf]"));

        QString shown;
        whenModal<frmRowSeparators>([&shown](frmRowSeparators& d) {
            shown = d.txtDSFileRowSeparators->text();
            QTest::keyClick(&d, Qt::Key_Escape);
        });
        control<QPushButton>(*m_window, "btnDSRowAdvanced")->click();
        QCOMPARE(shown, QStringLiteral("[cr][lf][tab][cr][lf]"));
    }

    void browseFillsTheNameAndCancelKeepsIt() {
        FileDialogSpy dialogs;
        const QString chosen = writeFile(QStringLiteral("chosen.csv"), "a\r\n");
        control<QLineEdit>(*m_window, "txtDSFilename")->setText(QStringLiteral("typed.csv"));
        dialogs.cancelNext();
        control<QPushButton>(*m_window, "btnDSFilenameBrowse")->click();
        QCOMPARE(control<QLineEdit>(*m_window, "txtDSFilename")->text(),
                 QStringLiteral("typed.csv"));

        dialogs.setNextFileName(chosen);
        control<QPushButton>(*m_window, "btnDSFilenameBrowse")->click();
        QCOMPARE(control<QLineEdit>(*m_window, "txtDSFilename")->text(), chosen);
        dialogs.cancelNext();
        control<QPushButton>(*m_window, "btnDSFilenameBrowse")->click();
        QCOMPARE(control<QLineEdit>(*m_window, "txtDSFilename")->text(), chosen);

        QCOMPARE(dialogs.requests().size(), 3);
        const FileDialog::Request& first = dialogs.requests().at(0);
        QVERIFY(first.mustExist);
        QVERIFY(first.title.isEmpty());
        QCOMPARE(first.filter, QStringLiteral("All files (*)"));
        QCOMPARE(first.fileName, QString());
        QCOMPARE(dialogs.requests().at(2).fileName, chosen);
    }

    void emptyFieldsRefuseWithoutBusyWindow() {
        MessageBoxSpy boxes;
        bool busyShown = true;
        boxes.onShow(
            [&busyShown](const MessageBoxSpy::Shown&) { busyShown = frmExeTask::isLoaded(); });
        control<QLineEdit>(*m_window, "txtDSFilename")->setText(QStringLiteral("x.csv"));
        m_window->btnNext->click();
        QCOMPARE(boxes.texts(), QStringList{kFillIn});
        QVERIFY(!busyShown);
        QCOMPARE(m_window->intCurrentPage(), WizardPage(1));
    }

    void loadsTheFirstTenRowsWithNames() {
        MessageBoxSpy boxes;
        QByteArray content = "\xEF\xBB\xBFName;EMail\r\n";
        for (int i = 1; i <= 12; ++i)
            content += "Ren\xC3\xA9 " + QByteArray::number(i) + ";r" + QByteArray::number(i) +
                       "@x.org;extra\r\n";
        pointAt(writeFile(QStringLiteral("twelve.csv"), content), true);
        m_window->btnNext->click();
        QVERIFY(boxes.texts().isEmpty());
        QCOMPARE(m_window->intCurrentPage(), WizardPage(2));
        QVERIFY(!frmExeTask::isLoaded());
        QCOMPARE(headers(), QStringList({"Name", "EMail", "Column 3"}));
        QCOMPARE(list().topLevelItemCount(), 10);
        QCOMPARE(list().topLevelItem(0)->text(0), QStringLiteral("René 1"));
        QCOMPARE(list().topLevelItem(9)->text(1), QStringLiteral("r10@x.org"));
        QCOMPARE(PreviewList::emailColumn(list()), 0);
        // Expansion never writes the boxes back.
        m_window->btnBack->click();
        QCOMPARE(control<QLineEdit>(*m_window, "txtDSFileRowSeparators")->text(),
                 QStringLiteral("[cr][lf]"));
        QCOMPARE(control<QLineEdit>(*m_window, "txtDSFileColSeparators")->text(),
                 QStringLiteral(";"));
    }

    void withoutHeaderColumnsAreNumbered() {
        MessageBoxSpy boxes;
        pointAt(writeFile(QStringLiteral("plain.tsv"), "a\tb\r\nc\td\te\tf\r\n"), false);
        control<QLineEdit>(*m_window, "txtDSFileColSeparators")->clear();
        control<QPushButton>(*m_window, "btnDSColTab")->click();
        m_window->btnNext->click();
        QCOMPARE(m_window->intCurrentPage(), WizardPage(2));
        QCOMPARE(headers(), QStringList({"Column 1", "Column 2", "Column 3", "Column 4"}));
        QCOMPARE(list().topLevelItem(0)->text(3), QString());
        QCOMPARE(list().topLevelItem(1)->text(3), QStringLiteral("f"));
    }

    // Each failure shows its one message over the busy text of its stage and
    // leaves the wizard on page 1 with the list as the table says.
    void failuresStayOnPageOne_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("header");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("busyText");
        QTest::addColumn<int>("columnsAfter"); // -1: the previous preview stays
        QTest::addColumn<int>("rowsAfter");
        const QString opening = QStringLiteral("Opening file (should be just a sec)...");
        const QString reading = QStringLiteral("Reading file (may take a couple of sec)...");

        QTest::newRow("missing file")
            << "missing.csv" << QByteArray() << false << kOpenError << opening << -1 << -1;
        QTest::newRow("folder") << "" << QByteArray() << false << kOpenError << opening << -1 << -1;
        QTest::newRow("hidden file")
            << ".hidden.csv" << QByteArray("a;b\r\n") << false << kOpenError << opening << -1 << -1;
        QTest::newRow("wildcard") << "*.csv" << QByteArray() << false << kOpenError << opening << -1
                                  << -1;
        QTest::newRow("header meets the end") << "header.csv" << QByteArray("Name;Mail") << true
                                              << kRowSeparatorError << reading << 0 << 0;
        QTest::newRow("wrong row separator, small file, header")
            << "lf.csv" << QByteArray("Name;Mail\nA;a@x.org\n") << true << kRowSeparatorError
            << reading << 0 << 0;
        QTest::newRow("wrong row separator, large file")
            << "lf-large.csv" << QByteArray("a;b\n").repeated(5000) << false << kRowSeparatorError
            << reading << 0 << 0;
        QTest::newRow("row of 10,000 bytes after a good row")
            << "long.csv" << QByteArray("a;b\r\n") + QByteArray(9998, 'x') + "\r\n"
            << false << kRowSeparatorError << reading << 2 << 1;
        QTest::newRow("empty line") << "gap.csv" << QByteArray("a;b\r\n\r\nc;d\r\n") << false
                                    << kReadError << reading << 2 << 1;
    }

    void failuresStayOnPageOne() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, header);
        QFETCH(QString, message);
        QFETCH(QString, busyText);
        QFETCH(int, columnsAfter);
        QFETCH(int, rowsAfter);

        // A successful preview first, to see whether the failure keeps it.
        MessageBoxSpy boxes;
        pointAt(writeFile(QStringLiteral("good.csv"), "p;q;r\r\n"), false);
        m_window->btnNext->click();
        QCOMPARE(m_window->intCurrentPage(), WizardPage(2));
        m_window->btnBack->click();

        const QString path = m_dir.filePath(name);
        if (!content.isEmpty() || name.endsWith(QLatin1String("header.csv")))
            writeFile(name, content);
        pointAt(path, header);
        QString busyWhileShown;
        boxes.onShow([&busyWhileShown](const MessageBoxSpy::Shown&) {
            busyWhileShown = frmExeTask::isLoaded() ? frmExeTask::get().caption() : QString();
        });
        m_window->btnNext->click();
        QCOMPARE(boxes.texts(), QStringList{message});
        QCOMPARE(boxes.shown().constFirst().icon, MessageBox::Icon::Critical);
        QCOMPARE(busyWhileShown, busyText);
        QVERIFY(!frmExeTask::isLoaded());
        QCOMPARE(m_window->intCurrentPage(), WizardPage(1));
        QCOMPARE(control<QLineEdit>(*m_window, "txtDSFilename")->text(), path);
        QCOMPARE(PreviewList::columnCount(list()), columnsAfter < 0 ? 3 : columnsAfter);
        QCOMPARE(list().topLevelItemCount(), rowsAfter < 0 ? 1 : rowsAfter);
    }

    void specialFilesDoNotHang() {
        MessageBoxSpy boxes;
        const QString fifo = m_dir.filePath(QStringLiteral("pipe.csv"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        for (const QString& name : {fifo, QStringLiteral("/dev/zero")}) {
            pointAt(name, false);
            m_window->btnNext->click();
        }
        QCOMPARE(boxes.texts(), QStringList({kOpenError, kOpenError}));
        QCOMPARE(m_window->intCurrentPage(), WizardPage(1));
    }

    void emptyFileWithoutHeaderShowsAnEmptyList() {
        MessageBoxSpy boxes;
        pointAt(writeFile(QStringLiteral("empty.csv"), QByteArray()), false);
        m_window->btnNext->click();
        QVERIFY(boxes.texts().isEmpty());
        QCOMPARE(m_window->intCurrentPage(), WizardPage(2));
        QCOMPARE(PreviewList::columnCount(list()), 0);
        QCOMPARE(list().topLevelItemCount(), 0);
    }

    // A workbook's problem is told on page 1 and again, as the one message,
    // when Next reads it; the wizard stays on page 1.
    void workbookProblemsAreTold_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("words");
        QTest::newRow("legacy") << "legacy.xls" << "save it as .xlsx or .ods";
        QTest::newRow("encrypted") << "encrypted.xlsx" << "protected with a password";
        QTest::newRow("zip bomb") << "bomb-ratio.xlsx" << "more than 1 GB";
    }

    void workbookProblemsAreTold() {
        QFETCH(QString, file);
        QFETCH(QString, words);
        if (!QFile::exists(m_dir.filePath(file))) {
            const QString failed = makeWorkbooks(m_dir.path());
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
        }
        MessageBoxSpy boxes;
        control<QLineEdit>(*m_window, "txtDSFilename")->setText(m_dir.filePath(file));
        auto* note = control<QLabel>(*m_window, "lblDSFileNote");
        QTRY_VERIFY(note->isVisible());
        QVERIFY2(note->text().contains(words), qPrintable(note->text()));
        QVERIFY(!control<QComboBox>(*m_window, "cboDSFileSheet")->isEnabled());
        QVERIFY(!control<QLineEdit>(*m_window, "txtDSFileRowSeparators")->isEnabled());
        m_window->btnNext->click();
        QCOMPARE(boxes.texts().size(), 1);
        QVERIFY2(boxes.texts().first().contains(words), qPrintable(boxes.texts().first()));
        QCOMPARE(m_window->intCurrentPage(), WizardPage(1));
    }

    // Choosing a text file after a workbook gives the separators back.
    void textFileAfterWorkbookIsText() {
        const QString failed = makeWorkbooks(m_dir.path(), 3);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        auto* sheets = control<QComboBox>(*m_window, "cboDSFileSheet");
        control<QLineEdit>(*m_window, "txtDSFilename")->setText(m_dir.filePath("list.ods"));
        QTRY_COMPARE(sheets->count(), 1);
        QVERIFY(!control<QLineEdit>(*m_window, "txtDSFileColSeparators")->isEnabled());
        pointAt(writeFile(QStringLiteral("after.csv"), "a;b\r\n"), false);
        QCOMPARE(sheets->count(), 0);
        QVERIFY(!sheets->isEnabled());
        QVERIFY(control<QLineEdit>(*m_window, "txtDSFileColSeparators")->isEnabled());
        QVERIFY(!control<QLabel>(*m_window, "lblDSFileNote")->isVisible());
        m_window->btnNext->click();
        QCOMPARE(m_window->intCurrentPage(), WizardPage(2));
        QCOMPARE(headers(), QStringList({"Column 1", "Column 2"}));
    }

    void wrongRowSeparatorOnASmallFileShowsAnEmptyList() {
        MessageBoxSpy boxes;
        pointAt(writeFile(QStringLiteral("lf-small.csv"), "a;b\nc;d\n"), false);
        m_window->btnNext->click();
        QVERIFY(boxes.texts().isEmpty());
        QCOMPARE(m_window->intCurrentPage(), WizardPage(2));
        QCOMPARE(list().topLevelItemCount(), 0);
    }
};

QTEST_MAIN(tst_TextSourceWizard)
#include "tst_TextSourceWizard.moc"
