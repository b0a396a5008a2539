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

// Why a control's text does not fit the room its window gives it, or nothing.
QString cutOff(QWidget* w) {
    const QSize room = w->size();
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->text().isEmpty())
            return QString();
        if (label->wordWrap()) {
            const int needed = label->heightForWidth(room.width());
            return needed <= room.height()
                       ? QString()
                       : QStringLiteral("needs %1 high, has %2").arg(needed).arg(room.height());
        }
    }
    if (auto* button = qobject_cast<QPushButton*>(w)) {
        // A push button's hint has a style minimum beyond its text; a narrow
        // button is fine as long as its caption fits where the style draws it.
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect contents =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
        if (text.width() > contents.width() || text.height() > contents.height())
            return QStringLiteral("text needs %1x%2, has %3x%4")
                .arg(text.width())
                .arg(text.height())
                .arg(contents.width())
                .arg(contents.height());
        return QString();
    }
    const QSize hint = w->sizeHint();
    if (hint.width() > room.width() || hint.height() > room.height())
        return QStringLiteral("needs %1x%2, has %3x%4")
            .arg(hint.width())
            .arg(hint.height())
            .arg(room.width())
            .arg(room.height());
    return QString();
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
            for (QWidget* w : window.findChildren<QWidget*>()) {
                if (w->window() != &window || !w->isVisible())
                    continue;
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
