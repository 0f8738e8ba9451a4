// Bulk work in a store batch: one sync for many entries, a failed sync that fails the batch, and what
// a power loss in the middle leaves (every change since the last sync dropped, the store opened again).
#include "descriptor_limit.h"
#include "fixture.h"
#include "record_files.h"

#include "dvhost/dvbatch.h"
#include "platform/fs/descriptorbudget.h"
#include "platform/fs/fileio.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QThread>
#include <acl/libacl.h>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/acl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Batches = DemoFixture;

namespace {
DvBatchPolicy every(int entries)
{
    DvBatchPolicy p;
    p.entries = entries;
    p.milliseconds = 1'000'000;
    return p;
}

DvResult<DvItem> mail(DvArchive& a, const QString& subject)
{
    auto it = a.NewItem(DvKind::EMail);
    if (!it)
        return std::unexpected(it.error());
    if (auto r = it->SetSubject(subject); !r)
        return std::unexpected(r.error());
    if (auto r = it->Save(); !r)
        return std::unexpected(r.error());
    return *it;
}

/** Saves one mail into folder from a child process, logged on by logon; true when the child did. */
template <typename Logon>
bool saveFromAnotherProcess(Logon logon, const QString& folder, const QString& subject)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(60);
        DvServer o = logon();
        auto a = o.GetArchive(folder);
        ::_exit(a && mail(*a, subject) ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

QString folderOf(const DvArchive& a) { return a.ArchiveID().value_or(QString()); }

QList<DvItem> itemsOf(const DvArchive& a)
{
    QList<DvItem> out;
    auto items = a.Items();
    for (int i = 0; items && i < items->Count(); ++i)
        if (auto it = items->Item(i))
            out << *it;
    return out;
}

QSet<QString> subjectsOf(const DvArchive& a)
{
    QSet<QString> out;
    for (const DvItem& it : itemsOf(a))
        out << it.Subject().value_or(QString());
    return out;
}

/** A line to a file outside the tree, written past the file layer: what the child reports. */
void report(const QString& file, const QString& line)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const QByteArray bytes = (line + u'\n').toUtf8();
    if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
        ::_exit(3);
    ::close(fd);
}

QStringList lines(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

/**
 * The store after the crash is sound: every entry's data file is there, no record number twice,
 * archive.add's mark at least the highest number, and a new save takes a number above all of them.
 */
void expectConsistent(DvServer& srv, const QString& folder)
{
    SCOPED_TRACE(folder.toStdString());
    auto a = srv.GetArchive(folder);
    ASSERT_TRUE(a.has_value());
    QSet<qint64> numbers;
    qint64 highest = 0;
    for (const DvItem& it : itemsOf(*a)) {
        const QString base = it.Field(DvFld::FldFilePath).value_or(DvValue()).toText();
        EXPECT_TRUE(QFileInfo(base + u".001"_s).isFile() || QFileInfo(base + u".000"_s).isFile())
            << "record names a missing data file: " << base.toStdString();
        const qint64 n = it.Field(DvFld::FldRecordNumber).value_or(DvValue()).toText().toLongLong();
        EXPECT_FALSE(numbers.contains(n)) << n;
        numbers << n;
        highest = qMax(highest, n);
    }
    auto add = srv.store()->records().add(folder, FolderAnchors::nowhere());
    if (highest > 0) {
        ASSERT_TRUE(add && (*add)->record);
        EXPECT_GE(qint64((*add)->record->highWater()), highest);
    }
    auto next = mail(*a, QStringLiteral("danach"));
    ASSERT_OK(next);
    EXPECT_GT(next->Field(DvFld::FldRecordNumber).value_or(DvValue()).toText().toLongLong(), highest);
}

enum class Op
{
    Save,           ///< 13 entries into an archive, a sync every 5
    SaveIntoNewOne, ///< an archive made in the batch, 7 entries into it, a sync every 3
    Move,           ///< 9 entries moved to another archive, a sync every 4
};

constexpr int kSaved = 13;
constexpr int kIntoNew = 7;
constexpr int kMoved = 9;

/** The child's work: reports each entry the batch made durable, then "done" and the events counted. */
int operate(Op op, const DemoTree& tree, const QString& progress)
{
    auto srv = DvHostAPI::OpenRoot(tree.root, QStringLiteral("DEMO"), QStringLiteral("admin"));
    if (!srv)
        return 4;
    auto vertrieb = srv->GetArchive(tree.vertrieb);
    if (!vertrieb)
        return 5;
    DvResult<void> finished;
    if (op == Op::Save) {
        DvBatch batch(*srv, every(5));
        for (int i = 0; i < kSaved; ++i) {
            if (!mail(*vertrieb, QStringLiteral("m%1").arg(i)))
                return 6;
            batch.whenDurable([=] { report(progress, QStringLiteral("m%1").arg(i)); });
        }
        finished = batch.finish();
    } else if (op == Op::SaveIntoNewOne) {
        DvBatch batch(*srv, every(3));
        auto made = vertrieb->CreateSubArchive(QStringLiteral("Neu"));
        if (!made)
            return 7;
        for (int i = 0; i < kIntoNew; ++i) {
            if (!mail(*made, QStringLiteral("n%1").arg(i)))
                return 6;
            batch.whenDurable([=] { report(progress, QStringLiteral("n%1").arg(i)); });
        }
        finished = batch.finish();
    } else {
        auto from = srv->GetArchive(tree.vertrieb + QStringLiteral("/quelle"));
        auto to = srv->GetArchive(tree.vertrieb + QStringLiteral("/ziel"));
        if (!from || !to)
            return 8;
        DvBatch batch(*srv, every(4));
        for (DvItem it : itemsOf(*from)) {
            const QString subject = it.Subject().value_or(QString());
            if (!it.CopyTo(*to, true))
                return 6;
            batch.whenDurable([=] { report(progress, subject); });
        }
        finished = batch.finish();
    }
    if (!finished)
        return 9;
    report(progress, QStringLiteral("done"));
    report(progress, QStringLiteral("events %1").arg(FileIo::PowerLoss::events()));
    return 0;
}

/** Runs op in a child that records its changes and is cut off before event cut (0: never). */
int runCut(Op op, const DemoTree& tree, const QString& log, const QString& progress, qint64 cut)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(60);
        const FileIo::FaultScope faults({.powerLossLog = log, .powerCutAt = cut});
        ::_exit(operate(op, tree, progress));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

DemoTree freshTree(const QString& folder)
{
    DemoOptions o;
    o.root = folder + QStringLiteral("/TestDorvan");
    o.adminLogin = QStringLiteral("admin");
    auto t = DemoBuilder::build(o);
    EXPECT_TRUE(t.has_value());
    return t.value_or(DemoTree());
}

void prepareMove(const DemoTree& tree)
{
    DvServer srv = tree.admin;
    auto v = srv.GetArchive(tree.vertrieb);
    ASSERT_TRUE(v.has_value());
    auto from = v->CreateSubArchive(QStringLiteral("{quelle}"));
    auto to = v->CreateSubArchive(QStringLiteral("{ziel}"));
    ASSERT_OK(from);
    ASSERT_OK(to);
    for (int i = 0; i < kMoved; ++i)
        ASSERT_OK(mail(*from, QStringLiteral("q%1").arg(i)));
}
} // namespace

TEST_F(Batches, SavesInABatchAreThereAfterItAndANestedBatchJoinsTheOuterOne)
{
    DvArchive v = archive(tree.vertrieb);
    {
        DvBatch outer(srv, every(2));
        for (int i = 0; i < 3; ++i)
            ASSERT_OK(mail(v, QStringLiteral("a%1").arg(i)));
        {
            DvBatch inner(srv);
            ASSERT_OK(mail(v, QStringLiteral("b")));
            ASSERT_OK(inner.finish()); // a joined batch leaves the sync to the outer one
        }
        ASSERT_OK(mail(v, QStringLiteral("c")));
        ASSERT_OK(outer.finish());
    }
    EXPECT_TRUE(subjectsOf(archive(tree.vertrieb)).contains({u"a0"_s, u"a1"_s, u"a2"_s, u"b"_s, u"c"_s}));
    expectConsistent(srv, tree.vertrieb);
}

TEST_F(Batches, FoldersPastTheDescriptorBudgetAreLetGoOfOldestFirst)
{
    // At 64 descriptors a batch has room to keep a few archive folders open, not 32: saving in
    // more lets go of the one used longest ago, and every save goes in. Each archive is got for its
    // save and let go of after it, as a run over many archives does: a handle holds its folder.
    constexpr int kFolders = 40;
    QStringList folders;
    for (int i = 0; i < kFolders; ++i) {
        auto a = archive(common()).CreateSubArchive(QStringLiteral("Stapel %1").arg(i));
        ASSERT_OK(a);
        folders << folderOf(*a);
    }
    std::optional<LowDescriptorLimit> low(std::in_place, 64);
    ASSERT_TRUE(low->ok());
    QStringList failed;
    int mostDrawn = 0;
    {
        DvBatch batch(srv, every(1000));
        for (int round = 0; round < 2; ++round)
            for (const QString& folder : std::as_const(folders)) {
                DvArchive a = archive(folder);
                if (!mail(a, QStringLiteral("r%1").arg(round)))
                    failed << folder;
                mostDrawn = std::max(mostDrawn, DescriptorBudget::drawn());
            }
        if (!batch.finish())
            failed << u"finish"_s;
    }
    const int budget = DescriptorBudget::budget();
    low.reset();
    EXPECT_EQ(failed, QStringList());
    EXPECT_GT(mostDrawn, 0);
    EXPECT_LE(mostDrawn, budget);
    EXPECT_EQ(DescriptorBudget::drawn(), 0) << "all given back with the batch";
    for (const QString& folder : std::as_const(folders)) {
        SCOPED_TRACE(folder.toStdString());
        EXPECT_EQ(subjectsOf(archive(folder)), (QSet<QString>{u"r0"_s, u"r1"_s}));
        expectConsistent(srv, folder);
    }
}

// A batch trusts the signatures it has seen for a moment; our own writes and another process's
// entry must still show, and a save under the folder lock never writes over a record it missed.
TEST_F(Batches, ABatchSeesOurOwnAndAnotherProcesssChanges)
{
    DvBatch batch(srv, every(1000));
    DvArchive v = archive(tree.vertrieb);
    ASSERT_OK(mail(v, QStringLiteral("eigen1")));
    EXPECT_TRUE(subjectsOf(v).contains(u"eigen1"_s));
    // Another session of ours: seen at once.
    DvServer other = logon(QStringLiteral("admin"));
    auto ov = other.GetArchive(tree.vertrieb);
    ASSERT_OK(ov);
    ASSERT_OK(mail(*ov, QStringLiteral("zweite")));
    EXPECT_TRUE(subjectsOf(v).contains(u"zweite"_s));
    // Another process, right after we looked.
    ASSERT_TRUE(
        saveFromAnotherProcess([&] { return logon(QStringLiteral("admin")); }, tree.vertrieb, QStringLiteral("fremd")));
    ASSERT_OK(mail(v, QStringLiteral("eigen2")));
    ASSERT_OK(batch.sync());
    EXPECT_TRUE(subjectsOf(v).contains({u"eigen1"_s, u"zweite"_s, u"fremd"_s, u"eigen2"_s}));
    ASSERT_OK(batch.finish());
    expectConsistent(srv, tree.vertrieb);
}

// Signatures a save did not touch stay trusted; one it touched is asked again, however the path
// was spelled, and another process's change shows within the trust time without a sync.
TEST_F(Batches, ABatchKeepsTheSignaturesASaveLeavesAndDropsTheOnesItChanges)
{
    DvBatch batch(srv, every(1000));
    DvArchive v = archive(tree.vertrieb);
    DvArchive other = archive(tree.vertrieb2024);
    ASSERT_OK(mail(v, QStringLiteral("eins")));
    ASSERT_OK(mail(v, QStringLiteral("zwei")));
    ASSERT_EQ(subjectsOf(v).size(), itemsOf(v).size());
    const QSet<QString> before = subjectsOf(v);
    ASSERT_TRUE(before.contains({u"eins"_s, u"zwei"_s}));
    const QString dat =
        StorePaths::fileIn(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, tree.vertrieb), u"archive.dat"_s);
    auto bytes = FileIo::readAll(dat);
    ASSERT_OK(bytes);
    ASSERT_TRUE(bytes->has_value());

