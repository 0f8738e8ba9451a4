#include "platform/fs/fileio.h"
#include "platform/fs/folderanchors.h"
#include "platform/fs/realpath.h"

#include "descriptor_limit.h"
#include "dvresult_assert.h"
#include "file_bytes.h"
#include "qstring_print.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <list>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A frame is made from another by a named maker: a child's name in a holder, or a record's text
// followed from a frame. Arguments in the other's order name nothing, and do not compile.
using FolderAnchors::Frame;
static_assert(std::is_constructible_v<Frame, Frame::ChildTag, const Frame&, QString>);
static_assert(std::is_constructible_v<Frame, Frame::FollowTag, QString, const Frame&>);
static_assert(!std::is_constructible_v<Frame, Frame::ChildTag, QString, const Frame&>);
static_assert(!std::is_constructible_v<Frame, Frame::FollowTag, const Frame&, QString>);
static_assert(!std::is_constructible_v<Frame, const Frame&, QString>);
static_assert(!std::is_constructible_v<Frame, QString, const Frame&>);
static_assert(!std::is_constructible_v<Frame, Frame::NoFolderTag, const Frame&>);

/** A chain of `depth` folders "d" made in tmp, one in the other; the deepest. */
QString nestedFolders(const QTemporaryDir& tmp, int depth)
{
    QString path = tmp.path();
    for (int i = 0; i < depth; ++i)
        path += u"/d"_s;
    if (!QDir().mkpath(path))
        ADD_FAILURE() << "folders not made";
    return path;
}

/** A folder "echt" in tmp holding x with the given bytes, and a link "verweis" to it. */
struct LinkedFolder
{
    QString real, link;
};

LinkedFolder linkedFolder(const QTemporaryDir& tmp, const QByteArray& x)
{
    LinkedFolder f{tmp.path() + u"/echt"_s, tmp.path() + u"/verweis"_s};
    if (!QDir().mkpath(f.real))
        ADD_FAILURE() << "folder not made";
    writeBytes(f.real + u"/x"_s, x);
    if (::symlink(QFile::encodeName(f.real).constData(), QFile::encodeName(f.link).constData()) != 0)
        ADD_FAILURE() << "link not made";
    return f;
}

/** Whether a frame is made from these arguments. */
template <class... A>
constexpr bool makesFrame = requires(A... a)
{
    FolderAnchors::Frame{a...};
};

// How a frame is made from another is named at the call: a holder and a text in each other's place
// do not compile, nor does either without the name.
using Frame = FolderAnchors::Frame;
static_assert(makesFrame<Frame::ChildTag, const Frame&, const QString&>);
static_assert(!makesFrame<Frame::ChildTag, const QString&, const Frame&>);
static_assert(makesFrame<Frame::FollowTag, const QString&, const Frame&>);
static_assert(!makesFrame<Frame::FollowTag, const Frame&, const QString&>);
static_assert(!makesFrame<const Frame&, const QString&>);
static_assert(!makesFrame<const QString&, const Frame&>);

} // namespace

TEST(FolderAnchors, ALockTakesTheFolderTheNameHoldsNowAndWhatIsReadUnderItComesFromThere)
{
    QTemporaryDir root;
    const QString f = root.path() + u"/f"_s;
    ASSERT_TRUE(QDir().mkpath(f));
    writeBytes(f + u"/x"_s, "alt");
    const auto readX = [&](const FolderAnchors::Frame* at) {
        const int fd = at ? FolderAnchors::open(*at, u"x"_s, O_RDONLY | O_CLOEXEC)
                          : FolderAnchors::open(f + u"/x"_s, O_RDONLY | O_CLOEXEC);
        char buf[16] = {};
        const ssize_t n = fd >= 0 ? ::read(fd, buf, sizeof buf) : -1;
        if (fd >= 0)
            ::close(fd);
        return QByteArray(buf, int(qMax<ssize_t>(n, 0)));
    };
    const FolderAnchors::Frame frame(f); // the walk stands in it from now on
    ASSERT_TRUE(frame.ok());
    EXPECT_EQ(readX(&frame), "alt");
    // Another process puts a new folder under the name while the walk stands in the old one.
    ASSERT_EQ(::rename(QFile::encodeName(f).constData(), QFile::encodeName(root.path() + u"/alt"_s).constData()), 0);
    ASSERT_TRUE(QDir().mkdir(f));
    writeBytes(f + u"/x"_s, "neu");
    EXPECT_EQ(readX(&frame), "alt");
    auto lock = FolderLock::acquire(f, 1000);
    ASSERT_OK(lock);
    EXPECT_EQ(FileId({(*lock)->sigAtLock().dev, (*lock)->sigAtLock().ino}), FileId::of(f));
    EXPECT_EQ(readX(&(*lock)->frame()), "neu");
    // A lock switches no walk's frame off: what is to be rewritten under it is read through its own.
    EXPECT_EQ(readX(&frame), "alt");
    // The locked folder goes elsewhere and a third takes the name: reads handed the lock's frame stay
    // with the folder it holds.
    ASSERT_EQ(::rename(QFile::encodeName(f).constData(), QFile::encodeName(root.path() + u"/neu"_s).constData()), 0);
    ASSERT_TRUE(QDir().mkdir(f));
    writeBytes(f + u"/x"_s, "dritt");
    EXPECT_EQ(readX(&(*lock)->frame()), "neu");
    EXPECT_EQ(FolderAnchors::sig((*lock)->frame(), u"x"_s).size, 3);
    EXPECT_EQ(readX(nullptr), "dritt");
}

// A ".." below a held folder is refused by the kernel when a rename anywhere raced the lookup; it is
// asked again, and a link through ".." is found as often as it is looked at, whatever renames meanwhile.
TEST(FolderAnchors, ALinkThroughDotsIsFoundWhileRenamesRaceTheLookup)
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    ASSERT_TRUE(QDir().mkpath(root + u"/a/b"_s));
    ASSERT_EQ(::symlink("./b/../b", QFile::encodeName(root + u"/a/l"_s).constData()), 0);
    writeBytes(root + u"/r1"_s, "r");
    const QByteArray r1 = QFile::encodeName(root + u"/r1"_s), r2 = QFile::encodeName(root + u"/r2"_s);
    std::atomic_bool stop = false;
    std::thread renames([&] {
        while (!stop) {
            (void)::rename(r1.constData(), r2.constData()); // the race is the point, not the rename
            (void)::rename(r2.constData(), r1.constData());
        }
    });
    const Frame holder(root + u"/a"_s);
    ASSERT_TRUE(holder.ok());
    const std::optional<FileId> b = FileId::of(root + u"/a/b"_s);
    ASSERT_TRUE(b.has_value());
    int missed = 0;
    for (int i = 0; i < 20000; ++i) {
        const FileSig sig = FolderAnchors::sig(holder, u"l"_s);
        if (!sig.exists || FileId({sig.dev, sig.ino}) != *b)
            ++missed;
    }
    stop = true;
    renames.join();
    EXPECT_EQ(missed, 0);
}

