#include "Controls.h"
#include "FileDialogSpy.h"
#include "MailWizard.h"
#include "MessageBoxSpy.h"
#include "WindowChecks.h"

#include "letter/TrialSendout.h"
#include "platform/mail/RegisterMailComponent.h"
#include "platform/mail/automation/MailDisplay.h"
#include "wizard/PreviewList.h"
#include "wizard/frmCheckRows.h"
#include "wizard/frmExeTask.h"
#include "wizard/frmMain.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace outlook;

namespace {

const QString kCommunicationError =
    QStringLiteral("There was a communication error with Microsoft Outlook. Please check your "
                   "installation then try again!");
const QString kViewing = QStringLiteral("View the mailitem, then close it to resume the wizard.");

// Pearson's statistic of observed counts against equal expected counts.
double chiSquare(const QList<int>& counts) {
    double total = 0;
    for (int c : counts)
        total += c;
    const double expected = total / counts.size();
    double sum = 0;
    for (int c : counts)
        sum += (c - expected) * (c - expected) / expected;
    return sum;
}

// Upper 0.1% points of the chi-square distribution by degrees of freedom.
double chiSquareLimit(int degrees) {
    switch (degrees) {
    case 2:
        return 13.816;
    case 9:
        return 27.877;
    default:
        qFatal("no limit for %d degrees of freedom", degrees);
    }
}

struct Shown {
    QString to;
    QString subject;
    QString body;
    bool modal = false;
    QString busyText;
    QString cc;
    QString bcc;
    QString replyTo;
    QStringList attachments;
};

// Stands in for the user in front of the item window while it lives.
class Viewer {
public:
    Viewer()
        : m_hook([this](MailItem& item, bool modal) {
              shown.append({item.To(), item.Subject(), item.HTMLBody(), modal,
                            frmExeTask::isLoaded() ? frmExeTask::get().caption() : QString(),
                            item.CC(), item.BCC(), item.ReplyTo(), item.Attachments()});
          }) {}
    QList<Shown> shown;

private:
    MailDisplay::ItemOverride m_hook;
};

} // namespace

class tst_TrialSendout : public QObject {
    Q_OBJECT

    // Page 4 with one draft selected; gives the draft's entry id.
    static QString toPage4(MailWizard& mw, const QString& subject, const QString& body) {
        const QString id = mw.addDraft(subject, body);
        if (!mw.next())
            return QString();
        mw.drafts().setCurrentIndex(0);
        if (!mw.next())
            return QString();
        return id;
    }

    static void show(MailWizard& mw) {
        QTest::mouseClick(control<QPushButton>(mw.wizard(), "btnTSShow"), Qt::LeftButton);
    }

private slots:
    void initTestCase() {
        MailComponentOptions options;
        options.deliver = false;
        RegisterMailComponent(options);
    }
    void cleanup() {
        frmExeTask::unload();
        QCOMPARE(leakedTopLevelWindows(), QStringList());
    }

    void chooseRow_data();
    void chooseRow();
    void chosenRowsAreUniform();
    void showsAMergedCopyAndMovesItToDeletedItems();
    void rowChoiceOverManyPressesIsUniform();
    void renamedColumnChangesThePlaceholders();
    void failuresShowTheMessage_data();
    void failuresShowTheMessage();
    void emptyPreviewIsToldNotDrawnForever();
    void sampleShowsTheRowsAddressesAndFiles();
    void rowPickerShowsThatRowsLetter();
    void draftWithFaultyBlocksIsRefusedWithThePlace();
    void checkAllRowsListsProblemsAndSavesThem();
    void escStopsTheCheck();
};

