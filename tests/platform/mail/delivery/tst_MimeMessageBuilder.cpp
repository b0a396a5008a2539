// GMime before Qt: its headers use "signals" as a name, which Qt defines.
#include <gmime/gmime.h>

#include "MimeReader.h"
#include "ParsedMessage.h"

#include "address/RecipientRule.h"
#include "letter/Unsubscribe.h"
#include "platform/mail/delivery/MimeMessageBuilder.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

namespace {

// A letter as its lines are written, with who it is from and when, and
// where its files' content is read.
struct Message {
    QString messageId;
    QString fromAddress;
    QString fromName;
    QString to;
    QString cc;
    QString bcc;
    QString replyTo;
    QString subject;
    QString htmlBody;
    QDateTime date;
    QList<LetterFile> attachments;
    QList<LetterFile> inlineImages;
    ContentReader readContent;
};

// The letter's lines read by the recipient rule, then built.
QByteArray build(const Message& m) {
    Letter letter;
    letter.messageId = m.messageId;
    letter.to = RecipientRule::read(m.to);
    letter.cc = RecipientRule::read(m.cc);
    letter.bcc = RecipientRule::read(m.bcc);
    letter.replyTo = RecipientRule::read(m.replyTo);
    letter.subject = m.subject;
    letter.htmlBody = m.htmlBody;
    letter.attachments = m.attachments;
    letter.inlineImages = m.inlineImages;
    return MimeMessageBuilder::build(letter, RecipientRule::mailbox(m.fromName, m.fromAddress),
                                     m.readContent, m.date);
}

Message sampleMessage() {
    Message m;
    m.fromAddress = QStringLiteral("news@example.org");
    m.fromName = QStringLiteral("Zoë Müller-Łukasz");
    m.to = QStringLiteral("\"Smith, Ann\" <ann@example.com>; bob@example.net");
    m.subject = QStringLiteral("Grüße zum Jahresende — ein sehr langer Betreff, der gefaltet "
                               "werden muss, weil er über die Zeilenlänge hinaus geht");
    m.htmlBody = QStringLiteral("<html><body><p>Liebe Ann,</p><p>ein Absatz mit Ümlauten und "
                                "&euro;&nbsp;5.</p>\n.\n..zwei Punkte<br>Ende</body></html>");
    m.date = QDateTime(QDate(2026, 3, 1), QTime(9, 30, 15), QTimeZone(3600));
    return m;
}

// Content held in memory, as the mailbox would hand it over, in pieces of
// at most 1000 bytes.
struct Contents {
    QHash<QString, QByteArray> byHash;

