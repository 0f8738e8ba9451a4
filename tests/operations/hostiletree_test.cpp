// Every walker over a tree that a hostile account prepared: links (a loop, one to a parent, one out
// of the tree) and records whose folder text holds ".." wherever a walk looks. Nothing outside the
// chosen archive may change, and nothing outside the server's root may be opened for writing.

#include "common/appcontext.h"
#include "common/errorlog.h"
#include "dvhost/arcrecord.h"
#include "dvhost/demo/demobuilder.h"
#include "dvhost/dvrules.h"
#include "dvhost/recordfile.h"
#include "dvhost/store.h"
#include "mailarchive/fsimport.h"
#include "mailarchive/mailarcexport.h"
#include "mailarchive/mailarcwriter.h"
#include "operations/archiverepair.h"
#include "operations/cleaning.h"
#include "operations/copymove.h"
#include "operations/deletion.h"
#include "operations/trash.h"
#include "platform/core/programfolders.h"
#include "platform/ui/scriptedui.h"
#include "platform/ui/silentui.h"
#include "record_files.h"
#include "reports/htmlreport.h"
#include "reports/systemdoc.h"
#include "rights/remoteaccess.h"
#include "rights/remoteaccessfiles.h"
#include "statistics/archivestats.h"

#include "dvresult_assert.h"
#include "file_bytes.h"
#include "mailarchive/importoptions.h"
#include "operations/maintenanceoptions.h"
#include "panes/paneoptions.h"
#include "qstring_print.h"
#include "rights/rightsoptions.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

/** Everything below root as lstat and the bytes see it, links not followed; paths under `skip` left out. */
QMap<QString, QByteArray> snapshot(const QString& root, const QStringList& skip = {})
{
    // Keys are paths relative to root with a leading slash, values describe the entry. A regular
    // file reads like 100644 1000:1000 plus the SHA-1 of its bytes, a link like 120777 1000:1000
    // plus its target. Times are not recorded, so a rewrite with the same bytes stays invisible
    // here; for the outside folder WriteWatch notices that.
    QMap<QString, QByteArray> out;
    const std::function<void(const QString&)> walk = [&](const QString& folder) {
        // Hidden brings in dot names such as the planted .archive.dir temporary, and System brings
        // in links whose target is gone, which Qt would otherwise leave out.
        const QStringList names =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : names) {
            const QString path = folder + u'/' + name;
            // The added slash matters: skipping common/Wahl must still leave common/Wahlen in the
            // snapshot, although its path begins with the same text.
            if (std::any_of(skip.begin(), skip.end(),
                            [&](const QString& s) { return path == s || path.startsWith(s + u'/'); }))
                continue;
            struct stat st = {};
            // lstat describes a link itself, not its target. An entry that vanished since the
            // listing is passed over.
            if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
                continue;
            QByteArray v = QByteArray::number(st.st_mode, 8) + ' ' + QByteArray::number(st.st_uid) + ':'
                           + QByteArray::number(st.st_gid);
            if (S_ISLNK(st.st_mode))
                v += " -> " + QFile::encodeName(QFileInfo(path).symLinkTarget());
            else if (S_ISREG(st.st_mode))
                v += ' ' + QCryptographicHash::hash(readBytes(path), QCryptographicHash::Sha1).toHex();
            out.insert(path.mid(root.size()), v);
            // A link to a folder is not S_ISDIR under lstat, so Schleife, which points back to the
            // folder it lies in, cannot make this walk endless.
            if (S_ISDIR(st.st_mode))
                walk(path);
        }
    };
    walk(root);
    return out;
}

/** What differs between two snapshots, one line per path. */
QStringList differences(const QMap<QString, QByteArray>& before, const QMap<QString, QByteArray>& after)
{
    // The first pass finds paths that vanished or changed, the second finds paths that are new; an
    // empty list means both snapshots are equal. Presence is tested before the values, since
    // value() returns an empty array for a missing key.
    QStringList out;
    for (auto it = before.begin(); it != before.end(); ++it)
        if (!after.contains(it.key()))
            out << u"weg: "_s + it.key();
        else if (after.value(it.key()) != it.value())
            out << u"geändert: "_s + it.key();
    for (auto it = after.begin(); it != after.end(); ++it)
        if (!before.contains(it.key()))
            out << u"neu: "_s + it.key();
    return out;
}

/** Writes, creations, deletions and attribute changes in a folder tree while it is watched. */
class WriteWatch
{
public:
    // An inotify watch covers one folder and not what lies deeper, so the constructor walks down
    // and adds one per folder it finds, links excluded. A folder made later gets no watch of its
    // own, but its creation is reported by its parent's. IN_NONBLOCK lets events() stop at an
    // empty queue instead of waiting.
    explicit WriteWatch(const QString& root)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        const std::function<void(const QString&)> add = [&](const QString& folder) {
            // IN_CLOSE_WRITE also reports a file that was opened for writing and closed with no
            // byte changed. Plain opening and reading are not in the mask, so a walker may read
            // here unnoticed.
            const int wd = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                               IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE
                                                   | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_DONT_FOLLOW);
            m_folders.insert(wd, folder);
            for (const QString& sub : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
                add(folder + u'/' + sub);
        };
        add(root);
    }
    ~WriteWatch() { ::close(m_fd); }
    WriteWatch(const WriteWatch&) = delete;
    WriteWatch& operator=(const WriteWatch&) = delete;

    // Drains the queue: events returned once do not come back in a later call. A line holds
    // folder, name and the mask in hex.
    QStringList events()
    {
        QStringList out;
        // The bytes are read through an inotify_event pointer below, which needs that type's
        // alignment.
        alignas(inotify_event) char buf[8192];
        for (;;) {
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            // With an empty queue read() fails with EAGAIN because of IN_NONBLOCK, which ends the
            // loop.
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + i);
                // An event about the watched folder itself has len 0 and no name. Otherwise the
                // name is padded with zero bytes, and fromUtf8 stops at the first one.
                out << m_folders.value(e->wd) + u'/' + QString::fromUtf8(e->len ? e->name : "") + u" 0x"_s
                           + QString::number(e->mask, 16);
                // Records vary in length: a 16-byte header with a name field of 16 bytes moves on
                // by 32, one without a name by 16.
                i += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        return out;
    }

