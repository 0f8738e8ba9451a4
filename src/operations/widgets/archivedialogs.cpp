/*
 * Builds four modal-style dialogs for making archives and shortcuts and for exporting and
 * importing the archive tree. Each constructor lays out the widgets, marks the program busy, fills
 * the fields from a request, the stored options or fixed texts, and connects the buttons; the
 * destructor takes the tooltips back and ends the busy state. On OK the input is handed to a
 * function that does the work, with options stored first where that function relies on them. The
 * panes are reached only through the hooks, which may be unset, so each is tested before its call.
 */
#include "operations/widgets/archivedialogs.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/rights.h"
#include "common/widgets/tooltips.h"
#include "operations/archivecreate.h"
#include "operations/maintenanceoptions.h"
#include "operations/pathrepair.h"
#include "operations/structureimport.h"
#include "operations/widgets/archivetreewindows.h"
#include "operations/widgets/dialogparts.h"
#include "panes/widgets/pb.h"
#include "platform/ui/uiport.h"
#include "platform/ui/widgets/tooltipdeluxe.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The object name lets findChild and style sheets reach the widget. The parent owns it, so callers
// do not delete it.
QLineEdit* field(QWidget* parent, const QString& name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}

QToolButton* pictureButton(QWidget* parent, const QString& name, const QString& picture)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(PB::instance().picture(picture));
    return b;
}

QHBoxLayout* withButton(QLineEdit* edit, QToolButton* button)
{
    auto* row = new QHBoxLayout;
    // The stretch of 1 gives all spare width to the edit, while the button keeps its own size.
    row->addWidget(edit, 1);
    row->addWidget(button);
    return row;
}

