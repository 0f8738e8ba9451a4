/*
 * Turns the command line into the session's start state, or carries out an option that ends the
 * program. The line comes from a hand-over file if there is one, otherwise from the program's own
 * arguments; an empty line may be replaced by one saved at an earlier start. The options for
 * saving are handled first, because they decide whether the line is then written or read back, and
 * what remains sets the start mode and its argument. OpenStartArchives later turns these into the
 * two archives and the view path, which needs a session and its root archive.
 */
#include "common/pathtext.h"
#include "platform/core/programfolders.h"
#include "platform/fs/filesystem.h"
#include "platform/settings/settingsstore.h"
#include "platform/ui/uiport.h"
#include "startup/startup.h"

using namespace Qt::StringLiterals;

namespace {

const QString kCrLf = u"\r\n"_s;

/** The text up to and including its last separator; empty when it has none. */
QString folderPart(const QString& path)
{
    // Just the forward slash counts as a separator: "/A/B/x.smtp" has its last one at 4 and gives
    // "/A/B/".
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash + 1);
}

} // namespace

// Shared by saving and reading the line and by DeleteLogFiles, which removes the saved line when
// the integration is turned off.
QString Startup::savedCommandLinePath() { return AddBackslash(ProgramFolders::dataFolder()) + u"MoxDeskLine.txt"_s; }

QString Startup::helpText()
{
    const QStringList lines{
        u"Kommandozeile:"_s,
        u"-b:<Steuerdatei> Batchfähiger Start, Parameterübergabe mit Steuerdatei"_s,
        u"-c <Archiv>  Aufruf aus DIC Archiv-Kontextmenü"_s,
        u"-e <Message>  Aufruf aus DIC Message-Kontextmenü"_s,
        u"-i  DIC Integration aktivieren"_s,
        u"-u  DIC Integration deaktivieren"_s,
        u"-r  Zuletzt gespeicherte Archive ignorieren"_s,
        u"-w0 Speichern der Kommandozeile in Datei deaktivieren"_s,
        u"-w1 Einmaliges Speichern der Kommandozeile in Datei beim nächsten Start aktivieren"_s,
        u"-w2 Speichern der Kommandozeile in Datei aktivieren bis zum Abschalten mit \"-w0\""_s,
        u"-wi Gespeicherte Kommandozeile beim Start ignorieren"_s,
        u"-wa Gespeicherte Kommandozeile ohne Nachfragen benutzen"_s,
        u"-w? Status Kommandozeilenspeicherung abfragen"_s,
    };
    QString text;
    for (const QString& line : lines)
        text += line + kCrLf;
    return text;
}

void Startup::ReadSaveCmdLineMode() { loadKey(SettingsSection::GlobalSettings, u"SaveCmdLineInFile"_s); }

void Startup::WriteSaveCmdLineMode() { saveKey(SettingsSection::GlobalSettings, u"SaveCmdLineInFile"_s); }

