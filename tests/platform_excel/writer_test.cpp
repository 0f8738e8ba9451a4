// Workbooks we write, read back by python3-xlrd and by our own reader.
#include "excel_support.h"

#include "platform/excel/biffwriter.h"
#include "platform/excel/excelsheets.h"
#include "platform/excel/xlsreader.h"
#include "recording_errorlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace exceltest;

namespace {

// GoogleTest builds a fresh fixture for each test, so fixed file names cannot meet leftovers of
// another test. QTemporaryDir deletes the folder when the fixture is destroyed.
class ExcelWriterTest : public testing::Test
{
protected:
    RecordingErrorLog errorLog;
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
};

// Builds a row as wide as the address columns, with n in nearly all cells so that a row out of
// place is noticed. Row 7 starts with "Jürgen Größe-Weiß 0007", then "Zeile 7 Spalte 1". The fixed
// indices below need at least 23 columns.
QStringList addressRow(int n)
{
    QStringList row;
    for (int c = 0; c < AddressSheetColumns().size(); ++c)
        row.append(QStringLiteral("Zeile %1 Spalte %2").arg(n).arg(c));
    row[0] = QStringLiteral("Jürgen Größe-Weiß %1").arg(n, 4, 10, QLatin1Char('0'));
    // The umlauts of the first cell fit into Latin-1, € and Ł do not, so one row carries both
    // kinds of text.
    row[11] = QStringLiteral("Köln € Łódź");
    // Rows 0, 3, 6 and so on leave this cell empty. A null QString compares equal to an empty one,
    // so either form read back will match.
    row[22] = n % 3 == 0 ? QString() : QStringLiteral("Straße ß Ä Ö Ü ä ö ü");
    return row;
}

// Puts both sides through trimmed() before comparing. A failing ASSERT returns from this helper
// alone, so the calling test carries on after a mismatch.
void expectSameSheets(const QList<ExcelSheet>& actual, const QList<ExcelSheet>& expected)
{
    // The sizes must agree first, because the loops use the positions of expected to index actual.
    ASSERT_EQ(actual.size(), expected.size());
    for (int s = 0; s < expected.size(); ++s) {
        EXPECT_EQ(actual[s].name, expected[s].name);
        const auto a = trimmed(actual[s].rows);
        const auto e = trimmed(expected[s].rows);
        ASSERT_EQ(a.size(), e.size()) << "sheet " << s;
        for (int r = 0; r < e.size(); ++r)
            ASSERT_EQ(a[r], e[r]) << "sheet " << s << " row " << r;
    }
}

} // namespace

// Appends 1000 rows in one batch, then compares header and rows in order, once through xlrd and
// once through our reader. The outside reader matters: a mistake shared by our writer and reader
// would cancel out.
TEST_F(ExcelWriterTest, AddressSheetWithThousandRowsReadsBackInOrder)
{
    const QString file = path(QStringLiteral("Adressbuch.xls"));
    ASSERT_TRUE(CreateAddressSheet(file));

    // The header is row 0 of the expected sheet, so the finished file must hold 1001 rows.
    ExcelSheet expected{QStringLiteral("Adressen"), {AddressSheetColumns()}};
    {
        // The inner block ends the batch: its destructor has to run before the file is read again
        // below.
        ExcelBatch batch;
        for (int n = 0; n < 1000; ++n) {
            const QStringList row = addressRow(n);
            ASSERT_TRUE(AppendExcelRow(file, QStringLiteral("Adressen"), AddressSheetColumns(), row));
            expected.rows.append(row);
        }
        // Rows are kept until the batch ends: the file still holds the header alone.
        auto onDisk = XlsReader::read(file);
        ASSERT_TRUE(onDisk);
        EXPECT_EQ(onDisk->at(0).rows.size(), 1);
    }
    // A destructor cannot return a result, so the log is asked whether anything went wrong up to
    // the end of the batch.
    EXPECT_EQ(errorLog.count(), 0);

    const XlrdResult xlrd = readWithXlrd(file);
    ASSERT_TRUE(xlrd.ok) << xlrd.error.toStdString();
    expectSameSheets(xlrd.sheets, {expected});

    auto ours = XlsReader::read(file);
    ASSERT_TRUE(ours);
    expectSameSheets(*ours, {expected});
}