QHBoxLayout* okCancel(QPushButton* ok, QPushButton* cancel)
{
    auto* row = new QHBoxLayout;
    // The stretch in front pushes both buttons to the right edge.
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

// The frame of a file name with its choose button.
QGroupBox* fileFrame(QWidget* parent, const QString& title, const QString& editName, QLineEdit*& edit,
                     QToolButton*& button)
{
    // Edit and button are handed back through the reference parameters and belong to the frame.
    // The frame and button names are the same for export and import; only the name of the edit
    // differs.
    auto* frame = new QGroupBox(title, parent);
    frame->setObjectName(u"F_Doc"_s);
    edit = field(frame, editName);
    button = pictureButton(frame, u"SrcDocFile"_s, u"IconOpenFile"_s);
    (new QVBoxLayout(frame))->addLayout(withButton(edit, button));
    return frame;
}

// OK is the default and Esc cancels; both stay out of Enter's way until then.
void fileDialogButtons(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel)
{
    ok = MakeDialogButton(dialog, u"OKButton", u"OK");
    cancel = MakeDialogButton(dialog, u"CancelButton", u"Abbrechen");
    // Push buttons in a QDialog are auto-default, so a focused Cancel would take Enter for itself.
    // With this off, Enter goes to the default button OK even then, and Cancel is reached by
    // click, space bar or Esc.
    cancel->setAutoDefault(false);
    ok->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

} // namespace

// ---- CreateArcDialog

CreateArcDialog::CreateArcDialog(AppContext& ctx, ArchivePaneHooks hooks, OrphanRequest* request, QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_hooks(std::move(hooks))
    , m_request(request)
{
    setObjectName(u"CreateArcDialog"_s);
    setWindowTitle(request ? u"Verwaistes Archiv in MOX aufnehmen"_s : u"Neues Archiv anlegen"_s);
    L_NewArc = new QLabel(u"Archivname:"_s, this);
    L_NewArc->setObjectName(u"L_NewArc"_s);
    InpNewArc = field(this, u"InpNewArc"_s);
    Label1 = new QLabel(u"Verzeichnis-Name des neuen Archivs:"_s, this);
    Label1->setObjectName(u"Label1"_s);
    InpArcDir = field(this, u"InpArcDir"_s);
    EnRepArcFiles = MakeOptionBox(this, u"EnRepArcFiles", u"Archiv an neuen Speicherort anpassen");
    // Sets both button members, so it has to come before the layout and the connections that use
    // them.
    MakeDeleteButtons(this, CancelButton, OkButton);
    auto* root = new QVBoxLayout(this);
    root->addWidget(L_NewArc);
    root->addWidget(InpNewArc);
    root->addWidget(Label1);
    root->addWidget(InpArcDir);
    root->addWidget(EnRepArcFiles);
    root->addStretch(1);
    root->addLayout(okCancel(OkButton, CancelButton));
    setMinimumWidth(420);

    // Holds for the life of the dialog; the destructor is the counterpart.
    SetBusy(2);
    AddToolTips(this, m_ctx.settings, m_toolTips,
                {{InpNewArc, u"Name des neu anzulegenden Archivs"_s},
                 {InpArcDir, u"Optional: Angabe des Directory-Namens für das neue Archiv. Schaltet die automatische "
                             u"Directory-Vergabe von Dorvan ab."_s},
                 {EnRepArcFiles,
                  u"Anpassen der Pfadangaben in \"archive.dir\" und \"archive.dat\" an den aktuellen Speicherort."_s}});
    // With a request the archive's folder is already given, so it is shown but cannot be changed;
    // only the name and the file option are open. The texts are set before textChanged is
    // connected below, so that filling them in does not count as an edit by the user.
    if (request) {
        InpNewArc->setText(request->name);
        InpArcDir->setText(request->folder);
        InpArcDir->setReadOnly(true);
        EnRepArcFiles->setChecked(request->replaceFiles);
    } else {
        InpNewArc->setText(u"Neues Archiv"_s);
        InpNewArc->selectAll();
        // The option matters only for a request; okClicked does not read it for a new archive.
        EnRepArcFiles->hide();
    }
    // Enter cancels until the user edits the name.
    connect(InpNewArc, &QLineEdit::textChanged, this, [this] {
        // Any change of the name, even back to the old text, moves Enter from Cancel to OK for
        // good.
        CancelButton->setDefault(false);
        OkButton->setDefault(true);
    });
    CancelButton->setDefault(true);
    connect(OkButton, &QPushButton::clicked, this, &CreateArcDialog::okClicked);
}

CreateArcDialog::~CreateArcDialog()
{
    // Runs however the dialog was closed, so the busy state set in the constructor ends after OK
    // and after Cancel alike.
    InitToolTips(this, m_toolTips, false);
    SetReady(true);
}

void CreateArcDialog::okClicked()
{
    // The dialog leaves the screen before the work starts, but its widgets live on and can still
    // be read below. accept comes last and sets the result.
    hide();
    if (m_request) {
        // The choice goes back to the caller through the request and is also kept in the
        // maintenance options.
        m_request->replaceFiles = EnRepArcFiles->isChecked();
        m_ctx.options.maintenance->CreateArcReplaceFiles = m_request->replaceFiles;
        QString folder = InpArcDir->text();
        // An empty name falls back to the folder name, so "0001" as folder and no name gives the
        // archive name "0001".
        const QString name = InpNewArc->text().isEmpty() ? folder : InpNewArc->text();
        // The outcome is only kept in m_integrated: the dialog is accepted either way, so the
        // dialog result alone does not tell whether the archive was taken in.
        m_integrated = WarnIntegratedRules(m_ctx, m_request->parent, folder, name, m_request->replaceFiles);
    } else {
        // The view is read once, so that the archive is created for and shown in the same pane.
        // Without a hook the left pane, 0, is taken.
        const int view = m_hooks.activeView ? m_hooks.activeView() : 0;
        // shown is empty when there is no new archive to show; the pane is then left alone, but
        // the dialog still closes.
        if (const auto shown = CreateNewArchive(m_ctx, view, InpNewArc->text(), InpArcDir->text());
            shown && m_hooks.showCreated)
            m_hooks.showCreated(view, shown->ArchiveID().value_or(QString()));
    }
    accept();
}

// ---- CreateArcShortCut

CreateArcShortCut::CreateArcShortCut(AppContext& ctx, ArchivePaneHooks hooks, QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_hooks(std::move(hooks))
{
    setObjectName(u"CreateArcShortCut"_s);
    setWindowTitle(u"Archiv-Verknüpfung erstellen"_s);
    L_InpArc = new QLabel(u"Archivname zu verknüpfendes Archiv:"_s, this);
    L_InpArc->setObjectName(u"L_InpArc"_s);
    InpArc = field(this, u"InpArc"_s);
    SrcArc = pictureButton(this, u"SrcArc"_s, u"AArchive"_s);
    L_InpShortCutName = new QLabel(u"Name der Verknüpfung:"_s, this);
    L_InpShortCutName->setObjectName(u"L_InpShortCutName"_s);
    InpShortCutName = field(this, u"InpShortCutName"_s);
    MakeDeleteButtons(this, CancelButton, OkButton);
    auto* root = new QVBoxLayout(this);
    root->addWidget(L_InpArc);
    root->addLayout(withButton(InpArc, SrcArc));
    root->addWidget(L_InpShortCutName);
    root->addWidget(InpShortCutName);
    root->addStretch(1);
    root->addLayout(okCancel(OkButton, CancelButton));
    setMinimumWidth(420);

    SetBusy(2);
    AddToolTips(this, m_ctx.settings, m_toolTips,
                {{InpArc, u"Name des zu verknüpfenden Archivs"_s},
                 {InpShortCutName, u"Name der Verknüpfung"_s},
                 {SrcArc, u"Archiv auswählen"_s}});
    // OK needs both texts. The same test runs on each change of either field and once by hand for
    // the starting state, because connecting alone does not trigger it.
    const auto enableOk = [this] {
        OkButton->setEnabled(!InpArc->text().isEmpty() && !InpShortCutName->text().isEmpty());
    };
    connect(InpArc, &QLineEdit::textChanged, this, enableOk);
    connect(InpShortCutName, &QLineEdit::textChanged, this, enableOk);
    enableOk();

    // A member and not a direct call, so the picker can be exchanged. The click handler looks it
    // up only when the button is pressed, so a replacement set after construction is used.
    pick = [this](const QString& start) { return PickArchive(m_ctx, start, this); };
    connect(SrcArc, &QToolButton::clicked, this, [this] {
        // Without a choice both fields keep their text. With one, the shortcut name is overwritten
        // too, even if the user had typed something, and the two setText calls update the OK
        // button through textChanged.
        if (const auto chosen = pick(InpArc->text())) {
            InpArc->setText(chosen->fullPath);
            InpShortCutName->setText(chosen->displayName);
        }
    });
    // Unlike the other dialogs this one stays visible during the work, because a failure returns
    // to it with the input intact. The view is refreshed only after success.
    connect(OkButton, &QPushButton::clicked, this, [this] {
        const int view = m_hooks.activeView ? m_hooks.activeView() : 0;
        if (!CreateArchiveShortCut(m_ctx, view, InpArc->text(), InpShortCutName->text()))
            return; // the user corrects the path
        if (m_hooks.refreshView)
            m_hooks.refreshView();
        accept();
    });
}

CreateArcShortCut::~CreateArcShortCut()
{
    // Same counterpart to the constructor as in CreateArcDialog.
    InitToolTips(this, m_toolTips, false);
    SetReady(true);
}

// ---- ExpArcTreeDialog

ExpArcTreeDialog::ExpArcTreeDialog(AppContext& ctx, std::function<ArcTreeExportSource()> source, QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_source(std::move(source))
{
    setObjectName(u"ExpArcTreeDialog"_s);
    setWindowTitle(u"Export Archiv-Baum"_s);
    F_Options = new QGroupBox(u"Optionen"_s, this);
    F_Options->setObjectName(u"F_Options"_s);
    InpEnFieldNames = MakeOptionBox(F_Options, u"InpEnFieldNames", u"Feldbezeichner");
    InpArcRoot = MakeOptionBox(F_Options, u"InpArcRoot", u"Gesamten Archiv-Baum exportieren");
    InpRelPath = MakeOptionBox(F_Options, u"InpRelPath", u"Relative Verzeichnis-Pfade");
    L_TreeDepth = new QLabel(u"Archiv-Ebenen:"_s, F_Options);
    L_TreeDepth->setObjectName(u"L_TreeDepth"_s);
    InpTreeDepth = field(F_Options, u"InpTreeDepth"_s);
    InpTreeDepth->setMaximumWidth(60);
    auto* options = new QVBoxLayout(F_Options);
    options->addWidget(InpEnFieldNames);
    options->addWidget(InpArcRoot);
    options->addWidget(InpRelPath);
    auto* depthRow = new QHBoxLayout;
    depthRow->addWidget(L_TreeDepth);
    depthRow->addWidget(InpTreeDepth);
    depthRow->addStretch(1);
    options->addLayout(depthRow);
    // Creates the frame and fills InpExpFile and SrcDocFile, which are null until then; tooltips
    // and connections further down need them.
    F_Doc = fileFrame(this, u"Export-Datei"_s, u"InpExpFile"_s, InpExpFile, SrcDocFile);
    fileDialogButtons(this, OKButton, CancelButton);
    auto* root = new QVBoxLayout(this);
    root->addWidget(F_Options);
    root->addWidget(F_Doc);
    root->addLayout(okCancel(OKButton, CancelButton));
    setMinimumWidth(440);

    SetBusy(2);
    AddToolTips(
        this, m_ctx.settings, m_toolTips,
        {{InpExpFile, u"Exportdatei im CSV-Format"_s},
         {SrcDocFile, u"Exportdatei wählen"_s},
         {InpRelPath, u"Archiv- und Verzeichnispfade relativ zum Startarchiv exportieren."_s},
         {InpTreeDepth, u"Anzahl der Subarchiv-Ebenen, die in der Archiv-Liste berücksichtigt werden.\r\n"
                        u"-1 - ohne Beschränkung\r\n0 - Archiv selbst ohne Subarchive\r\n"
                        u"1 - Archiv und eine Subarchiv-Ebene\r\n2 - Archiv und zwei Subarchiv-Ebenen\r\n3 - ..."_s},
         {InpArcRoot, u"Beginnend von der Archiv-Root exportieren. Die Einstellung der Archiv-Ebenen wird "
                      u"berücksichtigt."_s},
         {InpEnFieldNames, u"Die erste Zeile der Exportdatei enthält die Feldbezeichnung."_s}});
    const MaintenanceOptions& o = *ctx.options.maintenance;
    const bool admin = HasRightBit10(m_ctx.session);
    // The whole tree is offered to administrators only. For others the box is hidden and also
    // unticked, so that okClicked, which reads it without asking for the right again, stores 0.
    InpArcRoot->setVisible(admin);
    InpArcRoot->setChecked(admin && o.ArcTreeExpRoot);
    InpRelPath->setChecked(o.ArcTreeExpRelPath);
    InpEnFieldNames->setChecked(o.ArcTreeExpFieldNames);
    InpExpFile->setText(ctx.settings.LastExpFile);
    InpTreeDepth->setText(QString::number(ctx.options.reports.TreeDepth));
    // Connected after the field was filled, so the state of OK is set once by hand for the stored
    // file name.
    connect(InpExpFile, &QLineEdit::textChanged, this, &ExpArcTreeDialog::EnOkButton);
    EnOkButton();
    connect(SrcDocFile, &QToolButton::clicked, this, [this] {
        // A cancelled file dialog returns nothing and the old name stays. A chosen one goes
        // through setText, which also updates OK.
        if (const auto chosen =
                m_ctx.ui->saveFileName(u"Export-Datei"_s, u"Exportfiles (*.csv)|*.csv"_s, InpExpFile->text()))
            InpExpFile->setText(*chosen);
    });
    connect(OKButton, &QPushButton::clicked, this, &ExpArcTreeDialog::okClicked);
}

ExpArcTreeDialog::~ExpArcTreeDialog()
{
    InitToolTips(this, m_toolTips, false);
    SetReady(true);
}

// Tests only that there is some text; whether the path can be written shows when the export runs.
void ExpArcTreeDialog::EnOkButton() { OKButton->setEnabled(!InpExpFile->text().isEmpty()); }

void ExpArcTreeDialog::okClicked()
{
    hide();
    MaintenanceOptions& o = *m_ctx.options.maintenance;
    // Settings and options are stored before the export starts, because ExportArchiveTree is
    // handed the context and the file name but none of the dialog's boxes.
    m_ctx.settings.LastExpFile = InpExpFile->text();
    // These three options are stored as numbers, -1 for ticked and 0 for not; the constructor
    // takes any value other than 0 as ticked.
    o.ArcTreeExpRoot = InpArcRoot->isChecked() ? -1 : 0;
    o.ArcTreeExpRelPath = InpRelPath->isChecked() ? -1 : 0;
    o.ArcTreeExpFieldNames = InpEnFieldNames->isChecked() ? -1 : 0;
    bool ok = false;
    // Text that is no number or does not fit a short, such as "", "abc" or "40000", leaves ok
    // false and the former depth in force. "-1" is valid and means no limit.
    const short depth = InpTreeDepth->text().toShort(&ok);
    if (ok)
        m_ctx.options.reports.TreeDepth = depth;
    // The source is asked only now, so the export sees the selection as it is at OK and not as it
    // was when the dialog opened. Without a source an empty one is passed: left pane, no items.
    ExportArchiveTree(m_ctx, m_source ? m_source() : ArcTreeExportSource{}, m_ctx.settings.LastExpFile);
    accept();
}

// ---- ImpArcTreeDialog

ImpArcTreeDialog::ImpArcTreeDialog(AppContext& ctx, ArchivePaneHooks hooks, QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_hooks(std::move(hooks))
{
    setObjectName(u"ImpArcTreeDialog"_s);
    setWindowTitle(u"Import Archiv-Baum"_s);
    F_Opt = new QGroupBox(u"Optionen"_s, this);
    F_Opt->setObjectName(u"F_Opt"_s);
    EnSaveOrgDir = MakeOptionBox(F_Opt, u"EnSaveOrgDir", u"Originale Verzeichnisnamen erhalten");
    (new QVBoxLayout(F_Opt))->addWidget(EnSaveOrgDir);
    // Same frame as in the export dialog, here setting InpImpFile and SrcDocFile.
    F_Doc = fileFrame(this, u"Import-Datei"_s, u"InpImpFile"_s, InpImpFile, SrcDocFile);
    fileDialogButtons(this, OKButton, CancelButton);
    auto* root = new QVBoxLayout(this);
    root->addWidget(F_Opt);
    root->addWidget(F_Doc);
    root->addLayout(okCancel(OKButton, CancelButton));
    setMinimumWidth(440);

    SetBusy(2);
    AddToolTips(this, m_ctx.settings, m_toolTips,
                {{InpImpFile, u"Importdatei im CSV-Format"_s},
                 {SrcDocFile, u"Importdatei wählen"_s},
                 {EnSaveOrgDir, u"Die originalen Directory-Namen werden beim Anlegen der Archive erhalten."_s}});
    InpImpFile->setText(ctx.settings.LastImpFile);
    EnSaveOrgDir->setChecked(ctx.options.maintenance->ArcTreeImpSaveOrgDir);
    // As in the export dialog, the stored name was filled in before, hence the direct call that
    // follows.
    connect(InpImpFile, &QLineEdit::textChanged, this, &ImpArcTreeDialog::EnOkButton);
    EnOkButton();
    connect(SrcDocFile, &QToolButton::clicked, this, [this] {
        // Cancelling the choice leaves the field as it was.
        if (const auto chosen =
                m_ctx.ui->openFileName(u"Import-Datei"_s, u"Importfiles (*.csv)|*.csv"_s, InpImpFile->text()))
            InpImpFile->setText(*chosen);
    });
    connect(OKButton, &QPushButton::clicked, this, &ImpArcTreeDialog::okClicked);
}

ImpArcTreeDialog::~ImpArcTreeDialog()
{
    InitToolTips(this, m_toolTips, false);
    SetReady(true);
}

// An empty name is the only thing refused here; a file that cannot be read is reported by
// ImportArchiveTree.
void ImpArcTreeDialog::EnOkButton() { OKButton->setEnabled(!InpImpFile->text().isEmpty()); }

void ImpArcTreeDialog::okClicked()
{
    hide();
    m_ctx.settings.LastImpFile = InpImpFile->text();
    // Has to be set before the import: ImportArchiveTree takes no parameter for it and reads the
    // option again for each line.
    m_ctx.options.maintenance->ArcTreeImpSaveOrgDir = EnSaveOrgDir->isChecked();
    // The view decides below which pane's archive relative lines are created; without a hook it is
    // the left one.
    ImportArchiveTree(m_ctx, m_ctx.settings.LastImpFile, m_hooks.activeView ? m_hooks.activeView() : 0);
    accept();
    // ImportArchiveTree returns nothing, so the view is refreshed in every case, even when the
    // user declined the import or some lines failed.
    if (m_hooks.refreshView)
        m_hooks.refreshView();
}
