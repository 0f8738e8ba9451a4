#include "dvhost/dvbatch.h"
#include "dvhost/dvreadahead.h"
#include "fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <unistd.h>

/** Five mails in a quarter's archive, listed, and the archive they are copied to. */
class ReadAhead : public DemoFixture
{
protected:
    void SetUp() override
    {
        DemoFixture::SetUp();
        from = archive(QStringLiteral("Archive/Allgemein/Vertrieb/2024/Q1"));
        to = archive(tree.vertrieb);
        ASSERT_OK(DemoBuilder::addMails(from, 5));
        auto listed = from.Items();
        ASSERT_OK(listed);
        ASSERT_EQ(listed->Count(), 5);
        items = *listed;
    }

    DvArchive from, to;
    std::optional<DvItems> items;
};

// Entries read ahead read as their own files: a broken file fails the copy as it does without, and
// a file another process replaced after it was read ahead is read again.
TEST_F(ReadAhead, EntriesReadAsTheirFilesBrokenOnesFailAlikeAndAChangeSinceIsSeen)
{
    QStringList subjects;
    for (int i = 0; i < 5; ++i)
        subjects << items->Item(i)->Subject().value();
    const QString folder = from.ArchiveID().value();
    auto dataFile = [&](int i) -> QString {
        return folder + u'/' + DvInternal::entryBase(quint32(items->numbers().at(i))) + QStringLiteral(".001");
    };
    writeBytes(dataFile(1), QByteArrayLiteral("DVEF kaputt"));
    const auto broken = items->Item(1)->CopyTo(to, false); // without read-ahead, for comparison
    ASSERT_FALSE(broken.has_value());

    DvReadAhead ahead(*items);
    auto first = items->Item(0);
    ahead.prime(0, *first);
    QThread::msleep(100); // the reader has the rest by now (were it slower, the check below only proves less)
    auto other = logon(QStringLiteral("admin")).GetArchive(folder)->GetItem(items->numbers().at(3));
    ASSERT_OK(other);
    ASSERT_OK(other->SetSubject(QStringLiteral("Geändert von anderswo")));
    ASSERT_OK(other->Save());
    subjects[3] = QStringLiteral("Geändert von anderswo");

    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        auto item = i == 0 ? first : items->Item(i);
        ASSERT_OK(item);
        if (i > 0)
            ahead.prime(i, *item);
        auto copy = item->CopyTo(to, false);
        if (i == 1) {
            ASSERT_FALSE(copy.has_value());
            EXPECT_EQ(copy.error().number, broken.error().number);
            EXPECT_EQ(copy.error().text, broken.error().text);
            continue;
        }
        ASSERT_OK(copy);
        EXPECT_EQ(item->Subject().value(), subjects[i]);
        EXPECT_EQ(copy->Subject().value(), subjects[i]);
        const QByteArray src = readBytes(dataFile(i));
        const QByteArray dst = readBytes(tree.vertrieb + u'/' + DvInternal::entryBase(quint32(copy->RecordNumber()))
                                         + QStringLiteral(".001"));
        EXPECT_EQ(src.mid(32), dst.mid(32));
    }
}

// Inside a batch too, what was read ahead is trusted only by its signature: a save of ours since is
// seen, and so is another process's change right after the read, even one of the same size within
// the same second on a file system that keeps whole seconds.
TEST_F(ReadAhead, InABatchAReadAheadIsTrustedOnlyAsItsSignatureVouches)
{
    const QString folder = from.ArchiveID().value();
    auto dataFile = [&](int i) -> QString {
        return folder + u'/' + DvInternal::entryBase(quint32(items->numbers().at(i))) + QStringLiteral(".001");
    };
    auto copyOf = [&](DvReadAhead& ahead, int i) {
        auto item = items->Item(i);
        EXPECT_TRUE(item.has_value());
        ahead.prime(i, *item);
        return item->CopyTo(to, false);
    };
    auto expectBroken = [&](int i, const DvResult<DvItem>& copy) {
        const auto without = items->Item(i)->CopyTo(to, false); // no read-ahead, for comparison
        ASSERT_FALSE(without.has_value());
        ASSERT_FALSE(copy.has_value());
        EXPECT_EQ(copy.error().number, without.error().number);
        EXPECT_EQ(copy.error().text, without.error().text);
    };
    const auto waitForReader = [] { QThread::msleep(10); }; // were it slower, the checks only prove less

    DvBatch batch(srv);
    {
        DvReadAhead ahead(*items);
        auto first = copyOf(ahead, 0);
        ASSERT_OK(first);
        waitForReader();
        // Saved by another session of ours.
        auto other = logon(QStringLiteral("admin")).GetArchive(folder)->GetItem(items->numbers().at(1));
        ASSERT_OK(other);
        ASSERT_OK(other->SetSubject(QStringLiteral("Geändert von anderswo")));
        ASSERT_OK(other->Save());
        auto second = copyOf(ahead, 1);
        ASSERT_OK(second);
        EXPECT_EQ(second->Subject().value(), QStringLiteral("Geändert von anderswo"));
        // Rewritten by another process, and copied at once.
        writeBytes(dataFile(2), QByteArrayLiteral("DVEF kaputt"));
        expectBroken(2, copyOf(ahead, 2));
    }
    {
        // Stamps in whole seconds: a rewrite in place of the same size within the second leaves
        // identity, size and stamps as they were read.
        const FileIo::FaultScope wholeSeconds({.wholeSecondStamps = true});
        const qint64 size = QFileInfo(dataFile(3)).size();
        DvReadAhead ahead(*items);
        ASSERT_OK(copyOf(ahead, 0));
        waitForReader();
        QFile f(dataFile(3));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_EQ(f.write(QByteArray(size, 'x')), size);
        f.close();
        ASSERT_EQ(QFileInfo(dataFile(3)).size(), size);
        expectBroken(3, copyOf(ahead, 3));
        ASSERT_OK(copyOf(ahead, 4));
    }
    ASSERT_OK(batch.finish());
}

