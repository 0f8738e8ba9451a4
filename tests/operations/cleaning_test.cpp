/*
 * Tests the cleaning of archives, which deletes the messages that meet the set criteria, and the
 * bulk change of message properties. Three pure functions come first: the linking of two filter
 * results, the splitting of keywords and the reckoning of ages. The fixture then fills Putz with
 * eight known messages; a test sets the maintenance options, hands a selection to a worker and
 * checks messages, counters, summary box and log. Hooks in place of delete and save let a test
 * count, cancel or fail at a chosen message. The bulk-change tests reuse the same messages and
 * also load a message's values back into the options.
 */
#include "common/appcontext.h"
#include "common/errorlog.h"
#include "dvhost/arcrecord.h"
#include "dvhost/dvconstants.h"
#include "dvhost/recordfile.h"
#include "operations/cleaning.h"
#include "platform/ui/scriptedui.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "operations/maintenanceoptions.h"
#include "operations_fixture.h"
#include "qstring_print.h"

namespace {

using R = FilterResult;
constexpr R U = R::Unset, T = R::True, F = R::False;

TEST(CombineFilterResult, Table)
{
    struct Row
    {
        int code;
        R left, right, expected;
    };
    // Code 0 is and, 1 or, 2 and not, 3 or not, with the negation on the right side: 2 with True
    // and True gives False, 3 with False and False gives True. A lone left side is passed on as it
    // is, whereas a lone right side is still negated under 2 and 3. An unknown code gives Unset
    // between two set sides and otherwise passes the lone one through.
    const Row rows[] = {
        // Both set: the four links and an unknown code.
        {0, T, T, T},
        {0, T, F, F},
        {0, F, T, F},
        {0, F, F, F},
        {1, T, F, T},
        {1, F, T, T},
        {1, F, F, F},
        {1, T, T, T},
        {2, T, F, T},
        {2, T, T, F},
        {2, F, F, F},
        {2, F, T, F},
        {3, F, F, T},
        {3, F, T, F},
        {3, T, T, T},
        {3, T, F, T},
        {7, T, T, U},
        {-1, F, T, U},
        // One side unset: the other one, but "nicht" still negates a lone right side.
        {0, U, T, T},
        {1, U, F, F},
        {2, U, T, F},
        {2, U, F, T},
        {3, U, T, F},
        {3, U, F, T},
        {0, T, U, T},
        {2, F, U, F},
        {3, T, U, T},
        {7, U, T, T},
        {7, F, U, F},
        // Both unset.
        {0, U, U, U},
        {2, U, U, U},
        {7, U, U, U},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "code " << r.code << " left " << int(r.left) << " right " << int(r.right));
        EXPECT_EQ(CombineFilterResult(r.code, r.left, r.right), r.expected);
    }
}

TEST(CleanKeywords, EmptyPiecesAreDroppedBlanksKept)
{
    // Pieces are cut at the semicolon and lower-cased. An empty piece must go, since it is
    // contained in any text: "Rechnung;" would then match messages of whatever subject.
    EXPECT_EQ(CleanKeywords("Rechnung;"), QStringList{"rechnung"});
    EXPECT_EQ(CleanKeywords(";;A; b"), (QStringList{"a", " b"}));
    EXPECT_TRUE(CleanKeywords(";").isEmpty());
}

TEST(CalcDateDiff, AgesFromToday)
{
    struct Row
    {
        int position;
        QDate today, expected;
    };
    const QDate mid(2024, 3, 15), end(2024, 3, 31);
    // Positions 0 and 30 go back by position + 1 days: 30 from 15 March is 31 days, so 13
    // February. From 31 on the rows fit position - 30 months: 54 gives 24 months. A day the month
    // lacks becomes its last one: 31 March less one month is 29 February.
    const Row rows[] = {
        {0, mid, QDate(2024, 3, 14)},  {30, mid, QDate(2024, 2, 13)}, {31, mid, QDate(2024, 2, 15)},
        {54, mid, QDate(2022, 3, 15)}, {31, end, QDate(2024, 2, 29)}, {33, end, QDate(2023, 12, 31)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.position);
        EXPECT_EQ(CalcDateDiff(r.position, r.today), r.expected);
    }
}

QDateTime at(int y, int m, int d, int h = 0) { return QDateTime(QDate(y, m, d), QTime(h, 0)); }

