#include "platform/fs/fileio.h"
#include "platform/fs/folderanchors.h"
#include "platform/fs/fserror.h"
#include "platform/fs/realpath.h"

#include "dvresult_assert.h"
#include "file_bytes.h"
#include "qstring_print.h"
#include "run_program.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

struct Stat
{
    bool exists = false;
    bool link = false;
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
};

Stat lstatOf(const QString& path)
{
    struct stat st = {};
    Stat s;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return s;
    s.exists = true;
    s.link = S_ISLNK(st.st_mode);
    s.uid = st.st_uid;
    s.gid = st.st_gid;
    s.mode = st.st_mode & 07777;
    return s;
}

void link(const QString& target, const QString& at)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0)
        << at.toStdString();
}

/**
 * root/tree (the folder written in) and root/outside/victim (0600, "geheim"), which a planted link
 * tries to get written.
 */
class SafeWrite : public ::testing::Test
{
protected:
    QTemporaryDir root;
    QString tree, outside, victim;

    void SetUp() override
    {
        tree = root.filePath(u"tree"_s);
        outside = root.filePath(u"outside"_s);
        victim = outside + u"/victim"_s;
        ASSERT_TRUE(QDir().mkpath(tree + u"/sub"_s));
        ASSERT_TRUE(QDir().mkpath(outside));
        writeBytes(victim, "geheim");
        ::chmod(QFile::encodeName(victim).constData(), 0600);
    }

    void expectVictimUntouched()
    {
        EXPECT_EQ(readBytes(victim), "geheim");
        EXPECT_EQ(lstatOf(victim).mode, mode_t(0600));
        EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{u"victim"_s});
    }
};

} // namespace

TEST_F(SafeWrite, ALinkAtAnyNameWrittenIsNeverWrittenThrough)
{
    // The target itself is a link: refused, the link stays a link.
    const QString target = tree + u"/archive.ini"_s;
    link(victim, target);
    const auto refused = FileIo::writeAtomic(target, QByteArray("[x]"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().text.contains(u"Verknüpfung"_s)) << refused.error().text.toStdString();
    EXPECT_TRUE(lstatOf(target).link);
    expectVictimUntouched();

    // A fixed temporary name that is a link is removed, not written through.
    const QString dir = tree + u"/archive.dir"_s;
    writeBytes(dir, "alt");
    link(victim, tree + u"/archive.qvw"_s);
    ASSERT_OK(FileIo::writeAtomic(dir, QByteArray("neu"), 0644, tree + u"/archive.qvw"_s));
    EXPECT_EQ(readBytes(dir), "neu");
    EXPECT_FALSE(lstatOf(dir).link);
    EXPECT_FALSE(lstatOf(tree + u"/archive.qvw"_s).exists);
    expectVictimUntouched();

    // The name an older build used for its temporary file is planted in vain.
    const QString ini = tree + u"/dvremind.ini"_s;
    link(victim, tree + u"/.dvremind.ini.%1.tmp"_s.arg(::getpid()));
    ASSERT_OK(FileIo::writeAtomic(ini, QByteArray("[Reminder]")));
    EXPECT_EQ(readBytes(ini), "[Reminder]");
    expectVictimUntouched();

    // Positioned writes: a link or a FIFO is refused at once (a FIFO would wait for a reader).
    link(victim, tree + u"/archive.dat"_s);
    EXPECT_FALSE(FileIo::openForWrite(tree + u"/archive.dat"_s, true).has_value());
    ASSERT_EQ(::mkfifo(QFile::encodeName(tree + u"/fifo"_s).constData(), 0600), 0);
    EXPECT_FALSE(FileIo::openForWrite(tree + u"/fifo"_s, true).has_value());
    EXPECT_FALSE(FileIo::writeAtomic(tree + u"/fifo"_s, QByteArray("x")).has_value());
    expectVictimUntouched();

    // Nothing of ours is left behind in the folder.
    const QStringList left =
        QDir(tree).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    EXPECT_EQ(left, (QStringList{u".dvremind.ini.%1.tmp"_s.arg(::getpid()), u"archive.dat"_s, u"archive.dir"_s,
                                 u"archive.ini"_s, u"dvremind.ini"_s, u"fifo"_s, u"sub"_s}));
}

TEST_F(SafeWrite, OwnerGroupModeAndAccessListSurviveARewrite)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another account needs root";
    const QString file = tree + u"/archive.ini"_s;
    writeBytes(file, "alt");
    ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 1001, 1002), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);
    bool acl = false;
    runProgram(u"setfacl"_s, {u"-m"_s, u"u:1003:rw"_s, file}, &acl);

    ASSERT_OK(FileIo::writeAtomic(file, QByteArray("neu")));
    const Stat s = lstatOf(file);
    EXPECT_EQ(s.uid, uid_t(1001));
    EXPECT_EQ(s.gid, gid_t(1002));
    EXPECT_EQ(s.mode & 0707, mode_t(0600)) << "the group bits show the access list's mask";
    if (acl) {
        EXPECT_TRUE(runProgram(u"getfacl"_s, {u"-cn"_s, file}).contains(u"user:1003:rw-"_s));
    }
    EXPECT_EQ(readBytes(file), "neu");

    // A new file takes owner, group and mode of its model.
    const QString model = tree + u"/archive.dat"_s;
    writeBytes(model, "");
    ASSERT_EQ(::chown(QFile::encodeName(model).constData(), 1001, 1002), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(model).constData(), 0660), 0);
    FileIo::AtomicWrite how;
    how.newFileModel = model;
    if (acl)
        runProgram(u"setfacl"_s, {u"-m"_s, u"u:1004:r"_s, model});
    // The same from the model read once for many writes.
    auto read = FileIo::readNewFileModel(model);
    ASSERT_OK(read);
    ASSERT_TRUE(read->has_value());
    FileIo::AtomicWrite once;
    once.model = &**read;
    ASSERT_OK(FileIo::writeAtomic(tree + u"/access.ini"_s, QByteArrayView(), how));
    ASSERT_OK(FileIo::writeAtomic(tree + u"/once.ini"_s, QByteArrayView(), once));
    for (const QString& written : QStringList{tree + u"/access.ini"_s, tree + u"/once.ini"_s}) {
        SCOPED_TRACE(written.toStdString());
        const Stat n = lstatOf(written);
        EXPECT_EQ(n.uid, uid_t(1001));
        EXPECT_EQ(n.gid, gid_t(1002));
        EXPECT_EQ(n.mode, mode_t(0660));
        if (acl) {
            EXPECT_TRUE(runProgram(u"getfacl"_s, {u"-cn"_s, written}).contains(u"user:1004:r--"_s));
        }
    }

    // A model that is a link lends nothing: the new file takes the plain mode, not the target's.
    const QString linked = tree + u"/linked.dat"_s;
    link(model, linked);
    how.newFileModel = linked;
    how.newMode = 0604;
    auto fromLink = FileIo::readNewFileModel(linked);
    ASSERT_OK(fromLink);
    EXPECT_FALSE(fromLink->has_value());
    ASSERT_OK(FileIo::writeAtomic(tree + u"/other.ini"_s, QByteArrayView(), how));
    const Stat o = lstatOf(tree + u"/other.ini"_s);
    EXPECT_EQ(o.uid, ::geteuid());
    EXPECT_EQ(o.mode, mode_t(0604));
    if (acl) {
        EXPECT_FALSE(runProgram(u"getfacl"_s, {u"-cn"_s, tree + u"/other.ini"_s}).contains(u"user:1004"_s));
    }

    // A model without a list gives the new file none, whatever default list its folder hands out.
    if (acl) {
        const QString sub = tree + u"/vorgabe"_s;
        ASSERT_TRUE(QDir().mkpath(sub));
        runProgram(u"setfacl"_s, {u"-d"_s, u"-m"_s, u"u:1005:rw"_s, sub});
        const QString plain = sub + u"/archive.dat"_s;
        writeBytes(plain, "");
        runProgram(u"setfacl"_s, {u"-b"_s, plain});
        ASSERT_EQ(::chmod(QFile::encodeName(plain).constData(), 0640), 0);
        how.newFileModel = plain;
        auto plainRead = FileIo::readNewFileModel(plain);
        ASSERT_OK(plainRead);
        ASSERT_TRUE(plainRead->has_value());
        once.model = &**plainRead;
        ASSERT_OK(FileIo::writeAtomic(sub + u"/neu.ini"_s, QByteArrayView(), how));
        ASSERT_OK(FileIo::writeAtomic(sub + u"/once.ini"_s, QByteArrayView(), once));
        for (const QString& written : QStringList{sub + u"/neu.ini"_s, sub + u"/once.ini"_s}) {
            SCOPED_TRACE(written.toStdString());
            EXPECT_FALSE(runProgram(u"getfacl"_s, {u"-cn"_s, written}).contains(u"user:1005"_s));
            EXPECT_EQ(lstatOf(written).mode, mode_t(0640));
        }
    }
}