// A link planted at a data file is not read ahead either: inside a batch, where what was read ahead
// stands for the entry's own look, the entry would be copied with whatever the link names.
TEST_F(ReadAhead, ALinkPlantedAtADataFileIsNotReadAheadAndFailsItsCopy)
{
    const QString folder = from.ArchiveID().value();
    auto dataFile = [&](int i) -> QString {
        return folder + u'/' + DvInternal::entryBase(quint32(items->numbers().at(i))) + QStringLiteral(".001");
    };
    // Entry 4's data file as another server's tree outside this root would hold it.
    const QString foreign = m_tmp.path() + QStringLiteral("/fremd.001");
    ASSERT_TRUE(QFile::copy(dataFile(4), foreign));
    ASSERT_TRUE(QFile::remove(dataFile(1)));
    ASSERT_EQ(::symlink(QFile::encodeName(foreign).constData(), QFile::encodeName(dataFile(1)).constData()), 0);
    const QString foreignSubject = items->Item(4)->Subject().value();
    const auto withForeignSubject = [&] {
        int n = 0;
        auto listed = archive(tree.vertrieb).Items(DvFilter::All);
        for (int i = 0; listed && i < listed->Count(); ++i)
            n += listed->Item(i)->Subject().value_or(QString()) == foreignSubject ? 1 : 0;
        return n;
    };
    const int before = withForeignSubject();

    DvBatch batch(srv);
    DvReadAhead ahead(*items);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        auto item = items->Item(i);
        ASSERT_OK(item);
        ahead.prime(i, *item);
        auto copy = item->CopyTo(to, false);
        if (i == 1) {
            ASSERT_FALSE(copy.has_value());
            EXPECT_EQ(copy.error().number, DvErr::ReadFailed);
            EXPECT_TRUE(copy.error().text.contains(QStringLiteral("Verknüpfung"))) << copy.error().text.toStdString();
            continue;
        }
        ASSERT_OK(copy);
    }
    ASSERT_OK(batch.finish());
    EXPECT_EQ(withForeignSubject(), before + 1) << "only entry 4 itself came in";
}

// A child made by fork while the reader waits for the consumer has no reader: there each entry reads
// its own file, and the read-ahead ends without waiting for a thread the child does not have.
TEST_F(ReadAhead, AForkedChildReadsItsEntriesItselfAndEndsWithoutTheReader)
{
    // More entries than the reader runs ahead, so it sleeps, alive, when the fork comes.
    ASSERT_OK(DemoBuilder::addMails(from, 395));
    auto listed = from.Items();
    ASSERT_OK(listed);
    ASSERT_EQ(listed->Count(), 400);
    auto ahead = std::make_unique<DvReadAhead>(*listed);
    auto first = listed->Item(0);
    ASSERT_OK(first);
    ahead->prime(0, *first);
    const QString subject = listed->Item(399)->Subject().value();
    QThread::msleep(100);

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(20); // a child waiting for the parent's reader fails the test instead of hanging it
        int wrong = 0;
        for (int i = 1; i < 400; ++i) {
            auto item = listed->Item(i);
            if (!item)
                ::_exit(2);
            ahead->prime(i, *item);
            wrong += item->Subject().has_value() ? 0 : 1;
        }
        wrong += listed->Item(399)->Subject().value_or(QString()) == subject ? 0 : 1;
        ahead.reset();
        ::_exit(wrong == 0 ? 0 : 3);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "the child hung or crashed (signal "
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ")";
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);

    // The parent's reader goes on as before.
    for (int i = 1; i < 400; ++i) {
        auto item = listed->Item(i);
        ASSERT_OK(item);
        ahead->prime(i, *item);
    }
    EXPECT_EQ(listed->Item(399)->Subject().value(), subject);
}
