// Every walker over archives nested deep, each level named in its holder's archive.dir through a link
// inside the root: the walk visits the whole chain, stops at the loop planted at its bottom, and never
// leaves the root through the record that leads outside.

#include "addressbook/addressexport.h"
#include "common/appcontext.h"
#include "common/errorlog.h"
#include "common/precount.h"
#include "common/workerparts.h"
#include "descriptor_limit.h"
#include "dvhost/arcrecord.h"
#include "dvhost/demo/demobuilder.h"
#include "dvhost/dvbatch.h"
#include "dvhost/recordfile.h"
#include "dvhost/store.h"
#include "mailarchive/mailarcexport.h"
#include "mailarchive/mailarcwriter.h"
#include "operations/archiverepair.h"
#include "operations/cleaning.h"
#include "operations/copymove.h"
#include "operations/deletion.h"
#include "platform/core/programfolders.h"
#include "platform/text/cp1252.h"
#include "platform/ui/silentui.h"
#include "record_files.h"
#include "reports/htmlreport.h"
#include "reports/reportdefaults.h"
#include "reports/systemdoc.h"
#include "rights/remoteaccess.h"
#include "statistics/archivestats.h"
#include "statistics/msgstats.h"

#include "dvresult_assert.h"
#include "file_bytes.h"
#include "qstring_print.h"
#include "recording_errorlog.h"

#include <QDir>
#include <QDirIterator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Number of levels below the chain's top. The checks build on it: the top and its levels make
// kLevels + 1 = 41 archives, and a walk that took the loop once more would report a higher number.
constexpr int kLevels = 40;

// Replaces `to` with a copy of `from`. The assertion ends just this function, so callers wrap the
// call in ASSERT_NO_FATAL_FAILURE to stop as well.
void copyTree(const QString& from, const QString& to)
{
    std::error_code ec;
    // The old tree has to go first, because the copy below has no overwrite option and reports an
    // error for a file that already exists. Links are removed as links, so the folder outside the
    // root keeps its files. The copy sets `ec` anew, so the assertion judges the copy alone.
    std::filesystem::remove_all(QFile::encodeName(to).toStdString(), ec);
    // Links are copied as links. Without copy_symlinks the recursive copy would go into the
    // folders behind them and put real folders where the chain needs its links.
    std::filesystem::copy(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, ec);
    ASSERT_FALSE(ec) << ec.message();
}

/**
 * Removes what addDeepChain made, from the bottom up and each level through its link: no path
 * reaches the deepest folders, so the temporary folder could not go otherwise.
 */
