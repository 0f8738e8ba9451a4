/*
 * Lets the user edit the options of the message statistics and start the report. Load copies the
 * shared options into the widgets and GetParms copies them back. Both the apply button and OK go
 * through GetParms, so the run takes its scope, limits and dates from the context, and the writer
 * is handed only the file name. Small handlers in between keep dependent fields enabled or
 * disabled as the switches change.
 */
#include "statistics/widgets/msgstatisticdialog.h"
#include "reports/widgets/reportdialogparts.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/filehelpers.h"
#include "common/mainwindowport.h"
#include "common/rights.h"
#include "common/widgets/tooltips.h"
#include "platform/ui/uiport.h"
#include "platform/ui/widgets/twips.h"
#include "reports/htmlreport.h"
#include "statistics/msgstats.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Fixed to German whatever the system locale is. Load writes and GetParms reads the size limit
// with it, so 2.5 appears as "2,5" and is read back as 2.5.
QLocale germanLocale() { return QLocale(QLocale::German, QLocale::Germany); }

// Builds a row set in by 300 twips, with a stretch at the end that keeps the widgets to the left.
// The layout has no owner until the caller passes it to addLayout.
QHBoxLayout* indentedRow(std::initializer_list<QWidget*> widgets)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(Twips::toPx(300), 0, 0, 0);
    for (QWidget* w : widgets)
        row->addWidget(w);
    row->addStretch();
    return row;
}

// An invalid date gives an empty field, and typedDate turns an empty field back into an invalid
// date, so an unset date survives the trip through the dialog.
QString dateText(const QDate& date) { return date.isValid() ? date.toString(u"dd.MM.yyyy"_s) : QString(); }

/** A typed date; invalid when the text is none, which the run then refuses. */
QDate typedDate(const QString& text) { return QDate::fromString(text.trimmed(), u"d.M.yyyy"_s); }

} // namespace

