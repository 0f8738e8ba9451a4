// The sheet procedures and the record set over a workbook.
#include "excel_support.h"

#include "dvresult_assert.h"
#include "platform/excel/biffwriter.h"
#include "platform/excel/excelsheets.h"
#include "platform/excel/xlsreader.h"
#include "recording_errorlog.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace exceltest;

namespace {

// GoogleTest builds a new fixture object for each test, so the log starts empty and the folder
// holds no files of an earlier test.
class ExcelRecordSetTest : public testing::Test
{
protected:
    RecordingErrorLog errorLog;
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }

    // Reads the file from disk and not through a record set, so it shows just what has been
    // written so far. A failed read is recorded and gives an empty list.
    QList<QStringList> rowsOf(const QString& file, int sheet = 0)
    {
        auto sheets = XlsReader::read(file);
        EXPECT_TRUE(sheets);
        return sheets ? trimmed(sheets->at(sheet).rows) : QList<QStringList>{};
    }
};

// Has to match the name CreateUserSheet gives its sheet; the first test checks that through xlrd.
const QString kUsers = QStringLiteral("Benutzer");

} // namespace

// The new file is checked twice: xlrd shows that another program can read it, the record set that
// a lone header row means four fields and no data.
TEST_F(ExcelRecordSetTest, NewUserSheetHasFourFieldsAndNoRecord)
{
    const QString file = path(QStringLiteral("DvUserList.xls"));
    ASSERT_TRUE(CreateUserSheet(file));

    const XlrdResult xlrd = readWithXlrd(file);
    ASSERT_TRUE(xlrd.ok) << xlrd.error.toStdString();
    ASSERT_EQ(xlrd.sheets.size(), 1);
    EXPECT_EQ(xlrd.sheets[0].name, kUsers);
    // Compared without trimmed, so padding cells behind the fourth column would fail.
    EXPECT_EQ(xlrd.sheets[0].rows, (QList<QStringList>{{"Name", "UserID", "EMail", "UserDir"}}));

    auto rs = OpenExcelSheet(file, kUsers);
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->fieldNames(), (QStringList{"Name", "UserID", "EMail", "UserDir"}));
    EXPECT_EQ(rs->RecordCount(), 0);
    // With no record the set is at both ends at once, and moving to the last record is refused
    // without a log entry.
    EXPECT_TRUE(rs->isEOF());
    EXPECT_TRUE(rs->isBOF());
    EXPECT_FALSE(rs->MoveLast());
    EXPECT_EQ(errorLog.count(), 0);
}

TEST_F(ExcelRecordSetTest, AddressSheetHasTheTwentySixColumnsAndReplacesAWorkbook)
{
    const QString file = path(QStringLiteral("Adressbuch.xls"));
    // The old workbook has a sheet with the same name as the new one and a second sheet besides.
    // Neither the old row nor the extra sheet may survive.
    ASSERT_TRUE(BiffWriter::write(
        file, {{QStringLiteral("Alt"), {{"a"}, {"b"}}}, {QStringLiteral("Adressen"), {{"X"}, {"alte Zeile"}}}}));
    ASSERT_TRUE(CreateAddressSheet(file));

    const QStringList expected{"Anzeigename", "Fax",          "Nachname", "Vorname",      "Initialen", "Anrede",
                               "Titel",       "Geburtstag",   "Firma",    "Straße",       "PLZ",       "Ort",
                               "Land",        "Bundesland",   "WebSite",  "Geschäftlich", "Privat",    "Mobil",
                               "AltFax",      "EMail",        "VoiceBox", "SMS_Pager",    "Kommentar", "Kategorien",
                               "AltEMail",    "PDA_Kategorie"};
    const XlrdResult xlrd = readWithXlrd(file);
    ASSERT_TRUE(xlrd.ok) << xlrd.error.toStdString();
    ASSERT_EQ(xlrd.sheets.size(), 1);
    EXPECT_EQ(xlrd.sheets[0].name, QStringLiteral("Adressen"));
    EXPECT_EQ(xlrd.sheets[0].rows, QList<QStringList>{expected});
}