    LetterFile add(const QString& fileName, const QString& type, const QByteArray& bytes,
                   const QString& inlineSource = QString()) {
        const QString hash = QString::fromLatin1(
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        byHash.insert(hash, bytes);
        LetterFile file;
        file.fileName = fileName;
        file.size = bytes.size();
        file.contentHash = hash;
        file.mimeType = type;
        file.inlineSource = inlineSource;
        return file;
    }
    ContentReader reader() const {
        return [this](const QString& hash, const std::function<void(QByteArrayView)>& piece) {
            const QByteArray bytes = byHash.value(hash);
            for (qsizetype at = 0; at < bytes.size(); at += 1000)
                piece(
                    QByteArrayView(bytes).sliced(at, std::min<qsizetype>(1000, bytes.size() - at)));
        };
    }
};

QByteArray patterned(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Text parts travel with CRLF line ends.
QString crlf(QString text) {
    return text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
}

} // namespace

class tst_MimeMessageBuilder : public QObject {
    Q_OBJECT

private slots:
    void structureReadsBack();
    void plainLetterIsUnchanged();
    void levelsOnlyWhereNeeded_data();
    void levelsOnlyWhereNeeded();
    void copiesAndReplyAddressInHeadersBlindCopiesNowhere();
    void wireFormat();
    void subjectShownAsWritten_data();
    void subjectShownAsWritten();
    void headerInjection_data();
    void headerInjection();
    void plainText_data();
    void plainText();
    void parseRecipients_data();
    void parseRecipients();
    void internationalAddresses_data();
    void internationalAddresses();
    void addressHeadersAsGMimeWritesThem_data();
    void addressHeadersAsGMimeWritesThem();
    void unsubscribeHeader_data();
    void unsubscribeHeader();
};

void tst_MimeMessageBuilder::structureReadsBack() {
    const Message m = sampleMessage();
    const ParsedMessage p = ParsedMessage::parse(build(m));
    QVERIFY(p.ok);
    QCOMPARE(p.subject, m.subject);
    QCOMPARE(p.fromName, m.fromName);
    QCOMPARE(p.fromAddress, m.fromAddress);
    QCOMPARE(p.toAddresses, QStringList({"ann@example.com", "bob@example.net"}));
    QCOMPARE(p.toNames, QStringList({"Smith, Ann", ""}));
    // A letter without a Message-ID of its own gets a new one in the
    // sender's domain.
    QVERIFY2(QRegularExpression("^[0-9a-f]{32}@example\\.org$").match(p.messageId).hasMatch(),
             qPrintable(p.messageId));
    QVERIFY(ParsedMessage::parse(build(m)).messageId != p.messageId);
    // The Message-ID the item was given in the Outbox is the one sent.
    Message kept = m;
    kept.messageId = QStringLiteral("5e1d0c2b9a8f7e6d5c4b3a2918273645@example.net");
    QCOMPARE(ParsedMessage::parse(build(kept)).messageId, kept.messageId);
    QVERIFY2(p.date.contains(QLatin1String("1 Mar 2026 09:30:15 +0100")), qPrintable(p.date));
    // A local time is written with the machine's offset at that moment.
    Message local = m;
    local.date = QDateTime(QDate(2026, 7, 4), QTime(18, 5, 9));
    const int offset = local.date.offsetFromUtc() / 60;
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offset < 0 ? '-' : '+')
                             .arg(qAbs(offset) / 60, 2, 10, QLatin1Char('0'))
                             .arg(qAbs(offset) % 60, 2, 10, QLatin1Char('0'));
    const QString localDate = ParsedMessage::parse(build(local)).date;
    QVERIFY2(localDate.contains(QStringLiteral("4 Jul 2026 18:05:09 ") + zone),
             qPrintable(localDate));
    QVERIFY(p.headerNames.contains(QStringLiteral("MIME-Version")));
    QCOMPARE(p.contentType, QStringLiteral("multipart/alternative"));
    QCOMPARE(p.partTypes, QStringList({"text/plain; charset=utf-8", "text/html; charset=utf-8"}));
    QCOMPARE(p.htmlText, crlf(m.htmlBody));
    QCOMPARE(
        p.plainText,
        QStringLiteral(
            "Liebe Ann,\r\n\r\nein Absatz mit Ümlauten und € 5.\r\n\r\n. ..zwei Punkte\r\nEnde"));
}

void tst_MimeMessageBuilder::plainLetterIsUnchanged() {
    // A letter without attachments, images, copies or reply address is the
    // same message, byte for byte, as before those existed.
    Message m;
    m.messageId = QStringLiteral("1234@example.org");
    m.fromAddress = QStringLiteral("news@example.org");
    m.fromName = QStringLiteral("News Desk");
    m.to = QStringLiteral("ann@example.com");
    m.subject = QStringLiteral("Hello");
    m.htmlBody = QStringLiteral("<p>Dear Ann,<br>see <img src=\"https://example.org/a.png\"></p>");
    m.date = QDateTime(QDate(2026, 3, 1), QTime(9, 30, 15), QTimeZone(3600));
    QByteArray bytes = build(m);
    const QRegularExpressionMatch boundary =
        QRegularExpression("boundary=\"([^\"]+)\"").match(QString::fromLatin1(bytes));
    QVERIFY(boundary.hasMatch());
    bytes.replace(boundary.captured(1).toLatin1(), "BOUNDARY");
    QCOMPARE(bytes, QByteArray("From: News Desk <news@example.org>\r\n"
                               "To: ann@example.com\r\n"
                               "Subject: Hello\r\n"
                               "Date: Sun, 01 Mar 2026 09:30:15 +0100\r\n"
                               "Message-Id: <1234@example.org>\r\n"
                               "MIME-Version: 1.0\r\n"
                               "Content-Type: multipart/alternative; boundary=\"BOUNDARY\"\r\n"
                               "\r\n"
                               "--BOUNDARY\r\n"
                               "Content-Type: text/plain; charset=utf-8\r\n"
                               "Content-Transfer-Encoding: 7bit\r\n"
                               "\r\n"
                               "Dear Ann,\r\n"
                               "see\r\n"
                               "--BOUNDARY\r\n"
                               "Content-Type: text/html; charset=utf-8\r\n"
                               "Content-Transfer-Encoding: 7bit\r\n"
                               "\r\n"
                               "<p>Dear Ann,<br>see <img src=\"https://example.org/a.png\"></p>\r\n"
                               "--BOUNDARY--\r\n"));
}

void tst_MimeMessageBuilder::levelsOnlyWhereNeeded_data() {
    QTest::addColumn<int>("attachments");
    QTest::addColumn<int>("images");
    QTest::addColumn<QString>("shape");
    const QString alternative = QStringLiteral("multipart/alternative(text/plain,text/html)");
    QTest::newRow("attachments") << 2 << 0
                                 << "multipart/mixed(" + alternative + ",application/pdf,text/csv)";
    QTest::newRow("inline image") << 0 << 1 << "multipart/related(" + alternative + ",image/png)";
    QTest::newRow("both") << 1 << 1
                          << "multipart/mixed(multipart/related(" + alternative +
                                 ",image/png),application/pdf)";
}

void tst_MimeMessageBuilder::levelsOnlyWhereNeeded() {
    QFETCH(int, attachments);
    QFETCH(int, images);
    QFETCH(QString, shape);
    Contents contents;
    Message m = sampleMessage();
    const QString logoPath = QStringLiteral("/srv/letters/Firmen logo.png");
    m.htmlBody = QStringLiteral("<p>Hi</p><img alt=\"Logo\" src=\"%1\">"
                                "<img src=\"https://example.org/remote.png\">")
                     .arg(logoPath);
    // Sizes around the 57-byte lines and the pieces the content comes in.
    const QList<QByteArray> files = {patterned(100000), patterned(57 * 3), patterned(1)};
    if (attachments >= 1)
        m.attachments << contents.add(QStringLiteral("Rechnung März 2026 für Zoë.pdf"),
                                      "application/pdf", files[0]);
    if (attachments >= 2)
        m.attachments << contents.add(QStringLiteral("list.csv"), "text/csv", files[1]);
    if (images >= 1)
        m.inlineImages << contents.add(QStringLiteral("Firmen logo.png"), "image/png", files[2],
                                       logoPath);
    m.readContent = contents.reader();
    const QByteArray bytes = build(m);
    const MimeReader mime = MimeReader::read(bytes);
    QVERIFY2(mime.ok, qPrintable(mime.error));
    QVERIFY2(mime.defects.isEmpty(), qPrintable(mime.defects.join(", ")));
    QCOMPARE(mime.root.shape(), shape);
    for (const QByteArray& line : bytes.split('\n'))
        QVERIFY(line.size() <= 999);

    QList<const MimePart*> leaves;
    std::function<void(const MimePart&)> collect = [&](const MimePart& part) {
        if (part.parts.isEmpty())
            leaves << &part;
        for (const MimePart& child : part.parts)
            collect(child);
    };
    collect(mime.root);
    const MimePart* html = leaves[1];
    for (const LetterFile& attachment : m.attachments) {
        const auto it = std::find_if(leaves.begin(), leaves.end(), [&](const MimePart* part) {
            return part->fileName == attachment.fileName;
        });
        QVERIFY2(it != leaves.end(), qPrintable(attachment.fileName));
        QCOMPARE((*it)->sha256, attachment.contentHash.toLatin1());
        QCOMPARE((*it)->type, attachment.mimeType);
        QCOMPARE((*it)->disposition, QStringLiteral("attachment"));
    }
    if (images) {
        const MimePart* image = leaves[2];
        QCOMPARE(image->sha256, m.inlineImages[0].contentHash.toLatin1());
        QCOMPARE(image->disposition, QStringLiteral("inline"));
        // The local src now names the part; the remote image stays as it was.
        const QString cid = image->contentId.mid(1, image->contentId.size() - 2);
        QVERIFY2(html->text.contains("src=\"cid:" + cid + '"'), qPrintable(html->text));
        QVERIFY(!html->text.contains(logoPath));
        QVERIFY(html->text.contains("src=\"https://example.org/remote.png\""));
    } else {
        QVERIFY(html->text.contains(logoPath));
    }
}

void tst_MimeMessageBuilder::copiesAndReplyAddressInHeadersBlindCopiesNowhere() {
    Message m = sampleMessage();
    m.cc = QStringLiteral("Carl <carl@example.org>; dora@example.org");
    m.bcc = QStringLiteral("hidden@example.org");
    m.replyTo = QStringLiteral("Desk <desk@example.org>");
    const QByteArray bytes = build(m);
    const MimeReader mime = MimeReader::read(bytes);
    QVERIFY2(mime.ok, qPrintable(mime.error));
    QCOMPARE(mime.root.header("Cc"), QStringLiteral("Carl <carl@example.org>, dora@example.org"));
    QCOMPARE(mime.root.header("Reply-To"), QStringLiteral("Desk <desk@example.org>"));
    QVERIFY(!mime.root.allHeaderNames().contains("Bcc", Qt::CaseInsensitive));
    QVERIFY(!bytes.contains("hidden"));
    QCOMPARE(mime.root.shape(), QStringLiteral("multipart/alternative(text/plain,text/html)"));
}

void tst_MimeMessageBuilder::wireFormat() {
    // SMTP takes 7-bit lines ended by CRLF and at most 998 characters long.
    Message m = sampleMessage();
    m.htmlBody += QString(3000, QLatin1Char('x')) + QStringLiteral("\nlast line without end");
    const QByteArray bytes = build(m);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        QVERIFY2(uchar(bytes[i]) < 0x80, "8-bit byte in the message");
        if (bytes[i] == '\n')
            QVERIFY2(i > 0 && bytes[i - 1] == '\r', "bare LF in the message");
        if (bytes[i] == '\r')
            QVERIFY2(i + 1 < bytes.size() && bytes[i + 1] == '\n', "bare CR in the message");
    }
    for (const QByteArray& line : bytes.split('\n'))
        QVERIFY(line.size() <= 999);
    QCOMPARE(ParsedMessage::parse(bytes).htmlText, crlf(m.htmlBody));
}

