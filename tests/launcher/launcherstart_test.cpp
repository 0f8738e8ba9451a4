// The launcher's start: the document of its command line, the usage box, and opening.
#include "mailarchive/mailarcdesign.h"
#include "platform/fs/folderanchors.h"
#include "platform/shell/launcherstart.h"
#include "platform/ui/scriptedui.h"

#include "absent_display.h"
#include "file_bytes.h"
#include "qstring_print.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Both queries ignore the file they are asked about. A non-empty name counts as an association and
// an empty one as none, so the outcome does not depend on which applications the machine has.
const ShellOpen::AssociationQuery kAssociated = [](const QString&) { return u"viewer.desktop"_s; };
const ShellOpen::AssociationQuery kNone = [](const QString&) { return QString(); };

/** A console whose error lines are kept. */
struct Errors
{
    QStringList lines;
    // The returned console's callback holds this object's address, so the Errors must stay in
    // place for as long as the console is used.
    Launcher::Console console(bool display)
    {
        return {display, [this](const QString& line) { lines << line; }};
    }
};

/** Runs the program; it ends by itself with the status and one line on stderr beginning with one of says. */
void expectOneLine(const QString& program, const QStringList& arguments, const QProcessEnvironment& env, int status,
                   const QStringList& says)
{
    const auto [ended, errors] = runToEnd(program, arguments, env);
    // The pair from runToEnd is the exit status first, then what came on stderr.
    EXPECT_EQ(ended, status);
    // A message without a line end counts 0 and a second line, such as a Qt warning, counts 2;
    // both fail.
    EXPECT_EQ(errors.count(u'\n'), 1) << errors.toStdString();
    // Only the beginning is compared, so a path or reason at the end of the line may vary.
    EXPECT_TRUE(std::ranges::any_of(says, [&](const QString& s) { return errors.startsWith(s); }))
        << errors.toStdString();
}

} // namespace

