/*
 * Checks how remote access is applied, to a demo tree through ApplyRemoteAccess and to single
 * folders through SetRemoteAccessOfFolder. The state of a folder lies in two files: archive.ini
 * holds the credentials, and the mere presence of access.ini means that access is switched on.
 * What happens is controlled by the options in ctx.options.rights, which must be set before the
 * call. Afterwards the tests compare both files, the number of archives in ctx.op.OpArchiveCount
 * and the error log.
 */
#include "common/appcontext.h"
#include "dvhost/demo/demobuilder.h"
#include "platform/fs/fileio.h"
#include "platform/ui/scriptedui.h"
#include "reports/systemdoc.h"
#include "rights/remoteaccess.h"

#include "demo_session.h"
#include "file_bytes.h"
#include "qstring_print.h"
#include "recording_errorlog.h"
#include "rights/rightsoptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Handed to the code under test as its reader for stored values, and used by the tests themselves
// to read credentials back.
QString iniValue(const QString& folder, const QString& key) { return GetArchiveIniValue(folder, key, true); }

bool exists(const QString& path) { return QFile::exists(path); }

class RemoteAccessTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(demo.logOn(ctx, &ui));
        // The first folder below 2024 in name order. If there were none, q1 would lead back to the
        // 2024 folder itself, where the files expected to be absent do exist, so the test would
        // fail rather than pass unnoticed.
        q1 = tree.vertrieb2024 + u"/"_s
             + QDir(tree.vertrieb2024).entryList({u"*"_s}, QDir::Dirs | QDir::NoDotAndDotDot).value(0);
    }

    DemoSession demo;
    DemoTree& tree = demo.tree;
    AppContext ctx;
    ScriptedUi ui;
    RecordingErrorLog log;
    QString q1;
};

} // namespace

TEST_F(RemoteAccessTree, DefaultsCopyTheStartCredentialsIntoConfiguredArchivesOfItsTree)
{
    // 2024 is switched on with other credentials; its sub-archives have no remote access.
    writeBytes(tree.vertrieb2024 + u"/archive.ini"_s,
               "[ArchiveProperties]\r\nLayoutFile=x\r\n[DvHost Archive Access Form]\r\nusername = alt\r\n");
    // The content makes the rewrite visible: switching on must leave an empty file, not merely
    // accept the one that is there.
    writeBytes(tree.vertrieb2024 + u"/access.ini"_s, "stale");
    // The flag beside each selected folder tells whether it is a link; false means the folder is
    // processed with its tree.
    ApplyRemoteAccess(ctx, {{tree.vertrieb, false}}, iniValue);

    // The start archive's own credentials arrive here. The old user name is replaced in spite of
    // its spelling, and the missing password line is added.
    EXPECT_EQ(readBytes(tree.vertrieb2024 + u"/archive.ini"_s),
              QByteArray("[ArchiveProperties]\r\nLayoutFile=x\r\n[DvHost Archive Access Form]\r\n"
                         "UserName=aussendienst\r\nPassWord=demo\r\n"));
    EXPECT_EQ(readBytes(tree.vertrieb2024 + u"/access.ini"_s), QByteArray());
    // A folder that was never configured must not gain either file just because its parent is
    // processed.
    EXPECT_FALSE(exists(q1 + u"/archive.ini"_s));
    EXPECT_FALSE(exists(q1 + u"/access.ini"_s));
    EXPECT_EQ(ctx.op.OpArchiveCount, 2);
    EXPECT_EQ(log.count(), 0);
    ASSERT_EQ(ui.calls(ScriptedUi::Kind::MsgBox).size(), 1);

    // A selected link is left alone, with everything below it.
    writeBytes(tree.vertrieb + u"/archive.ini"_s, "[DvHost Archive Access Form]\r\nUserName=neu\r\nPassWord=neu\r\n");
    // The start archive now holds other credentials than 2024, so following the link would show up
    // as a changed file.
    const QByteArray before = readBytes(tree.vertrieb2024 + u"/archive.ini"_s);
    ApplyRemoteAccess(ctx, {{tree.vertrieb, true}}, iniValue);
    EXPECT_EQ(readBytes(tree.vertrieb2024 + u"/archive.ini"_s), before);
    // The previous run left 2 here, so 0 also proves that each run starts counting afresh.
    EXPECT_EQ(ctx.op.OpArchiveCount, 0);
}

