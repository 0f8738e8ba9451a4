/*
 * Builds a demo server tree in a temporary folder before each test and keeps the admin's server
 * object for it. archive() opens archives through that shared object, while logon() opens a
 * further one on the same root. A derived SetUp must call this one first, since tree and srv are
 * filled here.
 */
#pragma once

#include "dvhost/demo/demobuilder.h"
#include "dvhost/store.h"
#include "dvresult_assert.h"
#include "file_bytes.h"
#include "qstring_print.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

/** A demo server in a temporary folder, built by the same code as moxdesk-demo. */
class DemoFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        DemoOptions o;
        o.root = m_tmp.path() + QStringLiteral("/TestDorvan");
        o.adminLogin = QStringLiteral("admin");
        o.messages = messages();
        auto t = DemoBuilder::build(o);
        ASSERT_OK(t);
        tree = *t;
        srv = tree.admin;
    }

    virtual int messages() const { return 0; }

    DvServer logon(const QString& login) const
    {
        auto s = DvHostAPI::OpenRoot(tree.root, QStringLiteral("DEMO"), login);
        EXPECT_TRUE(s.has_value());
        /* The failure is recorded but the test runs on, with a default server object. */
        return s.value_or(DvServer());
    }

    DvArchive archive(const QString& key) const
    {
        auto a = srv.GetArchive(key);
        EXPECT_TRUE(a.has_value()) << key.toStdString() << ": " << (a ? std::string() : a.error().text.toStdString());
        return a.value_or(DvArchive());
    }

    QString common() const { return tree.archiveRoot + QStringLiteral("/common"); }

    QTemporaryDir m_tmp;
    DemoTree tree;
    DvServer srv;
};
