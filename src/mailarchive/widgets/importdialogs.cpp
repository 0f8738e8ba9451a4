/*
 * Puts up the modal dialogs that bring the files, folders or mail archives selected in the file
 * view into an archive, or create links for them. An opener builds a dialog on the stack; its
 * constructor fills the controls from the shared options in AppContext, and exec() runs it. On OK
 * the controls are written back to those options first, then the dialog hides and a worker runs
 * with the stored selection. The worker call gets only the selection and the pane refresh hook as
 * arguments, so anything else it needs has to be in the context by then. Three dialogs share one
 * frame and supply their own boxes and worker; the link dialog stands apart because it has no
 * target field to resolve.
 */
#include "mailarchive/widgets/importdialogs.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/precount.h"
#include "common/rights.h"
#include "common/widgets/tooltips.h"
#include "mailarchive/fsimport.h"
#include "mailarchive/importoptions.h"
#include "panes/paneoptions.h"
#include "platform/ui/uiport.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Turns CR LF pairs into single line feeds for the labels, so "a\r\nb" becomes "a\nb"; a lone CR
// or LF stays. The text is taken by value because replace() changes the string in place.
QString shown(QString text) { return text.replace(u"\r\n"_s, u"\n"_s); }

// Full path of the left pane's archive, or an empty string when it has none, so callers can put
// the result into a control without a check.
QString targetPath(const AppContext& ctx) { return ctx.session.LeftArchive.FullPath().value_or(QString()); }

// Both rights are required; holding just one of them is not enough.
bool mayImport(const Session& session) { return HasRightBit10(session) && HasRightBit1000(session); }

/** Runs one of the file-pane workers with the seams the hooks put in. */
template <typename Work>
void runFsWorker(AppContext& ctx, const ImportDialogHooks& hooks, Work&& work)
{
    // The worker lives only for this call. The work passed in has to finish with it before
    // returning and must not keep the reference.
    FsImporter importer(ctx);
    // The hook expects a MailArcImporter, so it gets the one inside the file worker. That lets one
    // hook type serve these workers and the mail archive import alike. An unset hook is skipped,
    // as calling an empty std::function throws.
    if (hooks.prepare)
        hooks.prepare(importer.entries());
    work(importer);
}

} // namespace

// The frame

