#include "reports/widgets/docdialog.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/filehelpers.h"
#include "common/rights.h"
#include "common/widgets/tooltips.h"
#include "platform/ui/uiport.h"
#include "platform/ui/widgets/twips.h"
#include "reports/docruns.h"
#include "reports/systemdoc.h"
#include "reports/widgets/reportdialogparts.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

/** Sub-options sit below their switch, indented by steps. */
void addIndented(QVBoxLayout* layout, QWidget* w, int steps = 1)
{
    auto* row = new QHBoxLayout;
    row->addSpacing(Twips::toPx(300) * steps);
    row->addWidget(w, 1);
    layout->addLayout(row);
}

} // namespace

DocDialog::DocDialog(AppContext& ctx, int docMode, Runner runner, QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_mode(docMode)
    , m_runner(std::move(runner))
{
    setObjectName(u"DocDialog"_s);
    if (!m_runner) {
        m_runner = [this](int mode, const QString& file, bool withSub) {
            if (mode == 0) {
                SystemDoc doc(m_ctx);
                return doc.WriteSystemDocumentation(file, m_ctx.session.RootArchive.ArchiveID().value_or(QString()),
                                                    true, false);
            }
            return MakeSystemDoc(m_ctx, withSub, file);
        };
    }

    OKButton = named(new QPushButton(u"OK"_s, this), u"OKButton"_s);
    CancelButton = named(new QPushButton(u"Abbrechen"_s, this), u"CancelButton"_s);

    const ReportFileFrame file = MakeReportFileFrame(this, u"F_Doc"_s);
    F_Doc = file.frame;
    InpDocFile = file.field;
    SrcDocFile = file.browse;

    F_Cont = named(new QGroupBox(u"Archive"_s, this), u"F_Cont"_s);
    InpArchive = named(new QCheckBox(u"Archiv-Details"_s, F_Cont), u"InpArchive"_s);
    InpWithProp = named(new QCheckBox(u"Archiv-Eigenschaften"_s, F_Cont), u"InpWithProp"_s);
    InpWithRout = named(new QCheckBox(u"Verteilerregeln"_s, F_Cont), u"InpWithRout"_s);
    InpOnlyWithRout = named(new QCheckBox(u"Nur Archive mit Regeln"_s, F_Cont), u"InpOnlyWithRout"_s);
    InpOnlyWithRemoteAcc = named(new QCheckBox(u"Nur Archive mit\nRemote Access"_s, F_Cont), u"InpOnlyWithRemoteAcc"_s);
    InpDeCrypt = named(new QCheckBox(u"Passwörter im Klartext"_s, F_Cont), u"InpDeCrypt"_s);
    InpACL = named(new QCheckBox(u"Berechtigungen"_s, F_Cont), u"InpACL"_s);
    EnSubArc = named(new QCheckBox(u"Subarchive einschließen"_s, F_Cont), u"EnSubArc"_s);
    auto* cont = new QVBoxLayout(F_Cont);
    cont->addWidget(InpArchive);
    addIndented(cont, InpWithProp);
    addIndented(cont, InpWithRout);
    addIndented(cont, InpOnlyWithRout, 2);
    for (QWidget* w : {InpOnlyWithRemoteAcc, InpDeCrypt, InpACL, EnSubArc})
        addIndented(cont, w);
    cont->addStretch();

    F_Db = named(new QGroupBox(u"Datenbanken"_s, this), u"F_Db"_s);
    InpDomains = named(new QCheckBox(u"Domänendatenbanken"_s, F_Db), u"InpDomains"_s);
    InpPermDom = named(new QCheckBox(u"Erlaubte Domänen"_s, F_Db), u"InpPermDom"_s);
    InpDenDom = named(new QCheckBox(u"Nicht erlaubte Domänen"_s, F_Db), u"InpDenDom"_s);
    InpAuthDom = named(new QCheckBox(u"Authentifizierungs Domänen"_s, F_Db), u"InpAuthDom"_s);
    InpEtrnDom = named(new QCheckBox(u"Etrn Domänen"_s, F_Db), u"InpEtrnDom"_s);
    InpGrabPop3 = named(new QCheckBox(u"Grabbing Server Postfächer"_s, F_Db), u"InpGrabPop3"_s);
    auto* db = new QVBoxLayout(F_Db);
    db->addWidget(InpDomains);
    for (QWidget* w : {InpPermDom, InpDenDom, InpAuthDom, InpEtrnDom})
        addIndented(db, w);
    db->addWidget(InpGrabPop3);
    db->addStretch();

    F_Tree = named(new QGroupBox(u"Tree"_s, this), u"F_Tree"_s);
    InpArcTree = named(new QCheckBox(u"Archiv-Tree"_s, F_Tree), u"InpArcTree"_s);
    InpACLTree = named(new QCheckBox(u"Archiv-Berechtigungen"_s, F_Tree), u"InpACLTree"_s);
    L_TreeDepth = named(new QLabel(u"Archiv-Ebenen"_s, F_Tree), u"L_TreeDepth"_s);
    InpTreeDepth = named(new QLineEdit(F_Tree), u"InpTreeDepth"_s);
    InpTreeDepth->setFixedWidth(Twips::toPx(600));
    InpSortedTree = named(new QCheckBox(u"Tree alphabetisch sortieren"_s, F_Tree), u"InpSortedTree"_s);
    auto* treeGrid = new QGridLayout(F_Tree);
    treeGrid->addWidget(InpArcTree, 0, 0);
    treeGrid->addWidget(InpACLTree, 1, 0);
    auto* depthRow = new QHBoxLayout;
    depthRow->addWidget(L_TreeDepth);
    depthRow->addWidget(InpTreeDepth);
    depthRow->addStretch();
    treeGrid->addLayout(depthRow, 0, 1);
    treeGrid->addWidget(InpSortedTree, 1, 1);
    treeGrid->setColumnStretch(0, 1);
    treeGrid->setColumnStretch(1, 1);

    F_Sys = named(new QGroupBox(u"System"_s, this), u"F_Sys"_s);
    InpSiteProp = named(new QCheckBox(u"Site Eigenschaften"_s, F_Sys), u"InpSiteProp"_s);
    InpResources = named(new QCheckBox(u"Ressourcen"_s, F_Sys), u"InpResources"_s);
    InpUsrList = named(new QCheckBox(u"Benutzerliste"_s, F_Sys), u"InpUsrList"_s);
    auto* sys = new QHBoxLayout(F_Sys);
    sys->addWidget(InpSiteProp);
    sys->addWidget(InpResources);
    sys->addWidget(InpUsrList);

    ShowAna = named(new QCheckBox(u"Dokumentation sofort anzeigen"_s, this), u"ShowAna"_s);
    InpMultiPart = named(new QCheckBox(u"Ergebnisdatei teilen"_s, this), u"InpMultiPart"_s);
    GetButton = named(new QPushButton(u"Übernehmen"_s, this), u"GetButton"_s);
    OKButton->setDefault(true);
    OKButton->setAutoDefault(true);
    CancelButton->setAutoDefault(false);
    GetButton->setAutoDefault(false);

    auto* frames = new QHBoxLayout;
    frames->addWidget(F_Cont, 1);
    frames->addWidget(F_Db, 1);
    auto* checks = new QHBoxLayout;
    checks->addWidget(ShowAna);
    checks->addStretch();
    checks->addWidget(InpMultiPart);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    buttons->addStretch();
    buttons->addWidget(GetButton);
    auto* root = new QVBoxLayout(this);
    root->addWidget(F_Doc);
    root->addLayout(frames);
    root->addWidget(F_Tree);
    root->addWidget(F_Sys);
    root->addLayout(checks);
    root->addLayout(buttons);
    root->setSizeConstraint(QLayout::SetFixedSize);

    setTabOrder(OKButton, CancelButton);
    setTabOrder(CancelButton, InpDocFile);

    connect(InpDocFile, &QLineEdit::textChanged, this, &DocDialog::EnOkButton);
    connect(InpArchive, &QCheckBox::clicked, this, &DocDialog::archiveClicked);
    connect(InpWithProp, &QCheckBox::clicked, this, &DocDialog::withPropClicked);
    connect(InpWithRout, &QCheckBox::clicked, this, &DocDialog::withRoutClicked);
    connect(InpDeCrypt, &QCheckBox::clicked, this, &DocDialog::deCryptClicked);
    connect(InpDomains, &QCheckBox::clicked, this, &DocDialog::domainsClicked);
    connect(InpArcTree, &QCheckBox::clicked, this, &DocDialog::treeClicked);
    connect(InpACLTree, &QCheckBox::clicked, this, &DocDialog::treeClicked);
    connect(SrcDocFile, &QPushButton::clicked, this, &DocDialog::browse);
    connect(OKButton, &QPushButton::clicked, this, &DocDialog::okClicked);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(GetButton, &QPushButton::clicked, this, &DocDialog::GetParms);

    Load();
}

DocDialog::~DocDialog() = default;

void DocDialog::Load()
{
    ReportOptions& o = m_ctx.options.reports;
    CreateToolTips();
    const bool admin = HasRightBit10(m_ctx.session);
    F_Db->setVisible(admin);
    F_Sys->setVisible(admin);
    F_Tree->setVisible(admin);
    InpOnlyWithRemoteAcc->setVisible(admin);
    InpDeCrypt->setVisible(admin);
    if (admin) {
        InpDomains->setChecked(o.DocInpDomains);
        for (QCheckBox* b : {InpDenDom, InpPermDom, InpAuthDom, InpEtrnDom})
            b->setEnabled(o.DocInpDomains);
        InpDenDom->setChecked(o.DocInpDenDom);
        InpPermDom->setChecked(o.DocInpPermDom);
        InpAuthDom->setChecked(o.DocInpAuthDom);
        InpEtrnDom->setChecked(o.DocInpEtrnDom);
        InpSiteProp->setChecked(o.DocInpSiteProp);
        InpUsrList->setChecked(o.DocInpUsrList);
        InpGrabPop3->setChecked(o.DocInpGrabPop3);
        InpResources->setChecked(o.DocInpResources);
        InpArcTree->setChecked(o.DocInpArcTree);
        InpTreeDepth->setText(QString::number(o.TreeDepth));
        InpSortedTree->setChecked(o.SortedTree);
        InpACL->setChecked(o.DocInpACL);
        InpACLTree->setChecked(o.DocInpACLTree);
        // Folder permissions exist only on the Win32 and NetWare backends.
        const int backend = m_ctx.session.ServerBackendType;
        InpACL->setVisible(backend == 0 || backend == 1);
        InpACLTree->setVisible(backend == 0 || backend == 1);
        treeClicked();
    } else {
        InpACL->setVisible(false);
    }

    if (m_mode == 0) {
        setWindowTitle(u"System-Dokumentation"_s);
        EnSubArc->setVisible(false);
        InpArchive->setChecked(o.DocInpArchive);
    } else {
        setWindowTitle(u"Markierte Objekte dokumentieren"_s);
        F_Db->setVisible(false);
        F_Sys->setVisible(false);
        EnSubArc->setVisible(true);
        o.DocInpArchive = true;
        InpArchive->setChecked(true);
        InpArchive->setVisible(false);
    }
    InpDocFile->setText(m_ctx.settings.LastDocFile);
    ShowAna->setChecked(true);
    InpMultiPart->setChecked(m_ctx.settings.MultiPartFiles);
    EnOkButton();
    // Plain-text passwords are chosen anew at every opening.
    InpDeCrypt->setChecked(false);
    EnSubArc->setChecked(true);
    InpWithRout->setChecked(o.DocInpWithRout);
    InpOnlyWithRout->setChecked(o.DocInpOnlyWithRout);
    InpOnlyWithRemoteAcc->setChecked(o.DocInpOnlyWithRemoteAcc);
    InpWithProp->setChecked(o.DocInpWithProp);
    for (QCheckBox* b : {InpWithRout, InpWithProp, InpDeCrypt, InpOnlyWithRemoteAcc, InpACL})
        b->setEnabled(o.DocInpArchive);
    InpOnlyWithRout->setEnabled(o.DocInpArchive && InpWithRout->isChecked());
    EnSubArc->setEnabled(true);
}

void DocDialog::archiveClicked()
{
    const bool on = InpArchive->isChecked();
    for (QCheckBox* b : {InpWithRout, InpWithProp, InpOnlyWithRemoteAcc, InpDeCrypt, InpACL, EnSubArc})
        b->setEnabled(on);
    InpOnlyWithRout->setEnabled(on && InpWithRout->isChecked());
}

void DocDialog::withRoutClicked() { InpOnlyWithRout->setEnabled(InpWithRout->isChecked()); }

void DocDialog::withPropClicked()
{
    InpDeCrypt->setEnabled(InpWithProp->isChecked());
    InpOnlyWithRemoteAcc->setEnabled(InpWithProp->isChecked());
}

void DocDialog::deCryptClicked()
{
    if (!InpDeCrypt->isChecked())
        return;
    const int answer =
        m_ctx.ui ? m_ctx.ui->msgBox(u"Passwörter im Klartext stellen ein Sicherheitsrisiko dar. Diese Option sollte\r\n"
                                    u"nur aktiviert werden, wenn die Dokumentation vertraulich behandelt wird.\r\n"
                                    u"Klartextdarstellung trotzdem aktivieren ?"_s,
                                    VbMsg::YesNo | VbMsg::Exclamation | VbMsg::DefaultButton2, u"Sicherheitshinweis"_s)
                 : int(VbMsg::No);
    if (answer != VbMsg::Yes)
        InpDeCrypt->setChecked(false);
}

void DocDialog::domainsClicked()
{
    for (QCheckBox* b : {InpPermDom, InpDenDom, InpAuthDom, InpEtrnDom})
        b->setEnabled(InpDomains->isChecked());
}

void DocDialog::treeClicked()
{
    const bool on = InpArcTree->isChecked() || InpACLTree->isChecked();
    L_TreeDepth->setEnabled(on);
    InpTreeDepth->setEnabled(on);
    InpSortedTree->setEnabled(on);
}

void DocDialog::EnOkButton() { OKButton->setEnabled(!InpDocFile->text().isEmpty()); }

void DocDialog::GetParms()
{
    ReportOptions& o = m_ctx.options.reports;
    m_ctx.settings.LastDocFile = InpDocFile->text();
    o.DocInpDomains = InpDomains->isChecked();
    o.DocInpArchive = InpArchive->isChecked();
    o.DocInpUsrList = InpUsrList->isChecked();
    o.DocInpArcTree = InpArcTree->isChecked();
    o.DocInpACLTree = InpACLTree->isChecked();
    if (const auto depth = TreeDepthFromText(InpTreeDepth->text()))
        o.TreeDepth = *depth;
    o.SortedTree = InpSortedTree->isChecked();
    o.DocUserDetails = false;
    o.DocInpWithRout = InpWithRout->isChecked();
    o.DocInpWithProp = InpWithProp->isChecked();
    o.DocInpDenDom = InpDenDom->isChecked();
    o.DocInpPermDom = InpPermDom->isChecked();
    o.DocInpAuthDom = InpAuthDom->isChecked();
    o.DocInpEtrnDom = InpEtrnDom->isChecked();
    o.DocInpGrabPop3 = InpGrabPop3->isChecked();
    o.DocInpSiteProp = InpSiteProp->isChecked();
    o.DocInpResources = InpResources->isChecked();
    o.DocInpDeCrypt = InpDeCrypt->isChecked();
    o.DocInpOnlyWithRout = InpOnlyWithRout->isChecked();
    o.DocInpOnlyWithRemoteAcc = InpOnlyWithRemoteAcc->isChecked();
    o.DocInpACL = InpACL->isChecked();
    m_ctx.settings.MultiPartFiles = InpMultiPart->isChecked();
}

void DocDialog::CreateToolTips()
{
    InitToolTips(this, m_toolTips, m_ctx.settings);
    InitToolTips(this, m_warnTips, m_ctx.settings, 255u);
    const struct
    {
        QWidget* control;
        QString text;
    } tips[] = {
        {InpDocFile, u"Name der Ausgabedatei ohne Erweiterung. Die Dokumentation wird im HTML-Format abgelegt."_s},
        {SrcDocFile, u"Ausgabedatei wählen"_s},
        {InpArchive, u"Archive in Dokumentation aufnehmen"_s},
        {InpWithProp, u"Dienste, Remote-Zugang, Optionen usw."_s},
        {InpWithRout, u"Verteilerregeln in Dokumentation aufnehmen"_s},
        {InpOnlyWithRout, u"Nur Archive mit Verteilerregeln werden in die Dokumentation aufgenommen."_s},
        {InpOnlyWithRemoteAcc, u"Nur Archive mit aktiviertem Remote Access werden in die Dokumentation aufgenommen"_s},
        {InpDeCrypt, u"Vorsicht: Sicherheitsrisiko !\r\nDie Remote Access Passwörter werden im Klartext in der "
                     u"Dokumentation angeben. Die Dokumentation erhält damit einen vertraulichen Charakter."_s},
        {EnSubArc, u"Subarchive mit bearbeiten"_s},
        {InpArcTree, u"Archiv-Struktur als Liste mit Archivpfad und Verzeichnis erstellen"_s},
        {InpACLTree, u"Archiv-Zugriffsrechte als Liste mit Archivpfad, Benutzer und Rechten erstellen"_s},
        {InpTreeDepth, u"Anzahl der Subarchiv-Ebenen, die in der Archiv-Liste berücksichtigt werden.\r\n"
                       u"-1 - ohne Beschränkung\r\n0 - Archiv selbst ohne Subarchive\r\n"
                       u"1 - Archiv und eine Subarchiv-Ebene\r\n2 - Archiv und zwei Subarchiv-Ebenen\r\n3 - ..."_s},
        {InpSortedTree, u"Archive alphabetisch sortiert auflisten. Bei deaktiverter Option werden die Archive in der "
                        u"Reihenfolge aufgelistet in der sie vom System zurückgegeben werden."_s},
        {InpDomains, u"Domänen Datenbanken in die Dokumentation aufnehmen"_s},
        {InpPermDom, u"Erlaubte Domänen (Relay) dokumentieren"_s},
        {InpDenDom, u"Nicht erlaubte Domänen (Relay) dokumentieren"_s},
        {InpAuthDom, u"Authentifizierungs Domänen (Relay) dokumentieren"_s},
        {InpEtrnDom, u"TURN/ETRN/ATRN Domänen (Relay) dokumentieren"_s},
        {InpGrabPop3, u"POP3 Postfächer (Grabbing Server) dokumentieren"_s},
        {InpSiteProp, u"Dorvan Site Eigenschaften"_s},
        {InpResources, u"Vorlagen, Deckblätter, Rundsendungen usw."_s},
        {InpUsrList, u"List aller Benutzer mit User-ID"_s},
        {InpACL, u"Filesystem-Berechtigungen (ACL) für Archiv-Verzeichnisse dokumentieren. Nur für Backend Win32 "
                 u"und Netware."_s},
        {ShowAna, u"Fertige Dokumentation im Standard-Browser anzeigen"_s},
        {InpMultiPart, u"Ergebnisdatei nach Abschnitten geteilt in einzelne Dateien aufteilen"_s},
    };
    for (const auto& t : tips) {
        QString text = t.text;
        t.control->setToolTip(text.replace(u"\r\n"_s, u"\n"_s));
        auto& object = t.control == InpDeCrypt ? m_warnTips : m_toolTips;
        if (object)
            object->AddControl(t.control, t.text, false);
    }
}

void DocDialog::browse() { BrowseReportFile(m_ctx, InpDocFile); }

void DocDialog::okClicked()
{
    const QString file = InpDocFile->text();
    GetParms();
    RunReportAndClose(
        *this, m_ctx.ui,
        [this](const QString& f) {
            if (m_mode != 0)
                m_ctx.doc.DocRunning = false;
            const bool written = m_runner(m_mode, f, EnSubArc->isChecked());
            SetReady(true);
            return written;
        },
        file, ShowAna->isChecked());
}

void DocDialog::done(int result)
{
    if (!m_unloaded)
        InitToolTips(this, m_warnTips, false);
    UnloadReportDialog(this, m_toolTips, m_unloaded);
    QDialog::done(result);
}
