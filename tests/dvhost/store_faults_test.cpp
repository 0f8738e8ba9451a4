// The store against hostile keys, crafted files, racing processes and killed writes.
#include "dead_writer.h"
#include "descriptor_limit.h"
#include "fixture.h"
#include "record_files.h"

#include "dvhost/dvbatch.h"
#include "dvhost/dvmime.h"
#include "dvhost/storepaths.h"
#include "platform/fs/faultseam.h"
#include "platform/fs/filesystem.h"
#include "platform/fs/filewrite.h"
#include "platform/fs/realpath.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <acl/libacl.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/acl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

using StoreFaults = DemoFixture;

namespace {
// Lists file paths only, in sorted order. QDir::System brings in FIFOs, devices and dangling
// links. Comparing two lists shows files that came or went, but neither changed content nor empty
// folders.
QStringList filesBelow(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    out.sort();
    return out;
}

/**
 * Runs fn in a child process with an alarm, so a read without bound or a blocking open fails the
 * test instead of taking the machine; returns fn's result, or -1 when the child did not finish.
 */
int isolated(const std::function<int()>& fn, int seconds = 20)
{
    const pid_t pid = ::fork();
    // The child leaves through _exit, so the fixture's destructors and the test runner's exit
    // handlers do not run a second time and remove the tree under the parent. An exit status
    // carries eight bits, hence the mask.
    if (pid == 0) {
        ::alarm(unsigned(seconds));
#ifndef __SANITIZE_ADDRESS__
        // Two GiB of address space (2 << 30 bytes) make an endless read fail at allocation. The
        // limit is left out under AddressSanitizer, which reserves far more address space than
        // that for itself.
        const rlimit lim{rlim_t(2) << 30, rlim_t(2) << 30};
        ::setrlimit(RLIMIT_AS, &lim);
#endif
        ::_exit(fn() & 0xFF);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by the alarm or another signal has no exit status, so it yields -1, a value
    // no caller here expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Builds an index record by hand, past the checks of a normal save. The number goes to offset 4,
// and tag3 is the path stored under ArcTag::Folder, which for an entry names its file. The path
// must fit Latin-1, or characters are lost.
ArcRecord entryRecord(quint32 number, const QString& tag3, quint8 format = 1)
{
    ArcRecord r;
    r.setU8(0, format);
    r.setU8(1, 2);
    r.setU32(4, number);
    r.setEntries({{ArcTag::Folder, tag3.toLatin1()}, {ArcTag::Subject, "roh"}});
    return r;
}

// Saves a new mail and returns it as it stands after the save, so callers can read its record
// number and file path. It returns a value, so the fatal ASSERT macros, which need a void
// function, cannot be used here.
DvItem saveMail(DvArchive& a, const QString& subject, const QStringList& attachments = {})
{
    auto it = a.NewItem(DvKind::EMail);
    EXPECT_TRUE(it.has_value());
    EXPECT_TRUE(it->SetSubject(subject).has_value());
    for (const QString& f : attachments)
        EXPECT_TRUE(it->Attachments()->Add(f).has_value());
    auto r = it->Save();
    EXPECT_TRUE(r.has_value()) << (r ? std::string() : r.error().text.toStdString());
    return *it;
}

// A field that cannot be read gives the text of a default value, not a failure.
QString fieldText(const DvItem& it, quint32 id) { return it.Field(id).value_or(DvValue()).toText(); }
} // namespace

// Spells other folders' places through dots, a symbolic link and a crafted record, all starting in
// the common archive the user may read. What counts must be where the folder really lies, not the
// prefix of the key.
TEST_F(StoreFaults, DotDotAndLinksNeverLeaveTheRightsClass)
{
    const QString otherIn = tree.adminIn;
    const QString outside = m_tmp.path() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    // An archive.dat makes this folder look like an archive, so the refusal has to come from its
    // place and not from a missing index.
    writeBytes(outside + QStringLiteral("/archive.dat"), QByteArray());
    ASSERT_EQ(::symlink(QFile::encodeName(otherIn).constData(), QFile::encodeName(common() + "/peek").constData()), 0);
    DvServer b = logon(QStringLiteral("bernd"));
    struct Key
    {
        QString key;
        int expect;
    };
    // The first key climbs out of the common folder with one ".." and down into the
    // administrator's in box. The last climbs three levels, past the tree's root, to the folder
    // made above.
    const QList<Key> keys = {
        {common() + QStringLiteral("/../user/") + tree.adminUid + QStringLiteral("/in"), DvErr::NoAccess},
        {common() + QStringLiteral("/./../SYSTEM"), DvErr::NoAccess},
        {common() + QStringLiteral("/peek"), DvErr::NoAccess},
        {common() + QStringLiteral("/../../../outside"), DvErr::ArchiveNotFound}, // outside the tree: no archive at all
    };
    const QStringList before = filesBelow(m_tmp.path());
    for (const Key& k : keys) {
        SCOPED_TRACE(k.key.toStdString());
        // Both look-ups must give the same error, or one would answer where the other refuses.
        EXPECT_ERR(b.GetArchive(k.key), k.expect);
        EXPECT_ERR(b.GetArchiveByDir(k.key), k.expect);
    }
    // A record naming the other tree through ".." opens nothing either.
    const QString dir = common() + QStringLiteral("/archive.dir");
    QByteArray bytes = readBytes(dir);
    ArcRecord spy;
    spy.setU8(3, 1);
    spy.setEntries({{ArcTag::Folder, (common() + QStringLiteral("/../user/") + tree.adminUid + "/in").toLatin1()},
                    {ArcTag::Name, "Spion"}});
    // The crafted record is added behind the real ones, as raw bytes, so the entries already in
    // the file stay as they were.
    writeBytes(dir, bytes + spy.bytes());
    EXPECT_ERR(b.GetArchive(QStringLiteral("Archive/Allgemein/Spion")), DvErr::NoAccess);
    auto subs = b.GetArchiveByType(2)->SubArchives();
    ASSERT_OK(subs);
    for (int i = 0; i < subs->Count(); ++i)
        EXPECT_NE(subs->Item(i)->DisplayName().value(), QStringLiteral("Spion"));
    // The administrator still reaches the folder a dotted key names.
    auto viaDots = srv.GetArchive(keys[0].key);
    // This shows that the dotted key does resolve: the refusal above concerned the user's rights,
    // not the spelling. The ID returned is the folder's plain path.
    ASSERT_OK(viaDots);
    EXPECT_EQ(viaDots->ArchiveID().value(), otherIn);
    writeBytes(dir, bytes);
    EXPECT_EQ(filesBelow(m_tmp.path()), before);
}

// The parent plays a save holding the folder lock, and the child tries to delete the archive
// meanwhile. The delete must look for entries only once it has the lock; a count taken before
// waiting would miss the one appended here.
TEST_F(StoreFaults, DeletingAnArchiveWaitsForASaveInProgress)
{
    auto made = archive(common()).CreateSubArchive(QStringLiteral("Wettlauf{WETTLAUF}"));
    ASSERT_OK(made);
    // The part in braces becomes the folder name, so the test knows the path without asking for
    // it.
    const QString folder = common() + QStringLiteral("/WETTLAUF");
    // This process is in the middle of a save: it holds the folder lock.
    auto lock = FolderLock::acquire(folder);
    ASSERT_OK(lock);
    const pid_t child = ::fork();
    // The exit status carries the outcome: 0 if the archive was deleted, 8 if it was refused as
    // not empty, 9 for any other error.
    if (child == 0) {
        DvServer other = logon(QStringLiteral("admin"));
        auto a = other.GetArchive(folder);
        auto r = a ? a->Delete() : DvResult<void>(std::unexpected(a.error()));
        ::_exit(r ? 0 : (r.error().number == DvErr::ArchiveNotEmpty ? 8 : 9));
    }
    ::usleep(400 * 1000);
    // The pause before this is no handshake. A child that reaches the lock late finds the entry
    // already there and still answers 8, so a slow machine does not fail the test; it only proves
    // less.
    ASSERT_OK(RecordFile::append(folder + QStringLiteral("/archive.dat"),
                                 entryRecord(1, folder + QStringLiteral("/M00000001.001"))));
    // Only now can the waiting delete go on, with the appended entry already in the index.
    lock->reset();
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 8) << "the delete did not see the saved entry";
    auto a = srv.GetArchive(folder);
    ASSERT_OK(a);
    EXPECT_EQ(a->Items()->Count(), 1);
}

// A saver waits for the lock of a folder that is removed and made again under the same name while
// it waits. When the lock comes free, it belongs to a folder that no longer exists at that path,
// and the new one is itself being deleted. The save may fail, but an entry it reports must be
// found afterwards.
TEST_F(StoreFaults, ASaveWaitingForADeletedFolderNeverWritesIntoTheFolderMadeInItsPlace)
{
    ASSERT_OK(archive(common()).CreateSubArchive(QStringLiteral("Wettlauf{WETTLAUF}")));
    const QString folder = common() + QStringLiteral("/WETTLAUF");
    // Another process is deleting the archive: it holds the folder's lock.
    auto oldLock = FolderLock::acquire(folder);
    ASSERT_OK(oldLock);
    // The report pipe carries the record number of a successful save. Nothing is written to the
    // ready pipe: closing it is the signal.
    int report[2];
    int ready[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t saver = ::fork();
    if (saver == 0) {
        ::close(report[0]);
        ::close(ready[0]);
        ::alarm(30);
        // The saver opens the archive and prepares the mail before it signals, so its handles stem
        // from the folder as it was before the exchange.
        DvServer other = logon(QStringLiteral("admin"));
        auto a = other.GetArchive(folder);
        auto it = a ? a->NewItem(DvKind::EMail) : DvResult<DvItem>(std::unexpected(a.error()));
        if (!it || !it->SetSubject(QStringLiteral("gemeldet")))
            ::_exit(2);
        ::close(ready[1]); // about to save
        // Status 1 means that the save itself was refused; 2 stands for trouble in the set-up or
        // in the reporting.
        if (!it->Save())
            ::_exit(1);
        const qint32 number = it->RecordNumber();
        ::_exit(::write(report[1], &number, sizeof number) == sizeof number ? 0 : 2);
    }
    ::close(report[1]);
    ::close(ready[1]);
    char none = 0;
    // The read returns 0 at end of file, once both write ends are closed: the parent's above and
    // the child's just before its save. A child that died earlier would end the wait too.
    ASSERT_EQ(::read(ready[0], &none, 1), 0);
    ::close(ready[0]);
    ::usleep(300 * 1000); // the saver now waits for the lock of the folder as it was

    // The delete removes the folder; the archive is made again under the same name.
    const QByteArray add = readBytes(folder + QStringLiteral("/archive.add"));
    // rmdir takes only an empty folder, so the one file in it goes first. Its bytes are written
    // back later, which gives the same archive in a different directory.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/archive.add")));
    ASSERT_TRUE(QDir().rmdir(folder));
    ASSERT_TRUE(QDir().mkdir(folder));
    writeBytes(folder + QStringLiteral("/archive.add"), add);
    // The next delete has found the new folder empty and holds its lock while it removes it.
    auto newLock = FolderLock::acquire(folder);
    ASSERT_OK(newLock);
    // The new folder's lock is already held when the old one is released, so the saver wakes while
    // the folder now at that path is locked by someone else.
    oldLock->reset();
    ::usleep(300 * 1000);
    const QString dir = common() + QStringLiteral("/archive.dir");
    auto records = RecordsAt(dir);
    ASSERT_OK(records);
    // From here the steps of a delete are played by hand: the record goes from the parent's
    // archive.dir, then the archive's own files, then the folder.
    records->removeIf(
        [&](const ArcRecord& r) { return StorePaths::samePath(r.text(ArcTag::Folder).value_or(""), folder); });
    ASSERT_OK(RecordFile::replace(dir, *records));
    // An entry file such as M00000001.001 does not match the pattern. If the saver had put one
    // there, it would stay, the rmdir below would fail, and the checks at the end would judge what
    // is left.
    for (const QString& f : QDir(folder).entryList({QStringLiteral("archive.*")}, QDir::Files))
        QFile::remove(folder + QLatin1Char('/') + f);
    QDir().rmdir(folder);
    newLock->reset();

    int status = 0;
    ::waitpid(saver, &status, 0);
    qint32 number = 0;
    // With both write ends closed, an empty pipe gives 0 bytes instead of blocking, and that means
    // no save was reported.
    const bool reported = ::read(report[0], &number, sizeof number) == sizeof number;
    ::close(report[0]);
    ASSERT_TRUE(WIFEXITED(status));
    if (!reported) {
        // Only 1 is accepted without a report. A 2 would mean that the saver never got as far as
        // saving, and the test would have shown nothing.
        EXPECT_EQ(WEXITSTATUS(status), 1); // the save failed and said so: fine
        return;
    }
    auto a = srv.GetArchive(folder);
    ASSERT_TRUE(a.has_value()) << "an entry reported as saved is gone with its archive";
    EXPECT_TRUE(a->GetItem(number).has_value()) << "an entry reported as saved is gone";
}

// One process keeps deleting and remaking an archive while two others save into it. Each
// successful save is noted in a file, and at the end every noted subject must be found in one of
// two archives. Entries that were saved but not noted do not count as failures.
TEST_F(StoreFaults, NoReportedSaveIsLostWhileTheArchiveIsDeletedAndMadeAgain)
{
    // MOX_RACE_SECONDS runs it longer, to measure how often a loss shows.
    const int seconds = qMax(2, qEnvironmentVariableIntValue("MOX_RACE_SECONDS"));
    ASSERT_OK(archive(common()).CreateSubArchive(QStringLiteral("Sammel{SAMMEL}")));
    ASSERT_OK(archive(common()).CreateSubArchive(QStringLiteral("Wettlauf{WETTLAUF}")));
    const QString folder = common() + QStringLiteral("/WETTLAUF");
    // The deleter moves entries here before it deletes the archive. No racer deletes this folder,
    // so a saved entry must end up in one of the two.
    const QString kept = common() + QStringLiteral("/SAMMEL");
    const QByteArray reportFile = QFile::encodeName(m_tmp.path() + QStringLiteral("/gemeldet.txt"));

    // Every racer goes on past the time until some save was reported: a slow build under load may
    // otherwise end the race before one save got between the deleter's steps, and prove nothing.
    const auto raced = [&] {
        // The racers are separate processes without shared memory, so the size of the report file
        // tells them that a save was reported.
        struct stat st = {};
        return ::stat(reportFile.constData(), &st) == 0 && st.st_size > 0;
    };
    const auto runFor = [&](const std::function<void()>& step) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::alarm(unsigned(seconds + 120));
            QDeadlineTimer until(seconds * 1000);
            // The loop runs until the time is up and a save has been reported. If none ever is,
            // the alarm ends the process 120 seconds after the planned time, and the status check
            // below fails.
            while (!until.hasExpired() || !raced())
                step();
            ::_exit(0);
        }
        return pid;
    };
    // The deleter deletes the archive and makes it again; one holding entries it empties by moving them.
    const pid_t deleter = runFor([&, d = std::optional<DvServer>()]() mutable {
        // The logon happens in the first step, inside the child, so each racer works with its own
        // session and not with one copied by fork.
        if (!d)
            d = logon(QStringLiteral("admin"));
        auto a = d->GetArchive(folder);
        if (a) {
            auto gone = a->Delete();
            // Only a refusal for remaining entries leads to moving them; the delete is then tried
            // again in the next step.
            if (!gone && gone.error().number == DvErr::ArchiveNotEmpty) {
                auto items = a->Items();
                auto to = d->GetArchive(kept);
                // The flag true makes CopyTo a move. A failed move is ignored: the entry stays
                // where it was and is met again in a later step.
                for (int i = 0; items && to && i < items->Count(); ++i)
                    if (auto it = items->Item(i))
                        (void)it->CopyTo(*to, true);
                return;
            }
        }
        // Making the archive fails while it still exists, for instance after a delete refused for
        // another reason. That result does not matter, since the next step starts afresh.
        if (auto parent = d->GetArchive(common()))
            (void)parent->CreateSubArchive(QStringLiteral("Wettlauf{WETTLAUF}"));
    });
    QList<pid_t> savers;
    // The captures of a mutable lambda last from step to step within a child, so the counter, the
    // session and the open file carry on through the whole run.
    for (const char* tag : {"A", "B"})
        savers << runFor([&, tag, n = 0, s = std::optional<DvServer>(), fd = -1]() mutable {
            if (!s) {
                s = logon(QStringLiteral("admin"));
                // Both savers write to one file. O_APPEND puts each write at the current end, and
                // each line goes out in a single write, so neither overwrites the other's.
                fd = ::open(reportFile.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
            }
            auto a = s->GetArchive(folder);
            if (!a)
                return;
            auto it = a->NewItem(DvKind::EMail);
            // Gives A1, A2 and B1, for example. The counter also moves on when a save fails, so no
            // subject is used twice and finding it once is proof enough.
            const QByteArray subject = tag + QByteArray::number(++n);
            // The line is written only after Save() has succeeded, so the file never claims a save
            // that was not confirmed.
            if (it && it->SetSubject(QString::fromLatin1(subject)) && it->Save()) {
                const QByteArray line = subject + '\n';
                (void)!::write(fd, line.constData(), size_t(line.size()));
            }
        });

    for (pid_t pid : QList<pid_t>{deleter} + savers) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a racer did not finish";
    }
    QSet<QString> present;
    // A new session reads the outcome, not one that watched the tree before the race. The archive
    // itself may be missing at the end if the deleter stopped between its two steps.
    DvServer fresh = logon(QStringLiteral("admin"));
    for (const QString& key : {folder, kept})
        if (auto a = fresh.GetArchive(key))
            if (auto items = a->Items())
                for (int i = 0; i < items->Count(); ++i)
                    present.insert(items->Item(i)->Subject().value_or(QString()));
    const QStringList reported = QString::fromLatin1(readBytes(m_tmp.path() + QStringLiteral("/gemeldet.txt")))
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList lost;
    for (const QString& subject : reported)
        if (!present.contains(subject))
            lost << subject;
    // Without any report the list of losses would be empty as well, and the comparison below would
    // pass for nothing.
    EXPECT_FALSE(reported.isEmpty()) << "nothing was saved";
    EXPECT_EQ(lost, QStringList()) << lost.size() << " of " << reported.size() << " reported saves are gone";
}