TEST(Launcher, UsageBoxNamesTheProgramAsStarted)
{
    struct Case
    {
        const char* program;
        QStringList arguments;
    };
    // Blank arguments must count as no document: three spaces and one space joined by a space make
    // five, which trimming leaves empty.
    const Case cases[] = {
        {"/usr/bin/petrel", {}},
        {"/usr/bin/petrel", {u"   "_s, u" "_s}},
        {"/media/cd/viewer", {}},
        {"./viewer.exe", {u""_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        // Directory and last suffix go, so "./viewer.exe" is expected as "viewer" and
        // "/usr/bin/petrel" as "petrel".
        const QString base = QFileInfo(QString::fromLatin1(c.program)).completeBaseName();
        for (bool display : {true, false}) {
            SCOPED_TRACE(display);
            ScriptedUi ui;
            // The answer has to be queued beforehand, because the box is shown within the call to
            // start.
            if (display)
                ui.answerMsgBox(VbMsg::OK);
            Errors errors;
            EXPECT_EQ(
                Launcher::start(ui, QString::fromLatin1(c.program), c.arguments, kAssociated, errors.console(display)),
                Launcher::Usage);
            // The line is expected with a display as well, in addition to the box.
            EXPECT_EQ(errors.lines, QStringList{u"Aufruf: "_s + base + u" <Dokument>"_s});
            // Without a display no box waits for an answer.
            ASSERT_EQ(ui.calls().size(), display ? 1 : 0);
            if (!display)
                continue;
            const auto& box = ui.calls().first();
            EXPECT_EQ(box.title, u"Kommandozeile"_s);
            EXPECT_EQ(box.style, VbMsg::OKOnly | VbMsg::Information);
            EXPECT_EQ(box.text, base + u" <Dokument>"_s);
        }
    }
}

TEST(Launcher, DocumentIsTheJoinedTrimmedCommandLine)
{
    // The arguments are joined with one space and only the ends are trimmed; the space inside "/a
    // b" survives, which is how an unquoted path with spaces becomes whole again.
    EXPECT_EQ(Launcher::documentOf({u"  /a b"_s, u"c.html "_s}), u"/a b c.html"_s);
    EXPECT_EQ(Launcher::documentOf({u"\"/x y.html\""_s}), u"\"/x y.html\""_s); // quotes stay
    EXPECT_EQ(Launcher::documentOf({}), QString());
}

TEST(Launcher, OpensWithTheAssociationOrOffersOpenWith)
{
    QTemporaryDir dir;
    // A name that a shell would split and run: it must arrive as one document and run nothing.
    const QString hostile = dir.path() + u"/a\" & touch x \"b.html"_s;
    // The file has to exist, since a missing document ends in NotOpened before any opening, as the
    // last case below shows.
    writeBytes(hostile, "<html></html>");
    const QString plain = dir.path() + u"/bericht.xyz-unbekannt"_s;
    writeBytes(plain, "?");

    struct Case
    {
        const char* name;
        QStringList arguments;
        ShellOpen::AssociationQuery query;
        bool display;
        // The calls expected on the user interface, in order; empty means it must not be touched,
        // and path is then not compared.
        QList<ScriptedUi::Kind> kinds;
        QString path;
        Launcher::Status status;
        int errorLines;
    };
    // The display matters only for the chooser: an associated document is opened without one too.
    // The missing document gets both an association and a display, so that its absence alone can
    // cause NotOpened.
    const Case cases[] = {
        {"associated", {hostile}, kAssociated, true, {ScriptedUi::Kind::OpenDocument}, hostile, Launcher::Done, 0},
        {"associated, no display",
         {hostile},
         kAssociated,
         false,
         {ScriptedUi::Kind::OpenDocument},
         hostile,
         Launcher::Done,
         0},
        {"no association", {plain}, kNone, true, {ScriptedUi::Kind::OpenWith}, plain, Launcher::Done, 0},
        {"no association, no display: no chooser", {plain}, kNone, false, {}, {}, Launcher::NotOpened, 1},
        {"missing document", {dir.path() + u"/fehlt.html"_s}, kAssociated, true, {}, {}, Launcher::NotOpened, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedUi ui;
        Errors errors;
        EXPECT_EQ(Launcher::start(ui, u"/usr/bin/petrel"_s, c.arguments, c.query, errors.console(c.display)), c.status);
        EXPECT_EQ(errors.lines.size(), c.errorLines) << errors.lines.join('\n').toStdString();
        QList<ScriptedUi::Kind> kinds;
        for (const auto& call : ui.calls())
            kinds << call.kind;
        EXPECT_EQ(kinds, c.kinds);
        // Calling first() on an empty list is undefined, so the cases without a call must skip
        // this.
        if (!c.kinds.isEmpty()) {
            EXPECT_EQ(ui.calls().first().text, c.path);
        }
    }
    // Put between double quotes in a shell line, the name would end its quotes early and run
    // touch. The file x would land in the working directory of that shell, so both likely places
    // are checked.
    EXPECT_FALSE(QFile::exists(dir.path() + u"/x"_s));
    EXPECT_FALSE(QFile::exists(u"x"_s));
}

TEST(Launcher, ProgramWithoutADisplayEndsAtOnceAndSaysWhy)
{
    const QString program = QStringLiteral(MOX_BIN_DIR) + u"/petrel"_s;
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "petrel is not built";
    QTemporaryDir dir;
    const QString unknown = dir.path() + u"/bericht.xyzunbekannt"_s;
    // With the file present the program gets past the not-found check and fails only at the
    // opening.
    writeBytes(unknown, "?");
    struct Case
    {
        const char* name;
        QStringList arguments;
        int status;
        QStringList says; // the one line begins with one of these
    };
    const Case cases[] = {
        {"missing document",
         {u"/nicht/da"_s, u"& touch x.html"_s},
         Launcher::NotOpened,
         {u"Dokument nicht gefunden: "_s}},
        {"no document", {}, Launcher::Usage, {u"Aufruf: petrel <Dokument>"_s}},
        // Whether the machine names an application for the type or not, the one line is ours:
        // what Qt says of its platform plugin stays out.
        {"unknown type",
         {unknown},
         Launcher::NotOpened,
         {u"Dokument konnte nicht geöffnet werden: "_s, u"Keine Anwendung für dieses Dokument"_s}},
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM could select a platform that needs no display, and QT_LOGGING_RULES could
    // change what Qt writes to stderr; either would make the result depend on the caller's
    // environment.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_LOGGING_RULES"})
        env.remove(QString::fromLatin1(name));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectOneLine(program, c.arguments, env, c.status, c.says);
    }
    // The first case's arguments join to "/nicht/da & touch x.html", which a shell would have
    // split into two commands, the second creating this file.
    EXPECT_FALSE(QFile::exists(u"x.html"_s));
}

// A DISPLAY that names a display no server answers (stale, in ssh or cron) is as none: Qt would abort.
TEST(Launcher, ProgramOnADisplayThatIsNotThereActsAsWithoutOne)
{
    const QString program = QStringLiteral(MOX_BIN_DIR) + u"/petrel"_s;
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "petrel is not built";
    const QProcessEnvironment env = absentDisplayEnvironment();
    SCOPED_TRACE(env.value(u"DISPLAY"_s).toStdString());
    const struct
    {
        QStringList arguments;
        int status;
        QString says;
    } cases[] = {
        {{}, Launcher::Usage, u"Aufruf: petrel <Dokument>"_s},
        {{u"fehlt.txt"_s}, Launcher::NotOpened, u"Dokument nicht gefunden: fehlt.txt"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says.toStdString());
        // An abort in Qt would change the exit status, and a complaint about the connection would
        // add a line, so this one check catches both.
        expectOneLine(program, c.arguments, env, c.status, {c.says});
    }
}

// The export copies the launcher into every mail archive it writes: it stays small, and links none of
// the libraries of the store, the mails and the workbooks.
TEST(Launcher, ProgramIsSmallAndLinksOnlyWhatItUses)
{
    const QString program = QStringLiteral(MOX_BIN_DIR) + u"/petrel"_s;
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "petrel is not built";
    constexpr qint64 kLimit = 1024 * 1024;
    EXPECT_LE(QFileInfo(program).size(), kLimit);

    QTemporaryDir archive;
    // This call puts the launcher from the program directory into the archive folder under the
    // name petrel.exe; the checks below apply to that copy.
    WriteAutorunInf(FolderAnchors::Frame(archive.path()), true, QStringLiteral(MOX_BIN_DIR),
                    QDateTime::currentDateTime(), {});
    const QFileInfo copy(archive.path() + u"/petrel.exe"_s);
    ASSERT_TRUE(copy.exists());
    EXPECT_LE(copy.size(), kLimit);

    QProcess readelf;
    readelf.start(u"readelf"_s, {u"-d"_s, copy.filePath()});
    // waitForFinished also returns false if readelf could not be started. Skipping here drops only
    // the library check, as the sizes have been compared by then.
    if (!readelf.waitForFinished(60'000) || readelf.exitStatus() != QProcess::NormalExit || readelf.exitCode() != 0)
        GTEST_SKIP() << "readelf is not there";
    const QString dynamic = QString::fromLocal8Bit(readelf.readAllStandardOutput());
    // Without this, empty or unexpected output would let every check for an absent library pass.
    ASSERT_TRUE(dynamic.contains(u"(NEEDED)"_s)) << dynamic.toStdString();
    // The names carry no version, so "libsqlite3" also matches "libsqlite3.so.0". The dynamic
    // section lists direct dependencies only, not what those libraries load in turn.
    for (const char* library : {"libgmime", "libsqlite3", "libgsf", "libacl"}) {
        SCOPED_TRACE(library);
        EXPECT_FALSE(dynamic.contains(QString::fromLatin1(library))) << dynamic.toStdString();
    }
}
