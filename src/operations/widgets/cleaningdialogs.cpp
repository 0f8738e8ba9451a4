/*
 * Provides three dialogs that start bulk work on messages: cleaning by criteria, changing
 * properties, and emptying the trash folders of all users. The first two fill their fields from
 * the shared MaintenanceOptions, write them back on OK, run a CleanWorker on those options with
 * the stored request and then refresh the active view. The trash dialog keeps no options and hands
 * its checkbox straight to a TrashWorker. The workers are called from the OK handlers after the
 * window is hidden, and accept() follows once they return. ArcCleanDialog checks the selection
 * while it is being built, so it has to be shown through run(), which honours a refusal.
 */
#include "operations/widgets/cleaningdialogs.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/pathtext.h"
#include "common/widgets/tooltips.h"
#include "operations/maintenanceoptions.h"
#include "operations/widgets/dialogparts.h"
#include "platform/text/vbformat.h"
#include "platform/ui/uiport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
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

// The position of a text is the link code stored in CleanAndOr: 0 for "Und", 1 for "Oder", 2 for
// "Und nicht", 3 for "Oder nicht". Reordering the texts would change the meaning of stored
// criteria.
constexpr QStringView LinkTexts[] = {u"Und", u"Oder", u"Und nicht", u"Oder nicht"};

QLineEdit* makeField(QWidget* parent, QStringView name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name.toString());
    return e;
}

QLabel* makeLabel(QWidget* parent, QStringView name, QStringView caption, QWidget* buddy)
{
    auto* l = new QLabel(caption.toString(), parent);
    l->setObjectName(name.toString());
    l->setBuddy(buddy);
    return l;
}

QGroupBox* makeFrame(QWidget* parent, QStringView name, QStringView caption)
{
    auto* g = new QGroupBox(caption.toString(), parent);
    g->setObjectName(name.toString());
    return g;
}

// An invalid date means that no limit is set and shows as an empty field; readDate turns the empty
// field back into an invalid date.
QString dateText(const QDateTime& d) { return d.isValid() ? Vb::ShortDate(d.date()) : QString(); }

/** The date of a field, or the box's text when it is no date. */
std::optional<QDateTime> readDate(QLineEdit* field, QString& error)
{
    // There are three outcomes: blank text gives an engaged optional holding an invalid date, a
    // readable date gives that date, and other text gives nullopt with the message in error.
    // Callers must therefore test the optional for failure, not the date for validity.
    const QString text = field->text();
    if (text.trimmed().isEmpty())
        return QDateTime();
    if (auto d = Vb::CDate(text.trimmed()))
        return *d;
    error = u"Typen unverträglich"_s;
    return std::nullopt;
}

} // namespace

// ArcCleanDialog

