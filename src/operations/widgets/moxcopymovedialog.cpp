/*
 * Lets the user confirm a copy or move between the left and the right archive and then runs it.
 * The constructor builds the widgets and ends in Load(), which fills them from the shared
 * AppContext, or marks the dialog as refused when nothing is selected. OK opens the typed target
 * first, then writes the check boxes back to the options and starts CopyMoveWorker with them. The
 * busy state set in Load() lasts until the destructor.
 */
#include "operations/widgets/moxcopymovedialog.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/pathtext.h"
#include "common/precount.h"
#include "common/rights.h"
#include "common/widgets/tooltips.h"
#include "operations/widgets/archivetreewindows.h"
#include "operations/widgets/dialogparts.h"
#include "platform/ui/uiport.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The null test comes first, so FullPath() is called only on a real handle. A path that cannot be
// read also ends as an empty string, so callers cannot tell the two cases apart.
QString fullPathOf(const DvArchive& a) { return a.isNull() ? QString() : a.FullPath().value_or(QString()); }

} // namespace

// Each widget has the dialog or its option group as parent, so Qt deletes them and the raw
// pointers need no cleanup. ctx is kept as a reference and must outlive the dialog, because
// okClicked() still writes options through it.
MOXCopyMoveDialogBox::MOXCopyMoveDialogBox(AppContext& ctx, CopyMoveRequest request, CopyMoveHooks hooks,
                                           QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_request(std::move(request))
    , m_hooks(std::move(hooks))
{
    setObjectName(u"MOXCopyMoveDialogBox"_s);
    CMSrc = new QLabel(u"CmSrc"_s, this);
    CMSrc->setObjectName(u"CMSrc"_s);
    // Room for four lines: the text from Load() has two line breaks of its own, before the path
    // and before "nach", plus whatever breaks the count text brings.
    CMSrc->setMinimumHeight(4 * CMSrc->fontMetrics().lineSpacing());
    CMSrc->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    CMDst = new QLineEdit(u"CMDst"_s, this);
    CMDst->setObjectName(u"CMDst"_s);
    SrcArc = new QToolButton(this);
    SrcArc->setObjectName(u"SrcArc"_s);
    SrcArc->setText(u"…"_s);
    CancelButton = new QPushButton(u"Abbrechen"_s, this);
    CancelButton->setObjectName(u"CancelButton"_s);
    OKButton = new QPushButton(u"OK"_s, this);
    OKButton->setObjectName(u"OKButton"_s);
    // No default button: Enter presses the focused button only (keyPressEvent), so a move, which
    // opens on Cancel, needs OK chosen. An auto-default button would make Qt pick a default.
    for (QPushButton* b : {CancelButton, OKButton}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(OKButton, &QPushButton::clicked, this, &MOXCopyMoveDialogBox::okClicked);
    // The picker starts from the text now in the field. If it returns nothing, the typed target
    // stays as it was.
    connect(SrcArc, &QToolButton::clicked, this, [this] {
        if (const auto chosen = PickArchive(m_ctx, CMDst->text(), this))
            CMDst->setText(chosen->fullPath);
    });

    auto* options = new QGroupBox(u"Optionen"_s, this);
    options->setObjectName(u"F_Options"_s);
    EnCopyOnlyArcs = MakeOptionBox(options, u"EnCopyOnlyArcs", u"Nur Archivstruktur kopieren");
    EnDblArcNames = MakeOptionBox(options, u"EnDblArcNames", u"Doppelte Archivnamen verhindern");
    EnDelArchives = MakeOptionBox(options, u"EnDelArchives", u"Archivstruktur löschen");
    EnLinkedArcs = MakeOptionBox(options, u"EnLinkedArcs", u"Verknüpfte Archive mit kopieren/verschieben");
    EnSaveOrgArcs = MakeOptionBox(options, u"EnSaveOrgArcs", u"Verzeichnisnamen beibehalten");
    EnCpyProp = MakeOptionBox(options, u"EnCpyProp", u"Eigenschaften kopieren");
    EnRoutings = MakeOptionBox(options, u"EnRoutings", u"Regeln kopieren");
    auto* grid = new QGridLayout(options);
    grid->addWidget(EnCopyOnlyArcs, 0, 0);
    grid->addWidget(EnDblArcNames, 0, 1);
    grid->addWidget(EnDelArchives, 0, 2);
    grid->addWidget(EnLinkedArcs, 1, 0);
    grid->addWidget(EnSaveOrgArcs, 1, 1);
    grid->addWidget(EnCpyProp, 1, 2);
    grid->addWidget(EnRoutings, 2, 0);

    auto* dst = new QHBoxLayout;
    dst->addWidget(CMDst, 1);
    dst->addWidget(SrcArc);
    auto* left = new QVBoxLayout;
    left->addWidget(CMSrc);
    left->addLayout(dst);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(CancelButton);
    buttons->addWidget(OKButton);
    buttons->addStretch();
    auto* top = new QHBoxLayout;
    top->addLayout(left, 1);
    top->addLayout(buttons);
    auto* root = new QVBoxLayout(this);
    root->addLayout(top);
    root->addWidget(options);

    // Has to be the last step, since Load() sets texts, checks, tab order and focus on the widgets
    // created above.
    Load();
}

MOXCopyMoveDialogBox::~MOXCopyMoveDialogBox()
{
    // The destructor body runs before m_toolTips and the child widgets are destroyed, so the
    // controls still exist at this call.
    InitToolTips(this, m_toolTips, false);
    // Counterpart of SetBusy(2) in Load(). A refused dialog was marked busy too, so it releases
    // the state here as well.
    SetReady(true);
}

int MOXCopyMoveDialogBox::run() { return m_refused ? int(QDialog::Rejected) : exec(); }

void MOXCopyMoveDialogBox::Load()
{
    SetBusy(2);
    CreateToolTips();
    // Mode 0 is a copy; every other value is treated as a move.
    const bool copy = m_request.mode == 0;
    // The verb is split after its first letter so the refusal box can capitalise it: "v" +
    // "erschieben" gives "verschieben" in the title, "V" + "erschieben" gives "Verschieben" in the
    // box.
    const QString first = copy ? u"k"_s : u"v"_s;
    const QString rest = copy ? u"opieren"_s : u"erschieben"_s;
    const QString verb = first + rest;

    EnDelArchives->setVisible(!copy);
    EnCopyOnlyArcs->setVisible(copy);
    EnCopyOnlyArcs->setEnabled(copy);
    EnDelArchives->setEnabled(HasRightBit1000(m_ctx.session));
    setWindowTitle(u"Archive/Messages "_s + verb);

    const auto& o = m_ctx.options;
    // The box that is hidden for the current mode is loaded too. okClicked() stores all seven, so
    // a hidden option is written back with the value it had.
    EnDelArchives->setChecked(o.copyMove.CopyDelArcs);
    EnCopyOnlyArcs->setChecked(o.copyMove.CopyOnlyArcs);
    EnDblArcNames->setChecked(o.copyMove.CopyDblArcNames);
    EnLinkedArcs->setChecked(o.mailArchive.CopyLinkedArcs);
    EnSaveOrgArcs->setChecked(o.copyMove.CopySaveOrgArcs);
    EnCpyProp->setChecked(o.copyMove.CopyProperties);
    EnRoutings->setChecked(o.copyMove.CopyRoutings);

    // Tab order as designed; a copy puts OK first, so it holds the focus when the dialog opens.
    QList<QWidget*> order = {CancelButton, OKButton,      CMDst,         SrcArc,        EnCopyOnlyArcs, EnLinkedArcs,
                             EnRoutings,   EnDblArcNames, EnSaveOrgArcs, EnDelArchives, EnCpyProp};
    // A move keeps Cancel in front. The first entry also gets the focus below, so this swap
    // decides which button a plain Enter presses at the start.
    if (copy)
        order.swapItemsAt(0, 1);
    // Links each widget to its successor: 11 entries give 10 pairs, and i + 1 stops the loop
    // before it reads past the end.
    for (int i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order[i], order[i + 1]);
    order.first()->setFocus();

    const auto& profile = m_ctx.op.ReportProfile;
    // Both counts must agree: at least one selected item in the view, and at least one archive or
    // message in the report profile.
    if (m_request.selectedItemCount >= 1 && (profile.SelArchives > 0 || profile.SelMessages >= 1)) {
        const bool fromLeft = m_request.activeView == 0;
        CMSrc->setText(GetArcMsgCountText(m_ctx.op.ReportProfile) + verb + u" von\n"_s
                       + fullPathOf(fromLeft ? m_ctx.session.LeftArchive : m_ctx.session.RightArchive) + u"\nnach"_s);
        // The target is the pane that is not active. With activeView 0 the source is LeftArchive
        // and the field proposes RightArchive; any other value swaps the two.
        CMDst->setText(fullPathOf(fromLeft ? m_ctx.session.RightArchive : m_ctx.session.LeftArchive));
        return;
    }
    if (m_ctx.ui)
        m_ctx.ui->msgBox(u"Es sind keine Objekte zum "_s + first.toUpper() + rest + u" markiert"_s,
                         VbMsg::OKOnly | VbMsg::Exclamation, u"Fehler"_s);
    // Set even when there is no UI to show the box, so run() returns Rejected without opening the
    // dialog.
    m_refused = true;
}

void MOXCopyMoveDialogBox::CreateToolTips()
{
    InitToolTips(this, m_toolTips, m_ctx.settings);
    const std::pair<QWidget*, QString> tips[] = {
        {CMDst, u"Zielarchiv"_s},
        {SrcArc, u"Anderes Zielarchiv wählen"_s},
        {EnCopyOnlyArcs, u"Es wird nur die Archivstruktur ohne Nachrichten kopiert."_s},
        {EnLinkedArcs,
         u"Verknüpfte Archive werden nicht als Verknüpung kopiert sondern deren Inhalt wird kopieren/verschoben"_s},
        {EnDblArcNames,
         u"Vorhandene Archive mit gleichem Anzeigenamen werden nicht neu angelegt sondern der Inhalt in das "
         u"vorhandene Archiv kopiert/verschoben. Groß- und Kleinschreibung wird berücksichtigt."_s},
        {EnSaveOrgArcs, u"Der Verzeichnisname des Quellarchivs wird im Zielarchiv beibehalten."_s},
        {EnDelArchives, u"Beim Verschieben wird die Quellarchiv-Struktur und nicht nur die Nachrichten gelöscht."_s},
        {EnCpyProp, u"Das Zielarchiv bekommt alle Eigenschaften des Quellarchivs."_s},
        {EnRoutings,
         u"Die Verteilerregeln werden mit kopiert/verschoben. Eine Anpassung an das Ziel wird nicht vorgenommen."_s},
    };
    // InitToolTips() may leave the pointer empty; the dialog then works without tips.
    if (m_toolTips)
        for (const auto& [control, text] : tips)
            m_toolTips->AddControl(control, text, false);
}

void MOXCopyMoveDialogBox::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The Enter key of the number pad arrives with KeypadModifier, so that flag is masked out.
    // Enter with Ctrl, Shift or Alt goes on to QDialog.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        QWidget* focused = focusWidget();
        // The comparison with the two buttons also proves the type for the cast below.
        if (focused == OKButton || focused == CancelButton)
            static_cast<QPushButton*>(focused)->click();
        // Plain Enter ends here even if neither button has the focus, so pressing it in the target
        // field does not start the operation.
        return;
    }
    QDialog::keyPressEvent(event);
}

