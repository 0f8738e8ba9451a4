#pragma once

#include "common/appcontext.h"
#include "dvhost/demo/demobuilder.h"
#include "dvhost/dvhost.h"
#include "dvresult_assert.h"
#include "opened_documents.h"
#include "platform/ui/scriptedui.h"
#include "recording_errorlog.h"
#include "recording_mainwindow.h"
#include "recording_opwindows.h"
#include "reports/systemdoc.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

/* A file that cannot be opened gives the same empty result as an empty file. */
inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/* Replaces existing content. It returns void because ASSERT_TRUE leaves the function with a plain
   return; that ends this helper and not the calling test. */
inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

/** The value cell that follows a label cell; "<missing>" when the label is not there. */
inline QString cellAfter(const QString& page, const QString& label)
{
    /* The brackets make the label match as a whole cell text, and the first match on the page
       wins. */
    const qsizetype at = page.indexOf(QStringLiteral(">") + label + QStringLiteral("<"));
    if (at < 0)
        return QStringLiteral("<missing>");
    const qsizetype cell = page.indexOf(QStringLiteral("<TD"), at);
    /* Skips the FONT tag with its attributes: in <TD><FONT x>Ja</FONT> the start is the J and the
       result is Ja. */
    const qsizetype start = page.indexOf(QStringLiteral(">"), page.indexOf(QStringLiteral("<FONT"), cell)) + 1;
    return page.mid(start, page.indexOf(QStringLiteral("</FONT>"), start) - start);
}

/** The demo server, logged on as its administrator, in a context of its own. */
class SysDocFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        DemoOptions o;
        o.root = tmp.path() + QStringLiteral("/TestDorvan");
        o.adminLogin = QStringLiteral("admin");
        auto t = DemoBuilder::build(o);
        ASSERT_OK(t);
        tree = *t;
        ctx.ui = &ui;
        ctx.mainWindow = &mainWindow;
        ctx.opWindows = &opWindows;
        ctx.session.DvSession = tree.admin;
        auto root = tree.admin.GetArchiveByType(0);
        ASSERT_OK(root);
        ctx.session.RootArchive = *root;
        /* Contains the bit 0x10, which the settings tests need for showing passwords in clear. */
        ctx.session.UserRights = 0x1010;
        ctx.session.ServerBackendType = 2;
        ctx.settings.ArchiveFormCopyRight = QStringLiteral("© 2026 Quillwork");
        doc = std::make_unique<SystemDoc>(ctx);
        /* A fixed day keeps output that depends on the date the same on every run. */
        doc->report().env.today = QDate(2026, 12, 14);
        doc->report().InitDocSections();
    }

    /** Captures what the writers put into the report. */
    void capture()
    {
        /* QBuffer ignores setData while it is open, so it has to be closed first. */
        buffer.close();
        buffer.setData({});
        buffer.open(QIODevice::WriteOnly);
        doc->report().attachStream(&buffer);
    }
    QString captured() const { return QString::fromLatin1(buffer.data()); }

    QString rootId() const { return ctx.session.RootArchive.ArchiveID().value_or(QString()); }

    /* Declared first and so destroyed last: the folder outlives the members that work with files
       in it. */
    QTemporaryDir tmp;
    DemoTree tree;
    AppContext ctx;
    ScriptedUi ui;
    RecordingMainWindow mainWindow;
    /* Takes a reference into ctx, which therefore has to be declared earlier. */
    RecordingOpWindows opWindows{ctx.op};
    RecordingErrorLog errorLog;
    std::unique_ptr<SystemDoc> doc;
    QBuffer buffer;
};

/** The same with a private work folder for the documents that go there. */
class WorkFolderFixture : public SysDocFixture
{
protected:
    void SetUp() override
    {
        SysDocFixture::SetUp();
        QDir().mkpath(tmp.path() + QStringLiteral("/work"));
        ctx.session.TempFolder = tmp.path() + QStringLiteral("/work/");
    }
    QString docFile() const { return tmp.path() + QStringLiteral("/work/doc$temp.html"); }
    QStringList opened() const { return openedDocuments(ui); }
};