void tst_TrialSendout::chooseRow_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<double>>("draws");
    QTest::addColumn<int>("row");   // 0: none
    QTest::addColumn<int>("drawn"); // how many draws were taken

    QTest::newRow("no rows, no draw") << 0 << QList<double>{0.5} << 0 << 0;
    QTest::newRow("one row") << 1 << QList<double>{0.5} << 1 << 1;
    // 0.25 * 2 = 0.5 rounds to 0 and 0.75 * 2 = 1.5 rounds to 2: both refused.
    QTest::newRow("one row, halves refused") << 1 << QList<double>{0.25, 0.75, 0.6} << 1 << 3;
    QTest::newRow("zero refused") << 3 << QList<double>{0.0, 0.1, 0.3} << 1 << 3;
    QTest::newRow("above the last row refused") << 3 << QList<double>{0.9, 0.74} << 3 << 2;
    QTest::newRow("half to even, down") << 3 << QList<double>{0.625} << 2 << 1;
    QTest::newRow("half to even, up") << 3 << QList<double>{0.375} << 2 << 1;
    QTest::newRow("3.5 goes to 4, refused") << 3 << QList<double>{0.875, 0.5} << 2 << 2;
    QTest::newRow("ten rows, the last") << 10 << QList<double>{10.4 / 11} << 10 << 1;
}

void tst_TrialSendout::chooseRow() {
    QFETCH(int, rows);
    QFETCH(QList<double>, draws);
    QFETCH(int, row);
    QFETCH(int, drawn);
    int taken = 0;
    const std::optional<int> chosen = TrialSendout::ChooseRow(rows, [&] {
        if (taken >= draws.size())
            qFatal("drew more often than expected");
        return draws.at(taken++);
    });
    QCOMPARE(chosen.value_or(0), row);
    QCOMPARE(taken, drawn);
}

void tst_TrialSendout::chosenRowsAreUniform() {
    QRandomGenerator generator(20261216);
    const int rows = 10;
    QList<int> counts(rows, 0);
    for (int i = 0; i < 100000; ++i)
        ++counts[*TrialSendout::ChooseRow(rows, [&] { return generator.generateDouble(); }) - 1];
    QVERIFY2(chiSquare(counts) < chiSquareLimit(rows - 1),
             qPrintable(QStringLiteral("counts %1").arg([&] {
                 QStringList s;
                 for (int c : counts)
                     s << QString::number(c);
                 return s.join(' ');
             }())));
}

void tst_TrialSendout::showsAMergedCopyAndMovesItToDeletedItems() {
    // One row, whose address the sendout would refuse: every press shows it anyway.
    MailWizard mw("FirstName;Mail;City\r\nAnn;ann at home;Oslo\r\n");
    const QString subject = QStringLiteral("Hello [firstname] from [City]");
    const QString body = QStringLiteral("<p>Dear [FIRSTNAME] <b>[Mail]</b> [Nickname]</p>");
    const QString draft = toPage4(mw, subject, body);
    QVERIFY(!draft.isEmpty());
    MessageBoxSpy boxes;
    Viewer viewer;

    for (int press = 1; press <= 3; ++press) {
        show(mw);
        QCOMPARE(viewer.shown.size(), press);
        const Shown& shown = viewer.shown.last();
        QVERIFY(shown.modal);
        QCOMPARE(shown.busyText, kViewing);
        QCOMPARE(shown.to, QStringLiteral("ann at home"));
        QCOMPARE(shown.subject, QStringLiteral("Hello Ann from Oslo"));
        QCOMPARE(shown.body, QStringLiteral("<p>Dear Ann <b>ann at home</b> [Nickname]</p>"));

        QCOMPARE(mw.count(olFolderDrafts), 1);
        QCOMPARE(mw.subjectsIn(olFolderDeletedItems), QStringList(press, shown.subject));
        QVERIFY(!frmExeTask::isLoaded());
        QCOMPARE(mw.wizard().intCurrentPage(), WizardPage(4));
    }
    QCOMPARE(boxes.texts(), QStringList());
    auto original = mw.mapi().GetItemFromID(draft);
    QCOMPARE(original->Subject(), subject);
    QCOMPARE(original->HTMLBody(), body);
    QCOMPARE(original->To(), QString());
}

