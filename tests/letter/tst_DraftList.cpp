#include "Controls.h"
#include "FakeWizardSteps.h"
#include "FlakyOutlook.h"
#include "MailWizard.h"
#include "MessageBoxSpy.h"
#include "WindowChecks.h"

#include "platform/mail/RegisterMailComponent.h"
#include "platform/mail/automation/MailDisplay.h"
#include "wizard/DraftComboList.h"
#include "wizard/PreviewList.h"
#include "wizard/frmExeTask.h"
#include "wizard/frmMain.h"

#include <QComboBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

using namespace outlook;

namespace {

const QString kCommunicationError =
    QStringLiteral("There was a communication error with Microsoft Outlook. Please check your "
                   "installation then try again!");
const QString kSelectDraft = QStringLiteral("You must select a draft to continue!");
const QString kEditing = QStringLiteral("Edit your draft, then close it to resume the wizard.");

// What the item window received when a test stood in for the user.
struct Shown {
    QString entryId;
    QString subject;
    QString body;
    bool modal = false;
    QString busyText;
};

} // namespace

class tst_DraftList : public QObject {
    Q_OBJECT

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

    void listsDraftsInFolderOrderAndEditsTheChosenOne();
    void emptyFolderLetsNoOneOn();
    void selectionFollowsTheEntryIdAcrossReloads();
    void createNewTwice_data();
    void createNewTwice();
    void createNewStaysOnPage3WhenTheReloadFails();
    void editReportsAMissingDraft();
    void failuresAreReportedAndLeaveTheListPaired();
};

void tst_DraftList::listsDraftsInFolderOrderAndEditsTheChosenOne() {
    MailWizard mw;
    const QString first = mw.addDraft(QStringLiteral("Offer"), QStringLiteral("<p>first</p>"));
    const QString second = mw.addDraft(QStringLiteral("Offer"), QStringLiteral("<p>second</p>"));
    const QString untitled = mw.addDraft(QString(), QStringLiteral("<p>untitled</p>"));
    MessageBoxSpy boxes;

    QVERIFY(mw.next());
    QCOMPARE(mw.wizard().intCurrentPage(), WizardPage(3));
    QCOMPARE(mw.listed(), QStringList({"Offer", "Offer", ""}));
    QCOMPARE(mw.tag(), first + ';' + second + ';' + untitled + ';');
    QCOMPARE(mw.drafts().currentIndex(), -1);
    QVERIFY(!frmExeTask::isLoaded());

    // The second of two equal subjects reaches its own draft.
    mw.drafts().setCurrentIndex(1);
    Shown shown;
    {
        MailDisplay::ItemOverride user([&](MailItem& item, bool modal) {
            shown = {item.EntryID(), item.Subject(), item.HTMLBody(), modal,
                     frmExeTask::isLoaded() ? frmExeTask::get().caption() : QString()};
            item.setSubject(QStringLiteral("Offer, edited"));
            item.Save();
        });
        QTest::mouseClick(control<QPushButton>(mw.wizard(), "btnSDEdit"), Qt::LeftButton);
    }
    QCOMPARE(shown.entryId, second);
    QCOMPARE(shown.body, QStringLiteral("<p>second</p>"));
    QVERIFY(shown.modal);
    QCOMPARE(shown.busyText, kEditing);
    QVERIFY(!frmExeTask::isLoaded());
    QCOMPARE(boxes.texts(), QStringList());

    // The list shows the edit only after the next load, with the draft still selected.
    QCOMPARE(mw.listed().at(1), QStringLiteral("Offer"));
    QVERIFY(mw.back());
    QVERIFY(mw.next());
    QCOMPARE(mw.listed(), QStringList({"Offer", "Offer, edited", ""}));
    QCOMPARE(mw.drafts().currentIndex(), 1);
    QCOMPARE(DraftComboList(mw.drafts()).SelectedEntryId(), second);
    QVERIFY(mw.next());
    QCOMPARE(mw.wizard().intCurrentPage(), WizardPage(4));

    // A draft with an empty subject does not pass the check.
    QVERIFY(mw.back());
    mw.drafts().setCurrentIndex(2);
    QVERIFY(!mw.next());
    QCOMPARE(mw.wizard().intCurrentPage(), WizardPage(3));
    QCOMPARE(boxes.texts(), QStringList({kSelectDraft}));
}

