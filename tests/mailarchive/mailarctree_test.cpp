#include "common/errorlog.h"
#include "common/mailarcdescriptors.h"
#include "common/rights.h"
#include "dvhost/recordfile.h"
#include "dvhost/store.h"
#include "mailarchive/mailarcexport.h"
#include "mailarchive/mailarcimport.h"
#include "mailarchive/mailarcindex.h"
#include "operations/archiverepair.h"
#include "operations/copytofolder.h"
#include "panes/paneoptions.h"
#include "platform/fs/faultseam.h"
#include "platform/text/cp1252.h"
#include "platform/ui/scriptedui.h"
#include "reports/htmlclean.h"

#include <QRegularExpression>
#include <QUrl>

#include "folder_swap.h"
#include "headless_chromium.h"
#include "mailarcfixture.h"

using namespace Qt::StringLiterals;

namespace {

QString idOf(const DvArchive& a) { return a.ArchiveID().value_or(QString()); }

/** The export's source tree below "Export" and a run of the tree export into dest. */
struct MailArcTree : MailArcFixture
{
    void SetUp() override
    {
        MailArcFixture::SetUp();
        ctx.session.UserRights = DvUserRight::Admin | DvUserRight::CopyMoveArchives;
        ctx.settings.DvItemFilter = 0x301FB;
        ctx.settings.DesignPath = options.DesignPath;
        ctx.options.mailArchive.CopyLinkedArcs = false;
        ctx.options.copyMove.CopyDelArcs = true;
        ctx.session.LeftArchive = archive(common());
        ctx.settings.ArchiveDesign = "Standard";
        auto& t = ctx.options.mailArchive.templates;
        t.MailFormTemplate = options.MailFormTemplate;
        t.FaxFormTemplate = options.FaxFormTemplate;
        t.VoiceMailFormTemplate = options.VoiceMailFormTemplate;
    }
    DvArchive sub(const DvArchive& parent, const QString& name)
    {
        auto a = parent.CreateSubArchive(name);
        EXPECT_TRUE(a.has_value());
        return a.value_or(DvArchive());
    }
    /** A mail in archive a (the fixture adds to source). */
    qint64 mailIn(const DvArchive& a, const QString& subject, const QString& from)
    {
        const DvArchive keep = source;
        source = a;
        MailSpec m;
        m.subject = subject;
        m.from = from;
        const qint64 n = addMail(m);
        source = keep;
        return n;
    }
    void run(const QString& key, int mode, bool isLink = false)
    {
        ctx.session.FileViewPath = dest;
        MailArcWriter w(options, ctx.op, ctx.session.DvSession);
        w.seams() = seams;
        MailArcTreeExport(ctx, w).ExportArchiveToMailArc(key, mode, isLink);
        (void)w.finish();
    }
    /**
     * Two mails of source exported (mode) while the archive's folder is replaced by a link to an
     * empty folder outside (or one fill fills), as the run starts its first file there; that folder.
     */
    QString runSwappedForALink(int mode, const std::function<void(const QString&)>& fill = {})
    {
        mailIn(source, "Erste", "a@example.invalid");
        mailIn(source, "Zweite", "b@example.invalid");
        const QString outside = m_out.path() + "/Draussen";
        EXPECT_TRUE(QDir().mkpath(outside));
        if (fill)
            fill(outside);
        const QString top = dest + "/Export";
        bool swapped = false;
        const FileIo::Faults faults =
            swapAtFirstWriteIn(top, swapped, [&] { EXPECT_TRUE(replaceByLink(top, "../Draussen")); });
        {
            const FileIo::FaultScope scope(faults);
            run(idOf(source), mode);
        }
        EXPECT_TRUE(swapped) << "nothing was written in the archive's folder";
        return outside;
    }
    int count(const DvArchive& a)
    {
        auto items = a.Items();
        return items ? items->Count() : -1;
    }
    QStringList logTexts() const
    {
        QStringList out;
        for (const auto& e : log.entries)
            out << e.subject + ": " + e.text;
        return out;
    }
    /** A plain (not linked) record in holder's archive.dir naming the archive in target. */
    void addPlainRecord(const QString& holder, const QString& target, const QString& name)
    {
        auto store = srv.store();
        ArcRecord rec;
        rec.markOurs();
        ASSERT_TRUE(rec.setEntries({{ArcTag::Folder, Cp1252::encode(target)}, {ArcTag::Name, Cp1252::encode(name)}}));
        auto dir = store->records().dir(holder, FolderAnchors::nowhere());
        ASSERT_OK(dir);
        QList<ArcRecord> recs = (*dir)->records;
        recs.append(rec);
        ASSERT_OK(RecordFile::replace(
            StorePaths::fileIn(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, holder), u"archive.dir"_s), recs));
        srv.Invalidate(holder);
    }
    MailArcSeams seams;
};

