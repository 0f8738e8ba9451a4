#pragma once
// A demo server in a temporary folder, logged on as the administrator in the given context.
#include "common/appcontext.h"
#include "dvhost/demo/demobuilder.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

struct DemoSession
{
    QTemporaryDir tmp;
    DemoTree tree;

    /** Builds the tree and logs ctx on; check with ASSERT_NO_FATAL_FAILURE. */
    void logOn(AppContext& ctx, UiPort* ui)
    {
        DemoOptions o;
        o.root = tmp.path() + QStringLiteral("/TestDorvan");
        o.adminLogin = QStringLiteral("admin");
        auto t = DemoBuilder::build(o);
        ASSERT_TRUE(t.has_value());
        tree = *t;
        ctx.session.DvApi.emplace();
        ctx.session.DvSession = tree.admin;
        ctx.ui = ui;
    }
};
