/*
 * Holds four dialogs for archive maintenance: removing duplicate entries, removing circular
 * entries, blocking access to an archive's messages, and the offline migration. The first two show
 * a search result handed to their constructor; OK opens the archive again by the displayed path,
 * deletes, reports the count and errors, and refreshes the view. The expert dialog asks for the
 * current selection at each click and closes when it loses activation. These three mark the
 * application busy while they exist and release it in their destructors; the migration dialog does
 * not touch that state.
 */
#include "operations/widgets/repairdialogs.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/widgets/tooltips.h"
#include "dvhost/dvserver.h"
#include "operations/widgets/dialogparts.h"
#include "platform/core/errorlogport.h"
#include "platform/ui/uiport.h"
#include "platform/ui/widgets/tooltipdeluxe.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Returns the same pointer with its own type, so a widget can be created, named and assigned in
// one expression.
template <typename W>
W* named(W* w, const QString& name)
{
    w->setObjectName(name);
    return w;
}

// For values that are shown and can be selected but not edited. The delete slots below rely on
// this when they read the path back from the field.
QLineEdit* readOnlyField(QWidget* parent, const QString& name)
{
    auto* e = named(new QLineEdit(parent), name);
    e->setReadOnly(true);
    return e;
}

QPushButton* button(QWidget* parent, const QString& name, const QString& caption)
{
    return named(new QPushButton(caption, parent), name);
}

/** OK (default) and Abbrechen (cancel) at the bottom right. */
QHBoxLayout* okCancelRow(QPushButton* ok, QPushButton* cancel)
{
    // OK is the default button, so Enter triggers it from the read-only fields. Cancel has
    // autoDefault off and therefore does not take over as default when it gets the focus.
    ok->setDefault(true);
    ok->setAutoDefault(true);
    cancel->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

/** The count row and OK (default) with Abbrechen (rejects) below it; the main window is busy meanwhile. */
void addCountAndButtons(QDialog* window, QVBoxLayout* root, QLabel* label, QLineEdit* count, QPushButton* ok,
                        QPushButton* cancel)
{
    count->setMaximumWidth(80);
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(count);
    row->addStretch(1);
    root->addLayout(row);
    root->addLayout(okCancelRow(ok, cancel));
    QObject::connect(cancel, &QPushButton::clicked, window, &QDialog::reject);
    // A side effect beyond layout: each dialog that calls this helper has to call SetReady(true)
    // in its destructor, as the two callers here do.
    SetBusy(1);
}

} // namespace

// ---- DelDblArcEntries