void tst_TrialSendout::rowChoiceOverManyPressesIsUniform() {
    MailWizard mw("FirstName;Mail\r\nAnn;ann@x.org\r\nBob;bob@x.org\r\nCid;cid@x.org\r\n");
    QVERIFY(!toPage4(mw, QStringLiteral("For [FirstName]"), QString()).isEmpty());
    QRandomGenerator generator(7);
    mw.setUniformDraw([&] { return generator.generateDouble(); });
    Viewer viewer;

    const int presses = 150;
    for (int press = 0; press < presses; ++press)
        show(mw);

    QMap<QString, int> seen;
    for (const Shown& shown : viewer.shown)
        ++seen[shown.to];
    QCOMPARE(seen.keys(), QStringList({"ann@x.org", "bob@x.org", "cid@x.org"}));
    QVERIFY2(chiSquare(seen.values()) < chiSquareLimit(2),
             qPrintable(QStringLiteral("%1 %2 %3")
                            .arg(seen.value("ann@x.org"))
                            .arg(seen.value("bob@x.org"))
                            .arg(seen.value("cid@x.org"))));
    QCOMPARE(mw.count(olFolderDeletedItems), presses);
    QCOMPARE(mw.count(olFolderDrafts), 1);
}

void tst_TrialSendout::renamedColumnChangesThePlaceholders() {
    MailWizard mw("FirstName;Mail\r\nAnn;ann@x.org\r\n");
    QVERIFY(!toPage4(mw, QStringLiteral("[FirstName] / [Given]"), QString()).isEmpty());
    Viewer viewer;
    show(mw);

    QVERIFY(mw.back());
    QVERIFY(mw.back());
    PreviewList::describeColumn(*control<QTreeWidget>(mw.wizard(), "lstRDData"), 1,
                                QStringLiteral("Given"), false);
    QVERIFY(mw.next());
    QVERIFY(mw.next());
    show(mw);

    QCOMPARE(viewer.shown.size(), 2);
    QCOMPARE(viewer.shown[0].subject, QStringLiteral("Ann / [Given]"));
    QCOMPARE(viewer.shown[1].subject, QStringLiteral("[FirstName] / Ann"));
}

void tst_TrialSendout::failuresShowTheMessage_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("draft deleted for good") << "deleted";
    QTest::newRow("item window fails") << "display";
    QTest::newRow("no mail application") << "missing";
}

void tst_TrialSendout::failuresShowTheMessage() {
    QFETCH(QString, fault);
    MailWizard mw;
    const QString draft = toPage4(mw, QStringLiteral("For [FirstName]"), QString());
    QVERIFY(!draft.isEmpty());
    MessageBoxSpy boxes;
    int displays = 0;
    MailDisplay::ItemOverride user([&](MailItem&, bool) {
        ++displays;
        if (fault == "display")
            throw Error("the item window could not open");
    });
    if (fault == "deleted")
        mw.deleteForGood(draft);
    if (fault == "missing")
        mw.setOutlook(nullptr);

    show(mw);

    QCOMPARE(boxes.texts(), QStringList({kCommunicationError}));
    QCOMPARE(boxes.shown().first().icon, MessageBox::Icon::Critical);
    QVERIFY(!frmExeTask::isLoaded());
    QCOMPARE(mw.wizard().intCurrentPage(), WizardPage(4));
    QCOMPARE(mw.wizard().picWiz->currentIndex(), 4);
    QCOMPARE(displays, fault == "display" ? 1 : 0);
    QCOMPARE(mw.count(olFolderDeletedItems), 0);
}

void tst_TrialSendout::emptyPreviewIsToldNotDrawnForever() {
    // A file with the column names alone previews no row.
    MailWizard mw("FirstName;Mail\r\n");
    QCOMPARE(control<QTreeWidget>(mw.wizard(), "lstRDData")->topLevelItemCount(), 0);
    QVERIFY(!toPage4(mw, QStringLiteral("For [FirstName]"), QString()).isEmpty());
    MessageBoxSpy boxes;
    Viewer viewer;
    int draws = 0;
    mw.setUniformDraw([&] {
        if (++draws > 1000)
            qFatal("the trial keeps drawing");
        return 0.5;
    });

    show(mw);

    QCOMPARE(boxes.shown().size(), 1);
    QCOMPARE(boxes.shown().first().icon, MessageBox::Icon::Critical);
    QVERIFY(boxes.texts().first().contains(QStringLiteral("no rows")));
    QCOMPARE(draws, 0);
    QCOMPARE(viewer.shown.size(), 0);
    QCOMPARE(mw.count(olFolderDeletedItems), 0);
    QVERIFY(!frmExeTask::isLoaded());
    QCOMPARE(mw.wizard().intCurrentPage(), WizardPage(4));
}