ArcCleanDialog::ArcCleanDialog(AppContext& ctx, CopyMoveRequest request, CleanHooks hooks, std::function<QDate()> today,
                               QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_request(std::move(request))
    , m_hooks(std::move(hooks))
    , m_today(std::move(today))
{
    // The current day is a function so that a caller can supply a fixed one; ageChosen calls it at
    // the moment of choice, not when the dialog opens.
    if (!m_today)
        m_today = [] { return QDate::currentDate(); };
    setObjectName(u"ArcCleanDialog"_s);
    setWindowTitle(u"Nachrichten bereinigen"_s);

    F_Opt = makeFrame(this, u"F_Opt", u"Bereinigungskriterien");
    F_Date = makeFrame(F_Opt, u"F_Date", u"Datum");
    F_Status = makeFrame(F_Opt, u"F_Status", u"Status");
    F_Addr = makeFrame(F_Opt, u"F_Addr", u"Adressen");
    F_Cont = makeFrame(F_Opt, u"F_Cont", u"Inhalt");
    // Indexes 0, 3 and 6 link whole sections, 1 and 2 the status boxes, 4 and 5 the address
    // fields, and 7 subject and content. The object names count from one, so AndOr[0] is "AndOr1".
    // The boxes start as children of F_Opt, and the layouts that take them in below give them
    // their final parent.
    for (int i = 0; i < 8; ++i) {
        auto* box = new QComboBox(F_Opt);
        box->setObjectName(u"AndOr"_s + QString::number(i + 1));
        box->setEditable(true);
        // The boxes accept typing, but typed text must not become a new entry, because an entry's
        // position is its stored code.
        box->setInsertPolicy(QComboBox::NoInsert);
        const bool section = i == 0 || i == 3 || i == 6;
        // The section links in light blue, the links inside a section in light yellow.
        box->setStyleSheet(section ? u"QComboBox { background-color: rgb(192, 192, 255); }"_s
                                   : u"QComboBox { background-color: rgb(255, 255, 192); }"_s);
        box->setMinimumContentsLength(9);
        AndOr[size_t(i)] = box;
    }

    InpStartDate = makeField(F_Date, u"InpStartDate");
    InpEndDate = makeField(F_Date, u"InpEndDate");
    InpAge = new QComboBox(F_Date);
    InpAge->setObjectName(u"InpAge"_s);
    InpAge->setEditable(true);
    InpAge->setInsertPolicy(QComboBox::NoInsert);
    InpAge->setMinimumContentsLength(10);
    auto* dateRow = new QHBoxLayout(F_Date);
    dateRow->addWidget(makeLabel(F_Date, u"L_Start", u"Von", InpStartDate));
    dateRow->addWidget(InpStartDate);
    dateRow->addWidget(makeLabel(F_Date, u"L_End", u"Bis", InpEndDate));
    dateRow->addWidget(InpEndDate);
    dateRow->addWidget(makeLabel(F_Date, u"L_Age", u"Älter als", InpAge));
    dateRow->addWidget(InpAge);

    EnViewed = MakeOptionBox(F_Status, u"EnViewed", u"gelesen");
    EnUnviewed = MakeOptionBox(F_Status, u"EnUnviewed", u"ungelesen");
    EnErrors = MakeOptionBox(F_Status, u"EnErrors", u"mit Fehler");
    auto* statusRow = new QHBoxLayout(F_Status);
    statusRow->addWidget(EnViewed);
    statusRow->addWidget(AndOr[1]);
    statusRow->addWidget(EnUnviewed);
    statusRow->addWidget(AndOr[2]);
    statusRow->addWidget(EnErrors);
    statusRow->addStretch();

    InpFrom = makeField(F_Addr, u"InpFrom");
    InpTo = makeField(F_Addr, u"InpTo");
    InpRout = makeField(F_Addr, u"InpRout");
    auto* addr = new QGridLayout(F_Addr);
    addr->addWidget(makeLabel(F_Addr, u"L_From", u"Von", InpFrom), 0, 0);
    addr->addWidget(InpFrom, 0, 1);
    addr->addWidget(AndOr[4], 0, 2);
    addr->addWidget(makeLabel(F_Addr, u"L_To", u"An", InpTo), 1, 0);
    addr->addWidget(InpTo, 1, 1);
    addr->addWidget(AndOr[5], 1, 2);
    addr->addWidget(makeLabel(F_Addr, u"L_Rout", u"Verteilerkennung", InpRout), 2, 0);
    addr->addWidget(InpRout, 2, 1);

    InpSubject = makeField(F_Cont, u"InpSubject");
    InpContent = makeField(F_Cont, u"InpContent");
    auto* cont = new QGridLayout(F_Cont);
    cont->addWidget(makeLabel(F_Cont, u"L_Subject", u"Betreff", InpSubject), 0, 0);
    cont->addWidget(InpSubject, 0, 1);
    cont->addWidget(AndOr[7], 0, 2);
    cont->addWidget(makeLabel(F_Cont, u"L_Content", u"Nachricht", InpContent), 1, 0);
    cont->addWidget(InpContent, 1, 1);
    // The label columns line up across the two frames.
    const int labelWidth = fontMetrics().horizontalAdvance(u"Verteilerkennung"_s) + 8;
    addr->setColumnMinimumWidth(0, labelWidth);
    cont->setColumnMinimumWidth(0, labelWidth);
    cont->setColumnMinimumWidth(2, AndOr[4]->sizeHint().width());

    // A section link sits at the right end above the frame it joins to what comes before.
    auto* frames = new QVBoxLayout(F_Opt);
    auto sectionLink = [frames](QComboBox* link) {
        auto* row = new QHBoxLayout;
        row->addStretch();
        row->addWidget(link);
        frames->addLayout(row);
    };
    frames->addWidget(F_Date);
    sectionLink(AndOr[0]);
    frames->addWidget(F_Status);
    sectionLink(AndOr[3]);
    frames->addWidget(F_Addr);
    sectionLink(AndOr[6]);
    frames->addWidget(F_Cont);

    MakeDeleteButtons(this, CancelButton, OkButton);
    GetButton = MakeDialogButton(this, u"GetButton", u"Übernehmen");
    ResetButton = MakeDialogButton(this, u"ResetButton", u"Löschen");
    // Enter in a criteria field must not take over or reset the criteria, so these two buttons
    // give up the auto-default role that a QDialog grants them.
    GetButton->setAutoDefault(false);
    ResetButton->setAutoDefault(false);
    EnSubArcs = MakeOptionBox(this, u"EnSubArcs", u"Subarchive einschließen");
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {OkButton, CancelButton, GetButton, ResetButton})
        buttons->addWidget(b);
    buttons->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(F_Opt, 1);
    top->addLayout(buttons);
    auto* root = new QVBoxLayout(this);
    root->addLayout(top);
    root->addWidget(EnSubArcs);

    connect(OkButton, &QPushButton::clicked, this, &ArcCleanDialog::okClicked);
    // Loading straight after saving shows what was really stored, for example a date rewritten in
    // the short date format. If saving fails, the fields return to the stored values.
    connect(GetButton, &QPushButton::clicked, this, [this] {
        (void)SaveCleanOptions();
        (void)LoadCleanOptions();
    });
    // No is the preselected answer. A reset changes the controls alone; the stored criteria follow
    // with "Übernehmen" or OK.
    connect(ResetButton, &QPushButton::clicked, this, [this] {
        if (m_ctx.ui
            && m_ctx.ui->msgBox(u"Alle Bereinigungskriterien löschen?"_s,
                                VbMsg::YesNo | VbMsg::Question | VbMsg::DefaultButton2, u"Löschen"_s)
                   == VbMsg::Yes)
            ResetAllConditions();
    });
    // Only a chosen entry fills the end date; typing into the box does nothing.
    connect(InpAge, &QComboBox::activated, this, &ArcCleanDialog::ageChosen);

    Load();
}