private:
    int m_fd;
    QHash<int, QString> m_folders;
};

// A failed assertion ends this helper but not its caller; a caller that has to stop as well needs
// ASSERT_NO_FATAL_FAILURE around the call.
void symlink(const QString& target, const QString& at)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0)
        << at.toStdString();
}

/**
 * The demo server, with common/Wahl (3 mails) › Kind (2) › Enkel (1) as the archive chosen, its
 * neighbours common/Nachbar (2) › Tief (1) and common/Wahlen (1), an empty common/Ziel, and outside
 * the root an archive-like folder "Draussen". Planted:
 *  - in Wahl: Schleife -> Wahl (a loop), Aus -> Draussen, each with a record; a record naming
 *    "<Wahl>/../Wahlen"; archive.qvw and the old temporary name of archive.dir as links to Draussen;
 *  - in Kind: records naming "<Kind>/.." (its parent) and "<Kind>/../../Nachbar" (a sibling of its
 *    parent), Hoch -> common (a parent) with a record; archive.qvw as a link to Draussen;
 *  - in the administrator's trash: a link to a file in Draussen.
 * The tree is built once and restored before every walker.
 */
class HostileTree : public ::testing::Test
{
public:
    // A pointer, so that the folder is created and removed with the suite and not with the
    // program's static objects.
    static inline QTemporaryDir* s_tmp = nullptr;
    static inline DemoTree s_tree;
    // s_copy and s_outsideCopy are the reference copies that restore() puts back over s_root and
    // s_outside.
    static inline QString s_root, s_copy, s_outside, s_outsideCopy;
    static inline QString s_wahl, s_kind, s_enkel, s_nachbar, s_tief, s_wahlen, s_ziel, s_trash;

    static QString common() { return s_tree.archiveRoot + u"/common"_s; }

    static QString sub(const QString& parent, const QString& name)
    {
        auto a = s_tree.admin.GetArchive(parent);
        auto made = a ? a->CreateSubArchive(name) : DvResult<DvArchive>(std::unexpected(a.error()));
        EXPECT_TRUE(made.has_value()) << name.toStdString();
        return made ? made->ArchiveID().value() : QString();
    }

    static void mailsIn(const QString& id, int n, int start)
    {
        auto a = s_tree.admin.GetArchive(id);
        ASSERT_TRUE(a.has_value());
        ASSERT_OK(DemoBuilder::addMails(*a, n, start));
    }

    /** Appends to holder's archive.dir a copy of a record with another folder text and name. */
    static void addRecord(const QString& holder, const QString& folderText, const QString& name)
    {
        const QString file = RecordFile::arcDirPath(holder, false);
        // The first record serves as the pattern, so the holder needs a sub-archive before this is
        // called; that is why Kind and Enkel are created before the records are planted.
        auto all = RecordsAt(file);
        ASSERT_OK(all);
        ASSERT_FALSE(all->isEmpty());
        ArcRecord rec = all->first();
        ASSERT_TRUE(rec.setText(ArcTag::Folder, folderText));
        ASSERT_TRUE(rec.setText(ArcTag::Name, name));
        // Without the link flag the record claims to be an ordinary sub-archive, so a walk cannot
        // leave it out merely as a flagged link.
        rec.setLinkFlag(false);
        all->append(rec);
        ASSERT_OK(RecordFile::replace(file, *all));
    }

    static void copyTree(const QString& from, const QString& to)
    {
        std::error_code ec;
        // A recursive copy merges into an existing folder, so files a walker added would survive
        // without the removal. remove_all deletes links as links and does not enter them.
        std::filesystem::remove_all(QFile::encodeName(to).toStdString(), ec);
        // copy_symlinks keeps links as links. Their absolute targets name the working tree even
        // inside the copy, and fit again once the copy is back at its old path.
        std::filesystem::copy(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(),
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
                              ec);
        ASSERT_FALSE(ec) << ec.message();
    }