    struct Case
    {
        const char* name;
        QString path; // how other code of ours names v's archive.dat
    };
    const QString folderName = tree.vertrieb.section(u'/', -1);
    const Case cases[] = {
        {"as the store names it", dat},
        {"with a dot and a double slash", tree.vertrieb + u"/.//archive.dat"_s},
        {"through its parent", tree.vertrieb + u"/../"_s + folderName + u"/archive.dat"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(subjectsOf(v), before);
        ASSERT_OK(mail(other, QStringLiteral("anderswo"))); // a change elsewhere keeps v's signature
        ASSERT_EQ(subjectsOf(v), before);
        // Drop the last record (at once), then put it back.
        const QByteArray shorter = (*bytes)->left((*bytes)->size() - ArcRecord::Size);
        ASSERT_OK(FileIo::writeAtomic(c.path, shorter));
        EXPECT_EQ(subjectsOf(v).size(), before.size() - 1);
        ASSERT_OK(FileIo::writeAtomic(c.path, **bytes));
        EXPECT_EQ(subjectsOf(v), before);
    }

    // Another process: seen within the trust time, no sync or change of ours needed.
    ASSERT_EQ(subjectsOf(v), before);
    ASSERT_TRUE(
        saveFromAnotherProcess([&] { return logon(QStringLiteral("admin")); }, tree.vertrieb, QStringLiteral("fremd")));
    QThread::msleep(StoreBatch::kBatchSigMs + 20);
    EXPECT_TRUE(subjectsOf(v).contains(u"fremd"_s));
    ASSERT_OK(batch.finish());
    expectConsistent(srv, tree.vertrieb);
}

// A batch keeps archive.dat open from one save to the next; another process that replaced the file
// or cut it short meanwhile gets the next record in the file the name holds now, at its end.
TEST_F(Batches, ARecordGoesIntoTheArchiveDatOnDiskHoweverAnotherProcessChangedIt)
{
    const QString dat =
        StorePaths::fileIn(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, tree.vertrieb), u"archive.dat"_s);
    const QByteArray native = QFile::encodeName(dat);
    struct Case
    {
        const char* name;
        std::function<void(const QByteArray& bytes)> change; // past the file layer, as another process
        bool dropsLast;                                      // the last record saved is gone
    };
    const Case cases[] = {
        {"replaced by a copy of itself",
         [&](const QByteArray& bytes) {
             QFile f(dat + u".neu"_s);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
             f.close();
             ASSERT_EQ(::rename(QFile::encodeName(f.fileName()).constData(), native.constData()), 0);
         },
         false},
        {"its last record cut off in place",
         [&](const QByteArray& bytes) { ASSERT_EQ(::truncate(native.constData(), bytes.size() - ArcRecord::Size), 0); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString last = u"zuletzt "_s + QLatin1String(c.name);
        QSet<QString> expected;
        {
            DvBatch batch(srv, every(1000));
            DvArchive v = archive(tree.vertrieb);
            ASSERT_OK(mail(v, QStringLiteral("vorher")));
            ASSERT_OK(mail(v, last));
            expected = subjectsOf(v);
            auto bytes = FileIo::readAll(dat);
            ASSERT_TRUE(bytes && *bytes);
            c.change(**bytes);
            if (c.dropsLast)
                expected.remove(last);
            ASSERT_OK(mail(v, QStringLiteral("nachher")));
            expected << u"nachher"_s;
            ASSERT_OK(batch.finish());
        }
        DvServer fresh = logon(QStringLiteral("admin"));
        auto v = fresh.GetArchive(tree.vertrieb);
        ASSERT_OK(v);
        EXPECT_EQ(subjectsOf(*v), expected);
        EXPECT_EQ(QFileInfo(dat).size() % ArcRecord::Size, 0);
        expectConsistent(fresh, tree.vertrieb);
    }
}

// Files that a save killed in another process left behind, before the batch or between two of its
// saves, keep a new entry off their numbers, also when they came in the same second as our last save
// on a file system keeping whole seconds, and when a run of saves had their names looked up ahead.
TEST_F(Batches, ANewEntryInABatchNeverAdoptsFilesAnotherProcessLeft)
{
    DvArchive v = archive(tree.vertrieb);
    struct Case
    {
        const char* name;
        bool midBatch;     // else before the batch's first save in the folder
        bool wholeSeconds; // else the folder's time moves on from ours
        int savesBefore;   // in the batch, before the files are left in the middle of it
    };
    int n = 0;
    for (const Case c : {Case{"before the batch", false, false, 1}, Case{"between two saves", true, false, 1},
                         Case{"between two saves, in the same second", true, true, 1},
                         Case{"after a run whose next names were looked up ahead", true, false, 16}}) {
        SCOPED_TRACE(c.name);
        std::optional<FileIo::FaultScope> faults(std::in_place, FileIo::Faults{.wholeSecondStamps = c.wholeSeconds});
        auto made = v.CreateSubArchive(QStringLiteral("Reste%1").arg(++n));
        ASSERT_OK(made);
        const QString folder = folderOf(*made);
        quint32 last = 0; // the highest number saved so far
        quint32 left = 0; // the files left lie at the two numbers after this
        auto leave = [&] {
            left = last;
            // Past the file layer, as another process.
            if (!c.wholeSeconds)
                QThread::msleep(20);
            for (const QString& name : QStringList{DvInternal::entryBase(last + 1) + u".$01"_s,
                                                   DvInternal::entryBase(last + 2) + u".001"_s}) {
                QFile f(folder + u'/' + name);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("fremd") == 5);
            }
        };
        DvBatch batch(srv, every(1000));
        if (!c.midBatch)
            leave();
        for (int i = 0; i < c.savesBefore; ++i) {
            auto first = mail(*made, QStringLiteral("eins"));
            ASSERT_OK(first);
            last = quint32(first->RecordNumber());
        }
        if (c.midBatch) {
            leave();
            auto second = mail(*made, QStringLiteral("zwei"));
            ASSERT_OK(second);
            EXPECT_EQ(quint32(second->RecordNumber()), last + 3);
        } else {
            EXPECT_EQ(last, 3u);
        }
        ASSERT_OK(batch.finish());
        for (quint32 k : {left + 1, left + 2}) {
            QFile file(folder + u'/' + DvInternal::entryBase(k) + (k == left + 1 ? u".$01"_s : u".001"_s));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), "fremd") << k << ": files of nobody are kept";
        }
        faults.reset();
        expectConsistent(srv, folder);
    }
}