// A read from /dev/zero never ends, and opening a FIFO without a writer blocks. The store has to
// turn both away with ReadFailed instead of starting to read, which is why each open runs in a
// limited child.
TEST_F(StoreFaults, OnlyRegularFilesAreRead)
{
    auto made = archive(common()).CreateSubArchive(QStringLiteral("Geraete{GERAETE}"));
    ASSERT_OK(made);
    const QString folder = common() + QStringLiteral("/GERAETE");
    auto a = archive(folder);
    saveMail(a, QStringLiteral("eins"));
    // The first entry of a new archive gets number 1, written as eight hex digits in the file
    // name.
    const QString data = folder + QStringLiteral("/M00000001.001");
    struct Case
    {
        const char* what;
        std::function<void()> make;
    };
    const QList<Case> cases = {
        {"data file links to /dev/zero",
         [&] {
             QFile::remove(data);
             ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(data).constData()), 0);
         }},
        {"data file is a FIFO",
         [&] {
             // In the second case this name is the link left by the first. Removing it takes away
             // the link and not the device behind it.
             QFile::remove(data);
             ASSERT_EQ(::mkfifo(QFile::encodeName(data).constData(), 0600), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        // Status 15 stands for ReadFailed, 0 for an item that opened and 1 for another error. A
        // child that hangs gives -1 and fails the comparison as well.
        const int code = isolated([&] {
            DvServer s = logon(QStringLiteral("admin"));
            auto it = s.GetArchive(folder)->OpenItem(1, 34);
            return it ? 0 : (it.error().number == DvErr::ReadFailed ? 15 : 1);
        });
        EXPECT_EQ(code, 15);
    }
    // A foreign record whose tag 3 names a device.
    QFile::remove(data);
    // This record carries the number 0 and names its file by a path, so the device is reached
    // through the index and not through the folder's own file names.
    ASSERT_OK(RecordFile::append(folder + QStringLiteral("/archive.dat"), entryRecord(0, "/dev/zero", 0)));
    const int code = isolated([&] {
        DvServer s = logon(QStringLiteral("admin"));
        auto items = s.GetArchive(folder)->Items();
        // Both entries must be listed, the saved one and the foreign one. The failure is thus tied
        // to opening the file, not to the record being skipped.
        if (!items || items->Count() != 2)
            return 1;
        auto it = s.GetArchive(folder)->OpenItem(items->Item(1)->RecordNumber(), 34);
        return it ? 0 : (it.error().number == DvErr::ReadFailed ? 15 : 2);
    });
    EXPECT_EQ(code, 15);
}

// An attachment's name is stored inside the data file and may hold anything. Both the name shown
// and the file written must use its last part alone.
TEST_F(StoreFaults, AttachmentNamesFromADataFileAreOneSafeComponent)
{
    auto a = archive(tree.vertrieb2024);
    const QString src = m_tmp.path() + QStringLiteral("/brief.txt");
    writeBytes(src, "Inhalt");
    DvItem it = saveMail(a, QStringLiteral("mit Anhang"), {src});
    // The field holds the path without an extension; adding .001 gives the data file.
    const QString data = fieldText(it, DvFld::FldFilePath) + QStringLiteral(".001");
    auto parsed = EntryData::parse(readBytes(data), data);
    ASSERT_OK(parsed);
    parsed->attachments[0].name = QStringLiteral("../../outside/pwned.txt");
    // Written back through the same parser and serializer, the container stays well formed, and
    // only the attachment's name is odd.
    writeBytes(data, parsed->serialize());
    auto again = a.OpenItem(it.RecordNumber(), 34);
    ASSERT_OK(again);
    auto att = again->Attachments()->Item(0);
    ASSERT_OK(att);
    EXPECT_EQ(att->Name().value(), QStringLiteral("pwned.txt"));
    // The depth is chosen to fit the name: from ziel/a/b the two ".." lead to ziel/outside, and
    // that is where the last check looks for a stray file.
    const QString target = m_tmp.path() + QStringLiteral("/ziel/a/b");
    ASSERT_TRUE(QDir().mkpath(target));
    auto written = att->SaveToFolder(target, 0);
    ASSERT_OK(written);
    EXPECT_EQ(*written, target + QStringLiteral("/pwned.txt"));
    EXPECT_FALSE(QFileInfo::exists(m_tmp.path() + QStringLiteral("/ziel/outside/pwned.txt")));
}

// Plants a very high number in the index or in archive.add and expects the next save to be refused
// before it writes anything. After 0xFFFFFFFF a 32-bit counter wraps to 0, and the number after
// 0x7FFFFFFF no longer fits a signed 32-bit record number.
TEST_F(StoreFaults, ANumberPastTheLastUsableOneRefusesTheSave)
{
    struct Case
    {
        const char* what;
        quint32 number;
        bool inDat; // else the high-water mark of archive.add
    };
    const Case cases[] = {{"high-water 0xFFFFFFFF", 0xFFFFFFFFu, false},
                          {"high-water 0x7FFFFFFF", 0x7FFFFFFFu, false},
                          {"record 0x7FFFFFFF", 0x7FFFFFFFu, true},
                          {"record 0x3FFFFFFF", 0x3FFFFFFFu, true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own folder, Voll1 to Voll4, so a number planted by one cannot reach
        // the next.
        const QString name = QStringLiteral("Voll%1").arg(++n);
        ASSERT_OK(archive(common()).CreateSubArchive(name + QLatin1Char('{') + name + QLatin1Char('}')));
        const QString folder = common() + QLatin1Char('/') + name;
        if (c.inDat) {
            ASSERT_OK(RecordFile::append(folder + QStringLiteral("/archive.dat"),
                                         entryRecord(c.number, folder + QStringLiteral("/M.001"))));
        } else {
            auto add = RecordFile::read(folder + QStringLiteral("/archive.add"), 1);
            // Two things are checked: that the file could be read, and that it holds a first
            // record.
            ASSERT_TRUE(add && *add);
            ArcRecord r = **add;
            r.setU32(16, c.number);
            ASSERT_OK(RecordFile::replace(folder + QStringLiteral("/archive.add"), {r}));
        }
        // The files were changed behind the session's back, so anything it remembers of them has
        // to go first.
        srv.InvalidateAll();
        const QStringList before = filesBelow(folder);
        const QByteArray dat = readBytes(folder + QStringLiteral("/archive.dat"));
        auto a = archive(folder);
        auto it = a.NewItem(DvKind::EMail);
        // Making the item still works; the refusal comes from Save().
        ASSERT_OK(it);
        EXPECT_ERR(it->Save(), DvErr::InvalidName);
        // Neither a new file nor a changed index may remain, so a refused save leaves nothing half
        // done.
        EXPECT_EQ(filesBelow(folder), before);
        EXPECT_EQ(readBytes(folder + QStringLiteral("/archive.dat")), dat);
    }
}

// In a new archive the first entry would get number 1, and the files planted here bear exactly the
// names its attachments would have. The entry must not pass them off as its own, nor remove them.
TEST_F(StoreFaults, ANewEntryNeverAdoptsFilesItDidNotWrite)
{
    ASSERT_OK(archive(common()).CreateSubArchive(QStringLiteral("Reste{RESTE}")));
    const QString folder = common() + QStringLiteral("/RESTE");
    // What a save killed after its attachment copies leaves behind.
    writeBytes(folder + QStringLiteral("/M00000001.$01"), "fremder Anhang");
    writeBytes(folder + QStringLiteral("/M00000001.$02"), "noch einer");
    auto a = archive(folder);
    DvItem it = saveMail(a, QStringLiteral("neu"));
    const QString base = fieldText(it, DvFld::FldFilePath);
    // Whichever number the entry got, no attachment file of that name may lie beside it.
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral(".$01")));
    EXPECT_EQ(it.Attachments()->Count().value(), 0);
    EXPECT_EQ(readBytes(folder + QStringLiteral("/M00000001.$01")), "fremder Anhang") << "files of nobody are kept";
}