// Builds a string table far larger than one record, checks the raw stream record by record, then
// reads the same sheets back from a file. The raw checks cover index data that a reader may ignore
// without any visible error.
TEST_F(ExcelWriterTest, StringTableBeyondOneRecordUsesContinue)
{
    // Long texts, Latin-1 and UTF-16, some split across records, one surrogate pair per text.
    ExcelSheet sheet{QStringLiteral("Lang"), {{QStringLiteral("Text"), QStringLiteral("Nummer")}}};
    // The number makes each text unique, and the changing length moves the record borders to
    // different places within the texts. For n = 3 the text has 93 letters, one digit and five
    // more UTF-16 units, 99 in all.
    for (int n = 0; n < 400; ++n) {
        QString text = QString(QLatin1Char('a' + n % 26)).repeated(90 + n % 13) + QString::number(n);
        if (n % 2)
            text += QStringLiteral(" Ω ") + QString::fromUtf8("\xF0\x9F\x98\x80");
        sheet.rows.append({text, QString::number(n)});
    }
    // One cell of 20000 one-byte characters cannot fit into two records of 8224 bytes, so a single
    // text has to run across several.
    sheet.rows.append({QStringLiteral("ä").repeated(20000), QStringLiteral("groß")});
    // The longest cell allowed, in characters that need two bytes each: 32767 of them take 65534
    // bytes.
    sheet.rows.append({QStringLiteral("Ж").repeated(ExcelLimits::MaxCellChars), QStringLiteral("x")});
    ExcelSheet second{QStringLiteral("Zweites Blatt"), {{QStringLiteral("Kopf")}, {QStringLiteral("Wert")}}};

    auto stream = BiffWriter::workbookStream({sheet, second});
    ASSERT_TRUE(stream);
    const auto recs = records(*stream);
    int sst = 0;
    int continues = 0;
    QList<quint32> sheetOffsets;
    for (const BiffRecord& rec : recs) {
        // 8224 bytes is the most that a BIFF8 record may carry; longer data has to go on in
        // CONTINUE records.
        ASSERT_LE(rec.data.size(), 8224);
        sst += rec.type == 0x00FC;
        continues += rec.type == 0x003C;
        // The entry starts with the sheet's stream position, lowest byte first. The quint8 casts
        // prevent sign extension, and the top byte is widened to quint32 so that its shift cannot
        // reach the sign bit of an int.
        if (rec.type == 0x0085)
            sheetOffsets.append(quint8(rec.data[0]) | quint8(rec.data[1]) << 8 | quint8(rec.data[2]) << 16
                                | quint32(quint8(rec.data[3])) << 24);
    }
    EXPECT_EQ(sst, 1);
    // The two long texts alone take 20000 + 65534 = 85534 bytes, which needs eleven records: the
    // table itself and ten continuations.
    EXPECT_GE(continues, 10);

    // Each index entry of EXTSST points at the header of every eighth string.
    const auto extsst = std::find_if(recs.begin(), recs.end(), [](const BiffRecord& r) { return r.type == 0x00FF; });
    ASSERT_NE(extsst, recs.end());
    const auto u16at = [](const QByteArray& b, qsizetype at) {
        return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8);
    };
    const int perBucket = u16at(extsst->data, 0);
    EXPECT_EQ(perBucket, 8);
    // Rebuilds the table's expected order: each text once, at its first appearance, sheet by sheet
    // and row by row, without empty cells.
    QStringList unique;
    for (const QStringList& row : sheet.rows.toList() + second.rows.toList()) {
        for (const QString& cell : row) {
            if (!cell.isEmpty() && !unique.contains(cell))
                unique.append(cell);
        }
    }
    // Two bytes of bucket size are followed by eight bytes per bucket, with a partly filled last
    // bucket rounded up. Here 808 different texts make 101 buckets.
    ASSERT_EQ((extsst->data.size() - 2) / 8, (unique.size() + perBucket - 1) / perBucket);
    for (int b = 0; 2 + 8 * b < extsst->data.size(); ++b) {
        const qsizetype pos =
            qsizetype(u16at(extsst->data, 2 + 8 * b)) | qsizetype(u16at(extsst->data, 4 + 8 * b)) << 16;
        const int inRecord = u16at(extsst->data, 6 + 8 * b);
        // A string's header begins with its length in UTF-16 units, so the number found at pos
        // must be the length of the bucket's first text. Bucket 1 starts with unique[8], the text
        // for n = 3, and must show 99.
        EXPECT_EQ(u16at(*stream, pos), unique[b * perBucket].size()) << b;
        // The two positions of an entry must agree: some record's offset plus the position inside
        // it has to give the same place in the stream.
        EXPECT_TRUE(
            std::any_of(recs.begin(), recs.end(), [&](const BiffRecord& r) { return r.offset + inRecord == pos; }));
    }
    // Each sheet entry points at a worksheet BOF.
    ASSERT_EQ(sheetOffsets.size(), 2);
    for (quint32 offset : sheetOffsets) {
        // Keeps the eight bytes looked at below inside the stream.
        ASSERT_LT(qsizetype(offset) + 8, stream->size());
        // Record type 0x0809 is stored low byte first, as 09 08. Six bytes on, after type, length
        // and version, 0x0010 marks a worksheet.
        EXPECT_EQ(stream->mid(offset, 2), QByteArray::fromHex("0908"));
        EXPECT_EQ(stream->mid(offset + 6, 2), QByteArray::fromHex("1000"));
    }

    const QString file = path(QStringLiteral("lang.xls"));
    ASSERT_TRUE(BiffWriter::write(file, {sheet, second}));
    const XlrdResult xlrd = readWithXlrd(file);
    ASSERT_TRUE(xlrd.ok) << xlrd.error.toStdString();
    expectSameSheets(xlrd.sheets, {sheet, second});
    auto ours = XlsReader::read(file);
    ASSERT_TRUE(ours);
    expectSameSheets(*ours, {sheet, second});
}

