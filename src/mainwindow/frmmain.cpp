#include "mainwindow/frmmain.h"

#include "platform/ui/uiport.h"
#include "startup/standins.h"
#include "startup/startup.h"
#include "startup/startuphost.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

constexpr int kTwipsPerPixel = 15;

QString archiveText(const DvArchive& archive)
{
    if (archive.isNull())
        return u"–"_s;
    return archive.FullPath().value_or(u"–"_s);
}

} // namespace

FrmMain::FrmMain(Startup& startup, StartupHost& host, QWidget* parent)
    : QMainWindow(parent)
    , m_startup(startup)
    , m_host(host)
{
    setObjectName(u"FrmMain"_s);
    setAttribute(Qt::WA_DeleteOnClose, false);

    QMenu* file = menuBar()->addMenu(u"&Datei"_s);
    file->setObjectName(u"MnFile"_s);
    MnChangeServer = file->addAction(u"DvHost-Server &wechseln..."_s);
    MnChangeServer->setObjectName(u"MnChangeServer"_s);
    MnRefeshAccount = file->addAction(u"&Account aktualisieren"_s);
    MnRefeshAccount->setObjectName(u"MnRefeshAccount"_s);
    file->addSeparator();
    MnMoxDeskExit = file->addAction(u"&Beenden"_s);
    MnMoxDeskExit->setObjectName(u"MnMoxDeskExit"_s);

    Summary = new QLabel(this);
    Summary->setObjectName(u"Summary"_s);
    Summary->setAlignment(Qt::AlignCenter);
    Summary->setTextFormat(Qt::RichText);
    Summary->setMargin(24);
    setCentralWidget(Summary);
    statusBar()->showMessage(u"Bereit"_s);

    InterchangeTimer = new QTimer(this);
    InterchangeTimer->setObjectName(u"InterchangeTimer"_s);
    connect(InterchangeTimer, &QTimer::timeout, this, &FrmMain::interchangeTick);

    connect(MnChangeServer, &QAction::triggered, this, [this] {
        m_startup.context().session.LogonFailed = false;
        m_host.ShowChDvServer();
    });
    connect(MnRefeshAccount, &QAction::triggered, this, [this] {
        if (m_startup.context().ui->msgBox(u"Account aktualisieren nach Änderung der Benutzerkonfiguration ?"_s,
                                           VbMsg::YesNo | VbMsg::Question, u"Account"_s)
            != VbMsg::Yes)
            return;
        m_startup.context().session.Restarting = true;
        m_startup.RestartSession();
    });
    connect(MnMoxDeskExit, &QAction::triggered, this, [this] { m_startup.ConfirmExit(true); });
}

void FrmMain::Load()
{
    standin::InitToolTips(true);
    setWindowTitle(m_startup.BuildWindowTitle());
    const Settings& st = m_startup.context().settings;
    resize(qMax(640, st.FrmWidth / kTwipsPerPixel), qMax(400, st.FrmHeight / kTwipsPerPixel));
    if (!m_startup.context().session.MainInitDone)
        InitMain();
}

void FrmMain::InitMain()
{
    Session& s = m_startup.context().session;
    s.MainInitDone = true;
    standin::SetBusy(1);
    m_startup.InitDefaultOptions();
    RefreshSummary();
    standin::SetReady(true);
}

void FrmMain::RefreshSummary()
{
    const Session& s = m_startup.context().session;
    QString user;
    if (auto u = s.DvSession.CurrentUser())
        user = u->Name().value_or(QString());
    const auto row = [](const QString& label, const QString& value) -> QString {
        return u"<tr><td align=right><b>"_s + label.toHtmlEscaped() + u"</b>&nbsp;&nbsp;</td><td>"_s
               + value.toHtmlEscaped() + u"</td></tr>"_s;
    };
    Summary->setText(u"<table align=center>"_s + row(u"Benutzer:"_s, user) + row(u"Server:"_s, s.ServerName)
                     + row(u"Linkes Archiv:"_s, archiveText(s.LeftArchive))
                     + row(u"Rechtes Archiv:"_s, archiveText(s.RightArchive)) + row(u"Verzeichnis:"_s, s.FileViewPath)
                     + u"</table>"_s);
}

void FrmMain::interchangeTick()
{
    if (!m_startup.HandOverFileExists())
        return;
    InterchangeTimer->stop();
    // The handling may end the program or restart it; this window may be gone afterwards.
    QPointer<FrmMain> self(this);
    const bool handled = m_startup.HandleHandOver();
    if (!self || m_startup.ended())
        return;
    if (handled)
        RefreshSummary();
    InterchangeTimer->start();
}

void FrmMain::closeEvent(QCloseEvent* event)
{
    InterchangeTimer->stop();
    standin::InitToolTips(false);
    event->accept();
    m_startup.ShutDown();
}
