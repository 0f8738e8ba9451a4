/*
 * Lets the user change which archives notifiers watch, through two dialogs. The first only
 * collects a path and two flags and hands them to a callback, while the second edits the list of
 * one user's dvremind.ini. For that one the file is loaded first, the window turns stored folders
 * into readable archive paths, and saving turns them back into folders. Both dialogs share the
 * application's busy state, which is taken before or while they are built and given back once when
 * they finish.
 */
#include "rights/widgets/notifierwindows.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/pathtext.h"
#include "common/widgets/tooltips.h"
#include "dvhost/dvserver.h"
#include "platform/ui/uiport.h"
#include "platform/ui/widgets/tooltipdeluxe.h"
#include "rights/notifier.h"
#include "rights/widgets/dialogparts.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Gives the file's path for messages, with one slash between folder and name: "//srv/a" and
// "//srv/a/" both end as "//srv/a/dvremind.ini".
QString remindFileText(const QString& folder)
{
    return folder.endsWith(u'/') ? folder + u"dvremind.ini"_s : folder + u"/dvremind.ini"_s;
}

} // namespace

// Takes the busy state itself, so a built dialog has to end through done() to release it. Either
// callback may be empty; its button then does nothing.
RemindCfg::RemindCfg(const Settings& settings, Apply apply, ArchivePicker pick, QWidget* parent)
    : QDialog(parent)
    , m_apply(std::move(apply))
    , m_pick(std::move(pick))
{
    SetBusy(2);
    setObjectName(u"RemindCfg"_s);
    setWindowTitle(u"Notifier Konfiguration"_s);
    L_NewRemind = named(new QLabel(u"Neue Überwachung :"_s, this), u"L_NewRemind"_s);
    InpNewRemind = named(new QLineEdit(this), u"InpNewRemind"_s);
    InpNewRemind->setMinimumWidth(320);
    SrcArc = named(new QToolButton(this), u"SrcArc"_s);
    SrcArc->setText(u"…"_s);
    EnAdd = named(new QRadioButton(u"Hinzufügen / Ändern"_s, this), u"EnAdd"_s);
    EnDel = named(new QRadioButton(u"Löschen"_s, this), u"EnDel"_s);
    EnActState = named(new QCheckBox(u"Aktiv setzen"_s, this), u"EnActState"_s);
    L_Hint = named(new QLabel(u"Das ausgewählte Archiv wird in die Notifier-Konfigurationen aller markierten Benutzer "
                              u"aufgenommen bzw. aus ihnen gelöscht."_s,
                              this),
                   u"L_Hint"_s);
    L_Hint->setWordWrap(true);
    OKButton = named(new QPushButton(u"OK"_s, this), u"OKButton"_s);
    CancelButton = named(new QPushButton(u"Abbrechen"_s, this), u"CancelButton"_s);
    OKButton->setDefault(true);

    auto* top = new QVBoxLayout(this);
    auto* field = new QHBoxLayout;
    field->addWidget(L_NewRemind);
    field->addWidget(InpNewRemind, 1);
    field->addWidget(SrcArc);
    top->addLayout(field);
    auto* choice = new QHBoxLayout;
    choice->addWidget(EnAdd);
    choice->addWidget(EnDel);
    choice->addStretch(1);
    choice->addWidget(EnActState);
    top->addLayout(choice);
    top->addWidget(L_Hint);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    top->addLayout(buttons);

    connect(SrcArc, &QToolButton::clicked, this, [this] {
        if (!m_pick)
            return;
        // The current text is the picker's start path, and a cancelled pick leaves that text
        // untouched.
        if (const auto chosen = m_pick(InpNewRemind->text()))
            InpNewRemind->setText(*chosen);
    });
    connect(OKButton, &QPushButton::clicked, this, [this] {
        // The removal flag comes from EnDel alone: the two radio buttons share a parent and
        // exclude each other, so an unchecked EnDel means add or change. The active flag is passed
        // along in both cases.
        if (m_apply)
            m_apply(InpNewRemind->text(), EnActState->isChecked(), EnDel->isChecked());
    });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    CreateToolTips(settings);
    EnAdd->setChecked(true);
    EnActState->setChecked(true);
}

// Defined here because the header only declares clsToolTipDeluxe; the unique_ptr needs the
// complete type to delete it.
RemindCfg::~RemindCfg() = default;

