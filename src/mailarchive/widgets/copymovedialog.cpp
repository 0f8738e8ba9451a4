/*
 * Asks for the target folder and the export options of a copy or move, then starts the run from
 * its OK handler. The constructor builds the controls and calls Load(), which sets them from the
 * session and options and refuses the dialog when nothing is selected. From then on applyRules()
 * keeps dependent boxes in step with each click. okClicked() checks the folder, stores the choices
 * and only then calls the callback. Open the dialog through run(), since a plain exec() would show
 * a refused one.
 */
#include "mailarchive/widgets/copymovedialog.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/filehelpers.h"
#include "common/pathtext.h"
#include "common/precount.h"
#include "common/rights.h"
#include "common/widgets/tooltips.h"
#include "mailarchive/widgets/arcformuserinfo.h"
#include "platform/ui/uiport.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The box is not connected to anything here: the constructor does that for the boxes in its two
// column lists.
QCheckBox* optionBox(QWidget* parent, const QString& name, const QString& caption)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    return box;
}

} // namespace

// A copyMode of 0 means copy; Load() treats any other value as a move. The run callback may be
// empty, in which case OK just stores the choices.
CopyMoveDialogBox::CopyMoveDialogBox(AppContext& ctx, int copyMode, qint32 selectedItemCount, std::function<void()> run,
                                     QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_mode(copyMode)
    , m_selected(selectedItemCount)
    , m_run(std::move(run))
{
    setObjectName(u"CopyMoveDialogBox"_s);
    CMSrc = new QLabel(this);
    CMSrc->setObjectName(u"CMSrc"_s);
    // Room for three lines, as Load() writes at least that many: the count with the verb, the
    // source path, and "nach".
    CMSrc->setMinimumHeight(3 * CMSrc->fontMetrics().lineSpacing() + 4);
    CMSrc->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    CMDst = new QLineEdit(this);
    CMDst->setObjectName(u"CMDst"_s);
    CMDst->setMinimumWidth(360);
    SrcDir = new QToolButton(this);
    SrcDir->setObjectName(u"SrcDir"_s);
    SrcDir->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    ButtonUsrInfo = new QPushButton(u"Benutzer-Info"_s, this);
    ButtonUsrInfo->setObjectName(u"ButtonUsrInfo"_s);
    OKButton = new QPushButton(u"OK"_s, this);
    OKButton->setObjectName(u"OKButton"_s);
    CancelButton = new QPushButton(u"Abbrechen"_s, this);
    CancelButton->setObjectName(u"CancelButton"_s);
    // An auto-default button takes Enter while it has the focus. With that off, Enter goes to the
    // button Load() makes the default, which for a move is Cancel even when OK has the focus.
    for (QPushButton* b : {OKButton, CancelButton, ButtonUsrInfo})
        b->setAutoDefault(false);

    F_Options = new QGroupBox(u"Optionen"_s, this);
    F_Options->setObjectName(u"F_Options"_s);
    EnSavAtt = optionBox(F_Options, u"EnSavAtt"_s, u"Attachments mit speichern"_s);
    EnOnlyAtt = optionBox(F_Options, u"EnOnlyAtt"_s, u"Nur Attachments speichern"_s);
    EnSavEml = optionBox(F_Options, u"EnSavEml"_s, u"Original-EMails mit speichern"_s);
    EnOnlyEml = optionBox(F_Options, u"EnOnlyEml"_s, u"Nur Originale speichern"_s);
    EnSaveSMTP = optionBox(F_Options, u"EnSaveSMTP"_s, u"SMTP-Header speichern"_s);
    EnSavCmt = optionBox(F_Options, u"EnSavCmt"_s, u"Kommentare mit speichern"_s);
    EnOnlyCmt = optionBox(F_Options, u"EnOnlyCmt"_s, u"Nur Kommentare speichern"_s);
    EnDstNum = optionBox(F_Options, u"EnDstNum"_s, u"Doppelte Dateinamen verhindern"_s);
    EnMakeIndex = optionBox(F_Options, u"EnMakeIndex"_s, u"Inhaltsverzeichnis anlegen"_s);
    EnDelArchives = optionBox(F_Options, u"EnDelArchives"_s, u"Archivstruktur löschen"_s);
    EnWithErr = optionBox(F_Options, u"EnWithErr"_s, u"Messages mit Fehler kopieren"_s);
    EnLinkedArcs = optionBox(F_Options, u"EnLinkedArcs"_s, u"Verknüpfte Archive einschließen"_s);
    EnAddOnly = optionBox(F_Options, u"EnAddOnly"_s, u"nur neue Nachrichten hinzufügen"_s);
    EnMailtoLinks = optionBox(F_Options, u"EnMailtoLinks"_s, u"Adressen als Mail-Links zeigen"_s);
    EnIdxSize = new QSpinBox(F_Options);
    EnIdxSize->setObjectName(u"EnIdxSize"_s);
    // The special text replaces the lowest value, so the range has to start at 0 for 0 to read
    // "alle". A larger stored value than 100000 is cut to that limit when it is set.
    EnIdxSize->setRange(0, 100000);
    EnIdxSize->setSpecialValueText(u"alle"_s);
    auto* idxSizeLabel = new QLabel(u"Zeilen je Inhaltsseite:"_s, F_Options);
    idxSizeLabel->setBuddy(EnIdxSize);
    auto* grid = new QGridLayout(F_Options);
    // Both lists need the same length, seven boxes each, because the loop below uses the left
    // list's index for both. A new box must go into one of them, or it is neither placed in the
    // grid nor connected to applyRules().
    const QList<QCheckBox*> left{EnSavAtt, EnSavEml, EnSaveSMTP, EnSavCmt, EnDstNum, EnWithErr, EnAddOnly};
    const QList<QCheckBox*> right{EnOnlyAtt,    EnOnlyEml,     EnMakeIndex,  EnOnlyCmt,
                                  EnLinkedArcs, EnDelArchives, EnMailtoLinks};
    for (int i = 0; i < left.size(); ++i) {
        grid->addWidget(left[i], i, 0);
        grid->addWidget(right[i], i, 1);
    }
    auto* idxSizeRow = new QHBoxLayout;
    idxSizeRow->addWidget(idxSizeLabel);
    idxSizeRow->addWidget(EnIdxSize);
    idxSizeRow->addStretch(1);
    // Row 7, just below the check boxes in rows 0 to 6, in the right column.
    grid->addLayout(idxSizeRow, int(left.size()), 1);
    // toggled also fires when code changes a box, so applyRules() already runs between the
    // setChecked calls in Load(), while some boxes do not have their stored value yet.
    for (QCheckBox* box : left + right)
        connect(box, &QCheckBox::toggled, this, &CopyMoveDialogBox::applyRules);

    auto* dst = new QHBoxLayout;
    dst->addWidget(CMDst, 1);
    dst->addWidget(SrcDir);
    auto* leftColumn = new QVBoxLayout;
    leftColumn->addWidget(CMSrc);
    leftColumn->addLayout(dst);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    buttons->addWidget(ButtonUsrInfo);
    buttons->addStretch();
    auto* top = new QHBoxLayout;
    top->addLayout(leftColumn, 1);
    top->addLayout(buttons);
    auto* root = new QVBoxLayout(this);
    root->addLayout(top);
    root->addWidget(F_Options);

    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(OKButton, &QPushButton::clicked, this, &CopyMoveDialogBox::okClicked);
    connect(SrcDir, &QToolButton::clicked, this, [this] {
        const QString chosen = BrowseForFolder(m_ctx.ui, u"Zielverzeichnis"_s, CMDst->text());
        // An empty result keeps the folder already in the field.
        if (!chosen.isEmpty())
            CMDst->setText(chosen);
    });
    // The texts edited there are stored by that dialog's own OK, at once. Cancelling this dialog
    // afterwards does not take them back.
    connect(ButtonUsrInfo, &QPushButton::clicked, this, [this] {
        ArcFormUserInfo info(m_ctx.settings, m_ctx.options.mailArchive, this);
        info.exec();
    });
    // Has to come last: Load() uses the controls made above and relies on their connections.
    Load();
}

// Load() sets the busy state and always runs in the constructor, so SetReady(true) has its
// counterpart even for a refused dialog that was never shown.
CopyMoveDialogBox::~CopyMoveDialogBox()
{
    InitToolTips(this, m_toolTips, false);
    SetReady(true);
}

// A refused dialog gives the same result as Cancel, so the caller needs no separate case for an
// empty selection.
int CopyMoveDialogBox::run() { return m_refused ? int(QDialog::Rejected) : exec(); }

void CopyMoveDialogBox::CreateToolTips()
{
    // m_toolTips may still be null after this call; the dialog then simply has no tips.
    InitToolTips(this, m_toolTips, m_ctx.settings);
    if (!m_toolTips)
        return;
    const std::pair<QWidget*, QString> tips[] = {
        {CMDst, u"Zielverzeichnis des Mail-Archivs"_s},
        {SrcDir, u"Anderes Zielverzeichnis suchen"_s},
        {EnSavAtt, u"Die Attachments von Nachrichten werden mit gespeichert."_s},
        {EnOnlyAtt, u"Es werden nur die Attachments in das Zielverzeichnis kopiert.\r\n"
                    u"Es wird keine Sortierung in Unterverzeichnisse vorgenommen."_s},
        {EnSavEml, u"EMails werden zusätzlich als *.eml-Dateien (MIME) in \\EML gespeichert."_s},
        {EnOnlyEml, u"EMails und Faxe werden nur als *.eml bzw. *.tif-Dateien gespeichert. Es wird keine "
                    u"HTML-Archivstruktur erzeugt"_s},
        {EnSaveSMTP, u"Speichern des SMTP-Headers in einer separaten *.smtp-Datei in \\EML"_s},
        {EnSavCmt, u"Kommentare werden als *.txt-Dateien in \\COMMENTS gespeichert"_s},
        {EnOnlyCmt, u"Es werden nur die Kommentare als *.txt-Dateien gespeichert. Es wird keine "
                    u"HTML-Archivstruktur erzeugt"_s},
        {EnDstNum, u"Doppelte Dateinamen auf grund gleichen Betreffs werden durch Nummerierung ausgeschlossen"_s},
        {EnMakeIndex, u"Inhaltsverzeichnis in jedem Mail-Archiv anlegen bzw. aktualisieren"_s},
        {EnDelArchives, u"Beim Verschieben wird die Quellarchiv-Struktur gelöscht. Bei deaktivierter Option werden "
                        u"nur die Nachrichten verschoben."_s},
        {EnWithErr, u"Messages mit Fehlerstatus beim Kopieren/Verschieben berücksichtigen"_s},
        {EnLinkedArcs, u"Verknüpfte Archive mit kopieren/verschieben"_s},
        {EnAddOnly, u"Nur Nachrichten exportieren, die der Zielordner noch nicht enthält; "_s
                    u"vorhandene Einträge bleiben unverändert, die Inhaltsverzeichnisse werden neu erstellt."_s},
        {EnMailtoLinks, u"Absenderadressen in den Inhaltsverzeichnissen als mailto-Links schreiben"_s},
    };
    for (const auto& [control, text] : tips)
        m_toolTips->AddControl(control, text, false);
}

// Clears and disables each "only" box whose "save" box is off, then derives the index controls.
// The order matters: EnMakeIndex depends on the "only" boxes, and the last two lines depend on
// EnMakeIndex. Clearing a box emits toggled and enters this method again, which ends because
// setChecked emits nothing when the state stays the same.
void CopyMoveDialogBox::applyRules()
{
    if (!EnSavAtt->isChecked())
        EnOnlyAtt->setChecked(false);
    EnOnlyAtt->setEnabled(EnSavAtt->isChecked());
    if (!EnSavCmt->isChecked())
        EnOnlyCmt->setChecked(false);
    EnOnlyCmt->setEnabled(EnSavCmt->isChecked());
    if (!EnSavEml->isChecked())
        EnOnlyEml->setChecked(false);
    EnOnlyEml->setEnabled(EnSavEml->isChecked());
    // Only disabled, not cleared: the tick is still there when EnSavEml is switched on again, and
    // okClicked() stores it either way.
    EnSaveSMTP->setEnabled(EnSavEml->isChecked());
    // One ticked "only" box is enough to disable the index. With EnOnlyCmt ticked, a ticked
    // EnMakeIndex keeps its tick but turns grey, and the two controls below turn grey with it.
    EnMakeIndex->setEnabled(!EnOnlyAtt->isChecked() && !EnOnlyEml->isChecked() && !EnOnlyCmt->isChecked());
    // Asks for the enabled state as well as the tick, since a disabled box can still be ticked.
    EnIdxSize->setEnabled(EnMakeIndex->isEnabled() && EnMakeIndex->isChecked());
    EnMailtoLinks->setEnabled(EnMakeIndex->isEnabled() && EnMakeIndex->isChecked());
}

void CopyMoveDialogBox::Load()
{
    SetBusy(2);
    CreateToolTips();
    const bool copy = m_mode == 0;
    // The verb is split after its first letter so that the refusal message can capitalise it: the
    // title reads "Messages kopieren", the message "zum Kopieren".
    const QString first = copy ? u"k"_s : u"v"_s;
    const QString rest = copy ? u"opieren"_s : u"erschieben"_s;
    const QString verb = first + rest;
    EnDelArchives->setVisible(!copy);
    EnWithErr->setText(copy ? u"Messages mit Fehler kopieren"_s : u"Messages mit Fehler verschieben"_s);
    // applyRules() never touches this box, so what the user's right decides here stays in force
    // while the dialog is open.
    EnDelArchives->setEnabled(HasRightBit1000(m_ctx.session));
    setWindowTitle(u"Messages "_s + verb);

    const auto& m = m_ctx.options.mailArchive;
    const auto& c = m_ctx.options.copyMove;
    EnSavAtt->setChecked(m.CopySaveAtt);
    EnOnlyAtt->setChecked(m.CopyOnlyAtt);
    EnDstNum->setChecked(c.CopyDstNum);
    EnMakeIndex->setChecked(m.CopyMakeIdx);
    EnDelArchives->setChecked(c.CopyDelArcs);
    EnOnlyEml->setChecked(m.CopyOnlyEml);
    EnSavEml->setChecked(m.CopySaveEml);
    EnWithErr->setChecked(m.CopyWithErr);
    EnSaveSMTP->setChecked(m.CopySaveSmtp);
    EnLinkedArcs->setChecked(m.CopyLinkedArcs);
    EnSavCmt->setChecked(m.CopySaveCmt);
    EnOnlyCmt->setChecked(m.CopyOnlyCmt);
    EnAddOnly->setChecked(m.AddOnly);
    EnMailtoLinks->setChecked(m.MailtoLinks);
    // A negative stored size counts as 0: -5 is shown as "alle".
    EnIdxSize->setValue(std::max(0, m.IdxSize));
    // Needed although the boxes are connected: if every stored value is off, no box changes,
    // toggled never fires and the "only" boxes would stay enabled.
    applyRules();

    // A move puts Cancel first, so Enter does not start it.
    QList<QWidget*> order = {OKButton, CancelButton, ButtonUsrInfo, CMDst, SrcDir};
    // The check boxes follow in the order they were created, which runs in pairs such as EnSavAtt
    // and EnOnlyAtt, not down each column.
    for (QCheckBox* box : F_Options->findChildren<QCheckBox*>())
        order << box;
    if (!copy)
        order.swapItemsAt(0, 1);
    // setTabOrder links two neighbours at a time, so the chain is built from front to back; the
    // bound i + 1 leaves the last control without a successor.
    for (int i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order[i], order[i + 1]);
    order.first()->setFocus();
    (copy ? OKButton : CancelButton)->setDefault(true);

    const auto& p = m_ctx.op.ReportProfile;
    // Both conditions must hold: a selection was passed in, and the report profile counts at least
    // one archive or message. A positive selection count with both profile counts at 0 is refused
    // as well.
    if (m_selected > 0 && (p.SelArchives > 0 || p.SelMessages >= 1)) {
        const DvArchive& left = m_ctx.session.LeftArchive;
        // The label gets plain line feeds in place of CR LF pairs. A null left archive, or one
        // whose path cannot be had, leaves the middle line empty.
        CMSrc->setText(QString(GetArcMsgCountText(m_ctx.op.ReportProfile)).replace(u"\r\n"_s, u"\n"_s) + verb
                       + u" von\n"_s + (left.isNull() ? QString() : left.FullPath().value_or(QString()))
                       + u"\n nach"_s);
        CMDst->setText(m_ctx.session.FileViewPath);
        // What follows is the refusal, so the normal case has to leave here.
        return;
    }
    if (m_ctx.ui)
        m_ctx.ui->msgBox(u"Es sind keine Objekte zum "_s + first.toUpper() + rest + u" markiert"_s,
                         VbMsg::OKOnly | VbMsg::Exclamation, u"Fehler"_s);
    // Set even without a UI port to show the message. Calling reject() here would not help: this
    // still runs in the constructor, and a later exec() would show the dialog all the same.
    m_refused = true;
}

// Nothing is stored until the folder has been found or made. On failure the dialog stays open with
// the user's entries, so the path can be corrected.
void CopyMoveDialogBox::okClicked()
{
    // A NetWare-style name is made a UNC path before the folder is looked for, not after.
    const QString folder = NormalizeUncPath(CMDst->text());
    if (!EnsureFolderExists(m_ctx.ui, folder)) {
        if (m_ctx.ui)
            m_ctx.ui->msgBox(
                u"Das ausgewählte Zielverzeichnis existiert nicht oder es bestehen keine Zugriffsrechte."_s,
                VbMsg::OKOnly | VbMsg::Critical, u"Falsches Zielverzeichnis"_s);
        return;
    }
    // Takes the normalised path that was just checked, not the text of the field, and ends it with
    // a backslash. Load() offers it as the target the next time.
    m_ctx.session.FileViewPath = AddBackslash(folder);
    // The choices are stored before m_run() is called, so whatever it starts finds the new values
    // in the options.
    auto& m = m_ctx.options.mailArchive;
    auto& c = m_ctx.options.copyMove;
    c.CopyDstNum = EnDstNum->isChecked();
    m.CopyMakeIdx = EnMakeIndex->isChecked();
    c.CopyDelArcs = EnDelArchives->isChecked();
    m.CopyOnlyEml = EnOnlyEml->isChecked();
    m.CopySaveEml = EnSavEml->isChecked();
    m.CopySaveCmt = EnSavCmt->isChecked();
    m.CopyOnlyCmt = EnOnlyCmt->isChecked();
    m.CopySaveAtt = EnSavAtt->isChecked();
    m.CopyOnlyAtt = EnOnlyAtt->isChecked();
    m.CopyWithErr = EnWithErr->isChecked();
    m.CopySaveSmtp = EnSaveSMTP->isChecked();
    m.CopyLinkedArcs = EnLinkedArcs->isChecked();
    m.AddOnly = EnAddOnly->isChecked();
    m.MailtoLinks = EnMailtoLinks->isChecked();
    m.IdxSize = EnIdxSize->value();
    // hide() already tells the event loop of exec() to end, but exec() cannot return before this
    // handler does, so the dialog is out of sight and still alive during the run. accept() is
    // still needed afterwards, as it sets the result to Accepted.
    hide();
    if (m_run)
        m_run();
    accept();
}
