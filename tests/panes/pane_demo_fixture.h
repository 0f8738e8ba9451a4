#pragma once

#include "dvhost/demo/demobuilder.h"
#include "dvhost/dvhost.h"
#include "dvresult_assert.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

/** A demo server of its own in a temporary folder, logged on as the administrator. */
class PaneDemoFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        DemoOptions o;
        o.root = m_tmp.path() + QStringLiteral("/TestDorvan");
        o.adminLogin = QStringLiteral("admin");
        auto t = DemoBuilder::build(o);
        ASSERT_OK(t);
        tree = *t;
        srv = tree.admin;
    }

    QTemporaryDir m_tmp;
    DemoTree tree;
    DvServer srv;
};