void MOXCopyMoveDialogBox::okClicked()
{
    // The typed target goes only into this call, not into the worker's arguments, so it has to run
    // before the worker. On failure the dialog stays open with its text, and the options are still
    // unchanged.
    if (!OpenTargetArchive(m_ctx.session.DvSession, m_ctx.op, CMDst->text())) {
        if (m_ctx.ui)
            m_ctx.ui->msgBox(TargetArchiveText::Message.toString(), VbMsg::OKOnly | VbMsg::Critical,
                             TargetArchiveText::Title.toString());
        return;
    }
    auto& o = m_ctx.options;
    // Stored before the worker is built, because it is handed these same option objects.
    o.copyMove.CopyDelArcs = EnDelArchives->isChecked();
    o.copyMove.CopyOnlyArcs = EnCopyOnlyArcs->isChecked();
    o.copyMove.CopyDblArcNames = EnDblArcNames->isChecked();
    o.mailArchive.CopyLinkedArcs = EnLinkedArcs->isChecked();
    o.copyMove.CopySaveOrgArcs = EnSaveOrgArcs->isChecked();
    o.copyMove.CopyProperties = EnCpyProp->isChecked();
    o.copyMove.CopyRoutings = EnRoutings->isChecked();
    // Hidden first, so the dialog is out of the way while the worker runs inside this slot.
    // accept() follows only when the worker has returned, and sets the result that run() passes
    // on.
    hide();
    CopyMoveWorker(WorkerParts::of(m_ctx), m_ctx.options.copyMove, m_ctx.options.mailArchive, m_hooks)
        .CopyMoveBetweenViews(m_request);
    accept();
}