void removeChain(const QStringList& levels, const QString& name)
{
    // Going from the last level to the first keeps each parent's link usable while its child is
    // removed, and leaves each folder empty of subfolders by the time its own turn comes.
    for (qsizetype i = levels.size() - 1; i >= 0; --i) {
        // Hidden files are listed too, because rmdir refuses a folder that still holds one.
        for (const QString& f : QDir(levels[i]).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(levels[i] + u'/' + f);
        // The parent of level i is reached through the link of level i - 1, which keeps the path
        // short. Level 0 has no link above it, so its parent comes from the link's target:
        // ".../Lang/nnn" with a name of 3 characters loses 4, the slash included, and leaves
        // ".../Lang". This has to be read before the link is unlinked.
        const QString parent = i > 0 ? levels[i - 1] : QFileInfo(levels[i]).symLinkTarget().chopped(name.size() + 1);
        ASSERT_EQ(::unlink(QFile::encodeName(levels[i]).constData()), 0);
        ASSERT_EQ(::rmdir(QFile::encodeName(parent + u'/' + name).constData()), 0) << i;
    }
}

/**
 * The demo server with common/Kette (one mail) holding the chain; the deepest level holds two mails
 * and three more records: one naming the chain's first level (a loop), a link record to Kette, and
 * one naming a link inside the root that leads to "Draussen", an archive-like folder outside the
 * root with two mails of its own. Built once, restored before every walker.
 */
class DeepChain : public ::testing::Test
{
public:
    // Shared by the tests of the suite and deleted in TearDownTestSuite. The export folders and
    // the template trees lie in it beside the root, so restore() does not clear them.
    static inline QTemporaryDir* s_tmp = nullptr;
    static inline DemoTree s_tree;
    // s_root is the live tree that walkers change and s_copy the template it is restored from.
    // s_outside lies beside the root and is never restored. s_top is the folder of Kette, s_ziel
    // the target for copying and moving.
    static inline QString s_root, s_copy, s_outside, s_top, s_ziel;
    // Paths of the levels through their links, from the first below s_top to the bottom, so index
    // 9 would be the tenth level.
    static inline QStringList s_levels;

    static QString common() { return s_tree.archiveRoot + u"/common"_s; }
    static QString bottom() { return s_levels.last(); }

    // Order matters here: the chain has to exist before records can be added at its bottom, and
    // the template is copied last so that it holds everything planted before.
    static void SetUpTestSuite()
    {
        s_tmp = new QTemporaryDir;
        DemoOptions o;
        o.root = s_tmp->path() + u"/TestDorvan"_s;
        o.adminLogin = u"admin"_s;
        auto t = DemoBuilder::build(o);
        ASSERT_OK(t);
        s_tree = *t;
        s_root = o.root;
        s_copy = s_tmp->path() + u"/Vorlage"_s;
        s_outside = s_tmp->path() + u"/Draussen"_s;
        DvServer& srv = s_tree.admin;

        auto top = srv.GetArchive(common())->CreateSubArchive(u"Kette"_s);
        ASSERT_OK(top);
        ASSERT_OK(DemoBuilder::addMails(*top, 1));
        s_top = top->ArchiveID().value();
        s_ziel = srv.GetArchive(common())->CreateSubArchive(u"Ziel"_s).value().ArchiveID().value();
        auto levels = DemoBuilder::addDeepChain(srv, s_top, kLevels);
        ASSERT_OK(levels);
        s_levels = *levels;
        auto last = srv.GetArchive(bottom());
        ASSERT_OK(last);
        // With the one mail in the top this makes 1 + 2 = 3 mails in the chain, the number the
        // message counts below expect. The levels between stay empty.
        ASSERT_OK(DemoBuilder::addMails(*last, 2, 10));

        // Outside: an archive's files, so a walk that got there would find work.
        auto nachbar = srv.GetArchive(common())->CreateSubArchive(u"Nachbar"_s);
        ASSERT_OK(nachbar);
        ASSERT_OK(DemoBuilder::addMails(*nachbar, 2, 20));
        ASSERT_TRUE(QDir().mkpath(s_outside));
        for (const QString& f : QDir(nachbar->ArchiveID().value()).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(nachbar->ArchiveID().value() + u'/' + f, s_outside + u'/' + f));
        // The link itself lies inside the archive root, so the path in the record looks like an
        // inner one. Only resolving the link shows that it ends in s_outside.
        const QString exit = s_tree.archiveRoot + u"/hinaus"_s;
        ASSERT_EQ(::symlink(QFile::encodeName(s_outside).constData(), QFile::encodeName(exit).constData()), 0);

        auto recs = RecordsAt(bottom() + u"/archive.dir"_s);
        // If archive.dir cannot be read, the list starts empty and the file is then written with
        // just the two records added below.
        QList<ArcRecord> records = recs.value_or(QList<ArcRecord>());
        // The order of the two records is the order in which the case "Zirkulare Referenzen"
        // expects them: first the loop, then the way out.
        for (const auto& [folder, name] : {std::pair{s_levels.first(), u"Zurück"_s}, std::pair{exit, u"Hinaus"_s}}) {
            ArcRecord rec;
            rec.markOurs();
            ASSERT_TRUE(
                rec.setEntries({{ArcTag::Folder, Cp1252::encode(folder)}, {ArcTag::Name, Cp1252::encode(name)}}));
            records.append(rec);
        }
        // replace() writes the whole list, so the records read above have to be part of it.
        ASSERT_OK(RecordFile::replace(bottom() + u"/archive.dir"_s, records));
        // The file was changed without going through the server object, so that object must be
        // told before addLink works on the same folder through it.
        srv.Invalidate(bottom());
        // A second way back up, this time as a link record. Walkers that follow links meet it, and
        // expectOnlyTheLoopLogged looks for its name in the log.
        ASSERT_OK(DemoBuilder::addLink(srv, bottom(), s_top, u"Nach oben"_s));
        ASSERT_NO_FATAL_FAILURE(copyTree(s_root, s_copy));
    }

    static void TearDownTestSuite()
    {
        delete s_tmp;
        s_tmp = nullptr;
    }

    void SetUp() override { ASSERT_NO_FATAL_FAILURE(restore()); }

    // Puts the tree back and opens it anew. The default argument is read at each call, so it gives
    // the template's current path. A walker may change files, session, options and log, hence all
    // four are renewed here.
    void restore(const QString& from = s_copy)
    {
        ASSERT_NO_FATAL_FAILURE(copyTree(from, s_root));
        // Opened after the copy, so the session starts from the restored files and not from what
        // the previous walker left.
        auto s = DvHostAPI::OpenRoot(s_root, u"DEMO"_s, u"admin"_s);
        ASSERT_OK(s);
        // A new context also drops the options a previous walker switched on, such as CopyDelArcs
        // or CopyLinkedArcs, which would change what the next one does.
        ctx = std::make_unique<AppContext>();
        ctx->session.DvSession = *s;
        ctx->session.UserRights = 0x10 | 0x1000;
        ctx->session.RootArchive = s->GetArchive(s_tree.archiveRoot).value();
        ctx->session.LeftArchive = s->GetArchive(common()).value();
        ctx->session.TempFolder = s_tmp->path();
        ctx->settings.DvItemFilter = 0x301FB;
        ctx->ui = &ui;
        InitReportDefaults(ctx->options.reports, QDate::currentDate());
        // A new log starts without entries, so the checks for exactly one line count the current
        // walker's alone.
        log = std::make_unique<RecordingErrorLog>();
    }

    DvServer& srv() { return ctx->session.DvSession; }

    /** Entries of the archive in folder; -1 when it cannot be opened. */
    int count(const QString& folder)
    {
        auto a = srv().GetArchive(folder);
        // A failure to read the entries gives -1 as well, not just a failure to open. Checks for
        // "at most 0" therefore accept an archive that is gone as well as one that is empty, while
        // a check for 0 demands that it can still be opened.
        auto items = a ? a->Items(0x301FB) : DvResult<DvItems>(std::unexpected(a.error()));
        return items ? items->Count() : -1;
    }

    /** The archive below `from` reached by display names "Ebene 1" … "Ebene <depth>"; null when there is none. */
    DvArchive descend(const QString& from, int depth)
    {
        auto at = srv().GetArchive(from);
        if (!at)
            return {};
        // With depth 2 below Ziel this asks for Ziel's full path followed by "/Kette/Ebene 1/Ebene
        // 2"; with depth 0 it asks for Kette itself. Display names are used because a copy's
        // folders need not be those of its source.
        return srv()
            .GetArchive(at->FullPath().value() + u"/Kette"_s +
                        [&] {
                            QString p;
                            for (int i = 1; i <= depth; ++i)
                                p += u"/Ebene "_s + QString::number(i);
                            return p;
                        }())
            .value_or(DvArchive());
    }

    // A request with one selected archive; currentItem and selectedItemCount have to fit that
    // single item. The copy case passes mode 0 and the move case mode 1. The caption is fixed to
    // Kette, so a test with another archive has to replace it.
    static CopyMoveRequest select(const QString& id, int mode = 0)
    {
        CopyMoveRequest r;
        r.mode = mode;
        r.items = {{2, id, false, u"Kette"_s, true}};
        r.currentItem = 0;
        r.selectedItemCount = 1;
        return r;
    }

    /** The one line the walk logs: the link at the bottom that leads back to the top is not followed. */
    void expectOnlyTheLoopLogged(QStringView text)
    {
        // Has to be fatal, since the lines below read the first entry.
        ASSERT_EQ(log->count(), 1);
        EXPECT_TRUE(log->entries[0].subject.endsWith(u"/Nach oben"_s)) << log->entries[0].subject.toStdString();
        EXPECT_EQ(log->entries[0].text, text);
    }
    std::unique_ptr<AppContext> ctx;
    std::unique_ptr<RecordingErrorLog> log;
    SilentUi ui;
};

// One case of the table: `run` works on a freshly restored tree, and `check` looks at the same
// tree and context right afterwards. Cases that can judge a local result, such as a report object,
// do so in `run` and leave `check` empty.
struct Walker
{
    // Shown when a case fails, but also compared in the loop at the end of the test: "Bereinigen"
    // is expected to leave no mail in the top, so renaming that case changes the expectation.
    const char* name;
    std::function<void(DeepChain&)> run;
    /** What shows that the walk went all the way down, and no further. */
    std::function<void(DeepChain&)> check;
    /** The walk removes the chain (its top, the loop target, is then gone too). */
    bool removes = false;
};

} // namespace

