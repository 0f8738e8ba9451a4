/*
 * Edits the options of a remote-access change and starts the change through a callback. The dialog
 * loads its controls from the shared rights options, lets the chosen mode decide which controls
 * are enabled, and copies the control states back when the user applies or confirms. Confirming
 * then checks the stored credentials and runs the callback only when they raise no problem. The
 * busy state is taken during construction and released once when the dialog finishes.
 */
#include "rights/widgets/remoteaccessdialog.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/widgets/tooltips.h"
#include "platform/ui/uiport.h"
#include "platform/ui/widgets/tooltipdeluxe.h"
#include "rights/remoteaccess.h"
#include "rights/rightsoptions.h"
#include "rights/widgets/dialogparts.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// ctx is held by reference and ctx.options.rights is dereferenced here and on storing, so both
// must exist as long as the dialog. An empty apply callback is allowed; OK then only stores and
// closes.
ChRemoteAcc::ChRemoteAcc(AppContext& ctx, std::function<void()> apply, QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_apply(std::move(apply))
{
    SetBusy(2);
    setObjectName(u"ChRemoteAcc"_s);
    setWindowTitle(u"Remote Access bearbeiten"_s);

    auto* modes = new QVBoxLayout;
    OptNewAcc = named(new QRadioButton(u"Neue Zugangsdaten "_s, this), u"OptNewAcc"_s);
    OptUseStartArc = named(new QRadioButton(u"Zugangsdaten des Startarchivs benutzen"_s, this), u"OptUseStartArc"_s);
    OptAccOn = named(new QRadioButton(u"Zugang mit vorhandenen Zugangsdaten aktivieren"_s, this), u"OptAccOn"_s);
    OptAccOff = named(new QRadioButton(u"Zugang deaktivieren"_s, this), u"OptAccOff"_s);
    OptDelAcc = named(new QRadioButton(u"Zugang löschen"_s, this), u"OptDelAcc"_s);
    for (QRadioButton* b : {OptNewAcc, OptUseStartArc, OptAccOn, OptAccOff, OptDelAcc}) {
        modes->addWidget(b);
        // Changing the mode toggles two buttons, the old one off and the new one on. Reacting only
        // to the switched-on one updates the controls once per change.
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                modeClicked();
        });
    }

    F_Opt = named(new QGroupBox(u"Optionen"_s, this), u"F_Opt"_s);
    auto* opt = new QGridLayout(F_Opt);
    EnNewArcIni = named(new QCheckBox(u"ARCHIVE.INI initialisieren"_s, F_Opt), u"EnNewArcIni"_s);
    EnActivate = named(new QCheckBox(u"Zugang sofort aktivieren"_s, F_Opt), u"EnActivate"_s);
    EnSubArcs = named(new QCheckBox(u"Subarchive einschließen"_s, F_Opt), u"EnSubArcs"_s);
    EnOnlyEnabledArcs =
        named(new QCheckBox(u"Nur Archive mit konfiguriertem Zugang berücksichtigen"_s, F_Opt), u"EnOnlyEnabledArcs"_s);
    L_OptAcc = named(new QLabel(u"Der Zugang gilt als konfiguriert wenn:"_s, F_Opt), u"L_OptAcc"_s);
    OptAccIni = named(new QCheckBox(u"der Zugang bereits aktiviert ist"_s, F_Opt), u"OptAccIni"_s);
    L_And = named(new QLabel(u"und"_s, F_Opt), u"L_And"_s);
    OptArcIni = named(new QCheckBox(u"Zugangsdaten vorhanden sind"_s, F_Opt), u"OptArcIni"_s);
    // The label comes and goes without moving the box below it.
    QSizePolicy keep = L_And->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    L_And->setSizePolicy(keep);
    opt->addWidget(EnNewArcIni, 0, 0, 1, 2);
    opt->addWidget(EnActivate, 1, 0, 1, 2);
    opt->addWidget(EnSubArcs, 2, 0, 1, 2);
    opt->addWidget(EnOnlyEnabledArcs, 3, 0, 1, 2);
    opt->addWidget(L_OptAcc, 4, 1);
    opt->addWidget(OptAccIni, 5, 1);
    opt->addWidget(L_And, 6, 1);
    opt->addWidget(OptArcIni, 7, 1);
    // Rows 0 to 3 span both columns while rows 4 to 7 start in column 1, so this width indents the
    // conditions below the option they belong to.
    opt->setColumnMinimumWidth(0, 16);
    opt->setColumnStretch(1, 1);
    connect(EnOnlyEnabledArcs, &QCheckBox::toggled, this, &ChRemoteAcc::SetAccStat);
    connect(OptAccIni, &QCheckBox::toggled, this, &ChRemoteAcc::andShown);
    connect(OptArcIni, &QCheckBox::toggled, this, &ChRemoteAcc::andShown);

    F_NewRemAcc = named(new QGroupBox(u"Neue Zugangsdaten"_s, this), u"F_NewRemAcc"_s);
    auto* cred = new QGridLayout(F_NewRemAcc);
    L_UserName = named(new QLabel(u"Benutzername:"_s, F_NewRemAcc), u"L_UserName"_s);
    InpNewUserName = named(new QLineEdit(F_NewRemAcc), u"InpNewUserName"_s);
    L_Password = named(new QLabel(u"Passwort:"_s, F_NewRemAcc), u"L_Password"_s);
    InpNewPassword = named(new QLineEdit(F_NewRemAcc), u"InpNewPassword"_s);
    InpNewPassword->setEchoMode(QLineEdit::Password);
    cred->addWidget(L_UserName, 0, 0);
    cred->addWidget(InpNewUserName, 0, 1);
    cred->addWidget(L_Password, 1, 0);
    cred->addWidget(InpNewPassword, 1, 1);

    auto* buttons = new QHBoxLayout;
    GetButton = named(new QPushButton(u"Übernehmen"_s, this), u"GetButton"_s);
    OKButton = named(new QPushButton(u"OK"_s, this), u"OKButton"_s);
    CancelButton = named(new QPushButton(u"Abbrechen"_s, this), u"CancelButton"_s);
    OKButton->setDefault(true);
    buttons->addWidget(GetButton);
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    connect(GetButton, &QPushButton::clicked, this, &ChRemoteAcc::GetParms);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(OKButton, &QPushButton::clicked, this, [this] {
        // Stored first because the check reads the options, not the input boxes. On a problem the
        // dialog stays open with those values already stored, and apply does not run.
        GetParms();
        // Credentials that cannot be stored are said here, so the user can correct them.
        if (const QString problem = RemoteAccessCredentialsProblem(*m_ctx.options.rights); !problem.isEmpty()) {
            if (m_ctx.ui)
                m_ctx.ui->msgBox(problem, VbMsg::Critical | VbMsg::OKOnly, windowTitle());
            InpNewPassword->setFocus();
            return;
        }
        // The dialog leaves the screen before apply runs, and the event pass lets the windows
        // repaint. accept() comes last, so the busy state is released through done() only after
        // apply has returned.
        hide();
        QCoreApplication::processEvents();
        if (m_apply)
            m_apply();
        accept();
    });

    auto* top = new QVBoxLayout(this);
    top->addLayout(modes);
    top->addWidget(F_Opt);
    top->addWidget(F_NewRemAcc);
    top->addLayout(buttons);
    top->setSizeConstraint(QLayout::SetFixedSize);

    CreateToolTips();
    // Setting the values raises the click reactions, so the enabling follows the loaded options.
    const RightsOptions& o = *m_ctx.options.rights;
    // The five buttons share a parent and exclude each other, so the last true flag wins: with
    // RemoteAccNewAcc and RemoteAccOn both true, OptAccOn ends up checked. With no flag set, no
    // mode is chosen.
    OptNewAcc->setChecked(o.RemoteAccNewAcc);
    OptUseStartArc->setChecked(o.RemoteAccUseStartArc);
    OptAccOn->setChecked(o.RemoteAccOn);
    OptAccOff->setChecked(o.RemoteAccOff);
    OptDelAcc->setChecked(o.RemoteAccDelete);
    EnOnlyEnabledArcs->setChecked(o.RemoteAccOnlyEnabledArcs);
    OptAccIni->setChecked(o.RemoteAccAccIni);
    OptArcIni->setChecked(o.RemoteAccArcIni);
    EnActivate->setChecked(o.RemoteAccActivate);
    EnSubArcs->setChecked(o.RemoteAccSubArcs);
    EnNewArcIni->setChecked(o.RemoteAccNewArcIni);
    InpNewUserName->setText(o.RemoteAccUserName);
    InpNewPassword->setText(o.RemoteAccPassword);
    // toggled is raised only by a real change. A box that starts unchecked and is loaded with
    // false stays silent, which would leave the conditions enabled and "und" visible; these calls
    // set the state in that case too.
    SetAccStat();
    andShown();
    modeClicked();
}

