#pragma once
// The tree the folder-swap tests work on: the demo server with common/Quelle (S00 … S05, mails in
// each), its sibling Alt and an empty target Ziel, a session on it and the runs they interrupt.

#include "common/appcontext.h"
#include "common/errorlog.h"
#include "common/workerparts.h"
#include "dvhost/demo/demobuilder.h"
#include "operations/cleaning.h"
#include "operations/copymove.h"
#include "operations/deletion.h"
#include "platform/ui/silentui.h"
#include "reports/reportdefaults.h"

#include "dvresult_assert.h"
#include "file_bytes.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <memory>

namespace quellescene {

using namespace Qt::StringLiterals;

constexpr int kSubs = 6;

/** The names whose bytes differ between two snapshots of files(), or that only one holds. */
inline QStringList differing(const QMap<QString, QByteArray>& a, const QMap<QString, QByteArray>& b)
{
    QStringList out;
    for (auto it = a.begin(); it != a.end(); ++it)
        if (b.value(it.key()) != it.value() || !b.contains(it.key()))
            out << it.key();
    for (auto it = b.begin(); it != b.end(); ++it)
        if (!a.contains(it.key()))
            out << it.key();
    return out;
}

struct QuelleScene
{
    DemoTree tree;
    QString quelle, alt, ziel;
    QStringList subs;
    std::unique_ptr<AppContext> ctx;
    SilentUi ui;

    /** Builds the demo server at root with `mails` mails in each Sxx; temp is the session's temp folder. */
    void buildAt(const QString& root, const QString& temp, int mails)
    {
        DemoOptions o;
        o.root = root;
        o.adminLogin = u"admin"_s;
        auto t = DemoBuilder::build(o);
        ASSERT_OK(t);
        tree = *t;
        DvServer& srv = tree.admin;
        const QString common = tree.archiveRoot + u"/common"_s;
        auto q = srv.GetArchive(common)->CreateSubArchive(u"Quelle"_s);
        ASSERT_OK(q);
        quelle = q->ArchiveID().value();
        for (int i = 0; i < kSubs; ++i) {
            auto s = q->CreateSubArchive(u"S0"_s + QString::number(i));
            ASSERT_OK(s);
            ASSERT_OK(DemoBuilder::addMails(*s, mails, 100 + 10 * i));
            subs << s->ArchiveID().value();
        }
        auto a = srv.GetArchive(common)->CreateSubArchive(u"Alt"_s);
        ASSERT_OK(a);
        ASSERT_OK(DemoBuilder::addMails(*a, 3, 900));
        alt = a->ArchiveID().value();
        ziel = srv.GetArchive(common)->CreateSubArchive(u"Ziel"_s).value().ArchiveID().value();

        auto s = DvHostAPI::OpenRoot(tree.root, u"DEMO"_s, u"admin"_s);
        ASSERT_OK(s);
        ctx = std::make_unique<AppContext>();
        ctx->session.DvSession = *s;
        ctx->session.UserRights = 0x10 | 0x1000;
        ctx->session.RootArchive = s->GetArchive(tree.archiveRoot).value();
        ctx->session.LeftArchive = s->GetArchive(common).value();
        ctx->session.TempFolder = temp;
        ctx->settings.DvItemFilter = 0x301FB;
        ctx->ui = &ui;
        InitReportDefaults(ctx->options.reports, QDate::currentDate());
        DeleteErrorLog();
    }

    /** Lets go of every session, so that what holds the tree (a mount) can go after it. */
    void close()
    {
        ctx.reset();
        tree = DemoTree();
    }

    /** The entries of folder's archive; -1 when they cannot be listed. */
    int count(const QString& folder) const
    {
        auto a = ctx->session.DvSession.GetArchive(folder);
        auto items = a ? a->Items(0x301FB) : DvResult<DvItems>(std::unexpected(a.error()));
        return items ? items->Count() : -1;
    }

    static CopyMoveRequest select(const QString& id, int mode)
    {
        CopyMoveRequest r;
        r.mode = mode;
        r.items = {{2, id, false, u"Quelle"_s, true}};
        r.currentItem = 0;
        r.selectedItemCount = 1;
        return r;
    }
};

/** The runs the tests interrupt, each on Quelle with its sub-archives. */
inline void cleanOrders(QuelleScene& s)
{
    s.ctx->options.maintenance->CleanSubArcs = true;
    s.ctx->options.maintenance->CleanSubject = u"bestellung"_s;
    CleanWorker(WorkerParts::of(*s.ctx), *s.ctx->options.maintenance, *s.ctx->options.panes)
        .CleanArchives(QuelleScene::select(s.quelle, 0));
}

inline void deleteWithStructure(QuelleScene& s)
{
    s.ctx->options.copyMove.CopyDelArcs = true;
    DeleteWorker(WorkerParts::of(*s.ctx), s.ctx->options.copyMove, s.ctx->options.mailArchive)
        .DeleteSelection(QuelleScene::select(s.quelle, 0));
}

inline void moveToTarget(QuelleScene& s)
{
    s.ctx->options.copyMove.CopySaveOrgArcs = true;
    s.ctx->options.copyMove.CopyDelArcs = true;
    s.ctx->op.TargetArchive = s.ctx->session.DvSession.GetArchive(s.ziel).value();
    CopyMoveWorker(WorkerParts::of(*s.ctx), s.ctx->options.copyMove, s.ctx->options.mailArchive)
        .CopyMoveBetweenViews(QuelleScene::select(s.quelle, 1));
}

} // namespace quellescene