TEST_F(DeepChain, EveryWalkerGoesDownTheWholeChainAndNoFurther)
{
    const QList<Walker> walkers = {
        {"Bereinigen",
         [](DeepChain& t) {
             t.ctx->options.maintenance->CleanSubArcs = true;
             t.ctx->options.maintenance->CleanSubject = u"bestellung"_s;
             CleanWorker(WorkerParts::of(*t.ctx), *t.ctx->options.maintenance, *t.ctx->options.panes)
                 .CleanArchives(select(s_top));
         },
         [](DeepChain& t) {
             // Exactly 0 and not -1: the mails are gone, but the archives can still be opened.
             EXPECT_EQ(t.count(s_top), 0);
             EXPECT_EQ(t.count(bottom()), 0);
             // The top and 40 levels make 41. A walk that stopped early would report fewer, one
             // that went round the loop more.
             EXPECT_EQ(t.ctx->op.OpArchiveCount, kLevels + 1);
         }},
        {"Archivstatistik",
         [](DeepChain& t) {
             HtmlReport report;
             ArchiveStatistics stats(*t.ctx, report);
             t.ctx->options.reports.ArcStatSingleArchiveRun = true;
             EXPECT_TRUE(stats.WriteArchiveStatistics(s_tmp->path() + u"/stat.htm"_s, s_top, true));
             // The link at the bottom counts where it stands, with the entries of its target.
             EXPECT_EQ(stats.UserStatArchiveCount, kLevels + 2);
             // The three mails of the chain, and the one in the top once more because the link at
             // the bottom leads there.
             EXPECT_EQ(stats.UserStatMessageCount, 3 + 1);
         },
         [](DeepChain&) {}},
        {"Nachrichtenstatistik",
         [](DeepChain& t) {
             t.ctx->options.reports.MsgStatScope = 4;
             t.ctx->options.reports.MsgStatWalk = true;
             HtmlReport report;
             MessageStatistics stats(*t.ctx, report);
             EXPECT_TRUE(stats.WriteMessageStatistics(s_tmp->path() + u"/msg.htm"_s, s_top, true));
             // Only the sum is checked, not how it splits between the two counters: 1 mail in the
             // top and 2 at the bottom.
             EXPECT_EQ(stats.MsgStatExtCount + stats.MsgStatIntCount, 3);
         },
         [](DeepChain&) {}},
        {"Kopieren mit Verknüpfungen",
         [](DeepChain& t) {
             // Folder names kept, so the copy's folders nest as deep as the records can name them.
             t.ctx->options.copyMove.CopySaveOrgArcs = true;
             // With this set the walk also meets the link record at the bottom, which is why the
             // check expects one logged line about a cycle.
             t.ctx->options.mailArchive.CopyLinkedArcs = true;
             t.ctx->op.TargetArchive = t.srv().GetArchive(s_ziel).value();
             CopyMoveWorker(WorkerParts::of(*t.ctx), t.ctx->options.copyMove, t.ctx->options.mailArchive)
                 .CopyMoveBetweenViews(select(s_top, 0));
         },
         [](DeepChain& t) {
             const DvArchive deepest = t.descend(s_ziel, kLevels);
             // Fatal, because the lines below use the archive. It ends just this lambda; the loop
             // still goes on to its remaining checks and the next walker.
             ASSERT_FALSE(deepest.isNull());
             EXPECT_EQ(deepest.Items(0x301FB)->Count(), 2);
             EXPECT_EQ(deepest.SubArchives()->Count(), 0) << "neither the loop, the way out nor the link";
             EXPECT_EQ(t.count(bottom()), 2) << "a copy leaves its source";
             ASSERT_EQ(t.log->count(), 1);
             EXPECT_EQ(t.log->entries[0].text, CopyMoveText::LinkCycle);
         }},
        {"Verschieben",
         [](DeepChain& t) {
             t.ctx->options.copyMove.CopySaveOrgArcs = true;
             // Together with mode 1 the source's archives are to go too, so the check expects
             // Kette to be gone by its display path.
             t.ctx->options.copyMove.CopyDelArcs = true;
             t.ctx->op.TargetArchive = t.srv().GetArchive(s_ziel).value();
             CopyMoveWorker(WorkerParts::of(*t.ctx), t.ctx->options.copyMove, t.ctx->options.mailArchive)
                 .CopyMoveBetweenViews(select(s_top, 1));
         },
         [](DeepChain& t) {
             const DvArchive deepest = t.descend(s_ziel, kLevels);
             ASSERT_FALSE(deepest.isNull());
             EXPECT_EQ(deepest.Items(0x301FB)->Count(), 2);
             EXPECT_FALSE(t.srv().GetArchive(u"Archive/Allgemein/Kette"_s).has_value());
             // Either outcome will do for the old bottom folder: it cannot be opened any more (-1)
             // or it is empty (0).
             EXPECT_LE(t.count(bottom()), 0);
         },
         true},
        {"Löschen mit Archivstruktur",
         [](DeepChain& t) {
             t.ctx->options.copyMove.CopyDelArcs = true;
             DeleteWorker(WorkerParts::of(*t.ctx), t.ctx->options.copyMove, t.ctx->options.mailArchive)
                 .DeleteSelection(select(s_top));
         },
         [](DeepChain& t) {
             EXPECT_FALSE(t.srv().GetArchive(u"Archive/Allgemein/Kette"_s).has_value());
             // A level's folder is reached through a link: only its record goes, and it keeps nothing.
             for (const QString& level : s_levels)
                 EXPECT_LE(t.count(level), 0) << level.toStdString();
         },
         true},
        {"Löschen über Verknüpfungen",
         [](DeepChain& t) {
             t.ctx->options.copyMove.CopyDelArcs = true;
             t.ctx->options.mailArchive.CopyLinkedArcs = true;
             DeleteWorker(WorkerParts::of(*t.ctx), t.ctx->options.copyMove, t.ctx->options.mailArchive)
                 .DeleteSelection(select(s_top));
         },
         [](DeepChain& t) {
             EXPECT_FALSE(t.srv().GetArchive(u"Archive/Allgemein/Kette"_s).has_value());
             for (const QString& level : s_levels)
                 EXPECT_LE(t.count(level), 0) << level.toStdString();
             // Following links, the delete meets the record that leads back to the top and logs it
             // once; the chain still has to be gone.
             t.expectOnlyTheLoopLogged(DeleteText::LinkCycle);
         },
         true},
        {"Zirkulare Referenzen",
         [](DeepChain& t) {
             // The list is flat, with two strings for each finding: the folder that holds the
             // record, then the folder the record names. Both findings lie at the bottom. The link
             // record "Nach oben" adds none.
             EXPECT_EQ(CollectCircularReferences(t.srv(), s_top, true),
                       (QStringList{bottom(), s_levels.first(), bottom(), s_tree.archiveRoot + u"/hinaus"_s}));
         },
         [](DeepChain&) {}},
        {"Vorzählung",
         [](DeepChain& t) {
             t.ctx->op.ReportProfile = {};
             CountArchiveTree(t.srv(), t.ctx->op.ReportProfile, s_top, false, 0x301FB);
             EXPECT_EQ(t.ctx->op.ReportProfile.Archives, kLevels + 1);
             EXPECT_EQ(t.ctx->op.ReportProfile.Messages, 3);
         },
         [](DeepChain&) {}},
        {"Dokumentation des Archivbaums",
         [](DeepChain& t) {
             FlatTable table;
             qint32 depth = 0;
             ResetArchiveList(table, depth, -1);
             CollectArchiveTree(*t.ctx, table, depth, s_top, false);
             // Each archive fills four cells, so 41 archives give 164. It is fatal because the
             // cell read below is addressed from the end.
             ASSERT_EQ(table.size(), 4 * (kLevels + 1));
             QString deepest = u"Archive/Allgemein/Kette"_s;
             for (int i = 1; i <= kLevels; ++i)
                 deepest += u"/Ebene "_s + QString::number(i);
             // The last four cells belong to the last archive, so index 164 - 4 = 160 holds its
             // full name, which shows that the whole chain was gone through in order.
             EXPECT_EQ(table.at(table.size() - 4).toString(), deepest);
         },
         [](DeepChain&) {}},
        {"Fernzugriff",
         [](DeepChain& t) {
             // A reference into the context, so the settings below are the ones ApplyRemoteAccess
             // reads.
             RightsOptions& o = *t.ctx->options.rights;
             o.RemoteAccSubArcs = true;
             o.RemoteAccOnlyEnabledArcs = false;
             o.RemoteAccNewAcc = true;
             o.RemoteAccNewArcIni = true;
             o.RemoteAccUseStartArc = false;
             o.RemoteAccUserName = u"fern"_s;
             o.RemoteAccPassword = u"geheim"_s;
             ApplyRemoteAccess(*t.ctx, {{s_top, false}}, [](const QString& folder, const QString& key) {
                 return GetArchiveIniValue(folder, key, true);
             });
         },
         [](DeepChain&) {
             // The value has to be found in the deepest archive, while the folder outside must not
             // have gained an archive.ini.
             EXPECT_EQ(GetArchiveIniValue(bottom(), u"UserName"_s, true), u"fern"_s);
             EXPECT_FALSE(QFileInfo::exists(s_outside + u"/archive.ini"_s));
         }},
        {"Export mit Verknüpfungen",
         [](DeepChain& t) {
             MailArcExportOptions options;
             options.DesignPath = ProgramFolders::installFolder() + u"/Designs"_s;
             const QString dest = s_tmp->path() + u"/Export"_s;
             // Two cases export into this same folder, and restore() does not touch it, so what an
             // earlier export left has to be removed first.
             QDir(dest).removeRecursively();
             QDir().mkpath(dest);
             t.ctx->session.FileViewPath = dest;
             t.ctx->settings.DesignPath = options.DesignPath;
             t.ctx->options.mailArchive.CopyLinkedArcs = true;
             // The writer is given the context's own progress record, which is where the counts
             // checked below are read.
             MailArcWriter w(options, t.ctx->op, t.ctx->session.DvSession);
             MailArcTreeExport(*t.ctx, w).ExportArchiveToMailArc(s_top, 0, false);
             (void)w.finish();
             EXPECT_EQ(t.ctx->op.OpArchiveCount, kLevels + 1);
             EXPECT_EQ(t.ctx->op.ProgressMessagesDone, 3);
             t.expectOnlyTheLoopLogged(MailArcExportText::LinkCycle);
         },
         [](DeepChain&) {}},
        {"Adressexport",
         [](DeepChain& t) {
             const QString dest = s_tmp->path() + u"/Adressen"_s;
             QDir(dest).removeRecursively();
             QDir().mkpath(dest);
             t.ctx->settings.CSVAddressPath = dest;
             ExportAddressBooks(*t.ctx, s_top, AddrExportFormat::Csv, true, true);
             // A folder for each archive of the chain, one inside the other.
             int folders = 0;
             // The iterator goes into subfolders, and each step counts one folder before moving
             // on. The folder `dest` itself is not among them, so the result is the 41 folders
             // made for the archives.
             for (QDirIterator it(dest, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories); it.hasNext();
                  it.next())
                 ++folders;
             EXPECT_EQ(folders, kLevels + 1);
             t.expectOnlyTheLoopLogged(AddrExportLinkCycle);
         },
         [](DeepChain&) {}},
        {"Export als Mailarchiv",
         [](DeepChain& t) {
             MailArcExportOptions options;
             options.DesignPath = ProgramFolders::installFolder() + u"/Designs"_s;
             const QString dest = s_tmp->path() + u"/Export"_s;
             // Cleared for the same reason as in the export that follows links. This case leaves
             // CopyLinkedArcs off and must still reach the same counts.
             QDir(dest).removeRecursively();
             QDir().mkpath(dest);
             t.ctx->session.FileViewPath = dest;
             t.ctx->settings.DesignPath = options.DesignPath;
             MailArcWriter w(options, t.ctx->op, t.ctx->session.DvSession);
             MailArcTreeExport(*t.ctx, w).ExportArchiveToMailArc(s_top, 0, false);
             (void)w.finish();
             EXPECT_EQ(t.ctx->op.OpArchiveCount, kLevels + 1);
             EXPECT_EQ(t.ctx->op.ProgressMessagesDone, 3);
         },
         [](DeepChain&) {}},
    };
    // Taken once before the first walker, as s_outside is never restored: a change made by one
    // walker would also show after the following ones.
    const auto outsideBefore = files(s_outside);
    for (const Walker& w : walkers) {
        SCOPED_TRACE(w.name);
        // Each walker needs the untouched tree, since several of them empty or remove the chain.
        // If it cannot be restored, the test ends here.
        ASSERT_NO_FATAL_FAILURE(restore());
        w.run(*this);
        w.check(*this);
        EXPECT_EQ(files(s_outside), outsideBefore);
        // A walker that removes the chain leaves no top to count.
        if (!w.removes) {
            // The top keeps its one mail, except after cleaning. One side is made a std::string so
            // that the characters are compared and not two pointers.
            EXPECT_EQ(count(s_top), w.name == std::string("Bereinigen") ? 0 : 1);
        }
    }
}

