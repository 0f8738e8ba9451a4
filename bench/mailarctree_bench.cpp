// Exports 5,000 generated mails with attachments as a two-level archive tree (ten sub-archives of
// 500 mails) through CopyMoveToFolder with index pages, and compares the time with "cp -r" of the
// written tree and with MHonArc making its HTML archive (with index) of the same mails as one mbox,
// in alternating rounds; the index pages alone are timed as a figure of their own. Run by hand.
// MOX_BENCH_MARK=1 brackets the first export with access() calls on "/MOX-BENCH-EXPORT-BEGIN" and
// "-END", so that a trace of the run (strace -f -o) can be cut to the export alone.
#include "benchtree.h"
#include "common/appcontext.h"
#include "dvhost/dvconstants.h"
#include "dvhost/dvitem.h"
#include "dvhost/dvmime.h"
#include "mailarchive/mailarcindex.h"
#include "operations/copytofolder.h"
#include "platform/core/programfolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kSubs = 10;

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

/** The mails of every sub-archive below top as one mbox ("From " lines quoted), for MHonArc. */
QByteArray mboxOf(const DvArchive& top)
{
    QByteArray box;
    auto subs = top.SubArchives();
    for (int s = 0; subs && s < subs->Count(); ++s) {
        auto sub = subs->Item(s);
        auto items = sub ? sub->Items(0x301FB) : DvResult<DvItems>(fail(0, {}));
        if (!items)
            qFatal("mbox: no items");
        for (quint32 n : items->numbers()) {
            auto item = sub->OpenItem(n, 34);
            auto eml = item ? EmlBytesFromMailItem(*item) : DvResult<QByteArray>(fail(0, {}));
            if (!eml)
                qFatal("mbox: %s", qPrintable(eml.error().text));
            QByteArray m = *eml;
            m.replace("\r\n", "\n");
            m.replace("\nFrom ", "\n>From ");
            box += "From bench@example.invalid Mon Jan  1 08:00:00 2024\n" + m;
            if (!box.endsWith('\n'))
                box += '\n';
            box += '\n';
        }
    }
    return box;
}

