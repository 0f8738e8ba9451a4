/*
 * Holds two dialogs for the distribution rules of archives: one copies or moves them to a target
 * archive, the other deletes them. Both take a request, test it against the selection counts in
 * the shared AppContext, and either describe the pending action or show a box and mark themselves
 * refused, in which case run() does not open them. OK hides the dialog, runs the matching worker
 * inside the slot and then accepts. Busy state begins during construction and ends in the
 * destructor, for a refused dialog too.
 */
#include "operations/widgets/ruledialogs.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/precount.h"
#include "common/rights.h"
#include "common/widgets/tooltips.h"
#include "operations/widgets/archivetreewindows.h"
#include "operations/widgets/dialogparts.h"
#include "platform/ui/uiport.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Gives an empty string both for a null archive and for one whose path cannot be read. The null
// test has to stay in front of the FullPath() call.
QString fullPathOf(const DvArchive& a) { return a.isNull() ? QString() : a.FullPath().value_or(QString()); }

// Shared test of both dialogs. A selected item alone is not enough: with selectedItemCount 2 but
// SelArchives and SelMessages both 0 the result is false and the dialog refuses.
bool hasSelection(const OpState& op, const CopyMoveRequest& r)
{
    const auto& p = op.ReportProfile;
    return r.selectedItemCount > 0 && (p.SelArchives > 0 || p.SelMessages >= 1);
}

} // namespace

// ---- Copy and move of rules ------------------------------------------------------------