/**
 * Eight messages in common/Putz, each with a date (message 6 has none), sender, read state,
 * error status and text; the left pane shows common.
 */
struct Cleaning : OperationsFixture
{
    struct Msg
    {
        const char* subject;
        QDateTime date;
        const char* sender;
        bool viewed;
        int error;
    };

    void SetUp() override
    {
        OperationsFixture::SetUp();
        putz = make(archive(common()), "Putz");
        fill(putz);
        ctx.session.LeftArchive = archive(common());
        *ctx.options.maintenance = MaintenanceOptions{};
    }

    void fill(const QString& id)
    {
        // The data is chosen for the filters: Max's address comes once in another case, which the
        // sender filter matches, and once with a blank at the end, which it does not. Two error
        // states differ from 0, and one date is missing.
        const Msg msgs[] = {
            {"Rechnung März", at(2024, 3, 1, 10), "Max@Firma.de", true, 0},
            {"Angebot", at(2024, 3, 15), "anna@x.de", false, 0},
            {"Rechnung April", at(2024, 4, 1), "bernd@x.de", true, 5},
            {"Newsletter", at(2024, 2, 10), "news@x.de", false, 0},
            {"Termin", at(2024, 3, 20), "clara@x.de", true, 0},
            {"Ohne Datum", QDateTime(), "otto@x.de", false, 0},
            {"Re: rechnung", at(2024, 1, 5), "max@firma.de ", true, 0},
            {"Protokoll", at(2024, 5, 1), "team@x.de", false, 3},
        };
        DvArchive a = archive(id);
        for (const Msg& m : msgs) {
            auto it = a.NewItem(DvKind::EMail);
            ASSERT_OK(it);
            ASSERT_OK(it->SetSubject(QString::fromUtf8(m.subject)));
            // A message without a date is stored with the date value 0. The date filters keep it
            // and log it, which accounts for the one log line in their rows.
            ASSERT_OK(
                it->SetField(DvFld::FldDate, m.date.isValid() ? DvValue::fromDateTime(m.date) : DvValue::fromDate(0)));
            ASSERT_OK(it->SetField(DvFld::FldSender, DvValue::fromText(m.sender)));
            ASSERT_OK(it->SetField(DvFld::FldViewed, DvValue::fromBool(m.viewed)));
            ASSERT_OK(it->SetField(DvFld::FldErrorStatus, DvValue::fromInt(m.error)));
            ASSERT_OK(it->SetField(DvFld::FldTextContent, DvValue::fromText("Text von " + QString(m.sender))));
            ASSERT_OK(it->Save());
        }
    }

    /** One selected archive of the left pane. */
    CopyMoveRequest selectArchive(const QString& id, bool link = false)
    {
        CopyMoveRequest r;
        // An archive goes in with 2 in front and its folder as id; the tests that select a message
        // use 3 and "R" with the record number. Current item and count have to fit the one entry.
        r.items = {{2, id, link, "a", true}};
        r.currentItem = 0;
        r.selectedItemCount = 1;
        return r;
    }

    QStringList subjects(const QString& id)
    {
        QStringList out;
        auto items = archive(id).Items(0x301FB);
        for (int i = 0; i < items->Count(); ++i)
            out << items->Item(i)->Subject().value();
        return out;
    }

    MaintenanceOptions& f() { return *ctx.options.maintenance; }

    QString putz;
};

