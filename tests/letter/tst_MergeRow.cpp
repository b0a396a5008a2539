#include "address/RecipientRule.h"
#include "letter/MergeRow.h"

#include <QTest>

#include <random>

class tst_MergeRow : public QObject {
    Q_OBJECT

private slots:
    void replaces_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("merged");
        QTest::newRow("letter case ignored") << "Hello [firstname]!" << QStringList{"FirstName"}
                                             << QStringList{"John"} << "Hello John!";
        QTest::newRow("three times")
            << "[A] [a] [A]" << QStringList{"A"} << QStringList{"x"} << "x x x";
        QTest::newRow("value feeds a later column")
            << "[A]" << QStringList{"A", "B"} << QStringList{"[B]", "x"} << "x";
        QTest::newRow("never an earlier column")
            << "[A]" << QStringList{"B", "A"} << QStringList{"x", "[B]"} << "[B]";
        QTest::newRow("value not searched again")
            << "[A]" << QStringList{"A"} << QStringList{"[A][A]"} << "[A][A]";
        QTest::newRow("markup inserted unchanged")
            << "<p>[Name]</p>" << QStringList{"Name"} << QStringList{"<b>Ann & Bo</b>"}
            << "<p><b>Ann & Bo</b></p>";
        QTest::newRow("empty name") << "a[]b[]" << QStringList{""} << QStringList{"-"} << "a-b-";
        QTest::newRow("unknown placeholder kept") << "Hi [Nickname] [Name]" << QStringList{"Name"}
                                                  << QStringList{"Ann"} << "Hi [Nickname] Ann";
        QTest::newRow("equal names: the first wins")
            << "[Name]" << QStringList{"name", "NAME"} << QStringList{"1", "2"} << "1";
        QTest::newRow("accented name in capitals")
            << "Bonjour [PRÉNOM]" << QStringList{"Prénom"} << QStringList{"Zoé"} << "Bonjour Zoé";
        QTest::newRow("missing value is empty")
            << "[A][B]" << QStringList{"A", "B"} << QStringList{"x"} << "x";
        QTest::newRow("spaces kept")
            << "[A]" << QStringList{"A"} << QStringList{"  x  "} << "  x  ";
        QTest::newRow("no placeholders")
            << "Plain text" << QStringList{"A"} << QStringList{"x"} << "Plain text";
        QTest::newRow("unclosed bracket") << "[A" << QStringList{"A"} << QStringList{"x"} << "[A";
        QTest::newRow("fallback unused when the value is there")
            << "Dear [FirstName|customer]" << QStringList{"FirstName"} << QStringList{"Ann"}
            << "Dear Ann";
        QTest::newRow("fallback for an empty value")
            << "Dear [firstname|customer]," << QStringList{"FirstName"} << QStringList{""}
            << "Dear customer,";
        QTest::newRow("fallback for a missing cell")
            << "[A|-][B|none]" << QStringList{"A", "B"} << QStringList{"x"} << "xnone";
        QTest::newRow("a space is a value")
            << "[A|none]" << QStringList{"A"} << QStringList{" "} << " ";
        QTest::newRow("empty fallback") << "<[A|]>" << QStringList{"A"} << QStringList{""} << "<>";
        QTest::newRow("fallback ends at the first bracket")
            << "[A|x]y]" << QStringList{"A"} << QStringList{""} << "xy]";
        QTest::newRow("fallback with markup and a pipe")
            << "[A|<i>a|b</i>]" << QStringList{"A"} << QStringList{""} << "<i>a|b</i>";
        QTest::newRow("fallback of an unknown name kept")
            << "[Nick|friend] [Name|you]" << QStringList{"Name"} << QStringList{""}
            << "[Nick|friend] you";
        QTest::newRow("fallback runs to the first bracket")
            << "[A|x [A]" << QStringList{"A"} << QStringList{"v"} << "v";
        QTest::newRow("fallback without a closing bracket kept")
            << "[A|x" << QStringList{"A"} << QStringList{""} << "[A|x";
        QTest::newRow("longer name is another column")
            << "[AB|x][A|y]" << QStringList{"A"} << QStringList{""} << "[AB|x]y";
        QTest::newRow("fallback may hold a later placeholder")
            << "[A|[B]]" << QStringList{"A", "B"} << QStringList{"", "b"} << "b";
        QTest::newRow("empty name with fallback")
            << "[|none][]" << QStringList{""} << QStringList{""} << "none";
    }

    void replaces() {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        QFETCH(QStringList, values);
        QFETCH(QString, merged);
        QCOMPARE(MergeText(text, names, values), merged);

        // The row merged into a letter: subject and body alike, To from the
        // e-mail column.
        Letter draft;
        draft.subject = draft.htmlBody = text;
        const Letter letter = MergeRow(draft, names, values, 1);
        QCOMPARE(letter.subject, merged);
        QCOMPARE(letter.htmlBody, merged);
        QCOMPARE(letter.to, RecipientRule::read(values.value(0)));
    }

    // Placeholders are found exactly where a case-folding search through the
    // whole text finds them, across letters that change length or need two
    // UTF-16 units, brackets next to each other and placeholders at the end.
    void findsWhatACaseFoldingSearchFinds() {
        const QStringList pieces{"[",
                                 "]",
                                 "a",
                                 "A",
                                 "é",
                                 "É",
                                 "ß",
                                 "ẞ",
                                 "Σ",
                                 "ς",
                                 "σ",
                                 QString::fromUcs4(U"\U00010400"),
                                 QString::fromUcs4(U"\U00010428"),
                                 " ",
                                 "[a]",
                                 "[É"};
        const QStringList placeholders{
            "[a]", "[É]", "[σ]", "[ß]", "[]", "[[a]", "[" + QString::fromUcs4(U"\U00010428") + "]"};
        std::mt19937 random(7);
        for (int round = 0; round < 20000; ++round) {
            QString text;
            const int length = int(random() % 12);
            for (int i = 0; i < length; ++i)
                text += pieces[random() % pieces.size()];
            const QString& placeholder = placeholders[random() % placeholders.size()];
            QString expected;
            qsizetype from = 0;
            for (qsizetype at = text.indexOf(placeholder, 0, Qt::CaseInsensitive); at >= 0;
                 at = text.indexOf(placeholder, from, Qt::CaseInsensitive)) {
                expected += QStringView(text).mid(from, at - from);
                expected += u'#';
                from = at + placeholder.size();
            }
            expected += QStringView(text).mid(from);
            QCOMPARE(ReplaceColumn(text, placeholder.mid(1, placeholder.size() - 2), "#"),
                     expected);
        }
    }

    // The row's address replaces the draft's To; the draft's other
    // recipients and files stay.
    void recipientFromTheEmailColumn() {
        const QStringList names{"Name", "Mail", "City"};
        const QStringList values{"Ann", "ann@example.com", "Oslo"};
        Letter draft;
        draft.to = RecipientRule::read(QStringLiteral("draft@example.com"));
        draft.cc = RecipientRule::read(QStringLiteral("boss@example.com"));
        draft.subject = QStringLiteral("[Name] in [City]");
        const Letter letter = MergeRow(draft, names, values, 2);
        QCOMPARE(toLine(letter.to), QStringLiteral("ann@example.com"));
        QCOMPARE(letter.to.first().isUsable(), true);
        QCOMPARE(letter.cc, draft.cc);
        QCOMPARE(letter.subject, QStringLiteral("Ann in Oslo"));
    }
};

QTEST_MAIN(tst_MergeRow)
#include "tst_MergeRow.moc"
