// The files the store reads in the tree (records, rules, the server's settings) lie in folders other
// accounts may write: a link planted at one, to a copy of their making, is never read, nor a FIFO.
#include "dvhost/dvrules.h"
#include "fixture.h"
#include "reports/systemdoc.h"

#include <QDeadlineTimer>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
/** fn's result in a child process with an alarm, so a read that blocks fails the test; -1 when it did not end. */
int isolated(const std::function<int()>& fn)
{
    // The child ends with _exit, so it never returns into the test runner or runs the parent's
    // exit handlers. An exit status carries eight bits, hence the mask: fn should return 0 to 255.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(20);
        ::_exit(fn() & 0xFF);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // When the alarm fires, SIGALRM ends the child by signal, WIFEXITED is false and the caller
    // gets -1. No value fn returns can be mistaken for that, since those arrive as 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Replaces the existing file at a path by whatever make creates there. make gets the name in the
// file system's encoding and returns 0 on success, as symlink and mkfifo do. A failing ASSERT
// leaves this helper, not the test that called it.
void plant(const QString& at, const std::function<int(const QByteArray&)>& make)
{
    // The file has to go first: symlink and mkfifo both fail on a name that exists. If a link is
    // already there, this removes the link and leaves its target alone.
    ASSERT_TRUE(QFile::remove(at)) << at.toStdString();
    ASSERT_EQ(make(QFile::encodeName(at)), 0) << at.toStdString();
}

// Takes its arguments in the order of symlink: what the link points to, then where it lies.
void plantLink(const QString& target, const QString& at)
{
    plant(at, [&](const QByteArray& n) { return ::symlink(QFile::encodeName(target).constData(), n.constData()); });
}

/** Every text that may come from a planted copy holds this. */
constexpr char16_t kMark[] = u"Fremd";

// Builds a record that names a folder and its display name. Appended to the bytes of an
// archive.dir, it would list one more sub-archive.
ArcRecord folderRecord(const QString& folder, const QString& name)
{
    ArcRecord r;
    r.markOurs();
    r.setEntries({{ArcTag::Folder, folder.toUtf8()}, {ArcTag::Name, name.toUtf8()}});
    return r;
}

// Expects the searched text to be there: without it the copy would equal the original, and a test
// looking for the planted text would pass without having shown anything.
QByteArray replaced(QByteArray bytes, const char* from, const QString& to)
{
    EXPECT_TRUE(bytes.contains(from)) << from;
    return bytes.replace(from, to.toUtf8());
}
} // namespace

/**
 * Two archives in common: Eigen with a mail "eigen" and Andere with a mail "Fremd", whose record
 * files make a copy that serves other entries.
 */
class TreeReads : public DemoFixture
{
protected:
    // The folder names EIGEN and ANDERE come from the braces in the names given to
    // CreateSubArchive. FREMD is made as a bare directory with no record, so just a planted
    // archive.dir can list it, and a missing directory cannot be the reason it stays unlisted.
    void SetUp() override
    {
        DemoFixture::SetUp();
        ASSERT_OK(archive(common()).CreateSubArchive(QStringLiteral("Eigen{EIGEN}")));
        ASSERT_OK(archive(common()).CreateSubArchive(QStringLiteral("Andere{ANDERE}")));
        own = common() + QStringLiteral("/EIGEN");
        other = common() + QStringLiteral("/ANDERE");
        save(own, QStringLiteral("eigen"));
        save(other, QStringLiteral("Fremd"));
        outside = m_tmp.path() + QStringLiteral("/draussen");
        // This folder lies below the archive root, so a check that merely asks whether a link's
        // target stays in the tree would let it through. The tests expect it to be refused all the
        // same.
        inside = tree.archiveRoot + QStringLiteral("/kopie");
        ASSERT_TRUE(QDir().mkpath(outside));
        ASSERT_TRUE(QDir().mkpath(inside));
        ASSERT_TRUE(QDir().mkpath(common() + QStringLiteral("/FREMD")));
    }