TEST_F(DeepChain, AChainDeeperThanAnyPathCanNameIsWalkedToItsBottom)
{
    // Folder names of 200 characters: from the twentieth level on no path names the folders, only
    // the links do, so each level is known by what the kernel reaches, not by its name. (The store
    // writes nothing there: it cannot tell where such a folder lies.)
    auto top = srv().GetArchive(common())->CreateSubArchive(u"Lang"_s);
    ASSERT_OK(top);
    const QString topId = top->ArchiveID().value();
    // 30 levels, each in a real folder whose name has 200 characters; the links get names built
    // from "lang" and stay short.
    auto levels = DemoBuilder::addDeepChain(srv(), topId, 30, u"lang"_s, QString(200, u'n'));
    ASSERT_OK(levels);
    // Index 9 is the tenth level. Ten names with their slashes take 10 * 201 = 2010 characters, so
    // this folder can still be named by its path and mails can be stored there.
    auto tenth = srv().GetArchive(levels->at(9));
    ASSERT_OK(tenth);
    ASSERT_OK(DemoBuilder::addMails(*tenth, 2));
    // Makes sure that the test tests something: 30 * 201 = 6030 characters below the top exceed
    // PATH_MAX, which is 4096 on Linux.
    ASSERT_GT(QFileInfo(topId).canonicalFilePath().size() + 30 * 201, PATH_MAX);

    // The profile needs no reset, because SetUp made a new context. Expected are the top and 30
    // levels, 31 archives, and the two mails of the tenth level.
    CountArchiveTree(srv(), ctx->op.ReportProfile, topId, false, 0x301FB);
    EXPECT_EQ(ctx->op.ReportProfile.Archives, 31);
    EXPECT_EQ(ctx->op.ReportProfile.Messages, 2);
    FlatTable table;
    qint32 depth = 0;
    ResetArchiveList(table, depth, -1);
    CollectArchiveTree(*ctx, table, depth, topId, false);
    EXPECT_EQ(table.size(), 4 * 31);
    // No loop was planted in this chain, so long paths alone must not be taken for one.
    EXPECT_EQ(CollectCircularReferences(srv(), topId, true), QStringList());
    removeChain(*levels, QString(200, u'n'));
}

