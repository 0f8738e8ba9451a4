/*
 * Checks the list export, the drive information text, the NetWare path form and the lookup of a
 * message's file. The export tests turn pane rows into cells with ViewListCells, give these to
 * WriteViewList and read the files back from a temporary folder: as bytes, with XlsReader and,
 * where python3 can do it, with outside readers. Message boxes and save dialogs are answered by a
 * ScriptedUi, so an answer has to be queued before the call that asks for it. The drive and path
 * tests compare finished strings, the last one needs the demo archive tree.
 */
#include "common/appcontext.h"
#include "panes/datafile.h"
#include "panes/driveinfo.h"
#include "panes/viewlist.h"
#include "platform/excel/xlsreader.h"
#include "platform/ui/scriptedui.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "../dvhost/fixture.h"
#include "qstring_print.h"

using namespace Qt::StringLiterals;

namespace {

/** Rows as Python's csv module reads them (";" and Windows-1252); nullopt without python3. */
std::optional<QList<QStringList>> readWithPythonCsv(const QString& path)
{
    QProcess p;
    p.start(u"python3"_s, {u"-c"_s,
                           u"import csv,json,sys\n"
                           "with open(sys.argv[1], newline='', encoding='cp1252') as f:\n"
                           "    print(json.dumps(list(csv.reader(f, delimiter=';'))))\n"_s,
                           path});
    // A python3 that cannot be started makes waitForFinished return false, so it ends here like a
    // time-out or a script error: nullopt, which the caller takes as "skip", not as a failure.
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return std::nullopt;
    QList<QStringList> rows;
    // The script prints an array of lines, each an array of cells. Output that is no JSON gives an
    // empty list and not nullopt, so it fails the comparison instead of skipping it.
    for (const QJsonValue& row : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray())
            cells << cell.toString();
        rows << cells;
    }
    return rows;
}

// Gives the export tests a folder of their own and sends the dialogs of ctx to the scripted ui.
// The sample rows cover the hard cases: a parent entry, a text with the separator and quotes in
// it, and characters outside ASCII.
struct ViewList : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ctx.ui = &ui;
    }
    QString file(const QString& name) const { return dir.path() + u'/' + name; }

    QTemporaryDir dir;
    AppContext ctx;
    ScriptedUi ui;
    const QStringList captions{u"Name/Betreff"_s, u"Datum"_s, u"Von"_s};
    const QList<ViewListRow> rows{
        {u"T1I0"_s, u".."_s, u"[..]"_s, {}, std::nullopt},
        {u"T2I8A"_s, u"/a"_s, u"Rechnungen; \"alt\""_s, {}, std::nullopt},
        {u"T3I16"_s, u"R1"_s, u"Grüße €"_s, {u"05.03.2004 14:07:09"_s, u"Max"_s}, std::nullopt},
    };
};

} // namespace

TEST_F(ViewList, CellsLeaveOutTheParentAndNameRuleStates)
{
    // The parent entry comes in two forms, ".." as the second field and ".." as the first; both
    // have to go. In a rule row the state at the end takes the place of the first sub item: "1"
    // with true becomes "Aktiviert".
    QList<ViewListRow> rules{{u"T1I0"_s, u".."_s, u"[..]"_s, {}, std::nullopt},
                             {u"T4I8"_s, u"R0"_s, u"An"_s, {u"1"_s, u"x"_s}, true},
                             {u"T4I16"_s, u"R1"_s, u"Aus"_s, {u"0"_s}, false},
                             {u".."_s, u"T1I0"_s, u" [..]"_s, {}, std::nullopt}};
    // The second rule has no further sub item, so its line is filled up with an empty cell to the
    // three columns asked for.
    EXPECT_EQ(ViewListCells(rules, 3),
              (QList<QStringList>{{u"An"_s, u"Aktiviert"_s, u"x"_s}, {u"Aus"_s, u"Deaktiviert"_s, u""_s}}));
    // Cells are quoted even when empty, and a quote inside is doubled: a"b becomes "a""b".
    EXPECT_EQ(ViewListCsvLine({u"a\"b"_s, u"c;d"_s, u""_s}), u"\"a\"\"b\";\"c;d\";\"\""_s);
}