// A temporary file's name carries the number of the process writing it, and that decides what may
// be cleared. A dead session's temp folder goes at the next logon, its leftovers in the tree with
// the next write into their folder, and a session's own attachment copies after the save.
TEST_F(StoreFaults, LitterOfDeadProcessesGoesBeforeTheWriteThereOwnCopiesAfterTheSave)
{
    const pid_t dead = deadPid();
    const QString staleTmp = tree.vertrieb2024 + QStringLiteral("/.archive.dir.%1.tmp").arg(dead);
    writeBytes(staleTmp, "halb");
    makeOld(staleTmp);
    // This one bears the running test's own process number and is made old as well, to show that
    // age alone is no reason to remove it.
    const QString liveTmp = tree.vertrieb2024 + QStringLiteral("/.archive.dat.%1.tmp").arg(::getpid());
    writeBytes(liveTmp, "in Arbeit");
    makeOld(liveTmp);
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty())
        base = QDir::tempPath();
    const QString staleFolder = base + QStringLiteral("/moxdesk-dvhost-%1").arg(dead);
    // The folder is filled like that of a session that ended without clearing up, with an
    // attachment copy inside, so its removal has to go down into it.
    ASSERT_TRUE(QDir().mkpath(staleFolder + QStringLiteral("/dvmime-in")));
    writeBytes(staleFolder + QStringLiteral("/dvmime-in/att-abc"), "alt");
    FileIo::forgetLitterSweeps(); // the tree was made by this process
    DvServer s = logon(QStringLiteral("admin"));
    EXPECT_FALSE(QFileInfo::exists(staleFolder));
    // A logon reads nothing of the tree for it: the litter goes with the first write into its folder.
    EXPECT_TRUE(QFileInfo::exists(staleTmp));

    // The copies of a mail's attachments go once the entry holds them.
    const QString eml = m_tmp.path() + QStringLiteral("/in.eml");
    // A mail with a text part and one attachment of three bytes, so that reading it has something
    // to spool.
    writeBytes(eml, "From: a@b.invalid\r\nTo: c@d.invalid\r\nSubject: Anhang\r\nMIME-Version: 1.0\r\n"
                    "Content-Type: multipart/mixed; boundary=\"X\"\r\n\r\n--X\r\nContent-Type: text/plain\r\n\r\n"
                    "Text\r\n--X\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
                    "filename=\"a.bin\"\r\n\r\nabc\r\n--X--\r\n");
    auto item = DVMailItemFromEml(eml, s.GetArchive(tree.vertrieb2024).value());
    ASSERT_OK(item);
    ASSERT_OK(item->Save());
    EXPECT_EQ(item->Attachments()->Count().value(), 1);
    // The copy was needed only until the entry held the attachment, which the count of 1 above
    // confirms.
    EXPECT_EQ(filesBelow(s.store()->tempFolder() + QStringLiteral("/dvmime-in")), QStringList());
    // The save wrote into this folder, and that is what took the dead process's file with it.
    EXPECT_FALSE(QFileInfo::exists(staleTmp));
    EXPECT_TRUE(QFileInfo::exists(liveTmp)) << "a running process may still write it";
    QFile::remove(liveTmp);
}

