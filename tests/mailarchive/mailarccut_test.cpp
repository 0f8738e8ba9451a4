// A mail-archive import cut off by a power loss at any point, then run again: every folder of the
// cut run below the target is one a record lists, or the run names it.
#include "common/mailarcdescriptors.h"
#include "common/rights.h"
#include "mailarchive/importoptions.h"
#include "mailarchive/mailarcimport.h"
#include "operations/archiverepair.h"
#include "operations/pathrepair.h"
#include "panes/paneoptions.h"
#include "platform/fs/fileio.h"
#include "platform/ui/scriptedui.h"

#include <QDirIterator>

#include <sys/wait.h>
#include <unistd.h>

#include "mailarcfixture.h"
#include "qstring_print.h"

using namespace Qt::StringLiterals;

class MailArcImportCut : public MailArcFixture
{
protected:
    void SetUp() override
    {
        MailArcFixture::SetUp();
        work = m_out.path() + u"/work/"_s;
        QDir().mkpath(work);
        ctx.session.TempFolder = work;
        ctx.ui = &ui;
        // baum (45 entries) / s01 (45) / u (10), each folder a sub-archive of the mail archive.
        root = m_out.path() + u"/baum"_s;
        const std::tuple<QString, QString, int> folders[] = {
            {root, u"baum"_s, 45}, {root + u"/s01"_s, u"s01"_s, 45}, {root + u"/s01/u"_s, u"u"_s, 10}};
        int n = 0;
        for (const auto& [folder, dir, count] : folders) {
            auto a = archive(common()).CreateSubArchive(u"Quelle "_s + dir);
            ASSERT_OK(a);
            for (int i = 0; i < count; ++i) {
                auto it = a->NewItem(DvKind::EMail);
                ASSERT_OK(it);
                ASSERT_OK(it->SetSubject(u"Mail %1"_s.arg(++n)));
                ASSERT_OK(it->SetField(DvFld::FldSender, DvValue::fromText(u"a@example.invalid"_s)));
                ASSERT_OK(it->Save());
            }
            QDir().mkpath(folder);
            ASSERT_OK(WriteMailArcDescriptorFile(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder), 2,
                                                 {dir, dir, dir, {}, {}}, true));
            MailArcWriter w(options, ctx.op, ctx.session.DvSession);
            w.setTarget(*a, folder);
            w.ResetMailArcTemplateFlags();
            auto items = a->Items();
            ASSERT_OK(items);
            for (quint32 k : items->numbers())
                w.WriteMailArcEntry(k, 0);
            ASSERT_OK(w.finish());
        }
    }

    /** Imports the mail archive into a fresh session's archive target (a folder below common). */
    void importInto(const QString& target)
    {
        auto s = DvHostAPI::OpenRoot(tree.root, u"DEMO"_s, u"admin"_s);
        ASSERT_OK(s);
        ctx.session.DvSession = *s;
        auto t = s->GetArchive(target);
        ASSERT_OK(t);
        ctx.op.TargetArchive = *t;
        ImportSelection sel;
        sel.folder = m_out.path();
        sel.items.append({2, root, u"baum"_s, true});
        sel.current = 0;
        ctx.options.panes->SelectedFSItemCount = 1;
        MailArcImporter(ctx).ImportMailArcToMOX(sel, {});
    }

    /** The import in a child that records its changes and is cut off before event cut; its events. */
    qint64 cutImport(const QString& target, const QString& record, qint64 cut)
    {
        const QString counted = record + u".events"_s;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::alarm(60);
            {
                const FileIo::FaultScope faults({.powerLossLog = record, .powerCutAt = cut});
                importInto(target);
                writeBytes(counted, QByteArray::number(FileIo::PowerLoss::events()));
            }
            ::_exit(0);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_OK(FileIo::PowerLoss::restore(record));
        return cut == 0 ? readBytes(counted).toLongLong() : 0;
    }

    /** The folders of target and every archive its records reach. */
    QSet<QString> listed(const QString& target)
    {
        auto s = DvHostAPI::OpenRoot(tree.root, u"DEMO"_s, u"admin"_s);
        QSet<QString> out;
        if (!s)
            return out;
        QList<DvArchive> open;
        if (auto t = s->GetArchive(target))
            open << *t;
        while (!open.isEmpty()) {
            const DvArchive a = open.takeLast();
            out << QFileInfo(a.ArchiveID().value_or(QString())).canonicalFilePath();
            auto subs = a.SubArchives();
            for (int i = 0; subs && i < subs->Count(); ++i)
                if (auto sub = subs->Item(i))
                    open << *sub;
        }
        return out;
    }

    /** Folders below target that no record lists. */
    QStringList unlisted(const QString& target)
    {
        const QSet<QString> reached = listed(target);
        QStringList out;
        QDirIterator it(target, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString dir = QFileInfo(it.next()).canonicalFilePath();
            if (!reached.contains(dir))
                out << dir;
        }
        out.sort();
        return out;
    }

    QStringList subjectsBelow(const QString& target);

    /**
     * The disk as a power loss left it once a run into target had its entries' files on it and not
     * the records naming its new folders: those of target and of the folders in recordsLost
     * ("/baum", "/baum/s01") gone, and the archive.add files of addsLost.
     */
    void cutImage(const QString& target, const QStringList& recordsLost, const QStringList& addsLost)
    {
        const QByteArray before = readBytes(target + u"/archive.dir"_s);
        importInto(target);
        writeBytes(target + u"/archive.dir"_s, before);
        for (const QString& dir : recordsLost)
            ASSERT_TRUE(QFile::remove(target + dir + u"/archive.dir"_s));
        for (const QString& dir : addsLost)
            ASSERT_TRUE(QFile::remove(target + dir + u"/archive.add"_s));
        ASSERT_EQ(unlisted(target).size(), 3);
    }

    ScriptedUi ui;
    QString work, root;
};