TEST_F(MailArcTree, FoldersGetDescriptorsAndEntriesInTheirOrder)
{
    const DvArchive a = sub(source, "#intern# Rechnungen #1");
    const DvArchive b = sub(source, "Rechnungen #1"); // the folder name of a, numbered: "#" becomes "_" below
    const DvArchive c = sub(a, "Leer");
    mailIn(source, "Gleich", "erster@example.invalid");
    mailIn(source, "Gleich", "zweiter@example.invalid");
    mailIn(a, "Gleich", "erster@example.invalid");
    mailIn(a, "Gleich", "zweiter@example.invalid");
    mailIn(b, "Andere", "b@example.invalid");
    source.SetDisplayName("#top# Export #1");
    ASSERT_OK(source.Save());
    run(idOf(source), 0);

    const QString top = dest + "/Export #1";
    EXPECT_EQ(GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, top)).kind, 2);
    EXPECT_EQ(ReadMailArcDescriptor(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, top))[0].toString(),
              "#top# Export #1");
    EXPECT_EQ(GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, top + "/Rechnungen _1")).kind, 2);
    EXPECT_EQ(GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, top + "/Rechnungen _1/Leer")).kind,
              2);
    EXPECT_EQ(ReadMailArcDescriptor(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, top + "/Rechnungen _1"))[0]
                  .toString(),
              "#intern# Rechnungen #1");
    EXPECT_EQ(ReadMailArcDescriptor(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, top + "/Rechnungen _11"))[0]
                  .toString(),
              "Rechnungen #1")
        << "the second sibling of one folder name gets a folder of its own";
    EXPECT_TRUE(QFileInfo::exists(top + "/Rechnungen _11/Andere.htm"));
    EXPECT_FALSE(QFileInfo::exists(top + "/Rechnungen _1/Andere.htm"));
    // The top archive in collection order, sub-archives from the last entry to the first.
    EXPECT_EQ(ReadMailArcEntryHeader(top + "/Gleich.htm")[3].toString(), "erster@example.invalid");
    EXPECT_EQ(ReadMailArcEntryHeader(top + "/Rechnungen _1/Gleich.htm")[3].toString(), "zweiter@example.invalid");
    EXPECT_EQ(ctx.op.ProgressArchivesDone, 4);
    EXPECT_EQ(idOf(ctx.session.LeftArchive), common());
    EXPECT_EQ(ctx.session.FileViewPath, dest + "/");
    EXPECT_EQ(count(a), 2) << "a copy leaves the source alone";
    (void)c;
}

TEST_F(MailArcTree, AFolderMarkThatCannotBeWrittenIsLoggedAndAMoveLeavesThatArchivesEntries)
{
    // A sub-archive folder without its mark is passed over when the tree is read back: nothing is
    // moved into it. A component folder without its mark still holds what the descriptors name.
    ctx.options.copyMove.CopyDelArcs = false;
    const DvArchive s = sub(source, "Sub");
    mailIn(source, "Oben", "a@example.invalid");
    mailIn(s, "Unten", "b@example.invalid");
    QDir().mkpath(dest + "/Export/Sub/MoxDeskSubArc.qvr");
    QDir().mkpath(dest + "/Export/Eml/MoxDeskDataArc.qvr");
    run(idOf(source), 1);
    QStringList subjects;
    for (const auto& e : log.entries)
        subjects << e.subject.mid(dest.size());
    subjects.sort();
    EXPECT_EQ(subjects, (QStringList{"/Export/Eml/MoxDeskDataArc.qvr", "/Export/Sub/MoxDeskSubArc.qvr"}));
    EXPECT_EQ(count(source), 0);
    EXPECT_EQ(count(s), 1);
    EXPECT_TRUE(QFileInfo::exists(dest + "/Export/Eml/Oben.eml"));
    EXPECT_FALSE(QFileInfo::exists(dest + "/Export/Sub/Unten.htm"));
}

TEST_F(MailArcTree, AFolderThatCannotBeMadeIsOneErrorWithItsCauseAndTheTreeStays)
{
    const DvArchive s = sub(source, "Sub");
    const DvArchive empty = sub(s, "Leer");
    mailIn(source, "Oben", "a@example.invalid");
    mailIn(s, "Unten", "b@example.invalid");
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode ? "move" : "copy");
        log.entries.clear();
        {
            // Root is refused nothing by the bits; the seam stands in for a destination without rights.
            const FileIo::FaultScope faults({.makeFolderFailsWith = EACCES});
            run(idOf(source), mode);
        }
        ASSERT_EQ(log.count(), 1) << logTexts().join('\n').toStdString();
        EXPECT_EQ(log.entries[0].text, "Schreibfehler: " + dest + "/Export (Zugriff verweigert)");
        EXPECT_EQ(count(source), 1);
        EXPECT_EQ(count(s), 1);
        EXPECT_EQ(count(archive(idOf(empty))), 0) << "an empty archive below stays too";
        EXPECT_TRUE(QDir(dest).isEmpty());
    }
}

TEST_F(MailArcTree, ARootMarkThatCannotBeWrittenIsLoggedAndTheMoveGoesOn)
{
    // Unmarked, the destination still holds each moved entry: each was read back through its own
    // page and descriptor before its source went.
    ctx.options.copyMove.CopyDelArcs = false;
    ctx.options.mailArchive.CopyMakeIdx = false;
    const DvArchive s = sub(source, "Sub");
    const qint64 key = mailIn(source, "Oben", "a@example.invalid");
    mailIn(s, "Unten", "b@example.invalid");
    QDir().mkpath(dest + "/MoxDeskRootArc.qvr");
    ctx.session.FileViewPath = dest;
    ctx.session.LeftArchive = source;
    CopyMoveRequest request;
    request.mode = 1;
    request.items = {{3, u"R%1"_s.arg(key), false, "Oben", true}, {2, idOf(s), false, "Sub", true}};
    request.selectedItemCount = 2;
    CopyMoveToFolder(ctx, request);
    ASSERT_EQ(log.count(), 1) << logTexts().join('\n').toStdString();
    EXPECT_EQ(log.entries[0].subject, dest + "/MoxDeskRootArc.qvr");
    EXPECT_EQ(GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, dest)).kind, 0);
    EXPECT_EQ(count(source), 0);
    EXPECT_EQ(count(s), 0);
    EXPECT_TRUE(QFileInfo::exists(dest + "/Oben.htm"));
    EXPECT_TRUE(QFileInfo::exists(dest + "/Sub/Unten.htm"));
}

