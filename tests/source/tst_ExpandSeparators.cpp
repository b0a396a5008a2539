#include "source/ExpandSeparators.h"

#include <QTest>

class tst_ExpandSeparators : public QObject {
    Q_OBJECT

private slots:
    void expands_data() {
        QTest::addColumn<QString>("notation");
        QTest::addColumn<QString>("expanded");
        QTest::newRow("crlf") << "[cr][lf]"
                              << "\r\n";
        QTest::newRow("crlf in capitals") << "[CR][LF]"
                                          << "\r\n";
        QTest::newRow("crlf in mixed case") << "[Cr][lF]"
                                            << "\r\n";
        QTest::newRow("tab") << "[tab]"
                             << "\t";
        QTest::newRow("semicolon and tab") << ";[tab]"
                                           << ";\t";
        QTest::newRow("two tabs") << "[tab][TAB]"
                                  << "\t\t";
        QTest::newRow("semicolon") << ";"
                                   << ";";
        QTest::newRow("comma") << ","
                               << ",";
        QTest::newRow("space") << " "
                               << " ";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("bracketed crlf is no token") << "[crlf]"
                                                    << "[crlf]";
        QTest::newRow("space inside the bracket") << "[ cr]"
                                                  << "[ cr]";
        QTest::newRow("no closing bracket") << "[cr"
                                            << "[cr";
        QTest::newRow("later pass never reads an earlier result") << "[[cr]lf]"
                                                                  << "[\rlf]";
        QTest::newRow("no overlap") << "[cr]cr]"
                                    << "\rcr]";
        QTest::newRow("text around tokens") << "a[lf]b[cr]c"
                                            << "a\nb\rc";
    }

    void expands() {
        QFETCH(QString, notation);
        QFETCH(QString, expanded);
        QCOMPARE(ExpandSeparators(notation), expanded);
    }
};

QTEST_MAIN(tst_ExpandSeparators)
#include "tst_ExpandSeparators.moc"