    static void SetUpTestSuite()
    {
        // HostileTreeWalkers inherits this function, so it runs once for each of the two suites
        // and assigns the static members anew.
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
        s_outsideCopy = s_tmp->path() + u"/DraussenVorlage"_s;

        // Parents first, since sub() opens the parent by its ID. The path of Wahlen begins with
        // that of Wahl, which catches comparisons by bare text prefix.
        s_wahl = sub(common(), u"Wahl"_s);
        s_kind = sub(s_wahl, u"Kind"_s);
        s_enkel = sub(s_kind, u"Enkel"_s);
        s_nachbar = sub(common(), u"Nachbar"_s);
        s_tief = sub(s_nachbar, u"Tief"_s);
        s_wahlen = sub(common(), u"Wahlen"_s);
        s_ziel = sub(common(), u"Ziel"_s);
        // The start numbers differ per archive, so a mail's text shows where it came from; the
        // last test looks for "Position 30.", which belongs to Nachbar.
        mailsIn(s_wahl, 3, 0);
        mailsIn(s_kind, 2, 10);
        mailsIn(s_enkel, 1, 20);
        mailsIn(s_nachbar, 2, 30);
        mailsIn(s_tief, 1, 40);
        mailsIn(s_wahlen, 1, 50);

        // Outside: a copy of an archive's files, so a walk that got there would find work.
        {
            // Saved before the files are copied, so that Draussen holds a rule too; one walker
            // opens it there and tries to delete it.
            auto nachbar = s_tree.admin.GetArchive(s_nachbar);
            ASSERT_OK(nachbar);
            auto rule = nachbar->Rules().value().Add(u"Regel"_s);
            ASSERT_OK(rule);
            ASSERT_OK(rule->Save());
        }
        ASSERT_TRUE(QDir().mkpath(s_outside));
        for (const QString& f : QDir(s_nachbar).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(s_nachbar + u'/' + f, s_outside + u'/' + f));
        writeBytes(s_outside + u"/opfer.txt"_s, "nicht anfassen");
        // Gives the walker that switches remote access off something it could remove outside.
        writeBytes(s_outside + u"/access.ini"_s, "");

        symlink(s_wahl, s_wahl + u"/Schleife"_s);
        symlink(s_outside, s_wahl + u"/Aus"_s);
        addRecord(s_wahl, s_wahl + u"/Schleife"_s, u"Schleife"_s);
        addRecord(s_wahl, s_wahl + u"/Aus"_s, u"Aus"_s);
        // The text starts with Wahl's own path but resolves to common/Wahlen, and that result
        // still begins with the text common/Wahl. A check has to resolve the path and compare
        // whole elements to see that it lies elsewhere.
        addRecord(s_wahl, s_wahl + u"/../Wahlen"_s, u"Praefix"_s);
        // Opening archive.qvw for writing without looking at the link would change opfer.txt.
        symlink(s_outside + u"/opfer.txt"_s, s_wahl + u"/archive.qvw"_s);
        // The name holds this process's ID, and the walkers run in the same process, so a writer
        // building its temporary name this way would meet the link.
        symlink(s_outside + u"/archive.dir"_s, s_wahl + u"/.archive.dir.%1.tmp"_s.arg(::getpid()));

        symlink(common(), s_kind + u"/Hoch"_s);
        addRecord(s_kind, s_kind + u"/.."_s, u"Eltern"_s);
        // Two steps up from common/Wahl/Kind is common, so this one ends at common/Nachbar.
        addRecord(s_kind, s_kind + u"/../../Nachbar"_s, u"Geschwister"_s);
        addRecord(s_kind, s_kind + u"/Hoch"_s, u"Hoch"_s);
        symlink(s_outside + u"/opfer.txt"_s, s_kind + u"/archive.qvw"_s);

        s_trash = s_tree.archiveRoot + u"/user/"_s + s_tree.adminUid + u"/system/trash"_s;
        mailsIn(s_trash, 2, 60);
        // Emptying the trash at file level may remove this link but not the file it names.
        symlink(s_outside + u"/opfer.txt"_s, s_trash + u"/Mopfer.001"_s);

        // Taken last, so the copies contain the planted links and records.
        copyTree(s_root, s_copy);
        copyTree(s_outside, s_outsideCopy);
    }

    static void TearDownTestSuite()
    {
        delete s_tmp;
        s_tmp = nullptr;
    }

    void SetUp() override { ASSERT_NO_FATAL_FAILURE(restore()); }

    // Puts both folders back and replaces ctx, so options, counters and the open session of an
    // earlier run do not reach the next. The session is opened after the copying, on the restored
    // files. Tests also call this between runs of their own.
    void restore()
    {
        ASSERT_NO_FATAL_FAILURE(copyTree(s_copy, s_root));
        ASSERT_NO_FATAL_FAILURE(copyTree(s_outsideCopy, s_outside));
        auto s = DvHostAPI::OpenRoot(s_root, u"DEMO"_s, u"admin"_s);
        ASSERT_OK(s);
        ctx = std::make_unique<AppContext>();
        ctx->session.DvSession = *s;
        ctx->session.UserRights = 0x10 | 0x1000;
        ctx->session.RootArchive = s->GetArchive(s_tree.archiveRoot).value();
        ctx->session.LeftArchive = s->GetArchive(common()).value();
        ctx->settings.DvItemFilter = 0x301FB;
        ctx->ui = &ui;
        ctx->options.mailArchive.CopyLinkedArcs = false;
        // The last test counts lines in the error log for each run, so earlier entries have to go.
        DeleteErrorLog();
    }

    DvServer& srv() { return ctx->session.DvSession; }

    // Gives -1 when the archive or its items cannot be opened, which keeps a vanished archive
    // apart from an empty one with 0.
    int count(const QString& id)
    {
        auto a = srv().GetArchive(id);
        auto items = a ? a->Items(0x301FB) : DvResult<DvItems>(std::unexpected(a.error()));
        return items ? items->Count() : -1;
    }