/** A tree exported into a mail archive of its own and read back by the mail-archive import. */
struct MailArcTreeBack : MailArcTree
{
    void SetUp() override
    {
        MailArcTree::SetUp();
        ctx.session.TempFolder = m_out.path() + "/work/";
        QDir().mkpath(ctx.session.TempFolder);
        ctx.ui = &ui;
    }
    /** A mail with an attachment in archive a; its subject tells where it came from. */
    void attachedMailIn(const DvArchive& a, const QString& subject, const QString& attachment = "Beleg.pdf")
    {
        const DvArchive keep = source;
        source = a;
        MailSpec m;
        m.subject = subject;
        m.attachments = {{attachment, subject.toUtf8()}};
        addMail(m);
        source = keep;
    }
    /** Marks folder as a root and imports it into a new archive; the archive the root became. */
    std::optional<DvArchive> importBack(const QString& folder, const QString& targetName)
    {
        EXPECT_OK(WriteMailArcDescriptorFile(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder), 1,
                                             {"Mailarchiv", "Mailarchiv", "ROOT", {}, {}}, true));
        const DvArchive target = sub(archive(common()), targetName);
        ctx.op.TargetArchive = target;
        ctx.op.OpMailCount = ctx.op.OpFaxCount = ctx.op.OpVoiceMailCount = 0;
        ImportSelection selection;
        selection.folder = QFileInfo(folder).path();
        selection.items = {{2, folder, QFileInfo(folder).fileName(), true}};
        selection.current = 0;
        ctx.options.panes->SelectedFSItemCount = 1;
        MailArcImporter(ctx).ImportMailArcToMOX(selection, {});
        auto subs = target.SubArchives();
        if (!subs || subs->Count() != 1)
            return std::nullopt;
        auto root = subs->Item(0);
        return root ? std::optional<DvArchive>(*root) : std::nullopt;
    }
    /** Sub-archives by display name, each with the sorted subjects of its mails and its other entries. */
    static QMap<QString, QStringList> subArchivesOf(const DvArchive& a)
    {
        QMap<QString, QStringList> out;
        auto subs = a.SubArchives();
        for (int i = 0; subs && i < subs->Count(); ++i) {
            auto s = subs->Item(i);
            if (!s)
                continue;
            const QStringList entries = entriesOf(*s);
            // Two archives of one name would show as one key: they count as a fault of their own.
            const QString name = s->DisplayName().value_or(QString());
            out.insert(out.contains(name) ? name + " (doppelt)" : name, entries);
        }
        return out;
    }
    static QStringList entriesOf(const DvArchive& a)
    {
        QStringList out;
        auto items = a.Items();
        for (quint32 k : items ? items->numbers() : QList<quint32>())
            if (auto it = a.OpenItem(k)) {
                const int kind = it->ItemKind().value_or(0);
                out << (kind == DvKind::EMail ? it->Subject().value_or(QString()) : u"kind %1"_s.arg(kind));
            }
        out.sort();
        return out;
    }
    ScriptedUi ui;
};

TEST_F(MailArcTreeBack, AnExportIntoAFolderAnotherRunWritesIsRefusedWithItsLineAndWritesNothing)
{
    // Another session's run writes the folder: this one waits, then says so and writes nothing.
    const qint64 key = mailIn(source, "Oben", "a@example.invalid");
    auto other = MailArcExportLock::take(dest, 0);
    ASSERT_OK(other);
    ctx.session.FileViewPath = dest;
    ctx.session.LeftArchive = source;
    CopyMoveRequest request;
    request.items = {{3, u"R%1"_s.arg(key), false, "Oben", true}};
    request.selectedItemCount = 1;
    request.currentItem = 0;
    ui.answerMsgBox(VbMsg::OK, u"Das Mailarchiv wird gerade von einem anderen Export geschrieben: "_s + dest);
    {
        const FileIo::FaultScope faults({.lockTimeoutMs = 200});
        CopyMoveToFolder(ctx, request);
    }
    EXPECT_TRUE(ui.done()) << ui.messages().join('\n').toStdString();
    EXPECT_EQ(QDir(dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{MailArcExportLock::FileName.toString()});
    EXPECT_TRUE(IsMailArcOwnFile(MailArcExportLock::FileName.toString())) << "the file pane shows it not";

    // Once the other run is done, the same export writes the folder and leaves no lock behind.
    other->reset();
    CopyMoveToFolder(ctx, request);
    EXPECT_TRUE(QFileInfo::exists(dest + "/Oben.htm"));
    EXPECT_FALSE(QFileInfo::exists(dest + u'/' + MailArcExportLock::FileName.toString()));
}

TEST_F(MailArcTreeBack, EverySubArchiveComesBackAsItselfWhateverItsName)
{
    // The parent writes every component folder before its sub-archives are exported; sub-archives
    // named like one of them, or like a sibling in other letter case, still get folders of their own.
    options.AddrExportFormat = 4; // cards as vCards, in their component folder
    const QStringList names = {options.AttachmentFolder,
                               options.HTMLMailFolder,
                               options.EMLFolder,
                               options.CommentFolder,
                               options.FaxFolder,
                               options.VCFFolder,
                               options.VoiceMailFolder,
                               options.EMLFolder.toLower(),
                               "Vertrieb",
                               "vertrieb",
                               options.AttachmentFolder.toUpper()};
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode ? "move" : "copy");
        log.entries.clear();
        const QString lauf = mode ? "Verschoben" : "Kopiert";
        const DvArchive parent = sub(archive(common()), lauf);
        {
            const DvArchive keep = source;
            source = parent;
            MailSpec html;
            html.subject = "Oben Seite";
            html.html = "<p>Seite</p>";
            html.comment = "Rückruf";
            html.attachments = {{"Plan.pdf", "P"}};
            addMail(html);
            addFax("Oben Fax", "Fax-Kommentar");
            addVoice("Oben Anruf", "Bitte zurückrufen");
            addCard("Oben Karte");
            source = keep;
        }
        attachedMailIn(parent, "Oben Mail");
        QMap<QString, QStringList> expected;
        for (const QString& name : names) {
            const DvArchive s = sub(parent, name);
            attachedMailIn(s, name + " 1");
            attachedMailIn(s, name + " 2");
            expected.insert(name, {name + " 1", name + " 2"});
        }
        dest = m_out.path() + "/Mailarchiv " + lauf;
        QDir().mkpath(dest);
        run(idOf(parent), mode);
        EXPECT_EQ(logTexts(), QStringList());
        EXPECT_EQ(count(parent), mode == 0 ? 5 : -1) << "a move takes all, and the emptied archives go";

        const auto root = importBack(dest, "Ziel " + lauf);
        EXPECT_EQ(logTexts(), QStringList());
        ASSERT_TRUE(root);
        auto subs = root->SubArchives();
        ASSERT_TRUE(subs && subs->Count() == 1 && subs->Item(0));
        const DvArchive back = *subs->Item(0);
        EXPECT_EQ(back.DisplayName().value_or(QString()), lauf);
        QStringList own{"Oben Mail", "Oben Seite", u"kind %1"_s.arg(DvKind::Fax), u"kind %1"_s.arg(DvKind::Voice)};
        own.sort();
        EXPECT_EQ(entriesOf(back), own);
        EXPECT_EQ(subArchivesOf(back), expected);
    }
}

