#include "Controls.h"
#include "sendout/SendoutRun.h"
#include "wizard/PreviewList.h"
#include "wizard/frmExeTask.h"

#include "SendoutWizard.h"
#include "WindowChecks.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

namespace {

// The widget that has the keyboard focus, once there is one: a window that
// has just closed hands the focus back through the window system.
QWidget* focused() {
    if (!QTest::qWaitFor([] { return QApplication::focusWidget() != nullptr; }))
        qWarning("no widget has the keyboard focus");
    return QApplication::focusWidget();
}

void press(Qt::Key key) {
    QWidget* widget = focused();
    QVERIFY(widget);
    QTest::keyClick(widget, key);
}

void type(const QString& text) {
    QWidget* widget = focused();
    QVERIFY(widget);
    QTest::keyClicks(widget, text);
}

// Presses Tab until the target has the focus; false when a full round of the
// window's focus chain never reaches it.
bool tabTo(const QWidget* target) {
    for (int presses = 0; presses < 60; ++presses) {
        QWidget* widget = focused();
        if (!widget)
            return false;
        if (widget == target)
            return true;
        QTest::keyClick(widget, Qt::Key_Tab);
    }
    return false;
}

// Once a window that matches has the focus, presses keys in it. Windows
// opened by exec() run their own event loop, so the keys come from a timer.
class KeysForWindow {
public:
    KeysForWindow(std::function<bool(QWidget&)> matches, std::function<void(QWidget&)> keys)
        : m_matches(std::move(matches)), m_keys(std::move(keys)) {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* widget = QApplication::focusWidget();
            if (!widget || !widget->window()->isVisible() || !m_matches(*widget->window()))
                return;
            m_timer.stop();
            m_done = true;
            m_keys(*widget->window());
        });
        m_timer.start();
    }
    bool done() const { return m_done; }

private:
    std::function<bool(QWidget&)> m_matches;
    std::function<void(QWidget&)> m_keys;
    QTimer m_timer;
    bool m_done = false;
};

std::function<bool(QWidget&)> named(const char* name) {
    return [name](QWidget& w) { return w.objectName() == QLatin1String(name); };
}

// A message box with this text.
std::function<bool(QWidget&)> box(const QString& text) {
    return [text](QWidget& w) {
        auto* b = qobject_cast<QMessageBox*>(&w);
        return b && b->text() == text;
    };
}

} // namespace