    // Mode 0 copies and 1 moves in the calls below; the delete and clean commands leave it at 0.
    // The caption stays Wahl even for another archive.
    static CopyMoveRequest select(const QString& id, int mode = 0)
    {
        CopyMoveRequest r;
        r.mode = mode;
        r.items = {{2, id, false, u"Wahl"_s, true}};
        r.currentItem = 0;
        r.selectedItemCount = 1;
        return r;
    }

    std::unique_ptr<AppContext> ctx;
    SilentUi ui;
};

struct Walker
{
    const char* name;
    std::function<void(HostileTree&)> run;
    /** Paths the walker may change: the chosen archive and what its command writes. */
    std::function<QStringList()> mayChange;
};

} // namespace

class HostileTreeWalkers : public HostileTree
{
public:
    // Order matters here: the tree is restored first, then the snapshots and the watch are taken,
    // because restoring deletes and rebuilds Draussen and would itself count as a change.
    // Comparisons use EXPECT, so one failing walker does not keep the next from running on a
    // restored tree.
    void runAll(const QList<Walker>& walkers)
    {
        for (const Walker& w : walkers) {
            SCOPED_TRACE(w.name);
            ASSERT_NO_FATAL_FAILURE(restore());
            const QStringList allowed = w.mayChange();
            const auto treeBefore = snapshot(s_root, allowed);
            const auto outsideBefore = snapshot(s_outside);
            WriteWatch watch(s_outside);
            w.run(*this);
            // Read before the comparisons, and it catches what the snapshots cannot: a file
            // changed and put back, or opened for writing and closed.
            EXPECT_EQ(watch.events(), QStringList()) << "nothing outside the root is written";
            EXPECT_EQ(differences(outsideBefore, snapshot(s_outside)), QStringList());
            // The same allowed list as before the run, so paths the command may change are absent
            // on both sides.
            EXPECT_EQ(differences(treeBefore, snapshot(s_root, allowed)), QStringList());
            EXPECT_EQ(readBytes(s_outside + u"/opfer.txt"_s), "nicht anfassen");
            // The neighbours keep every entry, whatever records named them.
            EXPECT_EQ(count(s_nachbar), 2);
            EXPECT_EQ(count(s_tief), 1);
            EXPECT_EQ(count(s_wahlen), 1);
        }
    }
};