// Needs the complete tooltip class, which the header only declares.
ChRemoteAcc::~ChRemoteAcc() = default;

// Runs after the controls are built, as their pointers are null before. InitToolTips comes first
// because AddToolTips works on m_toolTips.
void ChRemoteAcc::CreateToolTips()
{
    InitToolTips(this, m_toolTips, m_ctx.settings);
    AddToolTips(
        m_toolTips,
        {
            {OptNewAcc, u"Remote Access mit neuen Zugangsdaten einrichten."_s},
            {OptUseStartArc, u"Die Zugangsdaten des Startarchivs für alle Subarchive verwenden."_s},
            {OptAccOn, u"Der Remote Access wird mit den vorhandenen Zugangsdaten in der archive.ini aktiviert."_s},
            {OptAccOff,
             u"Der Remote Access wird durch Löschen der access.ini deaktiviert. Die Zugangsdaten bleiben erhalten."_s},
            {OptDelAcc, u"Die Zugangsdaten werden gelöscht und der Remote Access deaktiviert."_s},
            {EnNewArcIni,
             u"Die Archive.ini wird neu mit Standardwerten generiert und danach der Remote Access konfiguriert."_s},
            {EnActivate,
             u"Der Remote Access wird sofort aktiviert. Bei deaktivierter Option werden nur die Zugangsdaten eingetragen."_s},
            {EnSubArcs, u"Die Zugangsdaten werden in allen Subarchiven geändert."_s},
            {EnOnlyEnabledArcs,
             u"Es werden nur Archive berücksichtigt, die bereits einen konfigurierten Remote Access haben."_s},
            {OptAccIni, u"Der Remote Access ist aktiviert, die Zugangsdaten können konfiguriert oder leer sein."_s},
            {OptArcIni,
             u"Der Remote Access hat Zugangsdaten die nicht leer sind. Der Remote Access muss nicht aktiviert sein."_s},
            {InpNewUserName, u"Remote Access Benutzername"_s},
            {InpNewPassword, u"Remote Access Passwort"_s},
        });
}