// A batch asks once where an archive folder really lies; a folder swapped for a link that leads out of
// the archive tree takes no entry: at once when we swapped it, within the trust time when another did.
TEST_F(Batches, AnArchiveFolderSwappedForALinkOutOfTheTreeTakesNoEntry)
{
    const QString outside = tree.root + u"/config/entwendet"_s;
    ASSERT_TRUE(QDir().mkpath(outside));
    const QString folder = tree.vertrieb;
    const QString aside = folder + u"_alt"_s;
    struct Case
    {
        const char* name;
        bool ours; // through FileIo, which the batch hears of
    };
    for (const Case c : {Case{"by us", true}, Case{"by another process", false}}) {
        SCOPED_TRACE(c.name);
        DvBatch batch(srv, every(1000));
        DvArchive v = archive(folder);
        ASSERT_OK(mail(v, QStringLiteral("davor")));
        if (c.ours)
            ASSERT_OK(FileIo::renameIn(folder, aside, false));
        else
            ASSERT_EQ(::rename(QFile::encodeName(folder).constData(), QFile::encodeName(aside).constData()), 0);
        ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(folder).constData()), 0);
        if (!c.ours)
            QThread::msleep(StoreBatch::kBatchSigMs + 20);
        auto saved = mail(v, QStringLiteral("danach"));
        ASSERT_FALSE(saved);
        // No right is missing: the folder is no longer the tree's, and the failure says so.
        EXPECT_EQ(saved.error().number, DvErr::ArchiveNotFound);
        EXPECT_TRUE(saved.error().text.startsWith(u"Archivordner nicht mehr im Archivbaum: "_s))
            << saved.error().text.toStdString();
        EXPECT_TRUE(QDir(outside).entryList(QDir::Files | QDir::Hidden).isEmpty());
        ASSERT_OK(FileIo::remove(folder));
        ASSERT_OK(FileIo::renameIn(aside, folder, false));
        ASSERT_OK(batch.finish());
    }
    expectConsistent(srv, folder);
}