ImportTargetDialog::ImportTargetDialog(AppContext& ctx, ImportSelection selection, ImportDialogHooks hooks,
                                       QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_selection(std::move(selection))
    , m_hooks(std::move(hooks))
{
    CMSrc = new QLabel(this);
    CMSrc->setObjectName(u"CMSrc"_s);
    CMSrc->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    CMSrc->setWordWrap(true);
    // Reserves four text lines, for example 64 pixels at a line spacing of 16, so that a long
    // wrapped path has room.
    CMSrc->setMinimumHeight(4 * CMSrc->fontMetrics().lineSpacing());
    CMDst = new QLineEdit(this);
    CMDst->setObjectName(u"CMDst"_s);
    SrcArc = new QToolButton(this);
    SrcArc->setObjectName(u"SrcArc"_s);
    SrcArc->setIcon(style()->standardIcon(QStyle::SP_DirIcon));
    F_Options = new QGroupBox(u"Optionen"_s, this);
    F_Options->setObjectName(u"F_Options"_s);
    // Constructing the layout with the group box as parent installs it there; addOption() later
    // fetches it through F_Options->layout() and relies on it being present.
    new QVBoxLayout(F_Options);
    OkButton = new QPushButton(u"OK"_s, this);
    OkButton->setObjectName(u"OkButton"_s);
    CancelButton = new QPushButton(u"Abbrechen"_s, this);
    CancelButton->setObjectName(u"CancelButton"_s);
    connect(OkButton, &QPushButton::clicked, this, &ImportTargetDialog::okClicked);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(SrcArc, &QToolButton::clicked, this, &ImportTargetDialog::pickClicked);
    // Has to happen in the frame's constructor: the derived constructors run after it and call
    // addToolTip() in their bodies.
    InitToolTips(this, m_toolTips, m_ctx.settings);
}

// Runs however the dialog ends: after OK, after cancelling, or when an opener never showed it. The
// tool tips are shut down here while the child widgets still exist, since QWidget deletes those
// later. The body must stay in a source file that knows clsToolTipDeluxe completely, because the
// unique_ptr member deletes it.
ImportTargetDialog::~ImportTargetDialog()
{
    InitToolTips(this, m_toolTips, false);
    SetReady(true);
}

// Creates a box owned by the options group and appends it, so the boxes appear in the order of the
// calls. The name becomes the object name, by which findChild() can locate the box, and is read as
// Latin-1.
QCheckBox* ImportTargetDialog::addOption(const char* name, const QString& caption)
{
    auto* box = new QCheckBox(caption, F_Options);
    box->setObjectName(QLatin1String(name));
    F_Options->layout()->addWidget(box);
    return box;
}

// Does nothing when InitToolTips() left no tool tip object, so the derived constructors can call
// it unconditionally.
void ImportTargetDialog::addToolTip(QWidget* w, const QString& text)
{
    if (m_toolTips)
        m_toolTips->AddControl(w, text, false);
}

// Call once, from the derived constructor: it installs the dialog's root layout, and a widget
// accepts only one. The nested layouts start without a parent and get their owner when they are
// added.
void ImportTargetDialog::finishLayout(const QString& caption, const QString& sourceText)
{
    setWindowTitle(caption);
    CMSrc->setText(shown(sourceText));
    // Only a starting value. The user may type over it or pick another archive, and okClicked()
    // resolves whatever the field holds at that moment.
    CMDst->setText(targetPath(m_ctx));
    auto* target = new QHBoxLayout;
    target->addWidget(CMDst, 1);
    target->addWidget(SrcArc);
    auto* left = new QVBoxLayout;
    left->addWidget(CMSrc);
    left->addLayout(target);
    left->addWidget(F_Options);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    buttons->addStretch();
    auto* root = new QHBoxLayout(this);
    root->addLayout(left, 1);
    root->addLayout(buttons);
    setMinimumWidth(480);
}

void ImportTargetDialog::pickClicked()
{
    if (!m_hooks.pickArchive)
        return;
    // The picker starts from the current text. A nullopt leaves the field as it is, while a
    // returned string replaces it, even an empty one.
    if (auto chosen = m_hooks.pickArchive(CMDst->text()))
        CMDst->setText(*chosen);
}

// The order matters: a target that can't be resolved returns before an option is changed or a
// worker started, so the user can correct the path and try again. The message needs a UI port;
// without one the refusal is silent.
void ImportTargetDialog::okClicked()
{
    // The typed path goes nowhere but into this call; runWorker() is not given it.
    if (!OpenTargetArchive(m_ctx.session.DvSession, m_ctx.op, CMDst->text())) {
        if (m_ctx.ui)
            m_ctx.ui->msgBox(TargetArchiveText::Message.toString(), VbMsg::OKOnly | VbMsg::Critical,
                             TargetArchiveText::Title.toString());
        return;
    }
    // Must precede runWorker(), which passes no box states along; the worker can find the new
    // choices only in the options.
    storeOptions();
    // Takes the dialog off the screen while the worker runs. exec() can't return before this slot
    // does, so the dialog and its selection stay alive for the worker and accept() still sets the
    // result.
    hide();
    runWorker();
    accept();
}

// Mail archives

MailArcToMOXCopyDialogbox::MailArcToMOXCopyDialogbox(AppContext& ctx, ImportSelection selection,
                                                     ImportDialogHooks hooks, QWidget* parent)
    : ImportTargetDialog(ctx, std::move(selection), std::move(hooks), parent)
{
    setObjectName(u"MailArcToMOXCopyDialogbox"_s);
    EnReaded = addOption("EnReaded", u"Als gelesen markieren"_s);
    EnDblArcNames = addOption("EnDblArcNames", u"Doppelte Archiv- namen verhindern"_s);
    EnOrgDirNames = addOption("EnOrgDirNames", u"Originale Verzeichnisnamen im MOX wieder herstellen"_s);
    EnFSCopyOnlyDirs = addOption("EnFSCopyOnlyDirs", u"Nur Verzeichnis- Struktur kopieren"_s);
    addToolTip(EnOrgDirNames,
               u"Beim Anlegen der Verzeichnisse der Archive wird der originale Verzeichnisname wieder herstellt "
               u"(Entspricht nicht dem DisplayName). Ist ein Archiv mit gleichem Verzeichnisnamen vorhanden, vergibt "
               u"Dorvan einen eigenen Verzeichnisnamen."_s);
    addToolTip(EnDblArcNames,
               u"Ist ein Zielarchiv mit gleichem Namen vorhanden, dann werden die Nachrichten in das vorhandene "
               u"Archiv kopiert."_s);
    addToolTip(EnFSCopyOnlyDirs, u"Nur die Verzeichnisstruktur ohne Dateien in MOX kopieren."_s);
    addToolTip(EnReaded, u"Dokumente als gelesen markiert ablegen"_s);
    // These options are shared between dialogs: the read mark also appears in the external
    // documents dialog, the two directory options in the folder tree dialog, and CopyDblArcNames
    // in both. A choice confirmed in one is preset in the others.
    const ImportOptions& o = *ctx.options.import;
    EnReaded->setChecked(o.ExtMarkRead);
    EnDblArcNames->setChecked(ctx.options.copyMove.CopyDblArcNames);
    EnOrgDirNames->setChecked(o.FSOrgDirNames);
    EnFSCopyOnlyDirs->setChecked(o.FSCopyOnlyDirs);
    // The sentence ends in "nach" because the target field stands directly below the label. With
    // the path C:\Export it reads as the count text followed by " kopieren von C:\Export nach".
    finishLayout(u"Archivierte Mails in Archiv kopieren"_s, GetDirFileCountText(m_ctx.op.FSReportProfile)
                                                                + u" kopieren von "_s + ctx.session.FileViewPath
                                                                + u" nach"_s);
    OkButton->setDefault(true);
}

// Reached only through OK, so cancelling leaves the shared options as they were.
void MailArcToMOXCopyDialogbox::storeOptions()
{
    ImportOptions& o = *m_ctx.options.import;
    o.FSCopyOnlyDirs = EnFSCopyOnlyDirs->isChecked();
    o.FSOrgDirNames = EnOrgDirNames->isChecked();
    m_ctx.options.copyMove.CopyDblArcNames = EnDblArcNames->isChecked();
    o.ExtMarkRead = EnReaded->isChecked();
}

// Creates its MailArcImporter directly instead of using runFsWorker(), which builds an FsImporter.
// The prepare hook still sees the worker before the import starts.
void MailArcToMOXCopyDialogbox::runWorker()
{
    MailArcImporter importer(m_ctx);
    if (m_hooks.prepare)
        m_hooks.prepare(importer);
    importer.ImportMailArcToMOX(m_selection, {m_hooks.updateLeftPane});
}

// Folder trees

FSToMOXCopyDialogbox::FSToMOXCopyDialogbox(AppContext& ctx, ImportSelection selection, ImportDialogHooks hooks,
                                           QWidget* parent)
    : ImportTargetDialog(ctx, std::move(selection), std::move(hooks), parent)
{
    setObjectName(u"FSToMOXCopyDialogbox"_s);
    EnDblArcNames = addOption("EnDblArcNames", u"Doppelte Archiv- namen verhindern"_s);
    EnOvFiles = addOption("EnOvFiles", u"Vorhandene Dateien überschreiben"_s);
    EnOrgDirNames = addOption("EnOrgDirNames", u"Verzeichnisnamen im MOX beibehalten"_s);
    EnFSCopyOnlyDirs = addOption("EnFSCopyOnlyDirs", u"Nur Verzeichnis- Struktur kopieren"_s);
    addToolTip(CMDst, u"Zielarchiv"_s);
    addToolTip(SrcArc, u"Anderes Zielarchiv suchen"_s);
    addToolTip(EnFSCopyOnlyDirs, u"Nur die Verzeichnisstruktur ohne Dateien im MOX abbilden."_s);
    addToolTip(EnDblArcNames, u"Ist der Archivname schon vorhanden, wird in das vorhandene Archiv kopiert."_s);
    addToolTip(
        EnOrgDirNames,
        u"Beim Anlegen des Verzeichnisses für das neue Archiv wird der originale Verzeichnisname beibehalten."_s);
    addToolTip(EnOvFiles, u"Vorhandene Dateien im Zielverzeichnis werden überschrieben."_s);
    const ImportOptions& o = *ctx.options.import;
    EnFSCopyOnlyDirs->setChecked(o.FSCopyOnlyDirs);
    EnOrgDirNames->setChecked(o.FSOrgDirNames);
    // Of the dialogs here, only this one shows and stores the overwrite option.
    EnOvFiles->setChecked(o.FSOverwriteFiles);
    EnDblArcNames->setChecked(ctx.options.copyMove.CopyDblArcNames);
    finishLayout(u"Dateien / Verzeichnisse in MOX kopieren"_s, GetDirFileCountText(m_ctx.op.FSReportProfile)
                                                                   + u" kopieren von "_s + ctx.session.FileViewPath
                                                                   + u" nach"_s);
    OkButton->setDefault(true);
}

void FSToMOXCopyDialogbox::storeOptions()
{
    ImportOptions& o = *m_ctx.options.import;
    o.FSCopyOnlyDirs = EnFSCopyOnlyDirs->isChecked();
    o.FSOrgDirNames = EnOrgDirNames->isChecked();
    o.FSOverwriteFiles = EnOvFiles->isChecked();
    m_ctx.options.copyMove.CopyDblArcNames = EnDblArcNames->isChecked();
}

void FSToMOXCopyDialogbox::runWorker()
{
    // The lambda captures this, which is fine because runFsWorker() calls it before returning,
    // while the dialog still exists.
    runFsWorker(m_ctx, m_hooks,
                [this](FsImporter& importer) { importer.CopyFSTreeToMOX(m_selection, {m_hooks.updateLeftPane}); });
}

// External documents

ExtToMOXCopyDialogbox::ExtToMOXCopyDialogbox(AppContext& ctx, ImportSelection selection, ImportDialogHooks hooks,
                                             QWidget* parent)
    : ImportTargetDialog(ctx, std::move(selection), std::move(hooks), parent)
{
    setObjectName(u"ExtToMOXCopyDialogbox"_s);
    EnReaded = addOption("EnReaded", u"Als gelesen markieren"_s);
    EnDblArcNames = addOption("EnDblArcNames", u"Doppelte Archivnamen verhindern"_s);
    EnOrgDate = addOption("EnOrgDate", u"Originaldatum beibehalten"_s);
    EnDocPath = addOption("EnDocPath", u"Importpfad im Messagetext"_s);
    addToolTip(CMDst, u"Zielarchiv"_s);
    addToolTip(SrcArc, u"Anderes Zielarchiv wählen"_s);
    addToolTip(EnDblArcNames,
               u"Archive mit dem gleichen Namen wie das Quellverzeichnis werden nicht doppelt angelegt."_s);
    addToolTip(EnOrgDate,
               u"Datum im MOX = Empfangsdatum bei EML-Dateien oder letzte Änderung bei allen anderen Dateien"_s);
    addToolTip(EnDocPath, u"Vollständige Pfadangabe der Quelldatei im Messagebody angeben."_s);
    addToolTip(EnReaded, u"Dokumente als gelesen markiert ablegen"_s);
    // Any mode other than 0 counts as a move. The opener must have set it already, as the caption
    // and label are built from it here: mode 1 gives "Externe Dokumente in Archiv verschieben".
    const bool move = ctx.options.import->ExtCopyMode != 0;
    const QString verb = move ? u"verschieben"_s : u"kopieren"_s;
    const ImportOptions& o = *ctx.options.import;
    EnReaded->setChecked(o.ExtMarkRead);
    EnDblArcNames->setChecked(ctx.options.copyMove.CopyDblArcNames);
    EnOrgDate->setChecked(o.ExtOrgDate);
    EnDocPath->setChecked(o.ExtDocPath);
    finishLayout(u"Externe Dokumente in Archiv "_s + verb, GetDirFileCountText(m_ctx.op.FSReportProfile) + u' ' + verb
                                                               + u" von "_s + ctx.session.FileViewPath + u" nach"_s);
    // Enter cancels until the user has looked at what is about to change.
    OkButton->setAutoDefault(false);
    // Qt lets an auto-default button act as the default while it has the focus. With that switched
    // off for OK, Enter reaches this button even when the focus is on OK.
    CancelButton->setDefault(true);
    CancelButton->setFocus();
    const FSReportProfileCounts& p = ctx.op.FSReportProfile;
    // Refuses only when neither files nor folders are counted: 0 files with 1 folder passes, 0 and
    // 0 does not. A constructor can't call off its own dialog, so it sets the flag and the opener
    // has to ask hasSelection() before exec().
    if (p.SelFiles <= 0 && p.SelFolders < 1) {
        m_hasSelection = false;
        if (ctx.ui)
            ctx.ui->msgBox(u"Es sind keine Dateien zum "_s + (move ? u"Verschieben"_s : u"Kopieren"_s) + u" markiert"_s,
                           VbMsg::OKOnly | VbMsg::Exclamation, u"Fehler"_s);
    }
}

// ExtCopyMode is not written here, since the dialog has no control for it; ShowExtToMOXDialog()
// sets it.
void ExtToMOXCopyDialogbox::storeOptions()
{
    ImportOptions& o = *m_ctx.options.import;
    o.ExtOrgDate = EnOrgDate->isChecked();
    o.ExtDocPath = EnDocPath->isChecked();
    m_ctx.options.copyMove.CopyDblArcNames = EnDblArcNames->isChecked();
    o.ExtMarkRead = EnReaded->isChecked();
}

void ExtToMOXCopyDialogbox::runWorker()
{
    runFsWorker(m_ctx, m_hooks,
                [this](FsImporter& importer) { importer.ImportExtFilesToMOX(m_selection, {m_hooks.updateLeftPane}); });
}

// Links

CreateLinksDialogBox::CreateLinksDialogBox(AppContext& ctx, ImportSelection selection, ImportDialogHooks hooks,
                                           QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_selection(std::move(selection))
    , m_hooks(std::move(hooks))
{
    setObjectName(u"CreateLinksDialogBox"_s);
    setWindowTitle(u"Links anlegen"_s);
    LnkSrc = new QLabel(this);
    LnkSrc->setObjectName(u"LnkSrc"_s);
    LnkSrc->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LnkSrc->setWordWrap(true);
    L_LnkPref = new QLabel(u"Link Prefix :"_s, this);
    L_LnkPref->setObjectName(u"L_LnkPref"_s);
    InpLinkPrefix = new QLineEdit(this);
    InpLinkPrefix->setObjectName(u"InpLinkPrefix"_s);
    L_LnkRoot = new QLabel(u"Link Root : "_s, this);
    L_LnkRoot->setObjectName(u"L_LnkRoot"_s);
    InpLinkRoot = new QLineEdit(this);
    InpLinkRoot->setObjectName(u"InpLinkRoot"_s);
    OkButton = new QPushButton(u"OK"_s, this);
    OkButton->setObjectName(u"OkButton"_s);
    CancelButton = new QPushButton(u"Abbrechen"_s, this);
    CancelButton->setObjectName(u"CancelButton"_s);
    OkButton->setDefault(true);
    connect(OkButton, &QPushButton::clicked, this, &CreateLinksDialogBox::okClicked);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(L_LnkPref, InpLinkPrefix);
    form->addRow(L_LnkRoot, InpLinkRoot);
    auto* left = new QVBoxLayout;
    left->addWidget(LnkSrc);
    left->addLayout(form);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    buttons->addStretch();
    auto* root = new QHBoxLayout(this);
    root->addLayout(left, 1);
    root->addLayout(buttons);
    setMinimumWidth(480);

    // Comes after the two input fields are created, because the tips are attached to them.
    CreateToolTips();
    InpLinkPrefix->setText(ctx.options.import->LinkPrefix);
    InpLinkRoot->setText(ctx.options.import->LinkRoot);
    const FSReportProfileCounts& p = ctx.op.FSReportProfile;
    // Needs a positive count of selected items in the pane and at least one folder or file in the
    // report. Three selected items with 0 folders and 0 files in the report are therefore refused.
    if (ctx.options.panes->SelectedFSItemCount > 0 && (p.SelFolders > 0 || p.SelFiles >= 1)) {
        // The breaks put the source path and the left archive's path on lines of their own. The
        // target is part of the text because it can't be changed in this dialog.
        LnkSrc->setText(shown(GetDirFileCountText(m_ctx.op.FSReportProfile) + u"verlinken aus\r\n"_s
                              + ctx.session.FileViewPath + u" in \r\n"_s + targetPath(ctx)));
    } else {
        // The label stays empty in this case; the opener reads the flag and leaves the dialog
        // unshown.
        m_hasSelection = false;
        if (ctx.ui)
            ctx.ui->msgBox(u"Es sind keine Dateien zum Verlinken markiert"_s, VbMsg::OKOnly | VbMsg::Exclamation,
                           u"Fehler"_s);
    }
}

// Same duties as the frame's destructor, repeated because this class derives straight from
// QDialog.
CreateLinksDialogBox::~CreateLinksDialogBox()
{
    InitToolTips(this, m_toolTips, false);
    SetReady(true);
}

void CreateLinksDialogBox::CreateToolTips()
{
    InitToolTips(this, m_toolTips, m_ctx.settings);
    // InitToolTips() may leave the pointer empty, depending on the settings, and AddControl() must
    // not be called then.
    if (!m_toolTips)
        return;
    m_toolTips->AddControl(InpLinkPrefix,
                           u"Namenszusatz für den Linknamen:\n%f vollständiger Dateiname\n%l Dateiname ohne "
                           u"Extension\n%d Filedatum"_s,
                           false);
    m_toolTips->AddControl(InpLinkRoot,
                           u"Ersatzeintrag für den physischen Dateipfad:\nz.B.http://intranet.example:\naus "
                           u"c:\\web\\index.htm wird http://intranet.example\\index.htm"_s,
                           false);
}

// Stores both texts exactly as typed, placeholders such as %f included, and empty fields are
// accepted. As in the frame, storing comes before the worker starts and accept() after it has
// finished.
void CreateLinksDialogBox::okClicked()
{
    m_ctx.options.import->LinkPrefix = InpLinkPrefix->text();
    m_ctx.options.import->LinkRoot = InpLinkRoot->text();
    hide();
    runFsWorker(m_ctx, m_hooks,
                [this](FsImporter& importer) { importer.CreateLinks(m_selection, {m_hooks.updateLeftPane}); });
    accept();
}

// Openers

void ShowExtToMOXDialog(AppContext& ctx, int mode, const ImportSelection& selection, const ImportDialogHooks& hooks,
                        QWidget* parent)
{
    // Returns without a message and before the copy mode is touched.
    if (!mayImport(ctx.session))
        return;
    // Must come before the dialog is constructed, whose constructor reads the mode for its
    // wording. The value remains set even if the user cancels.
    ctx.options.import->ExtCopyMode = mode;
    ExtToMOXCopyDialogbox dlg(ctx, selection, hooks, parent);
    // When skipped, the user has already seen the constructor's message, and the destructor still
    // makes the main window ready.
    if (dlg.hasSelection())
        dlg.exec();
}

void ShowFSToMOXDialog(AppContext& ctx, const ImportSelection& selection, const ImportDialogHooks& hooks,
                       QWidget* parent)
{
    if (!mayImport(ctx.session))
        return;
    // The dialog takes its own copies of the selection and the hooks, so the caller's objects are
    // not changed by the run.
    FSToMOXCopyDialogbox dlg(ctx, selection, hooks, parent);
    dlg.exec();
}

void ShowMailArcToMOXDialog(AppContext& ctx, const ImportSelection& selection, const ImportDialogHooks& hooks,
                            QWidget* parent)
{
    MailArcToMOXCopyDialogbox dlg(ctx, selection, hooks, parent);
    // Blocks until the dialog closes. The result is not passed on, so a caller can't tell OK from
    // cancel.
    dlg.exec();
}

void ShowCreateLinksDialog(AppContext& ctx, const ImportSelection& selection, const ImportDialogHooks& hooks,
                           QWidget* parent)
{
    CreateLinksDialogBox dlg(ctx, selection, hooks, parent);
    // The selection check has to sit here, since the constructor only records its outcome.
    if (dlg.hasSelection())
        dlg.exec();
}