RoutCopyMoveDialogBox::RoutCopyMoveDialogBox(AppContext& ctx, CopyMoveRequest request, RuleHooks hooks, QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_request(std::move(request))
    , m_hooks(std::move(hooks))
{
    setObjectName(u"RoutCopyMoveDialogBox"_s);
    CMSrc = new QLabel(this);
    CMSrc->setObjectName(u"CMSrc"_s);
    CMSrc->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Four text lines: Load() adds two line breaks to those in the count text.
    CMSrc->setMinimumHeight(4 * CMSrc->fontMetrics().lineSpacing());
    CMDst = new QLineEdit(this);
    CMDst->setObjectName(u"CMDst"_s);
    CMDst->setMinimumWidth(320);
    SrcArc = new QToolButton(this);
    SrcArc->setObjectName(u"SrcArc"_s);
    SrcArc->setText(u"…"_s);
    OKButton = MakeDialogButton(this, u"OKButton", u"OK");
    CancelButton = MakeDialogButton(this, u"CancelButton", u"Abbrechen");
    // OK is the default for a move as well as for a copy, so Enter in the target field starts
    // either.
    OKButton->setDefault(true);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(OKButton, &QPushButton::clicked, this, &RoutCopyMoveDialogBox::okClicked);

    F_Options = new QGroupBox(u"Optionen"_s, this);
    F_Options->setObjectName(u"F_Options"_s);
    EnUpdRouteArcs = MakeOptionBox(F_Options, u"EnUpdRouteArcs", u"Regel-Zielarchive anpassen");
    EnDelLostArcs = MakeOptionBox(F_Options, u"EnDelLostArcs", u"Ungültige Verteilungsziele löschen");
    EnCreateArcs = MakeOptionBox(F_Options, u"EnCreateArcs", u"Nicht vorhandene Archive anlegen");
    auto* boxes = new QVBoxLayout(F_Options);
    boxes->addWidget(EnUpdRouteArcs);
    boxes->addWidget(EnDelLostArcs);
    boxes->addWidget(EnCreateArcs);

    auto* dst = new QHBoxLayout;
    dst->addWidget(CMDst, 1);
    dst->addWidget(SrcArc);
    auto* left = new QVBoxLayout;
    left->addWidget(CMSrc);
    left->addLayout(dst);
    // The helper returns the layout it builds, and the options group is appended to that.
    LayoutWithSideButtons(this, left, OKButton, CancelButton)->addWidget(F_Options);
    connect(SrcArc, &QToolButton::clicked, this, [this] {
        // When the picker returns nothing, the target text is left alone.
        if (const auto chosen = PickArchive(m_ctx, CMDst->text(), this))
            CMDst->setText(chosen->fullPath);
    });
    // Comes last because Load() fills the widgets created above.
    Load();
}

RoutCopyMoveDialogBox::~RoutCopyMoveDialogBox()
{
    // Has to happen in the destructor body, while the controls with tips are still alive.
    InitToolTips(this, m_toolTips, false);
    SetReady(true);
}

int RoutCopyMoveDialogBox::run() { return m_refused ? int(QDialog::Rejected) : exec(); }

void RoutCopyMoveDialogBox::Load()
{
    // Set before the selection is tested, so a refused dialog is busy too until it is destroyed.
    SetBusy(2);
    CreateToolTips();
    // Mode 0 copies; any other value moves.
    const bool copy = m_request.mode == 0;
    const QString verb = copy ? u"kopieren"_s : u"verschieben"_s;
    const QString title = u"Regeln "_s + verb;
    setWindowTitle(title);
    const auto& o = m_ctx.options.copyMove;
    // Creating archives needs a right in the session; without it the user cannot change this box.
    EnCreateArcs->setEnabled(HasRightBit1000(m_ctx.session));
    EnCreateArcs->setChecked(o.RuleCreateArcs);
    EnUpdRouteArcs->setChecked(o.RuleUpdRouteArcs);
    EnDelLostArcs->setChecked(o.RuleDelLostArcs);
    if (hasSelection(m_ctx.op, m_request)) {
        const bool fromLeft = m_request.activeView == 0;
        // The count text can contain Windows line ends; they are reduced to "\n" to match the
        // breaks added here.
        CMSrc->setText(GetRuleCountText(m_ctx.op.ReportProfile).replace(u"\r\n"_s, u"\n"_s) + verb + u" von\n"_s
                       + fullPathOf(fromLeft ? m_ctx.session.LeftArchive : m_ctx.session.RightArchive) + u"\nnach"_s);
        // Proposes the opposite pane: activeView 0 reads from LeftArchive and offers RightArchive,
        // any other value the reverse. The user can still overwrite it.
        CMDst->setText(fullPathOf(fromLeft ? m_ctx.session.RightArchive : m_ctx.session.LeftArchive));
        OKButton->setFocus();
        return;
    }
    // Upper-cases only the first letter for use as a noun: "kopieren" becomes "K" + "opieren".
    // Both verbs are non-empty, so at(0) is in range.
    const QString capital = verb.at(0).toUpper() + verb.mid(1);
    if (m_ctx.ui)
        m_ctx.ui->msgBox(u"Es sind keine Objekte zum "_s + capital + u" markiert.\r\n"_s
                             + u"Hinweis: Archive lassen sich nur in der Message-Ansicht "_s + verb + u'.',
                         VbMsg::OKOnly | VbMsg::Exclamation, title);
    // Outside the UI test, so the refusal also holds when no box could be shown.
    m_refused = true;
}

void RoutCopyMoveDialogBox::CreateToolTips()
{
    InitToolTips(this, m_toolTips, m_ctx.settings);
    // No tooltip object means no tips; the dialog works the same without them.
    if (!m_toolTips)
        return;
    const std::pair<QWidget*, QString> tips[] = {
        {CMDst, u"Zielarchiv, bei manueller Zielangabe Groß-/Kleinschreibung beachten"_s},
        {SrcArc, u"Anderes Zielarchiv auswählen"_s},
        {EnUpdRouteArcs, u"Regelziele an die Zielarchiv-Umgebung anpassen. Die Anpassung geschieht nur, wenn das "
                         u"Zielarchiv vorhanden ist oder die Option \"Nicht vorhandene Archive anlegen\" aktiviert "
                         u"ist."_s},
        {EnDelLostArcs, u"Verteilungsziele mit ungültigem Zielarchiv werden nicht kopiert"_s},
        {EnCreateArcs, u"Im Zielarchiv nicht vorhandene Verteilungszielarchive werden automatisch angelegt"_s},
    };
    for (const auto& [control, text] : tips)
        m_toolTips->AddControl(control, text, false);
}

void RoutCopyMoveDialogBox::okClicked()
{
    // Has to succeed before anything else: the target text is passed only here, and the worker
    // receives just the request. On failure the user is back in the open dialog and the stored
    // options are untouched.
    if (!OpenTargetArchive(m_ctx.session.DvSession, m_ctx.op, CMDst->text())) {
        if (m_ctx.ui)
            m_ctx.ui->msgBox(TargetArchiveText::Message.toString(), VbMsg::OKOnly | VbMsg::Critical,
                             TargetArchiveText::Title.toString());
        return;
    }
    auto& o = m_ctx.options.copyMove;
    // Written before the worker starts, as it is given this same options object.
    o.RuleCreateArcs = EnCreateArcs->isChecked();
    o.RuleUpdRouteArcs = EnUpdRouteArcs->isChecked();
    o.RuleDelLostArcs = EnDelLostArcs->isChecked();
    hide();
    RuleCopyWorker(WorkerParts::of(m_ctx), m_ctx.options.copyMove, m_hooks).CopyMoveRules(m_request);
    accept();
}

// ---- Deletion of rules -----------------------------------------------------------------

DelRoutDialogBox::DelRoutDialogBox(AppContext& ctx, CopyMoveRequest request, RuleHooks hooks, QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_request(std::move(request))
    , m_hooks(std::move(hooks))
{
    setObjectName(u"DelRoutDialogBox"_s);
    DelSrc = MakeSourceLabel(this, u"DelSrc", 3);
    // Fills the two button pointers passed to it, so it must run before the connect() and the
    // layout call below.
    MakeDeleteButtons(this, CancelButton, OkButton);
    connect(OkButton, &QPushButton::clicked, this, &DelRoutDialogBox::okClicked);
    auto* left = new QVBoxLayout;
    left->addWidget(DelSrc);
    LayoutWithSideButtons(this, left, CancelButton, OkButton);

    // There is no separate Load() here; the rest of the constructor decides whether the dialog is
    // shown or refused.
    SetBusy(2);
    setWindowTitle(u"Regeln löschen"_s);
    if (hasSelection(m_ctx.op, m_request)) {
        // The rules are deleted in the active pane, so unlike the copy dialog there is no target
        // to choose.
        const DvArchive& holder = m_request.activeView == 0 ? m_ctx.session.LeftArchive : m_ctx.session.RightArchive;
        DelSrc->setText(GetRuleCountText(m_ctx.op.ReportProfile).replace(u"\r\n"_s, u"\n"_s) + u"löschen aus\n"_s
                        + fullPathOf(holder));
        // Cancel gets the focus, so deleting takes a deliberate step to OK.
        CancelButton->setFocus();
        return;
    }
    if (m_ctx.ui)
        m_ctx.ui->msgBox(u"Es sind keine Objekte zum Löschen markiert.\r\n"
                         u"Hinweis: Archive lassen sich nur in der Message-Ansicht löschen."_s,
                         VbMsg::OKOnly | VbMsg::Exclamation, u"Regeln löschen"_s);
    m_refused = true;
}

// Only the busy state needs undoing, since this dialog sets up no tooltips.
DelRoutDialogBox::~DelRoutDialogBox() { SetReady(true); }

int DelRoutDialogBox::run() { return m_refused ? int(QDialog::Rejected) : exec(); }

// Asks nothing further itself: pressing OK is the confirmation. The dialog is accepted once the
// worker has returned, whatever it reports.
void DelRoutDialogBox::okClicked()
{
    hide();
    RuleDeleteWorker(WorkerParts::of(m_ctx), m_hooks).DeleteRules(m_request);
    accept();
}
