/*
 * Calls MakeSystemDoc() with hand-made pane rows and reads the file back to see which rows
 * received an archive block. row() builds the input and blocks() turns the page into a list of
 * titles in page order. One test mixes the kinds of rows and fixes where the run ends; the other
 * covers an empty selection, the file pane and the question before overwriting, whose answers must
 * be queued before the call.
 */
#include "sysdoc_fixture.h"

#include "reports/docruns.h"

#include <QRegularExpression>

using PaneItem = MainWindowPort::PaneItem;

class MarkedRunTest : public SysDocFixture
{
protected:
    QString file() const { return tmp.path() + QStringLiteral("/Markiert.htm"); }
    static PaneItem row(const char* key, const QString& tag, bool selected)
    {
        return {QString(), QString::fromLatin1(key), tag, 0, selected};
    }
    /** The archives whose property blocks the page holds, by their block titles. */
    static QStringList blocks(const QString& page)
    {
        QStringList out;
        // Matches a title only right after an arcN anchor, so a name that appears elsewhere on the
        // page is not taken for a block.
        static const QRegularExpression title(QStringLiteral("<A name='arc\\d+'><U>([^<]*)</U>"));
        for (const auto& m : title.globalMatch(page))
            out << m.captured(1);
        return out;
    }
};

TEST_F(MarkedRunTest, WritesSelectedArchivesBeforeTheFirstMessage)
{
    const QString common = rootId() + QStringLiteral("/common");
    // Of the seven rows, the second and the fifth are written. The key tells the kind: a final A
    // marks an archive, S a link, and T3 a message.
    const QList<PaneItem> rows = {
        row("T1I0", rootId(), true),           // "[..]"
        row("T2I1A", tree.vertrieb2024, true), // written
        row("T2I2S", tree.vertrieb, true),     // a link: nothing, and the run goes on
        row("T2I3A", common, false),           // not selected
        row("T2I4A", tree.vertrieb, true),     // written
        row("T3I1", QStringLiteral("T3I1"), true),
        row("T2I5A", tree.adminIn, true), // after the first message: never reached
    };
    // Set beforehand to show that the run itself resets it at the end.
    ctx.doc.DocRunning = true;
    ASSERT_TRUE(MakeSystemDoc(ctx, 1, rows, false, file()));
    EXPECT_FALSE(ctx.doc.DocRunning);
    const QString page = QString::fromLatin1(readFile(file()));
    const QStringList written = blocks(page);
    // Fatal, because the next lines index both elements. The blocks follow the order of the rows:
    // 2024 comes before Vertrieb.
    ASSERT_EQ(written.size(), 2) << written.join(u'|').toStdString();
    EXPECT_TRUE(written[0].endsWith(QStringLiteral("/2024")));
    EXPECT_TRUE(written[1].endsWith(QStringLiteral("/Vertrieb")));
    EXPECT_TRUE(page.contains(QStringLiteral("</BODY></HTML>")));
    EXPECT_EQ(mainWindow.panels[1].text, QStringLiteral("Bereit"));
}

TEST_F(MarkedRunTest, NothingSelectedFilePaneAndDeclinedOverwrite)
{
    // Nothing selected: head and footer only.
    ASSERT_TRUE(MakeSystemDoc(ctx, 0, {row("T1I0", rootId(), true), row("T2I1A", tree.vertrieb, false)}, true, file()));
    EXPECT_TRUE(blocks(QString::fromLatin1(readFile(file()))).isEmpty());
    EXPECT_TRUE(readFile(file()).contains("</BODY></HTML>"));

    // The file pane documents nothing and leaves the file alone.
    writeFile(file(), "before");
    EXPECT_FALSE(MakeSystemDoc(ctx, 2, {row("T2I1A", tree.vertrieb, true)}, true, file()));
    EXPECT_EQ(readFile(file()), QByteArray("before"));
    // The file exists, yet no question is asked, since this pane is turned down before it comes to
    // that.
    EXPECT_TRUE(ui.calls(ScriptedUi::Kind::MsgBox).isEmpty());

    // An existing file is overwritten only when the user agrees.
    ui.answerMsgBox(VbMsg::No, QStringLiteral("existiert bereits"));
    EXPECT_FALSE(MakeSystemDoc(ctx, 0, {row("T2I1A", tree.vertrieb, true)}, false, file()));
    EXPECT_EQ(readFile(file()), QByteArray("before"));
    ui.answerMsgBox(VbMsg::Yes, QStringLiteral("existiert bereits"));
    EXPECT_TRUE(MakeSystemDoc(ctx, 0, {row("T2I1A", tree.vertrieb, true)}, false, file()));
    EXPECT_EQ(blocks(QString::fromLatin1(readFile(file()))).size(), 1);
    // True when both queued answers have been used, so each of the two calls did ask.
    EXPECT_TRUE(ui.done());
}
