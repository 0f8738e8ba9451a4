/*
 * Checks how a pane entry is turned into the path whose properties are shown, which rows are read
 * for a file and a folder, and what the user sees when the display fails. The path functions work
 * on plain strings, while the row test uses a real temporary folder, and the dialog itself is
 * replaced by a callback.
 */
#include "common/appcontext.h"
#include "panes/fileprops.h"
#include "platform/ui/scriptedui.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "qstring_print.h"

using namespace Qt::StringLiterals;

TEST(FileProperties, PathsByEntryKind)
{
    using P = std::optional<std::pair<QString, int>>;
    EXPECT_EQ(MOXEntryPropertiesPath(2, u"/srv/dorvan/a"_s, {}), (P{{u"/srv/dorvan/a"_s, 2}}));
    // A message entry uses the base path in the third argument plus .001; its tag R4 does not
    // appear in the result.
    EXPECT_EQ(MOXEntryPropertiesPath(3, u"R4"_s, u"/srv/dorvan/a/M00000004"_s),
              (P{{u"/srv/dorvan/a/M00000004.001"_s, 3}}));
    for (int kind : {1, 4})
        EXPECT_EQ(MOXEntryPropertiesPath(kind, u".."_s, {}), P{});
    EXPECT_EQ(FSEntryPropertiesPath(2, u"/d/Sub/"_s, u"/d/"_s), (P{{u"/d/Sub/"_s, 2}}));
    // The folder comes without a closing slash here, so the join has to add one.
    EXPECT_EQ(FSEntryPropertiesPath(3, u"a.txt"_s, u"/d"_s), (P{{u"/d/a.txt"_s, 3}}));
    EXPECT_EQ(FSEntryPropertiesPath(1, u".."_s, u"/d/"_s), P{});
}

TEST(FileProperties, RowsAndTheFailureBox)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.path() + u"/brief.txt"_s;
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(2048, 'x'));
    f.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"sub"_s));
    ASSERT_TRUE(QFile::link(file, dir.path() + u"/sub/link"_s));

    auto rows = ReadFileProperties(file);
    ASSERT_TRUE(rows);
    auto value = [](const FilePropertyRows& r, const QString& label) {
        for (const auto& [l, v] : r)
            if (l == label)
                return v;
        return u"<none>"_s;
    };
    EXPECT_EQ(value(*rows, u"Typ"_s), u"text/plain"_s);
    // 2048 / 1024 = 2, printed with three decimals and a decimal comma.
    EXPECT_EQ(value(*rows, u"Größe"_s), u"2,000 KB (2048 Bytes)"_s);
    // A folder sums its files without following the link inside.
    auto folder = ReadFileProperties(dir.path());
    ASSERT_TRUE(folder);
    EXPECT_EQ(value(*folder, u"Typ"_s), u"Verzeichnis"_s);
    // Following sub/link would count brief.txt twice and give 4096 bytes.
    EXPECT_EQ(value(*folder, u"Größe"_s), u"2,000 KB (2048 Bytes)"_s);
    EXPECT_FALSE(ReadFileProperties(dir.path() + u"/fehlt"_s));

    AppContext ctx;
    ScriptedUi ui;
    ctx.ui = &ui;
    // A nonzero result from the callback counts as shown, so no box appears; 0 brings up the error
    // box below. Busy has to be cleared after the failure too.
    ShowPathProperties(ctx, file, 3, [](const QString&, int) { return 42; });
    EXPECT_TRUE(ui.calls().isEmpty());
    ui.answerMsgBox(1, u"Fehler bei der Anzeige des Filedialogs für\r\n/fehlt"_s);
    ShowPathProperties(ctx, u"/fehlt"_s, 3, [](const QString& p, int) { return ReadFileProperties(p) ? 42 : 0; });
    EXPECT_EQ(ui.calls().last().title, u"Fehler"_s);
    EXPECT_FALSE(ctx.op.Busy);
    EXPECT_TRUE(ui.done());
}