// Follows one record set through reading, moving, updating, adding and closing, then reads the
// file again. The steps build on each other, since each update applies to the record the previous
// move or AddNew left current.
TEST_F(ExcelRecordSetTest, NavigatesReadsAndUpdatesRecords)
{
    const QString file = path(QStringLiteral("nav.xls"));
    // The third header cell is empty: its field is named after its column.
    ASSERT_TRUE(BiffWriter::write(
        file,
        {{QStringLiteral("Daten"), {{"Name", "Ort", ""}, {"Anna", "Köln", "x"}, {"Bernd", "", "y"}, {"Cem", "Ulm"}}}}));

    auto rs = OpenExcelSheet(file, QStringLiteral("daten")); // sheet names compare without case
    ASSERT_TRUE(rs);
    // Made-up field names count columns from 1, while the numeric indexes passed to value and
    // Update count from 0: "F3" is index 2.
    EXPECT_EQ(rs->fieldNames(), (QStringList{"Name", "Ort", "F3"}));
    ASSERT_EQ(rs->RecordCount(), 3);

    QStringList names;
    ASSERT_TRUE(rs->MoveFirst());
    // MoveNext from the last record succeeds and ends in the EOF state; calling it again from
    // there fails. The field name in capitals shows that names are matched without case.
    while (!rs->isEOF()) {
        names.append(*rs->value(QStringLiteral("NAME")));
        ASSERT_TRUE(rs->MoveNext());
    }
    EXPECT_EQ(names, (QStringList{"Anna", "Bernd", "Cem"}));
    EXPECT_FALSE(rs->MoveNext());
    EXPECT_ERR(rs->value(0), ExcelError::NoCurrentRecord);
    EXPECT_ERR(rs->Update(0, QStringLiteral("z")), ExcelError::NoCurrentRecord);

    // The set is still usable after EOF: MoveLast goes back to Cem, and MovePrevious then makes
    // Bernd the record that receives "Bonn".
    ASSERT_TRUE(rs->MoveLast());
    EXPECT_EQ(*rs->value(QStringLiteral("F3")), QString()); // beyond a short row
    ASSERT_TRUE(rs->MovePrevious());
    EXPECT_EQ(*rs->value(1), QString());
    ASSERT_TRUE(rs->Update(QStringLiteral("Ort"), QStringLiteral("Bonn")));
    EXPECT_ERR(rs->Update(QStringLiteral("PLZ"), QStringLiteral("1")), ExcelError::FieldNotFound);
    EXPECT_ERR(rs->AddNew(QStringLiteral("PLZ"), QStringLiteral("1")), ExcelError::FieldNotFound);
    EXPECT_EQ(rs->RecordCount(), 3); // the refused record left no row
    // AddNew makes the new row current, so the Update that follows completes Dora's record.
    // Positions count from 0, which makes the fourth record position 3.
    ASSERT_TRUE(rs->AddNew(QStringLiteral("Name"), QStringLiteral("Dora")));
    ASSERT_TRUE(rs->Update(QStringLiteral("F3"), QStringLiteral("ß")));
    EXPECT_EQ(rs->position(), 3);
    // One character over the limit is refused, and the cell keeps its old content: Dora's Ort is
    // still empty in the file below.
    EXPECT_EQ(rs->Update(1, QString(ExcelLimits::MaxCellChars + 1, QLatin1Char('x'))).error().number,
              ExcelError::CellTooLong);
    ASSERT_TRUE(rs->Close());
    EXPECT_FALSE(rs->isOpen());
    EXPECT_ERR(rs->MoveFirst(), ExcelError::NotOpen);

    // The header comes back with two captions: the name "F3" serves access through the record set
    // and is not written into the sheet.
    EXPECT_EQ(rowsOf(file),
              (QList<QStringList>{
                  {"Name", "Ort"}, {"Anna", "Köln", "x"}, {"Bernd", "Bonn", "y"}, {"Cem", "Ulm"}, {"Dora", "", "ß"}}));
    // The refused calls above reported their errors through their results alone; the record set's
    // own methods add nothing to the log.
    EXPECT_EQ(errorLog.count(), 0);
}

