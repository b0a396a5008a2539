#include "letter/ConditionalText.h"
#include "letter/RowLetter.h"

#include <QTest>

using Kind = ConditionalText::Kind;
Q_DECLARE_METATYPE(ConditionalText::Kind)

namespace {

const QStringList kColumns{"Name", "Member", "Level", "Land"};

// "line:column message" of each problem.
QStringList problemsOf(const ConditionalText& text) {
    QStringList list;
    for (const ConditionalText::Problem& p : text.problems())
        list << QStringLiteral("%1:%2 %3").arg(p.line).arg(p.column).arg(p.message);
    return list;
}

} // namespace

// The blocks of a draft's subject and body: what each row chooses, what a
// branch that goes away leaves of its markup, and what makes a draft unusable.
class tst_ConditionalText : public QObject {
    Q_OBJECT

private slots:
    void chooses_data();
    void chooses();
    void problems_data();
    void problems();
    void markupKept_data();
    void markupKept();
    void placeholdersAndFallbacksWorkInsideBlocks();
    void problemsSayWhereInSubjectAndBody();
};

void tst_ConditionalText::chooses_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("values"); // Name, Member, Level, Land
    QTest::addColumn<QString>("chosen");

    const QString member = QStringLiteral("Dear [IF Member]member[ELSE]colleague[END IF]!");
    QTest::newRow("value there") << Kind::Text << member << QStringList{"Ann", "M1"}
                                 << "Dear member!";
    QTest::newRow("value empty") << Kind::Text << member << QStringList{"Ann", ""}
                                 << "Dear colleague!";
    QTest::newRow("spaces only are empty")
        << Kind::Text << member << QStringList{"Ann", "  "} << "Dear colleague!";
    QTest::newRow("cell missing from a short row")
        << Kind::Text << member << QStringList{"Ann"} << "Dear colleague!";
    QTest::newRow("tags in any letter case")
        << Kind::Text << "[if member]m[Else]c[end If]" << QStringList{"", "x"} << "m";
    QTest::newRow("ENDIF in one word and spaces inside the brackets")
        << Kind::Text << "[ IF Member ]m[ ENDIF ]." << QStringList{"", "x"} << "m.";
    QTest::newRow("no else, not taken")
        << Kind::Text << "a[IF Member]b[END IF]c" << QStringList{} << "ac";
    QTest::newRow("NOT") << Kind::Text << "[IF NOT Member]join us[END IF]" << QStringList{"", ""}
                         << "join us";
    QTest::newRow("NOT, value there")
        << Kind::Text << "[IF NOT Member]join us[END IF]" << QStringList{"", "y"} << "";
    QTest::newRow("equal, letter case and spaces ignored")
        << Kind::Text << "[IF Level=Gold]vip[ELSE]std[END IF]" << QStringList{"", "", " gOLD "}
        << "vip";
    QTest::newRow("equal, spaces around the wanted value")
        << Kind::Text << "[IF Level = gold ]vip[ELSE]std[END IF]" << QStringList{"", "", "Gold"}
        << "vip";
    QTest::newRow("not equal") << Kind::Text << "[IF Level=Gold]vip[ELSE]std[END IF]"
                               << QStringList{"", "", "Golden"} << "std";
    QTest::newRow("NOT equal") << Kind::Text << "[IF NOT Level=Gold]std[END IF]"
                               << QStringList{"", "", "Silver"} << "std";
    QTest::newRow("equal to nothing is empty")
        << Kind::Text << "[IF Level=]none[END IF]" << QStringList{"", "", ""} << "none";
    QTest::newRow("Unicode letter case") << Kind::Text << "[IF Land=ÖSTERREICH]Servus[END IF]"
                                         << QStringList{"", "", "", "österreich"} << "Servus";
    QTest::newRow("column named in another case")
        << Kind::Text << "[IF mEmBeR]m[END IF]" << QStringList{"", "x"} << "m";
    const QString nested =
        QStringLiteral("[IF Member][IF Level=gold]G[ELSE]M[END IF][ELSE][IF Land]L[END IF]N"
                       "[END IF]");
    QTest::newRow("nested, outer and inner taken")
        << Kind::Text << nested << QStringList{"", "x", "gold"} << "G";
    QTest::newRow("nested, inner else")
        << Kind::Text << nested << QStringList{"", "x", "blue"} << "M";
    QTest::newRow("nested in the outer else")
        << Kind::Text << nested << QStringList{"", "", "gold", "NO"} << "LN";
    QTest::newRow("nested in the outer else, inner not taken")
        << Kind::Text << nested << QStringList{"", "", "gold", ""} << "N";
    QTest::newRow("a placeholder stays for the merge")
        << Kind::Text << "[IF Name]Dear [Name|friend][END IF]" << QStringList{"Ann"}
        << "Dear [Name|friend]";
    QTest::newRow("an unknown placeholder is no tag")
        << Kind::Text << "[Ifx] [Elsewhere] [IF Member]m[END IF]" << QStringList{"", "y"}
        << "[Ifx] [Elsewhere] m";
    QTest::newRow("without blocks the text is kept")
        << Kind::Html << "<p>[Name]</p>" << QStringList{"Ann"} << "<p>[Name]</p>";
    QTest::newRow("a subject loses markup with its branch")
        << Kind::Text << "<b>[IF Member]x</b>[END IF]" << QStringList{} << "<b>";

    // The body: a branch that goes away keeps the tags the HTML around needs.
    QTest::newRow("html, block across paragraphs, not taken")
        << Kind::Html << "<p>Dear [IF Member]member</p><p>Extra[END IF]</p>" << QStringList{}
        << "<p>Dear </p><p></p>";
    QTest::newRow("html, block across paragraphs, taken")
        << Kind::Html << "<p>Dear [IF Member]member</p><p>Extra[END IF]</p>" << QStringList{"", "y"}
        << "<p>Dear member</p><p>Extra</p>";
    QTest::newRow("html, whole elements go")
        << Kind::Html << "<p>a</p>[IF Member]<p>b<br><img src=\"x.png\"></p><!-- c -->[END IF]"
        << QStringList{} << "<p>a</p>";
    QTest::newRow("html, cut through bold")
        << Kind::Html << "<b>[IF Member]x</b>y[END IF]z" << QStringList{} << "<b></b>z";
    QTest::newRow("html, else across list items")
        << Kind::Html << "<ul><li>[IF Member]m</li><li>[ELSE]c[END IF]</li></ul>"
        << QStringList{"", "y"} << "<ul><li>m</li><li></li></ul>";
    QTest::newRow("html, the dropped else keeps nothing")
        << Kind::Html << "<ul><li>[IF Member]m</li><li>[ELSE]c[END IF]</li></ul>" << QStringList{}
        << "<ul><li></li><li>c</li></ul>";
    QTest::newRow("html, two dropped blocks in a row count as one")
        << Kind::Html << "[IF Member]<b>a[END IF][IF Level]b</b>[END IF]c" << QStringList{} << "c";
    QTest::newRow("html, a non-breaking space in the tag")
        << Kind::Html << "[IF&nbsp;Member]m[END&nbsp;IF]" << QStringList{"", "y"} << "m";
    QTest::newRow("html, an entity in the wanted value")
        << Kind::Html << "[IF Name=AT&amp;T]t[END IF]" << QStringList{"AT&T"} << "t";
    QTest::newRow("html, a tag inside an attribute")
        << Kind::Html << "<a title=\"[IF Member]m[END IF]\">x</a>" << QStringList{}
        << "<a title=\"\">x</a>";
}