// Pins the complete order of record types for one small sheet, so an added, missing or moved
// record fails. Both the workbook part and the sheet part open with 0x0809 and close with 0x000A.
TEST_F(ExcelWriterTest, WorkbookStreamHasTheRecordsReadersExpect)
{
    auto stream = BiffWriter::workbookStream(
        {{QStringLiteral("Ansicht"), {{QStringLiteral("Name"), QStringLiteral("Datum")}, {QStringLiteral("a"), {}}}}});
    ASSERT_TRUE(stream);
    QList<quint16> types;
    for (const BiffRecord& rec : records(*stream))
        types.append(rec.type);
    QList<quint16> expected{0x0809, 0x0042, 0x003D, 0x0031, 0x0031, 0x0031, 0x0031};
    for (int i = 0; i < 16; ++i)
        expected.append(0x00E0);
    expected << 0x0293 << 0x0085 << 0x00FC << 0x00FF << 0x000A;
    // The empty cell is not written.
    expected << 0x0809 << 0x0200 << 0x00FD << 0x00FD << 0x00FD << 0x023E << 0x000A;
    EXPECT_EQ(types, expected);
}

// Each case breaks one rule, the sizes by exactly one: 32 characters in a name, 257 columns, 32768
// characters in a cell. The call must fail with the matching number instead of cutting the data
// short.
TEST_F(ExcelWriterTest, FormatLimitsAreRefused)
{
    struct Case
    {
        const char* what;
        ExcelSheet sheet;
        qint32 number;
    };
    ExcelSheet wide{QStringLiteral("Breit"), {QStringList(257, QStringLiteral("x"))}};
    ExcelSheet longCell{QStringLiteral("Lang"), {{QString(ExcelLimits::MaxCellChars + 1, QLatin1Char('x'))}}};
    const QList<Case> cases{
        {"name too long", {QString(32, QLatin1Char('n')), {{QStringLiteral("a")}}}, ExcelError::BadSheetName},
        {"name with bracket", {QStringLiteral("a[1]"), {{QStringLiteral("a")}}}, ExcelError::BadSheetName},
        {"empty name", {QString(), {{QStringLiteral("a")}}}, ExcelError::BadSheetName},
        {"257 columns", wide, ExcelError::TooManyColumns},
        {"cell over 32767 characters", longCell, ExcelError::CellTooLong},
    };
    for (const Case& c : cases) {
        auto stream = BiffWriter::workbookStream({c.sheet});
        // Has to be an ASSERT, since error() may be read only from a result that failed.
        ASSERT_FALSE(stream) << c.what;
        EXPECT_EQ(stream.error().number, c.number) << c.what;
    }
}