// Fields are stored one after the other, so a failure in the middle leaves a partial row. The log
// count is checked after each call to tell which step added what.
TEST_F(ExcelRecordSetTest, AppendExcelRowKeepsEarlierCellsAndLogsTheFailingStep)
{
    const QString file = path(QStringLiteral("users.xls"));
    ASSERT_TRUE(CreateUserSheet(file));

    EXPECT_TRUE(AppendExcelRow(file, kUsers, UserSheetColumns(), {"Anna", "ANNA", "a@x.de", "/u/a"}));
    EXPECT_EQ(errorLog.count(), 0);

    // A column the sheet lacks ends the row there; the earlier cells stay.
    EXPECT_FALSE(
        AppendExcelRow(file, kUsers, {"Name", "UserID", "Telefon", "UserDir"}, {"Bernd", "BERND", "1", "/u/b"}));
    EXPECT_EQ(errorLog.count(), 1);
    EXPECT_EQ(errorLog.lastNumber.toInt(), ExcelError::FieldNotFound);

    // A missing sheet: the open's entry and the append's entry.
    EXPECT_FALSE(AppendExcelRow(file, QStringLiteral("Adressen"), UserSheetColumns(), {"C", "C", "C", "C"}));
    EXPECT_EQ(errorLog.count(), 3);
    EXPECT_EQ(errorLog.lastNumber.toInt(), ExcelError::SheetNotFound);

    // Bernd's row ends after UserID: "Telefon" stopped the append, so the value for UserDir was
    // not stored although that column exists.
    EXPECT_EQ(rowsOf(file),
              (QList<QStringList>{
                  {"Name", "UserID", "EMail", "UserDir"}, {"Anna", "ANNA", "a@x.de", "/u/a"}, {"Bernd", "BERND"}}));
}

// Inside a batch the appends gather in memory. The test covers when they reach the disk, what
// happens if the file is exchanged meanwhile, and how the batch treats a second workbook.
TEST_F(ExcelRecordSetTest, BatchWritesOnceAndYieldsToAReplacedFile)
{
    const QString file = path(QStringLiteral("Adressbuch.xls"));
    const QString templ = path(QStringLiteral("Vorlage.xls"));
    ASSERT_TRUE(BiffWriter::write(templ, {{QStringLiteral("Benutzer"), {UserSheetColumns(), {"Vorlage"}}}}));
    ASSERT_TRUE(CreateUserSheet(file));
    {
        ExcelBatch batch;
        ASSERT_TRUE(AppendExcelRow(file, kUsers, UserSheetColumns(), {"eins", "1", "", ""}));
        ASSERT_TRUE(AppendExcelRow(file, kUsers, UserSheetColumns(), {"zwei", "2", "", ""}));
        // Both rows are still held by the batch, so the file on disk has its header alone; after
        // the flush it has the header and two rows.
        EXPECT_EQ(rowsOf(file).size(), 1);
        ASSERT_TRUE(batch.flush());
        EXPECT_EQ(rowsOf(file).size(), 3);

        // Copying a template over the file (an overwriting export) replaces what the batch held.
        ASSERT_TRUE(AppendExcelRow(file, kUsers, UserSheetColumns(), {"drei", "3", "", ""}));
        // QFile::copy does not overwrite an existing file, so the old one has to go first. The row
        // "drei" was not flushed and is lost with it, and "vier" goes below the template's row.
        ASSERT_TRUE(QFile::remove(file));
        ASSERT_TRUE(QFile::copy(templ, file));
        ASSERT_TRUE(AppendExcelRow(file, kUsers, UserSheetColumns(), {"vier", "4", "", ""}));

        // A new sheet made inside the batch is what later opens see.
        const QString other = path(QStringLiteral("Ansicht.xls"));
        // "fünf" is still pending when the batch turns to the other workbook, and it must reach
        // its own file all the same.
        ASSERT_TRUE(AppendExcelRow(file, kUsers, UserSheetColumns(), {"fünf", "5", "", ""}));
        ASSERT_TRUE(CreateUserSheet(other));
        ASSERT_TRUE(AppendExcelRow(other, kUsers, UserSheetColumns(), {"x", "", "", ""}));
        // Creating the sheet a second time discards the row "x" appended just before, so the file
        // ends up with its header alone.
        ASSERT_TRUE(CreateUserSheet(other));
    }
    // Read after the block, because the end of the batch writes what is still pending.
    EXPECT_EQ(rowsOf(file), (QList<QStringList>{UserSheetColumns(), {"Vorlage"}, {"vier", "4"}, {"fünf", "5"}}));
    EXPECT_EQ(rowsOf(path(QStringLiteral("Ansicht.xls"))), QList<QStringList>{UserSheetColumns()});
    EXPECT_EQ(errorLog.count(), 0);
}