void tst_TrialSendout::sampleShowsTheRowsAddressesAndFiles() {
    QTemporaryDir files;
    QFile invoice(files.filePath(QStringLiteral("invoice 7.pdf")));
    QVERIFY(invoice.open(QIODevice::WriteOnly) && invoice.write("%PDF") == 4);
    invoice.close();
    MailWizard mw(("FirstName;Mail;Invoice;Copy;Reply;Hidden\r\nAnn;ann@x.org;" +
                   invoice.fileName() + ";boss@x.org;desk@x.org;audit@x.org\r\n")
                      .toUtf8());
    QTreeWidget& list = *control<QTreeWidget>(mw.wizard(), "lstRDData");
    PreviewList::describeColumn(list, 3, QStringLiteral("Invoice"), false, ColumnRole::Attachments,
                                files.path());
    PreviewList::describeColumn(list, 4, QStringLiteral("Copy"), false, ColumnRole::Cc);
    PreviewList::describeColumn(list, 5, QStringLiteral("Reply"), false, ColumnRole::ReplyTo);
    PreviewList::describeColumn(list, 6, QStringLiteral("Hidden"), false, ColumnRole::Bcc);
    QVERIFY(!toPage4(mw, QStringLiteral("For [FirstName]"), QString()).isEmpty());
    Viewer viewer;
    show(mw);
    QCOMPARE(viewer.shown.size(), 1);
    QCOMPARE(viewer.shown[0].cc, QStringLiteral("boss@x.org"));
    QCOMPARE(viewer.shown[0].bcc, QStringLiteral("audit@x.org"));
    QCOMPARE(viewer.shown[0].replyTo, QStringLiteral("desk@x.org"));
    QCOMPARE(viewer.shown[0].attachments, QStringList{"invoice 7.pdf"});
}

