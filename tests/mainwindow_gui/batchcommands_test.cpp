// The route of "Ein-/Ausgangs-Protokolle anzeigen": the dialog for administrators, nothing for others.
#include "../startup/startup_fixture.h"
#include "batch/widgets/showdvlogs.h"
#include "commands/commandrouter.h"
#include "mainwindow/frmmain.h"
#include "modal_helpers.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

class BatchCommandsTest : public StartupFixture
{
protected:
    void TearDown() override
    {
        // Ends the window without the shutdown of the fixture's start-up.
        ctx.op.Busy = true;
        window->setProperty("moxUnloading", true);
        window.reset();
        ctx.op.Busy = false;
        StartupFixture::TearDown();
    }

    std::unique_ptr<FrmMain> window;
};

} // namespace

TEST_F(BatchCommandsTest, ShowLogOpensTheDialogForAdministratorsOnly)
{
    Startup& s = started();
    ctx.session.MainInitDone = false;
    window = std::make_unique<FrmMain>(s, *host);
    window->Load();
    ctx.session.LeftArchive = *ctx.session.DvSession.GetArchive(u"Archive/Allgemein/Vertrieb"_s);

    bool shown = false;
    whenModal<ShowDvLogs>([&](ShowDvLogs* d) {
        shown = true;
        EXPECT_TRUE(ctx.op.Busy);
        d->RxLogSelect->setChecked(true);
        d->OkButton->click();
    });
    window->router().trigger(CommandId::ShowDvLogs);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(ctx.op.Busy);
    EXPECT_TRUE(ctx.session.DvSession.GetArchive(u"Archive/Allgemein/Vertrieb/Eingangsprotokoll"_s).has_value());

    // Without the administrator's right the key or menu reaches nothing.
    ctx.session.UserRights = 0x1;
    shown = false;
    whenModal<ShowDvLogs>(
        [&](ShowDvLogs* d) {
            shown = true;
            d->reject();
        },
        500);
    window->router().trigger(CommandId::ShowDvLogs);
    QTest::qWait(600); // the watch ends before the next test
    EXPECT_FALSE(shown);
    EXPECT_FALSE(ctx.session.DvSession.GetArchive(u"Archive/Allgemein/Vertrieb/Ausgangsprotokoll"_s).has_value());
}