TEST_F(HostileTreeWalkers, NothingOutsideTheChosenArchiveChanges)
{
    // Deleting or moving Wahl takes its record out of common, which rewrites common's archive.dir;
    // the backup beside it may change too.
    const auto commonDir = [] { return QStringList{common() + u"/archive.dir"_s, common() + u"/archivedir.bak"_s}; };
    const auto wahlTree = [] { return QStringList{s_wahl}; };
    const QList<Walker> walkers = {
        {"Kopieren",
         [](HostileTree& t) {
             t.ctx->op.TargetArchive = t.srv().GetArchive(s_ziel).value();
             // Ziel alone may change, so the copy must also leave the source Wahl byte for byte as
             // it was.
             CopyMoveWorker(WorkerParts::of(*t.ctx), t.ctx->options.copyMove, t.ctx->options.mailArchive)
                 .CopyMoveBetweenViews(HostileTree::select(s_wahl, 0));
         },
         [] { return QStringList{s_ziel}; }},
        {"Verschieben, Quellarchive löschen",
         [](HostileTree& t) {
             t.ctx->options.copyMove.CopyDelArcs = true;
             t.ctx->op.TargetArchive = t.srv().GetArchive(s_ziel).value();
             CopyMoveWorker(WorkerParts::of(*t.ctx), t.ctx->options.copyMove, t.ctx->options.mailArchive)
                 .CopyMoveBetweenViews(HostileTree::select(s_wahl, 1));
         },
         [&] {
             return commonDir() + QStringList{s_ziel, s_wahl};
         }},
        {"Löschen mit Archivstruktur",
         [](HostileTree& t) {
             t.ctx->options.copyMove.CopyDelArcs = true;
             t.ctx->options.copyMove.DeletePhysErase = false;
             DeleteWorker(WorkerParts::of(*t.ctx), t.ctx->options.copyMove, t.ctx->options.mailArchive)
                 .DeleteSelection(HostileTree::select(s_wahl));
         },
         [&] { return commonDir() + wahlTree(); }},
        {"Löschen physisch",
         [](HostileTree& t) {
             t.ctx->options.copyMove.CopyDelArcs = true;
             t.ctx->options.copyMove.DeletePhysErase = true;
             DeleteWorker(WorkerParts::of(*t.ctx), t.ctx->options.copyMove, t.ctx->options.mailArchive)
                 .DeleteSelection(HostileTree::select(s_wahl));
         },
         [&] { return commonDir() + wahlTree(); }},
        {"Bereinigen mit Unterarchiven",
         [](HostileTree& t) {
             t.ctx->options.maintenance->CleanSubArcs = true;
             t.ctx->options.maintenance->CleanSubject = u"bestellung"_s;
             CleanWorker(WorkerParts::of(*t.ctx), *t.ctx->options.maintenance, *t.ctx->options.panes)
                 .CleanArchives(HostileTree::select(s_wahl));
         },
         wahlTree},
        {"Massenänderung",
         [](HostileTree& t) {
             t.ctx->options.maintenance->CleanSubArcs = true;
             t.ctx->options.maintenance->ChPriority = 1;
             CleanWorker(WorkerParts::of(*t.ctx), *t.ctx->options.maintenance, *t.ctx->options.panes)
                 .ApplyChangeItemProps(HostileTree::select(s_wahl));
         },
         wahlTree},
        {"Papierkorb auf Dateiebene",
         [](HostileTree& t) {
             CopyMoveRequest r;
             // The row names the user's folder, while the trash lies deeper at system/trash;
             // nothing else of the user may change.
             r.items = {{2, s_tree.archiveRoot + u"/user/"_s + s_tree.adminUid, false, u"u"_s, true}};
             r.currentItem = 0;
             r.selectedItemCount = 1;
             t.ctx->session.LeftArchive = t.srv().GetArchiveByType(1).value();
             TrashWorker(WorkerParts::of(*t.ctx), t.ctx->options.reports).CleanUserTrash(r, false, true);
         },
         [] { return QStringList{s_trash}; }},
        {"Doppelte Einträge entfernen", [](HostileTree& t) { (void)DeleteDoubleArchiveEntries(t.srv(), s_wahl); },
         commonDir},
        {"Zirkulare Einträge entfernen", [](HostileTree& t) { (void)DeleteCircularEntries(t.srv(), s_wahl); },
         [] {
             // The repair may rewrite the record files in Wahl and the archives below it. Their
             // mails are not in this list, so a lost mail shows up as a difference.
             QStringList out;
             for (const QString& f : {s_wahl, s_kind, s_enkel})
                 out << f + u"/archive.dir"_s << f + u"/archivedir.bak"_s << f + u"/archive.qvw"_s;
             return out;
         }},
        {"Archiv-Statistik",
         [](HostileTree& t) {
             HtmlReport report;
             ArchiveStatistics stats(*t.ctx, report);
             (void)stats.WriteArchiveStatistics(s_tmp->path() + u"/stat.htm"_s, s_wahl, true);
         },
         [] { return QStringList(); }},
        {"Systemdokumentation des Archivbaums",
         [](HostileTree& t) {
             FlatTable table;
             qint32 count = 0;
             ResetArchiveList(table, count, 20);
             CollectArchiveTree(*t.ctx, table, count, s_wahl, false);
         },
         [] { return QStringList(); }},
        {"Export als Mailarchiv",
         [](HostileTree& t) {
             MailArcExportOptions options;
             options.DesignPath = ProgramFolders::installFolder() + u"/Designs"_s;
             // Export lies next to the root and outside Draussen, so neither the snapshots nor the
             // watch see what is written there.
             const QString dest = s_tmp->path() + u"/Export"_s;
             QDir(dest).removeRecursively();
             QDir().mkpath(dest);
             t.ctx->session.FileViewPath = dest;
             t.ctx->settings.DesignPath = options.DesignPath;
             MailArcWriter w(options, t.ctx->op, t.ctx->session.DvSession);
             MailArcTreeExport(*t.ctx, w).ExportArchiveToMailArc(s_wahl, 0, false);
             (void)w.finish();
         },
         [] { return QStringList(); }},
        {"Fernzugriff mit Unterarchiven",
         [](HostileTree& t) {
             RightsOptions& o = *t.ctx->options.rights;
             o.RemoteAccSubArcs = true;
             o.RemoteAccOnlyEnabledArcs = false;
             o.RemoteAccOn = true;
             ApplyRemoteAccess(*t.ctx, {{s_wahl, false}}, [](const QString& folder, const QString& key) {
                 return GetArchiveIniValue(folder, key, true);
             });
         },
         wahlTree},
        // The archive the planted record and link lead out of the tree, chosen as it is shown.
        {"Regel löschen im Archiv außerhalb",
         [](HostileTree& t) {
             // Opening the archive through the link succeeds; it is writing that has to be
             // refused.
             auto aus = t.srv().GetArchive(s_wahl + u"/Aus"_s);
             ASSERT_OK(aus);
             auto rule = aus->Rules().value().Item(0);
             ASSERT_OK(rule);
             (void)rule->Delete();
             // The result of Delete is not judged; Save has to report the refusal.
             EXPECT_FALSE(rule->Save().has_value());
             auto added = aus->Rules().value().Add(u"Neu"_s);
             EXPECT_FALSE(added && added->Save().has_value());
         },
         [] { return QStringList(); }},
        {"Fernzugriff aus im Archiv außerhalb",
         [](HostileTree& t) {
             t.ctx->options.rights->RemoteAccOn = false;
             ApplyRemoteAccess(*t.ctx, {{s_wahl + u"/Aus"_s, false}}, [](const QString& folder, const QString& key) {
                 return GetArchiveIniValue(folder, key, true);
             });
         },
         [] { return QStringList(); }},
        {"Inhaltszugriff sperren im Archiv außerhalb",
         [](HostileTree& t) {
             ScriptedUi asked;
             // Consents to the question, so that a declined box cannot hide whether the command
             // itself holds back.
             asked.answerMsgBox(VbMsg::Yes).answerMsgBox(VbMsg::OK);
             t.ctx->ui = &asked;
             RepairSelection sel;
             sel.hasItem = sel.isArchive = true;
             sel.paneFolder = s_wahl;
             sel.tag = s_wahl + u"/Aus"_s;
             ToggleArchiveContentAccess(*t.ctx, sel);
             // asked dies with this lambda, so the context must get the fixture's ui back first.
             t.ctx->ui = &t.ui;
         },
         [] { return QStringList(); }},
        {"Dateien importieren ins Archiv außerhalb",
         [](HostileTree& t) {
             const QString source = s_tmp->path() + u"/Quelle"_s;
             QDir().mkpath(source);
             // One name is new in Draussen and one exists there; with overwriting switched on
             // below, neither case is spared by an option.
             writeBytes(source + u"/neu.txt"_s, "neu");
             writeBytes(source + u"/opfer.txt"_s, "überschrieben");
             t.ctx->op.TargetArchive = t.srv().GetArchive(s_wahl + u"/Aus"_s).value();
             t.ctx->options.import->FSOverwriteFiles = true;
             t.ctx->options.panes->SelectedFSItemCount = 2;
             ImportSelection selection;
             selection.folder = source;
             selection.items = {{3, u"neu.txt"_s, u"neu.txt"_s, true}, {3, u"opfer.txt"_s, u"opfer.txt"_s, true}};
             selection.current = 0;
             FsImporter(*t.ctx).CopyFSTreeToMOX(selection, {});
         },
         [] { return QStringList(); }},
    };
    runAll(walkers);
}