TEST(FolderAnchors, ALinkIsFollowedToWhatTheKernelFindsWhetherItsHolderIsHeldOrNot)
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    ASSERT_TRUE(QDir().mkpath(root + u"/a/b/c"_s));
    writeBytes(root + u"/a/b/c/x"_s, "x");
    writeBytes(root + u"/a/datei"_s, "d");
    const auto link = [&](const QString& name, const QString& target) {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(root + u'/' + name).constData()),
                  0);
    };
    link(u"a/schleife1"_s, root + u"/a/schleife2"_s);
    link(u"a/schleife2"_s, root + u"/a/schleife1"_s);
    struct Case
    {
        const char* name;
        QString target;
        bool folder, exists;
        QString real; ///< what it leads to, for a folder
    };
    const Case cases[] = {
        {"zum Ordner", root + u"/a/b"_s, true, true, root + u"/a/b"_s},
        {"weiter in den Ordner davor", root + u"/a/b/c"_s, true, true, root + u"/a/b/c"_s},
        {"zur Datei", root + u"/a/datei"_s, false, true, {}},
        {"ins Leere", root + u"/a/fehlt"_s, false, false, {}},
        {"im Kreis", root + u"/a/schleife1"_s, false, false, {}},
        {"mit Punkten", u"./b/../b"_s, true, true, root + u"/a/b"_s},
        {"relativ", u"b/c"_s, true, true, root + u"/a/b/c"_s},
    };
    for (const bool holderHeld : {false, true}) {
        // The folder the links lead into held, as a walk holds the level above, or not.
        const FolderAnchors::Frame holder(holderHeld ? root + u"/a"_s : QString());
        ASSERT_EQ(holder.ok(), holderHeld);
        int n = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (holderHeld ? " (gehalten)" : ""));
            // Held, the link is named from the folder it lies in and leads into.
            const QString fromHolder = u"l"_s + QString::number(holderHeld) + QString::number(++n);
            const QString name = root + u"/a/"_s + fromHolder;
            link(u"a/"_s + fromHolder, c.target);
            EXPECT_EQ(holderHeld ? FolderAnchors::exists(holder, fromHolder) : FolderAnchors::exists(name), c.exists);
            EXPECT_EQ(holderHeld ? FolderAnchors::isFolder(holder, fromHolder) : FolderAnchors::isFolder(name),
                      c.folder);
            if (!c.folder)
                continue;
            const FileSig sig = holderHeld ? FolderAnchors::sig(holder, fromHolder) : FolderAnchors::sig(name);
            EXPECT_EQ(FileId({sig.dev, sig.ino}), FileId::of(c.real));
            EXPECT_EQ(holderHeld ? RealPath::resolve(holder, name) : RealPath::resolve(name), c.real);
        }
        const QString second = u"l"_s + QString::number(holderHeld) + u"2"_s;
        const auto names =
            holderHeld ? FolderAnchors::names(holder, second) : FolderAnchors::names(root + u"/a/"_s + second);
        ASSERT_TRUE(names.has_value());
        EXPECT_EQ(*names, QStringList{u"x"_s});
    }
}