class tst_KeyboardWizard : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { frmExeTask::unload(); }

    // From the welcome page to a finished sendout and the program's end,
    // with nothing but keys pressed where the focus is.
    void wholeWizardWithKeysOnly() {
        SendoutWizard app(true, false);
        QVERIFY2(app.ready(), qPrintable(app.why()));
        const QString path = app.home.file(QStringLiteral("receivers.csv"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("FirstName;LastName;EMail;Code\r\n"
                       "Ann;Alder;ann@example.org;A-1\r\n"
                       "Bob;Birch;bob@example.org;B-2\r\n"
                       "Cid;Cedar;cid@example.org;C-3\r\n");
        }
        frmMain& window = *app.window;
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        // Page 0: Enter is Next.
        QCOMPARE(window.intCurrentPage(), WizardPage::Welcome);
        press(Qt::Key_Return);
        QCOMPARE(window.intCurrentPage(), WizardPage::Source);

        // Page 1: the arrow key moves from the database choice to the file.
        auto* database = control<QRadioButton>(window, "optDSODBC");
        auto* textFile = control<QRadioButton>(window, "optDSFile");
        QVERIFY(database->isChecked());
        QVERIFY(tabTo(database));
        press(Qt::Key_Down);
        QVERIFY(textFile->isChecked());
        QVERIFY(control<QLineEdit>(window, "txtDSFilename")->isEnabled());

        QVERIFY(tabTo(control<QLineEdit>(window, "txtDSFilename")));
        type(path);
        // The row separator dialog opens on a key and OK is its default button.
        QVERIFY(tabTo(control<QPushButton>(window, "btnDSRowAdvanced")));
        {
            KeysForWindow rows(named("frmRowSeparators"), [](QWidget&) {
                press(Qt::Key_End);
                type(QStringLiteral("[lf]"));
                press(Qt::Key_Return);
            });
            press(Qt::Key_Space);
            QVERIFY(rows.done());
        }
        QCOMPARE(control<QLineEdit>(window, "txtDSFileRowSeparators")->text(),
                 QStringLiteral("[cr][lf][lf]"));
        QVERIFY(tabTo(control<QPushButton>(window, "btnDSRowStandard")));
        press(Qt::Key_Space);
        QCOMPARE(control<QLineEdit>(window, "txtDSFileRowSeparators")->text(),
                 QStringLiteral("[cr][lf]"));
        QVERIFY(tabTo(control<QLineEdit>(window, "txtDSFileColSeparators")));
        type(QStringLiteral(";"));
        QVERIFY(tabTo(control<QCheckBox>(window, "txtDSFirstrowISColumn")));
        press(Qt::Key_Space);
        QVERIFY(control<QCheckBox>(window, "txtDSFirstrowISColumn")->isChecked());
        press(Qt::Key_Return);
        QCOMPARE(window.intCurrentPage(), WizardPage::Describe);

        // Page 2: Right twice reaches the e-mail column, Enter opens its
        // dialog, where Tab leads from OK over Cancel and the name to the mark.
        auto* list = control<QTreeWidget>(window, "lstRDData");
        QCOMPARE(PreviewList::columnCount(*list), 4);
        QVERIFY(tabTo(list));
        press(Qt::Key_Right);
        press(Qt::Key_Right);
        {
            KeysForWindow rename(named("frmRenameColumn"), [](QWidget&) {
                press(Qt::Key_Tab);
                press(Qt::Key_Tab);
                press(Qt::Key_Tab);
                press(Qt::Key_Space);
                press(Qt::Key_Return);
            });
            press(Qt::Key_Return);
            QVERIFY(rename.done());
        }
        QCOMPARE(PreviewList::read(*list).emailColumn(), 3);
        // In the list Enter names a column; Next is a Tab away.
        QVERIFY(tabTo(window.btnNext));
        press(Qt::Key_Space);
        QCOMPARE(window.intCurrentPage(), WizardPage::Draft);

        // Page 3: no draft is chosen yet; the arrow key chooses the one there is.
        auto* drafts = control<QComboBox>(window, "lstSDDrafts");
        QVERIFY(tabTo(drafts));
        press(Qt::Key_Down);
        QCOMPARE(drafts->currentText(), SendoutWizard::kSubject);
        press(Qt::Key_Return);
        QCOMPARE(window.intCurrentPage(), WizardPage::Trial);

        // Page 4: the sample opens on Space and closes on Escape; a screen
        // reader has a name for each of its controls.
        QVERIFY(tabTo(control<QPushButton>(window, "btnTSShow")));
        {
            QStringList unnamed;
            KeysForWindow sample(named("MailItemWindow"), [&unnamed](QWidget& item) {
                unnamed = unnamedControls(item);
                press(Qt::Key_Escape);
            });
            press(Qt::Key_Space);
            QVERIFY(sample.done());
            QCOMPARE(unnamed, QStringList());
        }
        press(Qt::Key_Return);
        QCOMPARE(window.intCurrentPage(), WizardPage::Sendout);
        QCOMPARE(window.btnNext->text(), QStringLiteral("Finish"));

        // Page 5: Enter is Finish; the closing message is answered with Enter.
        {
            KeysForWindow done(box(SendoutRun::kSucceeded),
                               [](QWidget&) { press(Qt::Key_Return); });
            press(Qt::Key_Return);
            QVERIFY(done.done());
        }
        QCOMPARE(control<QLabel>(window, "lblSSNote")->text(),
                 QStringLiteral("The sendout was successfully completed!"));
        QTRY_COMPARE_WITH_TIMEOUT(app.server.received().size(), 3, 60000);
        QStringList receivers;
        for (const auto& message : app.server.received())
            receivers << message.to;
        receivers.sort();
        QCOMPARE(receivers, (QStringList{QStringLiteral("ann@example.org"),
                                         QStringLiteral("bob@example.org"),
                                         QStringLiteral("cid@example.org")}));

        // Escape is Exit, and Enter says Yes to the exit question.
        QCOMPARE(focused(), window.btnCancel);
        QSignalSpy exits(&window, &frmMain::exitConfirmed);
        {
            KeysForWindow leave(box(QStringLiteral("Are you sure that you wish to exit?")),
                                [](QWidget&) { press(Qt::Key_Return); });
            press(Qt::Key_Escape);
            QVERIFY(leave.done());
        }
        QCOMPARE(exits.size(), 1);
        QVERIFY(!window.isVisible());
    }
};

QTEST_MAIN(tst_KeyboardWizard)
#include "tst_KeyboardWizard.moc"