// A cell shaped like an encoded word reaches the reader as the cell holds it.
void tst_MimeMessageBuilder::subjectShownAsWritten_data() {
    QTest::addColumn<QString>("subject");
    QTest::newRow("encoded-word lookalike") << "Price =?utf-8?q?caf=C3=A9?= now";
    QTest::newRow("nothing but a lookalike") << "=?iso-8859-1?b?SGk=?=";
    QTest::newRow("two lookalikes side by side") << "=?utf-8?q?a?= =?utf-8?q?b?=";
    QTest::newRow("with letters outside ASCII") << "Grüße =?utf-8?b?SGk=?= für Zoë";
    QTest::newRow("long, cut between characters")
        << QString("=?") + QString(QStringLiteral("äöü€ ")).repeated(40) + "end";
    QTest::newRow("a lone opener") << "Sale =? maybe";
}

void tst_MimeMessageBuilder::subjectShownAsWritten() {
    QFETCH(QString, subject);
    Message m = sampleMessage();
    m.subject = subject;
    const QByteArray bytes = build(m);
    const ParsedMessage p = ParsedMessage::parse(bytes);
    QVERIFY(p.ok);
    QCOMPARE(p.subject, subject);
    for (const QByteArray& line : bytes.left(bytes.indexOf("\r\n\r\n")).split('\n'))
        QVERIFY2(line.size() <= 998, line.constData());
}