TEST(FolderAnchors, AFrameThatFoundNoFolderAnswersEachLookAsTheKernelFindsItsPathNow)
{
    // A frame made for no folder (named so, or one that found none where it looked) costs nothing
    // to make and answers every look by its path: checked against the kernel, read directly, also
    // after the folder comes to be there.
    QTemporaryDir tmp;
    const auto [real, link] = linkedFolder(tmp, "abc");
    writeBytes(real + u"/Y.txt"_s, "yy");
    const QString gone = tmp.path() + u"/fehlt"_s;
    ASSERT_EQ(::symlink("nirgends", QFile::encodeName(tmp.path() + u"/tot"_s).constData()), 0);
    struct Case
    {
        const char* name;
        QString folder;
        QString name_;
    };
    const Case cases[] = {
        {"Ordner selbst", real, {}},
        {"Datei darin", real, u"x"_s},
        {"Datei über Verweis", link, u"x"_s},
        {"Name tiefer", tmp.path(), u"echt/Y.txt"_s},
        {"fehlender Name", real, u"nichts"_s},
        {"fehlender Ordner", gone, u"x"_s},
        {"toter Verweis", tmp.path(), u"tot"_s},
        {"mit Schrägstrich am Ende", real + u"/"_s, u"x"_s},
    };
    const auto kernel = [](const QString& path, bool follow, struct stat& st) {
        return (follow ? ::stat(QFile::encodeName(path).constData(), &st)
                       : ::lstat(QFile::encodeName(path).constData(), &st))
               == 0;
    };
    const auto check = [&](const FolderAnchors::Frame& frame, const Case& c) {
        const QString base = c.folder.endsWith(u'/') ? c.folder.chopped(1) : c.folder;
        const QString path = c.name_.isEmpty() ? base : base + u'/' + c.name_;
        struct stat want = {};
        const bool there = kernel(path, true, want);
        const FileSig s = FolderAnchors::sig(frame, c.name_);
        EXPECT_EQ(s.exists, there);
        if (there) {
            EXPECT_EQ(s.dev, quint64(want.st_dev));
            EXPECT_EQ(s.ino, quint64(want.st_ino));
        }
        EXPECT_EQ(FolderAnchors::exists(frame, c.name_), there);
        EXPECT_EQ(FolderAnchors::isFolder(frame, c.name_), there && S_ISDIR(want.st_mode));
        struct stat lwant = {};
        struct stat got = {};
        const bool lthere = kernel(path, false, lwant);
        EXPECT_EQ(FolderAnchors::stat(frame, c.name_, got, false), lthere);
        if (lthere) {
            EXPECT_EQ(got.st_ino, lwant.st_ino);
        }
        errno = 0;
        const UniqueFd fd(FolderAnchors::open(frame, c.name_, O_RDONLY | O_CLOEXEC));
        EXPECT_EQ(fd.get() >= 0, there);
        if (!there) {
            EXPECT_EQ(errno, ENOENT);
        }
        const auto names = FolderAnchors::names(frame, c.name_);
        EXPECT_EQ(names.has_value(), there && S_ISDIR(want.st_mode));
        if (names) {
            EXPECT_EQ(names->size(),
                      QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
        }
        // It holds nothing: nothing is reopened, nothing has left a tree.
        EXPECT_LT(FolderAnchors::reopen(frame, O_PATH), 0);
        EXPECT_FALSE(FolderAnchors::hasLeft(frame, tmp.path(), FolderAnchors::nowhere()));
        EXPECT_EQ(FolderAnchors::relation(frame, frame), FolderAnchors::Relation::Unknown);
        const FileSig own = FolderAnchors::sig(base);
        EXPECT_EQ(FolderAnchors::idNow(frame),
                  own.exists ? std::optional<FileId>(FileId{own.dev, own.ino}) : std::nullopt);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int drawn = DescriptorBudget::drawn();
        const FolderAnchors::Frame named(FolderAnchors::Frame::noFolder, c.folder);
        EXPECT_FALSE(named.ok());
        EXPECT_EQ(DescriptorBudget::drawn(), drawn);
        check(named, c);
    }
    // One that looked and found nothing answers by its path as well, once the folder is there.
    const FolderAnchors::Frame looked(gone);
    ASSERT_FALSE(looked.ok());
    ASSERT_TRUE(QDir().mkpath(gone));
    writeBytes(gone + u"/x"_s, "neu");
    for (const Case& c : {Case{"jetzt da", gone, u"x"_s}, Case{"jetzt da, Ordner", gone, {}}}) {
        SCOPED_TRACE(c.name);
        check(looked, c);
    }
}

TEST(FolderAnchors, AFrameAnswersForTheFolderItGotAsLongAsItLivesAndNothingElseDoes)
{
    // A frame holds a folder reached through a link. The folder is then removed, made again or
    // renamed away (by this process or another), or another folder takes the link's place. Handed
    // the frame, the link's path reaches the folder it got while it is not removed, and nothing once
    // it is, whatever the name holds now; once the frame is gone, and without it, what is there now.
    struct Case
    {
        const char* name;
        std::function<void(const QString& real, const QString& link)> change;
        bool listedStays; ///< the frame still answers: the listed folder is not removed
    };
    const Case cases[] = {
        {"entfernt", [](const QString& real, const QString&) { ASSERT_OK(FileIo::removeTree(real)); }, false},
        {"neu angelegt",
         [](const QString& real, const QString&) {
             ASSERT_OK(FileIo::removeTree(real));
             ASSERT_OK(FileIo::makeFolder(real));
         },
         false},
        {"umbenannt",
         [](const QString& real, const QString&) { ASSERT_OK(FileIo::renameIn(real, real + u"-weg"_s, false)); }, true},
        {"Verweis ersetzt",
         [](const QString& real, const QString& link) {
             ASSERT_TRUE(QDir().mkpath(real + u"-anders"_s));
             ASSERT_EQ(::unlink(QFile::encodeName(link).constData()), 0);
             ASSERT_EQ(
                 ::symlink(QFile::encodeName(real + u"-anders"_s).constData(), QFile::encodeName(link).constData()), 0);
         },
         true},
        {"unverändert", [](const QString&, const QString&) {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        const auto [real, link] = linkedFolder(tmp, "x");
        const std::optional<FileId> listed = FileId::of(link);
        // What the kernel finds at a path now: no frame handed down.
        const auto kernelSees = [](const QString& path) {
            const FileSig s = FolderAnchors::sig(path);
            return s.exists ? std::optional<FileId>(FileId{s.dev, s.ino}) : std::nullopt;
        };
        const int drawn = DescriptorBudget::drawn();
        std::optional<FolderAnchors::Frame> held(std::in_place, link, listed);
        const FolderAnchors::Frame& frame = *held;
        ASSERT_TRUE(frame.ok());
        EXPECT_EQ(frame.id(), *listed);
        EXPECT_EQ(DescriptorBudget::drawn(), drawn + 1);
        const auto seen = [&](const QString& path) {
            const FileSig s = held ? FolderAnchors::sig(*held, {}) : FolderAnchors::sig(path);
            return s.exists ? std::optional<FileId>(FileId{s.dev, s.ino}) : std::nullopt;
        };
        c.change(real, link);
        if (c.listedStays) {
            EXPECT_EQ(seen(link), listed);
            EXPECT_TRUE(FolderAnchors::exists(frame, u"x"_s));
        } else {
            EXPECT_EQ(seen(link), std::nullopt);
            EXPECT_FALSE(FolderAnchors::isFolder(frame, {}));
            EXPECT_FALSE(FolderAnchors::exists(frame, u"x"_s));
        }
        // While the frame lives the path still reaches the folder it got while it is not removed;
        // a folder that took its place is not taken for it.
        {
            const FolderAnchors::Frame again(FolderAnchors::Frame::child, frame, QString(), listed);
            EXPECT_EQ(again.ok(), c.listedStays);
        }
        held.reset();
        EXPECT_EQ(DescriptorBudget::drawn(), drawn);
        EXPECT_EQ(seen(link), kernelSees(link));
    }
}

TEST(FolderAnchors, ANameIsResolvedFromTheFrameWhateverItsPathNamesNow)
{
    // The walk holds "f". It is renamed away and a new "f" made with the same names in it: every
    // look named from the frame reaches the folder held, every look by the full path the new one.
    QTemporaryDir tmp;
    const QString f = tmp.path() + u"/f"_s;
    const auto fill = [&](const QByteArray& x) {
        ASSERT_TRUE(QDir().mkpath(f + u"/sub"_s));
        writeBytes(f + u"/x"_s, x);
        writeBytes(f + u"/sub/y"_s, x);
        ASSERT_EQ(::symlink("sub/y", QFile::encodeName(f + u"/verweis"_s).constData()), 0);
    };
    fill("alt");
    const FolderAnchors::Frame frame(f, FileId::of(f));
    ASSERT_TRUE(frame.ok());
    ASSERT_OK(FileIo::renameIn(f, f + u"-weg"_s, false));
    fill("neu!");
    const QString held = f + u"-weg"_s;
    const auto idOf = [](const FileSig& s) { return s.exists ? std::optional(FileId{s.dev, s.ino}) : std::nullopt; };
    struct Case
    {
        const char* name;
        QString rel;    ///< as named from the frame
        QString inHeld; ///< what it names in the folder held
        bool followed;  ///< lstat and stat differ (a link)
    };
    const Case cases[] = {
        {"leer", {}, {}, false},
        {"Punkt", u"."_s, {}, false},
        {"Datei", u"x"_s, u"x"_s, false},
        {"Ordner mit Schrägstrich", u"sub/"_s, u"sub"_s, false},
        {"tiefer", u"sub/y"_s, u"sub/y"_s, false},
        {"Punkt davor", u"./sub/y"_s, u"sub/y"_s, false},
        {"Verweis darin", u"verweis"_s, u"sub/y"_s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString there = c.inHeld.isEmpty() ? held : held + u'/' + c.inHeld;
        EXPECT_EQ(idOf(FolderAnchors::sig(frame, c.rel)), FileId::of(there));
        EXPECT_TRUE(FolderAnchors::exists(frame, c.rel));
        struct stat st = {};
        ASSERT_TRUE(FolderAnchors::stat(frame, c.rel, st, false));
        EXPECT_EQ(S_ISLNK(st.st_mode), c.followed);
        const bool folder = c.inHeld.isEmpty() || c.inHeld == u"sub";
        EXPECT_EQ(FolderAnchors::isFolder(frame, c.rel), folder);
        if (folder) {
            const auto names = FolderAnchors::names(frame, c.rel);
            ASSERT_TRUE(names.has_value());
            EXPECT_EQ(names->contains(u"y"_s), c.inHeld == u"sub");
            continue;
        }
        const UniqueFd fd(FolderAnchors::open(frame, c.rel, O_RDONLY | O_CLOEXEC));
        char buf[8] = {};
        ASSERT_GE(fd.get(), 0);
        EXPECT_EQ(QByteArray(buf, int(::read(fd.get(), buf, sizeof buf))), "alt");
        // By its full path: what is there now.
        EXPECT_EQ(idOf(FolderAnchors::sig(f + u'/' + c.rel)), FileId::of(f + u'/' + c.inHeld));
    }
    EXPECT_FALSE(FolderAnchors::exists(frame, u"fehlt"_s));
    EXPECT_EQ(FolderAnchors::open(frame, u"fehlt"_s, O_RDONLY | O_CLOEXEC), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(FolderAnchors, AFolderThatLeftThePlaceItWasFoundAtAnswersForNothingThere)
{
    // The walk reached the folder through a link and holds it. The folder is renamed away and a
    // new one made under its real name: asked for by that name, or by a path below it, the new one
    // answers, as it does for a thread that holds nothing; the link's path still reaches the
    // folder the walk listed.
    QTemporaryDir tmp;
    const auto [real, link] = linkedFolder(tmp, "alt");
    const FolderAnchors::Frame frame(link, FileId::of(link));
    ASSERT_TRUE(frame.ok());
    // The walk names what lies in the folder it holds from its frame; any other path in full.
    const auto readAll = [&](const QString& path) {
        const UniqueFd fd(path == link + u"/x"_s ? FolderAnchors::open(frame, u"x"_s, O_RDONLY | O_CLOEXEC)
                                                 : FolderAnchors::open(path, O_RDONLY | O_CLOEXEC));
        char buf[16] = {};
        const ssize_t n = fd.get() >= 0 ? ::read(fd.get(), buf, sizeof buf) : -1;
        return QByteArray(buf, int(qMax<ssize_t>(n, 0)));
    };
    ASSERT_OK(FileIo::renameIn(real, real + u"-weg"_s, false));
    ASSERT_TRUE(QDir().mkdir(real));
    writeBytes(real + u"/x"_s, "neu");

    EXPECT_EQ(readAll(real + u"/x"_s), "neu");
    const FileSig there = FolderAnchors::sig(real);
    EXPECT_EQ(FileId({there.dev, there.ino}), FileId::of(real));
    for (const auto how : {RealPath::Chase::Links, RealPath::Chase::Spelling})
        EXPECT_EQ(RealPath::resolve(frame, real + u"/x"_s, how), real + u"/x"_s);
    const FolderAnchors::Frame again(FolderAnchors::Frame::followed, real, frame, FileId::of(real));
    EXPECT_TRUE(again.ok()) << "the new folder is taken for itself";
    EXPECT_EQ(readAll(link + u"/x"_s), "alt") << "the walk's own path reaches the folder it listed";
}

TEST(FolderAnchors, ALinkToAHeldFolderThatMovedAwayLeadsWhereTheKernelFindsItByEveryLook)
{
    // The walk holds "R", its frame handed down. R is renamed away and a new R made; "L" is a link
    // whose text is R. Every look that follows L's text with R's frame handed down reaches the same
    // folder: the one the kernel finds at R now, not the one the walk held there before.
    QTemporaryDir tmp;
    const QString held = tmp.path() + u"/R"_s;
    const QString link = tmp.path() + u"/L"_s;
    ASSERT_TRUE(QDir().mkpath(held));
    writeBytes(held + u"/x"_s, "alt");
    ASSERT_EQ(::symlink(QFile::encodeName(held).constData(), QFile::encodeName(link).constData()), 0);
    const FolderAnchors::Frame frame(held, FileId::of(held));
    ASSERT_TRUE(frame.ok());
    ASSERT_OK(FileIo::renameIn(held, held + u"-weg"_s, false));
    ASSERT_TRUE(QDir().mkdir(held));
    writeBytes(held + u"/x"_s, "neu");
    writeBytes(held + u"/nur-neu"_s, "n");
    const std::optional<FileId> now = FileId::of(held);
    ASSERT_TRUE(now.has_value());
    ASSERT_NE(*now, frame.id());

    struct Look
    {
        const char* name;
        std::function<std::optional<FileId>()> reach;
    };
    const Look looks[] = {
        {"Frame darunter",
         [&]() -> std::optional<FileId> {
             const FolderAnchors::Frame child(FolderAnchors::Frame::followed, link, frame);
             return child.ok() ? std::optional<FileId>(child.id()) : std::nullopt;
         }},
        {"aufgelöst",
         [&]() -> std::optional<FileId> {
             const auto r = RealPath::resolve(frame, link);
             return r ? FileId::of(*r) : std::nullopt;
         }},
    };
    for (const Look& l : looks) {
        SCOPED_TRACE(l.name);
        EXPECT_EQ(l.reach(), now);
    }
}

TEST(FolderAnchors, AChildFrameTakesOneNameInItsHolderAndNothingElse)
{
    // The walk holds "R" and names a child by its name in R. R is renamed away and a new R made
    // with the same names: the child is the one in the folder held. Whatever is not one name in it
    // (a path, "..", a name with "/") finds nothing, even where the same text names a folder from "/".
    QTemporaryDir tmp;
    const QString r = tmp.path() + u"/R"_s;
    ASSERT_TRUE(QDir().mkpath(r + u"/c/d"_s));
    ASSERT_EQ(::symlink("c", QFile::encodeName(r + u"/zu-c"_s).constData()), 0);
    const FolderAnchors::Frame held(r, FileId::of(r));
    ASSERT_TRUE(held.ok());
    const auto old = [&](const char* rel) { return FileId::of(r + u'/' + QString::fromUtf8(rel)); };
    const std::optional<FileId> c = old("c");
    ASSERT_OK(FileIo::renameIn(r, r + u"-weg"_s, false));
    ASSERT_TRUE(QDir().mkpath(r + u"/c/d"_s));
    struct Case
    {
        const char* name;
        QString child;
        std::optional<FileId> taken; ///< nullopt: none
        QString path;                ///< path() of what was taken
    };
    const Case cases[] = {
        {"leer", {}, held.id(), r},
        {"Punkt", u"."_s, held.id(), r},
        {"Name", u"c"_s, c, r + u"/c"_s},
        {"Verweis darin", u"zu-c"_s, c, r + u"/zu-c"_s},
        {"tiefer", u"c/d"_s, std::nullopt, {}},
        {"hinauf", u".."_s, std::nullopt, {}},
        {"ganzer Pfad", r + u"/c"_s, std::nullopt, {}},
    };
    ASSERT_TRUE(c.has_value());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const FolderAnchors::Frame child(FolderAnchors::Frame::child, held, k.child);
        EXPECT_EQ(child.ok() ? std::optional(child.id()) : std::nullopt, k.taken);
        if (child.ok()) {
            EXPECT_EQ(child.path(), k.path);
        }
    }
}

TEST(FolderAnchors, AChildFrameTakesTheFolderItsListingSawAndNoOther)
{
    // The walk holds "R"; "L" is a link whose text names "R/c". R is renamed away and a new R/c
    // made. A child frame told the identity its listing saw takes that folder and no other; told
    // nothing, it takes what the kernel finds at L now.
    QTemporaryDir tmp;
    const QString held = tmp.path() + u"/R"_s;
    const QString link = tmp.path() + u"/L"_s;
    ASSERT_TRUE(QDir().mkpath(held + u"/c"_s));
    ASSERT_EQ(::symlink(QFile::encodeName(held + u"/c"_s).constData(), QFile::encodeName(link).constData()), 0);
    const FolderAnchors::Frame frame(held, FileId::of(held));
    ASSERT_TRUE(frame.ok());
    const std::optional<FileId> before = FileId::of(link);
    {
        const FolderAnchors::Frame child(FolderAnchors::Frame::followed, link, frame, before);
        ASSERT_TRUE(child.ok()) << "nothing moved: the folder the listing saw";
        EXPECT_EQ(child.id(), *before);
    }
    ASSERT_OK(FileIo::renameIn(held, held + u"-weg"_s, false));
    ASSERT_TRUE(QDir().mkpath(held + u"/c"_s));
    const std::optional<FileId> now = FileId::of(link);
    ASSERT_TRUE(now.has_value());
    ASSERT_NE(*now, *before);
    struct Case
    {
        const char* name;
        std::optional<FileId> listed;
        std::optional<FileId> taken; ///< nullopt: none
    };
    const Case cases[] = {
        {"gesehen vor dem Umbenennen", before, before},
        {"gesehen danach", now, now},
        {"nichts gesehen", std::nullopt, now},
        {"ein anderer Ordner", FileId::of(tmp.path()), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FolderAnchors::Frame child(FolderAnchors::Frame::followed, link, frame, c.listed);
        EXPECT_EQ(child.ok() ? std::optional<FileId>(child.id()) : std::nullopt, c.taken);
    }
}

TEST(FolderAnchors, AMoveAboveAHeldFolderIsSeenByTheNextFollowedLink)
{
    // A walk down a chain holds "R" and "R/c" and has followed the links into them; then a folder
    // above (or R itself) moves away or is removed, and a new one takes its name. The next link into
    // "R/c", or naming it, leads where the kernel finds its text now, as in a walk that never looked.
    struct Case
    {
        const char* name;
        const char* moved; ///< below the temporary folder; empty: nothing moves
        bool removed = false;
    };
    const Case cases[] = {
        {"darüber", "T/a"},
        {"ganz oben", "T"},
        {"der Ordner selbst", "T/a/R"},
        {"der gehaltene darunter", "T/a/R/c"},
        {"der gehaltene darunter entfernt", "T/a/R/c", true},
        {"nichts bewegt", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        const QString r = tmp.path() + u"/T/a/R"_s;
        ASSERT_TRUE(QDir().mkpath(r + u"/c/e"_s));
        const QString toC = tmp.path() + u"/L1"_s, toE = tmp.path() + u"/L2"_s;
        ASSERT_EQ(::symlink(QFile::encodeName(r + u"/c"_s).constData(), QFile::encodeName(toC).constData()), 0);
        ASSERT_EQ(::symlink(QFile::encodeName(r + u"/c/e"_s).constData(), QFile::encodeName(toE).constData()), 0);
        const auto idOf = [](const FileSig& s) {
            return s.exists ? std::optional(FileId{s.dev, s.ino}) : std::nullopt;
        };
        const FolderAnchors::Frame held(r, FileId::of(r));
        ASSERT_TRUE(held.ok());
        EXPECT_EQ(idOf(FolderAnchors::sigFollowingInto(held, toC)), FileId::of(toC));
        const FolderAnchors::Frame below(FolderAnchors::Frame::followed, toC, held);
        ASSERT_TRUE(below.ok());
        const std::optional<FileId> before = FileId::of(toE);
        EXPECT_EQ(idOf(FolderAnchors::sigFollowingInto(below, toE)), before);
        // Kept open so a removed "e" keeps its inode: the new one made below must not reuse it.
        const UniqueFd oldE(::open(QFile::encodeName(r + u"/c/e"_s).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_GE(oldE.get(), 0);
        const QString moved = tmp.path() + u'/' + QString::fromUtf8(c.moved);
        if (c.removed)
            ASSERT_OK(FileIo::removeTree(moved));
        else if (*c.moved)
            ASSERT_OK(FileIo::renameIn(moved, moved + u"-weg"_s, false));
        ASSERT_TRUE(QDir().mkpath(r + u"/c/e"_s));
        EXPECT_EQ(idOf(FolderAnchors::sigFollowingInto(below, toC)), FileId::of(toC));
        const std::optional<FileId> now = FileId::of(toE);
        ASSERT_TRUE(now.has_value());
        EXPECT_EQ(*now == *before, !*c.moved);
        EXPECT_EQ(idOf(FolderAnchors::sigFollowingInto(below, toE)), now);
        const FolderAnchors::Frame next(FolderAnchors::Frame::followed, toE, below);
        EXPECT_EQ(next.ok() ? std::optional(next.id()) : std::nullopt, now);
    }
}

TEST(FolderAnchors, FramesPastHalfTheDescriptorLimitHoldNothingAndStarveNoOpen)
{
    // A walk deeper than the process may hold folders open: the frames past half its limit hold
    // nothing, and the files the walk reads still open.
    QTemporaryDir tmp;
    constexpr int kDepth = 80;
    const QString path = nestedFolders(tmp, kDepth);
    writeBytes(path + u"/x"_s, "x");
    std::optional<LowDescriptorLimit> low(std::in_place, 96);
    ASSERT_TRUE(low->ok());
    int held = 0;
    bool opened = false;
    {
        std::list<FolderAnchors::Frame> frames;
        QString at = tmp.path();
        for (int i = 0; i < kDepth; ++i) {
            at += u"/d"_s;
            const FolderAnchors::Frame* above = frames.empty() ? nullptr : &frames.back();
            held += (above ? frames.emplace_back(FolderAnchors::Frame::child, *above, u"d"_s) : frames.emplace_back(at))
                            .held()
                        ? 1
                        : 0;
        }
        const int fd = FolderAnchors::open(frames.back(), u"x"_s, O_RDONLY | O_CLOEXEC);
        opened = fd >= 0;
        if (fd >= 0)
            ::close(fd);
    }
    low.reset();
    EXPECT_EQ(held, 48);
    EXPECT_TRUE(opened);
    EXPECT_EQ(DescriptorBudget::drawn(), 0);
}

TEST(FolderAnchors, FramesShareTheirBudgetWithWhatElseIsKeptOpen)
{
    // Half of 96 descriptors for everything kept open: what a batch holds leaves the frames the
    // rest, and what it gives back is theirs again.
    QTemporaryDir tmp;
    constexpr int kDepth = 20;
    const QString path = nestedFolders(tmp, kDepth);
    std::optional<LowDescriptorLimit> low(std::in_place, 96);
    ASSERT_TRUE(low->ok());
    int held = 0;
    bool fits = false, heldOnceGivenBack = false;
    {
        std::list<FolderAnchors::Frame> frames;
        DescriptorBudget::Share kept = DescriptorBudget::Share::take(40);
        fits = bool(kept) && !DescriptorBudget::Share::take(9);
        QString at = tmp.path();
        for (int i = 0; i < kDepth - 1; ++i) {
            at += u"/d"_s;
            held += frames.emplace_back(at).held() ? 1 : 0;
        }
        kept.reset();
        heldOnceGivenBack = frames.emplace_back(path).held();
    }
    low.reset();
    EXPECT_TRUE(fits);
    EXPECT_EQ(held, 8);
    EXPECT_TRUE(heldOnceGivenBack);
    EXPECT_EQ(DescriptorBudget::drawn(), 0);
}

TEST(FolderAnchors, AFramePastTheBudgetReadsItsFolderAgainOnlyWhileItIsTheOneGot)
{
    // oben/mitte/.../unten, each level's frame opened from the one above; the budget is full from
    // mitte on, so every level below oben keeps no descriptor: one or a few levels between, and more
    // than a few. Then the tree changes under the walk. What a frame past the budget reads is its own
    // folder, reached through the frames above it, or nothing.
    struct Case
    {
        const char* name;
        /** Changes the tree: the root, oben's path, mitte's and unten's. */
        std::function<void(const QString&, const QString&, const QString&, const QString&)> change;
        /** What unten's x reads through its frame; empty: nothing. */
        QByteArray read;
    };
    const auto move = [](const QString& from, const QString& to) {
        ASSERT_EQ(::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0);
    };
    const auto replace = [&](const QString& folder, const QString& bottom) {
        move(folder, folder + u"-alt"_s);
        ASSERT_TRUE(QDir().mkpath(bottom));
        writeBytes(bottom + u"/x"_s, "neu");
    };
    const QList<Case> cases = {
        {"unverändert", [](const QString&, const QString&, const QString&, const QString&) {}, "alt"},
        // The held frame above still reaches it: the path does not.
        {"oben umbenannt",
         [&](const QString& root, const QString& top, const QString&, const QString&) { move(top, root + u"/weg"_s); },
         "alt"},
        {"unten umbenannt",
         [&](const QString& root, const QString&, const QString&, const QString& bottom) {
             move(bottom, root + u"/weg"_s);
         },
         ""},
        // Another folder under its name is not it, nor one under the name of a level between.
        {"unten ersetzt",
         [&](const QString&, const QString&, const QString&, const QString& bottom) { replace(bottom, bottom); }, ""},
        {"mitte ersetzt",
         [&](const QString&, const QString&, const QString& mid, const QString& bottom) { replace(mid, bottom); }, ""},
    };
    const auto readX = [](const FolderAnchors::Frame& f) {
        const int fd = FolderAnchors::open(f, u"x"_s, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return QByteArray();
        char buf[16];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        ::close(fd);
        return QByteArray(buf, int(qMax<ssize_t>(n, 0)));
    };
    for (const int between : {0, 6}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " (" + std::to_string(between) + " dazwischen)");
            QTemporaryDir tmp;
            const QString root = tmp.path(), top = root + u"/oben"_s, mid = top + u"/mitte"_s;
            QStringList levels{mid};
            for (int i = 0; i < between; ++i)
                levels << levels.last() + u"/z"_s;
            const QString bottom = levels.last() + u"/unten"_s;
            levels << bottom;
            ASSERT_TRUE(QDir().mkpath(bottom));
            writeBytes(bottom + u"/x"_s, "alt");
            std::optional<LowDescriptorLimit> low(std::in_place, 96);
            ASSERT_TRUE(low->ok());
            {
                std::shared_ptr<const FolderAnchors::Frame> at = std::make_shared<const FolderAnchors::Frame>(top);
                ASSERT_TRUE(at->held());
                // Everything else the budget allows is kept elsewhere.
                DescriptorBudget::Share rest =
                    DescriptorBudget::Share::take(DescriptorBudget::budget() - DescriptorBudget::drawn());
                ASSERT_TRUE(rest);
                for (const QString& level : std::as_const(levels))
                    at = std::make_shared<const FolderAnchors::Frame>(FolderAnchors::Frame::child, *at,
                                                                      level.mid(level.lastIndexOf(u'/') + 1));
                const FolderAnchors::Frame& frame = *at;
                ASSERT_TRUE(frame.ok());
                EXPECT_FALSE(frame.held());
                c.change(root, top, mid, bottom);
                EXPECT_EQ(readX(frame), c.read);
                const auto names = FolderAnchors::names(frame);
                EXPECT_EQ(names.value_or(QStringList()), c.read.isEmpty() ? QStringList() : QStringList{u"x"_s});
                EXPECT_EQ(FolderAnchors::sig(frame, u"x"_s).exists, !c.read.isEmpty());
                // Its lock's descriptor, too, is the folder that was got.
                const int fd = FolderAnchors::reopen(frame, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                struct stat st = {};
                EXPECT_EQ(fd >= 0 && ::fstat(fd, &st) == 0
                              && FileId({quint64(st.st_dev), quint64(st.st_ino)}) == frame.id(),
                          !c.read.isEmpty());
                if (fd >= 0)
                    ::close(fd);
            }
            low.reset();
            EXPECT_EQ(DescriptorBudget::drawn(), 0);
        }
    }
}

TEST(FolderAnchors, AFramePastTheBudgetGotWithoutAHolderIsProvedByItsIdentity)
{
    // A folder named by a text from "/" while the budget is full: read through its frame as long as
    // its path leads to it; another folder put under the path since is not read through it.
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "ersetzt" : "unverändert");
        QTemporaryDir tmp;
        const QString folder = tmp.path() + u"/f"_s;
        ASSERT_TRUE(QDir().mkdir(folder));
        writeBytes(folder + u"/x"_s, "alt");
        DescriptorBudget::Share rest =
            DescriptorBudget::Share::take(DescriptorBudget::budget() - DescriptorBudget::drawn());
        ASSERT_TRUE(rest);
        const FolderAnchors::Frame frame(folder);
        ASSERT_TRUE(frame.ok());
        EXPECT_FALSE(frame.held());
        if (replaced) {
            ASSERT_TRUE(QDir().rename(folder, folder + u"-alt"_s));
            ASSERT_TRUE(QDir().mkdir(folder));
            writeBytes(folder + u"/x"_s, "neu");
        }
        EXPECT_EQ(FolderAnchors::names(frame), replaced ? std::nullopt : std::optional(QStringList{u"x"_s}));
        EXPECT_EQ(FolderAnchors::exists(frame, u"x"_s), !replaced);
    }
}

TEST(FolderAnchors, AFramePastTheBudgetHandsItsReadersItsOwnFolderOrNone)
{
    // The readers that read through a frame's descriptor itself, with the frame let go past the
    // budget: another process renames a folder away and puts a new one with its own x under the
    // name. What a reader reads is the folder got, reached again from the frame above it or from
    // its path, or nothing; never the one under the name now.
    struct Case
    {
        const char* name;
        bool fromHolder;  ///< unten's frame got from oben's, held; else from its path
        const char* swap; ///< the folder renamed away and put again: "oben", "unten" or none
        QByteArray read;  ///< what x reads through the frame; empty: nothing
    };
    const Case cases[] = {
        {"unverändert", true, nullptr, "alt"},        {"oben ersetzt", true, "oben", "alt"},
        {"unten ersetzt", true, "unten", ""},         {"ohne Halter, unverändert", false, nullptr, "alt"},
        {"ohne Halter, ersetzt", false, "unten", ""},
    };
    const auto contents = [](const DvResult<UniqueFd>& fd) {
        if (!fd || fd->get() < 0)
            return QByteArray();
        char buf[16];
        const ssize_t n = ::pread(fd->get(), buf, sizeof buf, 0);
        return QByteArray(buf, int(qMax<ssize_t>(n, 0)));
    };
    const auto idOfFd = [](int fd) {
        struct stat st = {};
        return fd >= 0 && ::fstat(fd, &st) == 0 ? std::optional(FileId{quint64(st.st_dev), quint64(st.st_ino)})
                                                : std::nullopt;
    };
    const auto openFds = [] { return QDir(u"/proc/self/fd"_s).entryList(QDir::AllEntries | QDir::System).size(); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        const QString root = tmp.path(), top = root + u"/oben"_s, bottom = top + u"/unten"_s, x = bottom + u"/x"_s;
        ASSERT_TRUE(QDir().mkpath(bottom));
        writeBytes(x, "alt");
        const FileIo::TreeRoot tree(root);
        {
            const auto above = std::make_shared<const FolderAnchors::Frame>(top);
            ASSERT_TRUE(above->held());
            DescriptorBudget::Share rest =
                DescriptorBudget::Share::take(DescriptorBudget::budget() - DescriptorBudget::drawn());
            ASSERT_TRUE(rest);
            const auto frame = c.fromHolder ? std::make_shared<const FolderAnchors::Frame>(FolderAnchors::Frame::child,
                                                                                           *above, u"unten"_s)
                                            : std::make_shared<const FolderAnchors::Frame>(bottom);
            ASSERT_TRUE(frame->ok());
            ASSERT_FALSE(frame->held());
            if (c.swap) {
                const QString away = c.swap == std::string("oben") ? top : bottom;
                ASSERT_TRUE(QDir().rename(away, away + u"-alt"_s));
                ASSERT_TRUE(QDir().mkpath(bottom));
                writeBytes(x, "neu");
            }
            const bool own = !c.read.isEmpty();
            const int drawn = DescriptorBudget::drawn(), fds = openFds();
            {
                const FolderAnchors::FrameFolder folder(*frame);
                EXPECT_EQ(bool(folder), own);
                EXPECT_EQ(idOfFd(folder.fd()), own ? std::optional(frame->id()) : std::nullopt);
                EXPECT_FALSE(folder.removed());
                EXPECT_EQ(openFds(), fds + (own ? 1 : 0)) << "opened again for its scope";
            }
            EXPECT_EQ(openFds(), fds) << "and closed with it";
            EXPECT_EQ(DescriptorBudget::drawn(), drawn) << "drawing nothing from the budget";

            {
                struct stat st = {};
                std::optional<FileId> folderId;
                const auto held = FileIo::TreeRoot::openFileHeld(*frame, x, &st, &folderId);
                EXPECT_EQ(held ? contents(*held) : QByteArray("<by path>"), c.read) << "openFileHeld";
                EXPECT_EQ(contents(tree.openFileAnywhere(*frame, x)), c.read) << "openFileAnywhere";
                const auto dir = tree.openFolderAnywhere(*frame);
                EXPECT_EQ(dir ? idOfFd(dir->get()) : std::nullopt, own ? std::optional(frame->id()) : std::nullopt)
                    << "openFolderAnywhere";
            }
            EXPECT_EQ(openFds(), fds);
        }
        EXPECT_EQ(DescriptorBudget::drawn(), 0);
    }
}

TEST(FolderAnchors, AFolderAWalkHoldsIsReadBeneathTheRootOnlyWhileItLiesThere)
{
    // The root reaches a folder through an absolute link; the walk holds it. Another process then
    // moves it out of the root (the walk is not told), or puts a new one in its place.
    // Moved out, its file is never read; what the name names now may be.
    struct Case
    {
        const char* name;
        bool moveOut, replace;
    };
    const Case cases[] = {
        {"unverändert", false, false},
        {"hinausgeschoben", true, false},
        {"hinausgeschoben und ersetzt", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        const QString root = tmp.path() + u"/baum"_s, real = root + u"/echt/f"_s, link = root + u"/verweis"_s;
        ASSERT_TRUE(QDir().mkpath(real));
        ASSERT_TRUE(QDir().mkpath(tmp.path() + u"/draussen"_s));
        writeBytes(real + u"/x"_s, "alt");
        ASSERT_EQ(::symlink(QFile::encodeName(real).constData(), QFile::encodeName(link).constData()), 0);
        const FileIo::TreeRoot tree(root);
        const FolderAnchors::Frame frame(link);
        ASSERT_TRUE(frame.ok());
        if (c.moveOut) {
            ASSERT_EQ(::rename(QFile::encodeName(real).constData(),
                               QFile::encodeName(tmp.path() + u"/draussen/f"_s).constData()),
                      0);
        }
        if (c.replace) {
            ASSERT_TRUE(QDir().mkdir(real));
            writeBytes(real + u"/x"_s, "neu");
        }
        const auto read = tree.readAll(frame, link + u"/x"_s);
        const std::optional<QByteArray> got = read ? *read : std::nullopt;
        if (c.moveOut)
            EXPECT_NE(got, QByteArray("alt"));
        else
            EXPECT_EQ(got, QByteArray("alt"));
    }
}

TEST(FolderAnchors, ATreeRootReadsTheFolderAFrameHoldsNotWhatItsNameNamesNow)
{
    // A frame of root/f handed to the tree's reads: f is then renamed away and a new f with its own
    // x made, or f is moved out of the tree. The reads reach the folder the frame holds (or nothing,
    // where that left the tree or, past the budget, is not there as it was got); never the new f.
    enum class Kind
    {
        Held,
        Lock,
        PastBudget
    };
    enum class Change
    {
        None,
        Renamed,
        MovedOut
    };
    struct Case
    {
        const char* name;
        Kind kind;
        Change change;
        QByteArray read; ///< what f/x reads through the frame; empty: nothing
    };
    const Case cases[] = {
        {"gehalten, unverändert", Kind::Held, Change::None, "alt"},
        {"gehalten, umbenannt und ersetzt", Kind::Held, Change::Renamed, "alt"},
        {"gehalten, hinausgeschoben und ersetzt", Kind::Held, Change::MovedOut, ""},
        {"Sperre, unverändert", Kind::Lock, Change::None, "alt"},
        {"Sperre, umbenannt und ersetzt", Kind::Lock, Change::Renamed, "alt"},
        {"Sperre, hinausgeschoben und ersetzt", Kind::Lock, Change::MovedOut, ""},
        {"losgelassen, unverändert", Kind::PastBudget, Change::None, "alt"},
        {"losgelassen, umbenannt und ersetzt", Kind::PastBudget, Change::Renamed, ""},
        {"losgelassen, hinausgeschoben und ersetzt", Kind::PastBudget, Change::MovedOut, ""},
    };
    const auto idOfFd = [](int fd) {
        struct stat st = {};
        return fd >= 0 && ::fstat(fd, &st) == 0 ? std::optional(FileId{quint64(st.st_dev), quint64(st.st_ino)})
                                                : std::nullopt;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        const QString root = tmp.path() + u"/baum"_s, f = root + u"/f"_s, x = f + u"/x"_s;
        const QString outside = tmp.path() + u"/draussen"_s;
        ASSERT_TRUE(QDir().mkpath(f));
        ASSERT_TRUE(QDir().mkpath(outside));
        writeBytes(x, "alt");
        const FileIo::TreeRoot tree(root);
        const auto above = std::make_shared<const FolderAnchors::Frame>(root);
        ASSERT_TRUE(above->held());
        std::optional<DescriptorBudget::Share> rest;
        if (c.kind == Kind::PastBudget) {
            rest = DescriptorBudget::Share::take(DescriptorBudget::budget() - DescriptorBudget::drawn());
            ASSERT_TRUE(*rest);
        }
        std::unique_ptr<FolderLock> lock;
        std::shared_ptr<const FolderAnchors::Frame> held;
        if (c.kind == Kind::Lock) {
            auto taken = FolderLock::acquire(f, 1000);
            ASSERT_OK(taken);
            lock = std::move(*taken);
        } else {
            held = std::make_shared<const FolderAnchors::Frame>(FolderAnchors::Frame::child, *above, u"f"_s);
            ASSERT_TRUE(held->ok());
            ASSERT_EQ(held->held(), c.kind == Kind::Held);
        }
        const FolderAnchors::Frame& frame = lock ? lock->frame() : *held;
        const FileId got = frame.id();
        if (c.change != Change::None) {
            const QString away = c.change == Change::Renamed ? root + u"/f-alt"_s : outside + u"/f"_s;
            ASSERT_TRUE(QDir().rename(f, away));
        }
        if (c.change != Change::None) {
            ASSERT_TRUE(QDir().mkdir(f));
            writeBytes(x, "neu");
        }
        const bool own = !c.read.isEmpty();

        const auto all = tree.readAll(frame, x);
        EXPECT_EQ(all && *all ? **all : QByteArray(), c.read) << "readAll";
        const auto file = tree.openFile(frame, x);
        QByteArray opened;
        if (file && file->get() >= 0) {
            char buf[16];
            const ssize_t n = ::pread(file->get(), buf, sizeof buf, 0);
            opened = QByteArray(buf, int(qMax<ssize_t>(n, 0)));
        }
        EXPECT_EQ(opened, c.read) << "openFile";
        const auto dir = tree.openFolder(frame);
        EXPECT_EQ(dir ? idOfFd(dir->get()) : std::nullopt, own ? std::optional(got) : std::nullopt) << "openFolder";
        // A read checked against the identity listed reads the same.
        const auto listed = tree.readAll(frame, x, got);
        EXPECT_EQ(listed && *listed ? **listed : QByteArray(), c.read) << "readAll, listed";
    }
}

TEST(FolderAnchors, AWriteOrRemovalInAHeldFolderActsThereOrNowhere)
{
    // The folder held is renamed away and another made under its name: a write or removal given the
    // handle acts in the folder held. Moved out of the root written within, a write takes nothing;
    // and a name that is not one name in the folder is refused before anything is done.
    QTemporaryDir tmp;
    const QString root = tmp.path() + u"/baum"_s;
    const QString f = root + u"/f"_s;
    ASSERT_TRUE(QDir().mkpath(f));
    const FolderAnchors::Frame held(f);
    ASSERT_TRUE(held.ok());
    ASSERT_TRUE(QDir().rename(f, root + u"/f.weg"_s));
    ASSERT_TRUE(QDir().mkpath(f));
    ASSERT_OK(FileIo::writeAtomic(held, u"x"_s, QByteArray("neu"), {}));
    EXPECT_EQ(readBytes(root + u"/f.weg/x"_s), "neu");
    EXPECT_FALSE(QFileInfo::exists(f + u"/x"_s));
    // Within the root, the folder under the name is not the one held.
    const auto within = FileIo::writeAtomic(held, u"w"_s, QByteArray("neu"), {.within = root});
    EXPECT_TRUE(within || within.error().number == FileIo::FolderReplaced);
    EXPECT_FALSE(QFileInfo::exists(f + u"/w"_s));
    QFile::remove(root + u"/f.weg/w"_s);

    for (const QString& name : {u"../y"_s, u"."_s, u".."_s, QString(), u"sub/y"_s}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(FileIo::writeAtomic(held, name, QByteArray("neu"), {}).has_value());
        EXPECT_FALSE(FileIo::remove(held, name).has_value());
    }
    EXPECT_FALSE(QFileInfo::exists(root + u"/y"_s));
    EXPECT_EQ(QDir(root + u"/f.weg"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{u"x"_s});
    writeBytes(f + u"/x"_s, "andere");
    ASSERT_OK(FileIo::remove(held, u"x"_s));
    ASSERT_OK(FileIo::remove(held, u"x"_s)); // gone already: fine
    EXPECT_FALSE(QFileInfo::exists(root + u"/f.weg/x"_s));
    EXPECT_EQ(readBytes(f + u"/x"_s), "andere");

    const QString outside = tmp.path() + u"/draussen"_s;
    ASSERT_TRUE(QDir().rename(root + u"/f.weg"_s, outside));
    EXPECT_FALSE(FileIo::writeAtomic(held, u"z"_s, QByteArray("neu"), {.within = root}).has_value());
    EXPECT_FALSE(QFileInfo::exists(outside + u"/z"_s));
    EXPECT_FALSE(QFileInfo::exists(f + u"/z"_s));
}

TEST(FolderAnchors, APathNamingNoEntryInAHeldFolderIsRefusedAsWithoutTheFrame)
{
    // A path whose last name is empty names no entry: the forms without a frame refuse it, and the
    // forms given the folder's frame must too, not take the folder's own name in it instead.
    QTemporaryDir tmp;
    const QString f = tmp.path() + u"/f"_s;
    ASSERT_TRUE(QDir().mkpath(f));
    const FolderAnchors::Frame held(f);
    ASSERT_TRUE(held.ok());
    const FolderAnchors::Frame byPath(FolderAnchors::Frame::noFolder, f);
    for (const QString& path : {QString(f + u"/"_s), QString(f + u"/neu/"_s), QString(f + u"//"_s)}) {
        SCOPED_TRACE(path.toStdString());
        bool made = false;
        EXPECT_FALSE(FileIo::makeFolder(path, made, false).has_value());
        for (const FolderAnchors::Frame* frame : {&held, &byPath}) {
            SCOPED_TRACE(frame->ok() ? "Rahmen hält den Ordner" : "Rahmen ohne Ordner");
            EXPECT_FALSE(FileIo::makeFolder(*frame, path, made, false).has_value());
            EXPECT_FALSE(made);
            EXPECT_FALSE(FileIo::openForWrite(*frame, path, true).has_value());
            EXPECT_FALSE(FileIo::HeldFile::open(*frame, path).has_value());
        }
        EXPECT_EQ(QDir(f).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }
}

TEST(FolderAnchors, ALookBoundToItsFrameReachesNothingOutsideIt)
{
    // The walk holds "f"; beside it lies "draussen" with a file the looks must never reach, by ".."
    // in the name, by an absolute name, or by a link in f leading out (absolute or relative).
    QTemporaryDir tmp;
    const QString f = tmp.path() + u"/f"_s;
    const QString outside = tmp.path() + u"/draussen"_s;
    ASSERT_TRUE(QDir().mkpath(f + u"/a"_s));
    ASSERT_TRUE(QDir().mkpath(outside));
    writeBytes(outside + u"/x"_s, "geheim");
    writeBytes(f + u"/a/innen"_s, "innen");
    const auto link = [&](const QByteArray& target, const QString& name) {
        ASSERT_EQ(::symlink(target.constData(), QFile::encodeName(f + u'/' + name).constData()), 0);
    };
    link(QFile::encodeName(outside), u"aus"_s);
    link("../draussen", u"aus-relativ"_s);
    link(QFile::encodeName(outside + u"/x"_s), u"zur-datei"_s);
    link("a/innen", u"drinnen"_s); // these stay inside: still followed
    link("a", u"zu-a"_s);
    const FolderAnchors::Frame frame(f, FileId::of(f));
    ASSERT_TRUE(frame.ok());

    const QString names[] = {
        u".."_s, u"../draussen"_s, u"../draussen/x"_s, u"a/../../draussen/x"_s, u"./../draussen"_s, outside + u"/x"_s,
        outside, u"aus"_s,         u"aus/x"_s,         u"aus-relativ"_s,        u"aus-relativ/x"_s, u"zur-datei"_s,
    };
    // The same bounds where the kernel has no openat2 and the folder is looked at name by name.
    for (const bool withoutOpenat2 : {false, true}) {
        SCOPED_TRACE(withoutOpenat2 ? "ohne openat2" : "mit openat2");
        const FileIo::FaultScope seam({.withoutOpenat2 = withoutOpenat2});
        for (const QString& name : names) {
            SCOPED_TRACE(name.toStdString());
            const bool oneName = !name.contains(u'/') && name != u".."_s;
            EXPECT_FALSE(FolderAnchors::sig(frame, name).exists);
            EXPECT_FALSE(FolderAnchors::exists(frame, name));
            EXPECT_FALSE(FolderAnchors::isFolder(frame, name));
            struct stat st = {};
            errno = 0;
            EXPECT_FALSE(FolderAnchors::stat(frame, name, st, true));
            EXPECT_EQ(errno, EXDEV);
            if (!oneName) {
                // Not followed, a link in f is f's own; a way out in the name is refused all the same.
                EXPECT_FALSE(FolderAnchors::stat(frame, name, st, false));
            }
            errno = 0;
            EXPECT_EQ(FolderAnchors::open(frame, name, O_RDONLY | O_CLOEXEC), -1);
            EXPECT_EQ(errno, EXDEV);
            EXPECT_EQ(FolderAnchors::open(frame, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC), -1);
            EXPECT_FALSE(FolderAnchors::names(frame, name).has_value());
            const auto read = FileIo::readAll(frame, name);
            EXPECT_TRUE(!read || !read->has_value());
            // A child by a link out is the folder it leads to, and lies elsewhere; by any other name none.
            const FolderAnchors::Frame child(FolderAnchors::Frame::child, frame, name);
            EXPECT_EQ(child.ok(), name == u"aus"_s || name == u"aus-relativ"_s);
            if (child.ok()) {
                EXPECT_EQ(FolderAnchors::relation(child, frame), FolderAnchors::Relation::Elsewhere);
            }
            if (!oneName) {
                EXPECT_FALSE(FileIo::writeAtomic(frame, name, QByteArray("fremd"), {}).has_value());
                EXPECT_FALSE(FileIo::remove(frame, name).has_value());
            }
        }
        EXPECT_EQ(readBytes(outside + u"/x"_s), "geheim");
        EXPECT_EQ(QDir(outside).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{u"x"_s});

        // What stays inside is reached, through a link too.
        EXPECT_TRUE(FolderAnchors::exists(frame, u"drinnen"_s));
        EXPECT_TRUE(FolderAnchors::isFolder(frame, u"a/."_s));
        const UniqueFd in(FolderAnchors::open(frame, u"drinnen"_s, O_RDONLY | O_CLOEXEC));
        EXPECT_GE(in.get(), 0);
        const UniqueFd viaLink(FolderAnchors::open(frame, u"zu-a/innen"_s, O_RDONLY | O_CLOEXEC));
        EXPECT_GE(viaLink.get(), 0);
    }
}