DelDblArcEntries::DelDblArcEntries(AppContext& ctx, const DoubleEntries& found, std::function<void()> refreshActiveView,
                                   QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_refresh(std::move(refreshActiveView))
{
    // found is not kept. Only its path and count survive, as field texts, and okClicked() later
    // reads the path from SrcArc.
    setObjectName(u"DelDblArcEntries"_s);
    setWindowTitle(u"Doppelte Archiveinträge löschen"_s);
    L_SrcArc = named(new QLabel(u"Doppelte Archiveinträge löschen von:"_s, this), u"L_SrcArc"_s);
    SrcArc = readOnlyField(this, u"SrcArc"_s);
    L_DblCnt = named(new QLabel(u"Anzahl der identischen Einträge:"_s, this), u"L_DblCnt"_s);
    DblCnt = readOnlyField(this, u"DblCnt"_s);
    OKButton = button(this, u"OKButton"_s, u"OK"_s);
    CancelButton = button(this, u"CancelButton"_s, u"Abbrechen"_s);
    auto* root = new QVBoxLayout(this);
    root->addWidget(L_SrcArc);
    root->addWidget(SrcArc);
    addCountAndButtons(this, root, L_DblCnt, DblCnt, OKButton, CancelButton);
    setMinimumWidth(460);
    connect(OKButton, &QPushButton::clicked, this, [this] { okClicked(); });

    AddToolTips(this, m_ctx.settings, m_toolTips,
                {{SrcArc, u"Archiv, dessen Mehrfacheinträge in \"Archive.dir\" entfernt werden sollen."_s},
                 {DblCnt, u"Anzahl der Einträge des ausgewählten Archivs in \"Archive.dir\"."_s}});
    SrcArc->setText(found.fullPath);
    DblCnt->setText(QString::number(found.count));
}

DelDblArcEntries::~DelDblArcEntries()
{
    // Done in the destructor body, while the controls that carry the tips still exist.
    InitToolTips(this, m_toolTips, false);
    SetReady(true);
}

// Opens the archive anew by path, deletes the surplus entries, reports, and then refreshes the
// view before the dialog ends as accepted.
void DelDblArcEntries::okClicked()
{
    DvServer& server = m_ctx.session.DvSession;
    auto archive = server.GetArchive(SrcArc->text());
    // The archive may have changed since the search. If it cannot be opened or is a link, nothing
    // is deleted and the dialog stays open.
    if (!archive || archive->IsLink())
        return;
    // ErrorCount keeps running across operations, so the errors of this deletion are a difference:
    // 4 before and 6 after means 2. The reading has to be taken before the delete call.
    const qint32 errorsBefore = m_ctx.op.ErrorCount;
    const int count = DeleteDoubleArchiveEntries(server, archive->ArchiveID().value_or(QString()));
    const int errors = m_ctx.op.ErrorCount - errorsBefore;
    m_ctx.ui->msgBox(DoubleEntriesRemovedText(count, errors),
                     (errors > 0 ? VbMsg::Exclamation : VbMsg::Information) | VbMsg::OKCancel, u"Fertig"_s);
    hide();
    // The callback is optional; calling an empty std::function would throw std::bad_function_call.
    if (m_refresh)
        m_refresh();
    accept();
}

// ---- DelCircArcEntries

DelCircArcEntries::DelCircArcEntries(AppContext& ctx, const CircularEntries& found,
                                     std::function<void()> refreshActiveView, QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_refresh(std::move(refreshActiveView))
{
    setObjectName(u"DelCircArcEntries"_s);
    setWindowTitle(u"Zirkulare Archiveinträge suchen / entfernen"_s);
    L_SrcArc = named(new QLabel(u"Zirkulare Archiveinträge entfernen aus:"_s, this), u"L_SrcArc"_s);
    SrcArc = readOnlyField(this, u"SrcArc"_s);
    L_ListCircRef = named(new QLabel(u"Gefundene zirkulare Referenzen:"_s, this), u"L_ListCircRef"_s);
    ListCircRef = named(new QPlainTextEdit(this), u"ListCircRef"_s);
    ListCircRef->setReadOnly(true);
    // Without wrapping, each reference keeps its own line and the indent of the child lines under
    // their parent stays readable.
    ListCircRef->setLineWrapMode(QPlainTextEdit::NoWrap);
    L_DblCnt = named(new QLabel(u"Anzahl:"_s, this), u"L_DblCnt"_s);
    DblCnt = readOnlyField(this, u"DblCnt"_s);
    OKButton = button(this, u"OKButton"_s, u"OK"_s);
    CancelButton = button(this, u"CancelButton"_s, u"Abbrechen"_s);
    auto* root = new QVBoxLayout(this);
    root->addWidget(L_SrcArc);
    root->addWidget(SrcArc);
    root->addWidget(L_ListCircRef);
    root->addWidget(ListCircRef, 1);
    addCountAndButtons(this, root, L_DblCnt, DblCnt, OKButton, CancelButton);
    resize(560, 380);
    connect(OKButton, &QPushButton::clicked, this, [this] { okClicked(); });

    AddToolTips(
        this, m_ctx.settings, m_toolTips,
        {{SrcArc, u"Archiv, dessen zirkulare Enträge in \"Archive.dir\" entfernt werden sollen."_s},
         {DblCnt, u"Anzahl der zirkularen Einträge des ausgewählten Archivs und aller Subarchive."_s},
         {ListCircRef, u"Liste der zirkluaren Referenzen im gewählten Archiv und allen Subarchiven.\r\n"
                       u"Notation:\r\n+Parent: <Archiv> = Hostarchiv\r\n  ---Child: <Archiv> = zirkulare Referenz"_s}});
    SrcArc->setText(found.fullPath);
    // replace() changes the string it is called on, so it works on a copy; found is const.
    ListCircRef->setPlainText(QString(found.listText).replace(u"\r\n"_s, u"\n"_s));
    DblCnt->setText(QString::number(found.count));
}

DelCircArcEntries::~DelCircArcEntries()
{
    InitToolTips(this, m_toolTips, false);
    SetReady(true);
}

// Checks the archive, asks for confirmation, deletes and reports. Each early return leaves the
// dialog open with nothing deleted.
void DelCircArcEntries::okClicked()
{
    DvServer& server = m_ctx.session.DvSession;
    UiPort& ui = *m_ctx.ui;
    auto archive = server.GetArchive(SrcArc->text());
    // Two cases share one message. For a link the text names its path; if the archive could not be
    // opened there is no object to ask, so the path part stays empty.
    if (!archive || archive->IsLink()) {
        const QString text = u"Das Archiv \r\n"_s + (archive ? archive->FullPath().value_or(QString()) : QString())
                             + u"\r\n ist ein Link oder es liegt ein Zugriffsfehler vor."_s;
        // The box cannot tell the two apart; the log keeps what the object API answered.
        if (!archive)
            WriteErrorLogFailure(text, archive.error());
        ui.msgBox(text, VbMsg::Critical | VbMsg::OKOnly, u"Abbruch"_s);
        return;
    }
    // Read once before the deletion, so the question and the final report name the same path.
    const QString fullPath = archive->FullPath().value_or(QString());
    // DefaultButton2 puts the default on No, so a hasty Enter deletes nothing. Any answer other
    // than Yes ends the slot.
    if (ui.msgBox(u"Alle zirkularen Referenzen im Archiv \r\n"_s + fullPath + u"\r\nlöschen?"_s,
                  VbMsg::YesNo | VbMsg::Question | VbMsg::DefaultButton2, u"Löschen"_s)
        != VbMsg::Yes)
        return;
    // The wait display covers only the deletion. It is switched off before the report box, which
    // waits for the user.
    ShowWait(true, u"Zirkulare Referenzen löschen"_s);
    // Same difference method as in DelDblArcEntries: only errors added during this run decide
    // between the warning and the information icon.
    const qint32 errorsBefore = m_ctx.op.ErrorCount;
    const int count = DeleteCircularEntries(server, archive->ArchiveID().value_or(QString()));
    const int errors = m_ctx.op.ErrorCount - errorsBefore;
    ShowWait(false);
    ui.msgBox(CircularEntriesRemovedText(count, fullPath, errors),
              (errors > 0 ? VbMsg::Exclamation : VbMsg::Information) | VbMsg::OKCancel, u"Fertig"_s);
    hide();
    if (m_refresh)
        m_refresh();
    accept();
}

// ---- ExpertTools

ExpertTools::ExpertTools(AppContext& ctx, std::function<RepairSelection()> selection, QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_selection(std::move(selection))
{
    setObjectName(u"ExpertTools"_s);
    setWindowTitle(u"Experten-Tools"_s);
    L_RenArcDat = named(new QLabel(this), u"L_RenArcDat"_s);
    // Fixes the format, so Qt does not guess from the content whether the label is rich text.
    L_RenArcDat->setTextFormat(Qt::PlainText);
    HideArcItems = button(this, u"HideArcItems"_s, u"Ausführen"_s);
    CancelButton = button(this, u"CancelButton"_s, u"Beenden"_s);
    // With autoDefault off on both buttons, neither becomes the default just by getting the focus,
    // so the tool is not started by a stray Enter.
    HideArcItems->setAutoDefault(false);
    CancelButton->setAutoDefault(false);
    auto* tool = new QHBoxLayout;
    tool->addWidget(L_RenArcDat, 1);
    tool->addWidget(HideArcItems, 0, Qt::AlignVCenter);
    auto* end = new QHBoxLayout;
    end->addStretch(1);
    end->addWidget(CancelButton);
    auto* root = new QVBoxLayout(this);
    root->addLayout(tool);
    root->addLayout(end);
    connect(HideArcItems, &QPushButton::clicked, this, [this] {
        // The command's own boxes take the focus; that is no reason to close.
        m_running = true;
        // The selection is fetched at the click and not when the dialog opens, so the command
        // works on what is selected at that moment.
        if (m_selection)
            ToggleArchiveContentAccess(m_ctx, m_selection());
        // From here on, losing activation closes the dialog again; see event().
        m_running = false;
    });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // Released by SetReady(true) in the destructor.
    SetBusy(2);
    AddToolTips(this, m_ctx.settings, m_toolTips,
                {{L_RenArcDat, u"Archive.dat umbenennen um schnell den Zugriff auf die Nachrichten im Archiv zu "
                               u"unterbinden. Sinnvolle Anwendung: Extrem große Archive."_s}});
    L_RenArcDat->setText(u"Zugriff auf Nachrichten durch DvHost\nund API verhindern"_s);
}

ExpertTools::~ExpertTools()
{
    InitToolTips(this, m_toolTips, false);
    SetReady(true);
}

bool ExpertTools::event(QEvent* e)
{
    // Closes the dialog when another window becomes active. m_running holds this back while the
    // command shows its boxes, and isVisible() skips a dialog that is already hidden, since hiding
    // can itself cause a deactivation.
    if (e->type() == QEvent::WindowDeactivate && !m_running && isVisible())
        reject();
    // The event is passed on in either case, so QDialog's own handling still takes place.
    return QDialog::event(e);
}

// ---- MigrationDialog

MigrationDialog::MigrationDialog(UiPort& ui, MigrationSettings settings, QWidget* parent)
    : QDialog(parent)
    , m_ui(ui)
    , m_settings(std::move(settings))
{
    setObjectName(u"MigrationDialog"_s);
    setWindowTitle(u"Offline-Migration"_s);
    InpOldPrefix = readOnlyField(this, u"InpOldPrefix"_s);
    InpNewPrefix = readOnlyField(this, u"InpNewPrefix"_s);
    InpStartFolder = readOnlyField(this, u"InpStartFolder"_s);
    // Read from the member: settings was moved from in the initialiser list and no longer has
    // defined content.
    InpOldPrefix->setText(m_settings.oldPrefix);
    InpNewPrefix->setText(m_settings.newPrefix);
    InpStartFolder->setText(m_settings.startFolder);
    BtnStartMig = button(this, u"BtnStartMig"_s, u"Migration starten"_s);
    auto* form = new QFormLayout;
    form->addRow(u"Alter Pfadanfang:"_s, InpOldPrefix);
    form->addRow(u"Neuer Pfadanfang:"_s, InpNewPrefix);
    form->addRow(u"Startverzeichnis:"_s, InpStartFolder);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(BtnStartMig);
    auto* root = new QVBoxLayout(this);
    root->addLayout(form);
    root->addLayout(row);
    setMinimumWidth(520);
    // Runs with m_settings, not with the field texts; the fields are read-only, so both agree. The
    // slot does not close the dialog, and m_ui must outlive it because it is held by reference.
    connect(BtnStartMig, &QPushButton::clicked, this, [this] { RunMigration(m_ui, m_settings); });
}