ArcCleanDialog::~ArcCleanDialog()
{
    InitToolTips(this, m_toolTips, false);
    SetReady(true);
}

// The constructor has already shown the message when there is nothing to clean, so a refused
// dialog reports Rejected without opening.
int ArcCleanDialog::run() { return m_refused ? int(QDialog::Rejected) : exec(); }

// The link boxes have to be filled before LoadCleanOptions, which checks the stored codes against
// the number of entries. With empty boxes it would find every code out of range and select
// nothing.
void ArcCleanDialog::Load()
{
    CreateToolTips();
    InitAndOrControls();
    (void)LoadCleanOptions();
    InpAge->clear();
    // ageChosen passes the bare position to CalcDateDiff, so the order and number of entries are
    // part of the contract. Positions 0 to 30 are "1 Tag" to "31 Tage", and 31 to 54 are "1 Monat"
    // to "24 Monate". An entry added among the days would shift all the months.
    for (int i = 0; i <= 30; ++i)
        InpAge->addItem(QString::number(i + 1) + u" Tag"_s + (i > 0 ? u"e"_s : QString()));
    for (int m = 0; m < 24; ++m)
        InpAge->addItem(QString::number(m + 1) + u" Monat"_s + (m > 0 ? u"e"_s : QString()));
    // Qt selects the first entry when an empty box is filled, so without these two calls the box
    // would show "1 Tag" although no age was chosen.
    InpAge->setCurrentIndex(-1);
    InpAge->setEditText(QString());
    // With the focus here, the space bar presses Cancel and does not start the cleaning.
    CancelButton->setFocus();

    const auto& profile = m_ctx.op.ReportProfile;
    // A selection count alone is not enough: three selected items with SelArchives and SelMessages
    // both 0 are refused, while one counted archive or message lets them pass. The constructor
    // cannot cancel the dialog itself, so the result is kept in m_refused for run().
    if (m_request.selectedItemCount < 1 || (profile.SelArchives <= 0 && profile.SelMessages <= 0)) {
        if (m_ctx.ui)
            m_ctx.ui->msgBox(u"Es sind keine Objekte zum Bereinigen markiert"_s, VbMsg::OKOnly | VbMsg::Exclamation,
                             u"Fehler"_s);
        m_refused = true;
    }
}

