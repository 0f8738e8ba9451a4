/*
 * Lets the user export address books to CSV, Excel, GroupWise or vCard files and import them back.
 * Each dialog's constructor builds the widgets, loads the stored options while m_ready is false
 * and connects the signals; clicks then change members such as m_format, not the stored options.
 * GetParms() writes those members into the options held by AppContext, from its own button or as
 * the first step of ok(). ok() then hides the dialog, turns the chosen source or target into an
 * archive id and starts the transfer. Export numbers its formats 1 to 4, import 5 to 8.
 */
#include "addressbook/widgets/addrbookdialogs.h"

#include "addressbook/addressexport.h"
#include "addressbook/addressimport.h"
#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/mainwindowport.h"
#include "common/pathtext.h"
#include "common/progress.h"
#include "common/rights.h"
#include "common/widgets/tooltips.h"
#include "dvhost/dvconstants.h"
#include "platform/core/errorlogport.h"
#include "platform/ui/uiport.h"
#include "platform/ui/widgets/twips.h"
#include "reports/widgets/reportdialogparts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Shown on the file field of both dialogs; the double click it mentions is handled in their
// eventFilter().
const QString kFileTip = u"Dateiname der Adressbuchdatei ohne Extension oder Quellverzeichnis. Doppelclick trägt das "
                         u"aktuelle Verzeichnis der Dateiansicht ein."_s;

QRadioButton* option(QWidget* parent, const QString& name, const QString& caption)
{
    return named(new QRadioButton(caption, parent), name);
}

QCheckBox* check(QWidget* parent, const QString& name, const QString& caption)
{
    return named(new QCheckBox(caption, parent), name);
}

QPushButton* button(QWidget* parent, const QString& name, const QString& caption)
{
    auto* b = named(new QPushButton(caption, parent), name);
    // Qt makes push buttons in a dialog auto-default. With that off, Enter on a focused button
    // goes on to the dialog, which presses its default button, so Enter means OK even while Cancel
    // has the focus.
    b->setAutoDefault(false);
    return b;
}

QPushButton* browseButton(QWidget* parent)
{
    auto* b = button(parent, u"SrcAddrFile"_s, QString());
    b->setIcon(parent->style()->standardIcon(QStyle::SP_DialogOpenButton));
    return b;
}

/** The separator boxes in one row, indented below the CSV option. */
QHBoxLayout* separatorRow(SeparatorBoxes& s)
{
    // The boxes were created as children of the dialog, before the format frame existed. Adding
    // this row to the frame's layout makes Qt reparent them to the frame, so disabling the frame
    // disables them too.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(Twips::toPx(300), 0, 0, 0);
    for (QCheckBox* box : s.boxes())
        row->addWidget(box);
    row->addStretch();
    return row;
}

// The id of the archive in the active view: view 1 is the right one, any other value the left one,
// as is the case without a main window (0). A null archive or one without an id gives an empty
// string.
QString currentArchiveId(const AppContext& ctx)
{
    const int view = ctx.mainWindow ? ctx.mainWindow->activeView() : 0;
    const DvArchive& a = view == 1 ? ctx.session.RightArchive : ctx.session.LeftArchive;
    return a.isNull() ? QString() : a.ArchiveID().value_or(QString());
}

} // namespace

// Turns the number of a source or target option into an archive id. Both dialogs use the same
// numbers: 0 is the current archive, 1 the general and 2 the personal address book. Anything but 0
// and 1 looks for archive type 106. An empty result means that no archive or no id was found,
// which the import's ok() checks for.
QString AddrDialogArchiveId(const AppContext& ctx, int source)
{
    if (source == 0)
        return currentArchiveId(ctx);
    auto a = ctx.session.DvSession.GetArchiveByType(source == 1 ? 4 : 106);
    return a ? a->ArchiveID().value_or(QString()) : QString();
}

// Right-aligns the buttons in the order given, since the stretch in front of them takes up the
// free width. The row is returned without a parent, so the caller has to add it to a layout, which
// then owns it.
QHBoxLayout* AddrButtonRow(std::initializer_list<QPushButton*> buttons)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton* b : buttons) {
        b->setAutoDefault(false);
        b->setMinimumWidth(Twips::toPx(1215));
        row->addWidget(b);
    }
    return row;
}

