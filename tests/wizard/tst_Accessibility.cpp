#include "WindowChecks.h"
#include "WizardWindows.h"

#include "wizard/frmExeTask.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>

namespace {

QString accessible(QWidget* widget, QAccessible::Text text) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(text) : QString();
}

QString withoutMnemonic(QString caption) {
    return caption.remove(QLatin1Char('&'));
}

bool isField(QWidget* w) {
    return qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
           qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractItemView*>(w);
}

// The label the accessibility interface names as the one that labels a field.
QObject* labelledBy(QWidget* field) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(field);
    if (!face)
        return nullptr;
    const auto relations = face->relations(QAccessible::Label);
    return relations.isEmpty() ? nullptr : relations.first().first->object();
}

QLabel* labelOf(QWidget& window, QWidget* field) {
    for (QLabel* label : window.findChildren<QLabel*>())
        if (label->buddy() == field)
            return label;
    return nullptr;
}

} // namespace

// What a screen reader learns about the wizard through Qt's accessibility
// interface.
class tst_Accessibility : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        frmExeTask::unload();
        QCOMPARE(leakedTopLevelWindows(), QStringList());
    }

    void everyWindowAndControlHasAName() {
        int checked = 0;
        visitWizardWindows([&](QWidget& window, const QString& what) {
            QVERIFY2(!accessible(&window, QAccessible::Name).isEmpty(), qPrintable(what));
            const QStringList unnamed = unnamedControls(window);
            QVERIFY2(unnamed.isEmpty(), qPrintable(what + QStringLiteral(": ") + unnamed.join(", ")));
            checked += shownControls(window).size();
        });
        QVERIFY(checked > 40);
    }

    // "..", "TAB", "CR", "LF" and "STANDARD" do not say what the button does.
    void captionsThatSayLittleAreExplained() {
        QStringList explained;
        visitWizardWindows([&](QWidget& window, const QString& what) {
            for (auto* button : window.findChildren<QAbstractButton*>()) {
                const QString caption = withoutMnemonic(button->text());
                if (caption.isEmpty() || caption == QLatin1String("OK") ||
                    caption.contains(QRegularExpression(QStringLiteral("[a-z]"))))
                    continue;
                const QString where = what + QLatin1Char('/') + button->objectName();
                const QString name = accessible(button, QAccessible::Name);
                QVERIFY2(name != caption && name.contains(QRegularExpression(QStringLiteral("[a-z]"))),
                         qPrintable(where + QStringLiteral(": ") + name));
                QVERIFY2(!button->toolTip().isEmpty(), qPrintable(where));
                QCOMPARE(accessible(button, QAccessible::Description), button->toolTip());
                explained << button->objectName();
            }
        });
        explained.removeDuplicates();
        explained.sort();
        QCOMPARE(explained,
                 (QStringList{"btnBrowseFile", "btnDSColTab", "btnDSColcr", "btnDSCollf",
                              "btnDSConnectionstringBuild", "btnDSFilenameBrowse",
                              "btnDSRowAdvanced", "btnDSRowStandard", "btnDSRowTab",
                              "btnDSRowcr", "btnDSRowlf"}));
    }

    // A field's name is its label's text: the label is the field's buddy.
    // The map of names covers the wizard's own windows; the connection string
    // builder's fields depend on the drivers installed.
    void fieldsAreNamedByTheirLabels() {
        QMap<QString, QString> names;
        visitWizardWindows([&](QWidget& window, const QString& what) {
            for (QWidget* field : shownControls(window)) {
                if (!isField(field))
                    continue;
                const QString where = what + QLatin1Char('/') + field->objectName();
                const QString key = window.objectName() + QLatin1Char('/') + field->objectName();
                QLabel* label = labelOf(window, field);
                if (!label) {
                    // Only a box whose label is a whole paragraph has a name of its own.
                    QVERIFY2(!field->accessibleName().isEmpty(), qPrintable(where));
                    names.insert(key, field->accessibleName());
                    continue;
                }
                // A drop-down speaks its current entry as its name here; like
                // every field it points to its label as the one it is labelled by.
                if (!qobject_cast<QComboBox*>(field) || accessible(field, QAccessible::Value).isEmpty())
                    QCOMPARE(accessible(field, QAccessible::Name), withoutMnemonic(label->text()));
                // A list view's interface does not report its label.
                if (!qobject_cast<QAbstractItemView*>(field))
                    QVERIFY2(labelledBy(field) == label, qPrintable(where));
                if (what != QLatin1String("ConnectionBuilderDialog"))
                    names.insert(key, withoutMnemonic(label->text()));
            }
        });
        const QMap<QString, QString> expected{
            {"frmMain/txtDSConnectionString", "Connectionstring:"},
            {"frmMain/txtDSSQL", "SQL Statement:"},
            {"frmMain/txtDSFilename", "Filename:"},
            {"frmMain/cboDSFileSheet", "Sheet:"},
            {"frmMain/txtDSFileRowSeparators", "Rows are separated with:"},
            {"frmMain/txtDSFileColSeparators", "Columns are separated with:"},
            {"frmMain/lstRDData", "First 10 rows from datasource (click column to name)"},
            {"frmMain/lstSDDrafts", "Microsoft Outlook Drafts:"},
            {"frmRenameColumn/txtName", "New name:"},
            {"frmRenameColumn/cboColumnRole", "Role:"},
            {"frmRenameColumn/txtFilesFolder", "Attachment folder:"},
            {"frmCheckRows/lstCRFindings", "Findings"},
            {"frmRowSeparators/txtDSFileRowSeparators", "Row separators"},
        };
        QCOMPARE(names, expected);
    }
};

QTEST_MAIN(tst_Accessibility)
#include "tst_Accessibility.moc"