TEST_F(MailArcTreeBack, AnArchiveTakesAgainOnlyTheFolderMarkedAsItsOwn)
{
    // "Attachments" as an earlier export wrote it: the sub-archive's folder, beside the parent's
    // component folders. Exported again, each archive finds its own folder, and the parent's
    // attachments go into a component folder of their own.
    const DvArchive a = sub(source, options.AttachmentFolder);
    const DvArchive v = sub(source, "Vertrieb");
    const DvArchive w = sub(source, "vertrieb");
    attachedMailIn(source, "Oben");
    attachedMailIn(a, "Anhang");
    attachedMailIn(v, "Gross");
    attachedMailIn(w, "Klein");
    const QString old = dest + "/Export/" + options.AttachmentFolder;
    QDir().mkpath(old);
    ASSERT_OK(WriteMailArcDescriptorFile(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, old), 2,
                                         ExportDescriptorValues(a, ctx.options.mailArchive), true));
    const auto folders = [this] {
        QStringList out;
        for (const QString& f : QDir(dest + "/Export").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            out << f + ":"
                       + QString::number(
                           GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, dest + "/Export/" + f))
                               .kind);
        return out;
    };
    run(idOf(source), 0);
    const QStringList first = folders();
    EXPECT_EQ(first.filter(":2").size(), 3) << first.join(',').toStdString();
    run(idOf(source), 0);
    EXPECT_EQ(folders(), first);
    EXPECT_TRUE(QFileInfo::exists(old + "/Anhang1.htm"));
    EXPECT_EQ(logTexts(), QStringList());

    const auto root = importBack(dest, "Ziel");
    EXPECT_EQ(logTexts(), QStringList());
    ASSERT_TRUE(root);
    const auto top = subArchivesOf(*root);
    ASSERT_EQ(top.keys(), QStringList{"Export"});
    auto subs = root->SubArchives();
    ASSERT_TRUE(subs && subs->Item(0));
    EXPECT_EQ(entriesOf(*subs->Item(0)), (QStringList{"Oben", "Oben"}));
    const QMap<QString, QStringList> expected{{options.AttachmentFolder, {"Anhang", "Anhang"}},
                                              {"Vertrieb", {"Gross", "Gross"}},
                                              {"vertrieb", {"Klein", "Klein"}}};
    EXPECT_EQ(subArchivesOf(*subs->Item(0)), expected);
}

TEST_F(MailArcTreeBack, AComponentFolderMadeLaterNeverTakesASubArchivesFolder)
{
    // The sub-archive was exported while the parent had no component folders; a mail exported
    // into the parent afterwards brings its attachment, a page itself, along.
    options.SeparateAttachmentsFolder = false;
    const DvArchive a = sub(source, options.AttachmentFolder);
    attachedMailIn(a, "Unten");
    run(idOf(source), 0);
    const QString folder = dest + "/Export/" + options.AttachmentFolder;
    ASSERT_EQ(GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder)).kind, 2);

    options.SeparateAttachmentsFolder = true;
    attachedMailIn(source, "Nachher", "Beilage.htm");
    auto items = source.Items();
    ASSERT_OK(items);
    MailArcWriter w(options, ctx.op, ctx.session.DvSession);
    w.setTarget(source, dest + "/Export/");
    w.ResetMailArcTemplateFlags();
    for (quint32 k : items->numbers())
        w.WriteMailArcEntry(k, 0);
    ASSERT_OK(w.finish());
    EXPECT_EQ(GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder)).kind, 2);
    EXPECT_FALSE(QFileInfo::exists(folder + "/Beilage.htm"));
    EXPECT_EQ(logTexts(), QStringList());

    const auto root = importBack(dest, "Ziel");
    EXPECT_EQ(logTexts(), QStringList());
    ASSERT_TRUE(root);
    auto subs = root->SubArchives();
    ASSERT_TRUE(subs && subs->Count() == 1 && subs->Item(0));
    EXPECT_EQ(entriesOf(*subs->Item(0)), QStringList{"Nachher"});
    const QMap<QString, QStringList> expected{{options.AttachmentFolder, {"Unten"}}};
    EXPECT_EQ(subArchivesOf(*subs->Item(0)), expected);
}

