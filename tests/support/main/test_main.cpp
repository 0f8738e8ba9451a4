// Common main of every test executable: a private home per process, fixed locale
// and time zone, and the Qt application object the code under test expects.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

#ifdef MOX_TEST_WM
#include "xsession.h"
#endif

#ifdef MOX_TEST_GUI
#include <QApplication>
using TestApp = QApplication;
#else
#include <QCoreApplication>
using TestApp = QCoreApplication;
#endif

namespace {

// Waits for a modal window that never came (a test that checks nothing opens) end with their test.
class DropStaleModalWaits : public testing::EmptyTestEventListener
{
    void OnTestEnd(const testing::TestInfo&) override
    {
        if (auto* app = QCoreApplication::instance())
            qDeleteAll(app->findChildren<QTimer*>(QStringLiteral("whenModal"), Qt::FindDirectChildrenOnly));
    }
};

} // namespace

int main(int argc, char** argv)
{
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    ::setenv("LC_ALL", "C.UTF-8", 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // ctest hands a test only the first entry of its environment list, so the shipped data
    // folder is set here too.
    ::setenv("MOXDESK_INSTALL_DIR", MOX_INSTALL_DIR, 0);

    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/moxtest-XXXXXX"));
    const QByteArray root = home.path().toUtf8();
    for (const char* sub : {"home", "config", "data", "cache", "runtime"})
        QDir().mkpath(home.path() + QLatin1Char('/') + QLatin1String(sub));
    QFile::setPermissions(home.path() + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ::setenv("HOME", QByteArray(root + "/home").constData(), 1);
    ::setenv("XDG_CONFIG_HOME", QByteArray(root + "/config").constData(), 1);
    ::setenv("XDG_DATA_HOME", QByteArray(root + "/data").constData(), 1);
    ::setenv("XDG_CACHE_HOME", QByteArray(root + "/cache").constData(), 1);
    ::setenv("XDG_RUNTIME_DIR", QByteArray(root + "/runtime").constData(), 1);
    ::setenv("MOXDESK_MACHINE_SETTINGS", QByteArray(root + "/machine.sqlite").constData(), 1);
    ::setenv("MOXDESK_SERVERS", QByteArray(root + "/servers.ini").constData(), 1);
    ::setenv("MOXDESK_LOGIN", "admin", 1);
    ::setenv("MOX_TEST_ROOT", root.constData(), 1);

    testing::InitGoogleTest(&argc, argv);
#ifdef MOX_TEST_WM
    // A display of its own with a window manager; listing the tests needs none.
    XSession xsession;
    if (!GTEST_FLAG_GET(list_tests) && xsession.start())
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    XSession::setCurrent(&xsession);
#endif
    TestApp app(argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new DropStaleModalWaits);
    return RUN_ALL_TESTS();
}
