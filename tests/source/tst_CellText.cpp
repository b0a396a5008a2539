// A cell's value as text: numbers, the serial dates of .xlsx cells in the
// shape their format gives, the ISO dates and durations of .ods cells, and
// the shapes of number format codes.
#include "source/workbook/CellText.h"

#include <QTest>

Q_DECLARE_METATYPE(CellText::Shape)

class tst_CellText : public QObject {
    Q_OBJECT

private slots:
    void numbers_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 42.0 << "42";
        QTest::newRow("negative whole") << -7.0 << "-7";
        QTest::newRow("negative zero") << -0.0 << "0";
        QTest::newRow("largest shown whole") << 999999999999999.0 << "999999999999999";
        QTest::newRow("too large to show whole") << 1e15 << "1e+15";
        QTest::newRow("binary fraction") << 0.1 + 0.2 << "0.3";
        QTest::newRow("fifteen digits") << 1.0 / 3.0 << "0.333333333333333";
        QTest::newRow("decimal") << 1234567.891 << "1234567.891";
        QTest::newRow("small") << 0.00001 << "1e-05";
    }

    void numbers() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(CellText::number(value), text);
    }

    void serials_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<CellText::Shape>("shape");
        QTest::addColumn<bool>("from1904");
        QTest::addColumn<QString>("text");
        using S = CellText::Shape;
        QTest::newRow("date") << 45351.0 << S::Date << false << "2024-02-29";
        QTest::newRow("date with time") << 45351.5 << S::Date << false << "2024-02-29T12:00:00";
        QTest::newRow("milliseconds") << 45351.0 + 0.5 / 86400 << S::Date << false
                                      << "2024-02-29T00:00:00.500";
        QTest::newRow("before March 1900") << 59.0 << S::Date << false << "1900-02-28";
        QTest::newRow("the day that never was") << 60.0 << S::Date << false << "1900-02-29";
        QTest::newRow("after it") << 61.0 << S::Date << false << "1900-03-01";
        QTest::newRow("1904 system") << 0.0 << S::Date << true << "1904-01-01";
        QTest::newRow("time") << 0.5730324074074075 << S::Time << false << "13:45:10";
        QTest::newRow("midnight as a time") << 0.0 << S::Time << false << "00:00:00";
        QTest::newRow("elapsed") << 1.5 << S::Duration << false << "36:00:00";
        QTest::newRow("number") << 45351.0 << S::Number << false << "45351";
        QTest::newRow("no such day") << -1.0 << S::Date << false << "-1";
    }

    void serials() {
        QFETCH(double, value);
        QFETCH(CellText::Shape, shape);
        QFETCH(bool, from1904);
        QFETCH(QString, text);
        QCOMPARE(CellText::serial(value, shape, from1904), text);
    }

    void isoDatesAndDurations_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<bool>("duration");
        QTest::addColumn<QString>("text");
        QTest::newRow("date") << "2024-02-29" << false << "2024-02-29";
        QTest::newRow("midnight") << "2024-02-29T00:00:00" << false << "2024-02-29";
        QTest::newRow("time of day") << "2024-02-29T13:45:10.25" << false
                                     << "2024-02-29T13:45:10.250";
        QTest::newRow("not a date") << "soon" << false << "soon";
        QTest::newRow("no such day") << "2023-02-29" << false << "2023-02-29";
        QTest::newRow("duration") << "PT13H45M10S" << true << "13:45:10";
        QTest::newRow("days") << "P1DT2H" << true << "26:00:00";
        QTest::newRow("negative") << "-PT1H" << true << "-01:00:00";
        QTest::newRow("months have no length") << "P1M" << true << "P1M";
    }

    void isoDatesAndDurations() {
        QFETCH(QString, given);
        QFETCH(bool, duration);
        QFETCH(QString, text);
        const std::string utf8 = given.toStdString();
        QCOMPARE(duration ? CellText::duration(utf8) : CellText::isoDate(utf8), text);
    }

    void formatShapes_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<CellText::Shape>("shape");
        using S = CellText::Shape;
        QTest::newRow("general") << "General" << S::Number;
        QTest::newRow("decimals") << "#,##0.00" << S::Number;
        QTest::newRow("scientific") << "0.00E+00" << S::Number;
        QTest::newRow("iso date") << "yyyy-mm-dd" << S::Date;
        QTest::newRow("date and time") << "d/m/yyyy h:mm" << S::Date;
        QTest::newRow("minutes after hours") << "h:mm" << S::Time;
        QTest::newRow("minutes before seconds") << "mm:ss" << S::Time;
        QTest::newRow("month name") << "mmm" << S::Date;
        QTest::newRow("am/pm") << "h AM/PM" << S::Time;
        QTest::newRow("elapsed hours") << "[h]:mm:ss" << S::Duration;
        QTest::newRow("quoted letters") << "0 \"days\"" << S::Number;
        QTest::newRow("colour and locale") << "[Red][$-409]0.00" << S::Number;
        QTest::newRow("escaped letter") << "0\\d" << S::Number;
    }

    void formatShapes() {
        QFETCH(QString, code);
        QFETCH(CellText::Shape, shape);
        QCOMPARE(CellText::shapeOfFormat(code.toStdString()), shape);
    }

    void builtInFormats() {
        QCOMPARE(CellText::shapeOfBuiltInFormat(0), CellText::Shape::Number);
        QCOMPARE(CellText::shapeOfBuiltInFormat(14), CellText::Shape::Date);
        QCOMPARE(CellText::shapeOfBuiltInFormat(22), CellText::Shape::Date);
        QCOMPARE(CellText::shapeOfBuiltInFormat(21), CellText::Shape::Time);
        QCOMPARE(CellText::shapeOfBuiltInFormat(46), CellText::Shape::Duration);
    }

    void xlsxEscapes() {
        QCOMPARE(CellText::xlsxText("a_x000D__x000A_b"), QStringLiteral("a\r\nb"));
        QCOMPARE(CellText::xlsxText("_x005F_x000D_"), QStringLiteral("_x000D_"));
        QCOMPARE(CellText::xlsxText("snake_x_case"), QStringLiteral("snake_x_case"));
    }
};

QTEST_GUILESS_MAIN(tst_CellText)
#include "tst_CellText.moc"
