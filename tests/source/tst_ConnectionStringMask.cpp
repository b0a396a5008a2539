#include "Controls.h"
#include "NamedMakers.h"

#include "source/ConnectionStringMask.h"
#include "wizard/SourcePage.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

using ConnectionStringMask::kMask;

class tst_ConnectionStringMask : public QObject {
    Q_OBJECT

    static QLineEdit* box(SourcePage& page) {
        return control<QLineEdit>(page, "txtDSConnectionString");
    }

private slots:
    void masked_data() {
        QTest::addColumn<QString>("real");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no password") << "DSN=people;UID=ann" << "DSN=people;UID=ann";
        QTest::newRow("PWD") << "DSN=people;UID=ann;PWD=s3cret" << "DSN=people;UID=ann;PWD=" + kMask;
        QTest::newRow("any case, spaces") << "dsn=x; pwd = s3cret ;uid=a" << "dsn=x; pwd =" + kMask + ";uid=a";
        QTest::newRow("Password") << "Driver={PostgreSQL};Password=pw;Port=5432"
                                  << "Driver={PostgreSQL};Password=" + kMask + ";Port=5432";
        QTest::newRow("braced, with ; and }}") << "PWD={a;b}}c};UID=x" << "PWD=" + kMask + ";UID=x";
        QTest::newRow("length not shown") << "PWD=x" << "PWD=" + kMask;
        QTest::newRow("empty password") << "UID=a;PWD=;" << "UID=a;PWD=;";
        QTest::newRow("two passwords") << "PWD=a;UID=u;Password=b" << "PWD=" + kMask + ";UID=u;Password=" + kMask;
        QTest::newRow("key that only ends in PWD") << "OLDPWD=keep;XPassword=keep" << "OLDPWD=keep;XPassword=keep";
        QTest::newRow("file path with =") << "Driver={SQLite3};Database=/a=b/c.db" << "Driver={SQLite3};Database=/a=b/c.db";
    }

    void masked() {
        QFETCH(QString, real);
        QFETCH(QString, shown);
        QCOMPARE(ConnectionStringMask::masked(real), shown);
        // Untouched, the shown text stands for the real one.
        QCOMPARE(ConnectionStringMask::unmasked(shown, real), real);
    }

    void unmasked_data() {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QString>("real");
        QTest::newRow("other field edited")
            << "DSN=people;UID=bob;PWD=" + kMask << "DSN=people;UID=ann;PWD=s3cret"
            << "DSN=people;UID=bob;PWD=s3cret";
        QTest::newRow("password retyped") << "DSN=p;PWD=new" << "DSN=p;PWD=old" << "DSN=p;PWD=new";
        QTest::newRow("mask partly deleted") << "DSN=p;PWD=*******" << "DSN=p;PWD=old"
                                             << "DSN=p;PWD=*******";
        QTest::newRow("typed after the mask") << "DSN=p;PWD=" + kMask + "x" << "DSN=p;PWD=old"
                                              << "DSN=p;PWD=" + kMask + "x";
        QTest::newRow("password removed") << "DSN=p" << "DSN=p;PWD=old" << "DSN=p";
        QTest::newRow("second kept, first retyped")
            << "PWD=new;Password=" + kMask << "PWD=a;Password=b" << "PWD=new;Password=b";
        QTest::newRow("mask typed where none was") << "PWD=" + kMask << "DSN=p" << "PWD=" + kMask;
    }

    void unmasked() {
        QFETCH(QString, shown);
        QFETCH(QString, previous);
        QFETCH(QString, real);
        QCOMPARE(ConnectionStringMask::unmasked(shown, previous), real);
    }

    // The page shows the password hidden once the user leaves the box, and
    // its settings keep the real one; editing the box keeps it unless the
    // user changes the hidden part.
    void pageHidesThePasswordAndKeepsIt() {
        SourcePage page(NamedDataLinksMaker());
        page.prepare(true, false);
        page.show();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        QLineEdit* connection = box(page);
        connection->setFocus();
        QTest::keyClicks(connection, QStringLiteral("DSN=people;UID=ann;PWD=s3cret"));
        QCOMPARE(connection->text(), QStringLiteral("DSN=people;UID=ann;PWD=s3cret"));
        control<QPlainTextEdit>(page, "txtDSSQL")->setFocus();
        QCOMPARE(connection->text(), "DSN=people;UID=ann;PWD=" + kMask);
        QCOMPARE(page.settings().connectionString, QStringLiteral("DSN=people;UID=ann;PWD=s3cret"));

        // A change elsewhere in the string keeps the password.
        connection->setFocus();
        connection->setCursorPosition(18);
        QTest::keyClick(connection, Qt::Key_Backspace);
        QTest::keyClicks(connection, QStringLiteral("nn"));
        QCOMPARE(page.settings().connectionString, QStringLiteral("DSN=people;UID=annn;PWD=s3cret"));

        // Selecting the hidden password and typing replaces it.
        connection->setSelection(connection->text().indexOf(kMask), kMask.size());
        QTest::keyClicks(connection, QStringLiteral("fresh"));
        QCOMPARE(page.settings().connectionString, QStringLiteral("DSN=people;UID=annn;PWD=fresh"));
        QTest::keyClick(connection, Qt::Key_Return);
        QCOMPARE(connection->text(), "DSN=people;UID=annn;PWD=" + kMask);

        // A string put in from outside, as the builder does, is hidden at once.
        page.setConnectionString(QStringLiteral("Driver={PostgreSQL};Password={p;w}"));
        QCOMPARE(connection->text(), "Driver={PostgreSQL};Password=" + kMask);
        QCOMPARE(page.settings().connectionString, QStringLiteral("Driver={PostgreSQL};Password={p;w}"));
    }
};

QTEST_MAIN(tst_ConnectionStringMask)
#include "tst_ConnectionStringMask.moc"