MsgStatisticDialog::MsgStatisticDialog(AppContext& ctx, Writer writer, QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_writer(std::move(writer))
{
    setObjectName(u"MsgStatisticDialog"_s);
    setWindowTitle(u"Nachrichten-Statistik"_s);
    // A caller may supply its own writer; an empty one is replaced by this default. The lambda
    // reads the options when it is called, not here, so it sees what GetParms has just stored.
    if (!m_writer) {
        m_writer = [this](const QString& file) {
            QString start;
            // Scope 4 is the current archive: view 0 takes the left archive, view 1 the right one,
            // and any other view leaves the start empty. Without a main window the view counts as
            // 0.
            if (m_ctx.options.reports.MsgStatScope == 4) {
                const int view = m_ctx.mainWindow ? m_ctx.mainWindow->activeView() : 0;
                if (view == 0)
                    start = m_ctx.session.LeftArchive.FullPath().value_or(QString());
                else if (view == 1)
                    start = m_ctx.session.RightArchive.FullPath().value_or(QString());
            } else {
                start = m_ctx.session.RootArchive.ArchiveID().value_or(QString());
            }
            HtmlReport report(m_ctx);
            MessageStatistics stats(m_ctx, report);
            // Passing false keeps the overwrite question, so a "Nein" there comes back as false.
            return stats.WriteMessageStatistics(file, start, false);
        };
    }

    const ReportFileFrame file = MakeReportFileFrame(this, u"F_DocFile"_s);
    F_DocFile = file.frame;
    InpDocFile = file.field;
    SrcDocFile = file.browse;
    // Push buttons in a dialog are auto-default and would take over Enter while focused. Turning
    // that off here and on the two buttons below leaves Enter to GetButton.
    SrcDocFile->setAutoDefault(false);

    F_SumStat = named(new QGroupBox(u"Summenstatistik"_s, this), u"F_SumStat"_s);
    InpEnArcStat = named(new QCheckBox(u"Nachrichten-Details"_s, F_SumStat), u"InpEnArcStat"_s);
    InpEnSizeStat = named(new QCheckBox(u"Größenverteilung"_s, F_SumStat), u"InpEnSizeStat"_s);
    InpEnTypeStat = named(new QCheckBox(u"Typenverteilung"_s, F_SumStat), u"InpEnTypeStat"_s);
    auto* sum = new QVBoxLayout(F_SumStat);
    sum->addWidget(InpEnArcStat);
    sum->addWidget(InpEnSizeStat);
    sum->addWidget(InpEnTypeStat);

    F_Arc = named(new QGroupBox(u"Archive"_s, this), u"F_Arc"_s);
    // The shared parent F_Arc makes the five buttons exclude each other. Their order matches the
    // values 0 to 4 of MsgStatScope.
    InpAllArcs = named(new QRadioButton(u"Alle Archive"_s, F_Arc), u"InpAllArcs"_s);
    InpUserArcs = named(new QRadioButton(u"Nur Benutzer-Archive"_s, F_Arc), u"InpUserArcs"_s);
    InpSysArcs = named(new QRadioButton(u"Nur System-Archive"_s, F_Arc), u"InpSysArcs"_s);
    InpOtherArcs = named(new QRadioButton(u"Alle Archive außer Benutzer und System"_s, F_Arc), u"InpOtherArcs"_s);
    InpCurArc = named(new QRadioButton(u"Aktuelles Archiv"_s, F_Arc), u"InpCurArc"_s);
    InpEnWalk = named(new QCheckBox(u"Subarchive einschließen"_s, F_Arc), u"InpEnWalk"_s);
    auto* arc = new QVBoxLayout(F_Arc);
    for (QWidget* w :
         {static_cast<QWidget*>(InpAllArcs), static_cast<QWidget*>(InpUserArcs), static_cast<QWidget*>(InpSysArcs),
          static_cast<QWidget*>(InpOtherArcs), static_cast<QWidget*>(InpCurArc)})
        arc->addWidget(w);
    arc->addLayout(indentedRow({InpEnWalk}));
    arc->addStretch();

    F_Sort = named(new QGroupBox(u"Begrenzungen"_s, this), u"F_Sort"_s);
    InpChart = named(new QCheckBox(u"Charts "_s, F_Sort), u"InpChart"_s);
    L_ChartsLen1 = named(new QLabel(u"die"_s, F_Sort), u"L_ChartsLen1"_s);
    InpChartsLen = named(new QLineEdit(F_Sort), u"InpChartsLen"_s);
    L_ChartsLen2 = named(new QLabel(u"größten Nachrichten"_s, F_Sort), u"L_ChartsLen2"_s);
    L_Size1 = named(new QLabel(u"größer als"_s, F_Sort), u"L_Size1"_s);
    InpChartsSize = named(new QLineEdit(F_Sort), u"InpChartsSize"_s);
    L_Size2 = named(new QLabel(u"KB"_s, F_Sort), u"L_Size2"_s);
    InpChartsLen->setFixedWidth(Twips::toPx(700));
    InpChartsSize->setFixedWidth(Twips::toPx(700));
    // These three form a second exclusive group through their parent F_Sort, independent of the
    // archive choice, in the order of MsgStatKind 0 to 2.
    EnAllMsg = named(new QRadioButton(u"Alle Nachrichten"_s, F_Sort), u"EnAllMsg"_s);
    EnOnlyExtMsg = named(new QRadioButton(u"Nur Externe Nachrichten"_s, F_Sort), u"EnOnlyExtMsg"_s);
    EnOnlyIntMsg = named(new QRadioButton(u"Nur interne Nachrichten"_s, F_Sort), u"EnOnlyIntMsg"_s);
    EnDateCheck = named(new QCheckBox(u"Datumseingrenzung"_s, F_Sort), u"EnDateCheck"_s);
    L_StartDate = named(new QLabel(u"Anfangsdatum:"_s, F_Sort), u"L_StartDate"_s);
    InpStartDate = named(new QLineEdit(F_Sort), u"InpStartDate"_s);
    L_EndDate = named(new QLabel(u"Enddatum:"_s, F_Sort), u"L_EndDate"_s);
    InpEndDate = named(new QLineEdit(F_Sort), u"InpEndDate"_s);
    InpStartDate->setFixedWidth(Twips::toPx(1400));
    InpEndDate->setFixedWidth(Twips::toPx(1400));
    auto* sort = new QVBoxLayout(F_Sort);
    sort->addWidget(InpChart);
    sort->addLayout(indentedRow({L_ChartsLen1, InpChartsLen, L_ChartsLen2}));
    sort->addLayout(indentedRow({L_Size1, InpChartsSize, L_Size2}));
    sort->addWidget(EnAllMsg);
    sort->addWidget(EnOnlyExtMsg);
    sort->addWidget(EnOnlyIntMsg);
    sort->addWidget(EnDateCheck);
    sort->addLayout(indentedRow({L_StartDate}));
    sort->addLayout(indentedRow({InpStartDate}));
    sort->addLayout(indentedRow({L_EndDate}));
    sort->addLayout(indentedRow({InpEndDate}));
    sort->addStretch();

    ShowAna = named(new QCheckBox(u"Dokumentation sofort anzeigen"_s, this), u"ShowAna"_s);
    OKButton = named(new QPushButton(u"OK"_s, this), u"OKButton"_s);
    CancelButton = named(new QPushButton(u"Abbrechen"_s, this), u"CancelButton"_s);
    GetButton = named(new QPushButton(u"Übernehmen"_s, this), u"GetButton"_s);
    // Enter applies the options; only a click on OK runs the report.
    GetButton->setDefault(true);
    OKButton->setAutoDefault(false);
    CancelButton->setAutoDefault(false);

    auto* left = new QVBoxLayout;
    left->addWidget(F_SumStat);
    // The stretch gives spare height in the left column to the archive frame; the two columns
    // below share the width equally.
    left->addWidget(F_Arc, 1);
    auto* frames = new QHBoxLayout;
    frames->addLayout(left, 1);
    frames->addWidget(F_Sort, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    buttons->addStretch();
    buttons->addWidget(GetButton);
    auto* root = new QVBoxLayout(this);
    root->addWidget(F_DocFile);
    root->addLayout(frames);
    root->addWidget(ShowAna);
    root->addLayout(buttons);

    // textChanged also fires on setText, so a name filled in by code updates the OK button just as
    // typing does.
    connect(InpDocFile, &QLineEdit::textChanged, this, &MsgStatisticDialog::EnOkButton);
    // clicked is emitted for user actions but not for setChecked, which is why Load has to set the
    // dependent enabled states itself.
    connect(InpEnArcStat, &QCheckBox::clicked, this, [this] { enableCharts(true); });
    connect(InpChart, &QCheckBox::clicked, this, [this] { enableCharts(false); });
    connect(EnDateCheck, &QCheckBox::clicked, this, &MsgStatisticDialog::enableDates);
    // Sub-archives are a choice for the current archive only. Every button of the group needs the
    // connection, because a click on one of the other four has to disable the box.
    for (QRadioButton* b : {InpAllArcs, InpUserArcs, InpSysArcs, InpOtherArcs, InpCurArc})
        connect(b, &QRadioButton::clicked, this, [this] { InpEnWalk->setEnabled(InpCurArc->isChecked()); });
    connect(SrcDocFile, &QPushButton::clicked, this, &MsgStatisticDialog::browse);
    connect(OKButton, &QPushButton::clicked, this, &MsgStatisticDialog::okClicked);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Writes straight to the shared options and leaves the dialog open, so a later Cancel finds
    // them already stored.
    connect(GetButton, &QPushButton::clicked, this, &MsgStatisticDialog::GetParms);

    // Comes last because it needs all the widgets to exist.
    Load();
}

MsgStatisticDialog::~MsgStatisticDialog() = default;

// Shows the stored options in the widgets. Order matters in places: a switch is set before the
// enabled states that are derived from it.
void MsgStatisticDialog::Load()
{
    const ReportOptions& o = m_ctx.options.reports;
    CreateToolTips();
    InpEnArcStat->setChecked(o.MsgStatArcStat);
    QRadioButton* scopes[] = {InpAllArcs, InpUserArcs, InpSysArcs, InpOtherArcs, InpCurArc};
    // Values 0 to 3 pick the button at that index; anything else, such as 4 or -1, selects the
    // current archive.
    scopes[o.MsgStatScope >= 0 && o.MsgStatScope <= 3 ? o.MsgStatScope : 4]->setChecked(true);
    InpEnWalk->setChecked(o.MsgStatWalk);
    InpEnWalk->setEnabled(InpCurArc->isChecked());
    QRadioButton* kinds[] = {EnAllMsg, EnOnlyExtMsg, EnOnlyIntMsg};
    // A kind outside 0 to 2 falls back to all messages.
    kinds[o.MsgStatKind >= 0 && o.MsgStatKind <= 2 ? o.MsgStatKind : 0]->setChecked(true);
    // HasRightBit10 decides whether the four wider scopes can be chosen; the current archive stays
    // selectable either way.
    const bool admin = HasRightBit10(m_ctx.session);
    for (QRadioButton* b : {InpAllArcs, InpUserArcs, InpSysArcs, InpOtherArcs})
        b->setEnabled(admin);
    InpChartsLen->setText(QString::number(o.MsgStatChartsLen));
    // Up to 15 significant digits without padding zeros: 100 shows as "100" and 0.5 as "0,5".
    InpChartsSize->setText(germanLocale().toString(o.MsgStatChartsSize, 'g', 15));
    EnDateCheck->setChecked(o.MsgStatDateCheck);
    enableDates();
    InpStartDate->setText(dateText(o.MsgStatStartDate));
    InpEndDate->setText(dateText(o.MsgStatEndDate));
    InpEnSizeStat->setChecked(o.MsgStatSizeStat);
    InpEnTypeStat->setChecked(o.MsgStatTypeStat);
    InpChart->setEnabled(InpEnArcStat->isChecked());
    L_ChartsLen1->setEnabled(InpChart->isEnabled());
    L_ChartsLen2->setEnabled(InpChart->isEnabled());
    InpChart->setChecked(o.MsgStatCharts);
    InpChartsLen->setEnabled(o.MsgStatCharts);
    // Starts checked each time, since GetParms does not store this choice.
    ShowAna->setChecked(true);
    InpDocFile->setText(m_ctx.settings.LastMsgStatFile);
    // setText emits nothing when the text does not change, so an empty stored name would leave OK
    // enabled without this call.
    EnOkButton();
}

// Updates the chart length field and its labels after a click; byArcStat tells which box was
// clicked. Switching the details off disables InpChart, so the field and labels go grey with it.
// Switching InpChart off greys the same three but leaves InpChart itself usable.
void MsgStatisticDialog::enableCharts(bool byArcStat)
{
    if (byArcStat)
        InpChart->setEnabled(InpEnArcStat->isChecked());
    // Through "Nachrichten-Details" the field follows the switch's enabled state, whatever its check mark.
    const bool on = byArcStat ? InpChart->isEnabled() : InpChart->isChecked();
    // The casts are needed because a braced list in a range-based for must have a single element
    // type, and QLineEdit and QLabel pointers differ.
    for (QWidget* w : {static_cast<QWidget*>(InpChartsLen), static_cast<QWidget*>(L_ChartsLen1),
                       static_cast<QWidget*>(L_ChartsLen2)})
        w->setEnabled(on);
}

// Changes only the enabled state. Dates already typed stay in their fields, and GetParms stores
// them even while the limit is off.
void MsgStatisticDialog::enableDates()
{
    const bool on = EnDateCheck->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(L_StartDate), static_cast<QWidget*>(L_EndDate),
                       static_cast<QWidget*>(InpStartDate), static_cast<QWidget*>(InpEndDate)})
        w->setEnabled(on);
}