void tst_DraftList::emptyFolderLetsNoOneOn() {
    MailWizard mw;
    MessageBoxSpy boxes;
    QVERIFY(mw.next());
    QCOMPARE(mw.drafts().count(), 0);
    QCOMPARE(mw.tag(), QString());

    QVERIFY(!mw.next());
    QCOMPARE(mw.wizard().picWiz->currentIndex(), 3);
    QCOMPARE(mw.wizard().intCurrentPage(), WizardPage(3));

    // Editing with nothing selected is a failure of its own.
    QTest::mouseClick(control<QPushButton>(mw.wizard(), "btnSDEdit"), Qt::LeftButton);
    QCOMPARE(boxes.texts(), QStringList({kSelectDraft, kCommunicationError}));
    QCOMPARE(boxes.shown().last().icon, MessageBox::Icon::Critical);
    QVERIFY(!frmExeTask::isLoaded());
}

void tst_DraftList::selectionFollowsTheEntryIdAcrossReloads() {
    MailWizard mw;
    const QString a = mw.addDraft(QStringLiteral("A"));
    const QString b = mw.addDraft(QStringLiteral("B"));
    const QString c = mw.addDraft(QStringLiteral("C"));
    MessageBoxSpy boxes;
    QVERIFY(mw.next());
    mw.drafts().setCurrentIndex(1);

    // The selected draft moves up when one before it goes.
    mw.deleteItem(a);
    QVERIFY(mw.back());
    QVERIFY(mw.next());
    QCOMPARE(mw.tag(), b + ';' + c + ';');
    QCOMPARE(mw.drafts().currentIndex(), 0);
    QCOMPARE(mw.drafts().currentText(), QStringLiteral("B"));

    // A draft deleted while selected is no longer selected after a reload.
    mw.deleteItem(b);
    QVERIFY(mw.back());
    QVERIFY(mw.next());
    QCOMPARE(mw.listed(), QStringList({"C"}));
    QCOMPARE(mw.drafts().currentIndex(), -1);
    QCOMPARE(DraftComboList(mw.drafts()).Text(), QString());
    QVERIFY(!mw.next());
    QCOMPARE(boxes.texts(), QStringList({kSelectDraft}));
}

void tst_DraftList::createNewTwice_data() {
    QTest::addColumn<int>("selected");
    QTest::newRow("a draft selected") << 0;
    QTest::newRow("nothing selected") << -1;
}

void tst_DraftList::createNewTwice() {
    QFETCH(int, selected);
    // The e-mail mark sits on column 2: the sample still greets through column 1.
    MailWizard mw;
    const QString own = mw.addDraft(QStringLiteral("Own draft"));
    MessageBoxSpy boxes;
    QVERIFY(mw.next());
    mw.drafts().setCurrentIndex(selected);

    QTest::mouseClick(control<QPushButton>(mw.wizard(), "cmdSDNew"), Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>(mw.wizard(), "cmdSDNew"), Qt::LeftButton);

    QCOMPARE(boxes.texts(), QStringList());
    QVERIFY(!frmExeTask::isLoaded());
    QCOMPARE(mw.wizard().intCurrentPage(), WizardPage(3));
    QCOMPARE(mw.wizard().picWiz->currentIndex(), 3);
    const QString subject = QStringLiteral("[FirstName]! Buy now and save 10$");
    QCOMPARE(mw.listed(), QStringList({"Own draft", subject, subject}));
    QCOMPARE(mw.drafts().currentIndex(), selected);
    if (selected == 0)
        QCOMPARE(DraftComboList(mw.drafts()).SelectedEntryId(), own);

    const QStringList ids = mw.tag().split(';');
    QCOMPARE(ids.size(), 4);
    QVERIFY(ids[1] != ids[2]);
    const QString body =
        QStringLiteral("Dear [FirstName]!<br><br>If you buy <a "
                       "href='http://www.example.com/product.asp'>this product</a> from us now "
                       "we'll reduce the price on it by 10$.<br><br><br>If you no longer want "
                       "this newsletter press <a "
                       "href='http://www.example.com/unsubscribe.asp?email=[FirstName]'>here</"
                       "a>.");
    for (int k : {1, 2}) {
        auto draft = mw.mapi().GetItemFromID(ids[k]);
        QCOMPARE(draft->Subject(), subject);
        QCOMPARE(draft->HTMLBody(), body);
    }
}

