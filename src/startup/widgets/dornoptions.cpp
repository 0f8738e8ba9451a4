/*
 * Shows the program's settings in one dialog and writes them back into the settings, the running
 * options and the session. The constructor calls build(), which creates and places the controls,
 * and then load(), which fills them. SetDornOptions is the one way back; both OK and Save go
 * through it, and Save also has the session port store the settings. The export format and the
 * separator are held in SelExportFormat and SelCsvSeparator while the dialog is open, with
 * ChoiceEventsOn blocking the click handlers during changes made by code. Resetting to defaults
 * bypasses SetDornOptions and restarts the session.
 */
#include "startup/widgets/dornoptions.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/filehelpers.h"
#include "common/paneservices.h"
#include "common/pathtext.h"
#include "common/rights.h"
#include "common/sessionport.h"
#include "common/widgets/tooltips.h"
#include "mailarchive/widgets/arcformuserinfo.h"
#include "platform/core/pump.h"
#include "platform/fs/filesystem.h"
#include "platform/text/vbformat.h"
#include "platform/ui/uiport.h"
#include "platform/ui/widgets/twips.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Returns the widget it was given, so that creating, naming and assigning a control fit in one
// expression.
template <typename W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Passing the box to the constructor installs the layout there and gives the box its ownership.
QGridLayout* grid(QGroupBox* box)
{
    auto* g = new QGridLayout(box);
    g->setContentsMargins(8, 2, 8, 4);
    g->setVerticalSpacing(0);
    g->setHorizontalSpacing(12);
    return g;
}

// Place and size of a frame in twips, as designed and before the growth factors are applied.
struct FrameGeometry
{
    QWidget* frame;
    int left, top, width, height;
};

} // namespace