void MsgStatisticDialog::EnOkButton() { OKButton->setEnabled(!InpDocFile->text().isEmpty()); }

// Stores the widgets in the shared options and the file name in the settings. A number that cannot
// be read keeps its stored value, whereas the dates are overwritten whether valid or not.
void MsgStatisticDialog::GetParms()
{
    ReportOptions& o = m_ctx.options.reports;
    m_ctx.settings.LastMsgStatFile = InpDocFile->text();
    o.MsgStatArcStat = InpEnArcStat->isChecked();
    // The index is the value stored, so InpSysArcs at index 2 gives scope 2. The fifth button is
    // handled separately below because it also carries the sub-archive switch.
    const QRadioButton* scopes[] = {InpAllArcs, InpUserArcs, InpSysArcs, InpOtherArcs};
    for (qint16 i = 0; i < 4; ++i)
        if (scopes[i]->isChecked())
            o.MsgStatScope = i;
    const QRadioButton* kinds[] = {EnAllMsg, EnOnlyExtMsg, EnOnlyIntMsg};
    for (qint16 i = 0; i < 3; ++i)
        if (kinds[i]->isChecked())
            o.MsgStatKind = i;
    // The sub-archive switch is stored only together with this scope; with another scope the
    // earlier setting is kept.
    if (InpCurArc->isChecked()) {
        o.MsgStatScope = 4;
        o.MsgStatWalk = InpEnWalk->isChecked();
    }
    o.MsgStatCharts = InpChart->isChecked();
    bool ok = false;
    const double len = germanLocale().toDouble(InpChartsLen->text().trimmed(), &ok);
    // Clamping must come before the cast, as converting a double outside the range of qint16 is
    // undefined. An input of 40000 becomes 32767, and 12,7 loses its fraction and becomes 12.
    if (ok)
        o.MsgStatChartsLen = qint16(std::clamp(len, -32768.0, 32767.0));
    const double size = germanLocale().toDouble(InpChartsSize->text().trimmed(), &ok);
    if (ok)
        o.MsgStatChartsSize = size;
    o.MsgStatDateCheck = EnDateCheck->isChecked();
    o.MsgStatStartDate = typedDate(InpStartDate->text());
    o.MsgStatEndDate = typedDate(InpEndDate->text());
    o.MsgStatSizeStat = InpEnSizeStat->isChecked();
    o.MsgStatTypeStat = InpEnTypeStat->isChecked();
}