/** The subjects of the entries of target and every archive its records reach, each as often as found. */
QStringList MailArcImportCut::subjectsBelow(const QString& target)
{
    QStringList out;
    auto s = DvHostAPI::OpenRoot(tree.root, u"DEMO"_s, u"admin"_s);
    if (!s)
        return out;
    for (const QString& folder : listed(target)) {
        auto a = s->GetArchive(folder);
        if (!a)
            continue;
        qint64 highest = 0;
        auto items = a->Items();
        for (int i = 0; items && i < items->Count(); ++i) {
            out << items->Item(i)->Subject().value_or(QString());
            highest = std::max<qint64>(highest, items->Item(i)->RecordNumber());
        }
        // Every number taken is below the archive's mark.
        auto add = s->store()->records().add(folder, FolderAnchors::nowhere());
        if (highest > 0) {
            EXPECT_TRUE(add && (*add)->record) << folder.toStdString();
            if (add && (*add)->record) {
                EXPECT_GE(qint64((*add)->record->highWater()), highest) << folder.toStdString();
            }
        }
    }
    out.sort();
    return out;
}

TEST_F(MailArcImportCut, AFolderTreeWhoseRecordsThePowerLossTookIsTakenInAgainByTheNextRun)
{
    // The disk as a power loss left it once the entries' files were on it and the records naming
    // the new folders not: baum, baum/s01 and baum/s01/u there, listed by no record, u's entries
    // without the archive.add that counts them (its high-water mark 0 below record 10).
    struct Case
    {
        const char* name;
        QStringList addsLost; ///< below the target
    };
    const Case cases[] = {
        {"u's archive.add lost", {u"/baum/s01/u"_s}},
        {"every archive.add lost", {u"/baum"_s, u"/baum/s01"_s, u"/baum/s01/u"_s}},
        {"the archive.add files kept", {}},
    };
    ctx.session.UserRights = DvUserRight::Admin;
    QStringList all;
    for (int i = 1; i <= 100; ++i)
        all << u"Mail %1"_s.arg(i);
    all.sort();
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = archive(common()).CreateSubArchive(u"Ziel%1"_s.arg(++run));
        ASSERT_OK(t);
        const QString target = t->ArchiveID().value_or(QString());
        cutImage(target, {u"/baum"_s, u"/baum/s01"_s}, c.addsLost);

        log.entries.clear();
        importInto(target);
        EXPECT_EQ(log.count(), 0)
            << (log.count() ? log.entries[0].subject + u" "_s + log.entries[0].text : QString()).toStdString();
        EXPECT_EQ(unlisted(target), QStringList());
        // The cut run's entries are listed again beside the new run's.
        QStringList twice = all + all;
        twice.sort();
        EXPECT_EQ(subjectsBelow(target), twice);
    }
}

TEST_F(MailArcImportCut, ARunCutOffAnywhereAndRunAgainLeavesNoFolderNoRecordListsUnnamed)
{
    ctx.session.UserRights = DvUserRight::Admin;
    int run = 0;
    const auto fresh = [&] {
        auto t = archive(common()).CreateSubArchive(u"Ziel%1"_s.arg(++run));
        EXPECT_OK(t);
        return t ? t->ArchiveID().value_or(QString()) : QString();
    };
    const qint64 events = cutImport(fresh(), m_out.path() + u"/log0"_s, 0);
    ASSERT_GT(events, 10);
    for (qint64 cut = 1; cut <= events; cut += std::max<qint64>(1, events / 16)) {
        SCOPED_TRACE(cut);
        const QString target = fresh();
        cutImport(target, m_out.path() + u"/log%1"_s.arg(cut), cut);
        log.entries.clear();
        importInto(target);
        QStringList unnamed;
        for (const QString& dir : unlisted(target)) {
            const bool named = std::any_of(log.entries.cbegin(), log.entries.cend(), [&](const auto& e) {
                return e.subject.contains(dir) || e.text.contains(dir);
            });
            if (!named)
                unnamed << dir;
        }
        EXPECT_EQ(unnamed, QStringList());
        const QStringList found = subjectsBelow(target);
        for (int i = 1; i <= 100; ++i)
            EXPECT_TRUE(found.contains(u"Mail %1"_s.arg(i))) << i;
    }
}