    void save(const QString& folder, const QString& subject)
    {
        auto it = archive(folder).NewItem(DvKind::EMail);
        ASSERT_OK(it);
        ASSERT_OK(it->SetSubject(subject));
        ASSERT_OK(it->Save());
    }

    /** What a new session lists of folder: its entries' subjects, or nothing when it cannot read them. */
    QString subjects(const QString& folder) const
    {
        QStringList out;
        // A failed GetArchive falls back to a default DvArchive, and the loop runs just when Items
        // gave a value. Each failure thus ends as an empty text, not as a crash.
        auto items = logon(QStringLiteral("admin")).GetArchive(folder).value_or(DvArchive()).Items();
        for (int i = 0; items && i < items->Count(); ++i)
            out << items->Item(i)->Subject().value_or(QString());
        return out.join(u',');
    }

    // Folders of the two archives, then the two places planted copies are put: beside the tree and
    // within it.
    QString own, other, outside, inside;
};

// Each case goes through the same steps: the copy is made from the good file, linked from outside
// and from inside the tree, then a FIFO takes the name, and last the original bytes are put back
// for the cases that follow.
TEST_F(TreeReads, ARecordOrSettingsFileThatIsALinkOrFifoIsAnErrorNamingItAndServesNothing)
{
    const auto store = srv.store();
    const QString config = tree.root + QStringLiteral("/config");
    struct Case
    {
        const char* what;
        QString file;
        /** The copy planted, made from the file's own bytes. */
        std::function<QByteArray(const QByteArray&)> copy;
        /** The store's read of the file. */
        std::function<DvResult<void>()> read;
        /** What a new session serves from it now. */
        std::function<QString()> served;
    };
    // The reads return results of different types. This drops the value and keeps the error, so
    // that they all fit the one signature in Case.
    const auto ok = [](auto r) -> DvResult<void> {
        if (!r)
            return std::unexpected(r.error());
        return {};
    };
    const QList<Case> cases = {
        {"archive.dir", common() + QStringLiteral("/archive.dir"),
         [&](const QByteArray& b) -> QByteArray { // not a builder holding the record past its end
             return b + folderRecord(common() + QStringLiteral("/FREMD"), QStringLiteral("Fremdarchiv")).bytes();
         },
         [&] { return ok(store->records().dir(common(), FolderAnchors::nowhere())); },
         [&] {
             QStringList names;
             auto subs = logon(QStringLiteral("admin")).GetArchive(common()).value_or(DvArchive()).SubArchives();
             for (int i = 0; subs && i < subs->Count(); ++i)
                 names << subs->Item(i)->DisplayName().value_or(QString());
             return names.join(u',');
         }},
        {"archive.dat", own + QStringLiteral("/archive.dat"),
         [&](const QByteArray&) { return readBytes(other + QStringLiteral("/archive.dat")); },
         [&] { return ok(store->records().dat(own, FolderAnchors::nowhere())); }, [&] { return subjects(own); }},
        {"archive.add", own + QStringLiteral("/archive.add"),
         [&](const QByteArray& b) {
             // Takes the first record of the file and changes the number at offset 4. The file
             // holds no text to mark, so served below compares Options with the same 0x4D4D and
             // answers with kMark, which lets this case share the check of the others.
             ArcRecord r(QByteArrayView(b).first(ArcRecord::Size));
             r.setU32(4, 0x4D4D);
             return r.bytes();
         },
         [&] { return ok(store->records().add(own, FolderAnchors::nowhere())); },
         [&] {
             const auto options = logon(QStringLiteral("admin")).GetArchive(own).value_or(DvArchive()).Options();
             return options && *options == 0x4D4D ? QString::fromUtf16(kMark) : QString();
         }},
        {"archive.urt", tree.adminIn + QStringLiteral("/archive.urt"),
         [&](const QByteArray& b) { return replaced(b, "Abwesenheit", QStringLiteral("Fremdregel")); },
         [&] { return ok(archive(tree.adminIn).Rules()->Count()); },
         [&] {
             QStringList names;
             auto rules = logon(QStringLiteral("admin")).GetArchive(tree.adminIn).value_or(DvArchive()).Rules();
             const int n = rules ? rules->Count().value_or(0) : 0;
             for (int i = 1; i <= n; ++i)
                 names << rules->Item(i).value_or(DvRule()).Name().value_or(QString());
             return names.join(u',');
         }},
        {"server.ini", config + QStringLiteral("/server.ini"),
         [&](const QByteArray& b) { return replaced(b, "Müller & Söhne GmbH", QStringLiteral("Fremd AG")); },
         [&] { return ok(IniFile::load(*store->records().serverRoot(), config + QStringLiteral("/server.ini"))); },
         [&] { return srv.Site()->Company().value_or(QString()); }},
        {"users.ini", config + QStringLiteral("/users.ini"),
         [&](const QByteArray& b) { return replaced(b, "Anna Admin", QStringLiteral("Fremd Admin")); },
         [&] { return ok(IniFile::load(*store->records().serverRoot(), config + QStringLiteral("/users.ini"))); },
         [&] {
             auto s = DvHostAPI::OpenRoot(tree.root, QStringLiteral("DEMO"), QStringLiteral("admin"));
             return s ? s->CurrentUser()->Name().value_or(QString()) : QString();
         }},
    };
    for (const Case& c : cases) {
        const QByteArray original = readBytes(c.file);
        ASSERT_FALSE(original.isEmpty()) << c.what;
        const QString name = QFileInfo(c.file).fileName();
        // Made from the bytes read before anything is planted; from then on c.file is a link or a
        // FIFO.
        const QByteArray copy = c.copy(original);
        for (const QString& folder : {outside, inside}) {
            SCOPED_TRACE(std::string(c.what) + (folder == outside ? " linked outside" : " linked inside the tree"));
            writeBytes(folder + u'/' + name, copy);
            // In the second round c.file is still the link to the outside copy. It is removed and
            // replaced by one to the inside copy.
            plantLink(folder + u'/' + name, c.file);
            const auto r = c.read();
            // Asking a result that holds a value for its error is undefined, so a read that
            // wrongly succeeds is given a default error here.
            const DvError e = r ? DvError{} : r.error();
            EXPECT_EQ(e.number, DvErr::ReadFailed);
            // The message must name the path in the tree, not the link's target, and say that it
            // is a link.
            EXPECT_TRUE(e.text.contains(c.file) && e.text.contains(QStringLiteral("ist eine Verknüpfung")))
                << e.text.toStdString();
            // Asks just that the mark is absent: an error, an empty answer or the original value
            // all pass.
            EXPECT_FALSE(c.served().contains(QString::fromUtf16(kMark))) << c.served().toStdString();
        }
        {
            SCOPED_TRACE(std::string(c.what) + " as a FIFO");
            // Opening a FIFO to read blocks until someone opens it to write, and nobody does here.
            // That is why the read below runs in a child with an alarm.
            plant(c.file, [](const QByteArray& n) { return ::mkfifo(n.constData(), 0600); });
            EXPECT_EQ(isolated([&] {
                          const auto r = c.read();
                          return !r && r.error().number == DvErr::ReadFailed && r.error().text.contains(c.file) ? 15
                                                                                                                : 1;
                      }),
                      15);
        }
        // The FIFO must be gone before the bytes are written back, since opening it to write would
        // wait for a reader.
        ASSERT_TRUE(QFile::remove(c.file));
        writeBytes(c.file, original);
        EXPECT_FALSE(c.served().contains(QString::fromUtf16(kMark))) << c.what << " read again as a file";
    }
}

