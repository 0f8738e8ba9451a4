/*
 * Runs DeleteFSSelection against real files in a temporary folder and then asks the disk what is
 * left. SetUp builds the folder and points the session's FileViewPath at it, select() turns file
 * and folder names into the rows of a request, and has() checks a path below the shown folder. The
 * tests switch options in ctx between calls, so a later call sees the disk state and the options
 * that the earlier ones left behind.
 */
#include "common/appcontext.h"
#include "common/mailarcdescriptors.h"
#include "operations/deletefs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "file_bytes.h"
#include "panes/paneoptions.h"
#include "qstring_print.h"

namespace {

/** A sub-archive folder with one entry, the autorun pair, a read-only file and a linked folder. */
struct DeleteFS : ::testing::Test
{
    void SetUp() override
    {
        folder = dir.path() + "/Archiv";
        QDir().mkpath(folder + "/Eml");
        writeBytes(folder + "/MoxDeskSubArc.qvr", MailArcDescriptorText(2, {"Archiv", "common/Archiv", "A", "", ""}));
        EntryDescriptor d;
        d.subject = "Anfrage";
        d.pageName = "Anfrage.htm";
        d.descriptorName = "Anfrage.add";
        // The descriptor writes the path with a backslash, while the file created below lies at
        // Eml/Anfrage.eml.
        d.eml = "Eml\\Anfrage.eml";
        writeBytes(folder + "/Anfrage.add", EntryDescriptorText(d));
        for (const char* f : {"/Anfrage.htm", "/Eml/Anfrage.eml", "/autorun.inf", "/petrel.exe", "/fest.txt"})
            writeBytes(folder + f, "x");
        // The first test expects Eml to vanish with the entry, so this file must not keep the
        // folder alive.
        writeBytes(folder + "/Eml/MoxDeskDataArc.qvr", "d");
        QFile::setPermissions(folder + "/fest.txt", QFile::ReadOwner);
        QDir().mkpath(dir.path() + "/Ziel");
        writeBytes(dir.path() + "/Ziel/bleibt.txt", "x");
        QFile::link(dir.path() + "/Ziel", folder + "/Verweis");
        ctx.session.FileViewPath = folder + "/";
    }
    // Rows are the unselected [..] row, then files by bare name, then folders by full path, so
    // index 1 is the first requested row. Asking for autorun.inf and fest.txt gives three rows,
    // currentItem 1 and selectedCount 2.
    FSDeleteRequest select(const QStringList& files, const QStringList& folders = {})
    {
        FSDeleteRequest r;
        r.items << FSDeleteItem{1, " [..]", false};
        for (const QString& f : files)
            r.items << FSDeleteItem{3, f, true};
        for (const QString& f : folders)
            r.items << FSDeleteItem{2, folder + '/' + f, true};
        r.currentItem = 1;
        r.selectedCount = qint32(files.size() + folders.size());
        return r;
    }
    bool has(const QString& relative) const { return QFileInfo::exists(folder + '/' + relative); }

    AppContext ctx;
    QTemporaryDir dir;
    QString folder;
};

TEST_F(DeleteFS, AnEntryPageTakesItsComponentsWhileTheyAreHidden)
{
    ctx.options.panes->MailArcFilesHidden = false;
    DeleteFSSelection(WorkerParts::of(ctx), *ctx.options.panes, ctx.options.copyMove, select({"Anfrage.htm"}));
    EXPECT_FALSE(has("Anfrage.htm"));
    EXPECT_TRUE(has("Anfrage.add")) << "shown helper files are deleted one by one";

    // The first call removed Anfrage.htm; SetUp writes it again for the second setting.
    SetUp();
    ctx.options.panes->MailArcFilesHidden = true;
    DeleteFSSelection(WorkerParts::of(ctx), *ctx.options.panes, ctx.options.copyMove, select({"Anfrage.htm"}));
    EXPECT_FALSE(has("Anfrage.htm") || has("Anfrage.add") || has("Eml"));
}

TEST_F(DeleteFS, TheAutorunPairGoesTogetherOnlyInASelectionOfSeveral)
{
    DeleteFSSelection(WorkerParts::of(ctx), *ctx.options.panes, ctx.options.copyMove, select({"autorun.inf"}));
    EXPECT_FALSE(has("autorun.inf"));
    EXPECT_TRUE(has("petrel.exe"));
    // petrel.exe is still there from the first call. It is not selected below either, and goes
    // because two rows are.
    writeBytes(folder + "/autorun.inf", "x");
    DeleteFSSelection(WorkerParts::of(ctx), *ctx.options.panes, ctx.options.copyMove,
                      select({"autorun.inf", "fest.txt"}));
    EXPECT_FALSE(has("autorun.inf") || has("petrel.exe"));
    EXPECT_FALSE(has("fest.txt")) << "read-only files go too";
}

TEST_F(DeleteFS, ALinkedFolderGoesAsALinkAndItsTargetStays)
{
    ctx.options.copyMove.FSDeleteDirs = true;
    DeleteFSSelection(WorkerParts::of(ctx), *ctx.options.panes, ctx.options.copyMove, select({}, {"Verweis"}));
    // exists() follows links and would also be false for a link whose target is gone; isSymLink()
    // looks at the link itself.
    EXPECT_FALSE(QFileInfo(folder + "/Verweis").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(dir.path() + "/Ziel/bleibt.txt"));

    // A row naming a folder outside the shown one is left alone.
    FSDeleteRequest outside;
    // FSDeleteDirs is still on here, so the target's survival does not come from the option.
    outside.items = {{2, dir.path() + "/Ziel", true}};
    outside.currentItem = 0;
    outside.selectedCount = 1;
    DeleteFSSelection(WorkerParts::of(ctx), *ctx.options.panes, ctx.options.copyMove, outside);
    EXPECT_TRUE(QFileInfo::exists(dir.path() + "/Ziel/bleibt.txt"));
}

} // namespace