TEST_F(ExcelWriterTest, LibreOfficeReadsOurWorkbook)
{
    const QString soffice = !QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()
                                ? QStandardPaths::findExecutable(QStringLiteral("soffice"))
                                : QStandardPaths::findExecutable(QStringLiteral("libreoffice"));
    if (soffice.isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";

    const QString file = path(QStringLiteral("benutzer.xls"));
    // No batch is open here, so this also covers appending to an existing file row by row.
    ASSERT_TRUE(CreateUserSheet(file));
    const QList<QStringList> users{
        {QStringLiteral("Jürgen Groß"), QStringLiteral("JGROSS"), QStringLiteral("jg@example.de"),
         QStringLiteral("/srv/ü")},
        {QStringLiteral("Ève Łódź"), QStringLiteral("ELODZ"), {}, QStringLiteral("/srv/e")},
    };
    for (const QStringList& user : users)
        ASSERT_TRUE(AppendExcelRow(file, QStringLiteral("Benutzer"), UserSheetColumns(), user));

    // 44 = ",", 34 = '"', 76 = UTF-8.
    QProcess lo;
    lo.start(soffice, {QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                       QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"), QStringLiteral("--outdir"),
                       dir.path(), file});
    // Allows three minutes, as a first start of LibreOffice can outlast Qt's default of 30
    // seconds.
    ASSERT_TRUE(lo.waitForFinished(180000));
    QFile csv(path(QStringLiteral("benutzer.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly)) << lo.readAllStandardError().toStdString();
    const QStringList lines =
        QString::fromUtf8(csv.readAll()).remove(QLatin1Char('\r')).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The extra parentheses are needed because the preprocessor would take the commas inside the
    // braces for further macro arguments.
    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("Name,UserID,EMail,UserDir"),
                         QStringLiteral("Jürgen Groß,JGROSS,jg@example.de,/srv/ü"),
                         QStringLiteral("Ève Łódź,ELODZ,,/srv/e"),
                     }));
}

// A surrogate without its partner is not valid UTF-16. Each one must become a single U+FFFD, so
// the text keeps its length and its neighbours, while a whole pair passes unchanged.
TEST_F(ExcelWriterTest, LoneSurrogatesAreWrittenAsReplacementCharacters)
{
    const QChar high(char16_t(0xD83D));
    const QChar low(char16_t(0xDE00));
    const QChar fffd(char16_t(0xFFFD));
    struct Case
    {
        const char* what;
        QString value;
        QString readBack;
    };
    const QList<Case> cases{
        {"high alone at the end", QStringLiteral("ab") + high, QStringLiteral("ab") + fffd},
        {"low alone", QString(low) + QStringLiteral("x"), QString(fffd) + QStringLiteral("x")},
        {"two highs, then a pair", QString(high) + high + low, QString(fffd) + high + low},
        {"reversed pair", QString(low) + high, QString(fffd) + fffd},
        {"a whole pair", QString(high) + low, QString(high) + low},
    };
    ExcelSheet sheet{QStringLiteral("Daten"), {{QStringLiteral("Wert")}}};
    for (const Case& c : cases)
        sheet.rows.append({c.value});
    const QString file = path(QStringLiteral("surrogate.xls"));
    ASSERT_TRUE(BiffWriter::write(file, {sheet}));

    const XlrdResult xlrd = readWithXlrd(file);
    ASSERT_TRUE(xlrd.ok) << xlrd.error.toStdString();
    auto ours = XlsReader::read(file);
    ASSERT_TRUE(ours);
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        // Row 0 is the heading, so case i sits in row i + 1. value() yields an empty row if one is
        // missing, which fails the comparison without reading out of range.
        EXPECT_EQ(xlrd.sheets.value(0).rows.value(i + 1), QStringList{cases[i].readBack});
        EXPECT_EQ(ours->value(0).rows.value(i + 1), QStringList{cases[i].readBack});
    }
}