namespace {
/** Where another export takes "Baum" while ours marks it. */
enum class MarkRace
{
    BeforeRename,    ///< a target that refuses a rename over a name: before the mark takes its name
    NoRenameNorLink, ///< a target without such a rename and without links (vfat, SMB): after our look
};
} // namespace

struct MailArcTreeRace : MailArcTreeBack, testing::WithParamInterface<MarkRace>
{};

TEST_P(MailArcTreeRace, AnotherExportTakingTheFolderBeforeOurMarkKeepsItAndOursGoesOn)
{
    // Our move has made "Baum" and is about to mark it. Before the mark takes its name, another
    // export moves its own "Baum" there: it finds the folder unmarked, marks it, writes its mails
    // and deletes them at their source.
    const DvArchive ours = sub(source, "Baum");
    attachedMailIn(ours, "Unser 1");
    attachedMailIn(ours, "Unser 2");
    const DvArchive theirs = sub(sub(archive(common()), "Anderswo"), "Baum");
    attachedMailIn(theirs, "Fremd 1");
    attachedMailIn(theirs, "Fremd 2");
    const QString oursPath = ours.FullPath().value_or(QString());
    const QString theirsPath = theirs.FullPath().value_or(QString());
    bool raced = false;
    const auto race = [&](const QString& path) {
        if (raced || QFileInfo(path).fileName() != "MoxDeskSubArc.qvr")
            return;
        raced = true;
        run(idOf(theirs), 1);
    };
    FileIo::Faults faults;
    if (GetParam() == MarkRace::BeforeRename) {
        faults.beforeAtomicRename = race;
    } else {
        faults.noReplaceRenameNorLinks = true;
        faults.beforeNameTaken = race;
    }
    {
        const FileIo::FaultScope scope(faults);
        run(idOf(ours), 1);
    }
    ASSERT_TRUE(raced);
    EXPECT_EQ(logTexts(), QStringList());
    EXPECT_EQ(count(ours), -1) << "moved, and gone";
    EXPECT_EQ(count(theirs), -1) << "moved, and gone";
    EXPECT_EQ(ReadMailArcDescriptor(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, dest + "/Baum"))[1].toString(),
              theirsPath);
    EXPECT_EQ(
        ReadMailArcDescriptor(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, dest + "/Baum1"))[1].toString(),
        oursPath);
    EXPECT_TRUE(QFileInfo::exists(dest + "/Baum/Fremd 1.htm"));
    EXPECT_FALSE(QFileInfo::exists(dest + "/Baum/Unser 1.htm"));
    EXPECT_TRUE(QFileInfo::exists(dest + "/Baum1/Unser 1.htm"));
    for (const QString& folder : QStringList{dest + "/Baum", dest + "/Baum1"})
        EXPECT_EQ(QDir(folder).entryList({".*.tmp"}, QDir::Files | QDir::Hidden), QStringList())
            << folder.toStdString();

    // Read back, each folder is its own archive with its own mails.
    const auto root = importBack(dest, "Ziel");
    EXPECT_EQ(logTexts(), QStringList());
    ASSERT_TRUE(root);
    QList<QStringList> back = subArchivesOf(*root).values();
    std::ranges::sort(back);
    EXPECT_EQ(back, (QList<QStringList>{{"Fremd 1", "Fremd 2"}, {"Unser 1", "Unser 2"}}));
}

INSTANTIATE_TEST_SUITE_P(Targets, MailArcTreeRace, testing::Values(MarkRace::BeforeRename, MarkRace::NoRenameNorLink),
                         [](const testing::TestParamInfo<MarkRace>& p) {
                             return p.param == MarkRace::BeforeRename ? "RefusingReplace" : "WithoutSuchRenameNorLinks";
                         });

TEST_F(MailArcTreeBack, ANeighbourWhoseNameFoldsAlikeNeverDoublesAnArchivesFolder)
{
    // Our earlier export beside another server's folders that a target keeping such names apart
    // holds too: "BAUM" beside our "Baum", "Café" decomposed (as from a Mac) beside ours composed.
    const DvArchive baum = sub(source, "Baum");
    const DvArchive cafe = sub(source, u"Caf\u00e9"_s);
    attachedMailIn(baum, "Im Baum");
    attachedMailIn(cafe, "Im Cafe");
    run(idOf(source), 0);
    const QString top = dest + "/Export";
    ASSERT_EQ(GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, top + "/Baum")).kind, 2);
    ASSERT_EQ(GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, top + u"/Caf\u00e9"_s)).kind, 2);
    for (const QString& name : {u"BAUM"_s, u"Cafe\u0301"_s}) {
        QDir().mkpath(top + "/" + name);
        ASSERT_OK(WriteMailArcDescriptorFile(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, top + "/" + name), 2,
                                             {name, "Anderer/" + name, name, {}, {}}, true));
    }
    const auto folders = [&] { return QDir(top).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name); };
    const QStringList expected = folders();
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode ? "move" : "copy");
        run(idOf(source), mode);
        EXPECT_EQ(folders(), expected);
        EXPECT_EQ(logTexts(), QStringList());
        for (const QString& name : {u"BAUM"_s, u"Cafe\u0301"_s}) {
            EXPECT_EQ(ReadMailArcDescriptor(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, top + "/" + name))[1]
                          .toString(),
                      "Anderer/" + name);
            EXPECT_EQ(QDir(top + "/" + name).entryList(QDir::Files | QDir::Hidden), QStringList{"MoxDeskSubArc.qvr"});
        }
    }
    EXPECT_EQ(count(baum), -1) << "moved, and gone";

    // Read back, each of our archives comes once, with all three of its exports.
    const auto root = importBack(dest, "Ziel");
    ASSERT_TRUE(root);
    auto subs = root->SubArchives();
    ASSERT_TRUE(subs && subs->Count() == 1 && subs->Item(0));
    QMap<QString, QStringList> withEntries;
    for (const auto& [name, entries] : subArchivesOf(*subs->Item(0)).asKeyValueRange())
        if (!entries.isEmpty())
            withEntries.insert(name, entries);
    const QMap<QString, QStringList> want{{"Baum", {"Im Baum", "Im Baum", "Im Baum"}},
                                          {u"Caf\u00e9"_s, {"Im Cafe", "Im Cafe", "Im Cafe"}}};
    EXPECT_EQ(withEntries, want);
}