TEST_F(RemoteAccessTree, FailedWriteKeepsBothFilesLogsOnceAndIsNotCounted)
{
    // New credentials for this one folder only: not taken from the start archive, not passed on to
    // sub-archives, and not limited to archives already enabled.
    RightsOptions& o = *ctx.options.rights;
    o.RemoteAccUseStartArc = false;
    o.RemoteAccNewAcc = true;
    o.RemoteAccUserName = u"neu"_s;
    o.RemoteAccPassword = u"geheim"_s;
    o.RemoteAccSubArcs = false;
    const QString ini = tree.vertrieb + u"/archive.ini"_s;
    const QByteArray old = readBytes(ini);
    // Removed beforehand, so that an access.ini found afterwards could only come from switching on
    // after the failed write.
    QFile::remove(tree.vertrieb + u"/access.ini"_s);
    o.RemoteAccOnlyEnabledArcs = false;
    {
        // With 0 writes allowed the very first atomic write fails. The inner block ends the fault
        // before the files are read back.
        const FileIo::FaultScope faults({.atomicWriteFailsAfter = 0});
        ApplyRemoteAccess(ctx, {{tree.vertrieb, false}}, iniValue);
    }
    EXPECT_EQ(readBytes(ini), old);
    EXPECT_FALSE(exists(tree.vertrieb + u"/access.ini"_s));
    EXPECT_EQ(ctx.op.OpArchiveCount, 0);
    ASSERT_EQ(log.count(), 1);
    // The log may name the failure but must not carry the password.
    EXPECT_FALSE(log.entries[0].text.contains(u"geheim"_s));
}

