// An entry's files lie in folders other accounts may write: whatever they plant there (a link to a
// file of their choosing, a dangling link) is never read.
#include "dvhost/dvmime.h"
#include "fixture.h"

#include <QDirIterator>

#include <unistd.h>

namespace {
/** Every file below root with its bytes, links as the text they hold. */
QMap<QString, QByteArray> contentsBelow(const QString& root)
{
    // Keyed by path in a sorted map, so two snapshots compare equal when they hold the same paths
    // with the same bytes; an added, removed or altered file makes them differ.
    QMap<QString, QByteArray> out;
    // QDir::System is needed for dangling links, which Qt leaves out of a plain Files listing on
    // Unix; Hidden adds dot files. Linked folders are not entered, since FollowSymlinks is not
    // set.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo fi(path);
        // A link is recorded by its target's path and not read through, so a dangling link does no
        // harm here and a link copied into an archive would show up in a comparison.
        out.insert(path, fi.isSymLink() ? QFile::encodeName(fi.symLinkTarget()) : readBytes(path));
    }
    return out;
}

bool anyHolds(const QMap<QString, QByteArray>& files, const QByteArray& needle)
{
    // Dereferencing a QMap iterator gives the value, so the search covers file bytes and not the
    // paths.
    return std::any_of(files.begin(), files.end(), [&](const QByteArray& b) { return b.contains(needle); });
}

void plantLink(const QString& target, const QString& at)
{
    // symlink() fails with EEXIST when the name is taken, so the real file has to go first. An
    // ASSERT here ends just this helper; the caller needs ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_TRUE(QFile::remove(at)) << at.toStdString();
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
}

// A failed read falls back to a default DvValue, so a caller that must tell an error from an unset
// field cannot use this.
QString fieldText(const DvItem& it, quint32 id) { return it.Field(id).value_or(DvValue()).toText(); }
} // namespace

/**
 * The administrator's in box (a mail with two attachments, a plain mail, a fax, a voice mail) and,
 * outside the server's root, a secret file and another tree's data file of a mail "Fremder Eintrag".
 */
class EntryFiles : public DemoFixture
{
protected:
    void SetUp() override
    {
        DemoFixture::SetUp();
        // The demo server's root is TestDorvan in the same temporary folder, so this sibling lies
        // outside it.
        outside = m_tmp.path() + QStringLiteral("/draussen");
        ASSERT_TRUE(QDir().mkpath(outside));
        writeBytes(outside + QStringLiteral("/geheim.bin"), kSecret);
        auto in = archive(tree.adminIn);
        // The foreign data file is a real one: the entry is saved in the in box, its .001 is
        // copied out, and the entry is deleted again, leaving the box with the demo's own entries.
        auto foreign = in.NewItem(DvKind::EMail);
        ASSERT_OK(foreign);
        ASSERT_OK(foreign->SetSubject(QStringLiteral("Fremder Eintrag")));
        ASSERT_OK(foreign->Save());
        const QString foreignData = fieldText(*foreign, DvFld::FldFilePath) + QStringLiteral(".001");
        ASSERT_TRUE(QFile::copy(foreignData, outside + QStringLiteral("/fremd.001")));
        ASSERT_OK(foreign->Delete());
        auto made = archive(common()).CreateSubArchive(QStringLiteral("Ziel"));
        ASSERT_OK(made);
        // The ID serves both as the key for GetArchive and as the folder path for contentsBelow.
        target = made->ArchiveID().value();
    }

    /** The base path of the in box's entry with this subject. */
    QString baseOf(const QString& subject)
    {
        // A listing that fails skips the loop and ends at ADD_FAILURE, which does not stop the
        // test: the caller goes on with an empty path.
        auto items = archive(tree.adminIn).Items(DvFilter::All);
        for (int i = 0; items && i < items->Count(); ++i)
            if (auto it = items->Item(i); it && it->Subject().value_or(QString()) == subject)
                return fieldText(*it, DvFld::FldFilePath);
        ADD_FAILURE() << subject.toStdString();
        return {};
    }

    static inline const QByteArray kSecret = QByteArrayLiteral("nur fuer root");
    QString outside, target;
};

