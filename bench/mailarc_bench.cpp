// Exports 5,000 generated mails with attachments (about 67 MB) through WriteMailArcEntry into one
// folder and compares the time with "cp -r" of the written tree; then imports that export into
// empty archives against "cp -r" + "sync" of it (goal: at most 3 times). Run by hand.
#include "benchtree.h"
#include "common/appcontext.h"
#include "common/mailarcdescriptors.h"
#include "dvhost/dvconstants.h"
#include "dvhost/dvitem.h"
#include "mailarchive/mailarcimport.h"
#include "mailarchive/mailarcwriter.h"
#include "panes/paneoptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cstdio>

namespace {

// Sets both how many mails are generated and the dividend of the export rate; the import rate
// divides the count the import itself reports.
constexpr int kMails = 5000;

// Adds up file lengths, hidden files included, through all subfolders. A missing or empty folder
// gives 0, which main treats as a failed export.
qint64 treeBytes(const QString& folder)
{
    qint64 sum = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        sum += it.fileInfo().size();
    }
    return sum;
}

/**
 * The shipped designs: found upwards from the program's folder (__FILE__ may be mapped to a
 * relative path by the build). Without them every entry would fail and nothing be measured.
 */
QString designFolder()
{
    // The loop has no condition of its own: it ends by returning at the first folder that holds
    // the file, or in qFatal once cdUp fails at the root. From /a/b/bin it tries /a/b/bin, /a/b,
    // /a and then /.
    for (QDir d(QCoreApplication::applicationDirPath());;) {
        if (d.exists(QStringLiteral("data/Designs/Standard.ini")))
            return d.filePath(QStringLiteral("data/Designs"));
        if (!d.cdUp())
            qFatal("data/Designs not found above %s", qPrintable(QCoreApplication::applicationDirPath()));
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Has to exist before designFolder() runs, since applicationDirPath() needs the application
    // object.
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    DemoTree tree = buildBenchTree(tmp);
    AppContext ctx;
    ctx.session.DvSession = tree.admin;
    auto archive =
        tree.admin.GetArchive(tree.archiveRoot + QStringLiteral("/common"))->CreateSubArchive(QStringLiteral("Export"));
    if (!archive)
        qFatal("archive: %s", qPrintable(archive.error().text));

    // An attachment of about 12 KB per mail, in four variants.
    QList<QString> parts;
    for (int v = 0; v < 4; ++v) {
        const QString p = tmp.path() + QStringLiteral("/part%1.bin").arg(v);
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        // The lengths are 12288, 12385, 12482 and 12579 bytes, filled with 'a' to 'd', so the
        // variants differ in size and content.
        QByteArray b(12 * 1024 + v * 97, char('a' + v));
        // The write is buffered; f closes at the end of each pass, so the part is complete on disk
        // before a mail refers to it.
        f.write(b);
        parts << p;
    }
    std::fprintf(stderr, "generating %d mails ...\n", kMails);
    QList<qint64> keys;
    // Everything is derived from n, so each run builds the same mails: 97 senders in turn, four
    // parts in turn, dates ten minutes apart. Mail 100 comes from kunde3, carries parts[0] and is
    // dated 16 h 40 min after the first.
    for (int n = 0; n < kMails; ++n) {
        auto it = archive->NewItem(DvKind::EMail);
        (void)it->SetSubject(QStringLiteral("Bestellung %1 für Müller & Söhne").arg(n));
        (void)it->SetField(DvFld::FldSender, DvValue::fromText(QStringLiteral("kunde%1@example.invalid").arg(n % 97)));
        (void)it->SetField(DvFld::FldReceiver, DvValue::fromText(QStringLiteral("einkauf@example.invalid")));
        (void)it->SetField(DvFld::FldDate,
                           DvValue::fromDateTime(QDateTime(QDate(2024, 1, 1), QTime(8, 0)).addSecs(qint64(n) * 600)));
        (void)it->SetField(
            DvFld::FldTextContent,
            DvValue::fromText(QStringLiteral("Guten Tag,\r\nbitte liefern Sie Position %1.\r\n").arg(n)));
        (void)it->SetField(DvFld::FldComment, DvValue::fromText(QStringLiteral("Rückfrage %1").arg(n)));
        (void)it->Attachments()->AddPart(parts[n % 4], QStringLiteral("Bestellung.pdf"),
                                         QStringLiteral("application/pdf"), QString());
        if (auto s = it->Save(); !s)
            qFatal("save: %s", qPrintable(s.error().text));
        // Read after Save has succeeded; the export loop below walks these numbers in this order.
        keys << it->RecordNumber();
    }

    MailArcExportOptions options;
    // Looked up once here, so the climb through the folders is not part of a timed round.
    options.DesignPath = designFolder();
    QList<double> exportMs, copyMs;
    qint64 bytes = 0;
    for (int round = 0; round < 3; ++round) {
        const QString dest = tmp.path() + QStringLiteral("/out%1").arg(round);
        QDir().mkpath(dest);
        QElapsedTimer t;
        t.start();
        {
            // The inner block ends the writer's life before the clock is read, so whatever its
            // destructor does counts as export time. Errors are judged after the rounds through
            // ctx.op, which the writer is given here.
            MailArcWriter writer(options, ctx.op, ctx.session.DvSession);
            writer.setTarget(*archive, dest);
            writer.ResetMailArcTemplateFlags();
            for (qint64 k : keys)
                writer.WriteMailArcEntry(k, 0);
            (void)writer.finish();
        }
        exportMs << double(t.nsecsElapsed()) / 1e6;
        // Sits between the reading of the clock and its restart, so walking the tree is charged to
        // neither side.
        bytes = treeBytes(dest);
        t.restart();
        // The target must not exist yet: cp -r would otherwise put the tree inside it. The time
        // includes starting the process.
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), dest, dest + QStringLiteral("-copy")});
        copyMs << double(t.nsecsElapsed()) / 1e6;
    }
    // The size check also stops a run that counted no error but left nothing in the last round's
    // folder, before any figure is printed.
    if (ctx.op.ErrorCount != 0 || bytes == 0)
        qFatal("the export failed: %d errors, %lld bytes", ctx.op.ErrorCount, bytes);
    std::sort(exportMs.begin(), exportMs.end());
    std::sort(copyMs.begin(), copyMs.end());
    // Index 1 is the median only because there are exactly three rounds: 900, 700, 800 sorts to
    // 700, 800, 900 and gives 800. Another round count needs another index.
    const double e = exportMs[1], c = copyMs[1];
    std::printf("mails %d, tree %.1f MB, errors %d\n", kMails, double(bytes) / 1e6, ctx.op.ErrorCount);
    std::printf("export median %.0f ms = %.0f mails/s; cp -r median %.0f ms; ratio %.2f\n", e, kMails / (e / 1000.0), c,
                e / c);

    // The exported tree back into empty archives, against "cp -r" of the same tree.
    const QString exported = tmp.path() + QStringLiteral("/out0");
    if (!WriteMailArcDescriptorFile(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, exported), 2,
                                    {QStringLiteral("Import"), {}, {}, {}, {}}, true))
        qFatal("the exported folder cannot be marked");
    ctx.session.TempFolder = tmp.path() + QStringLiteral("/work/");
    QList<double> importMs, importCopyMs;
    int imported = 0;
    for (int round = 0; round < 3; ++round) {
        // A new sub-archive for each round, so no import meets the entries of the one before.
        auto into = tree.admin.GetArchive(tree.archiveRoot + QStringLiteral("/common"))
                        ->CreateSubArchive(QStringLiteral("Ziel%1").arg(round));
        if (!into)
            qFatal("archive: %s", qPrintable(into.error().text));
        // The importer gets its target through the context, not as an argument, so this must be
        // set before the call.
        ctx.op.TargetArchive = *into;
        // Matches the single entry in selection.items, which current = 0 points at.
        ctx.options.panes->SelectedFSItemCount = 1;
        ImportSelection selection;
        selection.folder = tmp.path();
        selection.items = {{2, exported, QStringLiteral("out0"), true}};
        selection.current = 0;
        QElapsedTimer t;
        t.start();
        MailArcImporter(ctx).ImportMailArcToMOX(selection, {});
        importMs << double(t.nsecsElapsed()) / 1e6;
        imported = ctx.op.OpMailCount;
        // The import makes its entries durable: so does the copy it is measured against.
        const QString again = exported + QStringLiteral("-again%1").arg(round);
        t.restart();
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), exported, again});
        // The clock runs on from the cp, so both commands count. sync -f flushes the whole file
        // system holding the path, so other pending writes there are included.
        QProcess::execute(QStringLiteral("sync"), {QStringLiteral("-f"), again});
        importCopyMs << double(t.nsecsElapsed()) / 1e6;
    }
    std::sort(importMs.begin(), importMs.end());
    std::sort(importCopyMs.begin(), importCopyMs.end());
    const double im = importMs[1], ic = importCopyMs[1];
    // Unlike the export, errors here do not end the program; a count above 0 puts the import
    // figures below in doubt.
    std::printf("import: mails %d, errors %d\n", imported, ctx.op.ErrorCount);
    // With 5000 mails in 4000 ms the rate is 5000 / 4 = 1250 mails/s. The goal is only printed:
    // the exit code is 0 whatever the ratio.
    std::printf("import median %.0f ms = %.0f mails/s; cp -r + sync median %.0f ms; ratio %.2f (goal <= 3)\n", im,
                imported / (im / 1000.0), ic, im / ic);
    return 0;
}
