/*
 * Tests what the program leaves in its surroundings and takes back again: command entries in
 * ombrel.ini, file types in the registry part of the settings store, and the start values of
 * templates and options. The text edit of the ini file is first tested as a function from text to
 * text, then through Startup with real files, backups and failing writes. Uninstall and install
 * run through the command line alone, without a main window. The template tests place a design set
 * file in the configured folder, load it and compare the result, and the last test checks that a
 * restart discards option changes made in memory.
 */
#include "common/errorlog.h"
#include "operations/maintenanceoptions.h"
#include "panes/paneoptions.h"
#include "platform/core/appinfo.h"
#include "rights/rightsoptions.h"
#include "startup_fixture.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// The ini file and its backup lie side by side in the fixture's "win" folder, which stands for the
// Windows folder.
class IntegrationTest : public StartupFixture
{
protected:
    QString ini() const { return path(QStringLiteral("win/ombrel.ini")); }
    QString bak() const { return path(QStringLiteral("win/ombrel.bak")); }
    // Builds the value the program writes for itself: a title, a comma, its own path, the option
    // and a literal "%s", as in "MOX Desk, /path/program -c %s".
    static QString entry(const char* option)
    {
        return QStringLiteral("MOX Desk, ") + AppInfo::executablePath() + u' ' + QLatin1String(option)
               + QStringLiteral(" %s");
    }
};