void tst_MimeMessageBuilder::headerInjection_data() {
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("fromName");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("expectedSubject");

    const QString to = QStringLiteral("ann@example.com");
    QTest::newRow("subject CRLF") << "Hi\r\nBcc: evil@attacker.test"
                                  << "News" << to << "Hi Bcc: evil@attacker.test";
    QTest::newRow("subject LF") << "Hi\nX-Injected: yes"
                                << "News" << to << "Hi X-Injected: yes";
    QTest::newRow("subject CR") << "Hi\rX-Injected: yes"
                                << "News" << to << "Hi X-Injected: yes";
    QTest::newRow("subject CRLF CRLF body") << "Hi\r\n\r\nbody text"
                                            << "News" << to << "Hi  body text";
    QTest::newRow("subject unicode line separator")
        << QString("Hi") + QChar(0x2028) + "X-Injected: 1"
        << "News" << to << "Hi X-Injected: 1";
    QTest::newRow("subject folding lookalike") << "Hi\r\n X-Injected: yes"
                                               << "News" << to << "Hi  X-Injected: yes";
    QTest::newRow("sender name CRLF") << "Hi"
                                      << "News\r\nBcc: evil@attacker.test" << to << "Hi";
    QTest::newRow("recipient name CRLF") << "Hi"
                                         << "News"
                                         << "\"Ann\r\nX-Injected: yes\" <ann@example.com>"
                                         << "Hi";
    QTest::newRow("recipient line CRLF") << "Hi"
                                         << "News"
                                         << "ann@example.com\r\nBcc: evil@attacker.test"
                                         << "Hi";
}

