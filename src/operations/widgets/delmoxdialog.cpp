/*
 * Asks for confirmation before archives and messages are deleted, limits the choices to the user's
 * rights and starts the deletion on OK. Load sets the boxes from the stored options and
 * DispCounter either describes the selection or refuses. Following links changes what is selected,
 * so clicking that box recounts and describes again, and OK recounts once more with the final
 * answer. The choices travel through the shared options in the context, which are written before
 * the worker receives them. The busy state begun in Load ends in the destructor.
 */
#include "operations/widgets/delmoxdialog.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/precount.h"
#include "common/rights.h"
#include "common/widgets/tooltips.h"
#include "operations/widgets/dialogparts.h"
#include "platform/ui/uiport.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

DelMOXDialogBox::DelMOXDialogBox(AppContext& ctx, CopyMoveRequest request, DeleteHooks hooks, RecountSelection recount,
                                 QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_request(std::move(request))
    , m_hooks(std::move(hooks))
    , m_recount(std::move(recount))
{
    // The fallback captures this, which is fine because the function is stored in the dialog
    // itself. It must be set before Load, since the link box and okClicked call m_recount without
    // testing it.
    if (!m_recount)
        m_recount = [this](bool includeArchives, bool followLinks) {
            return MakeReportProfile(m_ctx, includeArchives, followLinks);
        };
    setObjectName(u"DelMOXDialogBox"_s);
    DelSrc = MakeSourceLabel(this, u"DelSrc", 3);
    MakeDeleteButtons(this, CancelButton, OkButton);
    connect(OkButton, &QPushButton::clicked, this, &DelMOXDialogBox::okClicked);

    F_Options = new QGroupBox(u"Optionen"_s, this);
    F_Options->setObjectName(u"F_Options"_s);
    EnDelArchives = MakeOptionBox(F_Options, u"EnDelArchives", u"Archivstruktur löschen");
    EnPhysErase = MakeOptionBox(F_Options, u"EnPhysErase", u"Archive auf Dateiebene löschen");
    EnLinkedArcs = MakeOptionBox(F_Options, u"EnLinkedArcs", u"Verknüpfte Archive einschließen");
    auto* boxes = new QHBoxLayout(F_Options);
    boxes->addWidget(EnDelArchives);
    boxes->addWidget(EnPhysErase);
    boxes->addWidget(EnLinkedArcs);
    // Reacts to clicked, which Qt sends for user actions but not for setChecked. Load therefore
    // sets the enabled state itself, and its reset of EnLinkedArcs triggers no recount.
    connect(EnDelArchives, &QCheckBox::clicked, this, [this] { EnPhysErase->setEnabled(EnDelArchives->isChecked()); });
    connect(EnLinkedArcs, &QCheckBox::clicked, this, [this] {
        m_request.selectedItemCount = m_recount(HasRightBit1000(m_ctx.session), EnLinkedArcs->isChecked());
        DispCounter();
    });

    auto* left = new QVBoxLayout;
    left->addWidget(DelSrc);
    LayoutWithSideButtons(this, left, CancelButton, OkButton)->addWidget(F_Options);
    setTabOrder(OkButton, EnDelArchives);
    setTabOrder(EnDelArchives, EnPhysErase);
    setTabOrder(EnPhysErase, EnLinkedArcs);

    Load();
}

// Defined here because the header only forward-declares clsToolTipDeluxe, and unique_ptr needs the
// complete type to destroy it.
DelMOXDialogBox::~DelMOXDialogBox()
{
    InitToolTips(this, m_toolTips, false);
    SetReady(true);
}

int DelMOXDialogBox::run() { return m_refused ? int(QDialog::Rejected) : exec(); }

void DelMOXDialogBox::Load()
{
    const auto& o = m_ctx.options.copyMove;
    SetBusy(2);
    CreateToolTips();
    setWindowTitle(u"Archive/Messages löschen"_s);
    // The stored wish counts only together with the right: CopyDelArcs true without the right
    // shows an unchecked box, which also leaves EnPhysErase disabled below.
    EnDelArchives->setChecked(o.CopyDelArcs && HasRightBit1000(m_ctx.session));
    EnPhysErase->setChecked(o.DeletePhysErase);
    const bool admin = HasRightBit10(m_ctx.session);
    EnPhysErase->setVisible(admin);
    EnLinkedArcs->setVisible(admin);
    // Depends on the check state set above, so it must follow it.
    EnPhysErase->setEnabled(EnDelArchives->isChecked());
    EnDelArchives->setEnabled(HasRightBit1000(m_ctx.session));
    // Links are followed only when asked for here, whatever an earlier copy left in the option.
    EnLinkedArcs->setChecked(false);
    CancelButton->setFocus();
    DispCounter();
    // Set only after the first DispCounter, so a refusal during construction does not call
    // reject(); run() deals with that case.
    m_loaded = true;
}

void DelMOXDialogBox::DispCounter()
{
    const auto& profile = m_ctx.op.ReportProfile;
    // The count comes from the request and the kinds from the profile; a count of 3 with no
    // archives and no messages in the profile is still refused.
    if (m_request.selectedItemCount > 0 && (profile.SelArchives > 0 || profile.SelMessages > 0)) {
        // View 0 is the left pane; any other value takes the right one. A missing archive or path
        // leaves the source line empty.
        const DvArchive& holder = m_request.activeView == 0 ? m_ctx.session.LeftArchive : m_ctx.session.RightArchive;
        DelSrc->setText(GetArcMsgCountText(m_ctx.op.ReportProfile) + u"löschen aus\n"_s
                        + (holder.isNull() ? QString() : holder.FullPath().value_or(QString())));
        return;
    }
    if (m_ctx.ui)
        m_ctx.ui->msgBox(u"Es sind keine Objekte zum Löschen markiert oder \r\n"
                         u"der Benutzer hat keine Berechtigung zum Löschen."_s,
                         VbMsg::OKOnly | VbMsg::Exclamation, u"Fehler"_s);
    m_refused = true;
    // Once loaded, a refusal comes from the link box while the window is open, so it has to be
    // closed here.
    if (m_loaded)
        reject();
}

void DelMOXDialogBox::CreateToolTips()
{
    InitToolTips(this, m_toolTips, m_ctx.settings);
    if (!m_toolTips)
        return;
    m_toolTips->AddControl(EnDelArchives, u"Inhalt und Unterarchive löschen"_s, false);
    m_toolTips->AddControl(EnPhysErase,
                           u"Löschen aller Dateien im Archiv-Verzeichnis. Diese Option ist nur bei abgeschaltetem "
                           u"Filter wirksam.\nAchtung: In den betreffenden Archiven dürfen in dieser Zeit keine "
                           u"Änderungen durch den Dorvan Service Layer stattfinden."_s,
                           false);
    m_toolTips->AddControl(EnLinkedArcs,
                           u"Verknüpfte Archive mit löschen.\nVorsicht:\n"
                           u"Diese Option kann u.U. schwer überblickbare Folgen haben!"_s,
                           false);
}

void DelMOXDialogBox::okClicked()
{
    // Disabling EnPhysErase does not uncheck it, so its state is combined with CopyDelArcs: with
    // the structure box off and the erase box still checked, an administrator's DeletePhysErase
    // becomes false.
    auto& o = m_ctx.options.copyMove;
    // A reference into the options, so answering No below also changes what the worker is given.
    bool& linked = m_ctx.options.mailArchive.CopyLinkedArcs;
    // Without the archive right nothing of the structure goes, whatever the box says.
    o.CopyDelArcs = EnDelArchives->isChecked() && HasRightBit1000(m_ctx.session);
    // Erasing on disk is an administrator's option; the box is hidden for anybody else.
    if (HasRightBit10(m_ctx.session))
        o.DeletePhysErase = o.CopyDelArcs && EnPhysErase->isChecked();
    else if (!o.CopyDelArcs)
        o.DeletePhysErase = false;
    linked = EnLinkedArcs->isChecked();
    if (linked) {
        // Starts as Cancel, so that without a ui to ask, nothing is deleted when links are
        // included. The third button, Cancel, is likewise the preselected one in the box.
        int answer = VbMsg::Cancel;
        if (m_ctx.ui)
            answer = m_ctx.ui->msgBox(u"Die Option \"Verknüpfte Archive einbeziehen\" ist aktiviert.\r\n"
                                      u"Sollen die verknüpften Archive wirklich mit gelöscht werden?\r\n"
                                      u"Ja=Löschen inklusive verknüpfter Archive\r\n"
                                      u"Nein=Löschen ohne verknüpfte Archive\r\n"
                                      u"Abbrechen=Abbruch)"_s,
                                      VbMsg::YesNoCancel | VbMsg::Exclamation | VbMsg::DefaultButton3, u"Warnung"_s);
        if (answer == VbMsg::Cancel)
            return;
        if (answer == VbMsg::No)
            linked = false;
    }
    hide();
    // The answer may differ from the last count: with the link box checked and No chosen, the
    // earlier number included linked archives, so the selection is counted again without them
    // before the worker uses the request.
    m_request.selectedItemCount = m_recount(HasRightBit1000(m_ctx.session), linked);
    DeleteWorker(WorkerParts::of(m_ctx), m_ctx.options.copyMove, m_ctx.options.mailArchive, m_hooks)
        .DeleteSelection(m_request);
    accept();
}
