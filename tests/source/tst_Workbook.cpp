// The workbook reader on workbooks written by openpyxl, odfpy and xlwt and by
// hand (make_workbooks.py), and the spreadsheet preview and record source
// over it.
#include "MemoryByteSource.h"
#include "WorkbookFixtures.h"

#include "source/ReceiverSourceSettings.h"
#include "source/RecordSource.h"
#include "source/SheetList.h"
#include "source/SheetPreview.h"
#include "source/workbook/OdsContentHandler.h"
#include "source/workbook/Workbook.h"
#include "source/workbook/WorkbookError.h"
#include "source/workbook/XmlPartReader.h"
#include "source/workbook/ZipArchive.h"
#include "source/workbook/ZipEntryStream.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Rows = QList<QStringList>;
using Kind = WorkbookError::Kind;

// The sheet "Kunden €" of receivers.xlsx and receivers.ods: every kind of
// value, an empty middle row (a hidden row and column are read), a merged
// range, and formatted empty rows after the last that are no rows.
const Rows kReceivers = {
    {"Name", "E-Mail", "Zahl", "Bruch", "Datum", "Zeitpunkt", "Uhrzeit", "Wahr", "Formel",
     "Text-Formel"},
    {"Zoë Ñandú", "zoe@example.org", "42", "0.3", "2024-02-29", "2024-02-29T13:45:10", "13:45:10",
     "TRUE", "84", "Zoë Ñandú!"},
    {"", "", "", "", "", "", "", "", "", ""},
    {"Bo", "bo@example.org", "-7", "1234567.891", "1999-12-31", "2000-01-01T00:00:01", "00:00:00",
     "FALSE", "0", ""},
    {"merged", "", "after", "", "", "", "", "", "", ""},
};

Rows readAll(SheetReader& reader) {
    Rows rows;
    QStringList row;
    while (reader.next(row))
        rows.append(row);
    return rows;
}

} // namespace

Q_DECLARE_METATYPE(WorkbookError::Kind)