TEST_F(Cleaning, FilterTableDeletesExactlyTheMatches)
{
    const QStringList all = subjects(putz);
    int row = 0;
    struct Row
    {
        const char* name;
        std::function<void(MaintenanceOptions&)> set;
        QStringList deleted;
        int logLines = 0;
    };
    const Row rows[] = {
        {"no criterion", [](MaintenanceOptions&) {}, {}},
        {"keyword list ending in ;",
         [](MaintenanceOptions& o) { o.CleanSubject = "RECHNUNG;"; },
         {"Rechnung März", "Rechnung April", "Re: rechnung"}},
        {"end date only, inclusive; no date kept and logged",
         [](MaintenanceOptions& o) { o.CleanEndDate = at(2024, 3, 15); },
         {"Rechnung März", "Angebot", "Newsletter", "Re: rechnung"},
         1},
        {"both dates",
         [](MaintenanceOptions& o) {
             o.CleanStartDate = at(2024, 3, 1);
             o.CleanEndDate = at(2024, 3, 20);
         },
         {"Rechnung März", "Angebot", "Termin"},
         1},
        {"start date alone: on or after it",
         [](MaintenanceOptions& o) { o.CleanStartDate = at(2024, 4, 1); },
         {"Rechnung April", "Protokoll"},
         1},
        {"Und nicht alone negates",
         [](MaintenanceOptions& o) {
             o.CleanUnviewed = true;
             // Link 1 stands in front of the unread criterion. Nothing is set to its left, so the
             // result is turned round: an unread message gives False, and the read ones are
             // deleted.
             o.CleanAndOr[1] = 2;
         },
         {"Rechnung März", "Rechnung April", "Termin", "Re: rechnung"}},
        {"unknown link code between two set sides",
         [](MaintenanceOptions& o) {
             o.CleanViewed = true;
             o.CleanUnviewed = true;
             // Read and unread are both set, so the unknown code gives Unset, and a message with
             // that result is kept, just as with no criterion at all.
             o.CleanAndOr[1] = 7;
         },
         {}},
        {"ungelesen is not gelesen",
         [](MaintenanceOptions& o) { o.CleanUnviewed = true; },
         {"Angebot", "Newsletter", "Ohne Datum", "Protokoll"}},
        {"sender without regard to case",
         [](MaintenanceOptions& o) { o.CleanFrom = "max@firma.de"; },
         {"Rechnung März"}},
        {"date Und nicht sender keeps the sender's message",
         [](MaintenanceOptions& o) {
             o.CleanStartDate = at(2024, 3, 1);
             o.CleanEndDate = at(2024, 3, 31);
             o.CleanFrom = "max@firma.de";
             // Link 3 stands before the sender. The dates match three messages in March; for
             // Rechnung März the sender matches too, so True and not True gives False and it
             // stays.
             o.CleanAndOr[3] = 2;
         },
         {"Angebot", "Termin"},
         1},
        {"errors Oder text keyword",
         [](MaintenanceOptions& o) {
             o.CleanErrors = true;
             o.CleanContent = "anna@";
             // Link 6 stands before the text keyword. The error state picks Rechnung April and
             // Protokoll; the keyword adds Angebot, whose text holds its sender's address.
             o.CleanAndOr[6] = 1;
         },
         {"Angebot", "Rechnung April", "Protokoll"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh set of the eight messages for each row.
        const QString copy = make(archive(common()), QString("Reihe%1").arg(row++).toUtf8().constData());
        fill(copy);
        *ctx.options.maintenance = MaintenanceOptions{};
        r.set(*ctx.options.maintenance);
        DeleteErrorLog();
        ui.clear();
        cleanWorker().CleanArchives(selectArchive(copy));
        QStringList deleted = all;
        for (const QString& s : subjects(copy))
            deleted.removeOne(s);
        EXPECT_EQ(deleted, r.deleted);
        EXPECT_EQ(ctx.op.OpMessageCount, r.deleted.size());
        EXPECT_EQ(logLines().size(), r.logLines) << logLines().join("\n").toStdString();
        ASSERT_EQ(ui.calls().size(), 1);
        EXPECT_TRUE(ui.calls()[0].text.endsWith(" s bereinigt")) << ui.calls()[0].text.toStdString();
        EXPECT_EQ(ctx.op.OpArchiveCount, 1);
    }
}

TEST_F(Cleaning, ConsecutiveMatchesAreAllDeletedWhileEnumerating)
{
    const QString five = make(archive(common()), "Fuenf");
    // All five match in a row. A loop counting up an index over the shrinking list would delete
    // the first, third and fifth and miss two, which the count of 0 rules out.
    mails(five, 5, 0);
    f().CleanSubject = "bestellung";
    cleanWorker().CleanArchives(selectArchive(five));
    EXPECT_EQ(count(five), 0);
    EXPECT_EQ(ctx.op.OpMessageCount, 5);
}

TEST_F(Cleaning, SubArchivesLinksAndOutsideRecordsAreSkippedWithTheirSubtree)
{
    // Putz/Innen/Tief are walked; a link in Putz and a record naming common/Fremd (outside Putz) are not.
    const QString innen = make(archive(putz), "Innen");
    const QString tief = make(archive(innen), "Tief");
    const QString fremd = make(archive(common()), "Fremd");
    const QString fremdUnter = make(archive(fremd), "FremdUnter");
    for (const QString& id : {innen, tief, fremd, fremdUnter})
        mails(id, 2, 0);
    ASSERT_OK(DemoBuilder::addLink(srv, putz, fremd, "Verweis"));
    // A plain record in Putz's archive.dir naming a folder outside it.
    addRecord(putz, common(), fremd, "Fremdsatz");
    f().CleanSubject = "bestellung";

    f().CleanSubArcs = false;
    cleanWorker().CleanArchives(selectArchive(putz));
    EXPECT_EQ(count(innen), 2);
    EXPECT_EQ(ctx.op.OpArchiveCount, 1);

    f().CleanSubArcs = true;
    // The second run counts from zero again: Putz, Innen and Tief make 3 archives, and two
    // messages each in Innen and Tief make 4. Putz's own messages do not match.
    cleanWorker().CleanArchives(selectArchive(putz));
    EXPECT_EQ(count(innen), 0);
    EXPECT_EQ(count(tief), 0);
    EXPECT_EQ(count(fremd), 2);
    EXPECT_EQ(count(fremdUnter), 2);
    EXPECT_EQ(ctx.op.OpArchiveCount, 3);
    EXPECT_EQ(ctx.op.OpMessageCount, 4);

    // A selected link is neither cleaned nor followed.
    cleanWorker().CleanArchives(selectArchive(fremd, true));
    EXPECT_EQ(count(fremd), 2);
}

TEST_F(Cleaning, CancelEndsTheWalkWithThePartialCounts)
{
    const QString innen = make(archive(putz), "Innen");
    mails(innen, 3, 0);
    f().CleanSubArcs = true;
    f().CleanErrors = true;
    f().CleanEndDate = at(2030, 1, 1);
    f().CleanAndOr[0] = 1; // date Oder status: everything with a date
    CleanHooks hooks;
    int deleted = 0;
    // Stands in for the worker's own deletion. The flag is raised before the second message is
    // deleted, so that deletion still goes through and the walk stops after it: 8 - 2 = 6 are
    // left.
    hooks.deleteItem = [&](DvItem& item) {
        if (++deleted == 2)
            ctx.op.CancelRequested = true;
        return item.Delete();
    };
    cleanWorker(hooks).CleanArchives(selectArchive(putz));
    EXPECT_EQ(ctx.op.OpMessageCount, 2);
    EXPECT_EQ(count(putz), 6);
    // Innen is untouched because an archive's own messages are dealt with before its sub-archives.
    EXPECT_EQ(count(innen), 3);
    ASSERT_EQ(ui.calls().size(), 1);
    EXPECT_TRUE(ui.calls()[0].text.contains("2 Messages")) << ui.calls()[0].text.toStdString();
}

TEST_F(Cleaning, AFailedDeleteIsLoggedAndNotCounted)
{
    f().CleanSubject = "rechnung";
    CleanHooks hooks;
    // Three messages match; the hook refuses one, and the two others must still be deleted. The
    // return type is spelled out because the two return statements have different types.
    hooks.deleteItem = [](DvItem& item) -> DvResult<void> {
        if (item.Subject().value() == "Rechnung April")
            return std::unexpected(DvError{DvErr::NotPermitted, "Zugriff verweigert"});
        return item.Delete();
    };
    cleanWorker(hooks).CleanArchives(selectArchive(putz));
    EXPECT_EQ(ctx.op.OpMessageCount, 2);
    EXPECT_EQ(ctx.op.ErrorCount, 1);
    ASSERT_EQ(logLines().size(), 1);
    EXPECT_TRUE(logLines()[0].contains("Löschen Rechnung April"));
}

// Root may remove any file of a folder it can write, but no immutable one: the files of deleted
// entries stay, owed to a later run, and the run says how many per folder and why.
TEST_F(Cleaning, FilesThatCannotBeRemovedAreToldPerFolder)
{
    const QString fest = make(archive(common()), "Fest");
    mails(fest, 3, 0);
    // Clears the flag again when the test is left, also through a failed assertion or a skip;
    // otherwise the files could not be removed with their folder.
    struct Immutable
    {
        QStringList files;
        static bool set(const QString& file, bool on)
        {
            const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0)
                return false;
            int flags = 0;
            bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            // Written only if the flags could be read first: with flags still 0, the other
            // attributes of the file would be wiped.
            ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
            ::close(fd);
            return ok;
        }
        ~Immutable()
        {
            for (const QString& f : files)
                set(f, false);
        }
    } immutable;
    for (const QFileInfo& fi : QDir(fest).entryInfoList(QDir::Files)) {
        // The archive's own files have to stay writable, because the cleaning must still be able
        // to delete the entries in them.
        if (fi.fileName().startsWith(u"archive", Qt::CaseInsensitive))
            continue;
        // Setting the flag needs a file system that knows it and a process with the matching
        // capability. Without them the case cannot be produced, so the test is skipped rather than
        // failed.
        if (!Immutable::set(fi.filePath(), true))
            GTEST_SKIP() << "no immutable files on this file system";
        immutable.files << fi.filePath();
    }
    ASSERT_FALSE(immutable.files.isEmpty());

    f().CleanSubject = "bestellung";
    cleanWorker().CleanArchives(selectArchive(fest));
    EXPECT_EQ(count(fest), 0) << "the entries are deleted all the same";
    EXPECT_EQ(ctx.op.OpMessageCount, 3);
    for (const QString& file : std::as_const(immutable.files))
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    // One error for the folder, however many files stay behind; the log line gives their number
    // and the folder.
    EXPECT_EQ(ctx.op.ErrorCount, 1);
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines[0],
              QStringLiteral(" Warnung: 1014 - %1 Datei(en) gelöschter Einträge nicht entfernt, werden später "
                             "entfernt (Vorgang nicht zulässig) -> %2")
                  .arg(immutable.files.size())
                  .arg(fest));
}

