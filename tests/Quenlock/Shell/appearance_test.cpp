// The app's appearance under a stand-in desktop portal (quenlock-fake-portal) on a private session bus (run by
// CTest through run-in-session-bus.sh; skipped elsewhere): the app's start-up piece reads "prefer dark", the
// main window is drawn dark, and it is drawn light once the portal's answer changes to "prefer light"; and the
// program itself, started under the same portal, takes the dark appearance and then the light one.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Hearthcore/Core/Catalogue/ServiceContainer.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/Testing/RecordingFakes.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Windows/Storyboard.h"
#include "Hearthcore/Screens/Lock/LockScreenController.h"
#include "Quenlock/Shell/AppAppearance.h"
#include "Quenlock/Shell/MainWindowController.h"
#include "tests/Quenlock/Shell/shell_fixtures.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_account_service.h"

using namespace hearthcore;
using namespace quenlock;

namespace {

// The stand-in portal, answering with a scheme (1 prefers dark, 2 prefers light) until told another.
class Portal {
public:
    explicit Portal(int scheme) {
        process_.start(QStringLiteral(QL_FAKE_PORTAL), {QString::number(scheme)});
        ready_ = process_.waitForStarted(20000) && process_.waitForReadyRead(20000) &&
                 process_.readLine().trimmed() == "ready";
    }
    ~Portal() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000)) process_.kill();
    }
    bool ready() const { return ready_; }
    void change(int scheme) {
        process_.write(QByteArray::number(scheme) + '\n');
        process_.waitForBytesWritten(10000);
    }

private:
    QProcess process_;
    bool ready_ = false;
};

bool privateBus() {
    return std::getenv("QL_PRIVATE_SESSION_BUS") != nullptr;
}

// The lightness of the window's corner and of its password field, as drawn.
struct Drawn {
    int window, field;
};
Drawn drawn(QWidget &window) {
    const QImage picture = window.grab().toImage();
    auto *field = window.findChild<QWidget *>("masterPassword");
    const QPoint inside = field->mapTo(&window, QPoint(field->width() - 4, field->height() / 2));
    const qreal ratio = picture.devicePixelRatio();
    return {picture.pixelColor(2, 2).lightness(),
            picture.pixelColor(int(inside.x() * ratio), int(inside.y() * ratio)).lightness()};
}

TEST(AppearanceOnAPrivateBus, TheWindowIsDrawnDarkAndFollowsThePortal) {
    if (!privateBus()) GTEST_SKIP() << "needs the private session bus of run-in-session-bus.sh";
    desktop::testApplication();
    Portal portal(1);
    ASSERT_TRUE(portal.ready());

    const AppAppearance appearance;
    ASSERT_TRUE(QTest::qWaitFor([&] { return appearance.provider().isDarkMode() && desktop::isDarkMode(); }, 20000));

    auto account = std::make_shared<hearthcore::testing::FakeAccountService>();
    auto container = std::make_shared<ServiceContainer>();
    container->registerInstance<AccountService>(account);
    desktop::RecordingWindowSystem windows;
    desktop::RecordingUrlOpener urls;
    screens::LockScreenServices services;
    services.accountService = account;
    services.windows = &windows;
    services.urls = &urls;
    screens::LockScreenController::registerIn(desktop::Storyboard::named("Main"), services);
    MainWindowController::Dependencies dependencies;
    dependencies.container = container;
    dependencies.windows = &windows;
    dependencies.urls = &urls;
    MainWindowController controller(std::move(dependencies));
    controller.applyVaultStatusChange(VaultStatus::locked);
    controller.window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    // The window and its field are drawn dark, then light once the answer changes, then dark again.
    const auto isDark = [&] {
        const Drawn d = drawn(*controller.window());
        return d.window < 64 && d.field < 64;
    };
    const auto isLight = [&] {
        const Drawn d = drawn(*controller.window());
        return d.window > 200 && d.field > 200;
    };
    EXPECT_TRUE(QTest::qWaitFor(isDark, 20000));
    portal.change(2);
    EXPECT_TRUE(QTest::qWaitFor(isLight, 20000));
    portal.change(1);
    EXPECT_TRUE(QTest::qWaitFor(isDark, 20000));
    desktop::setDarkMode(false);
}

TEST(AppearanceOnAPrivateBus, TheProgramTakesThePortalsAppearanceAtStartAndFollowsIt) {
    if (!privateBus()) GTEST_SKIP() << "needs the private session bus of run-in-session-bus.sh";
    desktop::testApplication();
    Portal portal(1);
    ASSERT_TRUE(portal.ready());
    TemporaryFolder home("ql-appearance");
    std::filesystem::create_directories(home.path() / "runtime");
    std::filesystem::permissions(home.path() / "runtime", std::filesystem::perms::owner_all);
    auto environment = hearthcore::testing::xdgEnvironment(home.path());
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    environment.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + std::getenv("DBUS_SESSION_BUS_ADDRESS"));
    std::ofstream(home.path() / "lsan.supp") << "leak:libfontconfig.so\nleak:libdbus-1.so\n";
    environment.push_back("LSAN_OPTIONS=print_suppressions=0:suppressions=" + (home.path() / "lsan.supp").string());
    const auto log = home.path() / "state/Quenlock/logs/quenlock.txt";
    // The appearance the program took last, as its log tells it ("dark", "light", or empty before any).
    const auto last = [&] {
        std::string appearance;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) {
            const auto at = line.find(" - appearance ");
            if (at != std::string::npos) appearance = line.substr(at + 14, line.find(' ', at + 14) - at - 14);
        }
        return appearance;
    };
    hearthcore::testing::ChildProcesses children;
    ASSERT_GT(children.start(QL_APP_EXECUTABLE, {}, environment, home.path() / "app.err"), 0);
    ASSERT_TRUE(eventually([&] { return last() == "dark"; })) << last();
    portal.change(2);
    EXPECT_TRUE(eventually([&] { return last() == "light"; })) << last();
}

}  // namespace
