/*
 * Runs ApplyReminderConfig against a demo archive tree and checks its return value, its message
 * box and the users' reminder files together. The fixture logs on, collects the users below the
 * user root and keeps a copy of each file's bytes, so that a test can demand an exact change or
 * none at all.
 */
#include "common/appcontext.h"
#include "dvhost/demo/demobuilder.h"
#include "platform/ui/scriptedui.h"
#include "rights/notifier.h"

#include "demo_session.h"
#include "file_bytes.h"
#include "qstring_print.h"
#include "recording_errorlog.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The tests depend on users and before having the same order, since both are read with one index.
// The reference tree points into demo, so demo has to be declared first.
class NotifierConfig : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(demo.logOn(ctx, &ui));
        auto root = tree.admin.GetArchiveByType(1);
        ASSERT_TRUE(root.has_value());
        userRoot = *root;
        auto subs = userRoot.SubArchives();
        ASSERT_TRUE(subs.has_value());
        for (int i = 0; i < subs->Count(); ++i)
            users.append(subs->Item(i)->ArchiveID().value());
        // The tests address users[2] directly, so any other number of users stops them here.
        ASSERT_EQ(users.size(), 3);
        for (const QString& u : users)
            before.append(readBytes(RemindIniPath(u)));
    }

    QStringList files() const
    {
        QStringList out;
        for (const QString& u : users)
            out.append(QString::fromLatin1(readBytes(RemindIniPath(u))));
        return out;
    }
    // With no box recorded the index is -1 and value() returns a default entry, so the comparison
    // fails instead of reading out of range.
    QString lastBox() const
    {
        return ui.calls(ScriptedUi::Kind::MsgBox).value(ui.calls(ScriptedUi::Kind::MsgBox).size() - 1).text;
    }

    DemoSession demo;
    DemoTree& tree = demo.tree;
    AppContext ctx;
    ScriptedUi ui;
    RecordingErrorLog log;
    DvArchive userRoot;
    QStringList users;
    QList<QByteArray> before;
};

} // namespace

TEST_F(NotifierConfig, AnArchiveThatCannotBeOpenedChangesNoUsersFile)
{
    // An empty field and an unknown path end alike: 0 is returned and the summary still appears,
    // naming the field as typed.
    for (const QString& field : {QString(), u"Gibt es nicht/Nirgends"_s}) {
        SCOPED_TRACE(field.toStdString());
        EXPECT_EQ(ApplyReminderConfig(ctx, ui, userRoot, users, field, true, false), 0);
        for (int i = 0; i < users.size(); ++i)
            EXPECT_EQ(readBytes(RemindIniPath(users[i])), before[i]);
        EXPECT_EQ(lastBox(), u"Archiv "_s + field + u" bei 0 Benutzer(n) in die Reminder-Konfiguration aufgenommen"_s);
    }
}

TEST_F(NotifierConfig, AddsToEveryMarkedUserAndCountsOnlyFilesWritten)
{
    const QString path = tree.admin.GetArchive(tree.vertrieb)->FullPath().value();
    // One user has no file: it is not created, the user is logged and not counted.
    QFile::remove(RemindIniPath(users[2]));
    EXPECT_EQ(ApplyReminderConfig(ctx, ui, userRoot, users, path, false, false), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        QByteArray expected = before[i];
        // The files already list two archives, so the new one becomes Archive2. It is added as
        // inactive, hence the "-" before the folder. The line holds the folder on disk, while the
        // message box shows the archive's full path.
        expected.replace("\r\n[DVREMIND]", QByteArray("\r\nArchive2=-" + tree.vertrieb.toUtf8() + "\r\n[DVREMIND]"));
        EXPECT_EQ(readBytes(RemindIniPath(users[i])), expected);
    }
    EXPECT_FALSE(QFile::exists(RemindIniPath(users[2])));
    EXPECT_EQ(log.count(), 1);
    EXPECT_EQ(lastBox(), u"Archiv "_s + path + u" bei 2 Benutzer(n) in die Reminder-Konfiguration aufgenommen"_s);

    // Removing it again restores the files byte for byte.
    EXPECT_EQ(ApplyReminderConfig(ctx, ui, userRoot, users.mid(0, 2), path, true, true), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(readBytes(RemindIniPath(users[i])), before[i]);
    EXPECT_EQ(lastBox(), u"Archiv "_s + path + u" bei 2 Benutzer(n) aus der Reminder-Konfiguration gelöscht"_s);
}

TEST_F(NotifierConfig, OutsideTheUserRootNothingIsTouched)
{
    auto common = tree.admin.GetArchive(tree.vertrieb);
    ASSERT_TRUE(common.has_value());
    // A wrong root gives no value at all, which callers can tell from the 0 returned when no file
    // was changed.
    EXPECT_EQ(ApplyReminderConfig(ctx, ui, *common, users, tree.vertrieb, true, false), std::nullopt);
    for (int i = 0; i < users.size(); ++i)
        EXPECT_EQ(readBytes(RemindIniPath(users[i])), before[i]);
    EXPECT_TRUE(lastBox().startsWith(u"Das angewählte Archiv liegt nicht im User-Root-Archiv ("_s));
}
