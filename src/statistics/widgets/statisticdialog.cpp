/*
 * Lets the user choose what the archive report covers and how it is sorted, then starts it. The
 * constructor builds and connects the controls and finishes with Load, which copies the report
 * options in m_ctx into them. GetParms is the way back and runs for "Übernehmen" as well as before
 * each report started with OK. The radio groups are stored as indexes, so the button arrays in
 * Load and GetParms must keep the same order. okClicked hands file name and m_writer to the shared
 * report helper, and closing goes through done.
 */
#include "statistics/widgets/statisticdialog.h"
#include "reports/widgets/reportdialogparts.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/filehelpers.h"
#include "common/rights.h"
#include "common/widgets/tooltips.h"
#include "platform/ui/uiport.h"
#include "platform/ui/widgets/twips.h"
#include "reports/htmlreport.h"
#include "statistics/archivestats.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

/** Sub-options sit below their switch, indented. */
QWidget* indented(QWidget* w)
{
    w->setContentsMargins(Twips::toPx(300), 0, 0, 0);
    return w;
}

// Load formats and GetParms parses the size limit with this one locale, so a decimal comma
// survives the round trip whatever the system locale is.
QLocale germanLocale() { return QLocale(QLocale::German, QLocale::Germany); }

} // namespace

// The order matters: the controls must exist before they are laid out and connected, and Load
// comes last because it touches nearly all of them. An empty writer is replaced by the real
// report.
StatisticDialog::StatisticDialog(AppContext& ctx, Writer writer, QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_writer(std::move(writer))
{
    setObjectName(u"StatisticDialog"_s);
    setWindowTitle(u"Archiv-Statistik"_s);
    if (!m_writer) {
        // The lambda reads m_ctx through this; that holds because it is stored in the dialog's own
        // member. The report is declared before the statistics that use it and so outlives them. A
        // root archive without an ID is passed on as an empty string.
        m_writer = [this](const QString& file) {
            HtmlReport report(m_ctx);
            ArchiveStatistics stats(m_ctx, report);
            return stats.WriteArchiveStatistics(file, m_ctx.session.RootArchive.ArchiveID().value_or(QString()), true);
        };
    }

    const ReportFileFrame file = MakeReportFileFrame(this, u"F_DocFile"_s);
    F_DocFile = file.frame;
    InpDocFile = file.field;
    SrcDocFile = file.browse;

    // Radio buttons with the same parent exclude each other. The four scopes are children of F_Arc
    // and the five sort orders of F_Sort, so each frame holds one independent choice without a
    // QButtonGroup.
    F_Arc = named(new QGroupBox(u"Archive"_s, this), u"F_Arc"_s);
    EnArcStats = named(new QCheckBox(u"Archiv-Statistiken"_s, F_Arc), u"EnArcStats"_s);
    InpAllArcs = named(new QRadioButton(u"Alle Archive"_s, F_Arc), u"InpAllArcs"_s);
    InpUserArcs = named(new QRadioButton(u"Nur Benutzer-Archive"_s, F_Arc), u"InpUserArcs"_s);
    InpSysArcs = named(new QRadioButton(u"Nur System-Archive"_s, F_Arc), u"InpSysArcs"_s);
    InpOtherArcs = named(new QRadioButton(u"Alle Archive außer Benutzer und System"_s, F_Arc), u"InpOtherArcs"_s);
    InpUserStats = named(new QCheckBox(u"Benutzer-Statistiken"_s, F_Arc), u"InpUserStats"_s);
    EnActArcs = named(new QCheckBox(u"Aktive Benutzer"_s, F_Arc), u"EnActArcs"_s);
    EnOldArcs = named(new QCheckBox(u"Verwaiste Benutzer - verzeichnisse"_s, F_Arc), u"EnOldArcs"_s);
    EnUsrDetails = named(new QCheckBox(u"Benutzer-Details"_s, F_Arc), u"EnUsrDetails"_s);
    auto* arc = new QVBoxLayout(F_Arc);
    arc->addWidget(EnArcStats);
    for (QWidget* w : {static_cast<QWidget*>(InpAllArcs), static_cast<QWidget*>(InpUserArcs),
                       static_cast<QWidget*>(InpSysArcs), static_cast<QWidget*>(InpOtherArcs)})
        arc->addWidget(indented(w));
    arc->addWidget(InpUserStats);
    for (QWidget* w :
         {static_cast<QWidget*>(EnActArcs), static_cast<QWidget*>(EnOldArcs), static_cast<QWidget*>(EnUsrDetails)})
        arc->addWidget(indented(w));
    // Both frames get the same height in their shared row; the stretch takes up the spare space at
    // the bottom instead of spreading the entries apart.
    arc->addStretch();

    F_Sort = named(new QGroupBox(u"Sortierung"_s, this), u"F_Sort"_s);
    InpChart = named(new QCheckBox(u"Charts "_s, F_Sort), u"InpChart"_s);
    L_ChartsLen1 = named(new QLabel(u"die"_s, F_Sort), u"L_ChartsLen1"_s);
    InpChartsLen = named(new QLineEdit(F_Sort), u"InpChartsLen"_s);
    L_ChartsLen2 = named(new QLabel(u"größten Archive"_s, F_Sort), u"L_ChartsLen2"_s);
    L_Size1 = named(new QLabel(u"größer als"_s, F_Sort), u"L_Size1"_s);
    InpChartsSize = named(new QLineEdit(F_Sort), u"InpChartsSize"_s);
    L_Size2 = named(new QLabel(u"MB"_s, F_Sort), u"L_Size2"_s);
    InpChartsLen->setFixedWidth(Twips::toPx(700));
    InpChartsSize->setFixedWidth(Twips::toPx(700));
    InpSortSumSize =
        named(new QRadioButton(u"Sortierung nach Archivgröße mit Subarchiven"_s, F_Sort), u"InpSortSumSize"_s);
    InpSortSelfSize =
        named(new QRadioButton(u"Sortierung nach Archivgröße ohne Subarchive"_s, F_Sort), u"InpSortSelfSize"_s);
    InpSortSumMsg =
        named(new QRadioButton(u"Sortierung nach Nachrichten - anzahl mit Subarchiven"_s, F_Sort), u"InpSortSumMsg"_s);
    InpSortSelfMsg =
        named(new QRadioButton(u"Sortierung nach Nachrichten - anzahl ohne Subarchive"_s, F_Sort), u"InpSortSelfMsg"_s);
    InpSortSubArcs =
        named(new QRadioButton(u"Sortierung nach der Anzahl der Subarchive"_s, F_Sort), u"InpSortSubArcs"_s);
    auto* sort = new QVBoxLayout(F_Sort);
    sort->addWidget(InpChart);
    // A row is a layout and not a widget, so indented() cannot take it; its left margin uses the
    // same 300 twips.
    auto* lenRow = new QHBoxLayout;
    lenRow->setContentsMargins(Twips::toPx(300), 0, 0, 0);
    lenRow->addWidget(L_ChartsLen1);
    lenRow->addWidget(InpChartsLen);
    lenRow->addWidget(L_ChartsLen2);
    lenRow->addStretch();
    sort->addLayout(lenRow);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->setContentsMargins(Twips::toPx(300), 0, 0, 0);
    sizeRow->addWidget(L_Size1);
    sizeRow->addWidget(InpChartsSize);
    sizeRow->addWidget(L_Size2);
    sizeRow->addStretch();
    sort->addLayout(sizeRow);
    for (QWidget* w : {static_cast<QWidget*>(InpSortSumSize), static_cast<QWidget*>(InpSortSelfSize),
                       static_cast<QWidget*>(InpSortSumMsg), static_cast<QWidget*>(InpSortSelfMsg),
                       static_cast<QWidget*>(InpSortSubArcs)})
        sort->addWidget(w);
    sort->addStretch();

    ShowAna = named(new QCheckBox(u"Dokumentation sofort anzeigen"_s, this), u"ShowAna"_s);
    OKButton = named(new QPushButton(u"OK"_s, this), u"OKButton"_s);
    CancelButton = named(new QPushButton(u"Abbrechen"_s, this), u"CancelButton"_s);
    GetButton = named(new QPushButton(u"Übernehmen"_s, this), u"GetButton"_s);
    // OK is the default button, and the two others are kept from becoming it when they get the
    // focus. Enter on "Abbrechen" or "Übernehmen" therefore triggers OK, or nothing while OK is
    // disabled.
    OKButton->setDefault(true);
    OKButton->setAutoDefault(true);
    CancelButton->setAutoDefault(false);
    GetButton->setAutoDefault(false);

    auto* frames = new QHBoxLayout;
    frames->addWidget(F_Arc, 1);
    frames->addWidget(F_Sort, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(OKButton);
    buttons->addStretch();
    buttons->addWidget(CancelButton);
    buttons->addStretch();
    buttons->addWidget(GetButton);
    auto* root = new QVBoxLayout(this);
    root->addWidget(F_DocFile);
    root->addLayout(frames);
    root->addWidget(ShowAna);
    root->addLayout(buttons);

    // textChanged also fires when code sets the text, so a file name from browse updates the OK
    // button just as typing does.
    connect(InpDocFile, &QLineEdit::textChanged, this, &StatisticDialog::EnOkButton);
    // clicked fires for the user's clicks but not for setChecked. Whoever sets these switches in
    // code has to call the matching enable method, as Load does.
    connect(EnArcStats, &QCheckBox::clicked, this, &StatisticDialog::enableScopes);
    connect(InpUserStats, &QCheckBox::clicked, this, &StatisticDialog::enableUserBoxes);
    connect(InpChart, &QCheckBox::clicked, this, &StatisticDialog::enableCharts);
    connect(SrcDocFile, &QPushButton::clicked, this, &StatisticDialog::browse);
    connect(OKButton, &QPushButton::clicked, this, &StatisticDialog::okClicked);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(GetButton, &QPushButton::clicked, this, &StatisticDialog::GetParms);

    Load();
}

StatisticDialog::~StatisticDialog() = default;

// Fills the controls from m_ctx without changing the options. Stored indexes are checked before
// use, since they index the button arrays directly.
void StatisticDialog::Load()
{
    const ReportOptions& o = m_ctx.options.reports;
    CreateToolTips();
    // Either condition is enough to show the archive frame. Otherwise it is hidden and the choice
    // fixed to archive statistics over all archives without user statistics; GetParms reads the
    // hidden controls too, so these fixed values are what it stores.
    if (HasRightBit10(m_ctx.session) || LacksRightBit200(m_ctx.session)) {
        F_Arc->setVisible(true);
        InpUserStats->setChecked(o.EnableUserStats);
        EnUsrDetails->setChecked(o.EnableUserDetails);
        EnActArcs->setChecked(o.EnableActiveUsers);
        EnOldArcs->setChecked(o.EnableOldUsers);
        EnArcStats->setChecked(o.EnableArchiveStats);
        // ArcTypes is the index into this array: 2 checks InpSysArcs, and GetParms finds 2 again.
        // A value outside 0 to 3, such as -1 or 7, falls back to InpAllArcs.
        QRadioButton* scopes[] = {InpAllArcs, InpUserArcs, InpSysArcs, InpOtherArcs};
        (o.ArcTypes >= 0 && o.ArcTypes <= 3 ? scopes[o.ArcTypes] : InpAllArcs)->setChecked(true);
    } else {
        F_Arc->setVisible(false);
        InpUserStats->setChecked(false);
        EnArcStats->setChecked(true);
        InpAllArcs->setChecked(true);
    }
    // setChecked emitted no clicked signal, so the dependent controls are brought in line with
    // their switches here.
    enableUserBoxes();
    enableScopes();
    InpChart->setChecked(o.EnableArcCharts);
    InpChartsLen->setText(QString::number(o.ChartsLen));
    // Up to 15 significant digits keep a typed decimal unchanged when it is shown again: 2.5
    // appears as "2,5", not as a long binary fraction.
    InpChartsSize->setText(germanLocale().toString(o.ChartsMinimumSize, 'g', 15));
    enableCharts();
    // SortWithSize works like ArcTypes with the range 0 to 4; anything else selects
    // InpSortSumSize.
    QRadioButton* sorts[] = {InpSortSumSize, InpSortSelfSize, InpSortSumMsg, InpSortSelfMsg, InpSortSubArcs};
    (o.SortWithSize >= 0 && o.SortWithSize <= 4 ? sorts[o.SortWithSize] : InpSortSumSize)->setChecked(true);
    InpDocFile->setText(m_ctx.settings.LastArcStatFile);
    // This box starts ticked each time; GetParms does not store it, and okClicked reads it
    // directly.
    ShowAna->setChecked(true);
    // Setting a text the field already holds emits no textChanged. With no remembered file the
    // field may stay empty, so the button state is set explicitly.
    EnOkButton();
}

// The radio buttons are only greyed out. They keep their check mark, so GetParms still stores the
// chosen scope while archive statistics are off.
void StatisticDialog::enableScopes()
{
    for (QWidget* w : {InpAllArcs, InpUserArcs, InpSysArcs, InpOtherArcs})
        w->setEnabled(EnArcStats->isChecked());
}

// The three boxes keep their ticks while disabled, and GetParms stores them regardless of
// InpUserStats.
void StatisticDialog::enableUserBoxes()
{
    for (QWidget* w : {EnActArcs, EnOldArcs, EnUsrDetails})
        w->setEnabled(InpUserStats->isChecked());
}

void StatisticDialog::enableCharts()
{
    // The casts give the list one element type; the mixed QLineEdit and QLabel pointers could not
    // be deduced otherwise.
    for (QWidget* w :
         {static_cast<QWidget*>(InpChartsLen), static_cast<QWidget*>(L_ChartsLen1), static_cast<QWidget*>(L_ChartsLen2),
          static_cast<QWidget*>(InpChartsSize), static_cast<QWidget*>(L_Size1), static_cast<QWidget*>(L_Size2)})
        w->setEnabled(InpChart->isChecked());
}

// The text is not trimmed, so a name of blanks alone also enables OK.
void StatisticDialog::EnOkButton() { OKButton->setEnabled(!InpDocFile->text().isEmpty()); }

// Copies the controls into m_ctx, whether they are enabled or not. "Abbrechen" does not call it,
// and it does not take back what an earlier "Übernehmen" stored.
void StatisticDialog::GetParms()
{
    ReportOptions& o = m_ctx.options.reports;
    m_ctx.settings.LastArcStatFile = InpDocFile->text();
    o.EnableUserStats = InpUserStats->isChecked();
    o.EnableOldUsers = EnOldArcs->isChecked();
    o.EnableActiveUsers = EnActArcs->isChecked();
    o.EnableUserDetails = EnUsrDetails->isChecked();
    o.EnableArchiveStats = EnArcStats->isChecked();
    const QRadioButton* scopes[] = {InpAllArcs, InpUserArcs, InpSysArcs, InpOtherArcs};
    // The reverse of the lookup in Load. If no button were checked, the stored value would stay as
    // it is.
    for (qint16 i = 0; i < 4; ++i)
        if (scopes[i]->isChecked())
            o.ArcTypes = i;
    o.EnableArcCharts = InpChart->isChecked();
    // A length that is no whole number lists all archives, as a length of 0 does.
    bool lenOk = false;
    // The clamp keeps the number within qint16 before the cast: "20" gives 20, "-5" gives 0 and
    // "40000" gives 32767. "abc" fails to convert and gives 0, and so does a number too large for
    // int.
    const int len = InpChartsLen->text().trimmed().toInt(&lenOk);
    o.ChartsLen = qint16(lenOk ? std::clamp(len, 0, 32767) : 0);
    bool sizeOk = false;
    // Unlike the length, an unreadable size keeps the previous limit: "2,5" stores 2.5, "abc"
    // changes nothing.
    const double size = germanLocale().toDouble(InpChartsSize->text().trimmed(), &sizeOk);
    if (sizeOk)
        o.ChartsMinimumSize = size;
    // Cleared on each call, because the report of this dialog starts at the root archive and not
    // at a single one.
    o.ArcStatSingleArchiveRun = false;
    // Same order as the array in Load; a new sort order has to be added to both and to the loop
    // bound.
    const QRadioButton* sorts[] = {InpSortSumSize, InpSortSelfSize, InpSortSumMsg, InpSortSelfMsg, InpSortSubArcs};
    for (qint16 i = 0; i < 5; ++i)
        if (sorts[i]->isChecked())
            o.SortWithSize = i;
}

// The texts are bound to widget pointers, so the controls must have been created before this runs.
// The tooltip object is kept in m_toolTips, which done passes on for unloading.
void StatisticDialog::CreateToolTips()
{
    AttachToolTips(
        this, m_ctx.settings, m_toolTips,
        {
            {InpDocFile, u"Name der Ausgabedatei ohne Erweiterung. Die Dokumentation wird im HTML-Format abgelegt."_s},
            {SrcDocFile, u"Ausgabedatei wählen"_s},
            {EnArcStats, u"Archive in Statistik aufnehmen"_s},
            {InpAllArcs, u"Statistikdaten für alle Archive ermitteln"_s},
            {InpUserArcs, u"Statistikdaten nur für die Benutzerarchive ermitteln"_s},
            {InpSysArcs, u"Statistikdaten nur für die Systemarchive ermitteln"_s},
            {InpOtherArcs, u"Statistikdaten für alle Nichtbenutzer- und Nichtsystemarchive ermitteln"_s},
            {InpUserStats, u"Statistikdaten nach Benutzern aufgeschlüsselt"_s},
            {EnActArcs, u"Summenstatistik der Benutzerverzeichnisse aller im System konfigurierten Benutzer"_s},
            {EnOldArcs,
             u"Summenstatistik alter Benutzerverzeichnisse ohne zugeordneten Benutzer oder andere Archive im Benutzerarchiv"_s},
            {EnUsrDetails, u"Detaillierte Verzeichnistatistik aller im System konfigurierten Benutzer"_s},
            {InpChart, u"Nur die größten 10 oder 20 oder ... (Wird in der Charts-Länge festgelegt) "_s},
            {InpChartsLen, u"Chart Länge (10 = Top 10)"_s},
            {InpChartsSize, u"Nur Archive, die größer sind als das angebene Limit, berücksichtigen"_s},
            {InpSortSumSize, u"Sortierung nach der Summe der Größe aller Dateien, inklusive aller Subarchive"_s},
            {InpSortSelfSize, u"Sortierung nach der Summe der Größe aller Dateien ohne Subarchive"_s},
            {InpSortSumMsg, u"Sortierung nach der Anzahl aller Nachrichten, inklusive aller Subarchive"_s},
            {InpSortSelfMsg, u"Sortierung nach der Anzahl aller Nachrichten ohne Subarchive"_s},
            {InpSortSubArcs, u"Sortierung nach der Anzahl aller Subarchive"_s},
            {ShowAna, u"Fertige Dokumentation im Standard-Browser anzeigen"_s},
        });
}

void StatisticDialog::browse() { BrowseReportFile(m_ctx, InpDocFile); }

// The options are stored before the run because the default writer works on the same m_ctx; the
// other way round the report would use the previous settings.
void StatisticDialog::okClicked()
{
    const QString file = InpDocFile->text();
    GetParms();
    RunReportAndClose(*this, m_ctx.ui, m_writer, file, ShowAna->isChecked());
}

// OK, "Abbrechen", Escape and the window's close button all end here, since QDialog routes them
// through done. The unloading comes first, so receivers of the finished signal find it already
// carried out.
void StatisticDialog::done(int result)
{
    UnloadReportDialog(this, m_toolTips, m_unloaded);
    QDialog::done(result);
}