void mark(const char* what)
{
    if (qEnvironmentVariableIsSet("MOX_BENCH_MARK"))
        (void)::access(what, F_OK);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Optional: mails per sub-archive and rounds (a small run for strace); MOX_BENCH_KEEP keeps the tree.
    const int kPerSub = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 500;
    const int rounds = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 3;
    QTemporaryDir tmp;
    if (qEnvironmentVariableIsSet("MOX_BENCH_KEEP")) {
        tmp.setAutoRemove(false);
        std::fprintf(stderr, "tree kept in %s\n", qPrintable(tmp.path()));
    }
    DemoTree tree = buildBenchTree(tmp);
    AppContext ctx;
    ctx.session.DvSession = tree.admin;
    ctx.session.UserRights = 0x1010;
    ctx.settings.DvItemFilter = 0x301FB;
    ctx.settings.DesignPath = ProgramFolders::installFolder() + QStringLiteral("/Designs");
    ctx.settings.ArchiveDesign = QStringLiteral("Standard");
    auto& templates = ctx.options.mailArchive.templates;
    templates.MailFormTemplate = QStringLiteral("StdMoxDeskMailForm.htm");
    ctx.options.mailArchive.CopyMakeIdx = true;
    const DvArchive common = *tree.admin.GetArchive(tree.archiveRoot + QStringLiteral("/common"));
    ctx.session.LeftArchive = common;
    auto top = common.CreateSubArchive(QStringLiteral("Export"));
    if (!top)
        qFatal("archive: %s", qPrintable(top.error().text));

    const QString part = tmp.path() + QStringLiteral("/part.bin");
    {
        QFile f(part);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(12 * 1024, 'a'));
    }
    std::fprintf(stderr, "generating %d mails ...\n", kSubs * kPerSub);
    for (int s = 0; s < kSubs; ++s) {
        auto sub = top->CreateSubArchive(QStringLiteral("Kunde %1").arg(s));
        if (!sub)
            qFatal("sub: %s", qPrintable(sub.error().text));
        for (int n = 0; n < kPerSub; ++n) {
            auto it = sub->NewItem(DvKind::EMail);
            (void)it->SetSubject(QStringLiteral("Bestellung %1 für Müller & Söhne").arg(n));
            (void)it->SetField(DvFld::FldSender,
                               DvValue::fromText(QStringLiteral("kunde%1@example.invalid").arg(n % 97)));
            (void)it->SetField(DvFld::FldDate,
                               DvValue::fromDateTime(QDateTime(QDate(2024, 1, 1), QTime(8, 0)).addSecs(n * 600)));
            (void)it->SetField(DvFld::FldSendStatus, DvValue::fromInt(0));
            (void)it->SetField(DvFld::FldTextContent, DvValue::fromText(QStringLiteral("Position %1.\r\n").arg(n)));
            (void)it->Attachments()->AddPart(part, QStringLiteral("Bestellung.pdf"), QStringLiteral("application/pdf"),
                                             QString());
            if (auto r = it->Save(); !r)
                qFatal("save: %s", qPrintable(r.error().text));
        }
    }

    CopyMoveRequest request;
    request.items = {{2, top->ArchiveID().value_or(QString()), false, QStringLiteral("Export"), true}};
    request.currentItem = 0;
    request.selectedItemCount = 1;
    const QString mhonarc = QStandardPaths::findExecutable(QStringLiteral("mhonarc"));
    const QString mbox = tmp.path() + QStringLiteral("/mails.mbox");
    if (!mhonarc.isEmpty()) {
        QFile f(mbox);
        if (!f.open(QIODevice::WriteOnly) || f.write(mboxOf(*top)) < 0)
            qFatal("mbox not written");
    }
    QList<double> exportMs, indexMs, copyMs, mhonarcMs;
    for (int round = 0; round < rounds; ++round) {
        const QString dest = tmp.path() + QStringLiteral("/out%1").arg(round);
        QDir().mkpath(dest);
        ctx.session.FileViewPath = dest;
        QElapsedTimer t;
        t.start();
        if (round == 0)
            mark("/MOX-BENCH-EXPORT-BEGIN");
        CopyMoveToFolder(request);
        if (round == 0)
            mark("/MOX-BENCH-EXPORT-END");
        exportMs << msSince(t);
        t.restart();
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), dest, dest + QStringLiteral("-copy")});
        copyMs << msSince(t);
        if (!mhonarc.isEmpty()) {
            const QString out = tmp.path() + QStringLiteral("/mhonarc%1").arg(round);
            QDir().mkpath(out);
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p.setStandardOutputFile(QProcess::nullDevice());
            t.restart();
            p.start(mhonarc, {QStringLiteral("-quiet"), QStringLiteral("-outdir"), out, mbox});
            if (!p.waitForFinished(-1) || p.exitCode() != 0)
                qFatal("mhonarc failed");
            mhonarcMs << msSince(t);
        }
        t.restart();
        UpdateMailArcIndex(dest, true, false, true);
        indexMs << msSince(t);
    }
    const double e = median(exportMs), c = median(copyMs), i = median(indexMs);
    const int mails = kSubs * kPerSub;
    std::printf("mails %d in %d sub-archives, errors %d (%s)\n", mails, kSubs, ctx.op.ErrorCount,
                qPrintable(ctx.op.LogErrText));
    std::printf("export with index median %.0f ms = %.0f mails/s; cp -r median %.0f ms; ratio %.2f\n", e,
                mails / (e / 1000.0), c, e / c);
    if (mhonarcMs.isEmpty()) {
        std::printf("MHonArc missing: no ratio against it\n");
    } else {
        const double h = median(mhonarcMs);
        std::printf("MHonArc (mbox, index) median %.0f ms; export/MHonArc %.3f (goal <= 0.1)\n", h, e / h);
    }
    std::printf("index pages alone median %.0f ms (%d folders, %d entries)\n", i, kSubs + 2, mails);
    return 0;
}