TEST_F(Cleaning, OneSelectedMessageIsTestedWithoutSummary)
{
    f().CleanSubject = "angebot";
    CopyMoveRequest r;
    const auto numbers = archive(putz).Items(0x301FB)->numbers();
    ctx.session.LeftArchive = archive(putz);
    // Index 1 is the second message, Angebot. A record number means something only within its
    // archive, which is why the left pane is set to Putz first.
    r.items = {{3, "R" + QString::number(numbers[1]), false, "Angebot", true}};
    r.currentItem = 0;
    r.selectedItemCount = 1;
    cleanWorker().CleanArchives(r);
    EXPECT_EQ(count(putz), 7);
    EXPECT_TRUE(ui.calls().isEmpty());
}

TEST_F(Cleaning, NeedsTheRightToEditProperties)
{
    f().CleanSubject = "rechnung";
    ctx.session.UserRights = 0x200;
    cleanWorker().CleanArchives(selectArchive(putz));
    EXPECT_EQ(count(putz), 8);
}

// The bulk change

struct BulkChange : Cleaning
{
    DvItem first(const QString& id) { return archive(id).Items(0x301FB)->Item(0).value(); }
    qint32 field(const DvItem& m, quint32 id) { return m.Field(id).value().toInt(); }
};

TEST_F(BulkChange, PriorityBothWays)
{
    struct Row
    {
        qint16 option;
        qint32 stored;
    };
    // The option and the stored priority are numbered differently: 1 is stored as 2, 2 as 0 and 3
    // as 1.
    for (const Row r : {Row{1, 2}, Row{2, 0}, Row{3, 1}}) {
        SCOPED_TRACE(r.option);
        f().ChPriority = r.option;
        cleanWorker().ApplyChangeItemProps(selectArchive(putz));
        EXPECT_EQ(field(first(putz), DvFld::FldPriority), r.stored);
        EXPECT_EQ(ctx.op.OpMessageCount, 8);
        f().ChPriority = 0;
        LoadChangeItemProps(*ctx.options.maintenance, ctx.session.DvSession, first(putz));
        EXPECT_EQ(f().ChPriority, r.option);
    }
}

