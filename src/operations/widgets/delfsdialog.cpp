/*
 * Builds the confirmation window for deleting from the file pane and carries out the deletion when
 * OK is clicked. The constructor creates the controls, then Load fills them from the context's
 * options and selection profile; with nothing selected it shows a message and sets a flag that
 * run() turns into Rejected. On OK the two boxes go back into the shared options first, because
 * the deletion is handed those options and the index step tests one of them. The busy state set in
 * Load is ended by the destructor.
 */
#include "operations/widgets/delfsdialog.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/mailarcdescriptors.h"
#include "common/pathtext.h"
#include "common/precount.h"
#include "common/widgets/tooltips.h"
#include "mailarchive/mailarcindex.h"
#include "operations/widgets/dialogparts.h"
#include "platform/core/pump.h"
#include "platform/ui/uiport.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

DelFSDialogBox::DelFSDialogBox(AppContext& ctx, FSDeleteRequest request, DelFSHooks hooks, QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_request(std::move(request))
    , m_hooks(std::move(hooks))
{
    setObjectName(u"DelFSDialogBox"_s);
    DFSSrc = MakeSourceLabel(this, u"DFSSrc", 4);
    MakeDeleteButtons(this, CancelButton, OKButton);
    connect(OKButton, &QPushButton::clicked, this, &DelFSDialogBox::okClicked);
    F_Options = new QGroupBox(u"Optionen"_s, this);
    F_Options->setObjectName(u"F_Options"_s);
    EnDelDirs = MakeOptionBox(F_Options, u"EnDelDirs", u"Verzeichnisstruktur löschen");
    EnMakeIdx = MakeOptionBox(F_Options, u"EnMakeIdx", u"Inhaltsverzeichnis aktualisieren");
    auto* boxes = new QHBoxLayout(F_Options);
    boxes->addWidget(EnDelDirs);
    boxes->addWidget(EnMakeIdx);
    auto* left = new QVBoxLayout;
    left->addWidget(DFSSrc);
    LayoutWithSideButtons(this, left, CancelButton, OKButton)->addWidget(F_Options);
    setTabOrder(CancelButton, OKButton);
    setTabOrder(OKButton, EnDelDirs);
    setTabOrder(EnDelDirs, EnMakeIdx);
    // Load writes into the controls created above, so it has to come last.
    Load();
}

DelFSDialogBox::~DelFSDialogBox()
{
    InitToolTips(this, m_toolTips, false);
    SetReady(true);
}

// A refusal happens inside the constructor, before exec() could be left, so it is only remembered
// there and the window is never shown.
int DelFSDialogBox::run() { return m_refused ? int(QDialog::Rejected) : exec(); }

void DelFSDialogBox::CreateToolTips()
{
    InitToolTips(this, m_toolTips, m_ctx.settings);
    if (!m_toolTips)
        return;
    m_toolTips->AddControl(EnDelDirs, u"Inhalt und Unterverzeichnisse löschen"_s, false);
    m_toolTips->AddControl(EnMakeIdx,
                           u"Mail-Archiv Inhaltsverzeichnis nach dem Löschen aktualisieren. Der "
                           u"Inhaltsverzeichnisbaum muss manuell aktualisiert werden."_s,
                           false);
}

void DelFSDialogBox::Load()
{
    SetBusy(2);
    CreateToolTips();
    const QString verb = u"löschen"_s;
    setWindowTitle(
        (GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, m_ctx.session.FileViewPath)).IsMailArc
             ? u"Mail-Archiv Einträge "_s
             : u"Dateien "_s)
        + verb);
    EnDelDirs->setChecked(m_ctx.options.copyMove.FSDeleteDirs);
    EnMakeIdx->setChecked(m_ctx.options.mailArchive.CopyMakeIdx);
    CancelButton->setFocus();
    const auto& p = m_ctx.op.FSReportProfile;
    // Both the request and the profile must report something: selectedCount 2 with SelFolders 0
    // and SelFiles 0 is refused, while SelFiles 1 is enough.
    if (m_request.selectedCount > 0 && (p.SelFolders > 0 || p.SelFiles >= 1)) {
        DFSSrc->setText(QString(GetDirFileCountText(m_ctx.op.FSReportProfile)).replace(u"\r\n"_s, u"\n"_s) + verb
                        + u" aus\n"_s + m_ctx.session.FileViewPath);
        return;
    }
    // Without a ui the message is dropped, but the refusal still holds.
    if (m_ctx.ui)
        m_ctx.ui->msgBox(u"Es sind keine Dateien zum Löschen markiert"_s, VbMsg::OKOnly | VbMsg::Exclamation,
                         u"Fehler"_s);
    m_refused = true;
}

void DelFSDialogBox::okClicked()
{
    m_ctx.options.copyMove.FSDeleteDirs = EnDelDirs->isChecked();
    m_ctx.options.mailArchive.CopyMakeIdx = EnMakeIdx->isChecked();
    hide();
    // Lets the hide take effect before the deletion occupies this thread.
    Pump::letEventsRun();
    DeleteFSSelection(WorkerParts::of(m_ctx), *m_ctx.options.panes, m_ctx.options.copyMove, m_request,
                      m_hooks.refreshActiveView);
    // Runs after the deletion so that the index is rebuilt from what is left in the folder; the
    // pane is refreshed last to show the result.
    if (m_ctx.options.mailArchive.CopyMakeIdx) {
        UpdateMailArcIndex(m_ctx, m_ctx.session.FileViewPath, false, false, m_ctx.settings.DateIndexSortedUp);
        if (m_hooks.updateFSPane)
            m_hooks.updateFSPane();
    }
    accept();
}