TEST_F(SafeWrite, AnAdministratorInTheServersGroupRewritesOnlyWhereTheOwnerKeepsItsAccess)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "switching accounts needs root";
    // The server's account, another account, and the administrator, who is in the server's group only.
    const auto account = [](const char* name) {
        const passwd* pw = ::getpwnam(name); // a static buffer: copied at once
        return pw ? std::optional(std::pair(pw->pw_uid, pw->pw_gid)) : std::nullopt;
    };
    const auto server = account("daemon"), stranger = account("bin"), admin = account("nobody");
    if (!server || !stranger || !admin)
        GTEST_SKIP() << "the accounts daemon, bin and nobody are needed";
    const auto [serverUid, serverGid] = *server;
    const auto [adminUid, adminGid] = *admin;
    const uid_t strangerUid = stranger->first;
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    ASSERT_EQ(::chown(QFile::encodeName(tree).constData(), serverUid, serverGid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(tree).constData(), 02770), 0);
    bool haveSetfacl = false;
    runProgram(u"setfacl"_s, {u"--version"_s}, &haveSetfacl);

    struct Case
    {
        const char* what;
        uid_t owner;
        mode_t mode;
        QString acl;
        bool rewritten;
    } cases[] = {
        {"owner in the group, the group with the owner's rights", serverUid, 0660, {}, true},
        {"the group without the owner's write right", serverUid, 0640, {}, false},
        {"an access list that could decide otherwise", serverUid, 0660, u"u:%1:r"_s.arg(strangerUid), false},
        {"an owner outside the group", strangerUid, 0660, {}, false},
    };
    const QString file = tree + u"/archive.ini"_s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.acl.isEmpty() && !haveSetfacl)
            continue;
        QFile::remove(file);
        writeBytes(file, "alt");
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), c.owner, serverGid), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.mode), 0);
        if (!c.acl.isEmpty())
            runProgram(u"setfacl"_s, {u"-m"_s, c.acl, file});
        const pid_t pid = ::fork();
        if (pid == 0) {
            const gid_t groups[] = {serverGid};
            if (::setgroups(1, groups) != 0 || ::setgid(adminGid) != 0 || ::setuid(adminUid) != 0)
                ::_exit(2);
            ::_exit(FileIo::writeAtomic(file, QByteArray("neu")) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.rewritten ? 0 : 1);
        EXPECT_EQ(readBytes(file), c.rewritten ? "neu" : "alt");
        const Stat s = lstatOf(file);
        EXPECT_EQ(s.uid, c.rewritten ? adminUid : c.owner);
        EXPECT_EQ(s.gid, serverGid);
        EXPECT_EQ(s.mode & 0777, c.mode);
        EXPECT_EQ(QDir(tree).entryList(QDir::Files | QDir::Hidden), QStringList{u"archive.ini"_s}) << "no litter";
    }
}