// Cells are placed by position, since a lookup by name could not tell the two "Name" columns
// apart. Semicolons and quotes must arrive unchanged, and a short row is allowed.
TEST_F(ExcelRecordSetTest, ViewListWorkbookWritesCaptionsAndCellsByPosition)
{
    const QString file = path(QStringLiteral("liste.xls"));
    // Two columns with the same caption still get their own cells.
    const QStringList captions{"Name", "Datum", "Name"};
    ASSERT_TRUE(WriteViewListWorkbook(file, captions,
                                      {{"Brief", "05.03.2004 14:07:09", "x"}, {"a;\"b\"", "", "y"}, {"nur eins"}}));
    const XlrdResult xlrd = readWithXlrd(file);
    ASSERT_TRUE(xlrd.ok) << xlrd.error.toStdString();
    ASSERT_EQ(xlrd.sheets.size(), 1);
    EXPECT_EQ(xlrd.sheets[0].name, QStringLiteral("Ansicht"));
    // xlrd marks anything that is not text with "#type", so the match also proves that the date
    // was stored as text.
    EXPECT_EQ(
        trimmed(xlrd.sheets[0].rows),
        (QList<QStringList>{captions, {"Brief", "05.03.2004 14:07:09", "x"}, {"a;\"b\"", "", "y"}, {"nur eins"}}));

    // Only the parent entry shown: the caption row alone.
    ASSERT_TRUE(WriteViewListWorkbook(file, captions, {}));
    // The second call wrote to the same file, so the earlier rows must be gone as well.
    EXPECT_EQ(rowsOf(file), QList<QStringList>{captions});
}

TEST_F(ExcelRecordSetTest, FullSheetRefusesAnotherRow)
{
    const QString file = path(QStringLiteral("voll.xls"));
    ExcelSheet sheet{QStringLiteral("Voll"), {{"Nr"}}};
    // The header row is already there and stays; resize adds MaxRows - 1 rows of "x" behind it.
    // The header counts toward the sheet's limit, so the sheet is full with one record fewer than
    // MaxRows.
    sheet.rows.resize(ExcelLimits::MaxRows, {QStringLiteral("x")});
    ASSERT_TRUE(BiffWriter::write(file, {sheet}));
    auto rs = OpenExcelSheet(file, QStringLiteral("Voll"));
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->RecordCount(), ExcelLimits::MaxRows - 1);
    EXPECT_ERR(rs->AddNew(QStringLiteral("Nr"), QStringLiteral("1")), ExcelError::SheetFull);
}