TEST_F(RemoteAccessTree, CredentialsArchiveIniCannotHoldAreRefusedAndNothingIsWritten)
{
    struct Case
    {
        const char* name;
        QString userName;
        QString password;
        const char* refusal; // nullptr: written
    };
    // The euro sign is not part of Latin-1, so the last case rules out a check that simply allows
    // Latin-1. The refusal has to name the field that is at fault, which is why one case puts the
    // characters into the user name.
    const Case cases[] = {
        {"emoji in the password", u"neu"_s, u"geheim😀"_s, "Das Passwort enthält Zeichen außerhalb"},
        {"Cyrillic in the password", u"neu"_s, u"пароль"_s, "Das Passwort enthält Zeichen außerhalb"},
        {"CJK in the user name", u"山田"_s, u"geheim"_s, "Der Benutzername enthält Zeichen außerhalb"},
        {"umlauts and the euro sign fit", u"Jörg"_s, u"Grüße€"_s, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RightsOptions& o = *ctx.options.rights;
        o.RemoteAccUseStartArc = false;
        o.RemoteAccNewAcc = true;
        o.RemoteAccOnlyEnabledArcs = false;
        o.RemoteAccSubArcs = false;
        o.RemoteAccUserName = c.userName;
        o.RemoteAccPassword = c.password;
        const QString ini = tree.vertrieb + u"/archive.ini"_s;
        QFile::remove(tree.vertrieb + u"/access.ini"_s);
        // Read anew for each case, so that a refused case is measured against the file as it stood
        // directly before the call.
        const QByteArray old = readBytes(ini);
        // A fresh script for each case, so that the first recorded call below is this case's own
        // box.
        ScriptedUi boxes;
        ctx.ui = &boxes;
        // A refusal and a success both end in one box; only its text tells them apart. The success
        // text also confirms that exactly one archive was counted.
        boxes.answerMsgBox(VbMsg::OK, c.refusal ? QString::fromUtf8(c.refusal) : u"Remote Access von 1 Archiv"_s);
        ApplyRemoteAccess(ctx, {{tree.vertrieb, false}}, iniValue);
        EXPECT_TRUE(boxes.done()) << boxes.errors().join('\n').toStdString();
        if (c.refusal) {
            EXPECT_EQ(readBytes(ini), old);
            EXPECT_FALSE(exists(tree.vertrieb + u"/access.ini"_s));
            EXPECT_EQ(boxes.calls().first().style, VbMsg::Critical | VbMsg::OKOnly);
            EXPECT_FALSE(boxes.messages().join(' ').contains(c.password)) << "the password is not shown";
            // Called directly, the folder's files stay as they are too.
            EXPECT_FALSE(SetRemoteAccessOfFolder(ctx, tree.vertrieb, c.userName, c.password, iniValue));
            EXPECT_EQ(readBytes(ini), old);
        } else {
            // Reading back through iniValue shows that writing and reading agree on the encoding,
            // which a comparison of plain ASCII would not reveal.
            EXPECT_EQ(iniValue(tree.vertrieb, u"Password"_s), c.password);
            EXPECT_EQ(iniValue(tree.vertrieb, u"UserName"_s), c.userName);
        }
    }
    EXPECT_EQ(log.count(), 0);
}

// Each case starts from given contents of the two files, applies one mode to a single folder and
// states both files and the count afterwards. Switching off removes access.ini and keeps the
// credentials, whereas deleting also empties the values but leaves the keys in place. A folder
// that fails the conditions keeps both files and is not counted.
TEST(RemoteAccessModes, EachModeChangesOneFolderAsItSays)
{
    struct Case
    {
        const char* name;
        // A std::function rather than a function pointer, because some of the lambdas capture the
        // helper below.
        std::function<void(RightsOptions&)> mode;
        QByteArray ini; // empty: no archive.ini
        bool access;
        QByteArray iniAfter;
        bool accessAfter;
        int counted;
    };
    const QByteArray stored = "[DvHost Archive Access Form]\r\nUserName=u\r\nPassWord=p\r\n";
    // Sets the two conditions for an enabled archive: accIni asks for access.ini, arcIni for
    // credentials that are not empty. If neither is ticked no folder qualifies, so even a fully
    // configured one stays as it is.
    const auto only = [](RightsOptions& o, bool accIni, bool arcIni) {
        o.RemoteAccOnlyEnabledArcs = true;
        o.RemoteAccAccIni = accIni;
        o.RemoteAccArcIni = arcIni;
    };
    const Case cases[] = {
        {"switch off keeps the credentials", [](RightsOptions& o) { o.RemoteAccOff = true; }, stored, true, stored,
         false, 1},
        {"switch on, any archive",
         [](RightsOptions& o) {
             // The folder has credentials but no access.ini; with the filter cleared it qualifies
             // all the same.
             o.RemoteAccOn = true;
             o.RemoteAccOnlyEnabledArcs = false;
         },
         stored, false, stored, true, 1},
        {"delete empties and switches off", [](RightsOptions& o) { o.RemoteAccDelete = true; }, stored, true,
         "[DvHost Archive Access Form]\r\nUserName=\r\nPassWord=\r\n", false, 1},
        {"new credentials from the template, not activated",
         [](RightsOptions& o) {
             o.RemoteAccNewAcc = true;
             o.RemoteAccActivate = false;
             o.RemoteAccOnlyEnabledArcs = false;
             o.RemoteAccUserName = u"bob"_s;
             o.RemoteAccPassword = u"a=b"_s;
             // Starting from the template discards the file's own lines: LayoutFile=mine comes out
             // as an empty LayoutFile. The password a=b again keeps its "=".
             o.RemoteAccNewArcIni = true;
         },
         stored + "[ArchiveProperties]\r\nLayoutFile=mine\r\n", false,
         "[DvHost Archive Access Form]\r\nUserName=bob\r\nPassWord=a=b\r\n[ArchiveProperties]\r\nLayoutFile=\r\n",
         false, 1},
        {"both conditions unticked: never configured",
         [&](RightsOptions& o) {
             o.RemoteAccOff = true;
             only(o, false, false);
         },
         stored, true, stored, true, 0},
        {"credentials asked for but empty",
         [&](RightsOptions& o) {
             o.RemoteAccOff = true;
             only(o, false, true);
         },
         "[DvHost Archive Access Form]\r\nUserName=\r\nPassWord=\r\n", true,
         "[DvHost Archive Access Form]\r\nUserName=\r\nPassWord=\r\n", true, 0},
        {"switched on and credentials present",
         [&](RightsOptions& o) {
             o.RemoteAccOff = true;
             only(o, true, true);
         },
         stored, true, stored, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new context for each case brings back the default options and a count of 0, so no mode
        // leaks into the next case.
        AppContext ctx;
        RecordingErrorLog log;
        RightsOptions& o = *ctx.options.rights;
        // The credentials then come from the options instead of a start archive, which a single
        // folder does not have.
        o.RemoteAccUseStartArc = false;
        c.mode(o);
        QTemporaryDir dir;
        const QString ini = dir.filePath(u"archive.ini"_s);
        const QString access = dir.filePath(u"access.ini"_s);
        if (!c.ini.isEmpty())
            writeBytes(ini, c.ini);
        if (c.access)
            writeBytes(access, "");
        SetRemoteAccessOfFolder(ctx, dir.path(), o.RemoteAccUserName, o.RemoteAccPassword, iniValue);
        EXPECT_EQ(readBytes(ini), c.iniAfter);
        EXPECT_EQ(exists(access), c.accessAfter);
        EXPECT_EQ(ctx.op.OpArchiveCount, c.counted);
        EXPECT_EQ(log.count(), 0);
    }
}