// The part after the last slash. Without a slash lastIndexOf() gives -1, so mid(0) returns the
// whole text; a path ending in a slash gives an empty name.
QString GetNameFromFile(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

// The counterpart of GetNameFromFile(): it keeps the slash, so that path and name joined give the
// input again. "D:/a/b" has its last slash at 4, and left(5) gives "D:/a/" beside the name "b".
// Without a slash the path is empty.
QString GetPathFromFile(const QString& path)
{
    const qsizetype cut = path.lastIndexOf(u'/');
    return cut < 0 ? QString() : path.left(cut + 1);
}

// ---- separator boxes ------------------------------------------------------------------------

SeparatorBoxes::SeparatorBoxes(QWidget* parent, bool dorvanHint)
    : CSVSemiColon(check(parent, u"CSVSemiColon"_s, u"\";\""_s))
    , CSVComma(check(parent, u"CSVComma"_s, u"\",\""_s))
    , CSVTab(check(parent, u"CSVTab"_s, u"TAB"_s))
{
    CSVSemiColon->setToolTip(u"Trennzeichen \";\""_s + (dorvanHint ? u" Dorvan kompatibel"_s : QString()));
    CSVComma->setToolTip(u"Trennzeichen \",\""_s);
    CSVTab->setToolTip(u"Trennzeichen \"TAB\""_s);
}

// Ticks the box that matches a stored separator. A text that is none of the three leaves all boxes
// clear but is kept in `separator`, so GetParms() writes it back unchanged unless a box is
// clicked. setChecked() emits no clicked signal, so loading does not run clicked().
void SeparatorBoxes::show(const QString& sep)
{
    separator = sep;
    CSVSemiColon->setChecked(sep == u";");
    CSVComma->setChecked(sep == u",");
    CSVTab->setChecked(sep == u"\t");
}

void SeparatorBoxes::setEnabled(bool on)
{
    for (QCheckBox* box : boxes())
        box->setEnabled(on);
}

// `ready` is captured by reference, so its value at the time of the click counts: the export
// dialog connects while its flag is still false. The flag and this object must therefore stay in
// place as long as `owner` lives; both dialogs hold them as members and pass themselves as owner.
void SeparatorBoxes::connectClicks(QObject* owner, bool& ready)
{
    for (QCheckBox* box : boxes())
        QObject::connect(box, &QCheckBox::clicked, owner,
                         [this, box, &ready] { WhileReady(ready, [this, box] { clicked(box, true); }); });
}

// Makes the three check boxes act as one choice: the clicked box decides the separator and the
// other two are cleared. Clearing them with setChecked() emits no clicked signal, so this does not
// call itself again.
void SeparatorBoxes::clicked(QCheckBox* box, bool ready)
{
    if (!ready)
        return;
    separator = box == CSVSemiColon ? u";"_s : box == CSVComma ? u","_s : u"\t"_s;
    for (QCheckBox* other : boxes())
        if (other != box)
            other->setChecked(false);
}

// ---- export dialog --------------------------------------------------------------------------

AddrBookExp::AddrBookExp(AppContext& ctx, AddrDialogHooks hooks, QWidget* parent)
    : QDialog(parent)
    , separators(this, true)
    , m_ctx(ctx)
    , m_hooks(std::move(hooks))
{
    // The order of this constructor matters: first widgets and layouts, then the stored values
    // with m_ready false, then the connections, and m_ready true last.
    setObjectName(u"AddrBookExp"_s);
    setWindowTitle(u"Adressen exportieren"_s);

    F_Addr = named(new QGroupBox(u" Adressen "_s, this), u"F_Addr"_s);
    ExpCurArc = option(F_Addr, u"ExpCurArc"_s, u"Aktuelles Archiv exportieren"_s);
    ExpGlobalAddr = option(F_Addr, u"ExpGlobalAddr"_s, u"Allgemeines Adressbuch exportieren"_s);
    ExpPersAddr = option(F_Addr, u"ExpPersAddr"_s, u"Persönliches Adressbuch exportieren"_s);
    ExpSubArcs = check(F_Addr, u"ExpSubArcs"_s, u"Subarchive mit exportieren"_s);
    AddrBooksOvw = check(F_Addr, u"AddrBooksOvw"_s, u"Vorhandene Adressdateien überschreiben"_s);
    auto* addrLayout = new QVBoxLayout(F_Addr);
    for (QWidget* w : std::initializer_list<QWidget*>{ExpCurArc, ExpGlobalAddr, ExpPersAddr, ExpSubArcs, AddrBooksOvw})
        addrLayout->addWidget(w);

    F_ExpFormat = named(new QGroupBox(u" Export-Format "_s, this), u"F_ExpFormat"_s);
    FrmtCSV = option(F_ExpFormat, u"FrmtCSV"_s, u"CSV-Format"_s);
    FrmtXL = option(F_ExpFormat, u"FrmtXL"_s, u"Excel-Tabelle"_s);
    FrmtGW = option(F_ExpFormat, u"FrmtGW"_s, u"GroupWise-Adressformat"_s);
    // The import reads vCards too, so the option no longer says it is for export only.
    FrmtVCF = option(F_ExpFormat, u"FrmtVCF"_s, u"VCard"_s);
    auto* formatLayout = new QVBoxLayout(F_ExpFormat);
    formatLayout->addWidget(FrmtCSV);
    formatLayout->addLayout(separatorRow(separators));
    formatLayout->addWidget(FrmtXL);
    formatLayout->addWidget(FrmtGW);
    formatLayout->addWidget(FrmtVCF);
    formatLayout->addStretch();

    L_AddrFile = named(new QLabel(u"Export-Datei"_s, this), u"L_AddrFile"_s);
    AddrFileName = named(new QLineEdit(this), u"AddrFileName"_s);
    AddrFileName->setMinimumWidth(Twips::toPx(5500));
    // Lets eventFilter() see the double click before the line edit handles it.
    AddrFileName->installEventFilter(this);
    SrcAddrFile = browseButton(this);
    OkButton = button(this, u"OkButton"_s, u"&OK"_s);
    GetButton = button(this, u"GetButton"_s, u"&Übernehmen"_s);
    CancelButton = button(this, u"CancelButton"_s, u"&Abbrechen"_s);
    OkButton->setDefault(true);

    auto* groups = new QHBoxLayout;
    groups->addWidget(F_Addr, 1);
    groups->addWidget(F_ExpFormat, 1);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(AddrFileName, 1);
    fileRow->addWidget(SrcAddrFile);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addWidget(L_AddrFile);
    layout->addLayout(fileRow);
    layout->addSpacing(Twips::toPx(120));
    layout->addLayout(AddrButtonRow({OkButton, GetButton, CancelButton}));
    // Keeps the dialog at the size its layout asks for; the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The options of each frame are one choice.
    for (const auto& set : {std::initializer_list<QRadioButton*>{ExpCurArc, ExpGlobalAddr, ExpPersAddr},
                            std::initializer_list<QRadioButton*>{FrmtCSV, FrmtXL, FrmtGW, FrmtVCF}}) {
        auto* group = new QButtonGroup(this);
        for (QRadioButton* r : set)
            group->addButton(r);
    }

    // Load.
    SetBusy(2);
    // The separator boxes pass on the tips their own constructor set, so the texts stand in one
    // place. m_toolTips is handed back to UnloadReportDialog() when the dialog closes.
    AttachToolTips(
        this, m_ctx.settings, m_toolTips,
        {{ExpCurArc, u"Adresseinträge aus dem aktuellen Archiv exportieren"_s},
         {ExpGlobalAddr, u"Adresseinträge aus dem öffentlichen Adressbuch exportieren"_s},
         {ExpPersAddr, u"Adresseinträge aus dem persönlichen Adressbuch exportieren"_s},
         {ExpSubArcs,
          u"Subarchivstruktur als Verzeichnisstruktur exportieren und in jedem Verzeichnis eine Adressdatei anlegen"_s},
         {AddrBooksOvw, u"Vorhandene Adressdateien überschreiben oder neue Adressen anhängen"_s},
         {F_ExpFormat, u"Format der Adressdatei"_s},
         {FrmtCSV, u"Export als zeichengetrennte (CSV) ASCII-Datei"_s},
         {FrmtXL, u"Export als Excel-Tabelle"_s},
         {FrmtGW, u"Export im GroupWise NAB-Format"_s},
         {FrmtVCF, u"Export im VCard-Format (.vcf)"_s},
         {separators.CSVSemiColon, separators.CSVSemiColon->toolTip()},
         {separators.CSVComma, separators.CSVComma->toolTip()},
         {separators.CSVTab, separators.CSVTab->toolTip()},
         {AddrFileName, kFileTip},
         {SrcAddrFile, u"Export-Datei/Verzeichnis auswählen"_s}});
    m_ready = false;
    const AddressBookOptions& o = ctx.options.addressBook;
    // Without this right the general address book cannot be picked as the source.
    ExpGlobalAddr->setEnabled(HasRightBit10(m_ctx.session));
    separators.show(o.AddrCsvSeparator);
    separators.setEnabled(false);
    m_format = o.AddrExportFormat;
    // A stored format outside 1 to 4 ticks no option. GetExpFileName() then gives an empty name,
    // which leaves OK disabled until a format is clicked or a name is entered.
    if (QRadioButton* f = m_format == 1   ? FrmtCSV
                          : m_format == 2 ? FrmtXL
                          : m_format == 3 ? FrmtGW
                          : m_format == 4 ? FrmtVCF
                                          : nullptr)
        f->setChecked(true);
    separators.setEnabled(m_format == 1);
    GetExpFileName();
    m_source = o.AddrExportScope;
    if (QRadioButton* s = m_source == 0   ? ExpCurArc
                          : m_source == 1 ? ExpGlobalAddr
                          : m_source == 2 ? ExpPersAddr
                                          : nullptr)
        s->setChecked(true);
    AddrBooksOvw->setChecked(ctx.settings.AddressOverwrite);
    ExpSubArcs->setChecked(ctx.settings.AddressEnableSubarchive);
    // The target depends on ExpSubArcs, which has only now been loaded: ticked it is a folder,
    // clear it is a folder and a file name. This call therefore decides the text shown at the
    // start.
    GetExpFileName();
    // Set by hand because textChanged is connected only below, after the name was filled in.
    OkButton->setEnabled(!AddrFileName->text().isEmpty());

    connect(AddrFileName, &QLineEdit::textChanged, this,
            [this](const QString& text) { OkButton->setEnabled(!text.isEmpty()); });
    // The values are the source numbers AddrDialogArchiveId() takes; a new option needs its number
    // there as well.
    const std::pair<QRadioButton*, int> sources[] = {{ExpCurArc, 0}, {ExpGlobalAddr, 1}, {ExpPersAddr, 2}};
    for (const auto& [r, value] : sources)
        connect(r, &QRadioButton::clicked, this, [this, r, value] {
            if (m_ready && r->isChecked())
                m_source = value;
        });
    const std::pair<QRadioButton*, int> formats[] = {{FrmtCSV, 1}, {FrmtXL, 2}, {FrmtGW, 3}, {FrmtVCF, 4}};
    for (const auto& [r, value] : formats)
        connect(r, &QRadioButton::clicked, this, [this, value] { formatClicked(value); });
    separators.connectClicks(this, m_ready);
    // Ticking or clearing the box computes the target anew from the settings, so a name typed but
    // not yet applied is replaced.
    connect(ExpSubArcs, &QCheckBox::clicked, this, &AddrBookExp::GetExpFileName);
    connect(SrcAddrFile, &QPushButton::clicked, this, &AddrBookExp::browse);
    connect(GetButton, &QPushButton::clicked, this, &AddrBookExp::GetParms);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(OkButton, &QPushButton::clicked, this, &AddrBookExp::ok);
    m_ready = true;
}

// Makes the same call as done(), for a dialog that is destroyed without having been closed. Both
// calls share m_unloaded.
AddrBookExp::~AddrBookExp() { UnloadReportDialog(this, m_toolTips, m_unloaded); }

// accept() and reject() both end here in Qt, so the unloading runs after OK as well as after
// Cancel.
void AddrBookExp::done(int result)
{
    UnloadReportDialog(this, m_toolTips, m_unloaded);
    QDialog::done(result);
}

// A double click in the file field enters the folder of the file view. Returning true swallows the
// event, so the line edit does not go on to select a word in the new text. m_target is set along
// with the text because browse() starts from it.
bool AddrBookExp::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == AddrFileName && event->type() == QEvent::MouseButtonDblClick) {
        m_target = m_ctx.session.FileViewPath;
        AddrFileName->setText(m_target);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Computes the target from the settings of the current format and puts it into m_target and the
// field, replacing what stands there. With ExpSubArcs ticked it is the folder alone, otherwise
// folder and file name. vCard exports go to a folder in either case. A format outside 1 to 4 gives
// an empty target.
void AddrBookExp::GetExpFileName()
{
    const Settings& s = m_ctx.settings;
    QString target;
    auto fileOrFolder = [this](const QString& folder, const QString& form) {
        return ExpSubArcs->isChecked() ? RemoveBackslash(folder) : AddBackslash(folder) + form;
    };
    switch (m_format) {
    case 1: target = fileOrFolder(s.CSVAddressPath, s.CSVAddressForm); break;
    case 2: target = fileOrFolder(s.ExcelAddressPath, s.ExcelAddressForm); break;
    case 3: target = fileOrFolder(s.GWAddressPath, s.GWAddressForm); break;
    case 4: target = AddBackslash(s.VCFAddressPath); break;
    default: break;
    }
    m_target = target;
    AddrFileName->setText(target);
}

// The reverse of GetExpFileName(): stores the field's text in the settings of the current format
// and leaves the other formats' settings alone. ExpSubArcs must stand as it did when the text was
// made, since it decides how the text is read.
void AddrBookExp::SetExpFileName()
{
    Settings& s = m_ctx.settings;
    const QString text = AddrFileName->text();
    auto store = [&](QString& folder, QString& form) {
        if (ExpSubArcs->isChecked()) {
            // The whole text is a folder here. The stored file name stays as it was and is there
            // again when the box is cleared.
            folder = AddBackslash(text);
        } else {
            // "D:/Adr/liste" is stored as the name "liste" and the folder "D:/Adr/". A text
            // without a slash becomes the name and leaves the folder empty.
            form = GetNameFromFile(text);
            folder = GetPathFromFile(text);
        }
    };
    switch (m_format) {
    case 1: store(s.CSVAddressPath, s.CSVAddressForm); break;
    case 2: store(s.ExcelAddressPath, s.ExcelAddressForm); break;
    case 3: store(s.GWAddressPath, s.GWAddressForm); break;
    case 4: s.VCFAddressPath = AddBackslash(text); break;
    default: break;
    }
}

// Stores what the dialog shows; nothing is kept on Cancel unless this ran before. It does not
// close the dialog, so the Übernehmen button can call it repeatedly. Format and source come from
// the members the click handlers keep, not from the radio buttons.
void AddrBookExp::GetParms()
{
    AddressBookOptions& o = m_ctx.options.addressBook;
    o.AddrExportFormat = qint16(m_format);
    o.AddrCsvSeparator = separators.separator;
    o.AddrExportScope = qint16(m_source);
    m_ctx.settings.AddressOverwrite = AddrBooksOvw->isChecked();
    m_ctx.settings.AddressEnableSubarchive = ExpSubArcs->isChecked();
    SetExpFileName();
}

void AddrBookExp::formatClicked(int format)
{
    WhileReady(m_ready, [this, format] {
        // Has to come first, as GetExpFileName() picks the path settings by m_format. The new name
        // replaces the text in the field, so edits for the previous format are lost unless they
        // were applied with GetParms().
        m_format = format;
        GetExpFileName();
        separators.setEnabled(format == 1);
    });
}

// Chooses a folder or a file, matching what GetExpFileName() makes of the same state: a folder
// with subarchives or for vCard (4), a file otherwise. Without a UI port nothing happens, and an
// empty choice leaves the field and m_target as they were.
void AddrBookExp::browse()
{
    if (!m_ctx.ui)
        return;
    if (ExpSubArcs->isChecked() || m_format == 4) {
        const QString folder = m_ctx.ui->browseForFolder(u"Adressen-Export"_s, m_target);
        if (!folder.isEmpty()) {
            m_target = folder;
            AddrFileName->setText(folder);
        }
        return;
    }
    if (const auto file =
            m_ctx.ui->saveFileName(u"Adressen-Export"_s, u"Adressen-Export Files (*.csv)|*.csv"_s, m_target)) {
        m_target = *file;
        AddrFileName->setText(*file);
    }
}

// Runs the export. ExportAddressBooks() is given no path, and the overwrite flag is read back from
// the settings, so GetParms() has to come first.
void AddrBookExp::ok()
{
    GetParms();
    hide();
    // Lets the hidden dialog disappear from the screen before the export occupies the thread.
    QCoreApplication::processEvents();
    OpState& op = m_ctx.op;
    // The counters live in the shared operation state, so they are reset before this run's entries
    // are counted.
    op.ReportProfile.Messages = 0;
    op.ReportProfile.Archives = 0;
    const QString key = AddrDialogArchiveId(m_ctx, m_source);
    CountAddressEntries(m_ctx, key);
    InitMOXProgress(u"Adressen exportieren"_s, 0, true, true);
    ExportAddressBooks(m_ctx, key, m_format, m_ctx.settings.AddressOverwrite, ExpSubArcs->isChecked());
    // The hook is optional, and it is called only in view mode 1.
    if (m_ctx.settings.ViewMode == 1 && m_hooks.refreshFilePane)
        m_hooks.refreshFilePane();
    CloseProgress();
    accept();
}

// ---- import dialog --------------------------------------------------------------------------

AddrBookInp::AddrBookInp(AppContext& ctx, AddrDialogHooks hooks, QWidget* parent)
    : QDialog(parent)
    , separators(this, true)
    , m_ctx(ctx)
    , m_hooks(std::move(hooks))
{
    setObjectName(u"AddrBookInp"_s);
    setWindowTitle(u"Adressen importieren"_s);
    // SetImpFileExt() leaves m_ext alone for a format outside 5 to 8. It then stays empty, and the
    // file filter becomes "*", which matches any file.
    m_ext.clear();

    L_AddrFile = named(new QLabel(u"Import-Datei"_s, this), u"L_AddrFile"_s);
    AddrFileName = named(new QLineEdit(this), u"AddrFileName"_s);
    AddrFileName->setMinimumWidth(Twips::toPx(5500));
    AddrFileName->installEventFilter(this);
    SrcAddrFile = browseButton(this);

    F_Addr = named(new QGroupBox(u" Adressen "_s, this), u"F_Addr"_s);
    ImpSubArcs = check(F_Addr, u"ImpSubArcs"_s, u"Subarchive mit importieren"_s);
    ImpCurArc = option(F_Addr, u"ImpCurArc"_s, u"In aktuelles Archiv importieren"_s);
    ImpPersAddr = option(F_Addr, u"ImpPersAddr"_s, u"In persönliches Addressbuch importieren"_s);
    ImpGlobalAddr = option(F_Addr, u"ImpGlobalAddr"_s, u"In allgemeines Adressbuch importieren"_s);
    auto* addrLayout = new QVBoxLayout(F_Addr);
    for (QWidget* w : std::initializer_list<QWidget*>{ImpSubArcs, ImpCurArc, ImpPersAddr, ImpGlobalAddr})
        addrLayout->addWidget(w);
    addrLayout->addStretch();

    F_ExpFormat = named(new QGroupBox(u" Import-Format  "_s, this), u"F_ExpFormat"_s);
    F_ExpFormat->setToolTip(u"Format der Adressdatei"_s);
    FrmtCSV = option(F_ExpFormat, u"FrmtCSV"_s, u"CSV-Format"_s);
    FrmtXL = option(F_ExpFormat, u"FrmtXL"_s, u"Excel-Tabelle"_s);
    FrmtGW = option(F_ExpFormat, u"FrmtGW"_s, u"GroupWise-Adressformat"_s);
    FrmtVCF = option(F_ExpFormat, u"FrmtVCF"_s, u"VCard"_s);
    auto* formatLayout = new QVBoxLayout(F_ExpFormat);
    formatLayout->addWidget(FrmtCSV);
    formatLayout->addLayout(separatorRow(separators));
    formatLayout->addWidget(FrmtXL);
    formatLayout->addWidget(FrmtGW);
    formatLayout->addWidget(FrmtVCF);
    formatLayout->addStretch();

    OkButton = button(this, u"OkButton"_s, u"OK"_s);
    CancelButton = button(this, u"CancelButton"_s, u"Abbrechen"_s);
    GetButton = button(this, u"GetButton"_s, u"Übernehmen"_s);
    OkButton->setDefault(true);

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(AddrFileName, 1);
    fileRow->addWidget(SrcAddrFile);
    auto* groups = new QHBoxLayout;
    groups->addWidget(F_Addr, 1);
    groups->addWidget(F_ExpFormat, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(L_AddrFile);
    layout->addLayout(fileRow);
    layout->addLayout(groups);
    layout->addSpacing(Twips::toPx(120));
    layout->addLayout(AddrButtonRow({OkButton, CancelButton, GetButton}));
    layout->setSizeConstraint(QLayout::SetFixedSize);

    for (const auto& set : {std::initializer_list<QRadioButton*>{ImpCurArc, ImpPersAddr, ImpGlobalAddr},
                            std::initializer_list<QRadioButton*>{FrmtCSV, FrmtXL, FrmtGW, FrmtVCF}}) {
        auto* group = new QButtonGroup(this);
        for (QRadioButton* r : set)
            group->addButton(r);
    }

    // Load.
    SetBusy(2);
    AttachToolTips(this, m_ctx.settings, m_toolTips,
                   {{AddrFileName, kFileTip},
                    {SrcAddrFile, u"Import-Datei/Verzeichnis auswählen"_s},
                    {ImpSubArcs, u"Unterverzeichnisse automatisch mit importieren. Der Datentyp wird automatisch "
                                 u"erkannt und alle gefundenen Dateien werden importiert."_s},
                    {ImpCurArc, u"Adresseinträge in das aktuelle Archiv importieren"_s},
                    {ImpPersAddr, u"Adresseinträge in das persönliche Adressbuch importieren"_s},
                    {ImpGlobalAddr, u"Adresseinträge in das öffentliche Adressbuch importieren"_s},
                    {FrmtCSV, u"Import aus zeichengetrennter (CSV) ASCII-Datei"_s},
                    {FrmtXL, u"Import aus Excel-Tabelle"_s},
                    {FrmtGW, u"Import aus GroupWise NAB-Format"_s},
                    {FrmtVCF, u"Import aus VCard-Dateien (.vcf)"_s},
                    {separators.CSVSemiColon, separators.CSVSemiColon->toolTip()},
                    {separators.CSVComma, separators.CSVComma->toolTip()},
                    {separators.CSVTab, separators.CSVTab->toolTip()}});
    m_ready = false;
    const AddressBookOptions& o = ctx.options.addressBook;
    ImpGlobalAddr->setEnabled(HasRightBit10(m_ctx.session));
    // The separator is one option shared with the export dialog, while the import format has an
    // option of its own.
    separators.show(o.AddrCsvSeparator);
    separators.setEnabled(false);
    m_format = o.AddrImportFormat;
    if (QRadioButton* f = m_format == 5   ? FrmtCSV
                          : m_format == 6 ? FrmtXL
                          : m_format == 7 ? FrmtGW
                          : m_format == 8 ? FrmtVCF
                                          : nullptr)
        f->setChecked(true);
    separators.setEnabled(m_format == 5);
    SetImpFileExt();
    // The target is not among the values GetParms() stores, so each new dialog starts with the
    // current archive.
    m_target = 0;
    ImpCurArc->setChecked(true);
    // Must be true before the constructor ends: GetImportFileType() below clicks a format option,
    // and formatClicked() works only through WhileReady() with this flag. For the same reason the
    // formats are connected before that call.
    m_ready = true;

    connect(AddrFileName, &QLineEdit::textChanged, this,
            [this](const QString& text) { OkButton->setEnabled(!text.isEmpty()); });
    const std::pair<QRadioButton*, int> formats[] = {{FrmtCSV, 5}, {FrmtXL, 6}, {FrmtGW, 7}, {FrmtVCF, 8}};
    for (const auto& [r, value] : formats)
        connect(r, &QRadioButton::clicked, this, [this, value] { formatClicked(value); });
    separators.connectClicks(this, m_ready);
    // The numbers are those of AddrDialogArchiveId(), not the order on screen, where the personal
    // address book (2) stands above the general one (1).
    const std::pair<QRadioButton*, int> targets[] = {{ImpCurArc, 0}, {ImpGlobalAddr, 1}, {ImpPersAddr, 2}};
    for (const auto& [r, value] : targets)
        connect(r, &QRadioButton::clicked, this, [this, r, value] {
            if (m_ready && r->isChecked())
                m_target = value;
        });
    connect(ImpSubArcs, &QCheckBox::clicked, this, &AddrBookInp::subArcsClicked);
    // When GetImportFile() returns no file, the field is set to an empty text, which in turn
    // disables OK through textChanged.
    connect(SrcAddrFile, &QPushButton::clicked, this, [this] {
        if (ImpSubArcs->isChecked())
            AddrFileName->setText(GetImportFolder(AddrFileName->text()));
        else
            AddrFileName->setText(GetImportFile(AddrFileName->text(), m_ext).value_or(QString()));
    });
    connect(GetButton, &QPushButton::clicked, this, &AddrBookInp::GetParms);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(OkButton, &QPushButton::clicked, this, &AddrBookInp::ok);

    // The file selected in the file view, with its format as by a click.
    AddrFileName->setText(m_hooks.selectedFile ? m_hooks.selectedFile() : QString());
    // QLineEdit emits no textChanged when the text stays the same. Without a selected file the
    // field was empty and remains so, and OK would stay enabled without this line.
    OkButton->setEnabled(!AddrFileName->text().isEmpty());
    // Replaces the stored format by the one the file's extension names; with another extension the
    // stored format stays.
    GetImportFileType(AddrFileName->text());
}

AddrBookInp::~AddrBookInp() { UnloadReportDialog(this, m_toolTips, m_unloaded); }

// Covers OK and Cancel alike, as in the export dialog; the destructor repeats the call for a
// dialog that was never closed.
void AddrBookInp::done(int result)
{
    UnloadReportDialog(this, m_toolTips, m_unloaded);
    QDialog::done(result);
}

bool AddrBookInp::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == AddrFileName && event->type() == QEvent::MouseButtonDblClick) {
        AddrFileName->setText(m_ctx.session.FileViewPath);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Without a UI port the result is an empty string.
QString AddrBookInp::GetImportFolder(const QString& start)
{
    return m_ctx.ui ? m_ctx.ui->browseForFolder(u"Adressen-Import"_s, start) : QString();
}

std::optional<QString> AddrBookInp::GetImportFile(const QString& start, const QString& ext)
{
    // The file button passes m_ext itself as `ext`, by reference, so this refresh also changes the
    // `ext` used in the filter below.
    SetImpFileExt();
    if (!m_ctx.ui)
        return std::nullopt;
    // For CSV the filter reads "Adressen-Import Files (*.csv)|*.csv".
    return m_ctx.ui->openFileName(u"Adressen-Import"_s, u"Adressen-Import Files (*"_s + ext + u")|*"_s + ext,
                                  RemoveBackslash(start));
}

void AddrBookInp::SetImpFileExt()
{
    if (m_format == 5)
        m_ext = u".csv"_s;
    else if (m_format == 6)
        m_ext = u".xls"_s;
    else if (m_format == 7)
        m_ext = u".nab"_s;
    else if (m_format == 8)
        m_ext = u".vcf"_s;
}

// Picks the format by the extension, in any case of letters: "D:/Adr/Kunden.CSV" gives ".csv" and
// clicks FrmtCSV. click() is used instead of setChecked() because it emits clicked, so
// formatClicked() also updates m_format, the separator boxes and m_ext. An empty path gives "."
// and matches nothing.
void AddrBookInp::GetImportFileType(const QString& path)
{
    const QString ext = u'.' + path.mid(path.lastIndexOf(u'.') + 1).toLower();
    if (ext == u".csv")
        FrmtCSV->click();
    else if (ext == u".xls")
        FrmtXL->click();
    else if (ext == u".nab")
        FrmtGW->click();
    else if (ext == u".vcf")
        FrmtVCF->click();
}

// Stores format and separator only. The file name, the target and the subarchive box go straight
// from the dialog to the import in ok().
void AddrBookInp::GetParms()
{
    m_ctx.options.addressBook.AddrImportFormat = qint16(m_format);
    m_ctx.options.addressBook.AddrCsvSeparator = separators.separator;
}

void AddrBookInp::formatClicked(int format)
{
    WhileReady(m_ready, [this, format] {
        m_format = format;
        // setChecked() emits no clicked signal, so setting the options here does not bring control
        // back to this handler.
        FrmtCSV->setChecked(format == 5);
        FrmtXL->setChecked(format == 6);
        FrmtGW->setChecked(format == 7);
        FrmtVCF->setChecked(format == 8);
        separators.setEnabled(format == 5);
        // Needs the new m_format, so it comes after the assignment above.
        SetImpFileExt();
    });
}

void AddrBookInp::subArcsClicked()
{
    // Qt has already switched the box when clicked arrives, so isChecked() is the new state.
    // Ticking it disables the format frame, because an import with subfolders recognises each
    // file's type by itself, as the box's tip says.
    const bool on = !ImpSubArcs->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{F_ExpFormat, FrmtCSV, FrmtXL, FrmtGW, FrmtVCF})
        w->setEnabled(on);
    separators.setEnabled(on);
}

// Runs the import. ImportAddressBook() is given neither format nor separator, so GetParms() has to
// put them into the options first.
void AddrBookInp::ok()
{
    GetParms();
    hide();
    QCoreApplication::processEvents();
    m_ctx.op.ReportProfile.Archives = 0;
    m_ctx.op.ReportProfile.Messages = 0;
    const QString id = AddrDialogArchiveId(m_ctx, m_target);
    // Without a target archive nothing is imported and the failure goes to the error log under the
    // file's name. The steps below run in both cases, so the messages hook is called and the
    // dialog closes after a failure too.
    if (id.isEmpty())
        WriteErrorLogFailure(AddrFileName->text(), DvError{DvErr::ArchiveNotFound, u"Kein Zielarchiv"_s});
    else
        ImportAddressBook(m_ctx, id, AddrFileName->text(), ImpSubArcs->isChecked(), true);
    CloseProgress();
    if (m_hooks.showMessages)
        m_hooks.showMessages();
    accept();
}