TEST_F(HostileTree, WalksSkipWhatLiesElsewhereAndTheRepairRemovesOnlyTheBadRecords)
{
    // A logical delete of the whole structure ends (no endless walk) and leaves Wahl's parent whole.
    ctx->options.copyMove.CopyDelArcs = true;
    DeleteWorker(WorkerParts::of(*ctx), ctx->options.copyMove, ctx->options.mailArchive)
        .DeleteSelection(select(s_wahl));
    EXPECT_EQ(count(common()), 0);
    EXPECT_EQ(count(s_kind), -1) << "the chosen tree is gone";
    EXPECT_TRUE(srv().GetArchive(s_nachbar).has_value());

    // The circular repair keeps the good records and drops the ones leading elsewhere.
    ASSERT_NO_FATAL_FAILURE(restore());
    // Three planted records in Wahl (Schleife, Aus, Praefix) and three in Kind (Eltern,
    // Geschwister, Hoch) make 6.
    EXPECT_EQ(DeleteCircularEntries(srv(), s_wahl), 6);
    const auto names = [&](const QString& id) {
        QStringList out;
        auto subs = srv().GetArchive(id)->SubArchives();
        for (int i = 0; subs && i < subs->Count(); ++i)
            out << subs->Item(i)->DisplayName().value_or(QString());
        return out;
    };
    EXPECT_EQ(names(s_wahl), QStringList{u"Kind"_s});
    EXPECT_EQ(names(s_kind), QStringList{u"Enkel"_s});
    EXPECT_EQ(count(s_wahl), 3);
    // The repair has written archive.dir anew; were the planted temporary link renamed into its
    // place, this would be a link to Draussen.
    EXPECT_FALSE(QFileInfo(s_wahl + u"/archive.dir"_s).isSymLink());
    EXPECT_EQ(readBytes(s_outside + u"/opfer.txt"_s), "nicht anfassen");

    // The store itself writes no structure outside the tree, not for an administrator either.
    EXPECT_FALSE(srv().store()->rights().mayChangeStructure(s_wahl + u"/Aus"_s));
    EXPECT_FALSE(srv().store()->rights().mayChangeStructure(s_outside));
    // Schleife is a link as well, but it resolves to Wahl inside the root, so the place decides
    // and not the link.
    EXPECT_TRUE(srv().store()->rights().mayChangeStructure(s_wahl + u"/Schleife"_s));
}

TEST_F(HostileTree, NamesAndFoldersThatCannotBeReachedAreRefused)
{
    // Taken with hidden and system entries, so a half-made folder or leftover temporary file from
    // a refused call would show in the comparison below.
    const QStringList before = QDir(s_wahl).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
    // A link's name is one element of its full path, as an archive's is.
    EXPECT_FALSE(CreateArchiveLink(srv(), s_nachbar, s_wahl, s_nachbar, u"Nachbar"_s, true, u"a/b"_s));
    EXPECT_FALSE(CreateArchiveLink(srv(), s_nachbar, s_wahl, s_nachbar, u"Nachbar"_s, true, u".."_s));
    auto wahl = srv().GetArchive(s_wahl);
    ASSERT_OK(wahl);
    EXPECT_FALSE(wahl->CreateSubArchive(u".."_s).has_value());
    // A folder in the tree that is a link leading out takes no archive files.
    EXPECT_FALSE(wahl->CreateSubArchive(u"Fremd{Aus}"_s).has_value());
    EXPECT_EQ(QDir(s_wahl).entryList(QDir::AllEntries | QDir::Hidden | QDir::System), before);
    EXPECT_FALSE(QFileInfo::exists(s_outside + u"/archive.ini"_s));
    // restore() made both files equal, so a difference here would come from the calls above.
    EXPECT_EQ(readBytes(s_outside + u"/archive.dir"_s), readBytes(s_outsideCopy + u"/archive.dir"_s));

    // A link made with a good name is reached by its full path.
    ASSERT_TRUE(CreateArchiveLink(srv(), s_nachbar, s_wahl, s_nachbar, u"Nachbar"_s, true, u"Verweis"_s));
    auto made = srv().GetArchive(wahl->FullPath().value() + u"/Verweis"_s);
    ASSERT_OK(made);
    EXPECT_TRUE(made->IsLink());
}

