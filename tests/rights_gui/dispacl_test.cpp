/*
 * Checks the window that lists a folder's permissions and the function that opens it for a real
 * folder. The window receives a flat list of strings, sorts it, shows it as rows and can save it
 * as text; the tests read the rows back through the list's model. Answers to dialogs are queued in
 * ScriptedUi before the call that opens them, and done() confirms at the end that the script was
 * followed.
 */
#include "common/appcontext.h"
#include "platform/ui/scriptedui.h"
#include "platform/ui/widgets/twips.h"
#include "platform/ui/widgets/vblistview.h"
#include "rights/folderacl.h"
#include "rights/widgets/dispacl.h"
#include "rights/widgets/folderaclwindows.h"

#include "fake_netware.h"
#include "file_bytes.h"
#include "modal_helpers.h"
#include "qstring_print.h"
#include "screenshots.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Reads the display text of each cell, so the comparison covers what the user sees and not the
// list handed to the window.
QList<QStringList> rowsOf(const VbListView* list)
{
    QList<QStringList> out;
    const auto* model = list->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < model->columnCount(); ++c)
            row << model->index(r, c).data().toString();
        out << row;
    }
    return out;
}

QStringList headingsOf(const VbListView* list)
{
    QStringList out;
    for (int c = 0; c < list->model()->columnCount(); ++c)
        out << list->model()->headerData(c, Qt::Horizontal).toString();
    return out;
}

} // namespace

TEST(DispACL, WindowsLayoutSortsSplitsRightsAndSaves)
{
    AppContext ctx;
    ScriptedUi ui;
    // Three strings make one entry: name, type and rights. Type "1" is shown as Verweigern and "0"
    // as Zulassen. Rights are separated by CRLF, and each one after the first gets a row of its
    // own with empty name and type, so these three entries give four rows. Sorting ignores case;
    // by character code Alpha would come before admin.
    QStringList list{u"beta"_s,  u"1"_s, u"Löschen"_s,    u"Alpha"_s, u"0"_s, u"Attribute lesen\r\nLöschen"_s,
                     u"admin"_s, u"0"_s, u"Vollzugriff"_s};
    DispACL window(ui, list, FsWindows, u"/srv/archiv"_s);
    window.show();
    EXPECT_EQ(window.windowTitle(), u"Win32 Verzeichnis-Berechtigungen"_s);
    EXPECT_EQ(window.ACLPath->text(), u"/srv/archiv"_s);
    EXPECT_EQ(headingsOf(window.ListACL), (QStringList{u"Benutzer"_s, u"Typ"_s, u"Berechtigung"_s}));
    EXPECT_EQ(rowsOf(window.ListACL), (QList<QStringList>{{u"admin"_s, u"Zulassen"_s, u"Vollzugriff"_s},
                                                          {u"Alpha"_s, u"Zulassen"_s, u"Attribute lesen"_s},
                                                          {u""_s, u""_s, u"Löschen"_s},
                                                          {u"beta"_s, u"Verweigern"_s, u"Löschen"_s}}));
    EXPECT_EQ(list[0], u"admin"_s) << "the shared list is sorted in place";
    saveScreenshot(&window, "dispacl_windows");

    // Snaps to its minimum; 300 twips wider widens list, path box and first column by as much.
    const int listWidth = window.ListACL->width(), pathWidth = window.ACLPath->width();
    // columnWidthTwips counts columns from 1, whereas Qt's columnWidth, used in the next test,
    // counts from 0.
    const int first = window.ListACL->columnWidthTwips(1), second = window.ListACL->columnWidthTwips(2);
    // Smaller than the minimum in both directions, so the window has to correct both.
    window.resize(Twips::size(5000, 4000));
    EXPECT_EQ(window.size(), Twips::size(DispACL::MinimumWidth, DispACL::MinimumHeight));
    window.resize(Twips::size(DispACL::MinimumWidth + 300, DispACL::MinimumHeight));
    EXPECT_EQ(window.ListACL->width(), listWidth + Twips::toPx(300));
    EXPECT_EQ(window.ACLPath->width(), pathWidth + Twips::toPx(300));
    EXPECT_EQ(window.ListACL->columnWidthTwips(1), first + 300);
    // The first column takes the entire gain; the others keep their width.
    EXPECT_EQ(window.ListACL->columnWidthTwips(2), second);

    QTemporaryDir dir;
    window.TextFileFolder = dir.path();
    const QString target = dir.filePath(u"acl.txt"_s);
    ui.answerSaveFile(target);
    EXPECT_TRUE(window.SaveItemContent());
    // The tabs line up at a width of 8: "admin" plus two tabs reaches column 16, "Zulassen" plus
    // one tab reaches 32, and the four tabs of a continuation line reach 32 as well. The umlaut is
    // written as the single byte F6, not as UTF-8.
    EXPECT_EQ(readBytes(target), QByteArray("Win32 Verzeichnis-Berechtigungen\r\n/srv/archiv\r\n\r\n"
                                            "Benutzer\tZugriff\t\tBerechtigungen\r\n"
                                            "admin\t\tZulassen\tVollzugriff\r\n"
                                            "Alpha\t\tZulassen\tAttribute lesen\r\n\t\t\t\tL\xF6schen\r\n"
                                            "beta\t\tVerweigern\tL\xF6schen\r\n"));
    // "Nein" keeps the file; a folder that cannot take the file gives the box.
    ui.answerSaveFile(target).answerMsgBox(VbMsg::No, u"ist bereits vorhanden. Überschreiben ?"_s);
    EXPECT_FALSE(window.SaveItemContent());
    // The parent folder does not exist, so the write fails after a name has been chosen; the box
    // names the full path.
    ui.answerSaveFile(dir.filePath(u"fehlt/acl.txt"_s))
        .answerMsgBox(VbMsg::OK, u"Fehler beim Schreiben von "_s + dir.filePath(u"fehlt/acl.txt"_s) + u"."_s);
    EXPECT_FALSE(window.SaveItemContent());
    EXPECT_TRUE(ui.done()) << ui.errors().join(u'\n').toStdString();
    const auto saves = ui.calls(ScriptedUi::Kind::SaveFile);
    EXPECT_EQ(saves[0].title, u"ACL speichern"_s);
    // The dialog opens in the folder set through TextFileFolder.
    EXPECT_EQ(saves[0].text, dir.path());
    EXPECT_EQ(saves[0].extra, u"Textdatei (*.txt)|*.txt|Alle Dateien (*.*)|*.*"_s);
}