void tst_MimeMessageBuilder::headerInjection() {
    QFETCH(QString, subject);
    QFETCH(QString, fromName);
    QFETCH(QString, to);
    QFETCH(QString, expectedSubject);
    Message m = sampleMessage();
    m.subject = subject;
    m.fromName = fromName;
    m.to = to;
    const QByteArray bytes = build(m);
    const ParsedMessage p = ParsedMessage::parse(bytes);
    QVERIFY(p.ok);
    QStringList names = p.headerNames;
    names.sort();
    QCOMPARE(
        names.join(","),
        QStringList({"Date", "From", "MIME-Version", "Message-Id", "Subject", "To"}).join(","));
    QCOMPARE(p.subject, expectedSubject);
    // The parser files Content-Type under the body. No header line of the raw message starts with
    // an injected name either.
    const QByteArray head = bytes.left(bytes.indexOf("\r\n\r\n"));
    for (const QByteArray& line : head.split('\n')) {
        QVERIFY2(!line.startsWith("Bcc") && !line.startsWith("X-Injected"), line.constData());
    }
}

void tst_MimeMessageBuilder::plainText_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text");

    QTest::newRow("paragraphs") << "<p>One</p><p>Two</p>"
                                << "One\n\nTwo";
    QTest::newRow("br and div") << "a<br>b<BR/>c<div>d</div>e"
                                << "a\nb\nc\nd\ne";
    QTest::newRow("list items") << "<ul><li>one</li><li>two</li></ul>after"
                                << "- one\n- two\nafter";
    QTest::newRow("paragraph in list item") << "<ol><li><p>one</p></li><li><div>two</div></li></ol>"
                                            << "- one\n\n- two";
    QTest::newRow("source whitespace collapses") << "  Hello\n   big\t\tworld  "
                                                 << "Hello big world";
    QTest::newRow("named and numeric entities")
        << "&lt;a&gt; &amp; &quot;q&quot; &#233;&#xE9; &eacute; &hellip;"
        << "<a> & \"q\" éé é …";
    QTest::newRow("entities in attributes, outside the BMP, soft hyphen")
        << "<img alt=\"Tom &amp; Jerry&shy;\"> &#x1F600;&shy;x"
        << QStringLiteral("Tom & Jerry \U0001F600x");
    QTest::newRow("tag names in any case") << "<P>One</P><H2>Two</H2><SCRIPT>x</SCRIPT>Three"
                                           << "One\n\nTwo\n\nThree";
    QTest::newRow("unknown entity stays") << "AT&T &bogus; &"
                                          << "AT&T &bogus; &";
    QTest::newRow("nbsp keeps spacing") << "a&nbsp;&nbsp;b"
                                        << "a  b";
    QTest::newRow("script, style, head, comment dropped")
        << "<head><title>T</title><style>p{}</style></head><!-- c --><script>x<1</script>Body"
        << "Body";
    QTest::newRow("attributes with >") << "<a title=\"x>y\" href='http://ex.org/'>site</a>"
                                       << "site <http://ex.org/>";
    QTest::newRow("link equal to its text") << "<a href=\"https://ex.org\">https://ex.org</a>"
                                            << "https://ex.org";
    QTest::newRow("mailto link text only") << "<a href=\"mailto:a@b.c\">write</a>"
                                           << "write";
    QTest::newRow("pre keeps lines") << "<pre>a  b\n  c</pre>d"
                                     << "a  b\n  c\nd";
    QTest::newRow("table cells")
        << "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>"
        << "a\tb\nc";
    QTest::newRow("image alt") << "<p><img src=x.png alt=\"Logo\"> text</p>"
                               << "Logo text";
    QTest::newRow("lone angle bracket") << "1 < 2 and 3 > 2"
                                        << "1 < 2 and 3 > 2";
    QTest::newRow("unterminated tag") << "text <b"
                                      << "text";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_MimeMessageBuilder::plainText() {
    QFETCH(QString, html);
    QFETCH(QString, text);
    QCOMPARE(MimeMessageBuilder::plainTextFromHtml(html), text);
}