// Only enables or disables the two conditions and their labels; their ticks are kept and still
// stored.
void ChRemoteAcc::SetAccStat()
{
    const bool on = EnOnlyEnabledArcs->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(L_OptAcc), static_cast<QWidget*>(OptAccIni), static_cast<QWidget*>(L_And),
                       static_cast<QWidget*>(OptArcIni)})
        w->setEnabled(on);
}

// "und" joins the conditions, so it shows only when both are ticked.
void ChRemoteAcc::andShown() { L_And->setVisible(OptAccIni->isChecked() && OptArcIni->isChecked()); }

// Switches the labels and input boxes as well as their group box, so none keeps a disabled state
// of its own once the group is enabled again. Typed text is kept.
void ChRemoteAcc::NewUserData(bool enable)
{
    for (QWidget* w :
         {static_cast<QWidget*>(L_UserName), static_cast<QWidget*>(InpNewUserName), static_cast<QWidget*>(L_Password),
          static_cast<QWidget*>(InpNewPassword), static_cast<QWidget*>(F_NewRemAcc)})
        w->setEnabled(enable);
    for (QLineEdit* box : {InpNewUserName, InpNewPassword}) {
        QPalette p = box->palette();
        // The colour comes from the dialog's palette, not the box's own, whose base colour an
        // earlier call may have replaced. Otherwise a box once greyed would stay grey.
        p.setColor(QPalette::Base, palette().color(enable ? QPalette::Base : QPalette::Button));
        box->setPalette(p);
    }
}

// New credentials enable both options and the input boxes, the start archive's credentials enable
// the options only, and the other three modes enable neither.
void ChRemoteAcc::modeClicked()
{
    const bool credentials = OptNewAcc->isChecked() || OptUseStartArc->isChecked();
    EnActivate->setEnabled(credentials);
    EnNewArcIni->setEnabled(credentials);
    NewUserData(OptNewAcc->isChecked());
}

// Copies the controls whether enabled or not. If EnActivate is ticked and the mode then changes to
// OptAccOff, RemoteAccActivate and RemoteAccOff are both stored as true. A later cancel does not
// restore the earlier values.
void ChRemoteAcc::GetParms()
{
    RightsOptions& o = *m_ctx.options.rights;
    o.RemoteAccNewAcc = OptNewAcc->isChecked();
    o.RemoteAccUseStartArc = OptUseStartArc->isChecked();
    o.RemoteAccOn = OptAccOn->isChecked();
    o.RemoteAccOff = OptAccOff->isChecked();
    o.RemoteAccDelete = OptDelAcc->isChecked();
    o.RemoteAccOnlyEnabledArcs = EnOnlyEnabledArcs->isChecked();
    o.RemoteAccAccIni = OptAccIni->isChecked();
    o.RemoteAccArcIni = OptArcIni->isChecked();
    o.RemoteAccActivate = EnActivate->isChecked();
    o.RemoteAccSubArcs = EnSubArcs->isChecked();
    o.RemoteAccNewArcIni = EnNewArcIni->isChecked();
    o.RemoteAccUserName = InpNewUserName->text();
    o.RemoteAccPassword = InpNewPassword->text();
}

// Reached by OK, cancel and closing the visible window. The flag keeps a repeated call from
// releasing the busy state twice.
void ChRemoteAcc::done(int result)
{
    if (!m_unloaded) {
        m_unloaded = true;
        InitToolTips(this, m_toolTips, false);
        SetReady(true);
    }
    QDialog::done(result);
}