// Has to run after the widgets are created, since their member pointers are null until then.
void RemindCfg::CreateToolTips(const Settings& settings)
{
    InitToolTips(this, m_toolTips, settings);
    AddToolTips(
        m_toolTips,
        {
            {InpNewRemind, u"Dieser Archiveintrag wird in die Notifier der markierten Benutzerarchive eingetragen."_s},
            {SrcArc, u"Archiv auswählen"_s},
            {EnAdd,
             u"Das ausgewählte Archiv wird zur Notifier-Konfiguration hinzugefügt oder der Status wird geändert."_s},
            {EnDel, u"Das ausgewählte Archiv wird aus der Notifier-Konfiguration gelöscht."_s},
            {EnActState, u"Legt den Aktivierungsstatus des neuen oder geänderten Notifier-Eintrages fest."_s},
        });
}

// Accepting, rejecting and closing the visible window all arrive here. m_unloaded makes a second
// call skip the tooltip and busy steps, so the busy state is released just once per dialog.
void RemindCfg::done(int result)
{
    if (!m_unloaded) {
        m_unloaded = true;
        InitToolTips(this, m_toolTips, false);
        SetReady(true);
    }
    QDialog::done(result);
}

// Fills the list from the entries already read and keeps the file's lines for saving. It does not
// take the busy state, although done() releases it; the caller has to set it first. ctx and ui are
// held by reference and must outlive the window.
UserReminder::UserReminder(AppContext& ctx, UiPort& ui, const QString& userFolder, const QStringList& lines,
                           const QList<RemindIni::Entry>& entries, ArchivePicker pick, QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_ui(ui)
    , m_folder(userFolder)
    , m_lines(lines)
    , m_pick(std::move(pick))
{
    setObjectName(u"UserReminder"_s);
    auto* top = new QVBoxLayout(this);
    auto* bar = new QMenuBar(this);
    auto* file = bar->addMenu(u"&Datei"_s);
    file->setObjectName(u"MnFile"_s);
    MnSaveReminder = named(file->addAction(u"&Speichern"_s), u"MnSaveReminder"_s);
    MnExit = named(file->addAction(u"&Beenden"_s), u"MnExit"_s);
    auto* edit = bar->addMenu(u"&Bearbeiten"_s);
    edit->setObjectName(u"MnEdit"_s);
    MnAddArc = named(edit->addAction(u"&Archiv hinzufügen"_s), u"MnAddArc"_s);
    MnDelArc = named(edit->addAction(u"&Archiv löschen"_s), u"MnDelArc"_s);
    top->setMenuBar(bar);

    ArcList = named(new QTreeWidget(this), u"ArcList"_s);
    ArcList->setColumnCount(1);
    ArcList->setHeaderLabels({u"Überwachte Archive"_s});
    ArcList->setRootIsDecorated(false);
    ArcList->setSelectionMode(QAbstractItemView::SingleSelection);
    ArcList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ArcList->header()->setStretchLastSection(true);
    // With sorting on, a new item lands at its alphabetical place, so code below works with item
    // pointers and not with assumed rows.
    ArcList->setSortingEnabled(true);
    ArcList->sortByColumn(0, Qt::AscendingOrder);
    top->addWidget(ArcList);
    resize(480, 320);

    const DvServer& server = m_ctx.session.DvSession;
    for (const RemindIni::Entry& e : entries) {
        const auto archive = server.GetArchive(e.folder);
        // A failed lookup is turned into an empty path, so one test covers no archive, no path and
        // an empty path; the stored folder is then shown instead.
        const auto path = archive ? archive->FullPath() : DvResult<QString>(QString());
        addEntry(path && !path->isEmpty() ? *path : e.folder, e.active);
    }
    // Only the user's ticking counts as a change, not the filling above.
    connect(ArcList, &QTreeWidget::itemChanged, this, [this] { m_changed = true; });
    connect(MnSaveReminder, &QAction::triggered, this, &UserReminder::SaveChanges);
    connect(MnExit, &QAction::triggered, this, [this] {
        SaveChanges();
        accept();
    });
    connect(MnAddArc, &QAction::triggered, this, &UserReminder::addArchive);
    connect(MnDelArc, &QAction::triggered, this, &UserReminder::deleteArchive);
}

UserReminder::~UserReminder() = default;

// The tick is set before the item joins the tree, so adding it raises no itemChanged. Callers that
// add on the user's behalf must set m_changed themselves. The tree owns the returned item.
QTreeWidgetItem* UserReminder::addEntry(const QString& text, bool active)
{
    auto* item = new QTreeWidgetItem({text});
    item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
    item->setCheckState(0, active ? Qt::Checked : Qt::Unchecked);
    ArcList->addTopLevelItem(item);
    return item;
}

void UserReminder::AddNewReminderEntry(const QString& path)
{
    QTreeWidgetItem* item = addEntry(path, true);
    ArcList->setCurrentItem(item);
    ArcList->scrollToItem(item);
    m_changed = true;
}

void UserReminder::addArchive()
{
    const QTreeWidgetItem* current = ArcList->currentItem();
    if (m_pick)
        if (const auto chosen = m_pick(current ? current->text(0) : QString()))
            AddNewReminderEntry(*chosen);
    m_changed = true;
}

void UserReminder::deleteArchive()
{
    QTreeWidgetItem* current = ArcList->currentItem();
    if (!current)
        return;
    // No is the default button, so a hasty Enter keeps the entry.
    if (m_ui.msgBox(u"Archive "_s + current->text(0) + u" aus der Überwachung entfernen ?"_s,
                    VbMsg::YesNo | VbMsg::Question | VbMsg::DefaultButton2, u"Löschen"_s)
        != VbMsg::Yes)
        return;
    // Deleting the item also takes it out of the tree. That raises no itemChanged, hence the
    // explicit mark.
    delete current;
    m_changed = true;
}

// Reverses the lookup of the constructor: the shown path is resolved to its archive, whose
// normalized ID is stored as the folder. Text that finds no archive or yields an empty ID is
// returned as it stands, so an unresolved entry keeps its stored folder.
QList<RemindIni::Entry> UserReminder::entries() const
{
    QList<RemindIni::Entry> out;
    const DvServer& server = m_ctx.session.DvSession;
    for (int i = 0; i < ArcList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = ArcList->topLevelItem(i);
        const QString text = item->text(0);
        const auto archive = server.GetArchive(text);
        const auto id = archive ? archive->ArchiveID() : DvResult<QString>(QString());
        out.append({id && !id->isEmpty() ? NormalizeUncPath(*id) : text, item->checkState(0) == Qt::Checked});
    }
    return out;
}

// Clears the change mark only after a successful write. Answering No keeps both the edits and the
// mark, so the next call asks again.
void UserReminder::SaveChanges()
{
    if (!m_changed)
        return;
    if (m_ui.msgBox(u"Änderungen speichern ?"_s, VbMsg::YesNo | VbMsg::Question | VbMsg::DefaultButton2, u"Speichern"_s)
        != VbMsg::Yes)
        return;
    if (!SaveUserRemindFile(m_ctx.session.DvSession, m_folder, m_lines, entries())) {
        // The edits are not on disk yet: they stay marked, so leaving asks again.
        m_ui.msgBox(u"Fehler beim Erstellen von "_s + remindFileText(m_folder), VbMsg::Critical, u"Fehler"_s);
        return;
    }
    m_changed = false;
}

// Releases the busy state that EditUserNotifier took, once even when called repeatedly.
void UserReminder::done(int result)
{
    if (!m_unloaded) {
        m_unloaded = true;
        SetReady(true);
    }
    QDialog::done(result);
}

// Returns only after the modal editor has closed. The exits before the window exists must call
// SetReady themselves; from then on UserReminder::done() does it.
void EditUserNotifier(AppContext& ctx, UiPort& ui, const QString& userFolder, ArchivePicker pick, QWidget* parent)
{
    SetBusy(2);
    const QString folder = NormalizeUncPath(userFolder);
    UserRemindFile file = LoadUserRemindFile(folder);
    QString caption = u"Notifier "_s;
    const auto user = ctx.session.DvSession.GetArchive(folder);
    // An unknown user or a failed path gives an empty text and leads to the fallback. That strips
    // trailing slashes first: "//srv/arc/user1/" becomes "user1", while the last section of the
    // unstripped text would be empty.
    const QString userPath = user ? user->FullPath().value_or(QString()) : QString();
    // Without the user's archive the folder's own name stands in the caption.
    caption += userPath.isEmpty() ? QString(folder).remove(QRegularExpression(u"[/\\\\]+$"_s)).section(u'/', -1)
                                  : userPath.section(u'/', -1);
    if (file.status == UserRemindFile::Failed) {
        ui.msgBox(u"Fehler beim Öffnen von "_s + remindFileText(folder), VbMsg::Critical, u"Fehler"_s);
        SetReady(true);
        return;
    }
    if (file.status == UserRemindFile::Missing) {
        if (ui.msgBox(u"DVREMIND.INI existiert nicht. Neu anlegen ?"_s, VbMsg::YesNo | VbMsg::Question, u"Neu"_s)
            != VbMsg::Yes) {
            SetReady(true);
            return;
        }
        // The new file exists only in memory here. It reaches the disk through SaveChanges, so
        // leaving without a change creates nothing.
        file.lines = RemindIni::DefaultLines(ctx.session.ServerName);
        caption += u" Neu"_s;
    }
    UserReminder window(ctx, ui, folder, file.lines, file.entries, std::move(pick), parent);
    window.setWindowTitle(caption);
    window.exec();
}