// Another account moves an archive folder the batch works in out of the tree and leaves a link to it
// in its place. The batch holds the folder's lock descriptor and archive.dat open from its last save
// there: the name still leads to them, but nothing more is written through them, nor anywhere out
// there, and each step says the folder was replaced (or, for a save, that it lies outside).
TEST_F(Batches, AFolderMovedOutOfTheTreeAndLinkedBackGetsNothingThroughWhatTheBatchHolds)
{
    const QString folder = tree.vertrieb;
    const QString moved = QFileInfo(tree.root).absolutePath() + u"/verschoben"_s;
    const auto snapshot = [](const QString& dir) {
        QMap<QString, QByteArray> out;
        for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System))
            out.insert(name, readBytes(dir + u'/' + name));
        return out;
    };
    {
        DvBatch batch(srv, every(1000));
        DvArchive v = archive(folder);
        auto first = mail(v, u"eins"_s);
        ASSERT_OK(first);
        ASSERT_OK(mail(v, u"zwei"_s));
        const auto before = snapshot(folder);
        ASSERT_EQ(::rename(QFile::encodeName(folder).constData(), QFile::encodeName(moved).constData()), 0);
        ASSERT_EQ(::symlink(QFile::encodeName(moved).constData(), QFile::encodeName(folder).constData()), 0);

        auto deleted = first->Delete();
        ASSERT_FALSE(deleted);
        EXPECT_EQ(deleted.error().number, DvErr::ArchiveReplaced) << deleted.error().text.toStdString();
        auto saved = mail(v, u"drei"_s);
        ASSERT_FALSE(saved);
        // Which refusal depends on whether the batch still trusts what it saw: replaced, not
        // permitted, or (asked anew) no longer in the tree.
        EXPECT_TRUE(saved.error().number == DvErr::ArchiveReplaced || saved.error().number == DvErr::NotPermitted
                    || saved.error().number == DvErr::ArchiveNotFound)
            << saved.error().text.toStdString();
        EXPECT_TRUE(batch.finish().has_value());
        EXPECT_EQ(snapshot(moved), before);
    }
    ASSERT_OK(FileIo::remove(folder));
    ASSERT_EQ(::rename(QFile::encodeName(moved).constData(), QFile::encodeName(folder).constData()), 0);
    // Back in the tree, the archive is as the batch left it before the move.
    const QSet<QString> subjects = subjectsOf(archive(folder));
    EXPECT_TRUE(subjects.contains(u"eins"_s) && subjects.contains(u"zwei"_s) && !subjects.contains(u"drei"_s));
}