void tst_DraftList::createNewStaysOnPage3WhenTheReloadFails() {
    auto work = std::make_unique<FakeWizardSteps>();
    FakeWizardSteps& fake = *work;
    MailWizard mw(MailWizard::kPeople, 2, std::move(work));
    fake.sampleDraft = [&mw] {
        mw.addDraft(QStringLiteral("Sample"));
        return true;
    };
    QVERIFY(mw.next());
    QCOMPARE(mw.wizard().intCurrentPage(), WizardPage(3));

    fake.draftListPasses = false;
    fake.calls.clear();
    QTest::mouseClick(control<QPushButton>(mw.wizard(), "cmdSDNew"), Qt::LeftButton);
    QCOMPARE(fake.calls, QStringList({"EmailColumnMarked", "LoadDraftList"}));
    QCOMPARE(mw.count(olFolderDrafts), 1);
    // The page in front and the page the wizard counts from still agree, so
    // Back leads to page 2 and Next checks the selection.
    QCOMPARE(mw.wizard().picWiz->currentIndex(), 3);
    QCOMPARE(mw.wizard().intCurrentPage(), WizardPage(3));
    fake.calls.clear();
    QVERIFY(mw.next());
    QCOMPARE(fake.calls, QStringList({"DraftSelected"}));
}

void tst_DraftList::editReportsAMissingDraft() {
    MailWizard mw;
    const QString id = mw.addDraft(QStringLiteral("Gone soon"));
    MessageBoxSpy boxes;
    QVERIFY(mw.next());
    mw.drafts().setCurrentIndex(0);
    int displays = 0;
    MailDisplay::ItemOverride user([&](MailItem&, bool) { ++displays; });

    // A mail application that answers the lookup with no item.
    mw.setOutlook(std::make_shared<FlakyOutlook>(mw.mail(), FlakyOutlook::Faults{0, true}));
    QTest::mouseClick(control<QPushButton>(mw.wizard(), "btnSDEdit"), Qt::LeftButton);
    QCOMPARE(boxes.texts(),
             QStringList({QStringLiteral(
                 "It seem like the draft that you've selected does not longer exist!")}));

    // The real mail component fails the lookup of a draft deleted for good instead.
    mw.setOutlook(mw.mail());
    mw.deleteForGood(id);
    boxes.clear();
    QTest::mouseClick(control<QPushButton>(mw.wizard(), "btnSDEdit"), Qt::LeftButton);
    QCOMPARE(boxes.texts(), QStringList({kCommunicationError}));
    QCOMPARE(displays, 0);
    QVERIFY(!frmExeTask::isLoaded());
    QCOMPARE(mw.listed(), QStringList({"Gone soon"}));
}

void tst_DraftList::failuresAreReportedAndLeaveTheListPaired() {
    MailWizard mw;
    const QString first = mw.addDraft(QStringLiteral("one"));
    mw.addDraft(QStringLiteral("two"));
    mw.addDraft(QStringLiteral("three"));
    MessageBoxSpy boxes;

    // Reading the second draft fails: the first stays listed with its id alone.
    mw.setOutlook(std::make_shared<FlakyOutlook>(mw.mail(), FlakyOutlook::Faults{2, false}));
    QVERIFY(!mw.next());
    QCOMPARE(mw.wizard().intCurrentPage(), WizardPage(2));
    QCOMPARE(boxes.texts(), QStringList({kCommunicationError}));
    QVERIFY(!frmExeTask::isLoaded());
    QCOMPARE(mw.listed(), QStringList({"one"}));
    QCOMPARE(mw.tag(), first + ';');
    QCOMPARE(mw.drafts().currentIndex(), -1);

    mw.setOutlook(mw.mail());
    QVERIFY(mw.next());
    mw.drafts().setCurrentIndex(0);

    // Without a mail application Create New and Edit Draft fail; nothing is reloaded.
    boxes.clear();
    mw.setOutlook(nullptr);
    QTest::mouseClick(control<QPushButton>(mw.wizard(), "cmdSDNew"), Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>(mw.wizard(), "btnSDEdit"), Qt::LeftButton);
    QCOMPARE(boxes.texts(), QStringList({kCommunicationError, kCommunicationError}));
    QVERIFY(!frmExeTask::isLoaded());
    QCOMPARE(mw.listed(), QStringList({"one", "two", "three"}));
    QCOMPARE(mw.drafts().currentIndex(), 0);
    QCOMPARE(mw.count(olFolderDrafts), 3);
    QCOMPARE(mw.wizard().intCurrentPage(), WizardPage(3));
}

QTEST_MAIN(tst_DraftList)
#include "tst_DraftList.moc"
