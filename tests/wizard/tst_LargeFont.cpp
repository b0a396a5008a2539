#include "WindowChecks.h"
#include "WizardWindows.h"

#include "wizard/frmExeTask.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

namespace {

QString tooSmall(QSize needed, QSize room) {
    if (needed.width() <= room.width() && needed.height() <= room.height())
        return QString();
    return QStringLiteral("needs %1x%2, has %3x%4")
        .arg(needed.width())
        .arg(needed.height())
        .arg(room.width())
        .arg(room.height());
}

// Why a control's text does not fit the room its window gives it, or nothing.
QString cutOff(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w); label && label->wordWrap())
        return tooSmall({0, label->heightForWidth(label->width())}, label->size());
    if (auto* button = qobject_cast<QPushButton*>(w)) {
        // A push button's hint has a style minimum beyond its text; a narrow
        // button is fine as long as its caption fits where the style draws it.
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        return tooSmall(
            button->fontMetrics().size(Qt::TextShowMnemonic, button->text()),
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).size());
    }
    return tooSmall(w->sizeHint(), w->size());
}

} // namespace

// With a large default font every text of the wizard is shown whole: the
// windows grow from their design size instead of cutting text off.
class tst_LargeFont : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QFont large = QApplication::font();
        large.setPointSize(16);
        QApplication::setFont(large);
    }

    void cleanup() {
        frmExeTask::unload();
        QCOMPARE(leakedTopLevelWindows(), QStringList());
    }

    void noTextIsCutOff() {
        int checked = 0;
        visitWizardWindows([&](QWidget& window, const QString& what) {
            QCOMPARE(window.font().pointSize(), 16);
            for (QWidget* w : shownControls(window)) {
                if (!qobject_cast<QLabel*>(w) && !qobject_cast<QAbstractButton*>(w))
                    continue;
                const QString why = cutOff(w);
                QVERIFY2(why.isEmpty(), qPrintable(what + QLatin1Char('/') + w->objectName() +
                                                    QStringLiteral(": ") + why));
                ++checked;
            }
        });
        QVERIFY(checked > 40);
    }
};

QTEST_MAIN(tst_LargeFont)
#include "tst_LargeFont.moc"
