/*
 * Shows modal dialogs about the users that CollectUsers() returns: a list window, an export dialog
 * opened from its menu, and a small picker. They share the AppContext. The export dialog loads its
 * fields from the options and settings there and writes them back before ExportUserList() runs, so
 * that the export finds the current values. The picker either switches an archive pane to the
 * chosen user's home archive or just hands the choice back to its caller, depending on the caller
 * number. Window-level cleanup sits in the done() overrides, which OK, Cancel and closing all
 * reach.
 */
#include "addressbook/widgets/userlistwindows.h"

#include "addressbook/userlist.h"
#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/mainwindowport.h"
#include "common/pathtext.h"
#include "common/rights.h"
#include "common/widgets/tooltips.h"
#include "platform/ui/uiport.h"
#include "platform/ui/widgets/gridlines.h"
#include "platform/ui/widgets/twips.h"
#include "platform/ui/widgets/vblistview.h"
#include "reports/widgets/reportdialogparts.h"
#include "serverinfo/widgets/listform.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Fractions of the list width per column, in column order; they add up to 1. SizeControl() uses
// the same values, so a new column needs a share here as well as an entry in the constructor and
// in fill().
constexpr double kUserShares[] = {0.2, 0.1, 0.3, 0.4};
constexpr double kQuickShares[] = {0.65, 0.35};

/** A report-view list: headers, fixed single border, grid lines, sorted by the name without regard to case. */
VbListView* userListView(QWidget* parent, const QString& name)
{
    auto* view = named(new VbListView(parent), name);
    view->setMultiSelect(false);
    // Column widths are set by code; a stretching last section would override the width computed
    // for the last column.
    view->header()->setStretchLastSection(false);
    view->setFrameShape(QFrame::Box);
    view->proxy()->setSortCaseSensitivity(Qt::CaseInsensitive);
    ShowGridLines(view);
    return view;
}

// Splits the list width among the columns by their shares, less 100 twips. With a list 6100 twips
// wide, shares of 0.2, 0.1, 0.3 and 0.4 give 1200, 600, 1800 and 2400.
void addColumns(QWidget* window, VbListView* view, std::initializer_list<std::pair<QString, double>> columns)
{
    // The window is not shown yet, so its layout has not run; without activating it the list would
    // still report its initial width and the columns would come out wrong.
    if (window->layout())
        window->layout()->activate();
    const double w = Twips::fromPx(view->width());
    for (const auto& [caption, share] : columns) {
        view->listModel()->addColumn(caption);
        view->setColumnWidthTwips(view->listModel()->columnTotal(), float((w - 100) * share));
    }
}

// Column 0 holds the item text, here the user's name.
void sortByName(VbListView* view) { view->proxy()->sort(0, Qt::AscendingOrder); }

} // namespace

// ---- user list ------------------------------------------------------------------------------

