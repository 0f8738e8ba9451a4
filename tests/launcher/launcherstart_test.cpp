// The launcher's start: the document of its command line, the usage box, and opening.
#include "platform/shell/launcherstart.h"
#include "platform/ui/scriptedui.h"

#include "file_bytes.h"
#include "qstring_print.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const ShellOpen::AssociationQuery kAssociated = [](const QString&) { return u"viewer.desktop"_s; };
const ShellOpen::AssociationQuery kNone = [](const QString&) { return QString(); };

} // namespace

TEST(Launcher, UsageBoxNamesTheProgramAsStarted)
{
    struct Case
    {
        const char* program;
        QStringList arguments;
    };
    const Case cases[] = {
        {"/usr/bin/petrel", {}},
        {"/usr/bin/petrel", {u"   "_s, u" "_s}},
        {"/media/cd/viewer", {}},
        {"./viewer.exe", {u""_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        ScriptedUi ui;
        ui.answerMsgBox(VbMsg::OK);
        Launcher::start(ui, QString::fromLatin1(c.program), c.arguments, kAssociated);
        ASSERT_EQ(ui.calls().size(), 1);
        const auto& box = ui.calls().first();
        EXPECT_EQ(box.title, u"Kommandozeile"_s);
        EXPECT_EQ(box.style, VbMsg::OKOnly | VbMsg::Information);
        const QString base = QFileInfo(QString::fromLatin1(c.program)).completeBaseName();
        EXPECT_EQ(box.text, base + u" <Dokument>"_s);
    }
}

TEST(Launcher, DocumentIsTheJoinedTrimmedCommandLine)
{
    EXPECT_EQ(Launcher::documentOf({u"  /a b"_s, u"c.html "_s}), u"/a b c.html"_s);
    EXPECT_EQ(Launcher::documentOf({u"\"/x y.html\""_s}), u"\"/x y.html\""_s); // quotes stay
    EXPECT_EQ(Launcher::documentOf({}), QString());
}

TEST(Launcher, OpensWithTheAssociationOrOffersOpenWith)
{
    QTemporaryDir dir;
    // A name that a shell would split and run: it must arrive as one document and run nothing.
    const QString hostile = dir.path() + u"/a\" & touch x \"b.html"_s;
    writeBytes(hostile, "<html></html>");
    const QString plain = dir.path() + u"/bericht.xyz-unbekannt"_s;
    writeBytes(plain, "?");

    struct Case
    {
        const char* name;
        QStringList arguments;
        ShellOpen::AssociationQuery query;
        QList<ScriptedUi::Kind> kinds;
        QString path;
    };
    const Case cases[] = {
        {"associated", {hostile}, kAssociated, {ScriptedUi::Kind::OpenDocument}, hostile},
        {"no association", {plain}, kNone, {ScriptedUi::Kind::OpenWith}, plain},
        {"missing document", {dir.path() + u"/fehlt.html"_s}, kAssociated, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedUi ui;
        Launcher::start(ui, u"/usr/bin/petrel"_s, c.arguments, c.query);
        QList<ScriptedUi::Kind> kinds;
        for (const auto& call : ui.calls())
            kinds << call.kind;
        EXPECT_EQ(kinds, c.kinds);
        if (!c.kinds.isEmpty()) {
            EXPECT_EQ(ui.calls().first().text, c.path);
        }
    }
    EXPECT_FALSE(QFile::exists(dir.path() + u"/x"_s));
    EXPECT_FALSE(QFile::exists(u"x"_s));
}

TEST(Launcher, ProgramEndsAtOnceOnAMissingDocumentWithoutADisplay)
{
    const QString program = QStringLiteral(MOX_BIN_DIR) + u"/petrel"_s;
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "petrel is not built";
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(env);
    process.start(program, {u"/nicht/da"_s, u"& touch x.html"_s});
    ASSERT_TRUE(process.waitForFinished(120'000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(u"x.html"_s));
}