void tst_MimeMessageBuilder::parseRecipients_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("one bare") << "a@x.org" << QStringList{"a@x.org"} << QStringList{""};
    QTest::newRow("semicolons and commas")
        << " a@x.org; b@y.org ,c@z.org;" << QStringList{"a@x.org", "b@y.org", "c@z.org"}
        << QStringList{"", "", ""};
    QTest::newRow("names") << "Ann <a@x.org>; \"Smith; Bob\" <b@y.org>"
                           << QStringList{"a@x.org", "b@y.org"} << QStringList{"Ann", "Smith; Bob"};
    QTest::newRow("empty") << " ; " << QStringList{} << QStringList{};
    QTest::newRow("two bracket pairs taken whole")
        << "<a@x.org>\r\nRCPT TO:<evil@y.org>" << QStringList{"<a@x.org>\r\nRCPT TO:<evil@y.org>"}
        << QStringList{""};
}

void tst_MimeMessageBuilder::parseRecipients() {
    QFETCH(QString, line);
    QFETCH(QStringList, addresses);
    QFETCH(QStringList, names);
    QStringList gotAddresses, gotNames;
    for (const Mailbox& m : RecipientRule::read(line)) {
        gotAddresses << m.address();
        gotNames << m.name();
    }
    QCOMPARE(gotAddresses, addresses);
    QCOMPARE(gotNames, names);
}

