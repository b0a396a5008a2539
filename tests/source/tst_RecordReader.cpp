#include "source/RecordReader.h"
#include "ReferenceRecordReader.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// One call's outcome, readable in a table: "null", or the cells each in
// brackets ("" for a row with no cells), then " eof" when the flag is set.
QString describe(const std::optional<QList<QByteArray>>& row, bool atEnd) {
    QString text;
    if (!row) {
        text = QStringLiteral("null");
    } else {
        for (const QByteArray& cell : *row)
            text += QLatin1Char('[') + QString::fromLatin1(cell) + QLatin1Char(']');
    }
    if (atEnd)
        text += QStringLiteral(" eof");
    return text;
}

} // namespace

class tst_RecordReader : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_fileCount = 0;

    QString writeFile(const QByteArray& content) {
        const QString path = m_dir.filePath(QStringLiteral("f%1.txt").arg(++m_fileCount));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write fixture");
        return path;
    }

private slots:
    void wholeFile_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("col");
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QStringList>("calls");
        const QByteArray crlf("\r\n");
        const QByteArray x9997(9997, 'x');

        QTest::newRow("two rows ended") << QByteArray("A;B\r\nC;D\r\n") << QByteArray(";") << crlf
                                        << QStringList{"[A][B]", "[C][D]", " eof", " eof"};
        QTest::newRow("last row unended") << QByteArray("A;B\r\nC;D") << QByteArray(";") << crlf
                                          << QStringList{"[A][B]", "[C][D] eof"};
        QTest::newRow("empty file")
            << QByteArray() << QByteArray(";") << crlf << QStringList{" eof"};
        QTest::newRow("empty line") << QByteArray("A;B\r\n\r\nC;D\r\n") << QByteArray(";") << crlf
                                    << QStringList{"[A][B]", "", "[C][D]"};
        QTest::newRow("one trailing column separator dropped")
            << QByteArray("A;B;\r\nA;B;;\r\n") << QByteArray(";") << crlf
            << QStringList{"[A][B]", "[A][B][]"};
        QTest::newRow("leading separator, lone separator")
            << QByteArray(";A\r\n;\r\n") << QByteArray(";") << crlf << QStringList{"[][A]", ""};
        QTest::newRow("row separator found at the buffer's end only")
            << QByteArray("xaab") << QByteArray(";") << QByteArray("ab")
            << QStringList{"[xa]", " eof"};
        QTest::newRow("two tabs end a row, one does not")
            << QByteArray("a\tb\t\tc") << QByteArray(";") << QByteArray("\t\t")
            << QStringList{"[a\tb]", "[c] eof"};
        QTest::newRow("two-character column separator")
            << QByteArray("a;b;\tc\r\n") << QByteArray(";\t") << crlf << QStringList{"[a;b][c]"};
        QTest::newRow("column separator is case-sensitive")
            << QByteArray("aXbxc\r\n") << QByteArray("x") << crlf << QStringList{"[aXb][c]"};
        QTest::newRow("row of 9,999 bytes with separator")
            << x9997 + crlf + "y\r\n"
            << QByteArray(";") << crlf << QStringList{"[" + QString(x9997) + "]", "[y]"};
        QTest::newRow("row of 10,000 bytes with separator: no row, bytes consumed")
            << QByteArray(9998, 'x') + crlf + "y\r\n"
            << QByteArray(";") << crlf << QStringList{"null", "[y]"};
        QTest::newRow("last row of 9,998 bytes")
            << QByteArray(9998, 'x') << QByteArray(";") << crlf
            << QStringList{"[" + QString(QByteArray(9998, 'x')) + "] eof"};
        QTest::newRow("last row of 9,999 bytes: the end is the 10,000th attempt")
            << QByteArray(9999, 'x') << QByteArray(";") << crlf << QStringList{"null eof"};
        QTest::newRow("line feeds read with crlf, small file")
            << QByteArray("a\nb\n") << QByteArray(";") << crlf << QStringList{"[a\nb\n] eof"};
        QTest::newRow("line feeds read with crlf, 9,999 bytes")
            << QByteArray(9999, '\n') << QByteArray(";") << crlf << QStringList{"null eof"};
        QTest::newRow("line feeds read with crlf, larger file")
            << QByteArray(12000, '\n') << QByteArray(";") << crlf << QStringList{"null"};
        QTest::newRow("byte-order mark dropped from the first cell only")
            << QByteArray("\xEF\xBB\xBFName;Mail\r\n\xEF\xBB\xBFx\r\n") << QByteArray(";") << crlf
            << QStringList{"[Name][Mail]", QString::fromLatin1("[\xEF\xBB\xBFx]")};
        QTest::newRow("byte-order mark alone makes an empty row")
            << QByteArray("\xEF\xBB\xBF\r\n") << QByteArray(";") << crlf << QStringList{""};
        QTest::newRow("byte-order mark counts as bytes read")
            << QByteArray("\xEF\xBB\xBF") + QByteArray(9995, 'x') + crlf << QByteArray(";") << crlf
            << QStringList{"null"};
        QTest::newRow("NUL bytes are ordinary bytes")
            << QByteArray("a\0b;c\r\n", 7) << QByteArray(";") << crlf
            << QStringList{QString::fromLatin1("[a\0b][c]", 8)};
    }

    void wholeFile() {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, col);
        QFETCH(QByteArray, row);
        QFETCH(QStringList, calls);
        RecordReader reader;
        QVERIFY(reader.open(writeFile(content)));
        QVERIFY(!reader.atEnd());
        QStringList seen;
        for (qsizetype i = 0; i < calls.size(); ++i) {
            const auto record = reader.readRawRecord(col, row);
            QVERIFY(!reader.failed());
            seen.append(describe(record, reader.atEnd()));
        }
        QCOMPARE(seen, calls);
    }

    // Random files over a small alphabet, read through the 64 KB buffer, give
    // call for call what reading one byte at a time gives: separators that
    // straddle a block's end, long rows hitting the limit, the end of file.
    void matchesByteAtATimeReading_data() {
        QTest::addColumn<QByteArray>("col");
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<int>("longRunEvery");
        QTest::newRow("crlf") << QByteArray(";") << QByteArray("\r\n") << 0;
        QTest::newRow("crlf, long rows") << QByteArray(";") << QByteArray("\r\n") << 7;
        QTest::newRow("aab row separator") << QByteArray("b") << QByteArray("aab") << 0;
        QTest::newRow("one-byte row separator") << QByteArray(";;") << QByteArray("\n") << 11;
    }

    void matchesByteAtATimeReading() {
        QFETCH(QByteArray, col);
        QFETCH(QByteArray, row);
        QFETCH(int, longRunEvery);
        QRandomGenerator random(20261216);
        for (int round = 0; round < 4; ++round) {
            QByteArray content;
            const char alphabet[] = {'a', 'b', ';', '\r', '\n', 'x'};
            while (content.size() < 300 * 1024) {
                if (longRunEvery && random.bounded(longRunEvery) == 0)
                    content.append(QByteArray(9990 + random.bounded(20), 'x'));
                content.append(alphabet[random.bounded(6)]);
            }
            ReferenceRecordReader reference{content};
            RecordReader reader;
            QVERIFY(reader.open(writeFile(content)));
            int calls = 0;
            while (!reference.atEnd) {
                const auto expected = reference.read(col, row);
                const auto actual = reader.readRawRecord(col, row);
                QCOMPARE(describe(actual, reader.atEnd()), describe(expected, reference.atEnd));
                ++calls;
            }
            QVERIFY(calls > 10);
        }
    }

    void decodesCells_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QByteArray("Anna") << QStringLiteral("Anna");
        QTest::newRow("utf-8") << QByteArray("Jos\xC3\xA9") << QStringLiteral("José");
        QTest::newRow("windows-1252 byte 233") << QByteArray("Jos\xE9") << QStringLiteral("José");
        QTest::newRow("windows-1252 euro and quotes")
            << QByteArray("\x80\x93\x94") << QStringLiteral("€“”");
        QTest::newRow("truncated utf-8 falls back") << QByteArray("\xC3") << QStringLiteral("Ã");
        QTest::newRow("NUL kept") << QByteArray("a\0b", 3) << QString::fromLatin1("a\0b", 3);
    }

    void decodesCells() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(RecordReader::decodeCell(bytes), text);
    }

    void readRecordDecodesEachCellOnItsOwn() {
        RecordReader reader;
        QVERIFY(reader.open(writeFile("\xEF\xBB\xBFJos\xC3\xA9;Ren\xE9\r\n")));
        QCOMPARE(reader.ReadRecord(";", "\r\n"), QStringList({"José", "René"}));
    }

    void readFailureGivesNoRowAndSticks() {
        RecordReader reader;
        QVERIFY(reader.open(QStringLiteral("/proc/self/mem"))); // reading address 0 fails
        QVERIFY(!reader.readRecordViews(";", "\r\n"));
        QVERIFY(reader.failed());
        QVERIFY(!reader.atEnd());
        QVERIFY(!reader.ReadRecord(";", "\r\n"));
    }

    void opensOnlyRegularFiles() {
        RecordReader reader;
        QVERIFY(!reader.open(m_dir.path()));
        QVERIFY(!reader.open(m_dir.filePath(QStringLiteral("missing.csv"))));
        QVERIFY(!reader.open(QStringLiteral("/dev/null")));
        QVERIFY(!reader.open(QString()));
        const QString fifo = m_dir.filePath(QStringLiteral("fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(!reader.open(fifo)); // returns at once: nobody writes to it
        QVERIFY(!reader.isOpen());
        QVERIFY(reader.open(writeFile("a")));
        QVERIFY(reader.isOpen());
        reader.close();
        QVERIFY(!reader.isOpen());
    }
};

QTEST_GUILESS_MAIN(tst_RecordReader)
#include "tst_RecordReader.moc"