TEST_F(ViewList, CsvAndWorkbookReadBack)
{
    const QList<QStringList> cells = ViewListCells(rows, int(captions.size()));
    // Three rows go in, two lines come out, as the parent entry is dropped; cells[0] is "/a" and
    // cells[1] the message.
    const QList<QStringList> expected{captions, cells[0], cells[1]};

    // The ending in capitals checks that the format is chosen without regard to case.
    const QString csv = file(u"liste.CSV"_s);
    WriteViewList(ctx, csv, captions, cells);
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("\"Name/Betreff\";\"Datum\";\"Von\"\r\n"));
    EXPECT_TRUE(bytes.contains("\"Rechnungen; \"\"alt\"\"\";\"\";\"\"\r\n"));
    // The bytes are Windows-1252: FC and DF for "üß", 80 for the euro sign. The literal is split
    // because the "e" would otherwise be read as one more hex digit of \xdf.
    EXPECT_TRUE(bytes.contains("Gr\xfc\xdf"
                               "e \x80"));
    if (auto read = readWithPythonCsv(csv))
        EXPECT_EQ(*read, expected);
    else
        GTEST_LOG_(INFO) << "python3 missing: CSV read back skipped";

    const QString xls = file(u"liste.xls"_s);
    WriteViewList(ctx, xls, captions, cells);
    auto sheets = XlsReader::read(xls);
    ASSERT_OK(sheets);
    ASSERT_EQ(sheets->size(), 1);
    EXPECT_EQ(sheets->at(0).name, u"Ansicht"_s);
    // The reader drops empty cells at the end of a row.
    QList<QStringList> trimmed = expected;
    // The header and the message keep their three cells, while the "/a" row shrinks to its name
    // alone.
    for (QStringList& row : trimmed)
        while (!row.isEmpty() && row.last().isEmpty())
            row.removeLast();
    EXPECT_EQ(sheets->at(0).rows, trimmed);
    QProcess xlrd;
    xlrd.start(u"python3"_s, {u"-c"_s,
                              u"import xlrd,json,sys\n"
                              "s = xlrd.open_workbook(sys.argv[1]).sheet_by_name('Ansicht')\n"
                              "print(json.dumps([s.row_values(r) for r in range(s.nrows)]))\n"_s,
                              xls});
    if (xlrd.waitForFinished(120000) && xlrd.exitCode() == 0) {
        const QJsonArray got = QJsonDocument::fromJson(xlrd.readAllStandardOutput()).array();
        // The header and the two rows; xlrd is compared by the first column, since the full cells
        // were checked above.
        ASSERT_EQ(got.size(), 3);
        EXPECT_EQ(got[1].toArray()[0].toString(), cells[0][0]);
        EXPECT_EQ(got[2].toArray()[0].toString(), cells[1][0]);
    } else {
        GTEST_LOG_(INFO) << "python3-xlrd missing: workbook read back by xlrd skipped";
    }
    EXPECT_TRUE(ui.done());
}

TEST_F(ViewList, ExistingFilesAndOtherEndings)
{
    const QString csv = file(u"a.csv"_s);
    WriteViewList(ctx, csv, captions, {});
    // The file exists by now, so the next write asks. With "No" it has to stay as it was, which
    // the other caption "Anders" would give away.
    ui.answerMsgBox(VbMsg::No, u"Die Datei "_s + csv + u" existiert bereits. Überschreiben?"_s);
    WriteViewList(ctx, csv, {u"Anders"_s}, {});
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("\"Name/Betreff\";\"Datum\";\"Von\"\r\n")); // header alone, kept
    // Endings other than .xls and .csv, or none, write no file at all; .xlsx is not taken for
    // .xls.
    for (const char* name : {"a.xlsx", "a.txt", "ohne"}) {
        SCOPED_TRACE(name);
        WriteViewList(ctx, file(QString::fromUtf8(name)), captions, {});
        EXPECT_FALSE(QFile::exists(file(QString::fromUtf8(name))));
    }
    // The save dialog starts at the name chosen last; Cancel writes nothing.
    ui.answerSaveFile(file(u"b.csv"_s));
    SaveViewAsList(ctx, captions, {});
    ui.answerSaveFile(std::nullopt);
    SaveViewAsList(ctx, captions, {});
    // The last call is the cancelled one, so its start name shows that the path chosen in the
    // first dialog was remembered.
    EXPECT_EQ(ui.calls().last().text, file(u"b.csv"_s));
    EXPECT_EQ(ui.calls().last().extra, u"Excel-Arbeitsmappe (*.xls)|*.xls|CSV (Trennzeichen getrennt) (*.csv)|*.csv"_s);
    EXPECT_TRUE(QFile::exists(file(u"b.csv"_s)));
    EXPECT_TRUE(ui.done());
}