// A batch reads the model for new files once and trusts it while the folder and archive.dat are as
// its last save left them: another process's change to archive.dat's owner, mode or access list, or
// to the folder's default list or group, shows in the very next entry's files.
TEST_F(Batches, ANewEntrysFilesFollowChangesAnotherProcessMakesToTheModelOrTheFolder)
{
    const bool root = ::geteuid() == 0;
    const auto setAcl = [](const QString& path, acl_type_t type, const char* text) {
        acl_t acl = acl_from_text(text);
        const bool ok = acl && acl_set_file(QFile::encodeName(path).constData(), type, acl) == 0;
        acl_free(acl);
        return ok;
    };
    const auto aclText = [](const QString& path) {
        acl_t acl = acl_get_file(QFile::encodeName(path).constData(), ACL_TYPE_ACCESS);
        char* text = acl ? acl_to_any_text(acl, nullptr, ',', TEXT_ABBREVIATE | TEXT_NUMERIC_IDS) : nullptr;
        const QString out = text ? QString::fromUtf8(text) : QString();
        acl_free(text);
        acl_free(acl);
        return out;
    };
    struct stat st = {};
    // Past the file layer, as another process; each returns false when this system cannot do it.
    struct Case
    {
        const char* name;
        std::function<bool(const QString& folder, const QString& dat)> change;
        std::function<void(const QString& file, const QString& dat)> expect;
    };
    const Case cases[] = {
        {"archive.dat's mode",
         [](const QString&, const QString& dat) { return ::chmod(QFile::encodeName(dat).constData(), 0640) == 0; },
         [&](const QString& file, const QString&) {
             ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
             EXPECT_EQ(st.st_mode & 07777, mode_t(0640));
         }},
        {"archive.dat's owner and group",
         [&](const QString&, const QString& dat) {
             return root && ::chown(QFile::encodeName(dat).constData(), 1001, 1002) == 0;
         },
         [&](const QString& file, const QString&) {
             ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
             EXPECT_EQ(st.st_uid, uid_t(1001));
             EXPECT_EQ(st.st_gid, gid_t(1002));
         }},
        {"an access list on archive.dat",
         [&](const QString&, const QString& dat) {
             return setAcl(dat, ACL_TYPE_ACCESS, "u::rw-,u:1003:r--,g::r--,m::r--,o::r--");
         },
         [&](const QString& file, const QString&) {
             EXPECT_TRUE(aclText(file).contains(u"u:1003:r--"_s)) << aclText(file).toStdString();
         }},
        {"a default list on the folder",
         [&](const QString& folder, const QString&) {
             return setAcl(folder, ACL_TYPE_DEFAULT, "u::rwx,u:1005:rw-,g::r-x,m::rwx,o::r-x");
         },
         [&](const QString& file, const QString&) {
             EXPECT_FALSE(aclText(file).contains(u"1005"_s)) << aclText(file).toStdString();
         }},
        {"the folder's group handed to new files",
         [&](const QString& folder, const QString&) {
             const QByteArray f = QFile::encodeName(folder);
             return root && ::chown(f.constData(), uid_t(-1), 1002) == 0 && ::chmod(f.constData(), 02755) == 0;
         },
         [&](const QString& file, const QString& dat) {
             struct stat model = {};
             ASSERT_EQ(::stat(QFile::encodeName(dat).constData(), &model), 0);
             ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
             EXPECT_EQ(st.st_gid, model.st_gid);
         }},
    };
    DvArchive v = archive(tree.vertrieb);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto made = v.CreateSubArchive(QStringLiteral("Modell%1").arg(++n));
        ASSERT_OK(made);
        const QString folder = folderOf(*made);
        DvBatch batch(srv, every(1000));
        // The first save makes archive.dat, the second finds it as the model.
        ASSERT_OK(mail(*made, QStringLiteral("eins")));
        ASSERT_OK(mail(*made, QStringLiteral("zwei")));
        const QString dat =
            StorePaths::fileIn(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder), u"archive.dat"_s);
        if (!c.change(folder, dat)) {
            ASSERT_OK(batch.finish());
            continue; // not on this system
        }
        auto third = mail(*made, QStringLiteral("drei"));
        ASSERT_OK(third);
        c.expect(third->Field(DvFld::FldFilePath).value_or(DvValue()).toText() + u".001"_s, dat);
        ASSERT_OK(batch.finish());
    }
}

// A batch trusts the archive's record it found for a moment: one removed through us is seen at the
// next save, one another process removed within the trust time.
TEST_F(Batches, AnArchiveWhoseRecordWasRemovedTakesNoEntry)
{
    DvArchive v = archive(tree.vertrieb);
    const QString dir =
        StorePaths::fileIn(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, tree.vertrieb), u"archive.dir"_s);
    struct Case
    {
        const char* name;
        bool ours; // through FileIo, which the batch hears of
    };
    int n = 0;
    for (const Case c : {Case{"by us", true}, Case{"by another process", false}}) {
        SCOPED_TRACE(c.name);
        auto made = v.CreateSubArchive(QStringLiteral("Weg%1").arg(++n));
        ASSERT_OK(made);
        const QString folder = folderOf(*made);
        DvBatch batch(srv, every(1000));
        ASSERT_OK(mail(*made, QStringLiteral("davor")));
        ASSERT_OK(mail(*made, QStringLiteral("davor2")));
        auto pending = made->NewItem(DvKind::EMail); // made while the archive was still there
        ASSERT_OK(pending);
        auto records = RecordsAt(dir);
        ASSERT_OK(records);
        const qsizetype before = records->size();
        records->removeIf([&](const ArcRecord& r) {
            return StorePaths::samePath(r.text(ArcTag::Folder).value_or(QString()), folder);
        });
        ASSERT_EQ(records->size(), before - 1);
        if (c.ours) {
            ASSERT_OK(RecordFile::replace(dir, *records));
        } else {
            QByteArray bytes;
            for (const ArcRecord& r : std::as_const(*records))
                bytes += r.bytes();
            QFile f(dir + u".neu"_s);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
            f.close();
            ASSERT_EQ(::rename(QFile::encodeName(f.fileName()).constData(), QFile::encodeName(dir).constData()), 0);
            QThread::msleep(StoreBatch::kBatchSigMs + 20);
        }
        auto saved = pending->Save();
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().number, DvErr::ArchiveNotFound);
        ASSERT_OK(batch.finish());
    }
}

TEST_F(Batches, AFailedSyncFailsTheBatchAndLeavesAMovesSourcesWhereTheyAre)
{
    DvArchive v = archive(tree.vertrieb);
    auto from = v.CreateSubArchive(QStringLiteral("{quelle}"));
    auto to = v.CreateSubArchive(QStringLiteral("{ziel}"));
    ASSERT_OK(from);
    ASSERT_OK(to);
    for (int i = 0; i < 3; ++i)
        ASSERT_OK(mail(*from, QStringLiteral("q%1").arg(i)));
    {
        DvBatch batch(srv, every(100));
        for (DvItem it : itemsOf(*from))
            ASSERT_OK(it.CopyTo(*to, true));
        const FileIo::FaultScope faults({.flushFailsWith = EIO});
        auto r = batch.finish();
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().number, DvErr::WriteFailed);
        EXPECT_TRUE(batch.failed());
        // Later saves of the batch report the same failure instead of piling up on a failing disk.
        EXPECT_ERR(mail(*to, QStringLiteral("später")), DvErr::WriteFailed);
    }
    EXPECT_EQ(subjectsOf(*from), (QSet<QString>{u"q0"_s, u"q1"_s, u"q2"_s}));
    EXPECT_EQ(subjectsOf(*to), (QSet<QString>{u"q0"_s, u"q1"_s, u"q2"_s}));
    // After the batch a save is durable on its own again.
    ASSERT_OK(mail(*to, QStringLiteral("danach")));
}

namespace {
/** Bytes this process handed to write calls so far, as the kernel counts them. */
qint64 bytesWritten()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}
} // namespace