// The folder "fehlt" is not created, so the path fails before any workbook is looked at.
TEST_F(ExcelRecordSetTest, WorkbookThatCannotBeWrittenIsReported)
{
    const QString file = path(QStringLiteral("fehlt/ordner.xls"));
    auto created = CreateUserSheet(file);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().number, ExcelError::PathNotFound);
    // A missing folder is a missing path, in the result and in the log.
    auto rs = OpenExcelSheet(file, kUsers);
    ASSERT_FALSE(rs);
    EXPECT_EQ(rs.error().number, ExcelError::PathNotFound);
    EXPECT_EQ(rs.error().text, QStringLiteral("Pfad nicht gefunden"));
    // The one entry comes from OpenExcelSheet; the failed CreateUserSheet before it returned its
    // error without logging.
    EXPECT_EQ(errorLog.count(), 1);
    EXPECT_EQ(errorLog.lastNumber.toInt(), ExcelError::PathNotFound);
    EXPECT_FALSE(AppendExcelRow(file, kUsers, UserSheetColumns(), {"A", "A", "A", "A"}));
    EXPECT_EQ(errorLog.lastNumber.toInt(), ExcelError::PathNotFound);
    EXPECT_EQ(errorLog.lastText, QStringLiteral("Pfad nicht gefunden"));
}

// Tries each way of changing a write-protected workbook and compares the file byte by byte with a
// copy taken at the start, so even a rewrite with equal cell values would be noticed.
TEST_F(ExcelRecordSetTest, ReadOnlyWorkbookIsReadButNeverChanged)
{
    const QString file = path(QStringLiteral("schreibgeschuetzt.xls"));
    ASSERT_TRUE(BiffWriter::write(file, {{kUsers, {UserSheetColumns(), {"Anna"}}}}));
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const QByteArray before = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    auto created = CreateUserSheet(file);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().number, ExcelError::AccessDenied);

    auto rs = OpenExcelSheet(file, kUsers);
    ASSERT_TRUE(rs);
    ASSERT_TRUE(rs->MoveFirst());
    EXPECT_EQ(*rs->value(QStringLiteral("Name")), QStringLiteral("Anna"));
    // The refusal comes at the change itself, not at Close. With nothing changed, Close has
    // nothing to write and succeeds.
    EXPECT_ERR(rs->AddNew(QStringLiteral("Name"), QStringLiteral("Bernd")), ExcelError::AccessDenied);
    EXPECT_ERR(rs->Update(QStringLiteral("Name"), QStringLiteral("Bernd")), ExcelError::AccessDenied);
    ASSERT_TRUE(rs->Close());

    EXPECT_FALSE(AppendExcelRow(file, kUsers, UserSheetColumns(), {"C", "C", "C", "C"}));
    // The one entry belongs to AppendExcelRow; the refused creation and the refused record set
    // calls above left none.
    EXPECT_EQ(errorLog.count(), 1);
    QFile after(file);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
}

TEST_F(ExcelRecordSetTest, AppendingToAForeignTemplateKeepsItsOtherSheetsAsText)
{
    // A template written by LibreOffice: the row goes below its rows, other sheets keep their values.
    const QString file = path(QStringLiteral("Adressbuch.xls"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(MOX_TEST_FIXTURES "/excel/mixed.xls"), file));
    // QFile::copy takes over the permissions of the source, so a write-protected fixture would
    // give a copy that cannot be appended to.
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    // Two of the three columns are named, in the order of the header but with Ort left out; the
    // new row must have an empty cell there and not move the PLZ to the left.
    ASSERT_TRUE(AppendExcelRow(file, QStringLiteral("Adressen"), {"Name", "PLZ"}, {"Neu", "50667"}));

    const XlrdResult xlrd = readWithXlrd(file);
    ASSERT_TRUE(xlrd.ok) << xlrd.error.toStdString();
    QStringList names;
    for (const ExcelSheet& sheet : xlrd.sheets)
        names.append(sheet.name);
    EXPECT_EQ(names, (QStringList{"Adressen", "Zahlen", "Leer", "Zeit", "Lang"}));
    EXPECT_EQ(trimmed(xlrd.sheets[0].rows), (QList<QStringList>{{"Name", "Ort", "PLZ"},
                                                                {"Jürgen Größ", "München", "80331"},
                                                                {"Ève Łódź", "", "1010"},
                                                                {"Neu", "", "50667"}}));
    // Index 1 is the row below the header. Saving rewrites the other sheets too, with the values
    // as the German text the reader produced; a cell that was still a number would come from xlrd
    // as "#type2:1.5".
    EXPECT_EQ(trimmed(xlrd.sheets[1].rows)[1], (QStringList{"1,5", "05.03.2004"}));
    EXPECT_EQ(errorLog.count(), 0);
}