class tst_Workbook : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // A workbook made by make_workbooks.py, or one checked in under
    // fixtures/ (saved by a spreadsheet program; see fixtures/README).
    QString fixture(const QString& name) const {
        if (name.startsWith(QLatin1String("fixtures/")))
            return QFINDTESTDATA(name);
        return m_dir.filePath(name);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        const QString failed = makeWorkbooks(m_dir.path());
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    void readsEveryKindOfValue_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("xlsx") << "receivers.xlsx";
        QTest::newRow("ods") << "receivers.ods";
        QTest::newRow("xlsx saved by LibreOffice") << "fixtures/receivers-calc.xlsx";
        QTest::newRow("ods saved by LibreOffice") << "fixtures/receivers-calc.ods";
    }

    // The first visible sheet is read when no sheet is named; hidden sheets
    // are listed as such.
    void readsEveryKindOfValue() {
        QFETCH(QString, file);
        const std::unique_ptr<Workbook> workbook = Workbook::open(fixture(file));
        const QList<SheetInfo> sheets = workbook->sheets();
        QCOMPARE(sheets.size(), 3);
        QCOMPARE(sheets[0].name, QStringLiteral("Versteckt"));
        QVERIFY(sheets[0].hidden);
        QCOMPARE(sheets[1].name, QStringLiteral("Kunden €"));
        QVERIFY(!sheets[1].hidden);
        QCOMPARE(Workbook::firstVisible(sheets), QStringLiteral("Kunden €"));
        QCOMPARE(readAll(*workbook->readSheet(QString())), kReceivers);
        QCOMPARE(readAll(*workbook->readSheet(QStringLiteral("Zweites Blatt"))),
                 Rows({{"E-Mail"}, {"second@example.org"}}));
        try {
            workbook->readSheet(QStringLiteral("Drittes"));
            QFAIL("a missing sheet was read");
        } catch (const WorkbookError& error) {
            QCOMPARE(error.kind(), Kind::NoSuchSheet);
        }
    }

    // Shared strings with rich and phonetic runs and escaped characters;
    // text of an .ods in paragraphs, runs of spaces and repeated cells, and
    // numbers its styles or formulas show as truth values.
    void readsTextAsItIs_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<Rows>("rows");
        QTest::newRow("shared strings")
            << "shared.xlsx"
            << Rows{{"plain", "rich text", "line\r\nbreak"}, {"inline", "TRUE", "#DIV/0!"}};
        QTest::newRow("ods paragraphs") << "text.ods"
                                        << Rows{{"first line\na   b\nc", "twice", "twice"},
                                                {"again", "", ""},
                                                {"again", "", ""},
                                                {"FALSE", "TRUE", "1"}};
    }

    void readsTextAsItIs() {
        QFETCH(QString, file);
        QFETCH(Rows, rows);
        QCOMPARE(readAll(*Workbook::open(fixture(file))->readSheet(QString())), rows);
    }

    // Every bad input ends in its own clear message, and is taken for a
    // workbook by its content so that the message is shown.
    void refusesBadInput_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<Kind>("kind");
        QTest::newRow("encrypted xlsx") << "encrypted.xlsx" << Kind::Encrypted;
        QTest::newRow("encrypted ods") << "encrypted.ods" << Kind::Encrypted;
        QTest::newRow("legacy xls") << "legacy.xls" << Kind::LegacyFormat;
        QTest::newRow("binary xlsb") << "binary.xlsb" << Kind::BinaryFormat;
        QTest::newRow("truncated") << "truncated.xlsx" << Kind::Damaged;
        QTest::newRow("corrupt data") << "corrupt.xlsx" << Kind::Damaged;
        QTest::newRow("declares 2 GB") << "bomb-size.xlsx" << Kind::ZipBomb;
        QTest::newRow("packed beyond 100:1") << "bomb-ratio.xlsx" << Kind::ZipBomb;
        QTest::newRow("row 1,048,577") << "too-many-rows.xlsx" << Kind::TooLarge;
        QTest::newRow("column 16,385") << "too-many-columns.xlsx" << Kind::TooLarge;
        QTest::newRow("ods rows past the last") << "too-many-rows.ods" << Kind::TooLarge;
        QTest::newRow("shared string out of range") << "shared-index.xlsx" << Kind::Damaged;
        QTest::newRow("10 MB cell xlsx") << "big-cell.xlsx" << Kind::CellTooLarge;
        QTest::newRow("10 MB cell ods") << "big-cell.ods" << Kind::CellTooLarge;
        QTest::newRow("entity declarations") << "entities.xlsx" << Kind::EntityDeclarations;
    }

    void refusesBadInput() {
        QFETCH(QString, file);
        QFETCH(Kind, kind);
        QVERIFY(Workbook::recognise(fixture(file)));
        try {
            readAll(*Workbook::open(fixture(file))->readSheet(QString()));
            QFAIL("the bad input was read");
        } catch (const WorkbookError& error) {
            QCOMPARE(error.kind(), kind);
            QVERIFY(!error.message().isEmpty());
        }
        const SheetList list = SheetList::read(fixture(file));
        QVERIFY(list.workbook);
    }

    // By content, not by name.
    void recognisesWorkbooksByContent() {
        const QString renamed = fixture(QStringLiteral("receivers-xlsx.csv"));
        QVERIFY(QFile::copy(fixture(QStringLiteral("receivers.xlsx")), renamed));
        QVERIFY(Workbook::recognise(renamed));
        const QString text = fixture(QStringLiteral("text.xlsx"));
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Name;EMail\r\nA;a@example.org\r\n");
        file.close();
        QVERIFY(!Workbook::recognise(text));
        QVERIFY(!SheetList::read(text).workbook);
        QVERIFY(!Workbook::recognise(m_dir.path()));
    }

    // However the part is cut into pieces, the rows are the same: a piece
    // that ends inside a row is read again from the row's start.
    void piecesDoNotChangeTheRows_data() {
        QTest::addColumn<int>("piece");
        for (const int piece : {1, 7, 100, 4096})
            QTest::addRow("%d bytes", piece) << piece;
    }

    void piecesDoNotChangeTheRows() {
        QFETCH(int, piece);
        const ZipArchive archive(fixture(QStringLiteral("receivers.ods")));
        ZipEntryStream content(archive, *archive.find("content.xml"));
        std::string xml;
        while (content.read(xml, 1 << 20) > 0) {
        }
        const auto rowsOf = [&xml](size_t pieceSize) {
            MemoryByteSource source(xml, pieceSize);
            SheetRows rows;
            OdsContentHandler handler(QStringLiteral("Kunden €"), &rows);
            XmlPartReader reader(source, handler, QStringLiteral("content.xml"), nullptr,
                                 pieceSize);
            reader.readAll();
            Rows read;
            QStringList row;
            while (rows.take(row))
                read.append(row);
            return read;
        };
        const Rows whole = rowsOf(xml.size());
        QCOMPARE(whole.size(), kReceivers.size());
        QCOMPARE(rowsOf(size_t(piece)), whole);
    }

    void previewNamesAndNumbersColumns_data() {
        QTest::addColumn<bool>("header");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<int>("rows");
        QTest::newRow("header row") << true << kReceivers[0] << 4;
        QTest::newRow("numbered") << false
                                  << QStringList{"Column 1", "Column 2", "Column 3", "Column 4",
                                                 "Column 5", "Column 6", "Column 7", "Column 8",
                                                 "Column 9", "Column 10"}
                                  << 5;
    }

    void previewNamesAndNumbersColumns() {
        QFETCH(bool, header);
        QFETCH(QStringList, columns);
        QFETCH(int, rows);
        const SheetPreview::Result result = SheetPreview::load(ReceiverSourceSettings::spreadsheet(
            fixture(QStringLiteral("receivers.ods")), QStringLiteral("Kunden €"), header));
        QCOMPARE(result.outcome, SheetPreview::Outcome::Loaded);
        QCOMPARE(result.columns, columns);
        QCOMPARE(result.rows.size(), rows);
        QCOMPARE(result.rows.last(), kReceivers.last());
    }

    void previewTellsWhy() {
        const SheetPreview::Result result = SheetPreview::load(ReceiverSourceSettings::spreadsheet(
            fixture(QStringLiteral("legacy.xls")), QString(), true));
        QCOMPARE(result.outcome, SheetPreview::Outcome::Failed);
        QVERIFY(!result.listCleared);
        QVERIFY(SheetPreview::message(result).contains(QLatin1String("save it as .xlsx or .ods")));
    }

    // The record source drops the header, pads every row to the sheet's
    // width, and says why it failed.
    void recordSourceReadsTheSheet() {
        const auto source = RecordSource::create(
            ReceiverSourceSettings::spreadsheet(fixture(QStringLiteral("receivers.xlsx")),
                                                QStringLiteral("Kunden €"), true),
            {});
        QCOMPARE(source->open([](const QString&) {}), RecordSource::OpenResult::Opened);
        Rows rows;
        QStringList row;
        bool exhausted = false;
        while (!exhausted) {
            const RecordSource::ReadResult read = source->readNext(row, exhausted);
            QVERIFY(read != RecordSource::ReadResult::Failed);
            if (read == RecordSource::ReadResult::Row)
                rows.append(row);
        }
        QCOMPARE(rows, kReceivers.mid(1));
        QCOMPARE(source->progress().value_or(-1), 1.0);

        const auto headerOnly = RecordSource::create(
            ReceiverSourceSettings::spreadsheet(fixture(QStringLiteral("receivers.xlsx")),
                                                QStringLiteral("Versteckt"), true),
            {});
        QCOMPARE(headerOnly->open([](const QString&) {}), RecordSource::OpenResult::Empty);

        const auto encrypted =
            RecordSource::create(ReceiverSourceSettings::spreadsheet(
                                     fixture(QStringLiteral("encrypted.xlsx")), QString(), false),
                                 {});
        QCOMPARE(encrypted->open([](const QString&) {}), RecordSource::OpenResult::OpenFailed);
        QVERIFY(encrypted->failure().contains(QLatin1String("password")));
    }
};

QTEST_GUILESS_MAIN(tst_Workbook)
#include "tst_Workbook.moc"
