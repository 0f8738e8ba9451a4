/*
 * Gives the operation tests one shared context to build workers from. SetUp connects ctx to the
 * demo server and the scripted ui, and the factory methods put a worker together from ctx at the
 * moment of the call, so a test arranges ctx and its options first. Hooks passed through
 * recordingPanes write the pane refreshes into paneCalls, whose order a test can then compare. The
 * remaining helpers create archives and mails, read counts, names and log lines back, or plant
 * records directly in a holder's archive.dir.
 */
#pragma once

#include "common/appcontext.h"
#include "common/errorlog.h"
#include "dvhost/arcrecord.h"
#include "dvhost/recordfile.h"
#include "operations/cleaning.h"
#include "operations/copymove.h"
#include "operations/deletion.h"
#include "operations/rulecopy.h"
#include "operations/trash.h"
#include "platform/ui/scriptedui.h"
#include "record_files.h"

#include <gtest/gtest.h>

#include "../dvhost/fixture.h"
#include "qstring_print.h"

/** A demo server, an administrator holding the archive right, scripted boxes and an empty error log. */
struct OperationsFixture : DemoFixture
{
    /* The base SetUp has to run first, because it provides the srv that the session is given here. */
    void SetUp() override
    {
        DemoFixture::SetUp();
        ctx.session.DvSession = srv;
        ctx.session.UserRights = 0x10 | 0x1000;
        ctx.settings.DvItemFilter = 0x301FB;
        ctx.ui = &ui;
        DeleteErrorLog();
    }

    /** The workers over this fixture's context. */
    CopyMoveWorker copyMoveWorker(CopyMoveHooks hooks = {})
    {
        return CopyMoveWorker(WorkerParts::of(ctx), ctx.options.copyMove, ctx.options.mailArchive, std::move(hooks));
    }
    DeleteWorker deleteWorker(DeleteHooks hooks = {})
    {
        return DeleteWorker(WorkerParts::of(ctx), ctx.options.copyMove, ctx.options.mailArchive, std::move(hooks));
    }
    CleanWorker cleanWorker(CleanHooks hooks = {})
    {
        return CleanWorker(WorkerParts::of(ctx), *ctx.options.maintenance, *ctx.options.panes, std::move(hooks));
    }
    RuleCopyWorker ruleCopyWorker(RuleHooks hooks = {})
    {
        return RuleCopyWorker(WorkerParts::of(ctx), ctx.options.copyMove, std::move(hooks));
    }
    RuleDeleteWorker ruleDeleteWorker(RuleHooks hooks = {})
    {
        return RuleDeleteWorker(WorkerParts::of(ctx), std::move(hooks));
    }
    TrashWorker trashWorker(TrashHooks hooks = {})
    {
        return TrashWorker(WorkerParts::of(ctx), ctx.options.reports, std::move(hooks));
    }

    /** What the workers asked of the panes, in order ("RefreshActiveView()", "UpdateRightPane()" …). */
    QStringList paneCalls;
    /** hooks with the pane refreshes recorded into paneCalls. */
    template <typename Hooks>
    Hooks recordingPanes(Hooks hooks = {})
    {
        /* Assigned without a check, so a Hooks type must have refreshActiveView. The lambdas hold
           this, so a worker carrying them must not outlive the fixture. */
        hooks.refreshActiveView = [this] { paneCalls << QStringLiteral("RefreshActiveView()"); };
        /* A type with updateLeftPane must have updateRightPane too, since one test covers both. */
        if constexpr (requires { hooks.updateLeftPane; }) {
            hooks.updateLeftPane = [this] { paneCalls << QStringLiteral("UpdateLeftPane()"); };
            hooks.updateRightPane = [this] { paneCalls << QStringLiteral("UpdateRightPane()"); };
        }
        if constexpr (requires { hooks.showRules; })
            hooks.showRules = [this](int pane) {
                /* Writes the same texts as the plain pane hooks, so a test cannot tell the two
                   sources apart; pane 0 is left and another number is right. */
                paneCalls << (pane == 0 ? QStringLiteral("UpdateLeftPane()") : QStringLiteral("UpdateRightPane()"));
            };
        return hooks;
    }

    /** A new sub-archive; its ArchiveID. */
    QString make(const DvArchive& parent, const char* name)
    {
        auto a = parent.CreateSubArchive(QString::fromUtf8(name));
        EXPECT_TRUE(a.has_value());
        return a ? a->ArchiveID().value() : QString();
    }
    void mails(const QString& id, int n, int start)
    {
        DvArchive a = archive(id);
        /* A failed assertion leaves this helper, not the calling test. */
        ASSERT_OK(DemoBuilder::addMails(a, n, start));
    }

    int count(const QString& id, quint32 mask = 0x301FB) { return archive(id).Items(mask)->Count(); }

    /** Sub-archives of id by display name. */
    QStringList children(const QString& id)
    {
        QStringList names;
        auto subs = archive(id).SubArchives();
        /* A failed listing ends the loop at once and gives an empty list, which looks like an
           archive without children. */
        for (int i = 0; subs && i < subs->Count(); ++i)
            names << subs->Item(i)->DisplayName().value();
        return names;
    }

    /** Copies the record of `folder` from recordHolder's archive.dir into holder's, under another name. */
    void addRecord(const QString& holder, const QString& recordHolder, const QString& folder, const QString& name)
    {
        int n = 0;
        ArcRecord rec;
        ASSERT_TRUE(RecordFile::FindArcDirRecord(srv, recordHolder, n, rec, false, folder));
        ASSERT_TRUE(rec.setText(ArcTag::Name, name));
        const QString file = RecordFile::arcDirPath(holder, false);
        auto all = RecordsAt(file);
        ASSERT_OK(all);
        all->append(rec);
        ASSERT_OK(RecordFile::replace(file, *all));
        /* The file was replaced without going through srv, which has to drop what it holds about
           the holder. */
        srv.Invalidate(holder);
    }

    QStringList logLines()
    {
        auto text = ReadErrorLog();
        QStringList lines = text ? text->split(u'\n', Qt::SkipEmptyParts) : QStringList();
        /* Drops the header line, so an empty list means nothing was logged; a log that cannot be
           read gives the same result. */
        lines.removeIf([](const QString& l) { return l.startsWith("Start Logfile"); });
        return lines;
    }

    AppContext ctx;
    ScriptedUi ui;
};