// A record set that goes out of scope writes its changes as Close would, here after its contents
// have moved to another object.
TEST_F(ExcelRecordSetTest, RecordSetDroppedWithoutCloseKeepsItsRows)
{
    const QString file = path(QStringLiteral("ohneclose.xls"));
    ASSERT_TRUE(CreateUserSheet(file));
    {
        auto rs = OpenExcelSheet(file, kUsers);
        ASSERT_TRUE(rs);
        ASSERT_TRUE(rs->AddNew(QStringLiteral("Name"), QStringLiteral("Anna")));
        // Moving hands the open set over; the moved-from one closes nothing.
        ExcelRecordSet moved = std::move(*rs);
        EXPECT_FALSE(rs->isOpen());
        // The moved set also takes over the current record, so this completes Anna's row. It is
        // destroyed before rs, so if rs still wrote anything, that would come last and could
        // overwrite the UserID.
        ASSERT_TRUE(moved.Update(QStringLiteral("UserID"), QStringLiteral("ANNA")));
    }
    EXPECT_EQ(rowsOf(file), (QList<QStringList>{UserSheetColumns(), {"Anna", "ANNA"}}));
    EXPECT_EQ(errorLog.count(), 0);
}

TEST_F(ExcelRecordSetTest, ColumnWithoutCaptionKeepsItsValues)
{
    // A caption-less column is the field the record set names after its column ("F4"), in the file too.
    const QString file = path(QStringLiteral("ohnetitel.xls"));
    const QStringList captions{"Betreff", "Datum", "Betreff", ""};
    // Four records go in: two with content, one empty between them and one empty at the end.
    ASSERT_TRUE(WriteViewListWorkbook(file, captions, {{"a", "b", "c", "d"}, {}, {"e", "", "", "f"}, {}}));

    const QStringList header{"Betreff", "Datum", "Betreff", "F4"};
    // An empty record between others stays a record; one at the end holds nothing and is not kept.
    const QList<QStringList> written{header, {"a", "b", "c", "d"}, {}, {"e", "", "", "f"}};
    const XlrdResult xlrd = readWithXlrd(file);
    ASSERT_TRUE(xlrd.ok) << xlrd.error.toStdString();
    EXPECT_EQ(trimmed(xlrd.sheets.value(0).rows), written);

    auto rs = OpenExcelSheet(file, QStringLiteral("Ansicht"));
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->fieldNames(), header);
    // The two filled records and the empty one between them; MoveLast therefore lands on the
    // record with "f", not on an empty one.
    EXPECT_EQ(rs->RecordCount(), 3);
    ASSERT_TRUE(rs->MoveFirst());
    EXPECT_EQ(*rs->value(QStringLiteral("F4")), QStringLiteral("d"));
    ASSERT_TRUE(rs->MoveLast());
    EXPECT_EQ(*rs->value(3), QStringLiteral("f"));
    EXPECT_EQ(errorLog.count(), 0);
}

