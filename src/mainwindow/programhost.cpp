/*
 * Creates, shows and destroys the program's windows on behalf of the start-up. setStartup has to
 * come before the calls that build windows or read the settings, since they dereference that
 * pointer. Windows made on the heap are both remembered here for deletion and added to
 * WindowRegistry for unloading; the migration dialog lives on the stack and needs neither.
 */
#include "mainwindow/programhost.h"

#include "common/appcontext.h"
#include "mainwindow/frmmain.h"
#include "operations/widgets/repairdialogs.h"
#include "platform/instance/activationchannel.h"
#include "platform/ui/widgets/widgetui.h"
#include "platform/ui/widgets/windowregistry.h"
#include "startup/startup.h"
#include "startup/widgets/chdvserver.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <utility>

ProgramHost::~ProgramHost() { ReleaseWindows(); }

void ProgramHost::setStartup(Startup* startup) { m_startup = startup; }

void ProgramHost::remember(QWidget* window)
{
    // A QPointer turns null when its widget dies, so dropping null entries keeps the list from
    // growing with each dialog.
    m_made.removeIf([](const QPointer<QWidget>& w) { return w.isNull(); });
    m_made.append(window);
}

void ProgramHost::ReleaseWindows()
{
    // An unloaded window waits for a deferred delete, which may come only after the start-up is gone.
    const QList<QPointer<QWidget>> made = std::exchange(m_made, {});
    // The member list is already empty here, so a destructor that calls back finds nothing to
    // delete twice. A window that died with an earlier one reads as null, and deleting null does
    // nothing.
    for (const QPointer<QWidget>& w : made)
        delete w.data();
    m_startup = nullptr;
}

FrmMain* ProgramHost::mainWindow() const
{
    // A window marked as unloading still exists but counts as gone, so ShowMainWindow builds a new
    // one instead of reviving it.
    if (m_main && !m_main->property("moxUnloading").toBool())
        return m_main;
    return nullptr;
}

void ProgramHost::raiseMainWindow(const QString& caption)
{
    FrmMain* main = mainWindow();
    if (!main || main->windowTitle() != caption)
        return;
    // This comes first because raise() alone does not bring back a minimized window.
    main->showNormal();
    main->raise();
    main->activateWindow();
}

void ProgramHost::ShowMainWindow()
{
    FrmMain* main = mainWindow();
    if (!main) {
        main = new FrmMain(*m_startup, *this);
        m_main = main;
        remember(main);
        WindowRegistry::add(main);
    }
    // Load runs on each call, for a window that already existed too.
    main->Load();
    main->show();
}

void ProgramHost::UnloadAllWindows() { WindowRegistry::unloadAll(); }

void ProgramHost::ShowChDvServer()
{
    auto* dialog = new ChDvServer(*m_startup, mainWindow());
    remember(dialog);
    WindowRegistry::add(dialog);
    dialog->exec();
    // Both answers are copied out before the unload, after which the dialog may no longer be used.
    const bool change = dialog->changeRequested();
    const bool cancel = dialog->cancelled();
    WindowRegistry::unload(dialog);
    // A requested change wins over a cancel, and a cancel leads to the exit only when the logon
    // had failed.
    if (change)
        m_startup->ChangeDorvanServer();
    else if (cancel && m_startup->context().session.LogonFailed)
        m_startup->ConfirmExit(false);
}

void ProgramHost::ShowMigrationDialog()
{
    // The migration runs without logon and without the user's settings: only its machine settings are read.
    AppContext& ctx = m_startup->context();
    Settings& st = ctx.settings;
    for (const QStringView name : {u"MigrateOldPrefix", u"MigrateNewPrefix", u"MigrateStartFolder"})
        if (const SettingsKey* key = findSettingsKey(SettingsSection::MachinePlatform, name))
            (void)key->load(st, m_startup->store(), QString(), SettingsRuntimeDefaults());
    // Declared before the dialog so that it is destroyed after it; the dialog may hold a reference
    // to it.
    WidgetUi fallback;
    MigrationDialog dialog(ctx.ui ? *ctx.ui : fallback,
                           {st.MigrateOldPrefix, st.MigrateNewPrefix, st.MigrateStartFolder});
    dialog.exec();
}

void ProgramHost::StartInterchangeTimer()
{
    if (FrmMain* main = mainWindow()) {
        main->InterchangeTimer->setInterval(1000);
        main->InterchangeTimer->start();
    }
}

void ProgramHost::ActivateRunningInstance(const QString& caption) { (void)ActivationChannel().activate(caption); }

void ProgramHost::EndProgram(int exitCode)
{
    // Outside every event loop there is nothing to leave (main() sees the end and starts none);
    // exit() would then make every later loop of the process return at once.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(exitCode);
}