// Puts the same leftover at the top and at the bottom of a deep chain of folders. The logon must
// leave both alone, and a write at the bottom must clear only the one lying there.
TEST_F(StoreFaults, LitterDeepInTheTreeWaitsForAWriteThereEvenNearTheDescriptorLimit)
{
    // A logon walks no folder for litter, however deep the tree: the write into a folder sweeps
    // that folder alone, and no link there is followed.
    constexpr int kDepth = 300;
    const pid_t dead = deadPid();
    const QString litter = QStringLiteral(".archive.dat.%1.tmp").arg(dead);
    // Each level adds two characters, so 300 levels make a path some 600 longer, still well within
    // what Linux takes.
    QString bottom = common() + QStringLiteral("/Tief");
    for (int i = 0; i < kDepth; ++i)
        bottom += QStringLiteral("/d");
    ASSERT_TRUE(QDir().mkpath(bottom));
    QTemporaryDir outside;
    // This file bears a dead process's number and is old, so it would be cleared if the sweep went
    // through the link below.
    writeBytes(outside.path() + u'/' + litter, "fremd");
    makeOld(outside.path() + u'/' + litter);
    ASSERT_TRUE(QFile::link(outside.path(), bottom + QStringLiteral("/hinaus")));
    const QString top = common() + u'/' + litter;
    const QString deep = bottom + u'/' + litter;
    for (const QString& f : {top, deep}) {
        writeBytes(f, "halb");
        makeOld(f);
    }
    const QString kept = bottom + QStringLiteral("/.archive.dat.tmp"); // no process's name
    writeBytes(kept, "fremd");
    makeOld(kept);
    FileIo::forgetLitterSweeps();

    {
        // With 64 descriptors and 300 levels, a walk that kept one open per level would run out
        // long before the bottom.
        const LowDescriptorLimit low(64);
        ASSERT_TRUE(low.ok());
        DvServer s = logon(QStringLiteral("admin"));
        EXPECT_TRUE(QFileInfo::exists(top));
        EXPECT_TRUE(QFileInfo::exists(deep));
        // Writing any file sets off the sweep of its folder; the content plays no part here.
        ASSERT_OK(StorePaths::writeFile(bottom + QStringLiteral("/archive.ini"), "[Archiv]\r\n"));
    }
    EXPECT_FALSE(QFileInfo::exists(deep));
    EXPECT_TRUE(QFileInfo::exists(top)) << "no write went into its folder";
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_TRUE(QFileInfo::exists(outside.path() + u'/' + litter)) << "a link is not followed";
}