TEST_F(IntegrationTest, OmbrelEditTable)
{
    const QString own = entry("-c");
    // In `after`, nullopt means that there is nothing to write, which is different from an
    // unchanged text. A new entry takes the number after the existing ones, so a lone
    // "archivecommand05" leads to 06, not 02. Removing entry 02 turns 03 into 02 and 04 into 03,
    // while other keys stay in place and a 09 in another section is not touched. A missing section
    // is not created.
    const struct
    {
        const char* name;
        QString before;
        bool enable;
        std::optional<QString> after;
    } cases[] = {
        {"added after the others, before the next section",
         "[General]\r\nx=1\r\n[DVWIN]\r\nArchiveCommand01=A, a -c %s\r\nArchiveCommand02=B, b -c %s\r\n\r\n[Next]\r\n"
         "y=2\n  z = 3 \r\n",
         true,
         "[General]\r\nx=1\r\n[DVWIN]\r\nArchiveCommand01=A, a -c %s\r\nArchiveCommand02=B, b -c %s\r\n\r\n"
         "ArchiveCommand03="
             + own + "\r\n[Next]\r\ny=2\n  z = 3 \r\n"},
        {"removed, the later ones close the gap",
         "[DVWIN]\r\nArchiveCommand01=A\r\nArchiveCommand02=" + own
             + "\r\nArchiveCommand03=C\r\nX=keep\r\nArchiveCommand04=D\r\n[Other]\r\nArchiveCommand09=stays\r\n",
         false,
         "[DVWIN]\r\nArchiveCommand01=A\r\nArchiveCommand02=C\r\nX=keep\r\nArchiveCommand03=D\r\n[Other]\r\n"
         "ArchiveCommand09=stays\r\n"},
        {"counted in any case", "[DVWIN]\r\narchivecommand05=x\r\n", true,
         "[DVWIN]\r\narchivecommand05=x\r\nArchiveCommand06=" + own + "\r\n"},
        {"own only with exact case", "[DVWIN]\r\nArchiveCommand01=mox desk, old -c %s\r\n", true,
         "[DVWIN]\r\nArchiveCommand01=mox desk, old -c %s\r\nArchiveCommand02=" + own + "\r\n"},
        {"last section, added as last line", "[DVWIN]", true, "[DVWIN]\r\nArchiveCommand01=" + own + "\r\n"},
        {"last section, removed to the end", "[DVWIN]\r\nArchiveCommand01=" + own + "\r\nArchiveCommand02=B", false,
         "[DVWIN]\r\nArchiveCommand01=B\r\n"},
        {"already there", "[DVWIN]\r\nArchiveCommand01=" + own + "\r\n", true, std::nullopt},
        {"nothing to remove", "[DVWIN]\r\nArchiveCommand01=A\r\n", false, std::nullopt},
        {"no section", "[General]\r\nx=1\r\n", true, std::nullopt},
        {"a longer key is copied and not counted", "[DVWIN]\r\nArchiveCommandX=1\r\nArchiveCommand01=A\r\n", true,
         "[DVWIN]\r\nArchiveCommandX=1\r\nArchiveCommand01=A\r\nArchiveCommand02=" + own + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lines that are not concerned must come back exactly, including odd blanks and bare line
        // feeds; only a last line without an end gains CR LF.
        EXPECT_EQ(EditOmbrelIniText(c.before, QStringLiteral("ArchiveCommand"), own.mid(0), c.enable), c.after);
    }
}

TEST_F(IntegrationTest, ApplyingTwiceChangesTheFileOnceAndBacksItUpEachTime)
{
    // The byte E4 is not valid UTF-8 here, so a conversion that is not reversible would damage the
    // foreign entry and fail the comparisons below.
    const QByteArray before = "[DVWIN]\r\nEntryCommand01=Z\xe4hler, z -e %s\r\n[X]\r\n";
    writeBytes(ini(), before);
    ::chmod(QFile::encodeName(ini()).constData(), 0640);
    Startup& s = startup();
    s.SetDicIntegration(true);
    const QByteArray once = readBytes(ini());
    EXPECT_EQ(readBytes(bak()), before);
    // The two keys are numbered separately: EntryCommand already has 01 and gets 02,
    // ArchiveCommand has none and gets 01.
    EXPECT_TRUE(once.contains("EntryCommand02=MOX Desk, "));
    EXPECT_TRUE(once.contains("ArchiveCommand01=MOX Desk, "));
    EXPECT_TRUE(once.startsWith("[DVWIN]\r\nEntryCommand01=Z\xe4hler, z -e %s\r\n"));
    struct stat st
    {};
    ASSERT_EQ(::stat(QFile::encodeName(ini()).constData(), &st), 0);
    // The rewritten file keeps the permissions set above rather than getting those of a newly
    // created file.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // With the old backup gone, a new one proves that the second call backs up again, although it
    // has nothing to change. That backup therefore already contains the program's entries.
    QFile::remove(bak());
    s.SetDicIntegration(true);
    EXPECT_EQ(readBytes(ini()), once);
    EXPECT_EQ(readBytes(bak()), once);

    s.SetDicIntegration(false);
    // Taking the entries out restores the original byte for byte.
    EXPECT_EQ(readBytes(ini()), before);
}

TEST_F(IntegrationTest, AFailedWriteKeepsTheFile)
{
    QByteArray before = "[DVWIN]\r\n";
    // Forty entries of 33 bytes and the 9 bytes of the section line make 1329 bytes. Adding
    // ArchiveCommand41 needs more than that, so the limit set below is certain to be exceeded.
    for (int i = 1; i <= 40; ++i)
        before += "ArchiveCommand" + QByteArray::number(i).rightJustified(2, '0') + "=Fremd, x -c %s\r\n";
    writeBytes(ini(), before);
    Startup& s = startup();

    // The file system refuses the new file half-way: writes beyond the old size fail.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Crossing the limit raises SIGXFSZ, which by default ends the process; ignored, it turns into
    // a failed write. So the signal is ignored before the limit is set and restored after the
    // limit is lifted.
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit limited = old;
    // Only the soft limit is lowered, so it can be raised again without special rights. It applies
    // to every file this process writes, which is why it covers a single call.
    limited.rlim_cur = rlim_t(before.size());
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    s.EditOmbrelIniCommand(QStringLiteral("ArchiveCommand"), QStringLiteral("-c"), true);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(readBytes(ini()), before);
    // Neither a half-written new file nor a backup may remain next to the original.
    EXPECT_EQ(QDir(path(QStringLiteral("win"))).entryList(QDir::Files), QStringList{QStringLiteral("ombrel.ini")});

    // A writer that fails does not touch the file either.
    s.setOmbrelWriter([](const QString&, const QByteArray&) { return false; });
    s.EditOmbrelIniCommand(QStringLiteral("ArchiveCommand"), QStringLiteral("-c"), true);
    EXPECT_EQ(readBytes(ini()), before);
}

TEST_F(IntegrationTest, WithoutWindirOrOmbrelNothingHappens)
{
    Startup& s = startup();
    // The ini file does not exist yet. Switching the integration on must not create it, since that
    // would suggest an Ombrel that is not installed.
    s.SetDicIntegration(true);
    EXPECT_FALSE(QFile::exists(ini()));
    // Without the variable there is no folder to look in, and the empty path tells callers so.
    qunsetenv("windir");
    EXPECT_TRUE(Startup::ombrelIniPath().isEmpty());
}

TEST_F(IntegrationTest, FileTypesAndUninstall)
{
    Startup& s = startup();
    // The type is given in upper case and looked up in lower case: "QVR" leads to ".qvr", which
    // points to "qvrfile", and that key carries the open command and the icon.
    s.RegisterFileType(QStringLiteral("QVR"));
    SettingValue v;
    ASSERT_EQ(store->QueryRegValue(RegRoot::ClassesRoot, QStringLiteral(".qvr"), QString(), v), RegOk);
    EXPECT_EQ(v, SettingValue(QStringLiteral("qvrfile")));
    ASSERT_EQ(store->QueryRegValue(RegRoot::ClassesRoot, QStringLiteral("qvrfile\\shell\\open\\command"), QString(), v),
              RegOk);
    EXPECT_EQ(v, SettingValue(AppInfo::executablePath() + QStringLiteral(" %1")));
    ASSERT_EQ(store->QueryRegValue(RegRoot::ClassesRoot, QStringLiteral("qvrfile\\DefaultIcon"), QString(), v), RegOk);
    EXPECT_EQ(v, SettingValue(AppInfo::executablePath() + QStringLiteral(",0")));

    s.RegisterFileTypes();
    // Puts in place what the uninstall has to clear away; without these files the checks for their
    // absence would pass by themselves.
    writeBytes(ErrorLogPath(), "log");
    writeBytes(Startup::savedCommandLinePath(), "-r\r\n");
    writeBytes(ini(), "[DVWIN]\r\nArchiveCommand01=" + entry("-c").toUtf8() + "\r\n");

    Startup& u = startup(QStringLiteral("-u"));
    // Parsing alone carries out the uninstall and ends the program; Main() is not called.
    u.ParseCommandLine();
    EXPECT_TRUE(u.ended());
    for (const char* key : {".smtp", "smtpfile", ".add", "addfile", ".qvr", "qvrfile", ".qvw", "qvwfile"})
        EXPECT_NE(store->KeyExists(RegRoot::ClassesRoot, QString::fromLatin1(key)), RegOk) << key;
    EXPECT_FALSE(QFile::exists(ErrorLogPath()));
    EXPECT_FALSE(QFile::exists(Startup::savedCommandLinePath()));
    // The program's entry is gone, but the file and its section stay.
    EXPECT_EQ(readBytes(ini()), QByteArray("[DVWIN]\r\n"));
    EXPECT_EQ(user(QStringLiteral("Options"), QStringLiteral("TICIntegration")), SettingValue(QStringLiteral("0")));
    // The uninstall does not empty the user's settings: the version is still there afterwards.
    EXPECT_EQ(user(QStringLiteral("Information"), QStringLiteral("MinorVersion")), SettingValue(qint32(52)));
    EXPECT_EQ(host->mainWindowsShown, 0);

    Startup& i = startup(QStringLiteral("-I"));
    i.ParseCommandLine();
    EXPECT_TRUE(i.ended());
    // Installing again finds the emptied section and starts with number 01.
    EXPECT_TRUE(readBytes(ini()).contains("ArchiveCommand01=MOX Desk"));
    EXPECT_EQ(user(QStringLiteral("Options"), QStringLiteral("TICIntegration")), SettingValue(QStringLiteral("1")));
}

class TemplatesTest : public StartupFixture
{};

TEST_F(TemplatesTest, TemplateSetTable)
{
    // All nine values are empty in a fresh object, which is what the count of unchanged ones below
    // relies on.
    const DesignTemplates start{};
    // Each section of a set file fills one template from its "form" line, which is looked for in
    // the eleven lines after the section header: after ten other lines it is still found, after
    // eleven it is not. A section without the line leaves its own template alone and does not take
    // the next section's value. The value begins after the first "=", so "FORM=a=b.htm" gives
    // "a=b.htm". Without a set file all nine get defaults, so none stays unchanged.
    const struct
    {
        const char* name;
        std::optional<QByteArray> file; // nullopt: no set file
        QString DesignTemplates::*variable;
        QString expected;
        int unchangedOthers; // how many of the nine keep their start value
    } cases[] = {
        {"missing set gives the defaults", std::nullopt, &DesignTemplates::FaxFormTemplate, "StdMoxDeskFaxForm.htm", 0},
        {"one section", "[Fax]\r\nform = MyFax.htm\r\n", &DesignTemplates::FaxFormTemplate, "MyFax.htm", 8},
        {"section any case, leading blanks", "  [messages]\r\nform=M.htm\r\n", &DesignTemplates::MailFormTemplate,
         "M.htm", 8},
        {"form line beyond eleven lines",
         "[Voice]\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\nform=V\r\n",
         &DesignTemplates::VoiceMailFormTemplate, "", 9},
        {"form as the eleventh line", "[Voice]\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\nform=V\r\n",
         &DesignTemplates::VoiceMailFormTemplate, "V", 8},
        {"a section without form does not hide the next", "[TreeIndex]\r\n[Fax]\r\nform=F.htm\r\n",
         &DesignTemplates::FaxFormTemplate, "F.htm", 8},
        {"nothing after =", "[Fax]\r\nform=\r\n", &DesignTemplates::FaxFormTemplate, "", 9},
        {"no = at all", "[Fax]\r\nform\r\n", &DesignTemplates::FaxFormTemplate, "", 9},
        {"value with =", "[Fax]\r\nFORM=a=b.htm\r\n", &DesignTemplates::FaxFormTemplate, "a=b.htm", 8},
        {"the later section wins", "[Fax]\r\nform=1\r\n[Fax]\r\nform=2\r\n", &DesignTemplates::FaxFormTemplate, "2", 8},
    };
    Startup& s = startup();
    const QString designs = path(QStringLiteral("Designs"));
    QDir().mkpath(designs);
    // The folder and the design name together lead to the file Designs/Standard.ini that the loop
    // writes.
    ctx.settings.DesignPath = designs;
    ctx.settings.ArchiveDesign = QStringLiteral("Standard");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A set file changes only the templates it names, so values from the case before would
        // otherwise remain and spoil the count.
        ctx.options.mailArchive.templates = start;
        QFile::remove(designs + QStringLiteral("/Standard.ini"));
        if (c.file)
            writeBytes(designs + QStringLiteral("/Standard.ini"), *c.file);
        s.LoadDesignTemplates();
        const DesignTemplates& t = ctx.options.mailArchive.templates;
        EXPECT_EQ(t.*c.variable, c.expected);
        int unchanged = 0;
        // Goes through the nine members by pointer. An empty value counts as unchanged, so "form="
        // with nothing after it gives 9. A template added to the struct has to be added here and
        // to the numbers in the table.
        for (QString DesignTemplates::*m :
             {&DesignTemplates::TreeIndexTemplate, &DesignTemplates::IndexByDateTemplate,
              &DesignTemplates::IndexBySubjectTemplate, &DesignTemplates::IndexByAddressTemplate,
              &DesignTemplates::MailFormTemplate, &DesignTemplates::FaxFormTemplate,
              &DesignTemplates::VoiceMailFormTemplate, &DesignTemplates::ExcelAddressSheet,
              &DesignTemplates::ExcelUserListSheet})
            unchanged += (t.*m).isEmpty() ? 1 : 0;
        EXPECT_EQ(unchanged, c.unchangedOthers);
    }
    // The table looks at one default only; this checks two more, among them a sheet, whose default
    // is an .xls file and not an .htm form.
    ctx.options.mailArchive.templates = start;
    QFile::remove(designs + QStringLiteral("/Standard.ini"));
    s.LoadDesignTemplates();
    EXPECT_EQ(ctx.options.mailArchive.templates.ExcelUserListSheet, QStringLiteral("StdMoxDeskUserListSheet.xls"));
    EXPECT_EQ(ctx.options.mailArchive.templates.TreeIndexTemplate, QStringLiteral("StdMoxDeskTreeIndexForm.htm"));
}