TEST_F(ExcelWriterTest, WorkbookBeyondSevenMegabytesExtendsItsAllocationTable)
{
    // Past 109 table sectors (about 7 MB) the container lists the rest in extension sectors.
    ExcelSheet sheet{QStringLiteral("Gross"), {{QStringLiteral("Text")}}};
    // Seven characters repeated 30 times give 210 per row, 8.4 million in all. The row number
    // keeps the texts different, so sharing equal strings cannot shrink the file.
    for (int n = 0; n < 40000; ++n)
        sheet.rows.append({QStringLiteral("%1 ").arg(n, 6, 10, QLatin1Char('0')).repeated(30)});
    const QString file = path(QStringLiteral("gross.xls"));
    ASSERT_TRUE(BiffWriter::write(file, {sheet}));
    // Guards the premise: in a smaller file the extension sectors would not be needed, and the
    // test would pass without touching them.
    ASSERT_GT(QFileInfo(file).size(), 8 * 1024 * 1024);

    auto ours = XlsReader::read(file);
    ASSERT_TRUE(ours) << ours.error().text.toStdString();
    expectSameSheets(*ours, {sheet});
    const XlrdResult xlrd = readWithXlrd(file);
    ASSERT_TRUE(xlrd.ok) << xlrd.error.toStdString();
    expectSameSheets(xlrd.sheets, {sheet});
}

TEST_F(ExcelWriterTest, WorkbookWrittenInPiecesEqualsTheOneBuiltInMemory)
{
    // The file gets the stream in pieces and has the sheet positions and the header mended
    // afterwards; the bytes must be those of the workbook built whole.
    ExcelSheet big{QStringLiteral("Adressen"), {AddressSheetColumns()}};
    for (int n = 0; n < 3000; ++n)
        big.rows.append(addressRow(n));
    ExcelSheet sparse{QStringLiteral("Dünn"), {}};
    // resize() adds empty rows; only rows 7 and 39 get content, so the writer has to cope with
    // long gaps.
    sparse.rows.resize(40);
    // Starts with an empty cell and ends with a text of 12000 characters, too long for one record.
    sparse.rows[7] = QStringList{QString(), QStringLiteral("Köln € Łódź"), QString(12000, QChar(u'ä'))};
    sparse.rows[39] = QStringList{QStringLiteral("Ende")};
    const struct
    {
        const char* name;
        QList<ExcelSheet> sheets;
    } cases[] = {
        {"smaller than the least stream", {{QStringLiteral("A"), {{"Kopf"}, {"Wert"}}}}},
        {"three sheets, the first beyond a megabyte", {big, sparse, {QStringLiteral("Leer"), {}}}},
    };
    // Both cases write to the same path, so the second write also has to replace an existing file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("stueckweise.xls"));
        ASSERT_TRUE(BiffWriter::write(file, c.sheets));
        auto stream = BiffWriter::workbookStream(c.sheets);
        ASSERT_TRUE(stream);
        auto whole = BiffWriter::compoundFile(*stream);
        ASSERT_TRUE(whole);
        QFile written(file);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        ASSERT_EQ(bytes.size(), whole->size());
        // Compared as a bool so that a failure does not print megabytes of bytes.
        EXPECT_TRUE(bytes == *whole);
    }
    // Relies on the big case running last: its file is the one left on disk.
    EXPECT_GT(QFileInfo(path(QStringLiteral("stueckweise.xls"))).size(), 1024 * 1024);
}