TEST_F(DeepChain, AFewDescriptorsLeftMakeAWalkSlowerButChangeNoOutcome)
{
    // Deeper than half of 160 descriptors: what the walk and its batch keep open must leave the
    // walk's own opens room, so each walker ends as it does with descriptors to spare.
    constexpr int kDeep = 300;
    auto top = srv().GetArchive(common())->CreateSubArchive(u"Tief"_s);
    ASSERT_OK(top);
    // Two mails here and two in each of the 300 levels make 602, so mails that a walker fails to
    // reach show up in the count of those left.
    ASSERT_OK(DemoBuilder::addMails(*top, 2));
    const QString topId = top->ArchiveID().value();
    auto made = DemoBuilder::addDeepChain(srv(), topId, kDeep, u"tief"_s);
    ASSERT_OK(made);
    const QStringList levels = *made;
    {
        // Gathers the writes for the 300 levels. The block ends the batch before the tree is
        // copied, and finish() is asked for its result so that a failed write stops the test.
        DvBatch batch(srv());
        for (const QString& level : levels) {
            auto a = srv().GetArchive(level);
            ASSERT_OK(a);
            ASSERT_OK(DemoBuilder::addMails(*a, 2));
        }
        ASSERT_OK(batch.finish());
    }
    // A template of its own, because s_copy was made without this chain and serves the other
    // tests.
    const QString deep = s_tmp->path() + u"/VorlageTief"_s;
    ASSERT_NO_FATAL_FAILURE(copyTree(s_root, deep));

    struct Case
    {
        const char* name;
        std::function<void(DeepChain&)> run;
        /** What the walker leaves with descriptors to spare; empty: as a run without the limit shows. */
        QStringList spare;
        // Far below the 301 archives of the chain, so a walk cannot hold one descriptor open for
        // each.
        rlim_t limit = 160;
        /** Each file written out as it is written: the batch then keeps the folders it wrote open. */
        FileIo::SyncMethod method = FileIo::SyncMethod::FileSystem;
    };
    const auto selectTop = [&](int mode) {
        CopyMoveRequest r = select(topId, mode);
        // select() names the item Kette, but the archive chosen here is Tief.
        r.items[0].caption = u"Tief"_s;
        return r;
    };
    const auto deleteTop = [&](DeepChain& t) {
        t.ctx->options.copyMove.CopyDelArcs = true;
        DeleteWorker(WorkerParts::of(*t.ctx), t.ctx->options.copyMove, t.ctx->options.mailArchive)
            .DeleteSelection(selectTop(0));
    };
    // Compared with the complete outcome, whose further lines are the log's entries. These two
    // lines alone therefore also demand that nothing was logged.
    const QStringList deleted = {u"Nachrichten übrig: 0"_s, u"Archive: 0"_s};
    const QList<Case> cases = {
        {"Bereinigen",
         [&](DeepChain& t) {
             t.ctx->options.maintenance->CleanSubArcs = true;
             t.ctx->options.maintenance->CleanSubject = u"bestellung"_s;
             CleanWorker(WorkerParts::of(*t.ctx), *t.ctx->options.maintenance, *t.ctx->options.panes)
                 .CleanArchives(selectTop(0));
         },
         {u"Nachrichten übrig: 0"_s, u"Archive: "_s + QString::number(kDeep + 1)}},
        {"Löschen mit Archivstruktur", deleteTop, deleted},
        // A descriptor shortage is no loop in the tree: the delete goes through, however few are left.
        {"Löschen, Schreiben je Datei, 64", deleteTop, deleted, 64, FileIo::SyncMethod::WriteOutThenFlush},
        {"Löschen, Schreiben je Datei, 100", deleteTop, deleted, 100, FileIo::SyncMethod::WriteOutThenFlush},
        {"Löschen, Schreiben je Datei, 160", deleteTop, deleted, 160, FileIo::SyncMethod::WriteOutThenFlush},
        {"Verschieben",
         [&](DeepChain& t) {
             t.ctx->options.copyMove.CopyDelArcs = true;
             t.ctx->op.TargetArchive = t.srv().GetArchive(s_ziel).value();
             CopyMoveWorker(WorkerParts::of(*t.ctx), t.ctx->options.copyMove, t.ctx->options.mailArchive)
                 .CopyMoveBetweenViews(selectTop(1));
         },
         {}},
    };
    // What a walker leaves: the mails left in the chain, the archives it went through, what it logged.
    const auto outcome = [&](const Case& c, bool lowLimit) {
        QStringList out;
        // Done before the limit is set, because copying and opening the tree need descriptors
        // themselves. It also renews the context and log read at the end.
        restore(deep);
        const DvBatchPolicy policy = DvBatch::defaultPolicy();
        // Keeps the policy's other two values and changes just the way files are written out. It
        // is the default for batches, which the walkers open themselves, so the guard below puts
        // it back on every way out of the lambda.
        DvBatch::setDefaultPolicy({policy.entries, policy.milliseconds, c.method});
        const auto putBack = qScopeGuard([&] { DvBatch::setDefaultPolicy(policy); });
        {
            // Lives as long as this block: the limit holds during the walker's run and is lifted
            // before the mails are counted, which could otherwise fail for lack of descriptors.
            std::optional<LowDescriptorLimit> low;
            if (lowLimit) {
                low.emplace(c.limit);
                if (!low->ok())
                    return QStringList{u"limit not set"_s};
            }
            c.run(*this);
        }
        // A removed archive gives -1, which would lower the sum and could hide mails left
        // elsewhere, so it is counted as 0.
        int left = std::max(count(topId), 0);
        for (const QString& level : levels)
            left += std::max(count(level), 0);
        out << u"Nachrichten übrig: "_s + QString::number(left)
            << u"Archive: "_s + QString::number(ctx->op.OpArchiveCount);
        for (const auto& e : std::as_const(log->entries))
            out << e.subject + u": "_s + e.text;
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each call of outcome() restores the tree first, so it does not matter which of the two
        // runs comes first.
        EXPECT_EQ(outcome(c, true), c.spare.isEmpty() ? outcome(c, false) : c.spare);
    }
    // Back to the common template, without the deep chain.
    restore();
}
