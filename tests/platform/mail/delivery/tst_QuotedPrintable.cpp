// GMime before Qt: its headers use "signals" as a name, which Qt defines.
#include <gmime/gmime.h>

#include "platform/mail/delivery/QuotedPrintable.h"

#include <QTest>

namespace {

// What a reader gets back: GMime's own quoted-printable decoder.
std::string decoded(const std::string& encoded) {
    GMimeEncoding decoder;
    g_mime_encoding_init_decode(&decoder, GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    std::string out(g_mime_encoding_outlen(&decoder, encoded.size()), '\0');
    out.resize(g_mime_encoding_flush(&decoder, encoded.data(), encoded.size(), out.data()));
    return out;
}

// The text with CRLF line ends, as the decoder gives the encoded line breaks.
std::string withCrlf(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

} // namespace

class tst_QuotedPrintable : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { g_mime_init(); }
    void cleanupTestCase() { g_mime_shutdown(); }
    void readsBackWithinTheLineRules_data();
    void readsBackWithinTheLineRules();
    void shortLinesStayAsWritten();
};

void tst_QuotedPrintable::readsBackWithinTheLineRules_data() {
    QTest::addColumn<QByteArray>("text");
    const QByteArray seventyFive(75, 'a');
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("umlauts") << QByteArray("Gr\xc3\xbc\xc3\x9f"
                                           "e und \xe2\x82\xac 5.\n");
    QTest::newRow("equals signs") << QByteArray("a=b==c=\n=");
    QTest::newRow("blank before a line end") << QByteArray("end \nend\t\r\nlast ");
    QTest::newRow("blanks only") << QByteArray("   \n \t ");
    QTest::newRow("lone carriage return") << QByteArray("one\rtwo\r");
    QTest::newRow("control bytes") << QByteArray("a\x01\x7f\x00z", 5);
    QTest::newRow("exactly 76") << QByteArray(76, 'x') + "\n" + QByteArray(76, 'y');
    QTest::newRow("77 and more") << QByteArray(77, 'x') + "\n" + QByteArray(300, 'y');
    QTest::newRow("escape at the fold") << seventyFive + "\xc3\xa9" + seventyFive + "=";
    QTest::newRow("blank at the fold") << seventyFive + " " + seventyFive + " \n";
    QTest::newRow("dots and From") << QByteArray(".\n..\nFrom here\n.");
    QTest::newRow("long line of words") << QByteArray("plain words and more ").repeated(60) + "\n";
    QTest::newRow("blanks before the end") << QByteArray(40, ' ') + "x" + QByteArray(40, ' ');
    QByteArray mixed;
    for (int i = 0; i < 2000; ++i)
        mixed += char(i * 37 % 256);
    QTest::newRow("every byte") << mixed;
}

void tst_QuotedPrintable::readsBackWithinTheLineRules() {
    QFETCH(QByteArray, text);
    std::string out;
    appendQuotedPrintable(out, std::string_view(text.constData(), std::size_t(text.size())));

    QCOMPARE(QByteArray::fromStdString(decoded(out)),
             QByteArray::fromStdString(withCrlf(text.toStdString())));
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find("\r\n", start);
        if (end == std::string::npos)
            end = out.size();
        const std::string_view line(out.data() + start, end - start);
        QVERIFY2(line.size() <= 76, line.data());
        for (const char c : line)
            QVERIFY((c >= 32 && c <= 126) || c == '\t');
        QVERIFY(line.empty() || (line.back() != ' ' && line.back() != '\t'));
        start = end + 2;
    }
    QVERIFY(out.find('\r') == std::string::npos || out.find("\r\n") != std::string::npos);
    for (std::size_t i = 0; i < out.size(); ++i)
        if (out[i] == '\n')
            QVERIFY(i > 0 && out[i - 1] == '\r');
}

void tst_QuotedPrintable::shortLinesStayAsWritten() {
    std::string out;
    appendQuotedPrintable(out, "Hello, world!\nSecond line");
    QCOMPARE(out, std::string("Hello, world!\r\nSecond line"));
}

QTEST_GUILESS_MAIN(tst_QuotedPrintable)
#include "tst_QuotedPrintable.moc"