// The note naming a move's planned copies grows by a line a copy: written again whole for each, a
// move of a few thousand entries wrote gigabytes of notes.
TEST_F(Batches, AMovesNotesGrowInLineWithItsCopies)
{
    if (bytesWritten() < 0)
        GTEST_SKIP() << "/proc/self/io is not readable";
    constexpr int kMails = 400;
    DvArchive v = archive(tree.vertrieb);
    auto from = v.CreateSubArchive(QStringLiteral("{quelle}"));
    auto copies = v.CreateSubArchive(QStringLiteral("{kopien}"));
    auto to = v.CreateSubArchive(QStringLiteral("{ziel}"));
    ASSERT_OK(from);
    ASSERT_OK(copies);
    ASSERT_OK(to);
    {
        DvBatch fill(srv, every(kMails));
        for (int i = 0; i < kMails; ++i)
            ASSERT_OK(mail(*from, QStringLiteral("q%1").arg(i)));
        ASSERT_OK(fill.finish());
    }
    const auto written = [&](bool move, DvArchive& into) {
        const qint64 before = bytesWritten();
        DvBatch batch(srv, every(kMails)); // one window: the whole move's planned copies in one note
        for (DvItem it : itemsOf(*from))
            EXPECT_TRUE(it.CopyTo(into, move).has_value());
        EXPECT_TRUE(batch.finish().has_value());
        return bytesWritten() - before;
    };
    const qint64 copied = written(false, *copies);
    const qint64 moved = written(true, *to);
    EXPECT_EQ(itemsOf(*from).size(), 0);
    EXPECT_EQ(itemsOf(*to).size(), kMails);
    EXPECT_EQ(QDir(to->FullPath().value()).entryList({QStringLiteral(".moxdesk-*")}, QDir::Files | QDir::Hidden),
              QStringList());
    // A move writes its copies, its notes and its sources' removals: a few times a copy, not hundreds.
    EXPECT_LE(moved, 8 * copied) << "copy " << copied << " bytes, move " << moved << " bytes";
}

// Saves that owe nothing to a sync let it run behind them; its failure is never lost: a later sync
// of the batch, its saves after that and its finish report it.
TEST_F(Batches, ASyncThatRunsBehindTheSavesStillReportsItsFailure)
{
    DvArchive v = archive(tree.vertrieb);
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "fails" : "succeeds");
        auto a = v.CreateSubArchive(fails ? u"{hinten2}"_s : u"{hinten1}"_s);
        ASSERT_OK(a);
        QSet<QString> saved;
        {
            DvBatch batch(srv, every(2));
            const FileIo::FaultScope faults({.flushBehindFailsWith = fails ? EIO : 0});
            bool failedSave = false;
            for (int i = 0; i < 7 && !failedSave; ++i) {
                auto m = mail(*a, u"m%1"_s.arg(i));
                failedSave = !m.has_value();
                if (m) {
                    saved << u"m%1"_s.arg(i);
                } else {
                    EXPECT_EQ(m.error().number, DvErr::WriteFailed);
                }
            }
            EXPECT_EQ(failedSave, fails);
            auto r = batch.finish();
            EXPECT_EQ(r.has_value(), !fails);
            if (!r) {
                EXPECT_EQ(r.error().number, DvErr::WriteFailed);
            }
            EXPECT_EQ(batch.failed(), fails);
        }
        EXPECT_EQ(subjectsOf(*a), saved);
        EXPECT_EQ(saved.size(), fails ? 4 : 7) << "the flush after the second save fails, seen at the fourth";
    }
}

TEST_F(Batches, AMoveWhoseSourceAnotherRunMovedFirstTakesItsCopyBackOrNamesIt)
{
    // Two runs move the same entries, each in its batch; the other one's deletes come first. Ours
    // reports every source it could not delete, and each copy it made goes again: the entries are
    // in the targets once. A copy another process changed meanwhile is not ours to drop: it stays,
    // named by its archive and number.
    struct Case
    {
        const char* name;
        bool sameTarget;
        bool copyChanged; // the first copy of ours, before our deletes
    };
    const Case cases[] = {
        {"into the same archive", true, false},
        {"into another archive", false, false},
        {"a copy changed since it was made", true, true},
    };
    const DvServer other = logon(QStringLiteral("admin"));
    DvArchive v = archive(tree.vertrieb);
    const QSet<QString> all{u"q0"_s, u"q1"_s, u"q2"_s};
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++row;
        auto from = v.CreateSubArchive(u"{quelle%1}"_s.arg(row));
        auto to = v.CreateSubArchive(u"{ziel%1}"_s.arg(row));
        auto theirs = c.sameTarget ? to : v.CreateSubArchive(u"{fremd%1}"_s.arg(row));
        ASSERT_OK(from);
        ASSERT_OK(to);
        ASSERT_OK(theirs);
        for (const QString& subject : {u"q0"_s, u"q1"_s, u"q2"_s})
            ASSERT_OK(mail(*from, subject));
        QList<qint32> copies;
        QList<DvBatchFailure> failures;
        {
            DvBatch batch(srv, every(100));
            for (DvItem it : itemsOf(*from)) {
                auto copied = it.CopyTo(*to, true);
                ASSERT_OK(copied);
                copies << copied->RecordNumber();
            }
            {
                DvBatch them(other, every(100));
                auto theirFrom = other.GetArchive(folderOf(*from));
                auto theirTo = other.GetArchive(folderOf(*theirs));
                ASSERT_OK(theirFrom);
                ASSERT_OK(theirTo);
                for (DvItem it : itemsOf(*theirFrom))
                    ASSERT_OK(it.CopyTo(*theirTo, true));
                ASSERT_OK(them.finish());
                EXPECT_TRUE(them.takeFailures().isEmpty());
            }
            if (c.copyChanged) {
                auto mine = other.GetArchive(folderOf(*to))->GetItem(copies[0]);
                ASSERT_OK(mine);
                ASSERT_OK(mine->SetField(DvFld::FldComment, DvValue::fromText(u"Nachtrag"_s)));
                ASSERT_OK(mine->Save());
            }
            ASSERT_OK(batch.finish());
            failures = batch.takeFailures();
        }
        srv.InvalidateAll();
        EXPECT_TRUE(itemsOf(*from).isEmpty());
        ASSERT_EQ(failures.size(), 3);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(failures[i].subject, u"q%1"_s.arg(i));
            EXPECT_EQ(failures[i].error.number, DvErr::ItemDeleted);
            EXPECT_TRUE(failures[i].error.text.startsWith(u"Quelle wurde inzwischen gelöscht oder verschoben"_s))
                << failures[i].error.text.toStdString();
            const bool kept = c.copyChanged && i == 0;
            EXPECT_EQ(failures[i].error.text.contains(u"ihre Kopie wurde zurückgenommen"_s), !kept)
                << failures[i].error.text.toStdString();
            if (kept) {
                EXPECT_TRUE(failures[i].error.text.contains(u"ihre Kopie bleibt doppelt: "_s + to->FullPath().value()
                                                            + u", Nr. "_s + QString::number(copies[0]) + u" ("_s))
                    << failures[i].error.text.toStdString();
            }
        }
        QStringList arrived;
        for (const DvArchive& a : c.sameTarget ? QList<DvArchive>{*to} : QList<DvArchive>{*to, *theirs})
            for (const DvItem& it : itemsOf(a))
                arrived << it.Subject().value_or(QString());
        arrived.sort();
        EXPECT_EQ(arrived, c.copyChanged ? (QStringList{u"q0"_s, u"q0"_s, u"q1"_s, u"q2"_s})
                                         : (QStringList{u"q0"_s, u"q1"_s, u"q2"_s}));
        EXPECT_EQ(subjectsOf(*theirs), all);
        // Nothing of a copy taken back is left on the disk.
        EXPECT_EQ(QDir(folderOf(*to)).entryList({u"M*"_s}, QDir::Files).size(), itemsOf(*to).size());
    }
}