// The check reads every row, lists what it found in a dialog of its own, and
// saves the list as CSV.
void tst_TrialSendout::checkAllRowsListsProblemsAndSavesThem() {
    QTemporaryDir files;
    QFile invoice(files.filePath(QStringLiteral("a.pdf")));
    QVERIFY(invoice.open(QIODevice::WriteOnly) && invoice.write("%PDF") == 4);
    invoice.close();
    const QString missing = files.filePath(QStringLiteral("missing.pdf"));
    QByteArray receivers = "FirstName;Mail;Invoice;City\r\n";
    receivers += "Ann;ann@x.org;" + invoice.fileName().toUtf8() + ";Oslo\r\n";
    receivers += ";bob@x.org;" + missing.toUtf8() + ";Rome\r\n";
    receivers += "Cy;ann@x.org;;Rome\r\n";
    // More rows than the preview shows: the check reads them all.
    for (int i = 0; i < 20; ++i)
        receivers += QStringLiteral("N%1;n%1@x.org;;Oslo\r\n").arg(i).toUtf8();
    receivers += "Zed;zed at x.org;;Oslo\r\n";
    MailWizard mw(receivers);
    PreviewList::describeColumn(*control<QTreeWidget>(mw.wizard(), "lstRDData"), 3,
                                QStringLiteral("Invoice"), false, ColumnRole::Attachments,
                                files.path());
    QVERIFY(!toPage4(mw, QStringLiteral("Hello [FirstName], from [Town]"), QString()).isEmpty());
    auto* check = control<QPushButton>(mw.wizard(), "btnTSCheck");
    QCOMPARE(check->text(), QStringLiteral("Check all rows"));

    const QString csvPath = files.filePath(QStringLiteral("check.csv"));
    FileDialogSpy fileDialogs;
    fileDialogs.setNextFileName(csvPath);
    MessageBoxSpy boxes;
    QStringList rows;
    QString summary;
    bool saved = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<frmCheckRows*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        const auto closeAnyway = qScopeGuard([dialog] { dialog->reject(); });
        QVERIFY(!frmExeTask::isLoaded());
        summary = control<QLabel>(*dialog, "lblCRSummary")->text();
        auto* table = control<QTableWidget>(*dialog, "lstCRFindings");
        for (int i = 0; i < table->rowCount(); ++i)
            rows << table->item(i, 0)->text() + QLatin1Char(' ') + table->item(i, 1)->text();
        QTest::mouseClick(control<QPushButton>(*dialog, "btnCRSave"), Qt::LeftButton);
        saved = QFile::exists(csvPath);
    });
    QTest::mouseClick(check, Qt::LeftButton);

    QCOMPARE(rows, (QStringList{
                       "draft The draft holds [Town], which names no column: it is sent as typed.",
                       "2 The file \"" + missing + "\" does not exist. The row is skipped.",
                       "2 The value of FirstName is empty, and the draft's [FirstName] has no "
                       "fallback.",
                       "3 The address \"ann@x.org\" is also in row 1: it gets more than one mail.",
                       "24 The address \"zed at x.org\" is not a valid e-mail address: the row "
                       "is skipped.",
                   }));
    QVERIFY2(summary.contains(QStringLiteral("24 rows, 22 mails to be sent")), qPrintable(summary));
    QVERIFY(saved);
    QCOMPARE(fileDialogs.requests().size(), 1);
    QVERIFY(fileDialogs.requests().first().save);
    QFile csv(csvPath);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    QCOMPARE(lines.first(), QByteArray("Row,Problem\r"));
    QCOMPARE(lines.at(1), QByteArray(",\"The draft holds [Town], which names no column: it is "
                                     "sent as typed.\"\r"));
    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(mw.count(olFolderOutbox), 0);
    QCOMPARE(mw.wizard().intCurrentPage(), WizardPage(4));
}

// Runs act once, as soon as ready() holds, polling from the event loop.
static void whenReady(const std::function<bool()>& ready, const std::function<void()>& act) {
    QTimer::singleShot(0, [ready, act] {
        if (ready())
            act();
        else
            whenReady(ready, act);
    });
}

void tst_TrialSendout::escStopsTheCheck() {
    QByteArray receivers = "FirstName;Mail\r\n";
    for (int i = 0; i < 500; ++i)
        receivers += QStringLiteral("N%1;n%1@x.org\r\n").arg(i).toUtf8();
    MailWizard mw(receivers);
    QVERIFY(!toPage4(mw, QStringLiteral("Hello [FirstName]"), QString()).isEmpty());
    MessageBoxSpy boxes;
    // ESC in the busy window as soon as it is there: the reading stops where
    // it next looks, after its first 50 rows.
    whenReady([] { return frmExeTask::isLoaded(); },
              [] { QTest::keyClick(&frmExeTask::get(), Qt::Key_Escape); });
    QString summary;
    whenReady([] { return qobject_cast<frmCheckRows*>(QApplication::activeModalWidget()); },
              [&summary] {
                  auto* dialog = qobject_cast<frmCheckRows*>(QApplication::activeModalWidget());
                  summary = control<QLabel>(*dialog, "lblCRSummary")->text();
                  dialog->accept();
              });
    QTest::mouseClick(control<QPushButton>(mw.wizard(), "btnTSCheck"), Qt::LeftButton);
    QVERIFY2(summary.contains(QStringLiteral("The check was stopped")), qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("50 rows, 50 mails")), qPrintable(summary));
    QCOMPARE(boxes.texts(), QStringList());
    QVERIFY(!frmExeTask::isLoaded());
}

