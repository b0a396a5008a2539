#include "platform/mail/automation/MailSession.h"
#include "platform/mail/store/MailStore.h"
#include "platform/mail/windows/DoNotMailCsv.h"
#include "platform/mail/windows/DoNotMailImport.h"
#include "platform/mail/windows/DoNotMailWindow.h"
#include "platform/mail/windows/MailWindow.h"

#include "Controls.h"
#include "FileDialogSpy.h"
#include "MessageBoxSpy.h"
#include "OutboxFixture.h"
#include "WindowChecks.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace {

QStringList column(QTreeWidget* list, int column) {
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(column);
    return texts;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The window of the do-not-mail list and its CSV files, over a real mailbox.
class tst_DoNotMailWindow : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { QCOMPARE(leakedTopLevelWindows(), QStringList()); }
    void addSearchRemoveFromTheMailWindow();
    void readsTheCommonExports_data();
    void readsTheCommonExports();
    void exportKeepsFormulasInactive();
    void importsAHundredThousandInTheBackground();
};

void tst_DoNotMailWindow::addSearchRemoveFromTheMailWindow() {
    OutboxFixture mail;
    auto session = std::make_shared<MailSession>(std::move(mail.store));
    {
        MailWindow window(session);
        control<QPushButton>(window, "btnDoNotMail")->click();
    }
    auto* window = session->window<DoNotMailWindow>();
    QVERIFY(window);
    QCOMPARE(window->objectName(), QStringLiteral("frmDoNotMail"));
    auto* list = control<QTreeWidget>(*window, "lstDoNotMail");
    auto* search = control<QLineEdit>(*window, "txtDoNotMailSearch");
    MessageBoxSpy boxes;

    for (const QString& typed :
         {QStringLiteral("Ann <ann@Example.ORG>"), QStringLiteral("bob@example.org"),
          QStringLiteral("not an address"), QString(1000, u'a') + "@x.org"}) {
        search->setText(typed);
        control<QPushButton>(*window, "btnDoNotMailAdd")->click();
    }
    // Two refusals, nothing added by mistake.
    QCOMPARE(boxes.shown().size(), 2);
    search->clear();
    window->refresh();
    QStringList shown = column(list, 0);
    shown.sort();
    QCOMPARE(shown, QStringList({"ann@example.org", "bob@example.org"}));
    QCOMPARE(column(list, 1), QStringList({"added by hand", "added by hand"}));
    search->setText(QStringLiteral("ANN"));
    window->refresh();
    QCOMPARE(column(list, 0), QStringList({"ann@example.org"}));

    // Removing asks first; No keeps the address.
    list->topLevelItem(0)->setSelected(true);
    boxes.clear();
    control<QPushButton>(*window, "btnDoNotMailRemove")->click();
    QCOMPARE(boxes.shown().size(), 1);
    QCOMPARE(session->store().doNotMailList().count(QString()), qint64(2));
    list->topLevelItem(0)->setSelected(true);
    boxes.answerNext(true);
    control<QPushButton>(*window, "btnDoNotMailRemove")->click();
    QCOMPARE(session->store().doNotMailList().count(QString()), qint64(1));
    QCOMPARE(list->topLevelItemCount(), 0);
    window->close();
    QApplication::processEvents();
}

void tst_DoNotMailWindow::readsTheCommonExports_data() {
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<qint64>("skipped");

    QTest::newRow("named column, not first")
        << QByteArray("First Name,E-Mail Address,Tags\r\nAnn,ann@example.org,a\r\n"
                      "\"Smith, Bob\",bob@example.org,\"b,c\"\r\nNo,,x\r\n")
        << QStringList{"ann@example.org", "bob@example.org"} << qint64(1);
    QTest::newRow("semicolons, quoted header, BOM")
        << QByteArray("\xEF\xBB\xBF\"Email\";\"Status\"\nann@example.org;unsubscribed\n")
        << QStringList{"ann@example.org"} << qint64(0);
    QTest::newRow("no header") << QByteArray("ann@example.org\nbob@example.org\n")
                               << QStringList{"ann@example.org", "bob@example.org"} << qint64(0);
    QTest::newRow("unnamed header, first column with addresses")
        << QByteArray("id\tcontact\n1\tann@example.org\n") << QStringList{"ann@example.org"}
        << qint64(0);
    QTest::newRow("own export read back")
        << DoNotMailCsv::write({DoNotMailEntry{
               QString(), "=cmd@example.org", DoNotMailEntry::Reason::Added, {}, {}, 0, 0}})
        << QStringList{"=cmd@example.org"} << qint64(0);
}