TEST_F(EntryFiles, ALinkAmongAnEntrysFilesFailsEveryReadAndCopiesNothing)
{
    // One planted link: the file subject + extension is replaced by a link to linkTo.
    struct Case
    {
        const char* what;
        QString subject;
        QString extension;
        QString linkTo;
    };
    const QString secret = outside + QStringLiteral("/geheim.bin");
    const QString angebot = QStringLiteral("Angebot für Müller & Söhne");
    const QString reklamation = QStringLiteral("Reklamation Lieferung 4711");
    const QString fax = QStringLiteral("Fax von +49 221 4711");
    const QString voice = QStringLiteral("Sprachnachricht von Jörg");
    // The targets differ on purpose: outside the root, missing (fehlt.001 is never created) and
    // inside the same archive. The neighbour's file shows that a link is refused even when its
    // target belongs to the tree.
    const QList<Case> cases = {
        {"attachment to a file outside", angebot, QStringLiteral(".$01"), secret},
        {"data file to another tree's data file", reklamation, QStringLiteral(".001"),
         outside + QStringLiteral("/fremd.001")},
        {"data file, dangling", reklamation, QStringLiteral(".001"), outside + QStringLiteral("/fehlt.001")},
        {"data file to a neighbour's in the tree", reklamation, QStringLiteral(".001"),
         baseOf(angebot) + QStringLiteral(".001")},
        {"fax image to a file outside", fax, QStringLiteral(".001"), secret},
        {"fax container to a file outside", fax, QStringLiteral(".000"), secret},
        {"voice recording to a file outside", voice, QStringLiteral(".001"), secret},
    };
    const QString exportFolder = m_tmp.path() + QStringLiteral("/export");
    ASSERT_TRUE(QDir().mkpath(exportFolder));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString base = baseOf(c.subject);
        const QString file = base + c.extension;
        // Must be read before the link is planted; these bytes put the entry back at the end of
        // the pass.
        const QByteArray original = readBytes(file);
        ASSERT_NO_FATAL_FAILURE(plantLink(c.linkTo, file));
        const auto targetBefore = contentsBelow(target);
        {
            // A fresh logon after the link is planted, so the reads start from a server object
            // that has not seen the intact file. The block ends before the folders are compared.
            DvServer s = logon(QStringLiteral("admin"));
            auto in = s.GetArchive(tree.adminIn);
            ASSERT_OK(in);
            auto dest = s.GetArchive(target);
            ASSERT_OK(dest);
            auto items = in->Items(DvFilter::All);
            ASSERT_OK(items);
            std::optional<DvItem> entry;
            // Matched by base path, which stays the same whichever of the entry's files has been
            // replaced.
            for (int i = 0; i < items->Count(); ++i)
                if (auto it = items->Item(i); it && fieldText(*it, DvFld::FldFilePath) == base)
                    entry = *it;
            ASSERT_TRUE(entry.has_value());
            const auto checked = entry->CheckFiles();
            ASSERT_FALSE(checked.has_value());
            EXPECT_EQ(checked.error().number, DvErr::ReadFailed);
            // The error has to name the planted file, not just report that some read failed.
            EXPECT_TRUE(checked.error().text.contains(file)) << checked.error().text.toStdString();
            // Tried as a copy (false) and as a move (true). The move must fail before it removes
            // its source, which is checked after the block.
            EXPECT_ERR(entry->CopyTo(*dest, false), DvErr::ReadFailed);
            EXPECT_ERR(entry->CopyTo(*dest, true), DvErr::ReadFailed);
            // Attachment 0 is stored as .$01, so this is the case in which the attachment itself
            // is the link. Reading it, saving it and building a MIME message from the entry must
            // each fail.
            if (c.extension == QStringLiteral(".$01")) {
                auto att = entry->Attachments()->Item(0);
                ASSERT_OK(att);
                EXPECT_ERR(att->Data(), DvErr::ReadFailed);
                EXPECT_ERR(att->SaveAs(exportFolder, {}), DvErr::ReadFailed);
                EXPECT_FALSE(MimeMessageFromItem(*entry).has_value());
            }
            // For a fax and a voice mail the .001 file is the body itself; for the mails it is the
            // data file, so SaveBodyAs is not tried on them.
            if ((c.subject == fax || c.subject == voice) && c.extension == QStringLiteral(".001"))
                EXPECT_ERR(entry->SaveBodyAs(exportFolder, QStringLiteral("body")), DvErr::ReadFailed);
        }
        EXPECT_EQ(contentsBelow(target), targetBefore) << "nothing of the entry is copied";
        EXPECT_TRUE(contentsBelow(exportFolder).isEmpty());
        EXPECT_TRUE(QFileInfo(file).isSymLink()) << "the move kept its source";
        // This removes the link and not its target. Without it, writeBytes would write through the
        // link into the secret or the neighbour's data file.
        ASSERT_TRUE(QFile::remove(file));
        writeBytes(file, original);
    }
    // With the files as they were, every one of them copies.
    auto items = archive(tree.adminIn).Items(DvFilter::All);
    // The counterpart to the failures above: it rules out that the copies failed for a reason
    // other than the link.
    ASSERT_OK(items);
    for (int i = 0; i < items->Count(); ++i) {
        SCOPED_TRACE(i);
        auto it = items->Item(i);
        ASSERT_OK(it);
        ASSERT_OK(it->CheckFiles());
        ASSERT_OK(it->CopyTo(archive(target), false));
    }
    const auto copied = contentsBelow(target);
    // Checked on the full copies, so the secret would show in whichever file it had reached.
    EXPECT_FALSE(anyHolds(copied, kSecret));
    EXPECT_FALSE(anyHolds(copied, "Fremder Eintrag"));
}
