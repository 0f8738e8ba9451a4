// Reading workbooks written by other programs, and input that is no workbook.
#include "excel_support.h"

#include "dvresult_assert.h"
#include "platform/excel/biffwriter.h"
#include "platform/excel/excelsheets.h"
#include "platform/excel/xlsreader.h"
#include "platform/fs/folderanchors.h"
#include "recording_errorlog.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>

using namespace exceltest;

namespace {

const QString kFixture = QStringLiteral(MOX_TEST_FIXTURES "/excel/mixed.xls");

// A function that returns a value cannot use ASSERT, so a failed open is recorded and an empty
// array comes back; the caller's size check then stops the test.
QByteArray fixtureBytes()
{
    QFile f(kFixture);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

} // namespace

// mixed.xls: written by LibreOffice Calc from mixed.fods beside it (soffice --convert-to xls).
TEST(ExcelReaderTest, ReadsNumbersAndDatesAsGermanText)
{
    auto sheets = XlsReader::read(kFixture);
    ASSERT_OK(sheets);
    QStringList names;
    for (const ExcelSheet& sheet : *sheets)
        names.append(sheet.name);
    // ASSERT, because the checks below index the sheets by position.
    ASSERT_EQ(names, (QStringList{"Adressen", "Zahlen", "Leer", "Zeit", "Lang"}));

    EXPECT_EQ(
        trimmed(sheets->at(0).rows),
        (QList<QStringList>{{"Name", "Ort", "PLZ"}, {"Jürgen Größ", "München", "80331"}, {"Ève Łódź", "", "1010"}}));
    // Numbers come with a decimal comma and no grouping, dates as day.month.year, and a time of
    // day is added only where the cell has one; one third is cut to fifteen digits.
    EXPECT_EQ(trimmed(sheets->at(1).rows), (QList<QStringList>{{"Wert", "Datum"},
                                                               {"1,5", "05.03.2004"},
                                                               {"-1234,25", "05.03.2004 14:07:09"},
                                                               {"1234567", "29.02.2000"},
                                                               {"0,333333333333333", "Text"}}));
    // The number of padding rows in the empty sheet is left open; what counts is that none of them
    // holds text.
    for (const QStringList& row : trimmed(sheets->at(2).rows))
        EXPECT_TRUE(row.isEmpty());
    EXPECT_EQ(trimmed(sheets->at(3).rows), (QList<QStringList>{{"Zeit"}, {"14:07:09"}}));
    // Texts that LibreOffice split over CONTINUE records, single-byte and UTF-16.
    EXPECT_EQ(
        trimmed(sheets->at(4).rows),
        (QList<QStringList>{{"Text"}, {QString(9000, QLatin1Char('b'))}, {QString(4500, QChar(0x416))}, {"Ende"}}));
}

// The first row of the sheet supplies the field names, so MoveFirst lands on the second row, the
// one with 1,5.
TEST(ExcelReaderTest, RecordSetOverAForeignWorkbookGivesTextValues)
{
    RecordingErrorLog errorLog;
    auto rs = OpenExcelSheet(kFixture, QStringLiteral("Zahlen"));
    ASSERT_TRUE(rs);
    ASSERT_TRUE(rs->MoveFirst());
    EXPECT_EQ(*rs->value(QStringLiteral("Wert")), QStringLiteral("1,5"));
    EXPECT_EQ(*rs->value(QStringLiteral("Datum")), QStringLiteral("05.03.2004"));
    ASSERT_TRUE(rs->Close()); // nothing changed, nothing written
    EXPECT_EQ(errorLog.count(), 0);
}

// Each case runs against a fresh log, and the single entry must carry the same number and text as
// the error returned.
TEST(ExcelReaderTest, BadInputFailsWithOneLogEntry)
{
    QTemporaryDir dir;
    const QByteArray good = fixtureBytes();
    // The cases below cut at 512 bytes and at half the size; above 4096 bytes, the half still
    // keeps the whole OLE header and more than 1536 bytes after it.
    ASSERT_GT(good.size(), 4096);

    struct Case
    {
        const char* what;
        QByteArray bytes; // null: no file at all
        QString sheet;
        qint32 number;
    };
    // The OLE header is 512 bytes long. With its signature intact the file still looks like a
    // compound file, so the expected error is Damaged and not NotAWorkbook.
    QByteArray oleHeaderOnly = good.left(512);
    QByteArray scrambled = good;
    // Starting behind the header keeps the signature valid, so the damage has to be noticed
    // further in.
    for (qsizetype i = 512; i < scrambled.size(); i += 7)
        scrambled[i] = char(0xFF);
    const QList<Case> cases{
        {"missing file", QByteArray(), QStringLiteral("Adressen"), ExcelError::FileNotFound},
        {"empty file", QByteArray(""), QStringLiteral("Adressen"), ExcelError::NotAWorkbook},
        {"text file", QByteArray("\"Name\";\"Ort\"\r\n\"a\";\"b\"\r\n"), QStringLiteral("Adressen"),
         ExcelError::NotAWorkbook},
        {"OLE header only", oleHeaderOnly, QStringLiteral("Adressen"), ExcelError::Damaged},
        {"truncated", good.left(good.size() / 2), QStringLiteral("Adressen"), ExcelError::Damaged},
        {"scrambled", scrambled, QStringLiteral("Adressen"), ExcelError::Damaged},
        {"missing sheet", good, QStringLiteral("Kontakte"), ExcelError::SheetNotFound},
        {"empty sheet", good, QStringLiteral("Leer"), ExcelError::SheetEmpty},
    };
    int n = 0;
    for (const Case& c : cases) {
        RecordingErrorLog errorLog;
        const QString file = dir.filePath(QStringLiteral("case%1.xls").arg(n++));
        // QByteArray("") is empty but not null, so the empty-file case does create a file of zero
        // bytes, while the null array leaves the name without a file.
        if (!c.bytes.isNull()) {
            // The file object ends with this block, which flushes and closes it before
            // OpenExcelSheet reads the name.
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        auto rs = OpenExcelSheet(file, c.sheet);
        ASSERT_FALSE(rs) << c.what;
        EXPECT_EQ(rs.error().number, c.number) << c.what << ": " << rs.error().text.toStdString();
        EXPECT_EQ(errorLog.count(), 1) << c.what;
        EXPECT_EQ(errorLog.lastNumber.toInt(), c.number) << c.what;
        EXPECT_EQ(errorLog.lastText, rs.error().text) << c.what;
        EXPECT_FALSE(rs.error().text.isEmpty()) << c.what;
    }
}

// The step of 61 shares no factor with the 512-byte sectors, so the cuts fall at changing places
// within them: the ninth step cuts at 549, which is 37 bytes into the second sector.
TEST(ExcelReaderTest, EveryTruncationOfAWorkbookIsHandled)
{
    // No length may crash the reader; a cut file either fails or yields what it still holds.
    QTemporaryDir dir;
    auto stream = BiffWriter::workbookStream({{QStringLiteral("A"), {{"Kopf"}, {"Wert"}}}});
    ASSERT_TRUE(stream);
    auto whole = BiffWriter::compoundFile(*stream);
    ASSERT_TRUE(whole);
    const QString file = dir.filePath(QStringLiteral("cut.xls"));
    for (qsizetype len = 0; len < whole->size(); len += 61) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(whole->left(len));
        // Closed by hand because f lives on to the end of the round, and buffered bytes would be
        // absent from the read below.
        f.close();
        auto sheets = XlsReader::read(file);
        // A successful read is accepted without looking at the content; a failure must be one of
        // these two errors, not, say, a missing file.
        if (!sheets) {
            EXPECT_TRUE(sheets.error().number == ExcelError::Damaged
                        || sheets.error().number == ExcelError::NotAWorkbook)
                << len;
        }
    }
}

TEST(ExcelReaderTest, DamagedRecordsOrContainerNeverCrash)
{
    // Damage the workbook stream (lengths, counts, offsets, string flags) or, every third round, its container.
    QTemporaryDir dir;
    ExcelSheet sheet{QStringLiteral("Daten"), {{"Name", "Ort"}}};
    // The texts vary from one to seven copies of the phrase, and odd rows add an Ω, which Latin-1
    // cannot hold, while even rows have an empty second cell.
    for (int n = 0; n < 60; ++n)
        sheet.rows.append(
            {QStringLiteral("Zeile %1 ").arg(n).repeated(n % 7 + 1), n % 2 ? QStringLiteral("Köln Ω") : QString()});
    // Both texts exceed the 8224 data bytes a BIFF8 record may carry, the second with 5000
    // characters of two bytes each, so the damage can also hit continued strings.
    sheet.rows.append({QString(9000, QLatin1Char('x')), QString(5000, QChar(0x416))});
    auto stream = BiffWriter::workbookStream({sheet, {QStringLiteral("Zwei"), {{"a"}}}});
    ASSERT_TRUE(stream);

    // An unset, unreadable, zero or negative value falls back to 300 rounds.
    const int rounds = qEnvironmentVariableIntValue("MOX_EXCEL_FUZZ_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("MOX_EXCEL_FUZZ_ROUNDS")
                           : 300;
    // The fixed seed makes a failing round repeatable, and a higher round count keeps the earlier
    // rounds as they were and adds new ones behind them.
    std::mt19937 random(4711);
    const QString file = dir.filePath(QStringLiteral("kaputt.xls"));
    for (int round = 0; round < rounds; ++round) {
        QByteArray damaged = *stream;
        const int changes = 1 + int(random() % 8);
        for (int i = 0; i < changes; ++i)
            damaged[qsizetype(random() % quint32(damaged.size()))] = char(random() % 256);
        if (round % 5 == 0)
            damaged.truncate(qsizetype(random() % quint32(damaged.size())));
        // Every third round packs the intact stream and damages the packed file instead; the
        // changes made to the copy above are then unused. Round 5 packs a changed and truncated
        // stream, round 15 an intact one.
        auto container = BiffWriter::compoundFile(round % 3 == 0 ? *stream : damaged);
        ASSERT_TRUE(container);
        if (round % 3 == 0) {
            // Now the container: sector tables and directory entries.
            for (int i = 0; i < changes; ++i)
                (*container)[qsizetype(random() % quint32(container->size()))] = char(random() % 256);
        }
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(*container);
        f.close();
        auto sheets = XlsReader::read(file);
        // Any error is an acceptable outcome here, but a result that claims success must keep
        // within the column limit.
        if (sheets) {
            for (const ExcelSheet& s : *sheets)
                EXPECT_LE(s.columnCount(), ExcelLimits::MaxColumns);
        }
    }
}

// formats.xls: written by LibreOffice Calc from formats.fods beside it. Bracketed sections that are no
// elapsed-time code (currency, colour) leave a number a number; a time of 0 is midnight, not a date.
TEST(ExcelReaderTest, NumberFormatsDecideBetweenNumberDateAndTime)
{
    const QString file = QStringLiteral(MOX_TEST_FIXTURES "/excel/formats.xls");
    auto sheets = XlsReader::read(file);
    ASSERT_TRUE(sheets) << sheets.error().text.toStdString();
    ASSERT_EQ(sheets->size(), 1);
    const QList<QStringList> rows = trimmed(sheets->at(0).rows);
    // Excel stores a time as a fraction of a day, so midnight is 0, noon 0.5 and half an hour
    // 1/48. The value alone cannot tell a time from a number; the format code has to decide.
    const QList<QStringList> expected{
        {"Format", "Wert"},          // the format codes LibreOffice wrote:
        {"CHF", "1234,5"},           // [$CHF-807]\ #,##0.00
        {"USD", "1234,5"},           // [$USD-409]\ #,##0.00
        {"Farbe", "7,25"},           // [WHITE]0.00
        {"Mitternacht", "00:00:00"}, // hh:mm:ss
        {"Mittag", "12:00:00"},      // hh:mm:ss
        {"Dauer", "00:30:00"},       // [hh]:mm:ss
    };
    ASSERT_EQ(rows.size(), expected.size());
    for (int r = 0; r < expected.size(); ++r) {
        SCOPED_TRACE(expected[r].first().toStdString());
        EXPECT_EQ(rows[r], expected[r]);
    }
}

namespace {

// Peak resident size of this process since the last reset, in bytes; -1 when the system keeps none.
qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The kernel gives the value in kB: "VmHWM:    5120 kB" loses its six-character label,
        // leaves "5120" and returns 5242880.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// On Linux, writing 5 to clear_refs sets VmHWM back to the current resident size. The byte goes
// out at the latest when refs is destroyed on return, so before the caller reads the peak.
bool resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

} // namespace

// The writer is given tiny sheets with the cell in row 0, and the finished stream is then patched
// to move that cell to the last row. This way the test itself need not build the huge sheets.
TEST(ExcelReaderTest, SmallFileWithFarRowsReadsInLittleMemory)
{
    // 1,024 sheets, each with one cell in the last row the format allows.
    QList<ExcelSheet> sheets;
    for (int s = 0; s < 1024; ++s)
        sheets.append({QStringLiteral("S%1").arg(s), {{QStringLiteral("x%1").arg(s)}}});
    auto stream = BiffWriter::workbookStream(sheets);
    ASSERT_TRUE(stream);
    // The patches replace bytes without changing a length, so the offsets collected beforehand
    // stay valid throughout the loop.
    for (const BiffRecord& rec : records(*stream)) {
        // A record's data starts four bytes after its offset, behind type and length. The cell
        // record begins with its row number; the dimensions record holds the row count at data
        // bytes 4 to 7, where 0, 0, 1, 0 in little-endian order is 65536.
        if (rec.type == 0x00FD) { // the cell: row 65535
            (*stream)[rec.offset + 4] = char(0xFF);
            (*stream)[rec.offset + 5] = char(0xFF);
        } else if (rec.type == 0x0200) { // the sheet's dimensions: 65536 rows
            (*stream)[rec.offset + 4 + 4] = 0;
            (*stream)[rec.offset + 4 + 5] = 0;
            (*stream)[rec.offset + 4 + 6] = 1;
        }
    }
    auto container = BiffWriter::compoundFile(*stream);
    ASSERT_TRUE(container);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("weit.xls"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(*container);
    }
    EXPECT_LT(QFileInfo(file).size(), 200 * 1024);

    // The order matters: the reset brings the peak down to the present size, so the difference
    // between the two readings is what the read added on top.
    const bool measured = resetPeakResident();
    const qint64 before = peakResidentBytes();
    auto read = XlsReader::read(file);
    const qint64 peak = peakResidentBytes();
    ASSERT_TRUE(read) << read.error().text.toStdString();
    ASSERT_EQ(read->size(), 1024);
    for (int s : {0, 511, 1023}) {
        SCOPED_TRACE(s);
        const ExcelSheet& sheet = read->at(s);
        // The rows before the far cell must still be counted and readable, though they hold
        // nothing.
        ASSERT_EQ(sheet.rows.size(), ExcelLimits::MaxRows);
        EXPECT_TRUE(sheet.rows.first().isEmpty());
        EXPECT_EQ(sheet.rows.last(), QStringList{QStringLiteral("x%1").arg(s)});
        EXPECT_EQ(sheet.columnCount(), 1);
    }
    // 1,024 sheets of 65,536 rows make 67,108,864 rows. 100 MB leaves less than two bytes for
    // each, so a reader that stores empty rows one by one fails here. Without usable readings the
    // check is left out.
    if (measured && before > 0 && peak > 0) {
        EXPECT_LT(peak - before, 100 * 1024 * 1024) << "peak grew by " << (peak - before) / 1024 << " KB";
    }
}

// A workbook in a folder held is read and written through it: the same sheets as by its path, and
// a link at a workbook's name is not followed.
TEST(ExcelReaderTest, AWorkbookInAFolderHeldIsReadThroughItAndNoLinkIsFollowed)
{
    QTemporaryDir dir;
    const auto folder = FolderAnchors::SharedFrame(std::make_shared<const FolderAnchors::Frame>(dir.path()));
    ASSERT_TRUE(folder->ok());
    ASSERT_OK(CreateAddressSheet(folder, QStringLiteral("Buch.xls")));
    {
        // Rows appended while a batch is open reach the file when it ends, so this block has to
        // close before the workbook is read.
        ExcelBatch batch;
        ASSERT_TRUE(AppendExcelRow(folder, QStringLiteral("Buch.xls"), QStringLiteral("Adressen"),
                                   AddressSheetColumns(),
                                   QStringList(AddressSheetColumns().size(), QStringLiteral("x"))));
    }
    const auto held = XlsReader::read(*folder, QStringLiteral("Buch.xls"));
    const auto byPath = XlsReader::read(dir.path() + QStringLiteral("/Buch.xls"));
    ASSERT_OK(held);
    ASSERT_OK(byPath);
    ASSERT_EQ(held->size(), byPath->size());
    EXPECT_EQ(held->at(0).name, byPath->at(0).name);
    EXPECT_EQ(held->at(0).columnCount(), byPath->at(0).columnCount());
    // The header and the one appended row.
    EXPECT_EQ(held->at(0).rows.size(), 2);

    // The link points to a workbook that was just read without error, so the refusal below can
    // only come from the link itself.
    ASSERT_TRUE(QFile::link(dir.path() + QStringLiteral("/Buch.xls"), dir.path() + QStringLiteral("/Link.xls")));
    const auto linked = XlsReader::read(*folder, QStringLiteral("Link.xls"));
    ASSERT_FALSE(linked.has_value());
    EXPECT_EQ(linked.error().number, ExcelError::PathAccess);
}
