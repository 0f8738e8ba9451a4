/*
 * Checks how a command line becomes session state, message boxes, a stored save mode and a
 * saved-line file, and how that state then picks the archives and file path shown first. The first
 * test is a table: for each row the loop resets the shared session, script, setting and file,
 * parses the line and compares every outcome field, defaults included. The archive test fills the
 * session by hand instead of parsing, and its steps build on one another.
 */
#include "platform/fs/filesystem.h"
#include "startup_fixture.h"

namespace {

const QString kSaved = QStringLiteral("<saved>"); // stands for the saved file's path in expected texts

// Rows are filled by position, so a row that needs a late field must spell out all those before
// it, and fields left off at the end take their defaults. A field inserted in the middle would
// shift the values of the rows that reach it.
struct LineCase
{
    const char* name;
    QString line;
    // Empty means that the file does not exist when parsing starts.
    std::optional<QString> savedLine; // MoxDeskLine.txt before
    // As the expected texts show, 0 is off, 1 saves at the next start only and 2 saves at every
    // start. One row stores 5 to cover a value outside these.
    qint16 modeBefore = 0;
    // The usual MsgBox results: 1 is OK, 6 is Yes and 7 is No.
    QList<int> answers;   // message-box answers in order
    QStringList messages; // texts shown, in order
    QStringList titles;
    // True for the switches that only set or report something, such as -w1 or -?, after which the
    // start goes no further.
    bool ends = false;
    qint32 startMode = 0;
    // In the table 1 goes with a value in itemArg, 2 with one in pathArg, and 0 with neither. "-c"
    // alone therefore has start mode 2 but kind 0.
    qint32 argKind = 0;
    QString itemArg;
    QString pathArg;
    bool ignoreLast = false;
    bool batch = false;
    QString batchFile;
    // Defaults to 0, so a row whose stored mode should survive has to say so, as "-w? mode 1"
    // does.
    qint16 modeAfter = 0;
    std::optional<QString> savedAfter; // nullopt: no file
};

class CommandLineTest : public StartupFixture
{};

TEST_F(CommandLineTest, LineTable)
{
    // Taken from the program itself, so the help rows check only that the box shows this text; its
    // wording is checked in the next test.
    const QString help = Startup::helpText();
    // %1 receives the placeholder for the path, which the loop replaces, and %2 the saved line as
    // it was read.
    const QString offered = QStringLiteral("Es existiert eine gespeicherte Kommandozeile (%1):\r\nKommandozeile= %2\r\n"
                                           "Soll diese beim Start verwendet werden?");
    // The argument of -c starts at a fixed offset, after the switch and one separator: "-C /a/b"
    // leaves "/a/b", while "-c/a/b" loses its slash and leaves "a/b". For -b the first colon
    // splits, so "-bx:job.txt" yields "job.txt" and later colons stay in the name. The -w switches
    // do not act from a saved line, where "-w0" is taken as a path.
    const QList<LineCase> cases{
        {"archive any case", "-C /a/b", {}, 0, {}, {}, {}, false, 2, 1, "/a/b"},
        {"archive glued loses a character", "-c/a/b", {}, 0, {}, {}, {}, false, 2, 1, "a/b"},
        {"message file", "-E /x/m.eml", {}, 0, {}, {}, {}, false, 1, 1, "/x/m.eml"},
        {"-c alone names nothing", "-c", {}, 0, {}, {}, {}, false, 2, 0, ""},
        {"-r by its prefix", "-rx", {}, 0, {}, {}, {}, false, 0, 0, "", "", true},
        {"-b by its prefix", "-bx:job.txt", {}, 0, {}, {}, {}, false, 0, 0, "", "", false, true, "job.txt"},
        {"only the first colon splits",
         "-b:/job/ctl:x.txt",
         {},
         0,
         {},
         {},
         {},
         false,
         0,
         0,
         "",
         "",
         false,
         true,
         "/job/ctl:x.txt"},
        {"-b: alone", "-b:", {}, 0, {}, {}, {}, false, 0, 0, "", "", false, true, ""},
        {"-b without colon is ignored", "-b", {}, 0, {}, {}, {}, false, 0, 0, "", "", false, false, ""},
        {"-w3 is a path", "-w3", {}, 0, {}, {}, {}, false, 3, 2, "", "-w3"},
        {"a path", "/home/u/Post/x.eml", {}, 0, {}, {}, {}, false, 3, 2, "", "/home/u/Post/x.eml"},
        {"-W0x switches saving off",
         "-W0x",
         {},
         2,
         {1},
         {"Das Speichern der Kommandozeile ist deaktiviert."},
         {"Hinweis"},
         true,
         0,
         0,
         "",
         "",
         false,
         false,
         "",
         0},
        {"-w1",
         "-w1",
         {},
         0,
         {1},
         {"Beim nächsten Programmstart wird die Kommandozeile in <saved> einmalig gespeichert."},
         {"Hinweis"},
         true,
         0,
         0,
         "",
         "",
         false,
         false,
         "",
         1},
        {"-w2",
         "-w2",
         {},
         0,
         {1},
         {"Die Kommandozeile wird bei jedem Programmstart in <saved> gespeichert.\r\n"
          "Die Deaktivierung ist mit \"-w0\" möglich."},
         {"Hinweis"},
         true,
         0,
         0,
         "",
         "",
         false,
         false,
         "",
         2},
        {"-w? mode 0", "-w?", {}, 0, {1}, {"Das Speichern der Kommandozeile ist deaktiviert."}, {"Status"}, true},
        {"-w? mode 1",
         "-w?",
         {},
         1,
         {1},
         {"Das einmalige Speichern der Kommandozeile beim nächsten Programmstart ist aktiviert."},
         {"Status"},
         true,
         0,
         0,
         "",
         "",
         false,
         false,
         "",
         1},
        {"-w? mode 2",
         "-w?",
         {},
         2,
         {1},
         {"Das Speichern der Kommandozeile bei jedem Start ist aktiviert."},
         {"Status"},
         true,
         0,
         0,
         "",
         "",
         false,
         false,
         "",
         2},
        {"-w? other mode shows nothing", "-w?", {}, 5, {}, {}, {}, true, 0, 0, "", "", false, false, "", 5},
        {"-?", "-?", {}, 0, {1}, {help}, {"Hilfe"}, true},
        {"-H", "-H", {}, 0, {1}, {help}, {"Hilfe"}, true},
        {"saved line offered at mode 0, Yes",
         "",
         "-c /s",
         0,
         {6},
         {offered.arg(kSaved, "-c /s")},
         {"Kommandozeile"},
         false,
         2,
         1,
         "/s",
         "",
         false,
         false,
         "",
         0,
         "-c /s"},
        {"saved line refused",
         "",
         "-c /s",
         0,
         {7},
         {offered.arg(kSaved, "-c /s")},
         {"Kommandozeile"},
         false,
         0,
         0,
         "",
         "",
         false,
         false,
         "",
         0,
         "-c /s"},
        {"-wi ignores the saved line",
         "-wi",
         "-c /s",
         0,
         {},
         {},
         {},
         false,
         0,
         0,
         "",
         "",
         false,
         false,
         "",
         0,
         "-c /s"},
        {"-wa uses it without asking", "-wa", "-r", 0, {}, {}, {}, false, 0, 0, "", "", true, false, "", 0, "-r"},
        {"a saved -w0 is a path",
         "",
         "-w0",
         0,
         {6},
         {offered.arg(kSaved, "-w0")},
         {"Kommandozeile"},
         false,
         3,
         2,
         "",
         "-w0",
         false,
         false,
         "",
         0,
         "-w0"},
        {"mode 1 saves once",
         "/p/q.txt",
         {},
         1,
         {},
         {},
         {},
         false,
         3,
         2,
         "",
         "/p/q.txt",
         false,
         false,
         "",
         0,
         "/p/q.txt"},
        {"mode 2 saves every line",
         "/p/q.txt",
         "old",
         2,
         {},
         {},
         {},
         false,
         3,
         2,
         "",
         "/p/q.txt",
         false,
         false,
         "",
         2,
         "/p/q.txt"},
    };
    const QString saved = Startup::savedCommandLinePath();
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        ui.clear();
        // A fresh session keeps what one row set, such as BatchMode, from passing as the result of
        // the next.
        ctx.session = Session();
        // Rows without a saved line rely on there being no file, and an earlier row may have left
        // one.
        QFile::remove(saved);
        if (c.savedLine) {
            auto out = FileSystem::CreateTextFile(saved);
            ASSERT_OK(out);
            ASSERT_OK(out->WriteLine(*c.savedLine));
            // Closed before parsing, so that the line is completely written when the program reads
            // it.
            ASSERT_OK(out->Close());
        }
        // Written for mode 0 as well, because the store is shared by the rows and would otherwise
        // keep the mode of the one before.
        store->SaveUserSetting(QStringLiteral("GlobalSettings"), QStringLiteral("SaveCmdLineInFile"),
                               qint32(c.modeBefore));
        // Queued ahead of the parse, since the boxes come up during it.
        for (int answer : c.answers)
            ui.answerMsgBox(answer);

        // Only the parser is called, not Main(), so no logon or window follows from the line.
        Startup& s = startup(c.line);
        s.ParseCommandLine();

        QStringList expected;
        // Copied on purpose: replace() changes the string in place, and the table is const.
        for (QString m : c.messages)
            expected << m.replace(kSaved, saved);
        // Whole lists are compared, so a box too many or in the wrong order fails just as a wrong
        // text does.
        EXPECT_EQ(ui.messages(), expected);
        QStringList titles;
        for (const ScriptedUi::Call& call : ui.calls(ScriptedUi::Kind::MsgBox))
            titles << call.title;
        EXPECT_EQ(titles, c.titles);
        EXPECT_TRUE(ui.done()) << ui.errors().join(u'\n').toStdString();
        EXPECT_EQ(s.ended(), c.ends);
        const Session& ss = ctx.session;
        EXPECT_EQ(ss.StartMode, c.startMode);
        EXPECT_EQ(ss.StartArgKind, c.argKind);
        EXPECT_EQ(ss.StartItemArg, c.itemArg);
        EXPECT_EQ(ss.StartPathArg, c.pathArg);
        EXPECT_EQ(ss.IgnoreLastArchives, c.ignoreLast);
        EXPECT_EQ(ss.BatchMode, c.batch);
        EXPECT_EQ(ss.BatchFileName, c.batchFile);
        // In mode 1 the setting drops back to 0 once the line is saved, while mode 2 stays.
        EXPECT_EQ(user(QStringLiteral("GlobalSettings"), QStringLiteral("SaveCmdLineInFile")),
                  SettingValue(qint32(c.modeAfter)));
        if (c.savedAfter) {
            auto in = FileSystem::OpenTextFile(saved);
            ASSERT_OK(in);
            // If no line can be read, an empty string is compared, so the row fails with a
            // readable message.
            EXPECT_EQ(in->ReadLine().value_or(QString()), *c.savedAfter);
        } else {
            EXPECT_FALSE(QFile::exists(saved));
        }
    }
}