void ArcCleanDialog::CreateToolTips()
{
    InitToolTips(this, m_toolTips, m_ctx.settings);
    // The pointer may still be null after InitToolTips, in which case the dialog works without
    // tips.
    if (!m_toolTips)
        return;
    const QList<std::pair<QWidget*, QString>> tips = {
        {InpStartDate, u"Nachrichten jünger als Anfangsdatum.\r\nLeer = alle Nachrichten bis Enddatum"_s},
        {InpEndDate, u"Nachrichten älter als Enddatum.\r\nLeer = alle Nachrichten ab Anfangsdatum"_s},
        {InpAge, u"Nachrichten älter als Auswahl, bezogen auf das aktuelle Datum"_s},
        {AndOr[0], u"Verknüpfung mit Sektion \"Status\""_s},
        {EnViewed, u"Gelesene Nachrichten"_s},
        {EnUnviewed, u"Ungelesene Nachrichten"_s},
        {EnErrors, u"Nachrichten mit Fehlerstatus"_s},
        {AndOr[3], u"Verknüpfung mit Sektion \"Adressen\""_s},
        {InpFrom, u"Absenderadresse"_s},
        {InpTo, u"Empfängeradresse"_s},
        {InpRout, u"Verteilerkennung"_s},
        {AndOr[6], u"Verknüpfung mit Sektion \"Inhalt\""_s},
        {InpSubject, u"Stichwort im Betreff. Mehrere Stichworte können mit \";\" getrennt angegeben werden."_s},
        {InpContent, u"Stichwort im Nachrichtentext. Mehrere Stichworte können mit \";\" getrennt angegeben werden."_s},
        {EnSubArcs, u"Subarchive mit bearbeiten"_s},
    };
    for (const auto& [control, text] : tips)
        m_toolTips->AddControl(control, text, false);
}

void ArcCleanDialog::InitAndOrControls()
{
    for (QComboBox* box : AndOr) {
        box->clear();
        for (QStringView t : LinkTexts)
            box->addItem(t.toString());
        box->setCurrentIndex(0);
    }
}

bool ArcCleanDialog::LoadCleanOptions()
{
    const MaintenanceOptions& o = *m_ctx.options.maintenance;
    InpStartDate->setText(dateText(o.CleanStartDate));
    InpEndDate->setText(dateText(o.CleanEndDate));
    EnViewed->setChecked(o.CleanViewed);
    EnUnviewed->setChecked(o.CleanUnviewed);
    EnErrors->setChecked(o.CleanErrors);
    InpFrom->setText(o.CleanFrom);
    InpTo->setText(o.CleanTo);
    InpRout->setText(o.CleanRout);
    InpSubject->setText(o.CleanSubject);
    InpContent->setText(o.CleanContent);
    EnSubArcs->setChecked(o.CleanSubArcs);
    for (size_t i = 0; i < AndOr.size(); ++i) {
        // A stored code outside the list selects nothing; with four entries, code 4 gives index -1
        // and an empty box. SaveCleanOptions then reports that box until a link is chosen.
        const int code = o.CleanAndOr[i];
        AndOr[i]->setCurrentIndex(code >= 0 && code < AndOr[i]->count() ? code : -1);
    }
    return true;
}