TEST_F(MailArcTree, LinksAreFollowedOnlyWhenAskedAndNeverInACircle)
{
    const DvArchive outside = sub(archive(common()), "Draußen");
    mailIn(outside, "Fremd", "f@example.invalid");
    const DvArchive inner = sub(source, "Innen");
    ASSERT_TRUE(CreateArchiveLink(srv, idOf(outside), idOf(source), idOf(outside), "Draußen", true, "Zu Draußen"));
    ASSERT_TRUE(CreateArchiveLink(srv, idOf(source), idOf(inner), idOf(source), "Export", true, "Zurück"));
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked);
        QDir(dest).removeRecursively();
        QDir().mkpath(dest);
        log.entries.clear();
        ctx.options.mailArchive.CopyLinkedArcs = linked;
        run(idOf(source), 0);
        EXPECT_EQ(files().filter("Fremd.htm").size(), linked ? 1 : 0) << files().join(' ').toStdString();
        EXPECT_FALSE(QFileInfo::exists(dest + "/Export/Innen/Zurück"));
        EXPECT_EQ(logTexts().filter(MailArcExportText::LinkCycle.toString()).size(), linked ? 1 : 0)
            << logTexts().join('\n').toStdString();
    }
    // A selected link is passed over without CopyLinkedArcs.
    QDir(dest).removeRecursively();
    QDir().mkpath(dest);
    ctx.options.mailArchive.CopyLinkedArcs = false;
    run(idOf(outside), 0, true);
    EXPECT_TRUE(QDir(dest).isEmpty());
}

// The folder an archive is exported into, swapped for a link to a folder outside as its mark is
// written: every file of its entries goes into the folder made and marked, none through the link.
TEST_F(MailArcTree, EntriesGoIntoTheFolderMadeAndMarkedWhateverTakesItsNameMeanwhile)
{
    addCard("Kunde"); // its address book is written when the archive's entries are done
    const QString outside = runSwappedForALink(0);
    const QString top = dest + "/Export";
    EXPECT_EQ(::files(outside).keys(), QStringList());
    for (const char* page : {"/Erste.htm", "/Zweite.htm", "/Erste.add", "/Zweite.add"})
        EXPECT_TRUE(QFileInfo::exists(top + ".weg" + page)) << page;
    EXPECT_EQ(QDir(top + ".weg").entryList({"*.csv"}, QDir::Files).size(), 1);
}

// The same swap in a move: each entry's files are read back in the folder they were written to, so
// the entries leave the source; read back through the link, the move would find none of them.
TEST_F(MailArcTree, AMoveReadsItsFilesBackWhereItWroteThem)
{
    const QString outside = runSwappedForALink(1);
    const QString top = dest + "/Export";
    EXPECT_EQ(::files(outside).keys(), QStringList());
    EXPECT_EQ(logTexts().filter("nicht wieder lesbar"), QStringList());
    EXPECT_NE(count(source), 2) << "the entries stayed in the source";
    for (const char* page : {"/Erste.htm", "/Zweite.htm"})
        EXPECT_TRUE(QFileInfo::exists(top + ".weg" + page)) << page;
}

// Names kept unique are looked for in the folder the files go to: a file of the second entry's name
// where the link leads takes no name of that folder.
TEST_F(MailArcTree, UniqueNamesAreLookedForWhereTheFilesGo)
{
    options.CopyDstNum = true;
    const QString outside =
        runSwappedForALink(0, [](const QString& at) { writeBytes(at + u"/Zweite.htm"_s, "fremd"); });
    const QString top = dest + "/Export";
    EXPECT_EQ(::files(outside).keys(), QStringList{u"/Zweite.htm"_s});
    for (const char* page : {"/Erste.htm", "/Zweite.htm", "/Zweite.add"})
        EXPECT_TRUE(QFileInfo::exists(top + ".weg" + page))
            << page << " " << ::files(top + ".weg").keys().join(u' ').toStdString();
}

// The way on the pages wait for is made of the folder they go to: its kind, its pages and their
// descriptors, not of the empty folder the link leads to.
TEST_F(MailArcTree, TheWayOnIsMadeOfTheFolderThePagesGoTo)
{
    options.FillWayOn = true;
    const QString outside = runSwappedForALink(0);
    const QString top = dest + "/Export.weg";
    EXPECT_EQ(::files(outside).keys(), QStringList());
    const QString pages = QString::fromLatin1(readBytes(top + "/Erste.htm") + readBytes(top + "/Zweite.htm"));
    EXPECT_TRUE(pages.contains(u"rel=\"next\""_s)) << "no way on filled in";
    EXPECT_TRUE(pages.contains(u"rel=\"prev\""_s));
}