TEST_F(TemplatesTest, StartValuesComeBackWithARestart)
{
    store->SaveUserSetting(QStringLiteral("Information"), QStringLiteral("MajorVersion"), qint32(1));
    store->SaveUserSetting(QStringLiteral("Information"), QStringLiteral("MinorVersion"), qint32(52));
    // The separator and the statistics file are stored before the start, to tell values read from
    // the settings from built-in ones such as the documents folder.
    store->SaveUserSetting(QStringLiteral("Options"), QStringLiteral("CSVSeparator"), QStringLiteral(","));
    store->SaveUserSetting(QStringLiteral("Options"), QStringLiteral("LastMsgStatFile"), path(QStringLiteral("m.htm")));
    Startup& s = started();
    Options& o = ctx.options;
    EXPECT_TRUE(o.copyMove.CopyRoutings);
    EXPECT_EQ(o.addressBook.AddrCsvSeparator, QStringLiteral(","));
    EXPECT_EQ(o.panes->FSSelectionPattern, QStringLiteral("*.*"));
    EXPECT_EQ(o.maintenance->ArcTreeExpRelPath, -1);
    EXPECT_EQ(o.rights->ACLExportFolder, ctx.session.MyDocumentsFolder);
    EXPECT_EQ(ctx.settings.LastMailExportFile, ctx.session.MyDocumentsFolder);
    EXPECT_EQ(ctx.settings.LastMsgStatFile, path(QStringLiteral("m.htm")));
    EXPECT_EQ(o.mailArchive.MailArcCopyRight, ctx.settings.ArchiveFormCopyRight);
    EXPECT_FALSE(o.mailArchive.MailArcCopyRight.isEmpty());
    EXPECT_EQ(s.sendStatusTable().values.size(), 300);

    // Changed in memory only. After the restart the first is back at its built-in value, the
    // second at the stored comma and the third is empty again.
    o.copyMove.CopyRoutings = false;
    o.addressBook.AddrCsvSeparator = QStringLiteral("\t");
    o.rights->RemoteAccUserName = QStringLiteral("x");
    ctx.session.Restarting = true;
    s.RestartSession();
    EXPECT_TRUE(o.copyMove.CopyRoutings);
    EXPECT_EQ(o.addressBook.AddrCsvSeparator, QStringLiteral(","));
    EXPECT_TRUE(o.rights->RemoteAccUserName.isEmpty());
    EXPECT_EQ(host->mainWindowsShown, 2); // the first was unloaded by the restart
}

} // namespace