TEST(DriveInfo, LinesAndOmissions)
{
    DriveFacts fixed;
    fixed.VolumeName = u"DATEN"_s;
    fixed.DriveLetter = u"/mnt/usb"_s;
    fixed.DriveType = 1;
    fixed.FileSystem = u"VFAT"_s;
    // 500 * 1048576 bytes. With 1536 bytes free, 524286464 are in use, which is 499.9985 MB and is
    // rounded to "499,999 MB"; 1536 / 1024 gives the "1,500 KB".
    fixed.TotalSize = 524288000; // 500 MB
    fixed.FreeSpace = 1536;
    // Set, though empty: its line still appears with nothing after the colon. The share below
    // leaves VolumeName unset and gets no such line.
    fixed.ShareName = QString();
    fixed.Path = u"/mnt/usb"_s;
    fixed.RootFolder = u"/mnt/usb"_s;
    fixed.SerialNumber = 0x9C3A1F0Eu;
    const QString text = GetDriveInfoText(fixed);
    EXPECT_EQ(text, u"Volumename: DATEN\r\nLaufwerk: /mnt/usb\r\nTyp: Removeable\r\nFilesystem: VFAT\r\nBereit: Ja\r\n"
                    "Größe: 500,000 MB\r\nBelegt: 499,999 MB\r\nFrei: 1,500 KB\r\nVerfügbar für Benutzer: 1,500 KB\r\n"
                    "Freigabename: \r\nPfad: /mnt/usb\r\nRoot: /mnt/usb\r\nSeriennummer: 9C3A1F0E"_s);

    // A network share that does not answer in time: no sizes, no serial; unknown type empty.
    DriveFacts share;
    share.DriveLetter = u"/mnt/srv"_s;
    share.DriveType = 3;
    share.FileSystem = u"CIFS"_s;
    share.ShareName = u"//srv/data"_s;
    share.Path = share.RootFolder = u"/mnt/srv"_s;
    EXPECT_EQ(GetDriveInfoText(share), u"Laufwerk: /mnt/srv\r\nTyp: Network\r\nFilesystem: CIFS\r\nBereit: Ja\r\n"
                                       "Freigabename: //srv/data\r\nPfad: /mnt/srv\r\nRoot: /mnt/srv"_s);
    share.DriveType = 0;
    share.IsReady = false;
    // The serial is written in capital hex digits without leading zeros, so this one reads "ABC"
    // and not "00000ABC".
    share.SerialNumber = 0xABC;
    EXPECT_TRUE(GetDriveInfoText(share).contains(u"Typ: \r\n"_s));
    EXPECT_TRUE(GetDriveInfoText(share).contains(u"Bereit: Nein\r\n"_s));
    EXPECT_TRUE(GetDriveInfoText(share).endsWith(u"Seriennummer: ABC"_s));
    EXPECT_EQ(GetDriveTypeNames(4), u"CD-ROM"_s);
    EXPECT_EQ(GetDriveTypeNames(5), u""_s);
}

TEST(DataFile, NetWareForm)
{
    // The form wanted is SERVER\VOLUME:PATH. A drive letter is replaced by its share; a path in
    // that form already, a Unix path and a share with nothing after the volume come back
    // unchanged.
    struct Case
    {
        const char* path;
        const char* share;
        const char* expected;
    } cases[] = {
        {"\\\\SRV\\VOL\\DATA\\DORVAN", "", "SRV\\VOL:DATA\\DORVAN"},
        {"X:\\DATA\\SUB", "\\\\SRV\\VOL", "SRV\\VOL:DATA\\SUB"},
        {"SRV\\VOL:DATA", "", "SRV\\VOL:DATA"},
        {"/srv/dorvan/archive", "", "/srv/dorvan/archive"},
        {"\\\\SRV\\VOL", "", "\\\\SRV\\VOL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(GetNetWarePath(QString::fromUtf8(c.path), QString::fromUtf8(c.share)), QString::fromUtf8(c.expected));
    }
}

namespace {
// Adds nothing to the demo fixture; it gives the test a suite name of its own.
struct DataFileDemo : DemoFixture
{};
} // namespace

TEST_F(DataFileDemo, PathOfAMessageEntry)
{
    const DvArchive in = archive(tree.adminIn);
    const qint32 record = qint32(in.Items()->numbers().first());
    const QString path = GetEntryFilePath(in, u"R"_s + QString::number(record));
    ASSERT_FALSE(path.isEmpty());
    // The path comes without an ending: its last part with ".001" added has to be a file in the
    // archive's folder.
    EXPECT_TRUE(QFile::exists(tree.adminIn + u'/' + path.section(u'/', -1) + u".001"_s)) << path.toStdString();
    // No tag, a tag without a number, one with letters for it and a number no record has: each
    // gives an empty path, as does a null archive.
    for (const QString& tag : {QString(), u"R"_s, u"Rx"_s, u"R999999"_s})
        EXPECT_TRUE(GetEntryFilePath(in, tag).isEmpty()) << tag.toStdString();
    EXPECT_TRUE(GetEntryFilePath(DvArchive(), u"R1"_s).isEmpty());
}