void tst_DoNotMailWindow::readsTheCommonExports() {
    QFETCH(QByteArray, csv);
    QFETCH(QStringList, addresses);
    QFETCH(qint64, skipped);
    const DoNotMailCsv::Read read = DoNotMailCsv::read(csv);
    QCOMPARE(read.addresses, addresses);
    QCOMPARE(read.skipped, skipped);
}

void tst_DoNotMailWindow::exportKeepsFormulasInactive() {
    OutboxFixture mail;
    QList<DoNotMailEntry> entries;
    for (const char* address :
         {"=cmd@example.org", "=HYPERLINK(\"x\")@example.org", "+1@example.org", "-2@example.org",
          "@at@example.org", "plain@example.org"}) {
        DoNotMailEntry entry;
        entry.address = QString::fromLatin1(address);
        entry.reason = DoNotMailEntry::Reason::Imported;
        entries << entry;
    }
    const DoNotMailList::Added added = mail.store->doNotMailList().add(entries);
    auto session = std::make_shared<MailSession>(std::move(mail.store));
    auto* window = DoNotMailWindow::open(session);
    const QString path = mail.home.file("list.csv");
    FileDialogSpy dialogs;
    dialogs.setNextFileName(path);
    control<QPushButton>(*window, "btnDoNotMailExport")->click();
    const QList<QByteArray> lines = readAll(path).split('\n');
    QCOMPARE(lines.value(0), QByteArray("address,reason,added\r"));
    QCOMPARE(lines.size() - 2, int(added.added));
    // No field of a line starts a formula: each that would is kept text by a "'".
    for (const QByteArray& line : lines.mid(1)) {
        for (const QByteArray& field : line.split(',')) {
            const QByteArray bare = field.startsWith('"') ? field.mid(1) : field;
            QVERIFY2(bare.isEmpty() || !QByteArray("=+-@").contains(bare.at(0)), line.constData());
        }
    }
    QVERIFY(readAll(path).contains("plain@example.org,imported,"));
    window->close();
    QApplication::processEvents();
}

void tst_DoNotMailWindow::importsAHundredThousandInTheBackground() {
    OutboxFixture mail;
    const QString path = mail.home.file("export.csv");
    QByteArray csv = "First Name,Last Name,E-Mail Address\r\n";
    constexpr int kCount = 100000;
    csv.reserve(kCount * 40);
    for (int i = 0; i < kCount; ++i)
        csv += "Name,Last," + QByteArray::number(i) + "@Example.org\r\n";
    csv += "Broken,Row,not an address\r\n";
    writeFile(path, csv);
    DoNotMailEntry first;
    first.address = QStringLiteral("0@example.org");
    first.reason = DoNotMailEntry::Reason::Unsubscribed;
    mail.store->doNotMailList().add({first});

    auto session = std::make_shared<MailSession>(std::move(mail.store));
    auto* window = DoNotMailWindow::open(session);
    FileDialogSpy dialogs;
    MessageBoxSpy boxes;
    dialogs.setNextFileName(path);
    control<QPushButton>(*window, "btnDoNotMailImport")->click();
    // The window stays responsive while the file is taken in.
    QVERIFY(window->isImporting());
    QVERIFY(!control<QPushButton>(*window, "btnDoNotMailImport")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!window->isImporting(), 120000);
    QCOMPARE(boxes.texts(),
             QStringList{"99999 addresses were added to the list, 1 were on it already, 1 lines "
                         "held no usable address."});
    DoNotMailList& list = session->store().doNotMailList();
    QCOMPARE(list.count(QString()), qint64(kCount));
    QCOMPARE(list.find(QString(), QStringLiteral("0@example.org"))->reason,
             DoNotMailEntry::Reason::Unsubscribed);
    QCOMPARE(list.find(QString(), QStringLiteral("99999@EXAMPLE.ORG"))->reason,
             DoNotMailEntry::Reason::Imported);
    QCOMPARE(control<QTreeWidget>(*window, "lstDoNotMail")->topLevelItemCount(),
             DoNotMailWindow::kShown);
    window->close();
    QApplication::processEvents();
}

QTEST_MAIN(tst_DoNotMailWindow)
#include "tst_DoNotMailWindow.moc"