TEST_F(Batches, OutsideABatchAMoveWhoseSourceWentBeforeItsDeleteTakesItsCopyBack)
{
    // Each save on its own: the other run deletes the source between our copy and our delete of it.
    DvArchive v = archive(tree.vertrieb);
    auto from = v.CreateSubArchive(u"{einzelquelle}"_s);
    auto to = v.CreateSubArchive(u"{einzelziel}"_s);
    ASSERT_OK(from);
    ASSERT_OK(to);
    ASSERT_OK(mail(*from, u"q0"_s));
    DvItem source = itemsOf(*from).value(0);
    const DvServer other = logon(QStringLiteral("admin"));
    bool armed = true;
    FileIo::Faults f;
    f.beforeStepIn = [&](FileIo::FolderStep step, const QString& folder) {
        if (step != FileIo::FolderStep::Lock || folder != folderOf(*from) || !std::exchange(armed, false))
            return;
        auto theirs = other.GetArchive(folderOf(*from));
        ASSERT_OK(theirs);
        auto it = theirs->GetItem(source.RecordNumber());
        ASSERT_OK(it);
        ASSERT_OK(it->Delete());
    };
    DvResult<DvItem> moved;
    {
        const FileIo::FaultScope faults(f);
        moved = source.CopyTo(*to, true);
    }
    EXPECT_FALSE(armed);
    EXPECT_ERR(moved, DvErr::ItemDeleted);
    EXPECT_TRUE(moved.error().text.endsWith(u"ihre Kopie wurde zurückgenommen"_s)) << moved.error().text.toStdString();
    srv.InvalidateAll();
    EXPECT_TRUE(itemsOf(*from).isEmpty());
    EXPECT_TRUE(itemsOf(*to).isEmpty());
    EXPECT_EQ(QDir(folderOf(*to)).entryList({u"M*"_s}, QDir::Files), QStringList());
}

TEST_F(Batches, APowerLossLosesAtMostTheUnsyncedEntriesOfTheRunningBatch)
{
    struct Case
    {
        const char* name;
        Op op;
    };
    const Case cases[] = {
        {"save", Op::Save},
        {"save into an archive made in the batch", Op::SaveIntoNewOne},
        {"move", Op::Move},
    };
    // Where the power fails, as a share of the events of the whole run; 1.0 is the last one.
    const double cutAt[] = {0.0, 0.15, 0.3, 0.45, 0.6, 0.75, 0.9, 1.0};
    int dir = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qint64 events = 0;
        for (double share : cutAt) {
            SCOPED_TRACE(share);
            const QString base = m_tmp.path() + QStringLiteral("/run%1").arg(++dir);
            ASSERT_TRUE(QDir().mkpath(base));
            DemoTree t = freshTree(base);
            if (c.op == Op::Move)
                prepareMove(t);
            const QString log = base + QStringLiteral("/log");
            const QString progress = base + QStringLiteral("/progress");
            // The first run goes through: it counts the events the later ones are cut among.
            const qint64 cut = events == 0 ? 0 : qBound<qint64>(1, qint64(share * double(events)), events);
            const int rc = runCut(c.op, t, log, progress, cut);
            const QStringList done = lines(progress);
            if (cut == 0) {
                ASSERT_EQ(rc, 0);
                ASSERT_TRUE(done.size() >= 2 && done.at(done.size() - 1).startsWith(u"events "_s));
                events = done.last().mid(7).toLongLong();
                ASSERT_GT(events, 10);
            } else {
                ASSERT_EQ(rc, FileIo::PowerLoss::CutExit);
            }
            ASSERT_OK(FileIo::PowerLoss::restore(log));

            auto srv2 = DvHostAPI::OpenRoot(t.root, QStringLiteral("DEMO"), QStringLiteral("admin"));
            ASSERT_TRUE(srv2.has_value());
            QSet<QString> durable(done.begin(), done.end());
            durable.remove(u"done"_s);
            for (const QString& l : done)
                if (l.startsWith(u"events "_s))
                    durable.remove(l);
            if (c.op == Op::Save) {
                const QSet<QString> found = subjectsOf(*srv2->GetArchive(t.vertrieb));
                for (const QString& s : durable)
                    EXPECT_TRUE(found.contains(s)) << "lost after its sync: " << s.toStdString();
                if (cut == 0) {
                    EXPECT_EQ(durable.size(), kSaved);
                }
                expectConsistent(*srv2, t.vertrieb);
            } else if (c.op == Op::SaveIntoNewOne) {
                auto made = srv2->GetArchive(t.vertrieb + QStringLiteral("/neu"));
                if (!made) {
                    EXPECT_TRUE(durable.isEmpty()) << "the archive of synced entries is gone";
                } else {
                    const QSet<QString> found = subjectsOf(*made);
                    for (const QString& s : durable)
                        EXPECT_TRUE(found.contains(s)) << "lost after its sync: " << s.toStdString();
                    expectConsistent(*srv2, folderOf(*made));
                }
                if (cut == 0) {
                    EXPECT_EQ(durable.size(), kIntoNew);
                }
            } else {
                const QString fromKey = t.vertrieb + QStringLiteral("/quelle");
                const QString toKey = t.vertrieb + QStringLiteral("/ziel");
                const QSet<QString> from = subjectsOf(*srv2->GetArchive(fromKey));
                const QSet<QString> to = subjectsOf(*srv2->GetArchive(toKey));
                for (int i = 0; i < kMoved; ++i) {
                    const QString s = QStringLiteral("q%1").arg(i);
                    EXPECT_TRUE(from.contains(s) || to.contains(s)) << "moved entry lost: " << s.toStdString();
                }
                for (const QString& s : durable)
                    EXPECT_TRUE(to.contains(s)) << "copy lost after its sync: " << s.toStdString();
                if (cut == 0) {
                    EXPECT_TRUE(from.isEmpty());
                    EXPECT_EQ(to.size(), kMoved);
                }
                expectConsistent(*srv2, fromKey);
                expectConsistent(*srv2, toKey);
            }
        }
    }
}