// Ties each text to its widget, so it can run only after the constructor has created them. The
// tips are kept in m_toolTips, which done hands on when the dialog closes.
void MsgStatisticDialog::CreateToolTips()
{
    AttachToolTips(
        this, m_ctx.settings, m_toolTips,
        {
            {InpDocFile, u"Name der Ausgabedatei ohne Erweiterung. Die Dokumentation wird im HTML-Format abgelegt."_s},
            {SrcDocFile, u"Ausgabedatei wählen"_s},
            {InpEnArcStat, u"Detaillierte, archivbezogene Nachrichtenstatistik"_s},
            {InpEnSizeStat,
             u"Verteilung der Nachrichten-Anzahl nach Nachrichtengröße, die Archivauswahl wird berücksichtigt"_s},
            {InpEnTypeStat,
             u"Verteilung der Nachrichten-Anzahl nach Nachrichtenarten, die Archivauswahl wird berücksichtigt"_s},
            {InpAllArcs, u"Statistikdaten für alle Archive ermitteln"_s},
            {InpUserArcs, u"Statistikdaten nur für die Benutzerarchive ermitteln"_s},
            {InpSysArcs, u"Statistikdaten nur für die Systemarchive ermitteln"_s},
            {InpOtherArcs, u"Statistikdaten für alle Nichtbenutzer- und Nichtsystemarchive ermitteln"_s},
            {InpCurArc, u"Statistikdaten für das aktuelle Archiv ermitteln"_s},
            {InpEnWalk, u"Subarchive in Statistik einbeziehen"_s},
            {InpChart, u"Nur die größten 10 oder 20 oder ... (Wird in der Charts-Länge festgelegt) "_s},
            {InpChartsLen, u"Chart Länge (10 = Top 10)"_s},
            {InpChartsSize, u"Nur Nachrichten größer als angebenes Limit berücksichtigen\""_s},
            {EnAllMsg, u"Alle Nachrichtentypen in Statistik einschließen"_s},
            {EnOnlyExtMsg, u"Nur externe Nachrichten in Statistik berücksichtigen"_s},
            {EnOnlyIntMsg, u"Nur interne Nachrichten in Statistik berücksichtigen"_s},
            {EnDateCheck, u"Datumsbereich einschränken"_s},
            {InpStartDate, u"Statustime >= Anfangsdatum (dd.mm.yyyy)"_s},
            {InpEndDate, u"Statustime<=Enddatum (dd.mm.yyyy)"_s},
            {ShowAna, u"Fertige Dokumentation im Standard-Browser anzeigen"_s},
        });
}

void MsgStatisticDialog::browse() { BrowseReportFile(m_ctx, InpDocFile); }

// GetParms has to run before the writer, because the default writer and the statistics it starts
// take their settings from the context and not from the widgets.
void MsgStatisticDialog::okClicked()
{
    const QString file = InpDocFile->text();
    GetParms();
    RunReportAndClose(*this, m_ctx.ui, m_writer, file, ShowAna->isChecked());
}

// QDialog's accept and reject both end here, so the unload step covers either way of closing. It
// runs before the base call, which hides the dialog and emits its finished signal.
void MsgStatisticDialog::done(int result)
{
    UnloadReportDialog(this, m_toolTips, m_unloaded);
    QDialog::done(result);
}