// Two batches open at the same time work on one file. Neither may write back an older state over
// rows the other has stored.
TEST_F(ExcelRecordSetTest, NestedBatchesKeepEveryStoredRow)
{
    struct Case
    {
        const char* what;
        bool outerAppendsAfterInner;
        bool innerRecreates; // the inner scope replaces the workbook before its row
        QList<QStringList> expected;
    };
    const QStringList header = UserSheetColumns();
    const QList<Case> cases{
        {"outer, inner, outer", true, false, {header, {"o1"}, {"i1"}, {"o2"}}},
        {"outer, inner", false, false, {header, {"o1"}, {"i1"}}},
        {"inner replaces the file", true, true, {header, {"i1"}, {"o2"}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A file of its own for each case, so no rows carry over from the one before.
        const QString file = path(QStringLiteral("nested%1.xls").arg(n++));
        ASSERT_TRUE(CreateUserSheet(file));
        {
            ExcelBatch outer;
            EXPECT_TRUE(AppendExcelRow(file, kUsers, {"Name"}, {"o1"}));
            {
                ExcelBatch inner;
                // Creating the sheet again drops "o1", which the outer batch had appended. The
                // outer batch must go on from the new workbook, which gives "i1" and then "o2".
                if (c.innerRecreates) {
                    ASSERT_TRUE(CreateUserSheet(file));
                }
                EXPECT_TRUE(AppendExcelRow(file, kUsers, {"Name"}, {"i1"}));
            }
            // Without a further append the outer batch ends right after the inner one, and its end
            // must not remove "i1".
            if (c.outerAppendsAfterInner) {
                EXPECT_TRUE(AppendExcelRow(file, kUsers, {"Name"}, {"o2"}));
            }
        }
        EXPECT_EQ(rowsOf(file), c.expected);
    }
    EXPECT_EQ(errorLog.count(), 0);
}

TEST_F(ExcelRecordSetTest, AppendExcelRowStoresTheSameRowHoweverTheFieldsAreNamed)
{
    // Values belong to the names at the same index, whatever the order or case of those names.
    // Missing values leave cells empty, surplus ones are dropped, and stored is the row in header
    // order without trailing empty cells.
    const struct
    {
        const char* name;
        QStringList names;
        QStringList values;
        QStringList stored;
    } cases[] = {
        {"header order", UserSheetColumns(), {"Anna", "ANNA", "a@x.de", "/u/a"}, {"Anna", "ANNA", "a@x.de", "/u/a"}},
        {"an empty value", UserSheetColumns(), {"Bernd", "", "b@x.de", ""}, {"Bernd", "", "b@x.de"}},
        {"other order",
         {"UserID", "Name", "UserDir", "EMail"},
         {"C", "Carla", "/u/c", "c@x.de"},
         {"Carla", "C", "c@x.de", "/u/c"}},
        {"other case",
         {"name", "userid", "email", "userdir"},
         {"Dora", "D", "d@x.de", "/u/d"},
         {"Dora", "D", "d@x.de", "/u/d"}},
        {"fewer values", UserSheetColumns(), {"Emil", "E"}, {"Emil", "E"}},
        {"more values",
         UserSheetColumns(),
         {"Fritz", "F", "f@x.de", "/u/f", "zu viel"},
         {"Fritz", "F", "f@x.de", "/u/f"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("users.xls"));
        // The cases share one file name; creating the sheet again replaces the file, so each case
        // starts from the header alone.
        ASSERT_TRUE(CreateUserSheet(file));
        // A copy, because the case is const and the list is changed below.
        QStringList values = c.values;
        {
            ExcelBatch batch;
            EXPECT_TRUE(AppendExcelRow(file, kUsers, c.names, values));
            // The caller's list changes after the append; the stored row must not.
            values.fill(QStringLiteral("geändert"));
        }
        // The batch has ended by now, so the row was written after the caller's list had changed;
        // "geändert" here would mean the batch had kept a reference to that list.
        EXPECT_EQ(rowsOf(file), (QList<QStringList>{UserSheetColumns(), c.stored}));
    }
    EXPECT_EQ(errorLog.count(), 0);
}