// A domain beyond ASCII is written in its IDNA form and the header stays
// ASCII, the display name an encoded word; an address that needs SMTPUTF8
// stays as written, in UTF-8, as such messages may carry it.
void tst_MimeMessageBuilder::internationalAddresses_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QByteArray>("fromHeader");
    QTest::addColumn<QByteArray>("toHeader");
    QTest::addColumn<QByteArray>("messageIdDomain");
    QTest::newRow("unicode domains")
        << "news@exämple.org"
        << "ann@bücher.example" << QByteArray("From: Zoe <news@xn--exmple-cua.org>")
        << QByteArray("To: ann@xn--bcher-kva.example") << QByteArray("@xn--exmple-cua.org>");
    QTest::newRow("unicode name and domain")
        << "news@example.org"
        << "Änne <ann@exämple.org>" << QByteArray("From: Zoe <news@example.org>")
        << QByteArray("To: =?UTF-8?b?w4RubmU=?= <ann@xn--exmple-cua.org>")
        << QByteArray("@example.org>");
    QTest::newRow("unicode local part")
        << "news@example.org"
        << "änn@example.org" << QByteArray("From: Zoe <news@example.org>")
        << QByteArray("To: \xc3\xa4nn@example.org") << QByteArray("@example.org>");
}

void tst_MimeMessageBuilder::internationalAddresses() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QByteArray, fromHeader);
    QFETCH(QByteArray, toHeader);
    QFETCH(QByteArray, messageIdDomain);
    Message m = sampleMessage();
    m.fromAddress = from;
    m.fromName = QStringLiteral("Zoe");
    m.to = to;
    const QByteArray bytes = build(m);
    const QList<QByteArray> lines = bytes.left(bytes.indexOf("\r\n\r\n")).split('\n');
    auto header = [&](const char* name) {
        for (const QByteArray& line : lines)
            if (line.startsWith(name))
                return line.trimmed();
        return QByteArray();
    };
    QCOMPARE(header("From: "), fromHeader);
    QCOMPARE(header("To: "), toHeader);
    QVERIFY(header("Message-Id: ").endsWith(messageIdDomain));
}

// The builder writes a bare ASCII address itself and leaves every other
// recipient line to GMime; either way the header is what GMime makes of it.
void tst_MimeMessageBuilder::addressHeadersAsGMimeWritesThem_data() {
    QTest::addColumn<QString>("to");
    for (const char* to : {"ann@example.com", "o'neil+news@mail.example.com", "a.b-c_d@x-y.example",
                           "x!#$%&*/=?^`{|}~@example.org", "\"ann smith\"@example.com",
                           "ann..b@example.com", ".ann@example.com", "ann.@example.com",
                           "Ann <ann@example.com>", "ann@example.com; bob@example.net",
                           "very.long.local.part.that.goes.on.and.on.and."
                           "on.beyond.the.line.length@example.com"})
        QTest::newRow(to) << QString::fromUtf8(to);
}

void tst_MimeMessageBuilder::addressHeadersAsGMimeWritesThem() {
    QFETCH(QString, to);
    Message m = sampleMessage();
    m.to = to;
    const QByteArray bytes = build(m);
    const qsizetype start = bytes.indexOf("\r\nTo:") + 2;
    qsizetype end = bytes.indexOf("\r\n", start);
    while (bytes.at(end + 2) == ' ' || bytes.at(end + 2) == '\t')
        end = bytes.indexOf("\r\n", end + 2);

    GMimeFormatOptions* format = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(format, GMIME_NEWLINE_FORMAT_DOS);
    InternetAddressList* list = internet_address_list_new();
    for (const Mailbox& mailbox : RecipientRule::read(to)) {
        InternetAddress* entry = internet_address_mailbox_new(
            mailbox.name().toUtf8().constData(), mailbox.address().toUtf8().constData());
        internet_address_set_charset(entry, "utf-8");
        internet_address_list_add(list, entry);
        g_object_unref(entry);
    }
    GString* expected = g_string_new("To: ");
    internet_address_list_encode(list, format, expected);
    QByteArray want(expected->str, qsizetype(expected->len));
    g_string_free(expected, TRUE);
    g_object_unref(list);
    g_mime_format_options_free(format);

    QCOMPARE(bytes.mid(start, end - start),
             want.trimmed().replace("\n", "\r\n").replace("\r\r", "\r"));
}