TEST_F(MailArcTree, ACancelStopsBeforeTheNextEntryAndRestoresTheSession)
{
    const DvArchive a = sub(source, "A");
    const DvArchive b = sub(source, "B");
    mailIn(a, "Eins", "x@example.invalid");
    mailIn(a, "Zwei", "x@example.invalid");
    mailIn(b, "Drei", "x@example.invalid");
    // The first page written asks for the cancel.
    seams.failWrite = [this](const QString& path) {
        if (path.endsWith(".htm"))
            ctx.op.CancelRequested = true;
        return false;
    };
    const QString before = ctx.session.FileViewPath = dest;
    run(idOf(source), 1);
    EXPECT_EQ(idOf(ctx.session.LeftArchive), common());
    EXPECT_EQ(ctx.session.FileViewPath, dest + "/");
    EXPECT_EQ(count(a) + count(b), 2) << "one entry was moved, complete";
    EXPECT_FALSE(QFileInfo::exists(dest + "/Export/B"));
    EXPECT_FALSE(archive(idOf(a)).isNull());
    EXPECT_FALSE(archive(idOf(source)).isNull());
}

TEST_F(MailArcTree, AMoveKeepsArchivesWithHiddenEntriesWithOneLogLine)
{
    const DvArchive a = sub(source, "Gemischt");
    const DvArchive b = sub(source, "Nur Mails");
    mailIn(a, "Mail", "m@example.invalid");
    {
        const DvArchive keep = source;
        source = a;
        addFax("Fax");
        source = keep;
    }
    mailIn(b, "Mail B", "m@example.invalid");
    ctx.settings.DvItemFilter |= DvFilter::NoFax;
    run(idOf(source), 1);
    EXPECT_TRUE(QFileInfo::exists(dest + "/Export/Gemischt/Mail.htm"));
    EXPECT_EQ(count(b), -1) << "the emptied archive went";
    ASSERT_TRUE(srv.GetArchive(idOf(a)).has_value());
    EXPECT_EQ(count(archive(idOf(a))), 1) << "the fax stays";
    const QStringList lines = logTexts().filter("Löschen ");
    EXPECT_EQ(lines.size(), 2) << logTexts().join('\n').toStdString(); // Gemischt, and Export above it

    // Without right 0x1000 nothing is deleted, whatever the option says.
    ctx.session.UserRights = DvUserRight::Admin;
    const DvArchive c = sub(archive(common()), "Ohne Recht");
    mailIn(c, "M", "m@example.invalid");
    run(idOf(c), 1);
    EXPECT_EQ(count(c), 0) << "emptied, but kept";
}

TEST_F(MailArcTree, ARecordLeadingBackUpHoldsNoArchiveBackButOneLeadingElsewhereDoes)
{
    // The demo's 2024 names Vertrieb again ("Zurück zu Vertrieb"): nothing of it is left to move.
    mailIn(archive(tree.vertrieb), "Oben", "a@example.invalid");
    mailIn(archive(tree.vertrieb2024), "Jahr", "b@example.invalid");
    QString q1;
    auto subs = archive(tree.vertrieb2024).SubArchives();
    ASSERT_OK(subs);
    for (int i = 0; i < subs->Count(); ++i)
        if (auto a = subs->Item(i); a && a->DisplayName().value_or(QString()) == "Q1")
            q1 = idOf(*a);
    ASSERT_FALSE(q1.isEmpty());
    mailIn(archive(q1), "Quartal", "c@example.invalid");
    addPlainRecord(q1, common(), "Nach oben"); // above the tree moved: leads back up as well
    run(tree.vertrieb, 1);
    EXPECT_EQ(logTexts(), QStringList());
    EXPECT_EQ(files().filter(QRegularExpression("(Oben|Jahr|Quartal)\\.htm$")).size(), 3);
    for (const QString& gone : {tree.vertrieb, tree.vertrieb2024, q1}) {
        SCOPED_TRACE(gone.toStdString());
        EXPECT_FALSE(QFileInfo::exists(gone));
    }
    EXPECT_TRUE(QFileInfo::exists(common())) << "what a record leads to stays";

    // A record for an archive beside the tree is no part of what was moved: its holder stays.
    const DvArchive zweig = sub(archive(common()), "Zweig");
    const DvArchive jahr = sub(zweig, "Jahr");
    const DvArchive beside = sub(archive(common()), "Daneben");
    mailIn(jahr, "Eintrag", "d@example.invalid");
    addPlainRecord(idOf(jahr), idOf(zweig), "Zurück");
    addPlainRecord(idOf(jahr), idOf(beside), "Daneben");
    log.entries.clear();
    run(idOf(zweig), 1);
    EXPECT_EQ(count(archive(idOf(jahr))), 0);
    EXPECT_EQ(logTexts().filter(MailArcExportText::NotEmpty.toString()).size(), 2)
        << logTexts().join('\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(idOf(jahr)));
    EXPECT_TRUE(QFileInfo::exists(idOf(zweig)));
    EXPECT_TRUE(QFileInfo::exists(idOf(beside)));
}

} // namespace