// A walk lists an archive and holds its folder; before the batch's first delete there another
// process changes what lies under the folder's name. The delete locks the folder the walk holds, and
// deletes only while that is still the tree's folder of that name: else the archive was replaced,
// and neither the folder listed nor the one under its name changes.
TEST_F(Batches, AFirstDeleteInAWalkLocksTheFolderListedOrNothing)
{
    const auto snapshot = [](const QString& dir) {
        QMap<QString, QByteArray> out;
        for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System))
            out.insert(name, readBytes(dir + u'/' + name));
        return out;
    };
    const auto mv = [](const QString& from, const QString& to) {
        ASSERT_EQ(::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0);
    };
    const QString folder = tree.vertrieb;
    const QString aside = folder + u".alt"_s;
    const QString outside = QFileInfo(tree.root).absolutePath() + u"/verschoben"_s;
    struct Case
    {
        const char* name;
        std::function<void()> change, undo;
        QString listedNow; ///< where the folder listed lies after the change; empty: deleted there
    };
    const Case cases[] = {
        {"unverändert", [] {}, [] {}, {}},
        {"ein anderer Ordner unter dem Namen, mit denselben Dateien",
         [&] {
             mv(folder, aside);
             ASSERT_TRUE(QDir().mkdir(folder));
             for (const QString& name : QDir(aside).entryList(QDir::Files))
                 ASSERT_TRUE(QFile::copy(aside + u'/' + name, folder + u'/' + name));
         },
         [&] {
             ASSERT_TRUE(QDir(folder).removeRecursively());
             mv(aside, folder);
         },
         aside},
        {"aus dem Baum verschoben, eine Verknüpfung an seiner Stelle",
         [&] {
             mv(folder, outside);
             ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(folder).constData()), 0);
         },
         [&] {
             ASSERT_TRUE(QFile::remove(folder));
             mv(outside, folder);
         },
         outside},
    };
    {
        DvArchive v = archive(folder);
        for (int i = 0; i < 3; ++i)
            ASSERT_OK(mail(v, u"m%1"_s.arg(i)));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        srv.InvalidateAll();
        DvBatch batch(srv, every(1000));
        const DvTreeWalk walk(srv);
        auto subs = archive(common()).SubArchives();
        ASSERT_OK(subs);
        std::optional<DvArchive> listed;
        for (int i = 0; i < subs->Count(); ++i)
            if (auto s = subs->Item(i); s && folderOf(*s) == folder)
                listed = *s;
        ASSERT_TRUE(listed.has_value());
        ASSERT_TRUE(listed->heldFolder().ok());
        const QList<DvItem> items = itemsOf(*listed);
        ASSERT_FALSE(items.isEmpty());
        DvItem first = items.first();
        const QString subject = first.Subject().value_or(QString());
        const auto before = snapshot(folder);
        c.change();
        const auto under = snapshot(folder);
        auto deleted = first.Delete();
        if (c.listedNow.isEmpty()) {
            ASSERT_OK(deleted);
            ASSERT_OK(batch.finish());
            EXPECT_FALSE(subjectsOf(archive(folder)).contains(subject));
            continue;
        }
        ASSERT_FALSE(deleted);
        EXPECT_EQ(deleted.error().number, DvErr::ArchiveReplaced) << deleted.error().text.toStdString();
        EXPECT_TRUE(batch.finish().has_value());
        EXPECT_EQ(snapshot(c.listedNow), before);
        if (!QFileInfo(folder).isSymLink()) {
            EXPECT_EQ(snapshot(folder), under);
        }
        c.undo();
        srv.InvalidateAll();
        EXPECT_TRUE(subjectsOf(archive(folder)).contains(subject));
    }
}

// A batch keeps the descriptors of the last folders it locked and lets go of those used longest
// ago. While one of its locks is out, none goes: the lock may sit on the descriptor let go of, and
// would then hold nothing, or another folder opened under the same number.
TEST_F(Batches, AFolderLockedStaysOpenWhileTheBatchLocksManyOthers)
{
    StoreBatch& batch = srv.store()->batch();
    ASSERT_TRUE(batch.enterBatch(every(1000)));
    const QString first = common() + u"/gesperrt"_s;
    ASSERT_TRUE(QDir().mkpath(first));
    {
        auto held = batch.lockFolder(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, first));
        ASSERT_OK(held);
        const FileId id = (*held)->id();
        for (size_t i = 0; i < StoreBatch::kBatchFolders + 8; ++i) {
            const QString other = common() + u"/weitere%1"_s.arg(i);
            ASSERT_TRUE(QDir().mkpath(other));
            ASSERT_OK(batch.lockFolder(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, other)));
        }
        const FileSig now = (*held)->sigNow();
        ASSERT_TRUE(now.exists);
        EXPECT_EQ((FileId{now.dev, now.ino}), id);
    }
    // With no lock out, the folders used longest ago go again, and the first is locked anew.
    for (size_t i = 0; i < StoreBatch::kBatchFolders + 8; ++i)
        ASSERT_OK(
            batch.lockFolder(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, common() + u"/weitere%1"_s.arg(i))));
    auto again = batch.lockFolder(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, first));
    ASSERT_OK(again);
    EXPECT_EQ((*again)->id(), FileId::of(first));
    again->reset();
    batch.leaveBatch();
}