// Compares four look-ups in one folder that fills up from row to row. The files of earlier rows
// stay, so the third row sees two near matches and the fourth sees both of them plus the exact
// name.
TEST_F(StoreFaults, ANameInAnotherCaseFindsOneEntryOrNone)
{
    // Every case-blind look-up follows one rule: the name as written, else the one entry that
    // matches; two that match name none, since which was meant cannot be told.
    const QString folder = common() + QStringLiteral("/Fall");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString asked = QStringLiteral("archive.dat");
    struct Case
    {
        const char* step;
        QString add;
        std::optional<QString> found;
        std::optional<QString> matched; // by the matcher alone, which a name as written does not settle
    };
    const Case cases[] = {
        {"none", {}, std::nullopt, std::nullopt},
        {"one in another case", QStringLiteral("aRCHIVE.DAT"), QStringLiteral("aRCHIVE.DAT"),
         QStringLiteral("aRCHIVE.DAT")},
        {"two in other cases", QStringLiteral("archive.Dat"), std::nullopt, std::nullopt},
        {"and the name as written", asked, asked, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        if (!c.add.isEmpty())
            writeBytes(folder + u'/' + c.add, "x");
        EXPECT_EQ(RealPath::caseMatch(folder, asked), c.matched);
        EXPECT_EQ(FileSystem::findCaseInsensitive(folder, asked), c.found);
        // This variant gives one string for each name asked, and an empty one where nothing was
        // found.
        EXPECT_EQ(FileSystem::findEachCaseInsensitive(folder, {asked}), QStringList{c.found.value_or(QString())});
        // Where nothing can be chosen, the path keeps the name as asked, even if two others nearly
        // match.
        EXPECT_EQ(StorePaths::fileIn(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder), asked),
                  folder + u'/' + c.found.value_or(asked));
    }
}

