// Record numbers and cached files where time stamps keep whole seconds: a file changed within the
// second the store last looked at it may carry the signature it had then (in place, or replaced by a
// file that got the same inode again). Each test runs on the test's own file system with the file
// layer's stamps cut to whole seconds, and on a loop-mounted ext4 with 128-byte inodes where the test
// may mount one.
#include "dvhost/datafile.h"
#include "dvhost/demo/demobuilder.h"
#include "dvhost/dvbatch.h"
#include "dvhost/store.h"
#include "dvresult_assert.h"
#include "file_bytes.h"
#include "platform/fs/fileio.h"
#include "qstring_print.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
enum class Fs
{
    StampsCut, ///< the test's own file system, its stamps cut to whole seconds by the file layer
    SmallExt4, ///< a loop-mounted ext4 made with 128-byte inodes: whole seconds on disk
};

/** The program's output when it ran and succeeded; else why not. */
std::optional<QString> runTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60'000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

class RecordNumbers : public ::testing::TestWithParam<Fs>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        QString base = m_tmp.path();
        if (GetParam() == Fs::SmallExt4) {
            const QString image = m_tmp.path() + u"/small.img"_s;
            m_mount = m_tmp.path() + u"/mnt"_s;
            QFile img(image);
            ASSERT_TRUE(img.open(QIODevice::WriteOnly) && img.resize(qint64(64) << 20));
            img.close();
            ASSERT_TRUE(QDir().mkpath(m_mount));
            if (!runTool(u"mkfs.ext4"_s, {u"-q"_s, u"-F"_s, u"-I"_s, u"128"_s, image})) {
                m_mount.clear();
                GTEST_SKIP() << "mkfs.ext4 cannot make a file system here";
            }
            if (!runTool(u"mount"_s, {u"-o"_s, u"loop"_s, image, m_mount})) {
                m_mount.clear();
                GTEST_SKIP() << "no loop mount here (needs root and a loop device)";
            }
            base = m_mount;
        } else {
            m_faults.emplace(FileIo::Faults{.wholeSecondStamps = true});
        }
        DemoOptions o;
        o.root = base + u"/TestDorvan"_s;
        o.adminLogin = u"admin"_s;
        auto t = DemoBuilder::build(o);
        ASSERT_OK(t);
        tree = *t;
        srv = tree.admin;
        // Whole seconds indeed: a file written now has no nanoseconds in its signature.
        const FileSig sig = FileSig::of(tree.vertrieb + u"/archive.dir"_s);
        ASSERT_TRUE(sig.exists);
        ASSERT_EQ(sig.ctimeNs % 1'000'000'000, 0);
    }

    void TearDown() override
    {
        m_faults.reset();
        tree = DemoTree();
        srv = DvServer();
        if (!m_mount.isEmpty() && !runTool(u"umount"_s, {m_mount}))
            (void)runTool(u"umount"_s, {u"-l"_s, m_mount}); // busy: detached, gone once let go
    }

    DvServer logon() const
    {
        auto s = DvHostAPI::OpenRoot(tree.root, u"DEMO"_s, u"admin"_s);
        EXPECT_TRUE(s.has_value());
        return s.value_or(DvServer());
    }

    DvArchive newArchive(const QString& name)
    {
        auto v = srv.GetArchive(tree.vertrieb);
        EXPECT_TRUE(v.has_value());
        auto made = v ? v->CreateSubArchive(name) : DvResult<DvArchive>(fail(0, {}));
        EXPECT_TRUE(made.has_value());
        return made.value_or(DvArchive());
    }

    QTemporaryDir m_tmp;
    QString m_mount;
    std::optional<FileIo::FaultScope> m_faults; // stamps cut to whole seconds
    DemoTree tree;
    DvServer srv;
};

DvResult<DvItem> mail(DvArchive& a, const QString& subject, const QString& comment = {})
{
    auto it = a.NewItem(DvKind::EMail);
    if (!it)
        return std::unexpected(it.error());
    if (auto r = it->SetSubject(subject); !r)
        return std::unexpected(r.error());
    if (!comment.isEmpty())
        if (auto r = it->SetField(DvFld::FldComment, DvValue::fromText(comment)); !r)
            return std::unexpected(r.error());
    if (auto r = it->Save(); !r)
        return std::unexpected(r.error());
    return *it;
}