// The rights column normally gets a fixed share of the list, but grows when a line of rights would
// not fit. The other columns have to give way, so that the list still needs no horizontal
// scrolling.
TEST(DispACL, TheRightsColumnShowsItsLongestLineWhole)
{
    struct Row
    {
        const char* name;
        QString rights;
        bool widened;
    };
    const Row rows[] = {
        {"short rights keep the column's share", u"Vollzugriff"_s, false},
        {"a long line widens the column",
         u"Ordner auflisten /Daten lesen\r\nOrdner durchsuchen / Datei ausführen\r\nBerechtigungen lesen"_s, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        AppContext ctx;
        ScriptedUi ui;
        QStringList list{u"Jeder"_s, u"0"_s, r.rights};
        DispACL window(ui, list, FsWindows, u"/srv/archiv"_s);
        window.show();
        // 45 percent of the list's width less 100 twips: a list 6100 twips wide would give (6100 -
        // 100) * 0.45 = 2700. The comparisons below allow 2 pixels for rounding between twips and
        // pixels.
        const int share = Twips::toPx(int((Twips::fromPx(window.ListACL->width()) - 100) * 0.45));
        const int third = window.ListACL->columnWidth(2);
        for (const QString& line : r.rights.split(u"\r\n"_s))
            EXPECT_GT(third, window.ListACL->fontMetrics().horizontalAdvance(line)) << line.toStdString();
        const VbListView& v = *window.ListACL;
        EXPECT_LE(v.columnWidth(0) + v.columnWidth(1) + third, v.viewport()->width()) << "no scrolling to read it";
        if (r.widened) {
            EXPECT_GT(third, share + 2);
        } else {
            EXPECT_NEAR(third, share, 2);
        }
        if (r.widened)
            saveScreenshot(&window, "dispacl_longrights");
    }
}

TEST(DispACL, NetWareLayoutFromFakeTrustees)
{
    AppContext ctx;
    FakeNetWareClient fake;
    // Each pair is a trustee's number and a mask of rights, and the names are looked up by the
    // same number. 0x01 is shown as R, and 0x0B, with bits 0, 1 and 3 set, as RWC. 0x1FB sets the
    // lowest nine bits except bit 2 and gives the eight letters SRWCEMFA.
    fake.trustees = {{1, 0x1FB}, {2, 0x0B}, {3, 0x01}};
    fake.names = {{1, "beta"}, {2, "Alpha"}, {3, "admin"}};
    ctx.rights.netWare = &fake;
    // Fills ctx.rights.ACLList, which the window below displays, so it has to run first.
    ASSERT_TRUE(ReadNwDirTrustees(ctx.rights, u"NW1\\DATA:ARCHIV"_s, true));
    ScriptedUi ui;
    DispACL window(ui, ctx.rights.ACLList, FsNetWare, u"\\\\NW1\\DATA\\ARCHIV"_s);
    window.show();
    EXPECT_EQ(window.windowTitle(), u"Netware Zugriffsrechte"_s);
    EXPECT_EQ(headingsOf(window.ListACL), (QStringList{u"Trustee"_s, u"Rechte"_s}));
    // NetWare entries have no type, hence two columns. They too are sorted without regard to case.
    EXPECT_EQ(rowsOf(window.ListACL),
              (QList<QStringList>{{u"admin"_s, u"R"_s}, {u"Alpha"_s, u"RWC"_s}, {u"beta"_s, u"SRWCEMFA"_s}}));
    saveScreenshot(&window, "dispacl_netware");
}

TEST(ShowFolderACL, RealFolderUnsupportedAndNothingToShow)
{
    AppContext ctx;
    ScriptedUi ui;
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(u"Archiv"_s);
    ASSERT_TRUE(QDir().mkdir(dir));
    QString fs;
    // The checks below need a folder whose permissions are shown in the Windows layout; on other
    // file systems the test is skipped, not failed.
    if (GetFileSystemKind(dir, &fs) != FsWindows)
        GTEST_SKIP() << "temporary folder on " << fs.toStdString();

    // An administrator sees the folder's entries; the window makes the main window ready when it closes.
    int rows = 0;
    // Has to be set up before ShowFolderACL, which returns only once the window is closed. The
    // handler therefore does all checks on the open window and then closes it through its own menu
    // action.
    whenModal<DispACL>([&](DispACL* window) {
        EXPECT_TRUE(ctx.op.Busy);
        rows = int(rowsOf(window->ListACL).size());
        EXPECT_EQ(window->ACLPath->text(), dir);
        saveScreenshot(window, "dispacl_folder");
        window->MnClose->trigger();
    });
    // Membership of this group is what makes someone an administrator. The group of the folder
    // just created is normally one the test process belongs to.
    ctx.settings.AdminGroup = QFileInfo(dir).group();
    ShowFolderACL(ctx, ui, dir, nullptr);
    EXPECT_GT(rows, 0);
    EXPECT_FALSE(ctx.op.Busy);
    EXPECT_EQ(ctx.rights.DispACLPath, dir);

    // A missing folder, and an empty path (no file system at all).
    ui.answerMsgBox(VbMsg::OK, u"Es sind keine Verzeichnis-Berechtigungen definiert."_s);
    ShowFolderACL(ctx, ui, tmp.filePath(u"fehlt"_s), nullptr);
    ui.answerMsgBox(VbMsg::OK, u"Für das Filesystem \"\" können keine Berechtigungen ermittelt werden."_s);
    // An empty path has no file system, so its name in the message is empty and the text differs
    // from the one for a missing folder.
    ShowFolderACL(ctx, ui, QString(), nullptr);
    EXPECT_FALSE(ctx.op.Busy);
    EXPECT_TRUE(ui.done()) << ui.errors().join(u'\n').toStdString();
    for (const auto& box : ui.calls(ScriptedUi::Kind::MsgBox)) {
        EXPECT_EQ(box.title, u"Hinweis"_s);
        // The boxes offer Cancel as well, although the script answers each of them with OK.
        EXPECT_EQ(box.style, VbMsg::OKCancel | VbMsg::Exclamation);
    }

    // Someone who is not an administrator reads nothing.
    if (::geteuid() == 0)
        return; // root is always an administrator
    ctx.settings.AdminGroup = u"keine-solche-gruppe"_s;
    ui.answerMsgBox(VbMsg::OK, u"Es sind keine Verzeichnis-Berechtigungen definiert."_s);
    // The folder exists and has entries, yet the message is the same as for a missing folder:
    // refused access is not reported separately.
    ShowFolderACL(ctx, ui, dir, nullptr);
    EXPECT_TRUE(ui.done()) << ui.errors().join(u'\n').toStdString();
}