TEST_F(CommandLineTest, HelpBoxHasEveryLineEndedByCrLf)
{
    const QString help = Startup::helpText();
    EXPECT_TRUE(help.startsWith(QStringLiteral("Kommandozeile:\r\n-b:<Steuerdatei> Batchfähiger Start")));
    EXPECT_TRUE(help.contains(QStringLiteral("\r\n-c <Archiv>  Aufruf aus DIC Archiv-Kontextmenü\r\n")));
    EXPECT_TRUE(help.endsWith(QStringLiteral("-w? Status Kommandozeilenspeicherung abfragen\r\n")));
    // The text ends with a line break, so 13 breaks mean 13 lines. Adding or removing a help line
    // changes this number.
    EXPECT_EQ(help.count(QStringLiteral("\r\n")), 13);
}

// The steps share one session and each starts from what the previous one left, so their order
// matters.
TEST_F(CommandLineTest, OpenStartArchivesByMode)
{
    Startup& s = started();
    Session& ss = ctx.session;
    const QString vertrieb = demo().vertrieb;

    ss.StartMode = StartArchive;
    ss.StartItemArg = vertrieb;
    s.OpenStartArchives();
    EXPECT_EQ(ss.LeftArchive.ArchiveID().value_or(QString()), vertrieb);
    EXPECT_EQ(ss.RightArchive.ArchiveID().value_or(QString()), vertrieb);
    EXPECT_EQ(ss.FileViewPath, vertrieb);

    ss.StartMode = StartArchive;
    ss.StartItemArg = QStringLiteral("/no/such/archive");
    s.OpenStartArchives();
    // The left side still held vertrieb from the step before, so being equal to the root shows
    // that an unknown archive really resets it.
    EXPECT_EQ(ss.LeftArchive.ArchiveID(), ss.RootArchive.ArchiveID());

    ctx.settings.TICDisplayFile = false;
    // A marker value: with TICDisplayFile off, a message file selects its archive but must leave
    // the file path alone.
    ss.FileViewPath = QStringLiteral("/stays/");
    ss.StartMode = StartMessageFile;
    ss.StartItemArg = vertrieb + QStringLiteral("/msg.eml");
    s.OpenStartArchives();
    EXPECT_EQ(ss.LeftArchive.ArchiveID().value_or(QString()), vertrieb);
    EXPECT_EQ(ss.FileViewPath, QStringLiteral("/stays/"));
    ctx.settings.TICDisplayFile = true;
    s.OpenStartArchives();
    // The message's directory, cut after the last slash and keeping it, whereas the archive start
    // above stored the path without one.
    EXPECT_EQ(ss.FileViewPath, vertrieb + QStringLiteral("/"));

    ss.StartMode = StartPath;
    ss.StartPathArg = QStringLiteral("/home/u/x.txt");
    s.OpenStartArchives();
    EXPECT_EQ(ss.FileViewPath, QStringLiteral("/home/u/"));
    // Starting with a path moves only the file view; the left archive is still the one from the
    // message file step.
    EXPECT_EQ(ss.LeftArchive.ArchiveID().value_or(QString()), vertrieb);
}

} // namespace