TEST_F(StoreFaults, AnArchiveHeldByAPaneFindsItsIndexInAnotherCaseOrNone)
{
    // The pane's archive reads its index through the folder it holds: a name in another case is
    // its index, two of them are none, as every case-blind look-up has it.
    const QString dat = tree.vertrieb + QStringLiteral("/archive.dat");
    const int listed = archive(tree.vertrieb).Items()->Count();
    // An archive without entries would pass the second case for the wrong reason, as 0 is what
    // that case expects.
    ASSERT_GT(listed, 0);
    ASSERT_EQ(::rename(QFile::encodeName(dat).constData(),
                       QFile::encodeName(tree.vertrieb + QStringLiteral("/aRCHIVE.DAT")).constData()),
              0);
    struct Case
    {
        const char* step;
        QString add; // written beside it first
        int count;
    };
    const Case cases[] = {
        {"one in another case", {}, listed},
        {"two in other cases", QStringLiteral("archive.Dat"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // The second file is a full copy of the index. Picking either one would therefore list all
        // the entries, and only refusing both gives 0.
        if (!c.add.isEmpty())
            writeBytes(tree.vertrieb + u'/' + c.add, readBytes(tree.vertrieb + QStringLiteral("/aRCHIVE.DAT")));
        // The server object is a temporary and ends with this statement, so the archive handle has
        // to work without it.
        auto held = logon(QStringLiteral("admin")).GetArchive(tree.vertrieb);
        ASSERT_OK(held);
        auto items = held->Items();
        ASSERT_OK(items);
        EXPECT_EQ(items->Count(), c.count);
    }
}

// The handle is kept through both renames and never opened anew, so the listings show that the
// place of the folder is judged on each read.
TEST_F(StoreFaults, AFolderAPaneHoldsShowsAUserNothingOnceMovedOutOfTheTree)
{
    // A user's pane holds a common archive's folder; another process moves the folder out of the
    // tree. What the user may read goes by where the folder held lies now, not by what its old
    // name would resolve to: outside the tree it is no one's to read. Moved back, it is listed.
    DvServer b = logon(QStringLiteral("bernd"));
    auto v = b.GetArchive(tree.vertrieb);
    ASSERT_OK(v);
    const int listed = v->Items()->Count();
    ASSERT_GT(listed, 0);
    const QByteArray away = QFile::encodeName(m_tmp.path() + QStringLiteral("/weg"));
    // A rename within one file system moves the same directory, so a handle on the folder follows
    // it to the new place.
    ASSERT_EQ(::rename(QFile::encodeName(tree.vertrieb).constData(), away.constData()), 0);
    auto outside = v->Items();
    // The read does not fail: it succeeds and lists nothing.
    ASSERT_OK(outside);
    EXPECT_EQ(outside->Count(), 0);
    ASSERT_EQ(::rename(away.constData(), QFile::encodeName(tree.vertrieb).constData()), 0);
    auto back = v->Items();
    ASSERT_OK(back);
    EXPECT_EQ(back->Count(), listed);
}

// Moving an entry means copying it and then removing the original. The user may read this entry
// but not delete it, so the refusal has to come before the copy, or a duplicate would remain in
// his own archive.
TEST_F(StoreFaults, ARefusedMoveChangesNothing)
{
    DvServer b = logon(QStringLiteral("bernd"));
    auto v = b.GetArchive(tree.vertrieb);
    ASSERT_OK(v);
    auto adminEntry = v->Items()->Item(0);
    ASSERT_OK(adminEntry);
    auto dest = b.GetArchiveByType(101);
    ASSERT_OK(dest);
    const int before = dest->Items()->Count();
    const QStringList files = filesBelow(tree.archiveRoot);
    EXPECT_ERR(adminEntry->CopyTo(*dest, true), DvErr::NotPermitted);
    EXPECT_EQ(b.GetArchiveByType(101)->Items()->Count(), before);
    EXPECT_EQ(filesBelow(tree.archiveRoot), files);
}

// An entry whose data file is damaged must report that, and not look like a mail without
// attachments.
TEST_F(StoreFaults, ADamagedContainerFailsTheAttachmentsToo)
{
    auto a = archive(tree.vertrieb2024);
    const QString src = m_tmp.path() + QStringLiteral("/x.txt");
    writeBytes(src, "x");
    DvItem it = saveMail(a, QStringLiteral("zwei"), {src, src});
    const QString data = fieldText(it, DvFld::FldFilePath) + QStringLiteral(".001");
    QByteArray bytes = readBytes(data);
    // XOR with a value other than 0 changes the byte whatever it held, so the file is sure to
    // differ.
    bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 0x55);
    writeBytes(data, bytes);
    // A new session has not read this entry before the damage was done.
    DvServer s = logon(QStringLiteral("admin"));
    auto again = s.GetArchive(tree.vertrieb2024)->GetItem(it.RecordNumber());
    // The item still opens, and so does its attachment list. The error comes only when the list is
    // asked for its count or for an item.
    ASSERT_OK(again);
    auto atts = again->Attachments();
    ASSERT_OK(atts);
    EXPECT_ERR(atts->Count(), DvErr::ReadFailed);
    EXPECT_ERR(atts->Item(0), DvErr::ReadFailed);
}

// A folder outside the tree is refused both by its plain path and by one that climbs out of the
// common folder, and nothing may be written into it.
TEST_F(StoreFaults, CompactOutsideTheTreeIsNoArchive)
{
    const QString outside = m_tmp.path() + QStringLiteral("/woanders");
    ASSERT_TRUE(QDir().mkpath(outside));
    EXPECT_ERR(srv.Compact(outside), DvErr::ArchiveNotFound);
    EXPECT_ERR(srv.Compact(common() + QStringLiteral("/../../../woanders")), DvErr::ArchiveNotFound);
    EXPECT_EQ(filesBelow(outside), QStringList());
}

// Goes through the outcomes of the record calls one by one and checks after each failure that
// archive.dir, or the whole folder, is as it was.
TEST_F(StoreFaults, RecordStoreCodesAndKeptRecords)
{
    const QString v = tree.vertrieb;
    const QString v24 = tree.vertrieb2024;
    // alsoArchiveAdd writes record 1 and keeps what follows.
    ArcRecord second;
    second.setEntries({{ArcTag::Folder, "zweiter"}});
    const QString add = v24 + QStringLiteral("/archive.add");
    const QByteArray add1 = readBytes(add).left(ArcRecord::Size);
    // The file now holds exactly two records. The second has to survive when the first is written.
    writeBytes(add, add1 + second.bytes());
    int n = 0;
    ArcRecord own;
    ASSERT_TRUE(RecordFile::FindArcDirRecord(srv, v24, n, own, true));
    own.setU8(40, 7);
    // Offset 16 of archive.add is its high-water mark. It is carried over, so writing this record
    // does not set back the number reached.
    own.setU32(16, ArcRecord(add1).u32(16));
    EXPECT_EQ(RecordFile::WriteArcDirRecord(srv, v24, n, own, true, true, false), ArcDirWrite::Written);
    const QByteArray after = readBytes(add);
    // The size of two records shows that the first was replaced, with nothing cut off or inserted.
    ASSERT_EQ(after.size(), 2 * ArcRecord::Size);
    EXPECT_EQ(after.left(ArcRecord::Size), own.bytes());
    EXPECT_EQ(after.mid(ArcRecord::Size), second.bytes());

    // A folder without archive.dir: nothing to back up, nothing changes.
    ASSERT_OK(archive(common()).CreateSubArchive(QStringLiteral("Leer{LEER}")));
    const QString leer = common() + QStringLiteral("/LEER");
    const QStringList leerFiles = filesBelow(leer);
    ASSERT_FALSE(QFileInfo::exists(leer + QStringLiteral("/archive.dir")));
    // The backup comes before any change, so a missing archive.dir already ends both calls there,
    // and neither may create a file on the way.
    EXPECT_EQ(RecordFile::WriteArcDirRecord(srv, leer, 1, own, false, false, false), ArcDirWrite::BackupFailed);
    EXPECT_EQ(RecordFile::DeleteArcDirRecords(srv, leer, 1, false), ArcDirDelete::BackupFailed);
    EXPECT_EQ(filesBelow(leer), leerFiles);

    // A record past the end is not removed, and that is no success.
    const QByteArray dir = readBytes(v + QStringLiteral("/archive.dir"));
    // Only the absence of success is fixed here, not which code is returned.
    EXPECT_NE(RecordFile::DeleteArcDirRecords(srv, v, 99, false), ArcDirDelete::Removed);
    EXPECT_EQ(readBytes(v + QStringLiteral("/archive.dir")), dir);

    // archive.qvw cannot be created: 3, archive.dir untouched.
    ASSERT_TRUE(QDir().mkdir(v + QStringLiteral("/archive.qvw")));
    // A folder now stands where the file would have to be made, so creating it fails before
    // archive.dir is touched.
    EXPECT_EQ(RecordFile::DeleteArcDirRecords(srv, v, 1, false), ArcDirDelete::BackupFailed);
    EXPECT_EQ(readBytes(v + QStringLiteral("/archive.dir")), dir);
    QDir().rmdir(v + QStringLiteral("/archive.qvw"));

    // archive.dir cannot be replaced: 4.
    {
        const FileIo::FaultScope faults({.atomicWriteFailsAfter = 1}); // the backup succeeds, the rewrite fails
        ArcRecord first(QByteArrayView(dir).first(ArcRecord::Size));
        EXPECT_EQ(RecordFile::WriteArcDirRecord(srv, v, 1, first, false, false, false), ArcDirWrite::DirNotWritable);
    }
    EXPECT_EQ(readBytes(v + QStringLiteral("/archive.dir")), dir);
}

// A rewrite puts a new file in the place of the old one, so mode and access list have to be
// carried over. If the list cannot be copied, the rewrite must fail, since the new file would be
// open to other people than the old.
TEST_F(StoreFaults, ARewriteThatCannotKeepTheAccessListKeepsTheOldFile)
{
    const QString file = tree.vertrieb + QStringLiteral("/archive.add");
    const QByteArray nfile = QFile::encodeName(file);
    ASSERT_EQ(::chmod(nfile.constData(), 0600), 0);
    // The entry for a named user cannot be expressed in mode bits, so a rewrite that copied only
    // the mode would lose it.
    acl_t acl = acl_from_text("u::rw-,u:nobody:rw-,g::---,m::rw-,o::---");
    ASSERT_NE(acl, nullptr);
    if (acl_set_file(nfile.constData(), ACL_TYPE_ACCESS, acl) != 0) {
        acl_free(acl);
        GTEST_SKIP() << "no access lists on this file system";
    }
    acl_free(acl);
    const QByteArray before = readBytes(file);
    {
        // The seam makes only the copying of the list fail. It ends with this block, before the
        // good rewrite.
        const FileIo::FaultScope faults({.accessListCopyFails = true});
        EXPECT_FALSE(FileIo::writeAtomic(file, QByteArray("neu")).has_value());
    }
    EXPECT_EQ(readBytes(file), before);
    // A good rewrite carries mode and list over.
    ASSERT_OK(FileIo::writeAtomic(file, before));
    acl_t now = acl_get_file(nfile.constData(), ACL_TYPE_ACCESS);
    // Short entries parted by commas give the same form as the text set above, so the two can be
    // compared as strings.
    char* text = acl_to_any_text(now, nullptr, ',', TEXT_ABBREVIATE);
    EXPECT_STREQ(text, "u::rw-,u:nobody:rw-,g::---,m::rw-,o::---");
    acl_free(text);
    acl_free(now);

    // A new file in an archive folder takes the mode of its archive.dat.
    const QString dat = tree.vertrieb + QStringLiteral("/archive.dat");
    // 0600 is tighter than what a common umask leaves on a new file, so a new file with this mode
    // must have got it from archive.dat.
    ASSERT_EQ(::chmod(QFile::encodeName(dat).constData(), 0600), 0);
    ASSERT_OK(StorePaths::writeFile(tree.vertrieb + QStringLiteral("/M7FFFFFFF.001"), QByteArray("x")));
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(tree.vertrieb + QStringLiteral("/M7FFFFFFF.001")).constData(), &st), 0);
    // The mask leaves out the bits for the file type and keeps the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A hard link gives the index a second name outside the tree. Both names share the same content,