// The row picker shows the letter of the row with its number, counted as
// the sendout counts them, with its conditional text; previous and next move
// it, and a row beyond the source's end is told.
void tst_TrialSendout::rowPickerShowsThatRowsLetter() {
    MailWizard mw("FirstName;Mail;Member\r\nAnn;ann@x.org;y\r\nBob;bob@x.org;\r\n"
                  "Cid;cid@x.org;GOLD\r\n");
    QVERIFY(!toPage4(mw, QStringLiteral("[IF Member=gold]Gold [END IF]for [FirstName]"),
                     QStringLiteral("<p>[IF Member]Member[ELSE]Guest[END IF]</p>"))
                 .isEmpty());
    MessageBoxSpy boxes;
    Viewer viewer;
    auto* row = control<QSpinBox>(mw.wizard(), "spnTSRow");
    const auto click = [&](const char* name) {
        QTest::mouseClick(control<QPushButton>(mw.wizard(), name), Qt::LeftButton);
    };
    QCOMPARE(row->value(), 1);
    row->setValue(2);
    click("btnTSShowRow");
    QCOMPARE(viewer.shown.size(), 1);
    QCOMPARE(viewer.shown.last().to, QStringLiteral("bob@x.org"));
    QCOMPARE(viewer.shown.last().subject, QStringLiteral("for Bob"));
    QCOMPARE(viewer.shown.last().body, QStringLiteral("<p>Guest</p>"));
    QVERIFY(viewer.shown.last().modal);
    QCOMPARE(viewer.shown.last().busyText, kViewing);

    click("btnTSNextRow");
    QCOMPARE(row->value(), 3);
    QCOMPARE(viewer.shown.size(), 2);
    QCOMPARE(viewer.shown.last().subject, QStringLiteral("Gold for Cid"));
    QCOMPARE(viewer.shown.last().body, QStringLiteral("<p>Member</p>"));

    click("btnTSNextRow");
    QCOMPARE(viewer.shown.size(), 2);
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral(
                                "The mail receiver source has 3 rows: there is no row 4.")});

    row->setValue(1);
    click("btnTSPrevRow");
    QCOMPARE(row->value(), 1);
    QCOMPARE(viewer.shown.size(), 2);
    click("btnTSPrevRow");
    click("btnTSNextRow");
    QCOMPARE(viewer.shown.size(), 3);
    QCOMPARE(viewer.shown.last().subject, QStringLiteral("for Bob"));

    QCOMPARE(boxes.shown().size(), 1);
    QCOMPARE(mw.count(olFolderDeletedItems), 3);
    QCOMPARE(mw.count(olFolderDrafts), 1);
    QVERIFY(!frmExeTask::isLoaded());
    QCOMPARE(mw.wizard().intCurrentPage(), WizardPage(4));
}

// A draft whose conditional text cannot be used is refused by the random
// draw and the row picker alike, saying what is wrong and where.
void tst_TrialSendout::draftWithFaultyBlocksIsRefusedWithThePlace() {
    MailWizard mw;
    QVERIFY(
        !toPage4(mw, QStringLiteral("Hi [END IF]"), QStringLiteral("<p>\n [IF Nick]x[END IF]</p>"))
             .isEmpty());
    MessageBoxSpy boxes;
    Viewer viewer;
    show(mw);
    QTest::mouseClick(control<QPushButton>(mw.wizard(), "btnTSShowRow"), Qt::LeftButton);
    QCOMPARE(boxes.shown().size(), 2);
    for (const QString& text : boxes.texts()) {
        QVERIFY2(text.contains(QStringLiteral("Subject, character 4: [END IF] has no [IF before "
                                              "it.")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("HTML body, line 2, column 2: [IF Nick] names no "
                                              "column of the mail receiver source.")),
                 qPrintable(text));
    }
    QCOMPARE(boxes.shown().first().icon, MessageBox::Icon::Critical);
    QCOMPARE(viewer.shown.size(), 0);
    QCOMPARE(mw.count(olFolderDeletedItems), 0);
    QVERIFY(!frmExeTask::isLoaded());
}

QTEST_MAIN(tst_TrialSendout)
#include "tst_TrialSendout.moc"