bool ArcCleanDialog::SaveCleanOptions()
{
    MaintenanceOptions& o = *m_ctx.options.maintenance;
    // Both dates are cleared before the fields are read, so a date left from an earlier run cannot
    // survive an unreadable entry. The function stops at the first error: after a bad start date
    // neither date is set, and the status, address and content criteria keep their former stored
    // values.
    o.CleanStartDate = QDateTime();
    o.CleanEndDate = QDateTime();
    QString error;
    auto start = readDate(InpStartDate, error);
    if (!start) {
        parameterError(error);
        return false;
    }
    o.CleanStartDate = *start;
    auto end = readDate(InpEndDate, error);
    if (!end) {
        parameterError(error);
        return false;
    }
    o.CleanEndDate = *end;
    o.CleanViewed = EnViewed->isChecked();
    o.CleanUnviewed = EnUnviewed->isChecked();
    o.CleanErrors = EnErrors->isChecked();
    o.CleanFrom = InpFrom->text();
    o.CleanTo = InpTo->text();
    o.CleanRout = InpRout->text();
    o.CleanSubject = InpSubject->text();
    o.CleanContent = InpContent->text();
    o.CleanSubArcs = EnSubArcs->isChecked();
    // The code comes from the visible text and not from currentIndex, because typing into an
    // editable box need not change the index. The match is exact and case-sensitive: "Oder" gives
    // 1, "oder" is refused. Links before a refused one are already stored by then.
    for (size_t i = 0; i < AndOr.size(); ++i) {
        // A typed word is no link: taken over, it would silently drop both sides of it.
        const int code = AndOr[i]->findText(AndOr[i]->currentText(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
        if (code < 0) {
            parameterError(u"Unbekannte Verknüpfung \""_s + AndOr[i]->currentText() + u"\""_s);
            return false;
        }
        o.CleanAndOr[i] = qint16(code);
    }
    return true;
}

void ArcCleanDialog::parameterError(const QString& text)
{
    if (m_ctx.ui)
        m_ctx.ui->msgBox(text, VbMsg::OKOnly | VbMsg::Critical, u"Parameterfehler"_s);
}

void ArcCleanDialog::ResetAllConditions()
{
    // Index 0 is "Und", the same start value that InitAndOrControls sets.
    for (QComboBox* box : AndOr)
        box->setCurrentIndex(0);
    for (QLineEdit* e : {InpStartDate, InpEndDate, InpFrom, InpTo, InpRout, InpSubject, InpContent})
        e->clear();
    for (QCheckBox* b : {EnViewed, EnUnviewed, EnErrors, EnSubArcs})
        b->setChecked(false);
}

// The chosen age replaces the end date and leaves the start date alone. The result is written as
// text in the same short form that LoadCleanOptions uses, and it reaches the options through
// readDate like a typed date.
void ArcCleanDialog::ageChosen(int position)
{
    if (position < 0)
        return;
    InpEndDate->setText(Vb::ShortDate(CalcDateDiff(position, m_today())));
}

void ArcCleanDialog::okClicked()
{
    // Half-taken-over criteria are not what the user entered: nothing is cleaned by them.
    if (!SaveCleanOptions()) {
        (void)LoadCleanOptions();
        // The dialog stays open with the stored criteria, so the user can correct them and press
        // OK again.
        return;
    }
    // Hiding the dialog already asks exec() to end, but exec() cannot return before this handler
    // does. The worker and the refresh therefore finish first, and accept() still sets the result
    // that the caller sees.
    hide();
    SetBusy(1);
    // The worker gets the shared options object, not the controls, which is why the criteria must
    // be saved before this point.
    CleanWorker(WorkerParts::of(m_ctx), *m_ctx.options.maintenance, *m_ctx.options.panes, m_hooks)
        .CleanArchives(m_request);
    if (m_hooks.refreshActiveView)
        m_hooks.refreshActiveView();
    accept();
}

// ChItemProp

ChItemProp::ChItemProp(AppContext& ctx, CopyMoveRequest request, CleanHooks hooks, UserPicker picker, QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_request(std::move(request))
    , m_hooks(std::move(hooks))
    , m_picker(std::move(picker))
{
    setObjectName(u"ChItemProp"_s);
    setWindowTitle(u"Message-Eigenschaften ändern"_s);

    F_Prop = makeFrame(this, u"F_Prop", u"Eigenschaften");
    auto pickerButton = [this](QStringView name) {
        auto* b = new QToolButton(F_Prop);
        b->setObjectName(name.toString());
        b->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
        return b;
    };
    InpOwner = makeField(F_Prop, u"InpOwner");
    // The user is identified by the ID in the field's "tag" property, and typing a name would
    // leave the old ID beside it. Both name fields are therefore changed through the picker alone.
    InpOwner->setReadOnly(true);
    SrcOwner = pickerButton(u"SrcOwner");
    InpCreator = makeField(F_Prop, u"InpCreator");
    InpCreator->setReadOnly(true);
    SrcCreator = pickerButton(u"SrcCreator");
    EnOnlyUnknown = MakeOptionBox(F_Prop, u"EnOnlyUnknown", u"Nur Messages mit unbekannter User ID");
    InpStatusTime = makeField(F_Prop, u"InpStatusTime");
    InpViewed = MakeOptionBox(F_Prop, u"InpViewed", u"Als gelesen markieren");
    InpUnviewed = MakeOptionBox(F_Prop, u"InpUnviewed", u"Als ungelesen markieren");
    InpPrioHigh = MakeOptionBox(F_Prop, u"InpPrioHigh", u"Hoch");
    InpPrioNorm = MakeOptionBox(F_Prop, u"InpPrioNorm", u"Normal");
    InpPrioLow = MakeOptionBox(F_Prop, u"InpPrioLow", u"Niedrig");

    auto* grid = new QGridLayout(F_Prop);
    auto row = [grid](int r, QLabel* label, QList<QWidget*> widgets) {
        grid->addWidget(label, r, 0);
        auto* line = new QHBoxLayout;
        for (QWidget* w : widgets)
            line->addWidget(w);
        // Rows of one or two widgets let the field take the full width; longer rows are pushed to
        // the left.
        if (widgets.size() > 2)
            line->addStretch();
        grid->addLayout(line, r, 1);
    };
    row(0, makeLabel(F_Prop, u"L_Owner", u"Besitzer :", InpOwner), {InpOwner, SrcOwner});
    row(1, makeLabel(F_Prop, u"L_Creator", u"Erzeuger :", InpCreator), {InpCreator, SrcCreator});
    grid->addWidget(EnOnlyUnknown, 2, 1);
    row(3, makeLabel(F_Prop, u"L_StatusTime", u"Empfangs-/Sendezeit :", InpStatusTime), {InpStatusTime});
    auto* viewedLabel = makeLabel(F_Prop, u"L_Viewed", u"Status :", InpViewed);
    // The blank third widget lifts this row over the limit of two, so that its checkboxes are kept
    // to the left like those of the priority row.
    row(4, viewedLabel, {InpViewed, InpUnviewed, new QWidget(F_Prop)});
    row(5, makeLabel(F_Prop, u"L_Prio", u"Priorität :", InpPrioHigh), {InpPrioHigh, InpPrioNorm, InpPrioLow});
    grid->setColumnStretch(1, 1);
    InpOwner->setMinimumWidth(260);

    MakeDeleteButtons(this, CancelButton, OkButton);
    OkButton->setText(u"Ändern"_s);
    EnSubArcs = MakeOptionBox(this, u"EnSubArcs", u"Subarchive einschließen");
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(EnSubArcs);
    bottom->addStretch();
    bottom->addWidget(OkButton);
    bottom->addWidget(CancelButton);
    auto* root = new QVBoxLayout(this);
    root->addWidget(F_Prop);
    root->addLayout(bottom);

    // These lists are local to the constructor, so the handlers below capture them by value.
    // Checkboxes are used as groups in which at most one is on but none has to be.
    const QList<QCheckBox*> readGroup = {InpViewed, InpUnviewed};
    const QList<QCheckBox*> prioGroup = {InpPrioHigh, InpPrioNorm, InpPrioLow};
    for (QCheckBox* b : readGroup)
        connect(b, &QCheckBox::clicked, this, [this, b, readGroup] { groupClicked(b, readGroup); });
    for (QCheckBox* b : prioGroup)
        connect(b, &QCheckBox::clicked, this, [this, b, prioGroup] { groupClicked(b, prioGroup); });
    // The numbers passed to the picker are the ones takeUser expects: 1 for the owner, 2 for the
    // creator. Without a picker, or when it returns nothing, the field stays as it is.
    connect(SrcOwner, &QToolButton::clicked, this, [this] {
        if (auto user = m_picker ? m_picker(1) : std::nullopt)
            takeUser(1, *user);
    });
    connect(SrcCreator, &QToolButton::clicked, this, [this] {
        if (auto user = m_picker ? m_picker(2) : std::nullopt)
            takeUser(2, *user);
    });
    connect(OkButton, &QPushButton::clicked, this, &ChItemProp::okClicked);

    Load();
}

ChItemProp::~ChItemProp()
{
    InitToolTips(this, m_toolTips, false);
    InitToolTips(this, m_presentTips, false);
    SetReady(true);
}

void ChItemProp::Load()
{
    SetBusy(2);
    // The tip objects must be created before the fields are loaded, because the current values are
    // added to m_presentTips below.
    CreateToolTips();
    ClicksEnabled = false;
    const MaintenanceOptions& o = *m_ctx.options.maintenance;
    InpOwner->setText(o.ChOwnerName);
    // The ID travels beside the visible name as a dynamic property, and okClicked reads it back
    // from there.
    InpOwner->setProperty("tag", o.ChOwnerId);
    InpCreator->setText(o.ChCreatorName);
    InpCreator->setProperty("tag", o.ChCreatorId);
    InpStatusTime->setText(o.ChStatusTime.isValid() ? Vb::GeneralDate(o.ChStatusTime) : QString());
    // These tips record the values at opening, so they are added only for fields that hold
    // something.
    if (m_presentTips) {
        if (!InpOwner->text().isEmpty())
            m_presentTips->AddControl(InpOwner, u"Aktueller Besitzer: "_s + InpOwner->text(), false);
        if (!InpCreator->text().isEmpty())
            m_presentTips->AddControl(InpCreator, u"Aktueller Erzeuger: "_s + InpCreator->text(), false);
        if (!InpStatusTime->text().isEmpty())
            m_presentTips->AddControl(InpStatusTime, u"Aktuelle Empfangs-/Sendezeit: "_s + InpStatusTime->text(),
                                      false);
    }
    EnSubArcs->setChecked(o.ChSubArcs);
    EnOnlyUnknown->setChecked(o.ChOnlyUnknown);
    // Code 1 checks read and 2 checks unread; another value, such as 0, leaves both clear.
    // Priority works the same way with 1, 2 and 3 for high, normal and low. okClicked writes the
    // same codes.
    InpViewed->setChecked(o.ChViewed == 1);
    InpUnviewed->setChecked(o.ChViewed == 2);
    InpPrioHigh->setChecked(o.ChPriority == 1);
    InpPrioNorm->setChecked(o.ChPriority == 2);
    InpPrioLow->setChecked(o.ChPriority == 3);
    ClicksEnabled = true;
    CancelButton->setFocus();
}

void ChItemProp::CreateToolTips()
{
    InitToolTips(this, m_toolTips, m_ctx.settings);
    InitToolTips(this, m_presentTips, m_ctx.settings);
    if (!m_toolTips)
        return;
    m_toolTips->AddControl(SrcOwner, u"Benutzerauswahl"_s, false);
    m_toolTips->AddControl(SrcCreator, u"Benutzerauswahl"_s, false);
    m_toolTips->AddControl(EnOnlyUnknown, u"Nur Besitzer oder Erzeuger mit unbekannter User-ID ersetzen"_s, false);
    m_toolTips->AddControl(EnSubArcs, u"Subarchive mit bearbeiten"_s, false);
}

// Clears the other boxes of the group and leaves the clicked one as the click set it. Clicking a
// checked box again therefore empties the group, which okClicked stores as 0. ClicksEnabled keeps
// the handler from acting while boxes are being changed by code.
void ChItemProp::groupClicked(QCheckBox* clicked, const QList<QCheckBox*>& group)
{
    if (!ClicksEnabled)
        return;
    ClicksEnabled = false;
    for (QCheckBox* b : group)
        if (b != clicked && b->isChecked())
            b->setChecked(false);
    ClicksEnabled = true;
}

void ChItemProp::takeUser(int caller, const QuickSelResult& user)
{
    // Other caller numbers than 1 and 2 are ignored.
    QLineEdit* field = caller == 1 ? InpOwner : caller == 2 ? InpCreator : nullptr;
    if (!field)
        return;
    field->setText(user.name);
    // An empty choice (OK without a row) empties the field; its tool tip then names ID 0.
    const bool none = user.name.isEmpty() && user.id == 0;
    // The tag holds the ID as decimal text, so ID 26 becomes "26", while the tool tip shows it in
    // hexadecimal. An empty tag differs from "0": the latter is written when a name comes with ID
    // 0.
    field->setProperty("tag", none ? QString() : QString::number(user.id));
    field->setToolTip(u"UserID=0x"_s + FormatHexId(user.id));
}

void ChItemProp::okClicked()
{
    MaintenanceOptions& o = *m_ctx.options.maintenance;
    o.ChOwnerName = InpOwner->text();
    o.ChOwnerId = InpOwner->property("tag").toString();
    o.ChCreatorName = InpCreator->text();
    o.ChCreatorId = InpCreator->property("tag").toString();
    // A text that is no time leaves the time as it was (unchanged for several messages).
    if (auto time = Vb::CDate(InpStatusTime->text().trimmed()))
        o.ChStatusTime = *time;
    // The conditions are tested in order, so a group without a checked box ends at 0. With "Als
    // ungelesen markieren" checked ChViewed becomes 2, and with "Niedrig" checked ChPriority
    // becomes 3.
    o.ChViewed = InpViewed->isChecked() ? 1 : InpUnviewed->isChecked() ? 2 : 0;
    o.ChPriority = InpPrioHigh->isChecked() ? 1 : InpPrioNorm->isChecked() ? 2 : InpPrioLow->isChecked() ? 3 : 0;
    o.ChOnlyUnknown = EnOnlyUnknown->isChecked();
    o.ChSubArcs = EnSubArcs->isChecked();
    hide();
    // The worker reads the options filled above, so the fields must be stored first. The refresh
    // comes after it so that the view shows the changed messages.
    CleanWorker(WorkerParts::of(m_ctx), *m_ctx.options.maintenance, *m_ctx.options.panes, m_hooks)
        .ApplyChangeItemProps(m_request);
    if (m_hooks.refreshActiveView)
        m_hooks.refreshActiveView();
    accept();
}

// TrashClean

TrashClean::TrashClean(AppContext& ctx, CopyMoveRequest request, TrashHooks hooks, QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_request(std::move(request))
    , m_hooks(std::move(hooks))
{
    setObjectName(u"TrashClean"_s);
    setWindowTitle(u"Papierkörbe löschen"_s);
    L_Trash = new QLabel(u"Die Papierkörbe aller Benutzer im System werden gelöscht. Alle enthaltenen Nachrichten "
                         u"sind damit unwiederbringlich verloren. "_s,
                         this);
    L_Trash->setObjectName(u"L_Trash"_s);
    L_Trash->setWordWrap(true);
    L_Trash->setMinimumWidth(360);
    EnPhysDel = MakeOptionBox(this, u"EnPhysDel", u"Papierkörbe auf Dateiebene löschen");
    MakeDeleteButtons(this, CancelButton, OKButton);
    // The button comes from the helper shared with the dialogs above, which call theirs OkButton;
    // the object name here follows this class's own member.
    OKButton->setObjectName(u"OKButton"_s);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    auto* root = new QVBoxLayout(this);
    root->addWidget(L_Trash);
    root->addWidget(EnPhysDel);
    root->addLayout(buttons);
    setTabOrder(OKButton, CancelButton);
    connect(OKButton, &QPushButton::clicked, this, &TrashClean::okClicked);

    SetBusy(2);
    InitToolTips(this, m_toolTips, m_ctx.settings);
    if (m_toolTips)
        m_toolTips->AddControl(EnPhysDel,
                               u"Die Papierkorb-Verzeichnisse werden auf Dateiebene gelöscht. Der Speicherplatz ist "
                               u"damit sofort und nicht erst nach der nächtlichen Bereinigung verfügbar."_s,
                               false);
    // Deletion at file level has to be chosen anew each time the dialog is opened, since the
    // choice is not kept in the options.
    EnPhysDel->setChecked(false);
    // The deletion cannot be undone, so the space bar should meet Cancel first.
    CancelButton->setFocus();
}

TrashClean::~TrashClean()
{
    InitToolTips(this, m_toolTips, false);
    SetReady(true);
}

void TrashClean::okClicked()
{
    hide();
    // Hiding the window leaves the state of its checkbox intact, so it can still be read here.
    TrashWorker(WorkerParts::of(m_ctx), m_ctx.options.reports, m_hooks)
        .CleanUserTrash(m_request, true, EnPhysDel->isChecked());
    accept();
}