// so a write in place would change the other file too. Each kind of write must be refused while
// that name exists.
TEST_F(StoreFaults, ARecordFileWithASecondNameIsNeverWrittenInPlace)
{
    auto in = archive(tree.adminIn);
    auto entry = in.Items(DvFilter::All)->Item(0);
    ASSERT_OK(entry);
    const QString dat = tree.adminIn + QStringLiteral("/archive.dat");
    const QString second = m_tmp.path() + QStringLiteral("/zweitname");
    ASSERT_EQ(::link(QFile::encodeName(dat).constData(), QFile::encodeName(second).constData()), 0);
    const QByteArray before = readBytes(second);
    // Maps each path to its bytes, so a changed file shows as well as an added one.
    const auto contents = [](const QString& folder) {
        QMap<QString, QByteArray> out;
        for (const QString& f : filesBelow(folder))
            out.insert(f, readBytes(f));
        return out;
    };
    const auto filesBefore = contents(tree.adminIn);
    // Looks for the words on the hard link in the message, so a write that fails for some other
    // cause does not pass as this refusal.
    const auto refused = [](const DvResult<void>& r) {
        return !r && r.error().text.contains(QStringLiteral("harte Verknüpfung"));
    };
    // The list runs twice, first refused and then carried out. In the second run the order counts:
    // the entry is changed before it is deleted.
    const QList<std::pair<const char*, std::function<DvResult<void>()>>> writes = {
        {"a new entry appended",
         [&]() -> DvResult<void> {
             auto it = in.NewItem(DvKind::EMail);
             if (!it)
                 return std::unexpected(it.error());
             (void)it->SetSubject(QStringLiteral("Neu"));
             return it->Save();
         }},
        {"an entry changed",
         [&]() -> DvResult<void> {
             (void)entry->SetSubject(QStringLiteral("Geändert"));
             return entry->Save();
         }},
        {"an entry deleted", [&] { return entry->Delete(); }},
        {"a new entry in a batch",
         [&]() -> DvResult<void> {
             // The batch is finished whatever the save gave, but the result handed back is the
             // save's own, so the refusal must already show there.
             DvBatch batch(srv);
             auto it = in.NewItem(DvKind::EMail);
             if (!it)
                 return std::unexpected(it.error());
             (void)it->SetSubject(QStringLiteral("Neu im Stapel"));
             auto saved = it->Save();
             (void)batch.finish();
             return saved;
         }},
    };
    for (const auto& [what, write] : writes) {
        SCOPED_TRACE(what);
        EXPECT_TRUE(refused(write()));
        EXPECT_EQ(readBytes(second), before) << "nothing outside the tree changes";
        // The whole folder is compared, so a data file left behind by a new entry that never
        // reached the index would show.
        EXPECT_EQ(contents(tree.adminIn), filesBefore);
    }
    // Once the second name is gone, the same writes go through.
    ASSERT_TRUE(QFile::remove(second));
    for (const auto& [what, write] : writes) {
        SCOPED_TRACE(what);
        ASSERT_OK(write());
    }
}