TEST_F(MailArcImportCut, FoldersTheStoreNamedForACutRunAreNamedByTheOrphanRepair)
{
    // With the recorded folder names off the store names each new folder, so the rerun makes its
    // own beside the cut run's, which it cannot tell from anyone else's. What stays is what the
    // orphan repair is for: asked on each folder, deepest first, it offers to take it in or names
    // the folder to take in first; a record the root no longer reaches is no sign of being in the tree.
    struct Case
    {
        const char* name;
        QStringList recordsLost; ///< besides the target's
        QStringList asked;       ///< for u, s01, baum: "" the dialog, else the folder named to take in first
    };
    const Case cases[] = {
        {"every record lost", {u"/baum"_s, u"/baum/s01"_s}, {u""_s, u""_s, u""_s}},
        {"only the target's record lost", {}, {u"/baum"_s, u"/baum"_s, u""_s}},
        {"the records of the target and of baum lost", {u"/baum"_s}, {u"/baum/s01"_s, u""_s, u""_s}},
    };
    ctx.session.UserRights = DvUserRight::Admin;
    ctx.options.import->FSOrgDirNames = false;
    QStringList twice;
    for (int i = 1; i <= 100; ++i)
        twice << u"Mail %1"_s.arg(i) << u"Mail %1"_s.arg(i);
    twice.sort();
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = archive(common()).CreateSubArchive(u"Ziel%1"_s.arg(++run));
        ASSERT_OK(t);
        const QString target = t->ArchiveID().value_or(QString());
        // u's entries without the archive.add that counts them, as the power loss left them.
        cutImage(target, c.recordsLost, {u"/baum/s01/u"_s});
        log.entries.clear();
        importInto(target);
        EXPECT_EQ(log.count(), 0);
        ASSERT_EQ(unlisted(target).size(), 3);

        const QStringList folders{u"/baum/s01/u"_s, u"/baum/s01"_s, u"/baum"_s};
        const auto ask = [&](const QString& folder, const std::function<bool(OrphanRequest&)>& dialog) {
            auto s = DvHostAPI::OpenRoot(tree.root, u"DEMO"_s, u"admin"_s);
            ASSERT_OK(s);
            ctx.session.DvSession = *s;
            RepairSelection sel;
            sel.view = 2;
            sel.hasItem = true;
            sel.isFolder = true;
            sel.selectedCount = 1;
            sel.key = target + folder;
            ActivateOrphanArchive(ctx, sel, dialog);
        };
        for (qsizetype k = 0; k < folders.size(); ++k) {
            const QString& folder = folders[k];
            SCOPED_TRACE(folder.toStdString());
            ui.clear();
            if (!c.asked[k].isEmpty())
                ui.answerMsgBox(VbMsg::OK, u"Das Verzeichnis \r\n"_s + target + folder
                                               + u"\r\nist als Archiv eingetragen, aber im MOX nicht erreichbar.\r\n"
                                                 u"Bitte zuerst das Verzeichnis\r\n"_s
                                               + target + c.asked[k] + u"\r\nzum MOX hinzufügen."_s);
            bool offered = false;
            ask(folder, [&](OrphanRequest& r) {
                offered = true;
                EXPECT_EQ(r.name, QFileInfo(folder).fileName());
                EXPECT_EQ(r.parent.ArchiveID().value_or(QString()), QFileInfo(target + folder).path());
                return WarnIntegratedRules(ctx, r.parent, r.folder, r.name, true);
            });
            EXPECT_EQ(offered, c.asked[k].isEmpty());
            EXPECT_TRUE(ui.done()) << ui.errors().join(u'\n').toStdString();
        }
        EXPECT_EQ(unlisted(target), QStringList());
        EXPECT_EQ(subjectsBelow(target), twice);
        // Taken in, each is in the tree by its path from the root.
        for (const QString& folder : folders) {
            SCOPED_TRACE(folder.toStdString());
            ui.clear();
            ui.answerMsgBox(VbMsg::OK, u"\r\nist bereits als Archiv\r\nArchive/"_s);
            ask(folder, [](OrphanRequest&) { return ADD_FAILURE() << "offered again", false; });
            EXPECT_TRUE(ui.done()) << ui.errors().join(u'\n').toStdString();
        }
    }
}