UserList::UserList(AppContext& ctx, AddrDialogHooks hooks, QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_hooks(std::move(hooks))
{
    setObjectName(u"UserList"_s);
    setWindowTitle(u"Benutzer-Liste"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Twips::toPx(120), Twips::toPx(60), Twips::toPx(120), Twips::toPx(120));
    auto* bar = new QMenuBar(this);
    MnClose = bar->addAction(u"&Schließen"_s);
    MnClose->setObjectName(u"MnClose"_s);
    MnUsrListExport = bar->addAction(u"&Export"_s);
    MnUsrListExport->setObjectName(u"MnUsrListExport"_s);
    layout->setMenuBar(bar);
    UserView = userListView(this, u"UserView"_s);
    UserView->setHideSelection(false);
    layout->addWidget(UserView);

    const QSize creation = Twips::size(CreationWidth, CreationHeight);
    setMinimumSize(creation);
    // The size has to be set before addColumns(), which measures the list as laid out in it.
    resize(creation);
    m_layout.start(*this);
    addColumns(this, UserView,
               {{u"Name"_s, kUserShares[0]},
                {u"ID"_s, kUserShares[1]},
                {u"EMail"_s, kUserShares[2]},
                {u"Benutzer-Verzeichnis"_s, kUserShares[3]}});
    fill();

    connect(MnClose, &QAction::triggered, this, &QDialog::close);
    connect(MnUsrListExport, &QAction::triggered, this, [this] {
        // The dialog gets its own copy of the hooks. Since exec() honours WA_DeleteOnClose, the
        // object is gone when the call returns and must not be touched afterwards.
        auto* dialog = new UserListExp(m_ctx, m_hooks, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->exec();
    });
}

// Rebuilds the list from scratch. Sorting is switched off with column -1 so that rows are not
// rearranged during insertion, and is applied once at the end. The sub-items must keep the order
// of the columns after the name: ID, mail address, folder.
void UserList::fill()
{
    UserView->proxy()->sort(-1);
    UserView->listModel()->clearItems();
    for (const UserRow& u : CollectUsers(m_ctx)) {
        VbListModel::Item item;
        item.text = u.name;
        item.subItems = QStringList{u.idText, u.address, u.folder};
        UserView->listModel()->addItem(item);
    }
    sortByName(UserView);
}

// Spreads a change of the window width over the columns by their shares. Columns count from 1 and
// shares from 0: a gain of 500 twips adds 100, 50, 150 and 200.
void UserList::SizeControl(qint16 width, qint16 height)
{
    const qint16 dW = m_layout.advance(width, height);
    // The list follows through the layout; the columns share the change.
    for (int c = 1; c <= 4; ++c)
        UserView->setColumnWidthTwips(c, float(UserView->columnWidthTwips(c) + dW * kUserShares[c - 1]));
}

void UserList::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    m_layout.resized(*this, [this](qint16 w, qint16 h) { SizeControl(w, h); });
}

// The flag lets the busy state be released only once, even if done() is called again.
void UserList::done(int result)
{
    if (!m_unloaded) {
        m_unloaded = true;
        SetReady(true);
    }
    QDialog::done(result);
}

// Busy starts before the constructor because that already collects the users. The inner block
// destroys the window before the final SetReady().
void ShowUserList(AppContext& ctx, AddrDialogHooks hooks, QWidget* parent)
{
    SetBusy(2);
    {
        UserList window(ctx, std::move(hooks), parent);
        window.exec();
    }
    SetReady(true);
}

// ---- user-list export -----------------------------------------------------------------------

UserListExp::UserListExp(AppContext& ctx, AddrDialogHooks hooks, QWidget* parent)
    : QDialog(parent)
    , separators(this, false)
    , m_ctx(ctx)
    , m_hooks(std::move(hooks))
{
    setObjectName(u"UserListExp"_s);
    setWindowTitle(u"Benutzerliste exportieren"_s);

    L_UsrListName = named(new QGroupBox(u" Benutzerliste "_s, this), u"L_UsrListName"_s);
    UsrFileName = named(new QLineEdit(L_UsrListName), u"UsrFileName"_s);
    UsrFileName->setMinimumWidth(Twips::toPx(5000));
    SrcAddrFile = named(new QPushButton(L_UsrListName), u"SrcAddrFile"_s);
    SrcAddrFile->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    SrcAddrFile->setAutoDefault(false);
    OvUsrList = named(new QCheckBox(u"Vorhandene Benutzerliste überschreiben"_s, L_UsrListName), u"OvUsrList"_s);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(UsrFileName, 1);
    fileRow->addWidget(SrcAddrFile);
    auto* listLayout = new QVBoxLayout(L_UsrListName);
    listLayout->addLayout(fileRow);
    listLayout->addWidget(OvUsrList);

    F_ExpFormat = named(new QGroupBox(u" Export-Format  "_s, this), u"F_ExpFormat"_s);
    FrmtCSV = named(new QRadioButton(u"CSV-Format"_s, F_ExpFormat), u"FrmtCSV"_s);
    FrmtXL = named(new QRadioButton(u"Excel-Tabelle"_s, F_ExpFormat), u"FrmtXL"_s);
    auto* formatRow = new QHBoxLayout;
    formatRow->addWidget(FrmtCSV);
    // The boxes were created with the dialog as parent; adding this row to the group's layout
    // moves them into the group box. They stay out of the button group, which covers just the two
    // formats.
    for (QCheckBox* box : separators.boxes())
        formatRow->addWidget(box);
    formatRow->addStretch();
    auto* formatLayout = new QVBoxLayout(F_ExpFormat);
    formatLayout->addLayout(formatRow);
    formatLayout->addWidget(FrmtXL);
    auto* group = new QButtonGroup(this);
    group->addButton(FrmtCSV);
    group->addButton(FrmtXL);

    OkButton = named(new QPushButton(u"OK"_s, this), u"OkButton"_s);
    CancelButton = named(new QPushButton(u"Abbrechen"_s, this), u"CancelButton"_s);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(L_UsrListName);
    layout->addWidget(F_ExpFormat);
    layout->addLayout(AddrButtonRow({OkButton, CancelButton}));
    OkButton->setDefault(true);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Load.
    SetBusy(2);
    AttachToolTips(this, m_ctx.settings, m_toolTips,
                   {{UsrFileName, u"Dateiname der Benutzerliste ohne Erweiterung"_s},
                    {OvUsrList, u"Vorhandene Benutzerliste überschreiben oder neue List anhängen"_s},
                    {FrmtCSV, u"Export als zeichengetrennte (CSV) ASCII-Datei"_s},
                    {FrmtXL, u"Export als Excel-Tabelle"_s},
                    {separators.CSVSemiColon, separators.CSVSemiColon->toolTip()},
                    {separators.CSVComma, separators.CSVComma->toolTip()},
                    {separators.CSVTab, separators.CSVTab->toolTip()}});
    m_ready = false;
    separators.show(ctx.options.addressBook.UserCsvSeparator);
    // The separator matters only for CSV, so the boxes start disabled and are enabled for format
    // 1. A stored format other than 1 or 2 leaves both radio buttons unchecked and the file name
    // unfilled.
    separators.setEnabled(false);
    m_format = ctx.options.addressBook.UserExportFormat;
    if (m_format == 1) {
        FrmtCSV->setChecked(true);
        separators.setEnabled(true);
    } else if (m_format == 2) {
        FrmtXL->setChecked(true);
    }
    OvUsrList->setChecked(ctx.settings.UserListOverwrite);
    GetExpFileName();
    m_ready = true;

    connect(FrmtCSV, &QRadioButton::clicked, this, [this] { formatClicked(1); });
    connect(FrmtXL, &QRadioButton::clicked, this, [this] { formatClicked(2); });
    separators.connectClicks(this, m_ready);
    connect(SrcAddrFile, &QPushButton::clicked, this, &UserListExp::browse);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(OkButton, &QPushButton::clicked, this, &UserListExp::ok);
}

// Runs the unloading also for a dialog destroyed without passing through done(); both calls work
// on the same m_unloaded flag.
UserListExp::~UserListExp() { UnloadReportDialog(this, m_toolTips, m_unloaded); }

// Cancel, accept() and close() all end here, so this one check keeps the dialog open while
// ExportUserList() is still running.
void UserListExp::done(int result)
{
    if (m_running)
        return; // the export finishes first
    UnloadReportDialog(this, m_toolTips, m_unloaded);
    QDialog::done(result);
}

bool UserListExp::event(QEvent* event)
{
    if (event->type() == QEvent::WindowDeactivate && isVisible()) {
        // Checked once the new window is active: its own boxes, pickers and the progress keep it open.
        QTimer::singleShot(0, this, [this] {
            if (!m_running && LostFocusToOtherWindow(this))
                close();
        });
    }
    return QDialog::event(event);
}

// Fills the name field from the stored folder and name of the current format and sets the matching
// extension, which browse() uses for its filter. The field itself shows the name without
// extension.
void UserListExp::GetExpFileName()
{
    const Settings& s = m_ctx.settings;
    if (m_format == 1) {
        UsrFileName->setText(AddBackslash(s.CSVUserListPath) + s.CSVUserListForm);
        m_ext = u".csv"_s;
    } else if (m_format == 2) {
        UsrFileName->setText(AddBackslash(s.ExcelUserListPath) + s.ExcelUserListForm);
        m_ext = u".xls"_s;
    }
}

// Counterpart of GetExpFileName(): splits the field at its last separator and stores both parts
// for the current format. "D:\Out\Users" becomes "D:\Out\" and "Users"; a bare name stores an
// empty folder.
void UserListExp::SetExpFileName()
{
    Settings& s = m_ctx.settings;
    const QString text = UsrFileName->text();
    if (m_format == 1) {
        s.CSVUserListPath = GetPathFromFile(text);
        s.CSVUserListForm = GetNameFromFile(text);
        m_ext = u".csv"_s;
    } else if (m_format == 2) {
        s.ExcelUserListPath = GetPathFromFile(text);
        s.ExcelUserListForm = GetNameFromFile(text);
        m_ext = u".xls"_s;
    }
}

void UserListExp::formatClicked(int format)
{
    WhileReady(m_ready, [this, format] {
        // Must be set before GetExpFileName(), which picks the settings by m_format. The new
        // format's stored name replaces whatever was typed; text is stored only through
        // SetExpFileName().
        m_format = format;
        GetExpFileName();
        separators.setEnabled(format == 1);
    });
}

void UserListExp::browse()
{
    if (!m_ctx.ui)
        return;
    // For CSV this yields "Benutzerliste-Export Files (*.csv)|*.csv". A cancelled picker returns
    // no value and leaves the field as it was.
    const QString filter = u"Benutzerliste-Export Files (*"_s + m_ext + u")|*"_s + m_ext;
    if (const auto file = m_ctx.ui->saveFileName(u"Benutzerliste exportiern"_s, filter, UsrFileName->text()))
        UsrFileName->setText(*file);
}

// ExportUserList() receives no file name or separator as arguments, so both are put into the
// context first.
void UserListExp::ok()
{
    SetExpFileName();
    AddressBookOptions& o = m_ctx.options.addressBook;
    Settings& s = m_ctx.settings;
    o.UserCsvSeparator = separators.separator;
    s.UserListSeparator = separators.separator;
    s.UserListOverwrite = OvUsrList->isChecked();
    o.UserExportFormat = qint16(m_format);
    s.UserListExportFormat = m_format;
    m_running = true;
    ExportUserList(m_ctx, m_format, OvUsrList->isChecked());
    // Has to be cleared before accept(), since done() returns early while it is set and the dialog
    // would stay open.
    m_running = false;
    if (m_hooks.refreshFilePane)
        m_hooks.refreshFilePane();
    accept();
}

// ---- quick selection ------------------------------------------------------------------------

UserQuickSel::UserQuickSel(AppContext& ctx, int caller, bool fromMain, QuickSelHooks hooks, QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_caller(caller)
    , m_fromMain(fromMain)
    , m_hooks(std::move(hooks))
{
    setObjectName(u"UserQuickSel"_s);
    // Only a picker opened from the main window manages the busy state; done() releases it under
    // the same condition.
    if (m_fromMain)
        SetBusy(2);
    UsrQuickList = userListView(this, u"UsrQuickList"_s);
    UsrQuickList->setHideSelection(false);
    OkButton = named(new QPushButton(u"Ok"_s, this), u"OkButton"_s);
    CancelButton = named(new QPushButton(u"Abbrechen"_s, this), u"CancelButton"_s);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(UsrQuickList);
    layout->addLayout(AddrButtonRow({OkButton, CancelButton}));
    // Enter and Esc act on Cancel: only OK or a double-click choose.
    CancelButton->setDefault(true);
    resize(Twips::size(4800, 5400));

    addColumns(this, UsrQuickList, {{u"Benutzer"_s, kQuickShares[0]}, {u"ID"_s, kQuickShares[1]}});
    setWindowTitle(m_caller == 0 ? u"Persönliche Archive"_s : u"Benutzerauswahl"_s);
    const bool admin = HasRightBit10(m_ctx.session);
    for (const UserRow& u : CollectUsers(m_ctx)) {
        VbListModel::Item item;
        // The key carries the id for SelectUserHome(), which drops the first character and
        // converts the rest: id 17 becomes "U17" and then 17 again.
        item.key = u'U' + QString::number(u.id);
        item.text = u.name;
        // Without right bit 10 the ID column stays, but its cells are blank.
        item.subItems = QStringList{admin ? u.idText : QString()};
        UsrQuickList->listModel()->addItem(item);
    }
    sortByName(UsrQuickList);
    // Runs after sorting, so row 0 is the first name in the alphabet and OK works without a prior
    // click. An empty list selects nothing.
    if (UsrQuickList->model()->rowCount() > 0)
        UsrQuickList->selectPositions({UsrQuickList->positionOf(UsrQuickList->model()->index(0, 0))});

    connect(OkButton, &QPushButton::clicked, this, [this] {
        SelectUserHome();
        accept();
    });
    connect(UsrQuickList, &QAbstractItemView::doubleClicked, this, [this] {
        SelectUserHome();
        accept();
    });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Records the selected row and, for caller 0, also switches the archive shown. It runs before
// accept(), so the choice is in place when exec() returns; Cancel skips it and leaves the choice
// unset.
void UserQuickSel::SelectUserHome()
{
    const VbListModel::Item* item = UsrQuickList->listModel()->item(UsrQuickList->selectedPosition());
    if (item)
        m_choice = UserChoice{item->text, item->key.mid(1).toInt()};
    if (m_caller != 0) {
        // OK without a row empties the other dialog's field (unlike Cancel, which leaves it).
        if (!item)
            m_choice = UserChoice{};
        return;
    }
    Session& s = m_ctx.session;
    // View 1 puts the archive in the right pane; any other value, including 0 without a main
    // window, puts it in the left. If the user's folder has no archive, both panes keep theirs.
    const int view = m_ctx.mainWindow ? m_ctx.mainWindow->activeView() : 0;
    if (m_choice) {
        const QString folder = UserFolder(UserRootFolder(m_ctx), m_choice->id);
        if (auto home = s.DvSession.GetArchiveByDir(folder)) {
            if (view == 1)
                s.RightArchive = *home;
            else
                s.LeftArchive = *home;
        }
    }
    // In view 2 the file path follows the left archive, so this must come after the assignment
    // above. An archive without an ID keeps the previous path, normalized.
    if (view == 2) {
        s.FileViewPath = NormalizeUncPath(s.LeftArchive.ArchiveID().value_or(s.FileViewPath));
        if (m_hooks.updateLeftPane)
            m_hooks.updateLeftPane();
    }
    if (m_hooks.refreshActiveView)
        m_hooks.refreshActiveView();
}

// A picker opened by another dialog leaves the busy state alone, as it never set it.
void UserQuickSel::done(int result)
{
    if (!m_unloaded) {
        m_unloaded = true;
        if (m_fromMain)
            SetReady(true);
    }
    QDialog::done(result);
}

// Without right bit 10 the call returns and no window appears.
void ShowUserQuickSel(AppContext& ctx, QuickSelHooks hooks, QWidget* parent)
{
    if (!HasRightBit10(ctx.session))
        return;
    UserQuickSel dialog(ctx, 0, true, std::move(hooks), parent);
    dialog.exec();
}

// Returns no value after Cancel, an empty UserChoice after OK without a row, and otherwise the
// user's name and id. The caller number should not be 0, as that would also switch the archive in
// the main window.
std::optional<UserChoice> PickUser(AppContext& ctx, int caller, QWidget* parent)
{
    UserQuickSel dialog(ctx, caller, false, {}, parent);
    dialog.exec();
    return dialog.choice();
}
