#include "describe/isValidEMail.h"

#include <QTest>

class tst_isValidEMail : public QObject {
    Q_OBJECT

private slots:
    void checksShape_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("@ first") << "@b.c" << false;
        QTest::newRow("plain") << "a@b.c" << true;
        QTest::newRow("second @") << "a@b@c.d" << false;
        QTest::newRow("space inside") << "a b@c.d" << false;
        QTest::newRow("trailing space") << "a@b.c " << false;
        QTest::newRow("one character after @") << "a@b" << false;
        QTest::newRow("dot before, one after") << "a.b@c" << false;
        QTest::newRow("no dot after @") << "a@bc" << false;
        QTest::newRow("only dot before @") << "a.b@cd" << false;
        QTest::newRow("trailing dot") << "a@b." << true;
        QTest::newRow("dot right after @") << "a@.b" << true;
        QTest::newRow("tab is not a space") << "a\t@b.c" << true;
        QTest::newRow("non-ASCII") << "jos\u00e9@b\u00fccher.de" << true;
        QTest::newRow("no @ at all") << "ab.cd" << false;
    }

    void checksShape() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(isValidEMail(text), valid);
    }
};

QTEST_GUILESS_MAIN(tst_isValidEMail)
#include "tst_isValidEMail.moc"