// Three operations that need a new folder are run while making one fails with EACCES. Each must
// fail with WriteFailed and a message that names the folder and the cause.
TEST_F(StoreFaults, AFolderThatCannotBeMadeIsToldWithItsCause)
{
    // Root is refused nothing by the bits; the seam stands in for a parent folder without rights.
    const QString spool = tree.root + QStringLiteral("/spool/out");
    // Sending creates the spool folder only if it is missing, so it is removed to bring that step
    // about.
    ASSERT_TRUE(QDir(spool).removeRecursively());
    const QString temp = m_tmp.path() + QStringLiteral("/work/tmp");
    DvHostAPI api;
    // The message is checked from both ends, because the folder name chosen for the new archive
    // stands in the middle.
    struct Case
    {
        const char* name;
        std::function<DvResult<void>()> act;
        QString begins;
        QString ends;
    };
    const Case cases[] = {
        {"new archive",
         [&]() -> DvResult<void> {
             auto made = archive(tree.vertrieb).CreateSubArchive(QStringLiteral("Gesperrt"));
             return made ? DvResult<void>() : std::unexpected(made.error());
         },
         QStringLiteral("Schreibfehler: ") + tree.vertrieb + QStringLiteral("/"),
         QStringLiteral(" (Ordner nicht anlegbar: Zugriff verweigert)")},
        {"work folder", [&] { return api.SetTempFolder(temp); },
         QStringLiteral("Schreibfehler: ") + temp + QStringLiteral(" (Ordner nicht anlegbar: Zugriff verweigert)"),
         QString()},
        // The folder the mail cannot reach is told, not the file that could not be written into it.
        {"spool folder",
         [&]() -> DvResult<void> {
             auto m = archive(QStringLiteral("Archive/Benutzer/Anna Admin/Ausgang")).NewItem(DvKind::EMail);
             if (!m)
                 return std::unexpected(m.error());
             return m->AsEMailItem()->Send();
         },
         QStringLiteral("Schreibfehler: ") + spool + QStringLiteral(" (Zugriff verweigert)"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared outside the block, so the fault is lifted before the result is looked at.
        DvResult<void> done;
        {
            const FileIo::FaultScope faults({.makeFolderFailsWith = EACCES});
            done = c.act();
        }
        ASSERT_FALSE(done.has_value());
        EXPECT_EQ(done.error().number, DvErr::WriteFailed);
        EXPECT_TRUE(done.error().text.startsWith(c.begins)) << done.error().text.toStdString();
        EXPECT_TRUE(done.error().text.endsWith(c.ends)) << done.error().text.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(temp));
    EXPECT_FALSE(QFileInfo::exists(spool));
}

// An archive a walk listed whose folder was moved out of the root since: Save and Delete of it and
// of its entries say the folder is gone, never that a right is missing or that another folder took
// its place, and nothing outside the tree changes.
TEST_F(StoreFaults, AnArchiveWhoseFolderLeftTheTreeSaysSoNotNoRight)
{
    DvServer bernd = logon(QStringLiteral("bernd"));
    auto own = bernd.GetArchiveByType(100);
    ASSERT_OK(own);
    // The same steps run once with the administrator's rights and once for an ordinary user in his
    // own archive, where a wrong message about a missing right would be most likely to mislead.
    const std::pair<const char*, DvArchive> parents[] = {{"administrator", archive(common())}, {"own archive", *own}};
    int n = 0;
    for (const auto& [who, parent] : parents) {
        SCOPED_TRACE(who);
        const QString name = QStringLiteral("Wandert%1").arg(n);
        ASSERT_OK(parent.CreateSubArchive(name));
        auto subs = parent.SubArchives();
        ASSERT_OK(subs);
        // The handle is taken from the listing and not opened by key, as a pane that walked the
        // tree would hold it.
        std::optional<DvArchive> kept;
        for (int i = 0; i < subs->Count(); ++i)
            if (subs->Item(i)->DisplayName().value_or(QString()) == name)
                kept = *subs->Item(i);
        ASSERT_TRUE(kept);
        DvItem mail = saveMail(*kept, QStringLiteral("vorher"));
        // All handles and changes are prepared while the folder is still in place: a stored mail
        // with an unsaved change and a new mail never saved.
        auto fresh = kept->NewItem(DvKind::EMail);
        ASSERT_OK(fresh);
        ASSERT_OK(mail.SetSubject(QStringLiteral("nachher")));
        ASSERT_OK(fresh->SetSubject(QStringLiteral("neu")));
        const QString folder = kept->ArchiveID().value();
        // The counter moves on here, after both names of this round were made, so the second round
        // gets a folder and a target of its own.
        const QString outside = m_tmp.path() + QStringLiteral("/draussen%1").arg(n++);
        ASSERT_TRUE(QDir().rename(folder, outside));
        const QStringList before = filesBelow(outside);

        kept->SetHidden(true);
        // The four calls run in the order written, as braced initializers do, and their results
        // are gathered before any is checked.
        const std::pair<const char*, DvResult<void>> done[] = {
            {"entry saved", mail.Save()},
            {"new entry saved", fresh->Save()},
            {"entry deleted", mail.Delete()},
            {"archive saved", kept->Save()},
        };
        for (const auto& [what, r] : done) {
            SCOPED_TRACE(what);
            ASSERT_FALSE(r.has_value());
            EXPECT_NE(r.error().number, DvErr::NotPermitted) << r.error().text.toStdString();
            EXPECT_FALSE(r.error().text.contains(u"ersetzt")) << r.error().text.toStdString();
            // The folder must stand at the end of the message or be followed by a slash. A plain
            // search would also accept a longer name that merely begins the same.
            EXPECT_TRUE(r.error().text.endsWith(folder) || r.error().text.contains(folder + u'/'))
                << r.error().text.toStdString();
        }
        EXPECT_EQ(filesBelow(outside), before) << "nothing outside the tree changes";
    }
}

namespace {
/** Where a session of this process makes its own temp folder, as the logon names it. */
QString ownTempFolderName()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty())
        base = QDir::tempPath();
    return base + QStringLiteral("/moxdesk-dvhost-%1").arg(::getpid());
}
} // namespace

TEST_F(StoreFaults, ASessionMakesItsOwnTempFolderWhenFirstAskedForIt)
{
    const QString own = ownTempFolderName();
    // Other tests in this process use the same name, since it holds the process number, so what
    // they left has to go first.
    ASSERT_TRUE(QDir(own).removeRecursively());
    DvServer s = logon(QStringLiteral("admin"));
    // Opening an archive is ordinary work that spools nothing, so it must not bring the folder
    // into being.
    ASSERT_OK(s.GetArchive(tree.vertrieb2024));
    EXPECT_FALSE(QFileInfo::exists(own)) << "a session that spools nothing makes no folder";

    EXPECT_EQ(s.TempFolder().value_or(QString()), own);
    const QFileInfo made(own);
    EXPECT_TRUE(made.isDir());
    const QFile::Permissions others =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // No permission bit may be set for group or others, since the folder can lie in a place other
    // users share.
    EXPECT_EQ(made.permissions() & others, QFile::Permissions());
}

// The folder's name is known ahead, in a temp folder other users share: a link put there first is
// never spooled through, the session makes a fresh folder of its own instead.
TEST_F(StoreFaults, ASessionNeverTakesALinkAtItsTempFoldersName)
{
    const QString own = ownTempFolderName();
    ASSERT_TRUE(QDir(own).removeRecursively());
    // The call above clears a real folder; this one clears a link or a file at that name.
    QFile::remove(own);
    QTemporaryDir outside;
    const QString elsewhere = outside.path();
    ASSERT_TRUE(QFile::link(elsewhere, own));

    DvServer s = logon(QStringLiteral("admin"));
    const QString used = s.TempFolder().value_or(QString());
    EXPECT_NE(used, own);
    // The replacement keeps the usual name and adds a dash and a further part.
    EXPECT_TRUE(used.startsWith(own + u'-')) << used.toStdString();
    const QFileInfo made(used);
    EXPECT_TRUE(made.isDir() && !made.isSymLink());
    EXPECT_EQ(made.ownerId(), ::geteuid());
    EXPECT_TRUE(QFileInfo(own).isSymLink()) << "the link is left as it is";
    // Nothing may have been written through the link.
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    // The name is shared by the whole process, so the link must not stay for later tests.
    // QFile::remove takes only the link; the folder it points to belongs to QTemporaryDir.
    QFile::remove(own);
    QDir(used).removeRecursively();
}