DornOptions::DornOptions(AppContext& context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_context(context)
{
    setObjectName(u"DornOptions"_s);
    setWindowTitle(u"Einstellungen"_s);
    // okClicked() and defaultClicked() go on working after the dialog has closed, so closing must
    // not delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    build();
    load();
}

// Covers a dialog destroyed without having been closed; after done() this call has no effect.
DornOptions::~DornOptions() { unload(); }

// Creates every control first, then measures the frames, since their minimum sizes depend on the
// finished contents, and connects the signals last. No setting is read here; load() does that.
void DornOptions::build()
{
    auto check = [this](QWidget* parentWidget, const char* name, const QString& text) {
        return named(new QCheckBox(text, parentWidget), name);
    };

    F_DispOpt = named(new QGroupBox(u" Anzeige "_s, this), "F_DispOpt");
    {
        auto* g = grid(F_DispOpt);
        EnDispArcSize = check(F_DispOpt, "EnDispArcSize", u"Archivgröße anzeigen (langsam)"_s);
        EnCircularRef = check(F_DispOpt, "EnCircularRef", u"Zirkulare Referenzen"_s);
        EnHideArcFiles = check(F_DispOpt, "EnHideArcFiles", u"Mailarchiv Hilfsfiles ausblenden"_s);
        EnHiddenChar = check(F_DispOpt, "EnHiddenChar", u"Versteckte Zeichen anzeigen"_s);
        EnDynIcons = check(F_DispOpt, "EnDynIcons", u"Datei Symbole anzeigen (langsam)"_s);
        L_EnSizeCheck = named(new QLineEdit(u"Nachrichten ausblenden\r\n"_s, F_DispOpt), "L_EnSizeCheck");
        L_EnSizeCheck->setText(u"Nachrichten ausblenden\r\n"_s);
        // This entry field serves as a caption: read-only, frameless, without focus and in the
        // button colour.
        L_EnSizeCheck->setReadOnly(true);
        L_EnSizeCheck->setFrame(false);
        L_EnSizeCheck->setFocusPolicy(Qt::NoFocus);
        L_EnSizeCheck->setStyleSheet(u"QLineEdit { background: palette(button); }"_s);
        // Measured on the text without its line break, plus 16 pixels to spare, so that the
        // caption is not cut off.
        L_EnSizeCheck->setMinimumWidth(L_EnSizeCheck->fontMetrics().horizontalAdvance(u"Nachrichten ausblenden"_s)
                                       + 16);
        L_EnSizeCheck->setCursorPosition(0);
        EnSizeCheck = named(new QLineEdit(F_DispOpt), "EnSizeCheck");
        // Wide enough for ten digits, which is the length of the largest 32-bit number,
        // 2147483647.
        EnSizeCheck->setMaximumWidth(EnSizeCheck->fontMetrics().horizontalAdvance(u"0000000000"_s) + 10);
        g->addWidget(EnDispArcSize, 0, 0);
        g->addWidget(EnDynIcons, 1, 0);
        g->addWidget(EnHideArcFiles, 2, 0);
        g->addWidget(EnCircularRef, 0, 1);
        g->addWidget(EnHiddenChar, 1, 1);
        auto* size = new QHBoxLayout;
        size->addWidget(L_EnSizeCheck);
        size->addWidget(EnSizeCheck);
        g->addLayout(size, 0, 2);
        // The empty fourth column takes up the spare width, so the three used ones stay together
        // on the left.
        g->setColumnStretch(3, 1);
    }

    F_ArcOp = named(new QGroupBox(u" Archivoperationen "_s, this), "F_ArcOp");
    {
        auto* g = grid(F_ArcOp);
        EnNoOverWrite = check(F_ArcOp, "EnNoOverWrite", u"Doppelte Dateinamen verhindern (langsam)"_s);
        EnMakeIndex = check(F_ArcOp, "EnMakeIndex", u"Inhaltsverzeichnis anlegen"_s);
        EnAutorunInf = check(F_ArcOp, "EnAutorunInf", u"Autorun.inf im Inhaltsverzeichnis "_s);
        EnAttFolder = check(F_ArcOp, "EnAttFolder", u"Files nach Typen in separate Unterverzeichnis einsortieren"_s);
        EnDelArc = check(F_ArcOp, "EnDelArc", u"Archivstruktur beim Verschieben und Löschen entfernen"_s);
        EnDelDir = check(F_ArcOp, "EnDelDir", u"Verzeichnisstruktur beim Löschen entfernen"_s);
        EnClearLog = check(F_ArcOp, "EnClearLog", u"Error-Log vor jeder Operation löschen"_s);
        SetUsrInfo = named(new QPushButton(u"Benutzer-Infos"_s, F_ArcOp), "SetUsrInfo");
        // Placed by the form beside EnMakeIndex, inside the frame's area.
        EnIdxSortUp = check(F_ArcOp, "EnIdxSortUp", u"Inhaltsverzeichnis Datumsortierung aufsteigend"_s);
        g->addWidget(EnNoOverWrite, 0, 0);
        g->addWidget(EnClearLog, 0, 1);
        g->addWidget(EnMakeIndex, 1, 0);
        g->addWidget(EnIdxSortUp, 1, 1);
        g->addWidget(EnAutorunInf, 2, 0);
        g->addWidget(EnDelDir, 2, 1);
        g->addWidget(EnAttFolder, 3, 0, 1, 2);
        g->addWidget(EnDelArc, 4, 0);
        g->addWidget(SetUsrInfo, 4, 1, Qt::AlignRight);
    }

    F_ExpFormat = named(new QGroupBox(u" Adressen - Export "_s, this), "F_ExpFormat");
    {
        auto* v = new QVBoxLayout(F_ExpFormat);
        v->setContentsMargins(8, 2, 8, 4);
        v->setSpacing(0);
        FrmtCSV = named(new QRadioButton(u"CSV-Format"_s, F_ExpFormat), "FrmtCSV");
        // Check boxes do not exclude one another by themselves; separatorClicked() clears the
        // other two. The format radio buttons share a parent, so Qt already keeps them exclusive.
        CSVSemiColon = check(F_ExpFormat, "CSVSemiColon", u"\";\""_s);
        CSVComma = check(F_ExpFormat, "CSVComma", u"\",\""_s);
        CSVTab = check(F_ExpFormat, "CSVTab", u"TAB"_s);
        FrmtXL = named(new QRadioButton(u"Excel-Tabelle"_s, F_ExpFormat), "FrmtXL");
        FrmtGW = named(new QRadioButton(u"GroupWise-Adressformat"_s, F_ExpFormat), "FrmtGW");
        FrmtVCF = named(new QRadioButton(u"VCard"_s, F_ExpFormat), "FrmtVCF");
        // This choice remains visible when the loaded format code is none of 1 to 4, because
        // load() then checks no button.
        FrmtXL->setChecked(true);
        auto* separators = new QHBoxLayout;
        separators->setContentsMargins(20, 0, 0, 0);
        separators->addWidget(CSVSemiColon);
        separators->addWidget(CSVComma);
        separators->addWidget(CSVTab);
        separators->addStretch();
        v->addWidget(FrmtCSV);
        v->addLayout(separators);
        v->addWidget(FrmtXL);
        v->addWidget(FrmtGW);
        v->addWidget(FrmtVCF);
        v->addSpacing(4);
        v->addWidget(named(new QLabel(u"Standard-Adressbuchdatei:"_s, F_ExpFormat), "L_DefAddrBook"));
        InpDefAddrBook = named(new QLineEdit(F_ExpFormat), "InpDefAddrBook");
        v->addWidget(InpDefAddrBook);
        v->addStretch();
    }

    L_TicInt = named(new QGroupBox(u" Ruvizozuda  "_s, this), "L_TicInt");
    {
        auto* v = new QVBoxLayout(L_TicInt);
        v->setContentsMargins(8, 2, 8, 4);
        v->setSpacing(0);
        EnTICInt = check(L_TicInt, "EnTICInt", u"Integration in Dorvan Info Center"_s);
        EnTICFile = check(L_TicInt, "EnTICFile", u"Nachrichten-Dateien anzeigen "_s);
        v->addWidget(EnTICInt);
        v->addWidget(EnTICFile);
        v->addStretch();
    }

    F_ExtApp = named(new QGroupBox(u"Pfade / Verzeichnisse"_s, this), "F_ExtApp");
    {
        auto* g = grid(F_ExtApp);
        const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
        InpExtApp = named(new QLineEdit(F_ExtApp), "InpExtApp");
        SrcExtApp = named(new QToolButton(F_ExtApp), "SrcExtApp");
        SrcExtApp->setIcon(open);
        InpTempDir = named(new QLineEdit(F_ExtApp), "InpTempDir");
        SrcTempDir = named(new QToolButton(F_ExtApp), "SrcTempDir");
        SrcTempDir->setIcon(open);
        g->addWidget(named(new QLabel(u"Externe Applikation:"_s, F_ExtApp), "L_ExtApp"), 0, 0, 1, 2);
        g->addWidget(InpExtApp, 1, 0);
        g->addWidget(SrcExtApp, 1, 1);
        g->addWidget(named(new QLabel(u"Temporäres Verzeichnis:"_s, F_ExtApp), "L_TempDir"), 2, 0, 1, 2);
        g->addWidget(InpTempDir, 3, 0);
        g->addWidget(SrcTempDir, 3, 1);
        g->setRowStretch(4, 1);
    }

    L_AutoSave = named(new QGroupBox(u" Speichern "_s, this), "L_AutoSave");
    {
        auto* v = new QVBoxLayout(L_AutoSave);
        v->setContentsMargins(8, 2, 8, 4);
        AutoSave = check(L_AutoSave, "AutoSave", u"Beim Beenden speichern"_s);
        v->addWidget(AutoSave);
    }

    F_ShrinkRights = named(new QGroupBox(u" Sicherheit "_s, this), "F_ShrinkRights");
    {
        auto* v = new QVBoxLayout(F_ShrinkRights);
        v->setContentsMargins(8, 2, 8, 4);
        EnShrinkRights = check(F_ShrinkRights, "EnShrinkRights", u"Rechte einschränken"_s);
        v->addWidget(EnShrinkRights);
    }

    F_FormDesign = named(new QGroupBox(u" Formulardesign "_s, this), "F_FormDesign");
    {
        auto* v = new QVBoxLayout(F_FormDesign);
        v->setContentsMargins(8, 2, 8, 4);
        SelFormDesign = named(new QComboBox(F_FormDesign), "SelFormDesign");
        // A design name may be typed as well as picked; NoInsert keeps typed names out of the
        // list.
        SelFormDesign->setEditable(true);
        SelFormDesign->setInsertPolicy(QComboBox::NoInsert);
        v->addWidget(SelFormDesign);
    }

    F_Buttons = named(new QGroupBox(QString(), this), "F_Buttons");
    {
        auto* v = new QVBoxLayout(F_Buttons);
        v->setContentsMargins(6, 4, 6, 4);
        v->setSpacing(2);
        OKButton = named(new QPushButton(u"OK"_s, F_Buttons), "OKButton");
        CancelButton = named(new QPushButton(u"Abbrechen"_s, F_Buttons), "CancelButton");
        SetDefault = named(new QPushButton(u"Standard"_s, F_Buttons), "SetDefault");
        Saveopt = named(new QPushButton(u"Speichern"_s, F_Buttons), "Saveopt");
        for (auto* b : {OKButton, CancelButton, SetDefault, Saveopt})
            v->addWidget(b);
        // Enter in an entry field therefore cancels the dialog instead of applying the values.
        CancelButton->setDefault(true);
    }

    // The form's frame layout in twips. This desktop's fonts are wider than the design's, so the
    // frames grow to what their controls need: the form by one factor per axis, and the narrow
    // frames of the bottom row each to its own width, pushing their right neighbours over.
    const FrameGeometry frames[] = {
        {F_DispOpt, 120, 180, 8535, 1215},       {F_ArcOp, 120, 1380, 8535, 1950},
        {F_ExpFormat, 120, 3360, 3615, 2595},    {L_TicInt, 120, 6000, 3615, 1215},
        {F_ExtApp, 3780, 3360, 4875, 2175},      {L_AutoSave, 3780, 5580, 1695, 735},
        {F_ShrinkRights, 5580, 5580, 1695, 735}, {F_FormDesign, 3780, 6360, 3495, 855},
        {F_Buttons, 7320, 5580, 1335, 1635},
    };
    // These three are left out of the common width factor, since one narrow frame with a long text
    // would otherwise stretch the whole form.
    const QWidget* bottomRow[] = {L_AutoSave, F_ShrinkRights, F_Buttons};
    auto inBottomRow = [&](const QWidget* w) {
        return std::find(std::begin(bottomRow), std::end(bottomRow), w) != std::end(bottomRow);
    };
    // Starting at 1.0 means the form can grow but never shrink below its design. If one frame
    // needs 120 pixels of height and has 100, fy becomes 1.2 and every top and height is scaled by
    // it, which keeps the rows from overlapping.
    double fx = 1.0, fy = 1.0;
    for (const auto& f : frames) {
        const QSize need = f.frame->minimumSizeHint();
        const QSize have = Twips::size(f.width, f.height);
        fy = std::max(fy, double(need.height()) / have.height());
        if (!inBottomRow(f.frame))
            fx = std::max(fx, double(need.width()) / have.width());
    }
    // Rounding up keeps a scaled frame from ending a fraction of a pixel short of what its
    // controls need.
    auto sx = [fx](int twips) { return int(std::ceil(Twips::toPx(twips) * fx)); };
    auto sy = [fy](int twips) { return int(std::ceil(Twips::toPx(twips) * fy)); };
    for (const auto& f : frames)
        f.frame->setGeometry(sx(f.left), sy(f.top), sx(f.width), sy(f.height));
    // 105 twips is the designed space between the first two bottom frames: 3780 + 1695 = 5475, and
    // the second starts at 5580.
    const int gap = sx(105);
    // Chosen so that right + gap gives the first frame's own left edge, which leaves that frame
    // where it is.
    int right = sx(3780) - gap;
    // Goes from left to right, because each frame's place depends on the final right edge of the
    // one before. The button frame moves even if nothing was widened: the frame before it ends at
    // 5580 + 1695 = 7275, and 7275 + 105 = 7380 lies beyond its designed 7320.
    for (QWidget* w : {L_AutoSave, F_ShrinkRights, F_Buttons}) {
        QRect r = w->geometry();
        r.moveLeft(std::max(r.left(), right + gap));
        r.setWidth(std::max(r.width(), w->minimumSizeHint().width()));
        w->setGeometry(r);
        // QRect::right() is the last pixel inside the rectangle, one less than left plus width.
        // That is why 1 is added when the form's edge is worked out and taken off again when
        // frames are set to it.
        right = r.right();
    }
    // The frames that span to the form's right edge follow the bottom row.
    const int edge = std::max(sx(8655), right + 1);
    for (QWidget* w : {F_DispOpt, F_ArcOp, F_ExtApp}) {
        QRect r = w->geometry();
        r.setRight(edge - 1);
        w->setGeometry(r);
    }
    // By design this frame ends where F_ShrinkRights does, at 3780 + 3495 = 7275 twips. It is
    // widened to keep that alignment when the other frame was pushed or enlarged.
    QRect design = F_FormDesign->geometry();
    design.setRight(std::max(design.right(), F_ShrinkRights->geometry().right()));
    F_FormDesign->setGeometry(design);
    // The lowest frames end at 7215 twips, for example 6360 + 855, so 90 twips stay free below
    // them and 60 to the right.
    setFixedSize(edge + sx(60), sy(7305));

    // The clicked signal comes from the user's clicks and not from setChecked(), so load() does
    // not trigger these handlers. The numbers are the format codes kept in SelExportFormat and
    // must agree with the switch in load().
    connect(FrmtCSV, &QRadioButton::clicked, this, [this] { formatClicked(1); });
    connect(FrmtXL, &QRadioButton::clicked, this, [this] { formatClicked(2); });
    connect(FrmtGW, &QRadioButton::clicked, this, [this] { formatClicked(3); });
    connect(FrmtVCF, &QRadioButton::clicked, this, [this] { formatClicked(4); });
    connect(CSVSemiColon, &QCheckBox::clicked, this, [this] { separatorClicked(u";"_s); });
    connect(CSVComma, &QCheckBox::clicked, this, [this] { separatorClicked(u","_s); });
    connect(CSVTab, &QCheckBox::clicked, this, [this] { separatorClicked(u"\t"_s); });
    // load() sets the same dependency once for the stored values; change both together.
    connect(EnMakeIndex, &QCheckBox::clicked, this, [this] { EnAutorunInf->setEnabled(EnMakeIndex->isChecked()); });
    connect(SetUsrInfo, &QPushButton::clicked, this, [this] {
        ArcFormUserInfo info(m_context.settings, m_context.options.mailArchive, this);
        info.exec();
    });
    connect(SrcExtApp, &QToolButton::clicked, this, &DornOptions::chooseExtApp);
    connect(SrcTempDir, &QToolButton::clicked, this, &DornOptions::chooseTempDir);
    connect(OKButton, &QPushButton::clicked, this, &DornOptions::okClicked);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(SetDefault, &QPushButton::clicked, this, &DornOptions::defaultClicked);
    connect(Saveopt, &QPushButton::clicked, this, &DornOptions::saveClicked);
}

// Copies the current values into the controls. Format and separator come from the address book
// options of the running session, not from the settings, so a choice made there since the start is
// what appears. The busy state set first is ended by unload().
void DornOptions::load()
{
    SetBusy(2);
    CreateToolTips();
    ChoiceEventsOn = false;
    const Settings& s = m_context.settings;
    const AddressBookOptions& o = m_context.options.addressBook;
    EnDynIcons->setChecked(s.DisplayFileIcons);
    EnDispArcSize->setChecked(s.DisplayArcSize);
    EnCircularRef->setChecked(s.DisplayCircularReferences);
    EnHiddenChar->setChecked(s.DisplayHiddenChar);
    EnAttFolder->setChecked(s.SeparateAttachmentsFolder);
    EnNoOverWrite->setChecked(s.NoDuplicateFiles);
    EnMakeIndex->setChecked(s.MakeIndex);
    EnAutorunInf->setChecked(s.CreateAutorunInf);
    EnClearLog->setChecked(s.ClearErrorLog);
    EnDelArc->setChecked(s.DeleteArchive);
    EnDelDir->setChecked(s.DeleteFolder);
    EnTICInt->setChecked(s.TICIntegration);
    EnTICFile->setChecked(s.TICDisplayFile);
    EnHideArcFiles->setChecked(s.HideMailArcHelperFiles);
    EnSizeCheck->setText(QString::number(s.SizeCheck));
    EnIdxSortUp->setChecked(s.DateIndexSortedUp);
    // Disabling leaves the check mark alone, so the stored value survives an apply while no index
    // is wanted.
    EnAutorunInf->setEnabled(EnMakeIndex->isChecked());
    // Without the right the box still shows the stored setting and SetDornOptions writes it back
    // unchanged; the running option CopyDelArcs is then held at false.
    EnDelArc->setEnabled(HasRightBit1000(m_context.session));

    // Another separator than these three leaves all boxes unchecked, and it is still kept in
    // SelCsvSeparator until a box is clicked.
    SelCsvSeparator = o.AddrCsvSeparator;
    CSVSemiColon->setChecked(SelCsvSeparator == u";");
    CSVComma->setChecked(SelCsvSeparator == u",");
    CSVTab->setChecked(SelCsvSeparator == u"\t");
    // All off to begin with; the case for code 1 below turns them on again, since a separator
    // matters for that format alone.
    for (auto* box : {CSVSemiColon, CSVComma, CSVTab})
        box->setEnabled(false);

    SelExportFormat = o.AddrExportFormat;
    switch (SelExportFormat) {
    case 1:
        FrmtCSV->setChecked(true);
        for (auto* box : {CSVSemiColon, CSVComma, CSVTab})
            box->setEnabled(true);
        break;
    case 2: FrmtXL->setChecked(true); break;
    case 3: FrmtGW->setChecked(true); break;
    case 4: FrmtVCF->setChecked(true); break;
    default: break; // the design's choice stays
    }
    InpDefAddrBook->setText(s.DefaultAddressbookName);
    // Needs the design folder and the current design from the settings, both of which it reads
    // itself.
    InitSelFormDesign();

    EnShrinkRights->setChecked(s.ForceStandardRights);
    // Hiding leaves a gap in the form, because the frames have fixed places and are not laid out
    // again.
    const bool qualified = qualifiedAdministrator();
    F_ShrinkRights->setVisible(qualified);
    EnShrinkRights->setVisible(qualified);

    InpExtApp->setText(s.ExternalApplication);
    // The field shows the parent of the work folder. The value is remembered so that
    // SetDornOptions can tell whether the user changed it.
    m_loadedTempDir = GetParentPath(m_context.session.TempFolder);
    InpTempDir->setText(m_loadedTempDir);
    AutoSave->setChecked(s.AutoSaveSettings);
    ChoiceEventsOn = true;
}

// Needs both the right bit in the session's original rights and administrator status from the
// session port; without a port the answer is false. The port is asked only when the right bit is
// there. load() uses the result to show the frame, and SetDornOptions asks again before writing.
bool DornOptions::qualifiedAdministrator() const
{
    return HasOrigRightBit10(m_context.session) && m_context.sessionPort
           && m_context.sessionPort->IsUserAdmin(QString(), QString());
}

// Keeps the chosen code and brings the other controls in line with it. Button i stands for code i
// + 1, so code 3 clears indexes 0, 1 and 3 and leaves index 2 alone.
void DornOptions::formatClicked(qint32 code)
{
    if (!ChoiceEventsOn)
        return;
    ChoiceEventsOn = false;
    SelExportFormat = code;
    QRadioButton* buttons[] = {FrmtCSV, FrmtXL, FrmtGW, FrmtVCF};
    for (int i = 0; i < 4; ++i)
        if (i + 1 != code)
            buttons[i]->setChecked(false);
    for (auto* box : {CSVSemiColon, CSVComma, CSVTab})
        box->setEnabled(code == 1);
    ChoiceEventsOn = true;
}

// Stores the separator itself rather than an index, and clears the boxes that stand for a
// different one, so that at most one stays checked.
void DornOptions::separatorClicked(const QString& separator)
{
    if (!ChoiceEventsOn)
        return;
    ChoiceEventsOn = false;
    SelCsvSeparator = separator;
    if (separator != u";")
        CSVSemiColon->setChecked(false);
    if (separator != u",")
        CSVComma->setChecked(false);
    if (separator != u"\t")
        CSVTab->setChecked(false);
    ChoiceEventsOn = true;
}

// Offers the ini files of the design folder by the text before their first dot: "Standard.ini"
// becomes "Standard", to which LoadDesignTemplates adds the ending again. If the folder cannot be
// read the list stays empty.
void DornOptions::InitSelFormDesign()
{
    SelFormDesign->clear();
    if (const auto folder = FileSystem::GetFolder(m_context.settings.DesignPath)) {
        for (const auto& file : folder->Files())
            if (MatchFileNamePattern(file.Name, u"*.ini"_s))
                SelFormDesign->addItem(file.Name.section(u'.', 0, 0));
    }
    // Has to come after the items are added, as the first one added to an empty box becomes its
    // current text. The current design is shown even when no file of that name was found.
    SelFormDesign->setEditText(m_context.settings.ArchiveDesign);
}

void DornOptions::chooseExtApp()
{
    if (!m_context.ui)
        return;
    // The picker starts from the stored application, not from what has been typed in the field. An
    // empty or missing answer leaves the field as it is.
    const auto chosen =
        m_context.ui->openFileName(u"Externe Applikation"_s, QString(), m_context.settings.ExternalApplication);
    if (chosen && !chosen->isEmpty())
        InpExtApp->setText(*chosen);
}

void DornOptions::chooseTempDir()
{
    // Unlike the application picker, this one starts from the text now in the field; an empty
    // answer changes nothing.
    const QString chosen = BrowseForFolder(m_context.ui, u"Temporäres Verzeichnis"_s, InpTempDir->text());
    if (!chosen.isEmpty())
        InpTempDir->setText(chosen);
}

// Takes over the values of all controls at once, for OK and for Save alike. Some go to two places:
// the settings, which can be saved, and the options the running session works with. Writing just
// one of the pair would leave the two in disagreement. Neither closing the dialog nor storing the
// settings happens here.
void DornOptions::SetDornOptions()
{
    Settings& s = m_context.settings;
    Options& o = m_context.options;
    s.AutoSaveSettings = AutoSave->isChecked();
    s.DisplayFileIcons = EnDynIcons->isChecked();
    s.DisplayArcSize = EnDispArcSize->isChecked();
    s.DisplayCircularReferences = EnCircularRef->isChecked();
    s.DisplayHiddenChar = EnHiddenChar->isChecked();
    s.SeparateAttachmentsFolder = EnAttFolder->isChecked();
    s.NoDuplicateFiles = EnNoOverWrite->isChecked();
    // This flag, CopyMakeIdx and CopyDelArcs are the ones InitDefaultOptions carries across its
    // reset, so what is set here remains in force.
    o.copyMove.CopyDstNum = s.NoDuplicateFiles;
    s.MakeIndex = EnMakeIndex->isChecked();
    o.mailArchive.CopyMakeIdx = s.MakeIndex;
    s.CreateAutorunInf = EnAutorunInf->isChecked();
    s.ClearErrorLog = EnClearLog->isChecked();
    s.DeleteArchive = EnDelArc->isChecked();
    s.DeleteFolder = EnDelDir->isChecked();
    s.DateIndexSortedUp = EnIdxSortUp->isChecked();
    s.TICIntegration = EnTICInt->isChecked();
    s.TICDisplayFile = EnTICFile->isChecked();
    s.HideMailArcHelperFiles = EnHideArcFiles->isChecked();
    // Text that does not convert to a number leaves the old limit in place, without a message.
    if (const auto limit = Vb::CLng(EnSizeCheck->text()))
        s.SizeCheck = *limit;
    // Both flags are switched on at each apply, whether or not the limit was changed.
    m_context.session.LeftLimitActive = true;
    m_context.session.RightLimitActive = true;
    // Removing the archive structure on a move needs the right to move archives.
    o.copyMove.CopyDelArcs = s.DeleteArchive && HasRightBit1000(m_context.session);

    s.AddressExportFormat = SelExportFormat;
    o.addressBook.AddrExportFormat = qint16(SelExportFormat);
    // Export codes 1, 2 and 3 also select the import codes 5, 6 and 7. Code 4 leaves the import
    // format as it was.
    if (SelExportFormat >= 1 && SelExportFormat <= 3) {
        s.AddressImportFormat = SelExportFormat + 4;
        o.addressBook.AddrImportFormat = qint16(s.AddressImportFormat);
    }
    s.CSVSeparator = SelCsvSeparator;
    o.addressBook.AddrCsvSeparator = SelCsvSeparator;
    s.DefaultAddressbookName = InpDefAddrBook->text();
    // Must be set before the templates are loaded, because LoadDesignTemplates builds the name of
    // its file from this setting.
    s.ArchiveDesign = SelFormDesign->currentText();
    if (SessionPort* port = m_context.sessionPort)
        port->LoadDesignTemplates();
    s.ExternalApplication = InpExtApp->text();

    // The work folder moves only when the user changed the folder; the old one goes first.
    const QString typed = InpTempDir->text();
    // Upper and lower case count as equal here, so retyping the same folder in another case moves
    // nothing.
    if (typed.compare(m_loadedTempDir, Qt::CaseInsensitive) != 0) {
        const QString folder = AddBackslash(AddBackslash(typed) + u"$$MoxDesk"_s);
        // A changed text can still lead to the folder already in use; deleting and creating it
        // again is then skipped.
        if (folder.toLower() != m_context.session.TempFolder.toLower()) {
            // DeleteTempFolder is given no path, so it has to run before the session's TempFolder
            // is overwritten with the new one.
            if (SessionPort* port = m_context.sessionPort)
                port->DeleteTempFolder();
            m_context.session.TempFolder = folder;
            if (SessionPort* port = m_context.sessionPort)
                port->InitTempFolder(folder);
        }
        // Save keeps the dialog open, so a later OK must compare with the folder just applied, not
        // with the one first loaded.
        m_loadedTempDir = typed;
    }

    // For other users the hidden box is not read and ForceStandardRights keeps its value.
    if (qualifiedAdministrator())
        s.ForceStandardRights = EnShrinkRights->isChecked();
    // Comes after ExternalApplication has been set, so the main window's button is refreshed for
    // the new value.
    if (MainWindowPort* w = m_context.mainWindow)
        w->refreshExtAppButton();
}

// The values are applied first, then the dialog closes, which also ends its busy state through
// done(). Waiting events get their turn before the views are rebuilt with the new settings.
void DornOptions::okClicked()
{
    SetDornOptions();
    accept();
    Pump::letEventsRun();
    PaneServices::RefreshAllViews(m_context.mainWindow);
}

// Applies the values and has them stored, and leaves the dialog open. Cancel afterwards does not
// take them back, as they are already in the settings. Without a UI port nothing happens, since
// the question cannot be asked.
void DornOptions::saveClicked()
{
    if (!m_context.ui)
        return;
    const int answer =
        m_context.ui->msgBox(u"Einstellungen speichern ?"_s, VbMsg::YesNo | VbMsg::Question, u"Speichern"_s);
    if (answer != VbMsg::Yes)
        return;
    SetDornOptions();
    if (SessionPort* port = m_context.sessionPort)
        port->SaveSettings(true);
}

void DornOptions::defaultClicked()
{
    // No is the preselected button, and a missing UI port counts as No. Any answer but Yes closes
    // the dialog without applying what was changed in it.
    const int answer =
        m_context.ui ? m_context.ui->msgBox(u"Alle Einstellungen auf Standardwerte setzen"_s,
                                            VbMsg::YesNo | VbMsg::Question | VbMsg::DefaultButton2, u"Rücksetzen"_s)
                     : int(VbMsg::No);
    if (answer != VbMsg::Yes) {
        reject();
        return;
    }
    // Set before the work folder is deleted and the dialog closes, so that code running during
    // those steps already sees the restart under way.
    m_context.session.Restarting = true;
    SessionPort* port = m_context.sessionPort;
    if (port)
        port->DeleteTempFolder();
    // Closing comes first, so that tooltips and busy state are released before the session
    // restarts. The settings are deleted before RestartSession, so that the old values are gone
    // when the session starts anew.
    reject();
    if (port) {
        port->DeleteAllSettings();
        port->RestartSession();
    }
}

// Runs from load(), when all controls exist. InitToolTips has to come first, as the loop at the
// end uses DlgToolTips.
void DornOptions::CreateToolTips()
{
    InitToolTips(this, DlgToolTips, m_context.settings);
    const struct
    {
        QWidget* control;
        QString text;
    } tips[] = {
        {EnDynIcons, u"Die Symbole der verknüpften Applikationen werden in der Dateiliste mit gezeigt."_s},
        {EnHiddenChar, u"Versteckte Sortierzeichen im Archivnamen (#xxx#) anzeigen"_s},
        {EnDispArcSize,
         u"Im Eigenschaftsfenster die Archivgröße ermitteln. Die Ermittlung kann bei großen Archiven sehr lange dauern."_s},
        {EnCircularRef, u"Zirkulare oder fehlerhafte Archivreferenzen in der Archivansicht zulassen."_s},
        {EnHideArcFiles,
         u"Hilfsdateien mit Zusatzinformationen (Descriptoren) aus der Anzeige von MOX Desk Mail-Archiven ausblenden."_s},
        {EnSizeCheck,
         u"Archivinhalte ausblenden, wenn die Nachrichten-Anzahl größer als die Eingestellte ist. Sinnvoll bei sehr großen Archiven (>5000 Items). 0= keine Begrenzung."_s},
        {L_EnSizeCheck,
         u"Archivinhalte ausblenden, wenn die Nachrichtenanzahl größer als die Eingestellte ist. Sinnvoll bei sehr großen Archiven (>5000 Items). 0= keine Begrenzung."_s},
        {EnAttFolder,
         u"Attachments, HTML-Mails, Fax-Images, VoiceMails und eml-Dateien werden in separaten Verzeichnissen innerhalb der Mail-Archivstruktur abgelegt."_s},
        {EnDelArc, u"Voreinstellung: Archivstruktur und Nachrichten entfernen"_s},
        {EnDelDir, u"Voreinstellung: Verzeichnisstruktur und Dateien entfernen"_s},
        {EnNoOverWrite,
         u"Voreinstellung: Doppelte Dateinamen auf grund von gleichem Betreff werden durch fortlaufende Nummerierung verhindert."_s},
        {EnMakeIndex,
         u"Voreinstellung: In jedem Mail-Archivverzeichnis wird beim Kopieren ein Inhaltsverzeichnis (index.htm) aller Nachrichten angelegt."_s},
        {EnAutorunInf,
         u"Im Root-Verzeichnis eines Mail-Archivs wird die Datei \"autorun.inf\" angelegt um einen Autostart auf Wechseldatenträgern zu ermöglichen."_s},
        {EnClearLog, u"Fehlerprotokoll vor jeder Kopier- oder Verschiebeoperation löschen"_s},
        {FrmtCSV, u"Export als zeichengetrennte (CSV) ASCII-Datei"_s},
        {CSVSemiColon, u"Trennzeichen \";\" Dorvan kompatibel"_s},
        {CSVComma, u"Trennzeichen \",\""_s},
        {CSVTab, u"Trennzeichen \"TAB\""_s},
        {FrmtXL, u"Export als Excel-Tabelle"_s},
        {FrmtVCF, u"Export im VCard-Format (.vcf)"_s},
        {FrmtGW, u"Export im GroupWise NAB-Format"_s},
        {InpDefAddrBook, u"Name der Adressbuch-Datei (ohne Extension) für die Mail-Archivierung"_s},
        {SelFormDesign, u"Auswahl des Formularsatzes für die Archivierungsformulare"_s},
        {InpExtApp,
         u"Externe Applikation zur Funktionserweiterung (aufrufbar über Button in der Symbolleiste).\r\n"
         u"Ohne Angabe wird der Pfad des aktiven Fensters in der Kommandozeile mit übergeben.\r\n"
         u"Die Angabe von \"%l\" übergibt den Pfad des linken Fensters, \"%r\" übergibt den Pfad des rechten Fensters."_s},
        {SrcExtApp, u"Externe Applikation auswählen"_s},
        {InpTempDir, u"Verzeichnis für temporäre Dateien. Unterhalb dieses Verzeichniss wird das temporäre Verzeichnis "
                     u"$$MoxDesk angelegt und nach dem Beenden wieder entfernt."_s},
        {SrcTempDir, u"Temporäres Verzeichnis auswählen"_s},
        {EnTICInt,
         u"Der MOX Desk kann im Dorvan RuviZozuda aus dem Archiv- bzw. Nachrichten-Kontexmenü gestartet werden."_s},
        {EnTICFile,
         u"Beim Aufruf aus dem Dorvan RuviZozuda werden die zur Nachricht gehörenden Dateien in der Datei-Ansicht markiert."_s},
        {AutoSave, u"Einstellungen automatisch beim Beenden speichern"_s},
        {SetDefault, u"Standardeinstellungen wieder herstellen"_s},
        {SetUsrInfo, u"Aktuelle Benutzer-Informationen editieren"_s},
        {Saveopt, u"Einstellungen im System speichern"_s},
        {EnShrinkRights,
         u"Die Rechte des Benutzers werden, unabhängig von den Dorvan-Rechten, immer auf Standard-Benutzer begrenzt. "
         u"Die Beschränkung kann nur geändert werden, wenn der Benutzer der Arbeitsstation Administratorrechte und Dorvan-Konsolenberechtigung hat."_s},
        {F_ExpFormat, u"Standardexportformat für alle Kopier- und Verschiebeoperationen"_s},
        {F_FormDesign, u"Vorlagensatz für Mail- Fax-, Adressenexport"_s},
        {F_ArcOp, u"Voreinstellungen der Optionen für Archivoperationen"_s},
        {F_DispOpt, u"Anzeigeoptionen"_s},
        {EnIdxSortUp, u"Datumsindex im Inhaltsverzeichnis sortiert nach Datum aufsteigend oder absteigend"_s},
    };
    // A new control gets its tooltip through a row in the table above; this loop needs no change.
    for (const auto& tip : tips)
        DlgToolTips->AddControl(tip.control, tip.text, false);
}

// Reached from done() and from the destructor, but does its work once, so the SetBusy of load() is
// matched by a single SetReady.
void DornOptions::unload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    InitToolTips(this, DlgToolTips, false);
    SetReady(true);
}

// OK, Cancel, Escape and the window's close button all end here, which makes it the one place to
// unload before the caller continues.
void DornOptions::done(int result)
{
    unload();
    QDialog::done(result);
}