void tst_MimeMessageBuilder::unsubscribeHeader_data() {
    QTest::addColumn<Unsubscribe::Kind>("kind");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("oneClick");

    using Kind = Unsubscribe::Kind;
    const QString token = QStringLiteral("AbCdEfGhIjKlMnOpQr-_12");
    QTest::newRow("off") << Kind::None << QString() << "Ann" << token << QByteArray() << false;
    QTest::newRow("by reply")
        << Kind::Reply << QString() << "Ann" << token
        << QByteArray("<mailto:news@example.org?subject=unsubscribe%20AbCdEfGhIjKlMnOpQr-_12>")
        << false;
    QTest::newRow("by reply, no token")
        << Kind::Reply << QString() << "Ann" << QString() << QByteArray() << false;
    QTest::newRow("https with a column")
        << Kind::Web << "https://example.org/u?e=[Mail]&n=[Name]"
        << "Ann Smith & Co" << QString()
        << QByteArray("<https://example.org/u?e=ann%40example.com&n=Ann%20Smith%20%26%20Co>")
        << true;
    QTest::newRow("http") << Kind::Web << "http://example.org/u/[Name]"
                          << "Ann" << QString() << QByteArray("<http://example.org/u/Ann>")
                          << false;
    QTest::newRow("value with a line break")
        << Kind::Web << "https://example.org/u?n=[Name]"
        << "x\r\nBcc: evil@example.net" << QString()
        << QByteArray("<https://example.org/u?n=x%0D%0ABcc%3A%20evil%40example.net>") << true;
    QTest::newRow("template with a line break")
        << Kind::Web << "https://example.org/u\r\nBcc: evil@example.net"
        << "Ann" << QString() << QByteArray() << false;
    QTest::newRow("template closing the brackets")
        << Kind::Web << "https://example.org/u>, <mailto:evil@example.net"
        << "Ann" << QString() << QByteArray() << false;
    QTest::newRow("other scheme") << Kind::Web << "javascript:alert(1)"
                                  << "Ann" << QString() << QByteArray() << false;
}

// The header a row's letter carries, made from the draft's setting as the
// sendout makes it, and written by the builder in its one place.
void tst_MimeMessageBuilder::unsubscribeHeader() {
    QFETCH(Unsubscribe::Kind, kind);
    QFETCH(QString, url);
    QFETCH(QString, name);
    QFETCH(QString, token);
    QFETCH(QByteArray, header);
    QFETCH(bool, oneClick);
    Unsubscribe draft;
    draft.kind = kind;
    draft.url = url;
    Letter letter;
    letter.to = RecipientRule::read(QStringLiteral("Ann <ann@example.com>"));
    letter.subject = QStringLiteral("Hello");
    letter.htmlBody = QStringLiteral("<p>Hello</p>");
    letter.unsubscribe = Unsubscribe::forRow(draft, {QStringLiteral("Name")}, {name}, letter.to);
    letter.unsubscribe.token = token;
    const QByteArray built = MimeMessageBuilder::build(
        letter, RecipientRule::mailbox(QString(), QStringLiteral("news@example.org")),
        ContentReader(), QDateTime::currentDateTimeUtc());
    const QByteArray head = built.left(built.indexOf("\r\n\r\n") + 2);
    QList<QByteArray> values;
    QList<QByteArray> posts;
    for (const QByteArray& line : head.split('\n')) {
        if (line.startsWith("List-Unsubscribe: "))
            values << line.mid(18).chopped(1);
        else if (line.startsWith("List-Unsubscribe-Post:"))
            posts << line.chopped(1);
    }
    QCOMPARE(values, header.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{header});
    QCOMPARE(posts, oneClick
                        ? QList<QByteArray>{"List-Unsubscribe-Post: List-Unsubscribe=One-Click"}
                        : QList<QByteArray>());
    // Nothing else of the value reached the header block.
    QVERIFY(!head.contains("evil@"));
    QCOMPARE(ParsedMessage::parse(built).toAddresses, QStringList{"ann@example.com"});
}

QTEST_GUILESS_MAIN(tst_MimeMessageBuilder)
#include "tst_MimeMessageBuilder.moc"