// One option is recognised per line, at its very start and in any case; text that matches none is
// taken as a path. Can run again in a running instance for a line handed over to it, which is why
// the flags of an earlier pass are reset.
void Startup::ParseCommandLine()
{
    QString line;
    bool handedOver = false;
    if (HandOverFileExists()) {
        line = ReadHandOverFile();
        // Deleted once read, so that the next parse does not carry out the same line again.
        DeleteHandOverFile();
        handedOver = true;
    } else {
        line = m_commandLine.trimmed();
    }

    m_ignoreSavedLine = false;
    m_useSavedLineWithoutAsking = false;
    ReadSaveCmdLineMode();
    const QString savedPath = savedCommandLinePath();
    // A reference into the settings: assigning to it changes the value that WriteSaveCmdLineMode
    // stores.
    qint16& mode = settings().SaveCmdLineInFile;

    const QString three = line.left(3).toLower();
    // ShutDown can come back with the program still running; parsing stops here only if m_ended
    // says it has really ended.
    const auto endThroughShutDown = [&] {
        ShutDown();
        return m_ended;
    };
    if (three == u"-w0") {
        mode = 0;
        msgBox(u"Das Speichern der Kommandozeile ist deaktiviert."_s, VbMsg::Information, u"Hinweis"_s);
        WriteSaveCmdLineMode();
        if (endThroughShutDown())
            return;
    } else if (three == u"-w1") {
        mode = 1;
        msgBox(u"Beim nächsten Programmstart wird die Kommandozeile in "_s + savedPath + u" einmalig gespeichert."_s,
               VbMsg::Information, u"Hinweis"_s);
        WriteSaveCmdLineMode();
        if (endThroughShutDown())
            return;
    } else if (three == u"-w2") {
        mode = 2;
        msgBox(u"Die Kommandozeile wird bei jedem Programmstart in "_s + savedPath + u" gespeichert."_s + kCrLf
                   + u"Die Deaktivierung ist mit \"-w0\" möglich."_s,
               VbMsg::Information, u"Hinweis"_s);
        WriteSaveCmdLineMode();
        if (endThroughShutDown())
            return;
    } else if (three == u"-w?") {
        const QString texts[] = {
            u"Das Speichern der Kommandozeile ist deaktiviert."_s,
            u"Das einmalige Speichern der Kommandozeile beim nächsten Programmstart ist aktiviert."_s,
            u"Das Speichern der Kommandozeile bei jedem Start ist aktiviert."_s};
        // The mode is used as an index into the three texts. A stored value such as 3 would read
        // past them, so it shows no box.
        if (mode >= 0 && mode <= 2)
            msgBox(texts[mode], VbMsg::Information, u"Status"_s);
        if (endThroughShutDown())
            return;
    } else if (three == u"-wi") {
        m_ignoreSavedLine = true;
        // An empty line together with the flag skips both saving and reading back, so the start
        // goes on as if no argument had been given.
        line.clear();
    } else if (three == u"-wa") {
        m_useSavedLineWithoutAsking = true;
        // The empty line is what lets the saved one be read below; the flag then leaves out the
        // question.
        line.clear();
    }

    InitFileSystem();

    // A start without arguments neither overwrites the saved line nor uses up the one-time mode 1.
    // Mode 1 falls back to 0 after one attempt, whether or not the file could be written.
    if (mode > 0 && !line.isEmpty()) {
        // Silent, as every failure of the saved line: this start uses the line it was given.
        if (auto out = FileSystem::CreateTextFile(savedPath, true)) {
            (void)out->WriteLine(line);
            (void)out->Close();
        }
        if (mode == 1) {
            mode = 0;
            WriteSaveCmdLineMode();
        }
    }

    // A line given at this start has priority over the saved one. The file's first line is all
    // that is read, and any answer but Yes drops it again.
    if (!m_ignoreSavedLine && line.isEmpty() && FileSystem::FileExists(savedPath)) {
        if (auto in = FileSystem::OpenTextFile(savedPath)) {
            line = in->ReadLine().value_or(QString());
            (void)in->Close();
        }
        if (!m_useSavedLineWithoutAsking
            && msgBox(u"Es existiert eine gespeicherte Kommandozeile ("_s + savedPath + u"):"_s + kCrLf
                          + u"Kommandozeile= "_s + line + kCrLf + u"Soll diese beim Start verwendet werden?"_s,
                      VbMsg::YesNo | VbMsg::Question | VbMsg::DefaultButton2, u"Kommandozeile"_s)
                   != VbMsg::Yes)
            line.clear();
    }

    Session& s = session();
    s.IgnoreLastArchives = false;
    const QString two = line.left(2).toLower();
    if (two == u"-c" || two == u"-e") {
        s.StartMode = two == u"-c" ? StartArchive : StartMessageFile;
        // Skips the option and the one character after it: "-c  /A/B" with two blanks leaves "
        // /A/B", and trimming gives "/A/B".
        s.StartItemArg = line.mid(3).trimmed();
        if (!s.StartItemArg.isEmpty())
            s.StartArgKind = 1;
    } else if (two == u"-i" || two == u"-u") {
        const bool on = two == u"-i";
        SetDicIntegration(on);
        WriteAppInformation();
        // The variable follows, so that a running instance's save at its end keeps the choice.
        settings().TICIntegration = on;
        saveKey(SettingsSection::Options, u"TICIntegration"_s);
        // Turning the integration off also removes the file types and the log files, the saved
        // command line among them.
        if (!on) {
            UnregisterFileTypes();
            DeleteLogFiles();
        }
        // A running instance that got the line handed over ends as any other option does: its
        // session is logged off and its settings are saved.
        if (handedOver)
            ShutDown();
        else
            end(0);
    } else if (two == u"-r") {
        s.IgnoreLastArchives = true;
    } else if (two == u"-b") {
        // A handed-over batch start would silence the running window's questions: it is ignored.
        const qsizetype colon = line.indexOf(u':');
        if (colon >= 0 && !handedOver) {
            // Cut at the first colon, so later ones stay in the name: "-b:C:/run.txt" has it at 2
            // and gives "C:/run.txt". Without a colon no batch start is set.
            s.BatchFileName = line.mid(colon + 1);
            s.BatchMode = true;
        }
    } else if (two == u"-?" || two == u"-h") {
        msgBox(helpText(), VbMsg::OKOnly, u"Hilfe"_s);
        ShutDown();
    } else if (!line.isEmpty()) {
        s.StartMode = StartPath;
        s.StartPathArg = line.trimmed();
        if (!s.StartPathArg.isEmpty())
            s.StartArgKind = 2;
    } else {
        s.StartArgKind = 0;
        s.StartItemArg.clear();
    }
}

void Startup::OpenStartArchives()
{
    Session& s = session();
    // An archive that can't be fetched is replaced by the root archive, so a bad argument still
    // opens something.
    const auto lookup = [&](const QString& key) {
        auto a = s.DvSession.GetArchive(key);
        return a ? *a : s.RootArchive;
    };
    switch (s.StartMode) {
    case StartArchive:
        s.LeftArchive = lookup(s.StartItemArg);
        s.RightArchive = lookup(s.StartItemArg);
        s.FileViewPath = s.StartItemArg;
        break;
    case StartMessageFile: {
        const QString folder = folderPart(s.StartItemArg);
        if (settings().TICDisplayFile)
            s.FileViewPath = folder;
        // A message is shown through the archive that holds it, so the folder part is the key for
        // both sides.
        s.LeftArchive = lookup(folder);
        s.RightArchive = lookup(folder);
        break;
    }
    // A plain path sets the view path alone and leaves both archives as they are.
    case StartPath: s.FileViewPath = folderPart(s.StartPathArg); break;
    default:
        s.LeftArchive = s.RootArchive;
        s.RightArchive = s.RootArchive;
        break;
    }
}