// Covers the paths that read a file, change it and write it back. Reading through a link there
// would turn foreign entries into real ones, and writing through it would change a file elsewhere.
TEST_F(TreeReads, ARecordFileLinkedAwayIsNeverRewrittenFromItsCopy)
{
    const QString dir = common() + QStringLiteral("/archive.dir");
    const QString dirCopy = outside + QStringLiteral("/archive.dir");
    // Read before the link is planted: the genuine records with one foreign record after them, so
    // the copy looks like a valid, longer archive.dir.
    const QByteArray dirBytes =
        readBytes(dir) + folderRecord(common() + QStringLiteral("/FREMD"), QStringLiteral("Fremdarchiv")).bytes();
    writeBytes(dirCopy, dirBytes);
    plantLink(dirCopy, dir);
    const ArcRecord rec = folderRecord(own, QStringLiteral("Eigen neu"));
    // Under the holder's lock: archivedir.bak, the records and the rewrite all come from the tree.
    EXPECT_NE(RecordFile::WriteArcDirRecord(srv, common(), 1, rec, false, false, false), ArcDirWrite::Written);
    // Runs on the same link, which the refused write above must have left in place. Both calls
    // name record 1, which exists in the copy too.
    EXPECT_NE(RecordFile::DeleteArcDirRecords(srv, common(), 1, false), ArcDirDelete::Removed);
    // A rewrite that renames a new file over the name would leave a plain file here, holding the
    // copy's records.
    EXPECT_TRUE(QFileInfo(dir).isSymLink()) << "replaced by a file made from the copy";
    EXPECT_FALSE(readBytes(common() + QStringLiteral("/archivedir.bak")).contains("Fremdarchiv"));
    // Unchanged bytes show that neither call wrote through the link into its target.
    EXPECT_EQ(readBytes(dirCopy), dirBytes);

    // A save never writes through a linked index, nor keeps the copy's entries.
    const QString dat = own + QStringLiteral("/archive.dat");
    const QString datCopy = outside + QStringLiteral("/archive.dat");
    // The index of the other archive is well formed, so the save below cannot fail merely because
    // the copy is unreadable.
    const QByteArray datBytes = readBytes(other + QStringLiteral("/archive.dat"));
    writeBytes(datCopy, datBytes);
    plantLink(datCopy, dat);
    // Making the entry and setting its subject still work with a linked index; it is Save that has
    // to refuse.
    auto it = archive(own).NewItem(DvKind::EMail);
    ASSERT_OK(it);
    ASSERT_OK(it->SetSubject(QStringLiteral("neu")));
    EXPECT_FALSE(it->Save().has_value());
    EXPECT_EQ(readBytes(datCopy), datBytes);
    EXPECT_TRUE(QFileInfo(dat).isSymLink());
}

TEST_F(TreeReads, AnArchiveIniThatIsALinkServesNoValue)
{
    const QString ini = own + QStringLiteral("/archive.ini");
    const QByteArray original = "[Remote]\r\nUserName=eigen\r\n";
    writeBytes(ini, original);
    // Shows first that the key is found in a plain file. Without this, the empty answers below
    // could come from a wrong section or name.
    ASSERT_EQ(GetArchiveIniValue(own, QStringLiteral("UserName"), true), QStringLiteral("eigen"));
    for (const QString& folder : {outside, inside}) {
        SCOPED_TRACE(folder == outside ? "linked outside" : "linked inside the tree");
        writeBytes(folder + QStringLiteral("/archive.ini"), "[Remote]\r\nUserName=Fremd\r\n");
        plantLink(folder + QStringLiteral("/archive.ini"), ini);
        // A null and an empty QString compare equal, so either counts as no value.
        EXPECT_EQ(GetArchiveIniValue(own, QStringLiteral("UserName"), true), QString());
        // Removes the link, so the original bytes go into a new plain file and the next round
        // starts from the same state as the first.
        ASSERT_TRUE(QFile::remove(ini));
        writeBytes(ini, original);
    }
}