quint32 numberOf(const DvItem& it) { return quint32(it.RecordNumber()); }

DvBatchPolicy every(int entries)
{
    DvBatchPolicy p;
    p.entries = entries;
    p.milliseconds = 1'000'000;
    return p;
}

/** Waits for the start of the next second: what follows then shares its stamps' second. */
void atTheStartOfASecond()
{
    const qint64 ns = FileSig::clockNs() % 1'000'000'000;
    QThread::usleep(quint64((1'000'000'000 - ns) / 1000 + 1000));
}

/** A line appended to a file outside the tree, written past the file layer: what a child reports. */
void report(const QString& file, const QByteArray& line)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const QByteArray bytes = line + '\n';
    if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
        ::_exit(3);
    ::close(fd);
}
} // namespace

// Another writer changes archive.add, a record of archive.dat or a data file in the second the store
// last looked at it, keeping inode and size: the change is seen, and no number comes twice.
TEST_P(RecordNumbers, WhatAnotherWriterChangesInTheSecondOfOurLastLookIsSeen)
{
    enum class Change
    {
        HighWaterRaised,  ///< numbers up to it were taken (and their entries deleted) elsewhere
        EntryDeleted,     ///< the first entry's record made a tombstone
        CommentRewritten, ///< the first entry's data file holds another comment
    };
    struct Case
    {
        const char* name;
        Change change;
        bool inBatch;
    };
    const Case cases[] = {
        {"high-water mark raised", Change::HighWaterRaised, false},
        {"high-water mark raised, in a batch", Change::HighWaterRaised, true},
        {"entry deleted", Change::EntryDeleted, false},
        {"entry deleted, in a batch", Change::EntryDeleted, true},
        {"data file rewritten", Change::CommentRewritten, false},
        {"data file rewritten, in a batch", Change::CommentRewritten, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DvArchive a = newArchive(u"Fall%1"_s.arg(++n));
        const QString folder = a.ArchiveID().value_or(QString());
        std::optional<DvBatch> batch;
        if (c.inBatch)
            batch.emplace(srv, every(1000));
        atTheStartOfASecond();
        auto first = mail(a, u"eins"_s, u"AAAAAAAA"_s);
        ASSERT_OK(first);
        auto second = mail(a, u"zwei"_s);
        ASSERT_OK(second);
        // Our last looks: the archive's properties, and the first entry's comment through a new handle.
        ASSERT_OK(a.ShowAs());
        auto reader = a.GetItem(numberOf(*first));
        ASSERT_OK(reader);
        ASSERT_EQ(reader->Field(DvFld::FldComment)->toText(), u"AAAAAAAA"_s);

        // The other writer, past the file layer: same file, same size, same second.
        const quint32 taken = numberOf(*second) + 10;
        if (c.change == Change::HighWaterRaised) {
            ArcRecord add(readBytes(folder + u"/archive.add"_s));
            add.setU32(16, taken);
            writeBytes(folder + u"/archive.add"_s, add.bytes());
        } else if (c.change == Change::EntryDeleted) {
            QByteArray dat = readBytes(folder + u"/archive.dat"_s);
            ASSERT_EQ(ArcRecord(QByteArrayView(dat).first(ArcRecord::Size)).u32(4), numberOf(*first));
            dat[0] = 2;
            writeBytes(folder + u"/archive.dat"_s, dat);
        } else {
            const QString file = folder + u'/' + DvInternal::entryBase(numberOf(*first)) + u".001"_s;
            QByteArray bytes = readBytes(file);
            const qsizetype at = bytes.indexOf("AAAAAAAA");
            ASSERT_GE(at, 0);
            bytes.replace(at, 8, "BBBBBBBB");
            qToLittleEndian<quint32>(EntryData::crc32(QByteArrayView(bytes).sliced(EntryData::HeaderSize)),
                                     bytes.data() + 28);
            writeBytes(file, bytes);
        }

        if (c.change == Change::HighWaterRaised) {
            auto third = mail(a, u"drei"_s);
            ASSERT_OK(third);
            EXPECT_GT(numberOf(*third), taken);
        } else if (c.change == Change::EntryDeleted) {
            // Refused at the change or at the save.
            auto changed = first->SetSubject(u"geändert"_s);
            EXPECT_ERR(changed ? first->Save() : changed, DvErr::ItemDeleted);
            EXPECT_EQ(readBytes(folder + u"/archive.dat"_s).at(0), 2) << "the deleted entry came back";
        } else {
            EXPECT_EQ(reader->Field(DvFld::FldComment)->toText(), u"BBBBBBBB"_s);
        }
        if (batch)
            ASSERT_OK(batch->finish());
    }
}

// A saver in a batch, a saver outside one and a deleter, each a process of its own, on one archive:
// no number is handed out twice, however fast the deleter gives the numbers' entries up.
TEST_P(RecordNumbers, NoNumberIsHandedOutTwiceBetweenSaversAndADeleter)
{
    DvArchive a = newArchive(u"Wettlauf"_s);
    const QString folder = a.ArchiveID().value_or(QString());
    const QString reports = m_tmp.path() + u"/reports"_s;
    ASSERT_TRUE(QDir().mkpath(reports));
    constexpr int kRunMs = 2500;
    enum Role
    {
        BatchSaver,
        Saver,
        Deleter
    };
    QList<pid_t> children;
    for (const Role role : {BatchSaver, Saver, Deleter}) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::alarm(60);
            const QString out = reports + u"/%1"_s.arg(int(role));
            DvServer s = logon();
            auto mine = s.GetArchive(folder);
            if (!mine)
                ::_exit(4);
            std::optional<DvBatch> batch;
            if (role == BatchSaver)
                batch.emplace(s, every(20));
            QElapsedTimer t;
            t.start();
            for (int i = 0; t.elapsed() < kRunMs; ++i) {
                if (role == Deleter) {
                    auto items = mine->Items();
                    for (int k = 0; items && k < items->Count(); ++k)
                        if (auto it = items->Item(k); it && it->Delete())
                            report(out, "D " + QByteArray::number(it->RecordNumber()));
                    continue;
                }
                if (auto it = mail(*mine, u"%1-%2"_s.arg(int(role)).arg(i)))
                    report(out, "S " + QByteArray::number(it->RecordNumber()));
                else
                    report(out, "F " + it.error().text.toUtf8());
            }
            if (batch && !batch->finish())
                ::_exit(5);
            ::_exit(0);
        }
        ASSERT_GT(pid, 0);
        children << pid;
    }
    for (const pid_t pid : std::as_const(children)) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    QHash<quint32, QString> handedOut; // number → who saved it
    quint32 highest = 0;
    int saves = 0, deletes = 0;
    for (const Role role : {BatchSaver, Saver, Deleter}) {
        const QString name = role == BatchSaver ? u"saver in a batch"_s : role == Saver ? u"saver"_s : u"deleter"_s;
        for (const QByteArray& line : readBytes(reports + u"/%1"_s.arg(int(role))).split('\n')) {
            if (line.startsWith("S ")) {
                const quint32 number = line.mid(2).toUInt();
                EXPECT_FALSE(handedOut.contains(number))
                    << "number " << number << " saved by the " << qPrintable(handedOut.value(number)) << " and the "
                    << qPrintable(name);
                handedOut.insert(number, name);
                highest = qMax(highest, number);
                ++saves;
            } else if (line.startsWith("D ")) {
                ++deletes;
            }
        }
    }
    EXPECT_GT(saves, 10);
    EXPECT_GT(deletes, 0);
    // The mark covers every number handed out, and the next one comes above it.
    DvServer fresh = logon();
    auto after = fresh.GetArchive(folder);
    ASSERT_OK(after);
    auto next = mail(*after, u"danach"_s);
    ASSERT_OK(next);
    EXPECT_GT(numberOf(*next), highest);
}

INSTANTIATE_TEST_SUITE_P(WholeSeconds, RecordNumbers, ::testing::Values(Fs::StampsCut, Fs::SmallExt4),
                         [](const ::testing::TestParamInfo<Fs>& fs) {
                             return fs.param == Fs::StampsCut ? std::string("StampsCut") : std::string("SmallExt4");
                         });