TEST_F(BulkChange, OwnerOnlyWhereUnknownOrEverywhere)
{
    DvArchive a = archive(putz);
    // Messages 1 and 2 belong to Bernd (a user), the others to 0x99 (nobody).
    for (int i = 0; i < 8; ++i) {
        DvItem m = a.Items(0x301FB)->Item(i).value();
        ASSERT_OK(m.SetField(DvFld::FldOwner, DvValue::fromInt(i < 2 ? 0x1B : 0x99)));
        ASSERT_OK(m.Save());
    }
    f().ChOwnerName = "Clara Klein";
    // The id is passed as decimal text, so 0x1C becomes "28".
    f().ChOwnerId = QString::number(0x1C);
    auto owners = [&] {
        QList<qint32> out;
        for (int i = 0; i < 8; ++i)
            out << field(archive(putz).Items(0x301FB)->Item(i).value(), DvFld::FldOwner);
        return out;
    };
    f().ChOnlyUnknown = true;
    cleanWorker().ApplyChangeItemProps(selectArchive(putz));
    EXPECT_EQ(owners(), (QList<qint32>{0x1B, 0x1B, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C}));
    // The two messages of the known user are left out and not counted: 8 - 2 = 6. The second run,
    // without the restriction, overwrites them too.
    EXPECT_EQ(ctx.op.OpMessageCount, 6);
    f().ChOnlyUnknown = false;
    cleanWorker().ApplyChangeItemProps(selectArchive(putz));
    EXPECT_EQ(owners(), QList<qint32>(8, 0x1C));
}