void tst_ConditionalText::chooses() {
    QFETCH(Kind, kind);
    QFETCH(QString, text);
    QFETCH(QStringList, values);
    QFETCH(QString, chosen);
    const ConditionalText parsed = ConditionalText::parse(text, kColumns, kind);
    QCOMPARE(problemsOf(parsed), QStringList());
    QCOMPARE(parsed.apply(values), chosen);
}

void tst_ConditionalText::problems_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("problems");

    QTest::newRow("else without if")
        << "a [ELSE] b" << QStringList{"1:3 [ELSE] has no [IF before it."};
    QTest::newRow("end without if")
        << "a[END IF]" << QStringList{"1:2 [END IF] has no [IF before it."};
    QTest::newRow("if without end")
        << "<p>\n  [IF Member]x" << QStringList{"2:3 [IF Member] has no [END IF]."};
    QTest::newRow("the inner if without end")
        << "[IF Member][IF Level]x[END IF]" << QStringList{"1:1 [IF Member] has no [END IF]."};
    QTest::newRow("unknown column")
        << "[IF Nick]x[END IF]"
        << QStringList{"1:1 [IF Nick] names no column of the mail receiver source."};
    QTest::newRow("unknown column before an equals sign")
        << "[IF Rank=1]x[END IF]"
        << QStringList{"1:1 [IF Rank] names no column of the mail receiver source."};
    QTest::newRow("no column") << "[IF]x[END IF]" << QStringList{"1:1 The [IF] names no column."};
    QTest::newRow("two elses") << "[IF Member]a[ELSE]b[ELSE]c[END IF]"
                               << QStringList{
                                      "1:20 [ELSE] follows another [ELSE] of the same [IF."};
    const QString cut = QStringLiteral(
        "A block tag is cut by markup or a line break: type [IF ...], [ELSE] and [END IF] each "
        "in one piece, without a change of formatting inside.");
    QTest::newRow("tag cut by markup")
        << "[IF <b>Member</b>]x[END IF]"
        << QStringList{"1:1 " + cut, "1:20 [END IF] has no [IF before it."};
    QTest::newRow("tag cut by a line break") << "[IF Member\n]x" << QStringList{"1:1 " + cut};
    QTest::newRow("several, in order of place")
        << "[END IF]\n[IF Member]\n[ELSE][ELSE]"
        << QStringList{"1:1 [END IF] has no [IF before it.", "2:1 [IF Member] has no [END IF].",
                       "3:7 [ELSE] follows another [ELSE] of the same [IF."};
}

