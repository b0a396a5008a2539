#include "Controls.h"
#include "FileDialogSpy.h"
#include "FixedMeasures.h"
#include "MessageBoxSpy.h"
#include "TestHome.h"
#include "WindowChecks.h"

#include "letter/Outlook.h"
#include "platform/component/CreateObject.h"
#include "platform/mail/RegisterMailComponent.h"
#include "wizard/PreviewList.h"
#include "wizard/frmExeTask.h"
#include "wizard/frmMain.h"
#include "wizard/frmRenameColumn.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

const QString kNoMark =
    QStringLiteral("You must mark one of the columns as the source for email addresses!");

} // namespace

class tst_DescribeWizard : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    FixedMeasures m_measures;
    std::unique_ptr<frmMain> m_window;

    QTreeWidget& list() { return *control<QTreeWidget>(*m_window, "lstRDData"); }

    // Runs open, which must open the rename dialog for the column, and lets
    // edit work on that dialog.
    void withDialog(int columnNumber, const std::function<void()>& open,
                    const std::function<void(frmRenameColumn&)>& edit) {
        bool opened = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<frmRenameColumn*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            opened = true;
            // A failed check inside edit returns early: close the dialog anyway.
            const auto closeAnyway = qScopeGuard([dialog] {
                if (dialog->isVisible())
                    dialog->reject();
            });
            QCOMPARE(dialog->lngColumnNo, columnNumber);
            edit(*dialog);
        });
        open();
        QVERIFY(opened);
    }

    // Clicks a column header and lets edit work on the dialog it opens.
    void clickHeader(int columnNumber, const std::function<void(frmRenameColumn&)>& edit) {
        withDialog(
            columnNumber,
            [&] {
                QHeaderView* header = list().header();
                const QPoint at(header->sectionViewportPosition(columnNumber - 1) + 4,
                                header->height() / 2);
                QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
            },
            edit);
    }

    // Presses keys in the focused preview list and lets edit work on the
    // dialog the last one opens.
    void pressInList(const QList<int>& keys, int columnNumber,
                     const std::function<void(frmRenameColumn&)>& edit) {
        withDialog(
            columnNumber,
            [&] {
                list().setFocus();
                for (int key : keys)
                    QTest::keyClick(&list(), Qt::Key(key));
            },
            edit);
    }

    static auto rename(const QString& name, Qt::CheckState mark) {
        return [name, mark](frmRenameColumn& d) {
            d.txtName->setText(name);
            d.chkEMail->setCheckState(mark);
            d.btnOK->click();
        };
    }

    // A wizard on page 2 with the three columns of a small file, working
    // with the given mail application.
    void openOnPageTwo(std::shared_ptr<outlook::Application> outlook = {}) {
        const QString path = m_dir.filePath(QStringLiteral("people.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Name;Mail;City\r\nAnn;ann@x.org;Oslo\r\nBob;bob@x.org;Rome\r\n");
        file.close();

        m_window.reset();
        WizardServices services;
        services.measures = &m_measures;
        services.outlook = std::move(outlook);
        m_window = std::make_unique<frmMain>(services);
        QVERIFY(m_window->Form_Load());
        m_window->show();
        m_window->btnNext->click();
        control<QLineEdit>(*m_window, "txtDSFilename")->setText(path);
        control<QLineEdit>(*m_window, "txtDSFileColSeparators")->setText(QStringLiteral(";"));
        control<QCheckBox>(*m_window, "txtDSFirstrowISColumn")->setChecked(true);
        m_window->btnNext->click();
        QCOMPARE(m_window->intCurrentPage(), WizardPage(2));
    }

private slots:
    void init() { openOnPageTwo(); }

    void cleanup() {
        m_window.reset();
        frmExeTask::unload();
        QCOMPARE(leakedTopLevelWindows(), QStringList());
    }

    void dialogShowsTheColumnAndOpensOnOk() {
        PreviewList::describeColumn(list(), 2, QStringLiteral("Mail"), true);
        clickHeader(2, [](frmRenameColumn& d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("Rename"));
            QCOMPARE(d.txtName->text(), QStringLiteral("Mail"));
            QVERIFY(d.chkEMail->isChecked());
            QCOMPARE(d.focusWidget(), d.btnOK);
            QVERIFY(d.btnOK->isDefault());
            d.btnCancel->click();
        });
        clickHeader(1, [](frmRenameColumn& d) {
            QVERIFY(!d.chkEMail->isChecked());
            QTest::keyClick(&d, Qt::Key_Escape);
        });
    }

    // Naming and marking need no mouse: Left and Right choose the column,
    // F2 or Enter opens its dialog.
    void keyboardNamesAndMarksColumns() {
        pressInList({Qt::Key_Right, Qt::Key_F2}, 2, rename(QStringLiteral("Mail"), Qt::Checked));
        QCOMPARE(PreviewList::columnName(list(), 2), QStringLiteral("Mail"));
        QCOMPARE(PreviewList::emailColumn(list()), 2);
        pressInList({Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Return}, 3,
                    rename(QStringLiteral("Town"), Qt::Unchecked));
        pressInList({Qt::Key_Left, Qt::Key_Left, Qt::Key_Left, Qt::Key_Enter}, 1,
                    rename(QStringLiteral("Who"), Qt::Unchecked));
        QCOMPARE(PreviewList::columnName(list(), 3), QStringLiteral("Town"));
        QCOMPARE(PreviewList::columnName(list(), 1), QStringLiteral("Who"));
        QCOMPARE(PreviewList::emailColumn(list()), 2);
    }

    void renameAndMarkMoveWithoutDuplicates() {
        clickHeader(1, rename(QStringLiteral("FirstName"), Qt::Checked));
        clickHeader(3, rename(QStringLiteral("Town"), Qt::Checked));
        QCOMPARE(PreviewList::columnName(list(), 1), QStringLiteral("FirstName"));
        QCOMPARE(PreviewList::columnTag(list(), 1), QString());
        QCOMPARE(PreviewList::emailColumn(list()), 3);
        // OK with only a new name keeps the mark.
        clickHeader(3, [](frmRenameColumn& d) {
            d.txtName->setText(QStringLiteral("Address"));
            d.btnOK->click();
        });
        QCOMPARE(PreviewList::columnName(list(), 3), QStringLiteral("Address"));
        QCOMPARE(PreviewList::emailColumn(list()), 3);
        // Cancel discards what was typed and ticked.
        clickHeader(2, [](frmRenameColumn& d) {
            d.txtName->setText(QStringLiteral("Ignored"));
            d.chkEMail->setChecked(true);
            d.btnCancel->click();
        });
        QCOMPARE(PreviewList::columnName(list(), 2), QStringLiteral("Mail"));
        QCOMPARE(PreviewList::emailColumn(list()), 3);
        // An empty name is taken as it is; no cell changes.
        clickHeader(2, rename(QString(), Qt::Unchecked));
        QCOMPARE(list().headerItem()->text(1), QString());
        QCOMPARE(list().topLevelItem(0)->text(1), QStringLiteral("ann@x.org"));
    }

    // The role box offers its roles in order; a role moves from column to
    // column as the mark does, the header shows it beside the name, and the
    // mark is untouched by it.
    void rolesMoveAndShowInTheHeader() {
        clickHeader(2, rename(QStringLiteral("Mail"), Qt::Checked));
        clickHeader(3, [](frmRenameColumn& d) {
            QComboBox* roles = d.cboColumnRole;
            QCOMPARE(roles->objectName(), QStringLiteral("cboColumnRole"));
            QStringList entries;
            for (int i = 0; i < roles->count(); ++i)
                entries << roles->itemText(i);
            QCOMPARE(entries,
                     (QStringList{"No role", "Attachment files", "Cc", "Bcc", "Reply-To"}));
            QCOMPARE(roles->currentIndex(), 0);
            roles->setCurrentIndex(2);
            d.btnOK->click();
        });
        QCOMPARE(list().headerItem()->text(2), QStringLiteral("City (Cc)"));
        QCOMPARE(PreviewList::columnName(list(), 3), QStringLiteral("City"));
        QCOMPARE(PreviewList::read(list()).roleColumn(ColumnRole::Cc), 3);

        // The same role on column 1 leaves column 3 without it.
        clickHeader(1, [](frmRenameColumn& d) {
            d.cboColumnRole->setCurrentIndex(2);
            d.btnOK->click();
        });
        QCOMPARE(list().headerItem()->text(0), QStringLiteral("Name (Cc)"));
        QCOMPARE(list().headerItem()->text(2), QStringLiteral("City"));
        QCOMPARE(PreviewList::read(list()).roleColumn(ColumnRole::Cc), 1);

        // Reopened, the dialog shows the role; renaming keeps it, Cancel
        // changes nothing, and No role removes it.
        clickHeader(1, [](frmRenameColumn& d) {
            QCOMPARE(d.cboColumnRole->currentText(), QStringLiteral("Cc"));
            QCOMPARE(d.txtName->text(), QStringLiteral("Name"));
            d.txtName->setText(QStringLiteral("Boss"));
            d.btnOK->click();
        });
        QCOMPARE(list().headerItem()->text(0), QStringLiteral("Boss (Cc)"));
        clickHeader(1, [](frmRenameColumn& d) {
            d.cboColumnRole->setCurrentIndex(4);
            d.btnCancel->click();
        });
        QCOMPARE(list().headerItem()->text(0), QStringLiteral("Boss (Cc)"));
        clickHeader(1, [](frmRenameColumn& d) {
            d.cboColumnRole->setCurrentIndex(0);
            d.btnOK->click();
        });
        QCOMPARE(list().headerItem()->text(0), QStringLiteral("Boss"));
        const PreviewTable table = PreviewList::read(list());
        QCOMPARE(RoleColumns::of(table).any(), false);
        QCOMPARE(table.emailColumn(), 2);
        QCOMPARE(table.columns.at(0).name, QStringLiteral("Boss"));
    }

    // With the attachments role the dialog takes the folder the files must
    // lie in: chosen through the folder dialog or typed, checked on OK, and
    // required where the source has no folder of its own (a database).
    void attachmentFolderGoesWithTheRole() {
        const QString chosen = m_dir.filePath(QStringLiteral("files"));
        QVERIFY(QDir().mkpath(chosen));
        MessageBoxSpy boxes;
        FileDialogSpy folders;
        folders.setNextFileName(chosen);
        clickHeader(3, [&](frmRenameColumn& d) {
            QCOMPARE(d.strSourceFolder, QDir(m_dir.path()).absolutePath());
            QVERIFY(!d.txtFilesFolder->isEnabled());
            QVERIFY(!d.btnFilesFolder->isEnabled());
            d.cboColumnRole->setCurrentIndex(1);
            QVERIFY(d.txtFilesFolder->isEnabled());
            d.btnFilesFolder->click();
            QCOMPARE(folders.requests().size(), 1);
            QVERIFY(folders.requests().first().folder);
            QCOMPARE(folders.requests().first().fileName, d.strSourceFolder);
            QCOMPARE(d.txtFilesFolder->text(), QDir::toNativeSeparators(chosen));
            d.btnOK->click();
        });
        QCOMPARE(boxes.texts(), QStringList());
        PreviewTable table = PreviewList::read(list());
        QCOMPARE(table.columns.at(2).filesFolder, chosen);
        QCOMPARE(table.attachmentFolder(QStringLiteral("/elsewhere")), chosen);

        // A folder that does not exist, and none for a database source, keep
        // the dialog open with the reason.
        clickHeader(3, [&](frmRenameColumn& d) {
            QCOMPARE(d.txtFilesFolder->text(), QDir::toNativeSeparators(chosen));
            d.txtFilesFolder->setText(m_dir.filePath(QStringLiteral("nothing")));
            d.btnOK->click();
            QVERIFY(d.isVisible());
            d.txtFilesFolder->clear();
            d.strSourceFolder.clear();
            d.btnOK->click();
            QVERIFY(d.isVisible());
            d.btnCancel->click();
        });
        QCOMPARE(boxes.texts().size(), 2);
        QVERIFY2(boxes.texts().at(0).contains("does not exist"), qPrintable(boxes.texts().at(0)));
        QVERIFY2(boxes.texts().at(1).contains("with a database source"),
                 qPrintable(boxes.texts().at(1)));
        QCOMPARE(PreviewList::read(list()).columns.at(2).filesFolder, chosen);

        // Emptied, the receiver file's folder counts again; another role
        // drops the folder.
        clickHeader(3, [](frmRenameColumn& d) {
            d.txtFilesFolder->clear();
            d.btnOK->click();
        });
        table = PreviewList::read(list());
        QCOMPARE(table.columns.at(2).filesFolder, QString());
        QCOMPARE(table.attachmentFolder(QStringLiteral("/source")), QStringLiteral("/source"));
        clickHeader(3, [&](frmRenameColumn& d) {
            d.txtFilesFolder->setText(chosen);
            d.cboColumnRole->setCurrentIndex(2);
            QVERIFY(!d.txtFilesFolder->isEnabled());
            d.btnOK->click();
        });
        QCOMPARE(PreviewList::read(list()).columns.at(2).filesFolder, QString());
    }

    void nextNeedsAMark() {
        // Leaving page 2 lists the drafts, so a mailbox of its own is needed.
        TestHome home;
        MailComponentOptions options;
        options.deliver = false;
        RegisterMailComponent(options);
        auto application =
            CreateObjectAs<outlook::Application>(QStringLiteral("Outlook.Application"));
        QVERIFY(application);
        openOnPageTwo(std::move(application));
        const auto dropMail = qScopeGuard([this] { m_window.reset(); });
        MessageBoxSpy boxes;
        m_window->btnNext->click();
        QCOMPARE(boxes.texts(), QStringList{kNoMark});
        QCOMPARE(m_window->intCurrentPage(), WizardPage(2));

        clickHeader(2, rename(QStringLiteral("Mail"), Qt::Checked));
        clickHeader(2, rename(QStringLiteral("Mail"), Qt::Unchecked));
        boxes.clear();
        m_window->btnNext->click();
        QCOMPARE(boxes.texts(), QStringList{kNoMark});
        QCOMPARE(m_window->intCurrentPage(), WizardPage(2));

        clickHeader(2, rename(QStringLiteral("Mail"), Qt::Checked));
        boxes.clear();
        m_window->btnNext->click();
        QVERIFY(boxes.texts().isEmpty());
        QCOMPARE(m_window->intCurrentPage(), WizardPage(3));
    }

    void backAndNextDiscardNamesAndMark() {
        clickHeader(1, rename(QStringLiteral("Who"), Qt::Unchecked));
        clickHeader(2, rename(QStringLiteral("Address"), Qt::Checked));
        m_window->btnBack->click();
        m_window->btnNext->click();
        QCOMPARE(m_window->intCurrentPage(), WizardPage(2));
        const PreviewTable table = PreviewList::read(list());
        QCOMPARE(table.columns.size(), 3);
        QCOMPARE(table.columns.at(0).name, QStringLiteral("Name"));
        QCOMPARE(table.columns.at(1).name, QStringLiteral("Mail"));
        QCOMPARE(table.emailColumn(), 0);
    }
};

QTEST_MAIN(tst_DescribeWizard)
#include "tst_DescribeWizard.moc"