namespace {

/** Every relative href of the pages below root, resolved against its page's folder; the ones missing. */
QStringList deadLinks(const QString& root, int* checked)
{
    QStringList dead;
    static const QRegularExpression href(QStringLiteral("href=[\"']([^\"']+)[\"']"),
                                         QRegularExpression::CaseInsensitiveOption);
    QDirIterator it(root, {"*.htm", "*.html"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString page = it.next();
        const QString html = QString::fromLatin1(readBytes(page));
        for (auto m = href.globalMatch(html); m.hasNext();) {
            QString target = m.next().captured(1);
            if (target.startsWith("mailto:") || target.startsWith("http"))
                continue;
            target.replace("&amp;", "&");
            const QString path = QFileInfo(page).path() + '/' + QUrl::fromPercentEncoding(target.toLatin1());
            ++*checked;
            if (!QFileInfo::exists(path))
                dead << page.mid(root.size()) + " -> " + target;
        }
    }
    return dead;
}

TEST_F(MailArcTree, SiblingFoldersIndexedSideBySideGetTheSamePagesAsOneAfterTheOther)
{
    // Siblings of several sizes, one without entries (its pages and descriptor go, no link leads
    // there) and one with a sub-archive of its own.
    for (int s = 0; s < 6; ++s) {
        const DvArchive a = sub(source, u"Kunde %1"_s.arg(s));
        for (int n = 0; n < s; ++n)
            mailIn(a, u"Mail %1"_s.arg(5 - n), u"k%1@example.invalid"_s.arg(n));
        if (s == 3)
            mailIn(sub(a, "Unter"), "Tief", "t@example.invalid");
    }
    const QString base = dest;
    QMap<QString, QByteArray> pages[2];
    QStringList names[2];
    for (int threads : {0, 3}) {
        SCOPED_TRACE(threads);
        dest = base + u"/t%1"_s.arg(threads);
        QDir().mkpath(dest);
        run(idOf(source), 0);
        MailArcIndexSettings settings;
        settings.designPath = options.DesignPath;
        settings.now = [] { return QDateTime(QDate(2024, 7, 1), QTime(10, 0, 0)); };
        settings.threads = threads;
        MailArcIndexWriter(settings, ctx.op).UpdateMailArcIndex(dest, true, false, true);
        const int i = threads ? 1 : 0;
        names[i] = files();
        for (const QString& f : std::as_const(names[i]))
            if (f.contains("index"))
                pages[i].insert(f, readBytes(dest + u'/' + f));
    }
    EXPECT_EQ(names[1], names[0]);
    EXPECT_EQ(pages[1].keys(), pages[0].keys());
    for (auto it = pages[0].constBegin(); it != pages[0].constEnd(); ++it)
        EXPECT_EQ(pages[1].value(it.key()).toStdString(), it.value().toStdString()) << it.key().toStdString();
    EXPECT_TRUE(pages[0].contains("Export/Kunde 3/Unter/index.html"));
    EXPECT_FALSE(pages[0].contains("Export/Kunde 0/index.html"));
    EXPECT_FALSE(names[0].contains("Export/Kunde 0/MoxDeskDataArc.qvr"));
}

TEST_F(MailArcTree, ExportingVertriebGivesABrowsableTreeWithEscapedValues)
{
    const DvArchive vertrieb = archive(tree.vertrieb);
    MailSpec hostile;
    hostile.subject = "<script>x</script>";
    hostile.from = "Name <a@b>";
    {
        const DvArchive keep = source;
        source = vertrieb;
        addMail(hostile);
        source = keep;
    }
    mailIn(archive(tree.vertrieb2024), "Umsatz 2024", "chef@example.invalid");
    const DvArchive ab = sub(vertrieb, "A&B #1");
    mailIn(ab, "Im Sonderarchiv", "x@example.invalid");
    const DvArchive sued = sub(archive(common()), "Projekte Nord");
    mailIn(sued, "Verlinkt", "y@example.invalid");
    ASSERT_TRUE(CreateArchiveLink(srv, idOf(sued), tree.vertrieb, idOf(sued), "Projekte Nord", true, "Nord"));
    ctx.options.mailArchive.CopyLinkedArcs = true;
    ctx.options.mailArchive.CopyMakeIdx = true;
    ctx.settings.CreateAutorunInf = true;
    ctx.settings.DateIndexSortedUp = true;
    ctx.session.FileViewPath = dest;

    CopyMoveRequest request;
    request.items = {{2, tree.vertrieb, false, "Vertrieb", true}};
    request.currentItem = 0;
    request.selectedItemCount = 1;
    CopyMoveToFolder(ctx, request);

    EXPECT_EQ(GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, dest)).kind, 1);
    EXPECT_TRUE(QFileInfo::exists(dest + "/index.html"));
    EXPECT_TRUE(QFileInfo::exists(dest + "/autorun.inf"));
    for (QString f : {"/Vertrieb", "/Vertrieb/2024", "/Vertrieb/A&B _1", "/Vertrieb/Nord"}) {
        SCOPED_TRACE(f.toStdString());
        EXPECT_EQ(GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, dest + f)).kind, 2);
        for (QString page : {"/index.html", "/index2.html", "/index3.html"}) {
            EXPECT_TRUE(QFileInfo::exists(dest + f + page)) << page.toStdString();
            // Every page of the export keeps the reader's browser from running or fetching anything.
            EXPECT_TRUE(QString::fromLatin1(readBytes(dest + f + page)).contains(PagePolicyMeta()))
                << page.toStdString();
        }
    }
    EXPECT_FALSE(
        QDir(dest + "/Vertrieb/2024/Q1").exists()
        && GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, dest + "/Vertrieb/2024/Q1")).kind == 2);
    int checked = 0;
    EXPECT_EQ(deadLinks(dest, &checked), QStringList());
    EXPECT_GT(checked, 20);
    const QString index = QString::fromLatin1(readBytes(dest + "/Vertrieb/index.html"));
    EXPECT_FALSE(index.contains("<script"));
    EXPECT_TRUE(index.contains("Name &lt;a@b&gt;"));
    EXPECT_TRUE(index.contains("href=\"A&amp;B%20_1/index.html\"") || index.contains("href=\"A&amp;B _1"))
        << index.toStdString();

    const auto dom = dumpDom(dest + "/Vertrieb/index.html");
    if (!dom)
        GTEST_SKIP() << "chromium is not installed";
    EXPECT_FALSE(dom->contains("<script")) << dom->toStdString();
    EXPECT_TRUE(dom->contains("&lt;script&gt;x&lt;/script&gt;"));
    EXPECT_TRUE(dom->contains("Name &lt;a@b&gt;"));
    EXPECT_TRUE(dom->contains(">A&amp;B #1</a>"));
}

} // namespace