void tst_ConditionalText::problems() {
    QFETCH(QString, text);
    QFETCH(QStringList, problems);
    for (const Kind kind : {Kind::Text, Kind::Html}) {
        const ConditionalText parsed = ConditionalText::parse(text, kColumns, kind);
        QCOMPARE(problemsOf(parsed), problems);
        // An unusable text is never half chosen.
        QCOMPARE(parsed.apply({}), text);
    }
}

void tst_ConditionalText::markupKept_data() {
    QTest::addColumn<QString>("dropped");
    QTest::addColumn<QString>("kept");
    QTest::newRow("text only") << "plain < text > here"
                               << "";
    QTest::newRow("complete elements go") << "<p>a<b>b</b></p><br/><hr>"
                                          << "";
    QTest::newRow("an end whose start is outside stays") << "x</b>y"
                                                         << "</b>";
    QTest::newRow("a start whose end is outside stays") << "x<p class=\"c\">y"
                                                        << "<p class=\"c\">";
    QTest::newRow("an element ended with its container goes") << "<ul><li>a<li>b</ul>"
                                                              << "";
    QTest::newRow("kept in order") << "</td></tr><tr><td>"
                                   << "</td></tr><tr><td>";
    QTest::newRow("end tag of another element") << "<i>x</b>"
                                                << "<i></b>";
    QTest::newRow("quoted >") << "<a title=\"a>b\">x"
                              << "<a title=\"a>b\">";
    QTest::newRow("comment and declaration") << "<!-- <p> --><!DOCTYPE html>"
                                             << "";
    QTest::newRow("tag that does not end") << "</p><a href=\"x"
                                           << "</p>";
    QTest::newRow("letter case of names") << "<P>x</p></DIV>"
                                          << "</DIV>";
}

void tst_ConditionalText::markupKept() {
    QFETCH(QString, dropped);
    QFETCH(QString, kept);
    QCOMPARE(ConditionalText::markupKept(dropped), kept);
}

// The row's letter: blocks chosen first, then placeholders and fallbacks,
// in the subject and the body.
void tst_ConditionalText::placeholdersAndFallbacksWorkInsideBlocks() {
    Letter letter;
    letter.subject = QStringLiteral("[IF Level=gold]Gold offer[ELSE]Offer[END IF] for [Name]");
    letter.htmlBody = QStringLiteral("<p>Dear [IF Member][Name|member][ELSE]colleague[END IF],</p>"
                                     "[IF Land]<p>From [Land].</p>[END IF]");
    const RowLetter::Draft draft = RowLetter::Draft::of(letter, kColumns);
    QCOMPARE(draft.problems(), QStringList());
    RowLetter::Columns columns;
    columns.names = kColumns;
    columns.emailColumn = 1;

    const Letter gold = RowLetter::make(draft, columns, {"", "M7", "GOLD", "NO"}).letter;
    QCOMPARE(gold.subject, QStringLiteral("Gold offer for "));
    QCOMPARE(gold.htmlBody, QStringLiteral("<p>Dear member,</p><p>From NO.</p>"));
    // A value that looks like a tag is a value: it is merged, never read as a block.
    const Letter plain =
        RowLetter::make(draft, columns, {"[IF Member]x", "", "", "[END IF]"}).letter;
    QCOMPARE(plain.subject, QStringLiteral("Offer for [IF Member]x"));
    QCOMPARE(plain.htmlBody, QStringLiteral("<p>Dear colleague,</p><p>From [END IF].</p>"));
}

void tst_ConditionalText::problemsSayWhereInSubjectAndBody() {
    Letter letter;
    letter.subject = QStringLiteral("Hi [ELSE]");
    letter.htmlBody = QStringLiteral("<p>\n<b>[IF Nick]</b>");
    const RowLetter::Draft draft = RowLetter::Draft::of(letter, kColumns);
    QCOMPARE(draft.problems(),
             (QStringList{"Subject, character 4: [ELSE] has no [IF before it.",
                          "HTML body, line 2, column 4: [IF Nick] names no column of the mail "
                          "receiver source.",
                          "HTML body, line 2, column 4: [IF Nick] has no [END IF]."}));
    QVERIFY(draft.problemsText().contains(draft.problems().first()));
}

QTEST_MAIN(tst_ConditionalText)
#include "tst_ConditionalText.moc"