TEST_F(BulkChange, NothingToChangeSavesNothing)
{
    int saves = 0;
    CleanHooks hooks;
    hooks.saveItem = [&saves](DvItem& m) {
        ++saves;
        return m.Save();
    };
    cleanWorker(hooks).ApplyChangeItemProps(selectArchive(putz));
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(ctx.op.OpMessageCount, 0);
    EXPECT_EQ(ctx.op.OpArchiveCount, 1);
    ASSERT_EQ(ui.calls().size(), 1);
    EXPECT_TRUE(ui.calls()[0].text.endsWith(" s geändert"));
}

TEST_F(BulkChange, AFailedSaveIsOneLogLineAndTwoErrors)
{
    f().ChViewed = 1;
    CleanHooks hooks;
    hooks.saveItem = [](DvItem& m) -> DvResult<void> {
        if (m.Subject().value() == "Termin")
            return std::unexpected(DvError{DvErr::WriteFailed, "Schreibfehler"});
        return m.Save();
    };
    cleanWorker(hooks).ApplyChangeItemProps(selectArchive(putz));
    EXPECT_EQ(ctx.op.OpMessageCount, 7);
    // The single failed save raises the counter by two but writes one log line; the other seven
    // messages are saved.
    EXPECT_EQ(ctx.op.ErrorCount, 2);
    ASSERT_EQ(logLines().size(), 1);
    EXPECT_TRUE(logLines()[0].contains("Ändern Termin"));
}

TEST_F(BulkChange, OpenerPresetsFromAMessageOnly)
{
    ctx.session.LeftArchive = archive(common());
    // Set before the call so that a change by the opener would show: with an archive selected the
    // read state must stay at 0, while the old owner name is cleared.
    f().ChViewed = 0;
    f().ChOwnerName = "alt";
    // One archive selected: read state and priority stay as the last change left them.
    ASSERT_TRUE(ShowChangeItemProps(ctx.session, *ctx.options.maintenance, *ctx.options.panes, selectArchive(putz)));
    EXPECT_EQ(f().ChViewed, 0);
    EXPECT_EQ(f().ChOwnerName, "");
    EXPECT_TRUE(f().ChOnlyUnknown);

    // One message selected: its values.
    ctx.session.LeftArchive = archive(putz);
    DvItem m = first(putz);
    ASSERT_OK(m.SetField(DvFld::FldPriority, DvValue::fromInt(DvPriority::High)));
    // The request carries just the record number, so the opener reads the message itself and would
    // miss a priority that had not been saved.
    ASSERT_OK(m.Save());
    CopyMoveRequest r;
    r.items = {{3, "R" + QString::number(m.RecordNumber()), false, "m", true}};
    r.currentItem = 0;
    r.selectedItemCount = 1;
    ASSERT_TRUE(ShowChangeItemProps(ctx.session, *ctx.options.maintenance, *ctx.options.panes, r));
    EXPECT_EQ(f().ChViewed, 1);
    EXPECT_EQ(f().ChPriority, 1);
    EXPECT_EQ(f().ChOwnerName, "Anna Admin");
    EXPECT_EQ(f().ChStatusTime, at(2024, 3, 1, 10));

    // Without rights the opener refuses the very request it has just accepted.
    ctx.session.UserRights = 0;
    EXPECT_FALSE(ShowChangeItemProps(ctx.session, *ctx.options.maintenance, *ctx.options.panes, r));
}

} // namespace