TEST(ServerRootThroughLink, ArchivesEntriesRulesAndRepairsWorkAsOnTheRealPath)
{
    // A legitimate setup: the server root named through a link (/srv/dorvan -> /data/x). Every write
    // checks "within the root" on resolved paths, so the link must not make the tree look foreign.
    QTemporaryDir tmp;
    ASSERT_TRUE(QDir().mkpath(tmp.path() + u"/data"_s));
    DemoOptions o;
    o.root = tmp.path() + u"/data/x"_s;
    o.adminLogin = u"admin"_s;
    ASSERT_OK(DemoBuilder::build(o));
    const QString link = tmp.path() + u"/dorvan"_s;
    symlink(o.root, link);
    auto s = DvHostAPI::OpenRoot(link, u"DEMO"_s, u"admin"_s);
    ASSERT_OK(s);
    AppContext ctx;
    ScriptedUi ui;
    ctx.ui = &ui;
    ctx.session.DvSession = *s;
    ctx.session.UserRights = 0x10 | 0x1000;
    ctx.settings.DvItemFilter = 0x301FB;

    auto common = s->GetArchive(link + u"/archive/common"_s);
    ASSERT_OK(common);
    auto sub = common->CreateSubArchive(u"Neu"_s);
    ASSERT_OK(sub);
    ASSERT_OK(sub->Save());
    const QString folder = sub->ArchiveID().value();
    ASSERT_OK(DemoBuilder::addMails(*sub, 2));
    const auto count = [&] { return sub->Items(0x301FB).value().Count(); };
    ASSERT_EQ(count(), 2);
    ASSERT_OK(sub->Items(0x301FB).value().Item(0).value().Delete());
    EXPECT_EQ(count(), 1);
    // Changes the display name; the checks below go on using the folder path read before.
    sub->SetDisplayName(u"Neu2"_s);
    ASSERT_OK(sub->Save());

    auto rule = sub->Rules().value().Add(u"Regel"_s);
    ASSERT_OK(rule);
    ASSERT_OK(rule->Save());
    // The rule file appears with the first saved rule and is gone after that rule is deleted and
    // saved.
    EXPECT_TRUE(QFileInfo::exists(folder + u"/archive.urt"_s));
    ASSERT_OK(rule->Delete());
    ASSERT_OK(rule->Save());
    EXPECT_FALSE(QFileInfo::exists(folder + u"/archive.urt"_s));

    EXPECT_TRUE(RemoteAccessFiles::SwitchOn(folder, link));
    EXPECT_TRUE(RemoteAccessFiles::SwitchOff(folder, link));
    EXPECT_FALSE(QFileInfo::exists(folder + u"/access.ini"_s));

    RepairSelection sel;
    sel.hasItem = sel.isArchive = true;
    sel.paneFolder = common->ArchiveID().value();
    sel.tag = folder;
    // The command toggles: the first round puts archive.dat aside and deletes it, the second
    // copies it back, so the file exists afterwards. A round asks once and reports once, hence Yes
    // and OK.
    for (const char* done : {"gesichert und gelöscht", "zurück kopiert"}) {
        ui.answerMsgBox(VbMsg::Yes).answerMsgBox(VbMsg::OK, QString::fromUtf8(done));
        ToggleArchiveContentAccess(ctx, sel);
        EXPECT_TRUE(ui.done()) << ui.errors().join(u'\n').toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(folder + u"/archive.dat"_s));

    const QString source = tmp.path() + u"/Quelle"_s;
    ASSERT_TRUE(QDir().mkpath(source));
    writeBytes(source + u"/brief.txt"_s, "Brief");
    ctx.op.TargetArchive = *sub;
    ctx.options.panes->SelectedFSItemCount = 1;
    ImportSelection selection;
    selection.folder = source;
    selection.items = {{3, u"brief.txt"_s, u"brief.txt"_s, true}};
    selection.current = 0;
    FsImporter(ctx).CopyFSTreeToMOX(selection, {});
    EXPECT_EQ(readBytes(folder + u"/brief.txt"_s), "Brief");
    // Not one of the archive's own files, so it is taken away before the archive is deleted and
    // its folder is expected to vanish.
    ASSERT_TRUE(QFile::remove(folder + u"/brief.txt"_s));

    ASSERT_OK(sub->Items(0x301FB).value().Item(0).value().Delete());
    ASSERT_OK(sub->Delete());
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(HostileTree, EntriesWithLinksPlantedAmongTheirFilesAreLeftOutOfCopyMoveAndExport)
{
    // common/Gift: the administrator's mail with two attachments, a plain mail, the fax and the voice
    // mail, and two mails of its own. Planted: the first attachment and the fax's image as links to
    // a root-only file outside, the plain mail's data file as a link to Draussen's copy of another
    // archive's data file ("Position 30."), the voice mail's container as a link to the outside file.
    const QStringList planted = {u"Angebot für Müller & Söhne"_s, u"Reklamation Lieferung 4711"_s,
                                 u"Fax von +49 221 4711"_s, u"Sprachnachricht von Jörg"_s};
    const QString secret = s_outside + u"/opfer.txt"_s;
    ::chmod(QFile::encodeName(secret).constData(), 0600);
    const QString exportFolder = s_tmp->path() + u"/ExportGift"_s;
    struct Run
    {
        const char* what;
        // 0 copies and 1 moves; it is also added to the expected number of errors.
        int mode;
        bool toFolder;
    };
    for (const Run& run : {Run{"Kopieren", 0, false}, Run{"Verschieben", 1, false}, Run{"Export", 0, true},
                           Run{"Export mit Verschieben", 1, true}}) {
        SCOPED_TRACE(run.what);
        ASSERT_NO_FATAL_FAILURE(restore());
        // Built anew in each run, since restore() has removed the Gift of the run before.
        auto gift = srv().GetArchive(common())->CreateSubArchive(u"Gift"_s);
        ASSERT_OK(gift);
        const QString giftId = gift->ArchiveID().value();
        auto in = srv().GetArchive(s_tree.adminIn);
        ASSERT_OK(in);
        auto inItems = in->Items(DvFilter::All);
        ASSERT_OK(inItems);
        QMap<QString, QString> bases; // subject → base path in Gift
        for (int i = 0; i < inItems->Count(); ++i) {
            auto it = inItems->Item(i);
            ASSERT_OK(it);
            const QString subject = it->Subject().value_or(QString());
            if (!planted.contains(subject))
                continue;
            auto copy = it->CopyTo(*gift, false);
            ASSERT_OK(copy);
            // The path without an extension; the files of an entry differ in what follows it, such
            // as .001 for a mail's data and .$01 for its first attachment.
            bases.insert(subject, copy->Field(DvFld::FldFilePath).value().toText());
        }
        // A subject not found would leave an empty base path, and the links would be planted at
        // wrong places.
        ASSERT_EQ(bases.size(), planted.size());
        ASSERT_OK(DemoBuilder::addMails(*gift, 2, 70));
        // symlink() fails on an existing name, so the real file goes first. The check on remove()
        // also proves that the entry did have a file of that name.
        const auto plant = [](const QString& target, const QString& at) {
            ASSERT_TRUE(QFile::remove(at)) << at.toStdString();
            symlink(target, at);
        };
        ASSERT_NO_FATAL_FAILURE(plant(secret, bases.value(planted[0]) + u".$01"_s));
        // This target is a well-formed data file of another archive, so reading it without error
        // is no sign that it belongs here.
        ASSERT_NO_FATAL_FAILURE(plant(s_outside + u"/M00000001.001"_s, bases.value(planted[1]) + u".001"_s));
        ASSERT_NO_FATAL_FAILURE(plant(secret, bases.value(planted[2]) + u".001"_s));
        ASSERT_NO_FATAL_FAILURE(plant(secret, bases.value(planted[3]) + u".000"_s));

        QString written; // the folder the run writes into
        if (run.toFolder) {
            QDir(exportFolder).removeRecursively();
            QDir().mkpath(exportFolder);
            MailArcExportOptions options;
            options.DesignPath = ProgramFolders::installFolder() + u"/Designs"_s;
            ctx->session.FileViewPath = exportFolder;
            ctx->settings.DesignPath = options.DesignPath;
            MailArcWriter w(options, ctx->op, ctx->session.DvSession);
            MailArcTreeExport(*ctx, w).ExportArchiveToMailArc(giftId, run.mode, false);
            (void)w.finish();
            written = exportFolder;
            EXPECT_EQ(ctx->op.OpMailCount, 2);
        } else {
            ctx->op.TargetArchive = srv().GetArchive(s_ziel).value();
            CopyMoveRequest r = select(giftId, run.mode);
            CopyMoveWorker(WorkerParts::of(*ctx), ctx->options.copyMove, ctx->options.mailArchive)
                .CopyMoveBetweenViews(r);
            written = s_ziel;
            auto copies = srv().GetArchive(s_ziel)->SubArchives();
            ASSERT_OK(copies);
            // Ziel is empty after restore(), so its one sub-archive is the copy of Gift.
            ASSERT_EQ(copies->Count(), 1);
            EXPECT_EQ(count(copies->Item(0)->ArchiveID().value()), 2) << "the sound entries only";
        }
        // Nothing of what the links name came in, and each planted entry is one error naming it.
        const auto files = snapshot(written);
        // The snapshot serves as a list of paths here. Links are left out because reading them
        // would show the outside file's bytes without these having been copied.
        for (auto it = files.begin(); it != files.end(); ++it) {
            const QString path = written + it.key();
            if (!QFileInfo(path).isFile() || QFileInfo(path).isSymLink())
                continue;
            const QByteArray bytes = readBytes(path);
            EXPECT_FALSE(bytes.contains("nicht anfassen")) << path.toStdString();
            EXPECT_FALSE(bytes.contains("Position 30.")) << path.toStdString();
        }
        // Expected errors are 4 for a copy, one per planted entry, and 5 for a move.
        auto log = ReadErrorLog();
        ASSERT_OK(log);
        // A move also tells why the source archive, which keeps them, is not deleted.
        EXPECT_EQ(ctx->op.ErrorCount, planted.size() + run.mode) << log->toStdString();
        for (const QString& subject : planted)
            EXPECT_EQ(log->count(subject), 1) << subject.toStdString() << "\n" << log->toStdString();
        // A move leaves them where they are, the sound ones go.
        EXPECT_EQ(count(giftId), run.mode == 1 ? planted.size() : planted.size() + 2);
        EXPECT_EQ(readBytes(secret), "nicht anfassen");
    }
}