// A name the caller knows to be free is written without a look at it, but never taken from a file or
// link that lies there after all.
TEST_F(SafeWrite, ANameKnownFreeIsNeverTakenFromWhatLiesThereAfterAll)
{
    writeBytes(tree + u"/da"_s, "alt");
    link(victim, tree + u"/verweis"_s);
    FileIo::AtomicWrite how;
    how.within = tree;
    how.knownNew = true;
    for (const QString& name : {u"da"_s, u"verweis"_s}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(FileIo::writeAtomic(tree + u'/' + name, QByteArray("neu"), how).has_value());
    }
    EXPECT_EQ(readBytes(tree + u"/da"_s), "alt");
    EXPECT_TRUE(lstatOf(tree + u"/verweis"_s).link);
    ASSERT_OK(FileIo::writeAtomic(tree + u"/frei"_s, QByteArray("neu"), how));
    EXPECT_EQ(readBytes(tree + u"/frei"_s), "neu");
    EXPECT_EQ(QDir(tree).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 3) << "no litter";
    expectVictimUntouched();
}

// Inside a deferred scope new files in a folder the caller holds open are made ahead on a thread of
// their own: one made for one folder or owner is never handed out for another.
TEST_F(SafeWrite, AFileMadeAheadGoesOnlyToItsOwnFolderAndOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "switching accounts needs root";
    const passwd* pw = ::getpwnam("nobody");
    const group* gr = ::getgrnam("daemon");
    if (!pw || !gr)
        GTEST_SKIP() << "the account nobody and the group daemon are needed";
    const uid_t nobodyUid = pw->pw_uid;
    const gid_t nobodyGid = pw->pw_gid, daemonGid = gr->gr_gid;
    // b hands its group to what is made in it; both are open to nobody.
    const QString a = tree + u"/a"_s, b = tree + u"/b"_s;
    ASSERT_TRUE(QDir().mkpath(a) && QDir().mkpath(b));
    for (const QString& f : {root.path(), tree})
        ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(a).constData(), 0777), 0);
    ASSERT_EQ(::chown(QFile::encodeName(b).constData(), 0, daemonGid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(b).constData(), 02777), 0);
    const UniqueFd fa(::open(QFile::encodeName(a).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const UniqueFd fb(::open(QFile::encodeName(b).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(fa.get(), 0);
    ASSERT_GE(fb.get(), 0);

    FileIo::DeferredSync scope;
    int n = 0;
    const auto write = [&](const QString& folder, int fd) {
        const QString path = folder + u"/f"_s + QString::number(++n);
        FileIo::AtomicWrite how;
        how.knownNew = true;
        how.folder = fd;
        const auto written = FileIo::writeAtomic(path, QByteArray("neu"), how);
        EXPECT_TRUE(written.has_value()) << (written ? QString() : written.error().text).toStdString();
        return lstatOf(path);
    };
    // A few in a, with time for files to be made ahead there.
    const auto primeA = [&] {
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(write(a, fa.get()).gid, gid_t(0));
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    };
    primeA();
    EXPECT_EQ(write(b, fb.get()).gid, daemonGid) << "made in b, not ahead in a";
    primeA();
    ASSERT_EQ(::setegid(nobodyGid), 0);
    ASSERT_EQ(::seteuid(nobodyUid), 0);
    const Stat asNobody = write(a, fa.get());
    ASSERT_EQ(::seteuid(0), 0);
    ASSERT_EQ(::setegid(0), 0);
    EXPECT_EQ(asNobody.uid, nobodyUid) << "made by nobody, not ahead by root";
    EXPECT_EQ(asNobody.gid, nobodyGid);
    EXPECT_EQ(readBytes(a + u"/f1"_s), "neu");
    EXPECT_EQ(QDir(a).entryList(QDir::Files | QDir::Hidden).size(), 7) << "no litter";
}

TEST_F(SafeWrite, WithinRefusesAFolderThatLeadsOutside)
{
    link(outside, tree + u"/aus"_s);
    link(tree, tree + u"/sub/schleife"_s);
    FileIo::AtomicWrite how;
    how.within = tree;
    struct Case
    {
        QString path;
        bool written;
    };
    const Case cases[] = {
        {tree + u"/archive.dir"_s, true},
        {tree + u"/sub/archive.dir"_s, true},
        {tree + u"/sub/schleife/sub/archive.add"_s, true}, // a link that stays inside
        {tree + u"/aus/archive.dir"_s, false},
        {tree + u"/aus/victim"_s, false},
        {tree + u"/sub/../../outside/victim"_s, false},
        {tree + u"/../outside/neu"_s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(FileIo::writeAtomic(c.path, QByteArray("x"), how).has_value(), c.written);
        EXPECT_EQ(FileIo::openForWrite(c.path, true, 0644, tree).has_value(), c.written);
        // A folder made there is made only where a file may be.
        const QString made = c.path + u".d"_s;
        EXPECT_EQ(FileIo::makeFolder(made, tree).has_value(), c.written);
        EXPECT_EQ(QFileInfo(made).isDir(), c.written);
    }
    EXPECT_TRUE(FileIo::makeFolder(tree + u"/sub"_s, tree).has_value()) << "an existing folder is fine";
    EXPECT_FALSE(FileIo::makeFolder(tree + u"/aus"_s, tree).has_value()) << "a link is no folder";
    expectVictimUntouched();
}

TEST_F(SafeWrite, APositionedWriteRefusesAFileWithASecondName)
{
    // archive.dat as a second name of the file outside, and archive.add with a second name elsewhere:
    // written in place, either would change what the other name shows.
    const QString elsewhere = root.filePath(u"anderswo"_s);
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_EQ(::link(QFile::encodeName(victim).constData(), QFile::encodeName(tree + u"/archive.dat"_s).constData()),
              0);
    writeBytes(tree + u"/archive.add"_s, "eigen");
    ASSERT_EQ(::link(QFile::encodeName(tree + u"/archive.add"_s).constData(),
                     QFile::encodeName(elsewhere + u"/zweitname"_s).constData()),
              0);
    for (const QString& name : {u"archive.dat"_s, u"archive.add"_s}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = tree + u'/' + name;
        for (const QString& within : {QString(), tree}) {
            auto fd = FileIo::openForWrite(path, true, 0644, within);
            ASSERT_FALSE(fd.has_value());
            EXPECT_EQ(fd.error().number, FileIo::WriteFailed);
            EXPECT_TRUE(fd.error().text.contains(u"harte Verknüpfung"_s)) << fd.error().text.toStdString();
            EXPECT_FALSE(FileIo::HeldFile::open(path, within).has_value());
        }
    }
    EXPECT_EQ(readBytes(elsewhere + u"/zweitname"_s), "eigen");
    // A rewrite by rename breaks the link off and leaves the other name as it was.
    ASSERT_OK(FileIo::writeAtomic(tree + u"/archive.dat"_s, QByteArray("neu"), 0644));
    EXPECT_EQ(readBytes(tree + u"/archive.dat"_s), "neu");
    ASSERT_OK(FileIo::openForWrite(tree + u"/archive.dat"_s, false, 0644, tree));
    expectVictimUntouched();
}

TEST_F(SafeWrite, ARemovedTreeTakesNothingALinkLeadsTo)
{
    // Files, a folder its owner may not write and links to what lies outside, inside the tree removed.
    const QString gone = tree + u"/weg"_s;
    ASSERT_TRUE(QDir().mkpath(gone + u"/zu/tief"_s));
    writeBytes(gone + u"/a"_s, "a");
    writeBytes(gone + u"/zu/tief/b"_s, "b");
    link(outside, gone + u"/zu/aus"_s);
    link(victim, gone + u"/opfer"_s);
    ASSERT_EQ(::chmod(QFile::encodeName(gone + u"/zu"_s).constData(), 0500), 0);
    link(outside, tree + u"/verweis"_s);
    link(outside, tree + u"/aus"_s);
    writeBytes(tree + u"/datei"_s, "d");
    ASSERT_TRUE(QDir().mkpath(tree + u"/leer"_s));
    struct Case
    {
        const char* what;
        QString path;
        QString within;
        bool removed;
    };
    const Case cases[] = {
        {"a tree with links inside", gone, tree, true},
        {"a link at the path: the link alone", tree + u"/verweis"_s, {}, true},
        {"a file at the path", tree + u"/datei"_s, tree, true},
        {"a trailing separator", tree + u"/leer/"_s, tree, true},
        {"missing", tree + u"/fehlt"_s, tree, true},
        {"missing with its folder", tree + u"/fehlt/auch"_s, tree, true},
        {"below a link leading outside", tree + u"/aus/victim"_s, tree, false},
        {"climbing out", tree + u"/sub/../../outside/victim"_s, tree, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = FileIo::removeTree(c.path, c.within);
        EXPECT_EQ(r.has_value(), c.removed) << (r ? std::string() : r.error().text.toStdString());
        if (c.removed) {
            EXPECT_FALSE(lstatOf(c.path).exists);
        }
    }
    EXPECT_TRUE(lstatOf(tree + u"/aus"_s).link);
    expectVictimUntouched();
}

TEST_F(SafeWrite, ANewFileIsMadeOnlyWhereNoNameIs)
{
    link(victim, tree + u"/verweis"_s);
    link(tree + u"/ziel"_s, tree + u"/tot"_s); // a dangling link would make its target
    writeBytes(tree + u"/da"_s, "da");
    for (const QString& name : {u"verweis"_s, u"tot"_s, u"da"_s}) {
        SCOPED_TRACE(name.toStdString());
        const auto fd = FileIo::openNew(tree + u'/' + name, 0600);
        ASSERT_FALSE(fd.has_value());
        EXPECT_EQ(fd.error().number, FsError::FileExists);
    }
    EXPECT_FALSE(lstatOf(tree + u"/ziel"_s).exists);
    EXPECT_EQ(readBytes(tree + u"/da"_s), "da");
    EXPECT_EQ(FileIo::openNew(tree + u"/fehlt/neu"_s).error().number, FsError::PathNotFound);

    auto fd = FileIo::openNew(tree + u"/neu"_s, 0600);
    ASSERT_OK(fd);
    ASSERT_OK(FileIo::writeFully(fd->get(), "neu", 3, 0, tree + u"/neu"_s));
    EXPECT_EQ(fd->close(), 0);
    EXPECT_EQ(readBytes(tree + u"/neu"_s), "neu");
    EXPECT_EQ(lstatOf(tree + u"/neu"_s).mode, mode_t(0600));
    expectVictimUntouched();
}

TEST_F(SafeWrite, ReadsWithinARootOpenOnlyRegularFilesInFoldersBeneathIt)
{
    writeBytes(tree + u"/sub/daten"_s, "daten");
    link(victim, tree + u"/sub/verweis"_s);
    link(tree + u"/sub/fehlt"_s, tree + u"/sub/tot"_s);
    link(outside, tree + u"/aus"_s);
    link(tree, tree + u"/sub/schleife"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(tree + u"/sub/fifo"_s).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(tree + u"/sub/ordner"_s));
    const QString named = root.filePath(u"benannt"_s);
    link(tree, named);
    struct Case
    {
        QString path;
        std::optional<QByteArray> bytes; ///< nullopt: the file does not exist
        bool fails = false;
    };
    const Case cases[] = {
        {u"/sub/daten"_s, QByteArray("daten")},
        {u"/sub/schleife/sub/daten"_s, QByteArray("daten")}, // a link on the way that stays inside
        {u"/sub/fehlt"_s, std::nullopt},
        {u"/fehlt/daten"_s, std::nullopt},
        {u"/sub/verweis"_s, std::nullopt, true},
        {u"/sub/tot"_s, std::nullopt, true},
        {u"/sub/fifo"_s, std::nullopt, true},
        {u"/sub/ordner"_s, std::nullopt, true},
        {u"/aus/victim"_s, std::nullopt, true},
        {u"/sub/../../outside/victim"_s, std::nullopt, true},
    };
    // The root as it is and as named through a link read alike.
    for (const QString& base : {tree, named}) {
        const FileIo::TreeRoot within(base);
        for (const Case& c : cases) {
            SCOPED_TRACE(QString(base + c.path).toStdString());
            auto read = within.readAll(base + c.path);
            ASSERT_EQ(read.has_value(), !c.fails) << (read ? std::string() : read.error().text.toStdString());
            if (!c.fails) {
                EXPECT_EQ(*read, c.bytes);
            }
            auto head = within.readHead(base + c.path, 3);
            EXPECT_EQ(head.has_value(), !c.fails);
            if (c.fails) {
                EXPECT_EQ(read.error().number, FileIo::ReadFailed);
                EXPECT_FALSE(read.error().text.contains(u"geheim"_s));
            }
        }
        EXPECT_TRUE(within.readAll(base + u"/sub/verweis"_s).error().text.contains(u"Verknüpfung"_s));
        EXPECT_EQ(within.readHead(base + u"/sub/daten"_s, 3).value(), "dat");
    }
}

TEST(RealPath, DotDotAndLinksAreResolvedBeforeAnyComparison)
{
    QTemporaryDir root;
    const QString t = root.path();
    ASSERT_TRUE(QDir().mkpath(t + u"/a/b/c"_s));
    ASSERT_TRUE(QDir().mkpath(t + u"/a/bc"_s));
    ASSERT_TRUE(QDir().mkpath(t + u"/x"_s));
    ASSERT_TRUE(QDir().mkpath(t + u"/Gross/klein"_s));
    ASSERT_TRUE(QDir().mkpath(t + u"/gross"_s));
    link(t + u"/a"_s, t + u"/a/b/hoch"_s); // to an ancestor
    link(t + u"/x"_s, t + u"/a/aus"_s);    // out of a
    link(u"."_s, t + u"/a/hier"_s);        // a loop onto its own folder
    link(t + u"/nirgends"_s, t + u"/a/tot"_s);

    struct Case
    {
        QString path, base;
        bool within, below;
    };
    const Case cases[] = {
        {u"a/b/c"_s, u"a/b"_s, true, true},           {u"a/b"_s, u"a/b"_s, true, false},
        {u"a/b/"_s, u"A/B"_s, true, false},        // case and a trailing separator
        {u"a/bc"_s, u"a/b"_s, false, false},       // a sibling whose name begins with the base
        {u"a/b/c/.."_s, u"a/b/c"_s, false, false}, // a child's record naming its parent
        {u"a/b/../bc"_s, u"a/b"_s, false, false},  // one naming a sibling
        {u"a/b/./c/"_s, u"a/b"_s, true, true},        {u"a/b/hoch"_s, u"a/b"_s, false, false}, // a link to an ancestor
        {u"a/b/hoch/b/c"_s, u"a/b"_s, true, true},    {u"a/aus"_s, u"a"_s, false, false},      // a link leading out
        {u"a/hier"_s, u"a"_s, true, false},           // a loop is its own folder
        {u"a/tot/x"_s, u"a"_s, true, true},           // a dangling link: text below it
        {u"a/neu/y"_s, u"a"_s, true, true},           // not there (yet)
        {u"gross/klein"_s, u"Gross"_s, false, false}, // names that differ in case only are two folders
        {u"A/B/c"_s, u"a/b"_s, true, true},           // a spelling that exists once matches it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString(c.path + u" | "_s + c.base).toStdString());
        const QString p = t + u'/' + c.path, b = t + u'/' + c.base;
        EXPECT_EQ(RealPath::isWithin(p, b), c.within);
        EXPECT_EQ(RealPath::isBelow(p, b), c.below);
    }
    EXPECT_EQ(RealPath::resolve(t + u"/a/b/c/../../aus/z"_s), QDir(t + u"/x"_s).canonicalPath() + u"/z"_s);
    // Paths as spelled and paths with a link or another spelling in them resolve alike.
    const QString abc = QDir(t + u"/a/b/c"_s).canonicalPath();
    for (const QString& spelled : {u"/a/b/c"_s, u"/a/b/hoch/b/c"_s, u"/A/B/c"_s, u"/a/hier/b/c"_s, u"/a/b/c/"_s}) {
        SCOPED_TRACE(spelled.toStdString());
        EXPECT_EQ(RealPath::resolve(t + spelled), abc);
    }
    EXPECT_EQ(RealPath::resolve(t + u"/a/b/hoch"_s), QDir(t + u"/a"_s).canonicalPath());
    EXPECT_EQ(RealPath::resolve(u"/../x"_s), std::nullopt);
    EXPECT_EQ(RealPath::resolve(u"relativ/x"_s), std::nullopt);
    EXPECT_EQ(FileId::of(t + u"/a/hier"_s), FileId::of(t + u"/a"_s));
    EXPECT_NE(FileId::ofLink(t + u"/a/hier"_s), FileId::of(t + u"/a"_s));
}

TEST(RealPath, AResolvedPathKeepsOrFollowsLinksAndTakesOnlyAnUnambiguousSpelling)
{
    QTemporaryDir tmp;
    const QString t = QDir(tmp.path()).canonicalPath();
    ASSERT_TRUE(QDir().mkpath(t + u"/echt/Akte"_s));
    ASSERT_TRUE(QDir().mkpath(t + u"/zwei/Post"_s));
    ASSERT_TRUE(QDir().mkpath(t + u"/zwei/POST"_s));
    ASSERT_EQ(
        ::symlink(QFile::encodeName(t + u"/echt"_s).constData(), QFile::encodeName(t + u"/verweis"_s).constData()), 0);
    using RealPath::Chase;
    struct Case
    {
        QString path;
        std::optional<QString> links, spelling;
    };
    const Case cases[] = {
        {u"/verweis/akte"_s, t + u"/echt/Akte"_s, t + u"/verweis/Akte"_s},
        {u"/VERWEIS/./Akte/../akte"_s, t + u"/echt/Akte"_s, t + u"/verweis/Akte"_s},
        {u"/verweis/akte/neu"_s, t + u"/echt/Akte/neu"_s, std::nullopt},
        // Two names match "post": neither is taken for it.
        {u"/zwei/post/x"_s, t + u"/zwei/post/x"_s, std::nullopt},
        {u"/zwei/Post"_s, t + u"/zwei/Post"_s, t + u"/zwei/Post"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(RealPath::resolve(t + c.path), c.links);
        FileSig seen;
        EXPECT_EQ(RealPath::resolve(t + c.path, Chase::Spelling, &seen), c.spelling);
        EXPECT_EQ(seen.exists, c.spelling == t + c.path) << "the signature only of what exists as written";
    }
    // Only a text already in the form its names make is taken as it stands.
    for (const QString& spelled :
         {u"/zwei//Post"_s, u"/zwei/Post/"_s, u"/zwei/./Post"_s, u"/zwei/x/../Post"_s, u"\\zwei\\Post"_s}) {
        SCOPED_TRACE(spelled.toStdString());
        EXPECT_EQ(RealPath::resolve(t + spelled, Chase::Spelling), t + u"/zwei/Post"_s);
    }
    EXPECT_EQ(RealPath::caseMatch(t + u"/echt"_s, u"AKTE"_s), u"Akte"_s);
    EXPECT_EQ(RealPath::caseMatch(t + u"/zwei"_s, u"post"_s), std::nullopt);
    EXPECT_EQ(RealPath::caseMatch(t + u"/fehlt"_s, u"x"_s), std::nullopt);
}

TEST(RealPath, AListingThroughAHeldFolderMatchesAsTheRuleDoes)
{
    // Entries of ASCII alone are weighed without being decoded; the others by the rule itself.
    QTemporaryDir tmp;
    const QString t = tmp.path();
    for (const QString& n : {u"Archive.DIR"_s, u"archive.dix"_s, u"archive.dirx"_s, u"\u212Aarte"_s, u"Post"_s,
                             u"POST"_s, u"\u017Fo"_s, u"Grüße"_s})
        ASSERT_TRUE(QDir().mkpath(t + u'/' + n));
    const UniqueFd held(::open(QFile::encodeName(t).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(held.get(), 0);
    struct Case
    {
        QString name;
        std::optional<QString> match;
    };
    const Case cases[] = {
        {u"archive.dir"_s, u"Archive.DIR"_s},
        {u"ARCHIVE.DI"_s, std::nullopt}, // shorter
        {u"karte"_s, u"\u212Aarte"_s},   // the Kelvin sign folds to k
        {u"post"_s, std::nullopt},       // two spellings: none
        {u"SO"_s, u"\u017Fo"_s},         // long s
        {u"GRÜSSE"_s, std::nullopt},     // folding is letter by letter
        {u"grüße"_s, u"Grüße"_s},
        {u"fehlt"_s, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(FileIo::TreeRoot::caseMatchIn(held.get(), c.name), c.match);
        EXPECT_EQ(RealPath::caseMatch(t, c.name), c.match);
    }
}

TEST(RealPath, APathLiesWhereItLeadsNeverWhereItsTextBegins)
{
    QTemporaryDir root;
    const QString t = root.path();
    ASSERT_TRUE(QDir().mkpath(t + u"/a/b/c"_s));
    ASSERT_TRUE(QDir().mkpath(t + u"/a/bc"_s));
    link(t + u"/a/b"_s, t + u"/l"_s);
    link(t + u"/a"_s, t + u"/a/b/hoch"_s);
    using P = RealPath::Place;
    struct Case
    {
        QString path, base; // below t unless absolute
        P place;
    };
    const Case cases[] = {
        {u"a/b"_s, u"a"_s, P::Below},
        {u"a/b/c"_s, u"a"_s, P::Below},
        {u"a"_s, u"a"_s, P::Same},
        {u"a/"_s, u"a"_s, P::Same}, // trailing separators
        {u"a/b//"_s, u"a/"_s, P::Below},
        {u"a/bc"_s, u"a/b"_s, P::Outside}, // its name begins with the base's: beside it, not below
        {u"a/bc/fehlt"_s, u"a/b"_s, P::Outside},
        {u"a"_s, u"a/b"_s, P::Outside}, // above
        {u"A/B"_s, u"a"_s, P::Below},   // names ignoring case where only one spelling exists
        {u"a/B/C"_s, u"A/b"_s, P::Below},
        {u"a/b/.."_s, u"a"_s, P::Same}, // ".." as text first
        {u"a/b/../bc"_s, u"a/b"_s, P::Outside},
        {u"l/c"_s, u"a/b"_s, P::Below}, // links lead where they point
        {u"l"_s, u"a/b"_s, P::Same},
        {u"a/b/c"_s, u"l"_s, P::Below},
        {u"a/b/hoch"_s, u"a/b"_s, P::Outside}, // a link to an ancestor lies above
        {u"a/b/hoch/bc"_s, u"a"_s, P::Below},
        {u"a/fehlt/x"_s, u"a"_s, P::Below}, // what does not exist is compared as written
        {u"/"_s, u"/"_s, P::Same},          // the root itself
        {u"a"_s, u"/"_s, P::Below},
        {u"/"_s, u"a"_s, P::Outside},
        {u"relativ"_s, u"a"_s, P::Unresolved},
        {u"/.."_s, u"/"_s, P::Unresolved}, // above "/"
    };
    const auto full = [&](const QString& p) {
        return p.startsWith(u'/') ? p : p == u"relativ" ? p : QString(t + u'/' + p);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString(c.path + u" | "_s + c.base).toStdString());
        const QString path = full(c.path), base = full(c.base);
        EXPECT_EQ(RealPath::place(path, base), c.place);
        EXPECT_EQ(RealPath::isBelow(path, base), c.place == P::Below);
        EXPECT_EQ(RealPath::isWithin(path, base), c.place == P::Below || c.place == P::Same);
        EXPECT_EQ(RealPath::isSame(path, base), c.place == P::Same);
    }
}

TEST(RealPath, AChildIsToldByIdentityHoweverDeepItLies)
{
    QTemporaryDir root;
    const QString t = root.path();
    ASSERT_TRUE(QDir().mkpath(t + u"/a/b/c"_s));
    link(t + u"/a"_s, t + u"/a/b/hoch"_s);
    link(t + u"/a/b"_s, t + u"/l"_s);
    // Folders deeper than a path may be: names of 200 characters, each level reached through a
    // link that leads through the one above.
    const QString name(200, u'n');
    ASSERT_TRUE(QDir().mkpath(t + u"/k"_s));
    link(t + u"/a/b/c"_s, t + u"/k/0"_s);
    for (int i = 1; i <= 25; ++i) {
        ASSERT_TRUE(QDir().mkdir(t + u"/k/"_s + QString::number(i - 1) + u'/' + name));
        link(QString::number(i - 1) + u'/' + name, t + u"/k/"_s + QString::number(i));
    }
    struct Case
    {
        QString path, base;
        bool child;
    };
    const Case cases[] = {
        {u"a/b"_s, u"a"_s, true},        {u"A/b"_s, u"a"_s, false}, // no other spelling: that is isBelow's work
        {u"a/b/c"_s, u"a"_s, false},     {u"a"_s, u"a"_s, false},          {u"l/c"_s, u"a/b"_s, true},
        {u"a/b/c"_s, u"l"_s, true},      {u"a/b/hoch"_s, u"a/b"_s, false}, // a link to an ancestor
        {u"a/b/hoch/b"_s, u"a"_s, true}, {u"a/b/c/.."_s, u"a"_s, true},    // ".." as text first, as everywhere
        {u"l/.."_s, u"a"_s, false},      {u"a/fehlt"_s, u"a"_s, false},    {u"k/1"_s, u"a/b/c"_s, true},
        {u"k/25"_s, u"k/24"_s, true},    {u"k/25"_s, u"k/23"_s, false},    {u"k/24"_s, u"k/25"_s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString(c.path + u" | "_s + c.base).toStdString());
        EXPECT_EQ(RealPath::isChildOf(t + u'/' + c.path, t + u'/' + c.base), c.child);
    }
    // No path reaches the deepest folders: they go from the bottom up, each through its link.
    for (int i = 25; i >= 1; --i) {
        ASSERT_EQ(::unlink(QFile::encodeName(t + u"/k/"_s + QString::number(i)).constData()), 0);
        ASSERT_EQ(::rmdir(QFile::encodeName(t + u"/k/"_s + QString::number(i - 1) + u'/' + name).constData()), 0);
    }
}

TEST(ChangeLog, ChangesSinceACountAreListedOnceEachUntilTheLogForgetsThem)
{
    // The store's caches trust what they saw while this says exactly what changed since.
    const quint64 start = FileIo::changes();
    {
        const FileIo::Changing outer(u"/t/a"_s);
        const FileIo::Changing inner(u"/t/a"_s); // a nested step on the same file
    }
    {
        const FileIo::Changing rename(u"/t/b"_s, u"/t/c"_s);
    }
    const quint64 mid = FileIo::changes();
    {
        const FileIo::Changing again(u"/t/d"_s);
    }
    struct Case
    {
        quint64 since;
        QStringList listed; // in any order, each once
    };
    const Case cases[] = {
        {start, {u"/t/a"_s, u"/t/b"_s, u"/t/c"_s, u"/t/d"_s}},
        {mid, {u"/t/d"_s}},
        {FileIo::changes(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "since " << c.since - start);
        QStringList paths;
        ASSERT_TRUE(FileIo::changedSince(c.since, paths));
        QStringList unique = paths;
        unique.removeDuplicates();
        EXPECT_EQ(unique.size(), c.listed.size()) << "each path once, or close to it";
        EXPECT_LE(paths.size(), 2 * c.listed.size()) << "not once per start and end of every step";
        for (const QString& p : c.listed)
            EXPECT_TRUE(paths.contains(p)) << p.toStdString();
    }
    for (int i = 0; i < 300; ++i)
        const FileIo::Changing many(u"/t/n%1"_s.arg(i));
    QStringList paths;
    EXPECT_FALSE(FileIo::changedSince(mid, paths)) << "more changes since than the log holds";
}

TEST(FileSig, AnEqualSignatureVouchesForAFileOnlyWhenItsStampsWereClearlyOlderThanItsMoment)
{
    constexpr qint64 ms = 1'000'000;
    constexpr qint64 s = 1000 * ms;
    const qint64 now = qint64(1'790'000'000) * s + 123'456'789; // some moment with nanoseconds
    struct Case
    {
        const char* name;
        qint64 mtime, ctime; // ns since the epoch
        bool settled;
    };
    const Case cases[] = {
        {"nanoseconds, a second before", now - s, now - s, true},
        {"nanoseconds, 5 ms before: within a tick of the kernel's clock", now - 5 * ms, now - 5 * ms, false},
        {"whole seconds, 1.1 s before: the same second or the one before", now - now % s - s, now - now % s - s, false},
        {"whole seconds, 3 s before", now - now % s - 3 * s, now - now % s - 3 * s, true},
        {"modification time set back, changed just now", now - 3600 * s, now - ms, false},
        {"modification time ahead of the clock", now + 3600 * s, now - 3600 * s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct stat st = {};
        st.st_mtim = {time_t(c.mtime / s), long(c.mtime % s)};
        st.st_ctim = {time_t(c.ctime / s), long(c.ctime % s)};
        const FileSig sig = FileSig::of(st, now);
        EXPECT_EQ(sig.settled, c.settled);
        FileSig later = sig;
        later.settled = !sig.settled;
        EXPECT_EQ(sig.vouchesFor(later), c.settled) << "an equal signature proves the file unchanged";
        later.ino += 1;
        EXPECT_FALSE(sig.vouchesFor(later));
    }
    EXPECT_TRUE(FileSig().settled) << "a missing file: what comes later exists";

    // The seam for a file system keeping whole seconds, on a file written just now.
    QTemporaryDir tmp;
    writeBytes(tmp.path() + u"/f"_s, "x");
    const FileSig coarse = [&] {
        const FileIo::FaultScope faults({.wholeSecondStamps = true});
        return FileSig::of(tmp.path() + u"/f"_s);
    }();
    EXPECT_EQ(coarse.mtimeNs % s, 0);
    EXPECT_EQ(coarse.ctimeNs % s, 0);
    EXPECT_FALSE(coarse.settled);
}

TEST(FolderLock, WritesUnderALockGoIntoTheFolderLockedOrNowhere)
{
    // The folder locked is taken from under its name after the lock proved it: swapped for a link
    // to a sibling, exchanged with one, or moved out of the root. Writes and removals under the lock
    // by its name then change nothing, neither where the name leads now nor in the folder locked.
    struct Case
    {
        const char* name;
        std::function<void(const QString& f, const QString& sibling, const QString& outside)> swap;
        QString lockedNow; ///< where the folder locked is afterwards, below the temporary folder
    };
    const auto mv = [](const QString& from, const QString& to) {
        ASSERT_EQ(::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0);
    };
    const Case cases[] = {
        {"Verknüpfung",
         [&](const QString& f, const QString&, const QString&) {
             mv(f, f + u".weg"_s);
             ASSERT_EQ(::symlink("nachbar", QFile::encodeName(f).constData()), 0);
         },
         u"/baum/f.weg"_s},
        {"vertauscht",
         [](const QString& f, const QString& sibling, const QString&) {
             ASSERT_EQ(::renameat2(AT_FDCWD, QFile::encodeName(f).constData(), AT_FDCWD,
                                   QFile::encodeName(sibling).constData(), RENAME_EXCHANGE),
                       0);
         },
         u"/baum/nachbar"_s},
        {"hinaus", [&](const QString& f, const QString&, const QString& outside) { mv(f, outside + u"/f"_s); },
         u"/draussen/f"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        const QString root = tmp.path() + u"/baum"_s;
        const QString f = root + u"/f"_s;
        const QString sibling = root + u"/nachbar"_s;
        const QString outside = tmp.path() + u"/draussen"_s;
        for (const QString& d : {f, sibling, outside})
            ASSERT_TRUE(QDir().mkpath(d));
        writeBytes(sibling + u"/x"_s, "nachbar");
        writeBytes(sibling + u"/y"_s, "nachbar");
        writeBytes(f + u"/y"_s, "eigen");
        auto lock = FolderLock::acquire(f, 1000);
        ASSERT_OK(lock);
        c.swap(f, sibling, outside);
        const FileId locked = (*lock)->id();
        EXPECT_FALSE(
            FileIo::writeAtomic(f + u"/x"_s, QByteArray("neu"), {.within = root, .folderListed = locked}).has_value());
        // It may fail, or find nothing: either way nothing goes.
        (void)FileIo::remove(f + u"/y"_s, root, locked);
        const QString lockedNow = tmp.path() + c.lockedNow;
        EXPECT_EQ(readBytes(lockedNow + u"/y"_s), "eigen");
        EXPECT_FALSE(QFileInfo::exists(lockedNow + u"/x"_s));
        const QString other = c.lockedNow.endsWith(u"/nachbar") ? f : sibling; // the sibling's folder now
        EXPECT_EQ(readBytes(other + u"/x"_s), "nachbar");
        EXPECT_EQ(readBytes(other + u"/y"_s), "nachbar");
    }
}

TEST(FolderLock, ALockThroughAHeldFolderTakesTheFolderListedWhereItWasListedOrNone)
{
    // A walk holds a folder; before the lock another process changes what lies under its name. The
    // lock through the held folder locks the folder listed, and only while it still is the tree's
    // folder of that name; else FolderReplaced, and nothing of the folder under the name is touched.
    struct Case
    {
        const char* name;
        std::function<void(const QString& f, const QString& root, const QString& outside)> change;
        bool locks;
    };
    const auto mv = [](const QString& from, const QString& to) {
        ASSERT_EQ(::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0);
    };
    const auto link = [](const QString& target, const QString& at) {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
    };
    const Case cases[] = {
        {"unverändert", [](const QString&, const QString&, const QString&) {}, true},
        {"neuer Ordner unter dem Namen",
         [&](const QString& f, const QString&, const QString&) {
             mv(f, f + u".alt"_s);
             ASSERT_TRUE(QDir().mkdir(f));
             writeBytes(f + u"/x"_s, "fremd");
         },
         false},
        {"mit dem Nachbarn vertauscht",
         [](const QString& f, const QString& root, const QString&) {
             ASSERT_EQ(::renameat2(AT_FDCWD, QFile::encodeName(f).constData(), AT_FDCWD,
                                   QFile::encodeName(root + u"/nachbar"_s).constData(), RENAME_EXCHANGE),
                       0);
         },
         false},
        {"hinaus, eine Verknüpfung an seiner Stelle",
         [&](const QString& f, const QString&, const QString& outside) {
             mv(f, outside + u"/f"_s);
             link(outside + u"/f"_s, f);
         },
         false},
        {"entfernt", [](const QString& f, const QString&, const QString&) { ASSERT_TRUE(QDir(f).removeRecursively()); },
         false},
        {"im Baum verschoben, eine Verknüpfung an seiner Stelle",
         [&](const QString& f, const QString& root, const QString&) {
             mv(f, root + u"/g"_s);
             link(u"g"_s, f);
         },
         true},
    };
    for (const Case& c : cases) {
        for (const bool keptBefore : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (keptBefore ? ", Sperre behalten" : ""));
            QTemporaryDir tmp;
            const QString root = QFileInfo(tmp.path()).canonicalFilePath() + u"/baum"_s;
            const QString f = root + u"/f"_s;
            const QString outside = QFileInfo(tmp.path()).canonicalFilePath() + u"/draussen"_s;
            for (const QString& d : {f, QString(root + u"/nachbar"_s), outside})
                ASSERT_TRUE(QDir().mkpath(d));
            writeBytes(f + u"/x"_s, "eigen");
            writeBytes(root + u"/nachbar/x"_s, "nachbar");
            const FolderAnchors::Frame held(f);
            ASSERT_TRUE(held.ok());
            const FileId listed = held.id();
            FolderLock::Kept kept;
            if (keptBefore)
                ASSERT_OK(FolderLock::acquire(held, kept, 1000, listed, root));
            c.change(f, root, outside);
            auto lock = FolderLock::acquire(held, kept, 1000, listed, root);
            if (!c.locks) {
                ASSERT_FALSE(lock.has_value());
                if (std::string_view(c.name) != "entfernt") {
                    EXPECT_EQ(lock.error().number, FileIo::FolderReplaced) << lock.error().text.toStdString();
                }
                continue;
            }
            ASSERT_OK(lock);
            EXPECT_EQ((*lock)->id(), listed);
            EXPECT_EQ((*lock)->beneath(), root);
            EXPECT_EQ(FolderAnchors::sig((*lock)->frame(), u"x"_s).size, 5);
        }
    }
    // Listed as another folder than the one held: not that one.
    QTemporaryDir tmp;
    ASSERT_TRUE(QDir().mkpath(tmp.path() + u"/a"_s));
    const FolderAnchors::Frame held(tmp.path() + u"/a"_s);
    EXPECT_ERR(FolderLock::acquire(held, 1000, FileId::of(tmp.path())), FileIo::FolderReplaced);
}
