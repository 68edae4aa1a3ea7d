#include "Hearthcore/Core/Platform/Browsers.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <fstream>
#include <sstream>

#include "Hearthcore/Core/Foundation/Log.h"
#include "tests/support/scoped_environment.h"

namespace hearthcore {
namespace {

using Args = std::vector<std::string>;

// A desktop of our own: user and system applications folders, and the user's mimeapps.list.
class Desktop : public testing::TemporaryHome {
protected:
    void SetUp() override {
        TemporaryHome::SetUp();
        environment.set("XDG_DATA_DIRS", (home / "system").string());
        environment.set("XDG_CONFIG_DIRS", (home / "etc").string());
        previousLog = log();
        auto logger = std::make_shared<spdlog::logger>("", std::make_shared<spdlog::sinks::ostream_sink_mt>(lines));
        setLog(logger);
    }
    void TearDown() override {
        setLog(previousLog);
        TemporaryHome::TearDown();
    }
    void entry(const std::string &folder, const std::string &id, const std::string &body) {
        const auto dir = home / folder / "applications";
        std::filesystem::create_directories(dir);
        std::ofstream(dir / id) << "[Desktop Entry]\nType=Application\nName=" << id << "\n" << body;
    }
    void browser(const std::string &folder, const std::string &id, const std::string &exec) {
        entry(folder, id, "Exec=" + exec + "\nMimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n");
    }
    void setDefault(const std::string &ids) {
        std::filesystem::create_directories(home / "config");
        std::ofstream(home / "config" / "mimeapps.list")
            << "[Added Associations]\nx-scheme-handler/http=other.desktop\n"
            << "[Default Applications]\nx-scheme-handler/http=" << ids << "\n";
    }
    BrowserHelper::Launcher recorder() {
        return [this](const Args &args) {
            launched.push_back(args);
            return launcherResult;
        };
    }

    std::ostringstream lines;
    std::shared_ptr<spdlog::logger> previousLog;
    std::vector<Args> launched;
    bool launcherResult = true;
};

TEST(Browser, RawValuesAndTheTableOfSupportedBrowsers) {
    EXPECT_EQ(browserFromRawValue("Chrome"), Browser::chrome);
    EXPECT_EQ(browserFromRawValue("Safari"), Browser::safari);
    EXPECT_EQ(browserFromRawValue("Firefox"), Browser::firefox);
    EXPECT_EQ(browserFromRawValue("chrome"), std::nullopt);
    const auto &table = BrowserHelper::authorizedBrowsers();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].name, Browser::chrome);
    EXPECT_EQ(table[0].origin, "chrome-extension://");
    EXPECT_EQ(table[1].bundleId, "com.apple.Safari");
    EXPECT_EQ(table[2].lsof, "firefox");
    EXPECT_EQ(table[2].origin, "moz-extension://");
}

TEST_F(Desktop, DefaultBrowserComesFromMimeappsListAndTheEntryItNames) {
    EXPECT_EQ(BrowserHelper::defaultBrowser(), std::nullopt);

    browser("system", "firefox-esr.desktop", "/usr/lib/firefox-esr/firefox-esr %u");
    browser("system", "google-chrome.desktop", "/usr/bin/google-chrome-stable %U");
    browser("data", "Safari-Technology-Preview.desktop", "/opt/stp/run %u");
    browser("system", "epiphany.desktop", "epiphany %U");

    setDefault("missing.desktop;google-chrome.desktop;");  // the first installed one counts
    EXPECT_EQ(BrowserHelper::defaultBrowser(), Browser::chrome);
    setDefault("firefox-esr.desktop");
    EXPECT_EQ(BrowserHelper::defaultBrowser(), Browser::firefox);
    setDefault("Safari-Technology-Preview.desktop");
    EXPECT_EQ(BrowserHelper::defaultBrowser(), Browser::safari);
    setDefault("epiphany.desktop");
    EXPECT_EQ(BrowserHelper::defaultBrowser(), std::nullopt);
    EXPECT_NE(lines.str().find("default browser not supported: epiphany.desktop"), std::string::npos);
}

TEST_F(Desktop, OpenBrowserMatchesTheHandlerIgnoringCaseAndPassesTheUrlAsOneArgument) {
    browser("system", "google-chrome.desktop", "/usr/bin/google-chrome-stable --flag=\"a b\" %U");
    entry("system", "viewer.desktop", "Exec=viewer %f\nMimeType=text/html;\n");  // no http handler

    ASSERT_TRUE(BrowserHelper::openBrowser("GOOGLE-CHROME", std::nullopt, recorder()));
    EXPECT_EQ(launched.back(), (Args{"/usr/bin/google-chrome-stable", "--flag=a b"}));

    EXPECT_FALSE(BrowserHelper::openBrowser(Browser::chrome, "https://example.com/a b", recorder()))
        << "a blank makes the URL invalid";
    ASSERT_TRUE(BrowserHelper::openBrowser(Browser::chrome, "https://example.com/?x=1;y", recorder()));
    EXPECT_EQ(launched.back(), (Args{"/usr/bin/google-chrome-stable", "--flag=a b", "https://example.com/?x=1;y"}));
}

TEST_F(Desktop, OpenBrowserRefusesInvalidUrlsUnknownHandlersAndReportsTheLauncher) {
    browser("system", "firefox.desktop", "firefox %u");
    entry("system", "viewer.desktop", "Exec=viewer %f\nMimeType=text/html;\n");
    // Only web pages open: an imported address keeps its text, but no other scheme reaches a browser.
    for (const char *bad : {"not a url", "", "--flag", "://x", "1http://x", "http://a\nb", "http://", "http:x",
                            "javascript:alert(1)", "JavaScript://%0aalert(1)", "file:///etc/passwd", "data:text/html,x",
                            "ftp://files.example/", "mailto:a@b.example", "vbscript:x", "x-custom-handler://run"})
        EXPECT_FALSE(BrowserHelper::openBrowser("firefox", std::string(bad), recorder())) << bad;
    EXPECT_TRUE(launched.empty());
    for (const char *good : {"http://example.com", "HTTPS://Example.com/a?b=c#d", "https://[::1]:8443/"})
        EXPECT_TRUE(BrowserHelper::openBrowser("firefox", std::string(good), recorder())) << good;
    launched.clear();
    EXPECT_FALSE(BrowserHelper::openBrowser("viewer", std::nullopt, recorder())) << "not an http handler";
    EXPECT_FALSE(BrowserHelper::openBrowser("firefox-nightly", std::nullopt, recorder()));

    ASSERT_TRUE(BrowserHelper::openBrowser("firefox.desktop", "https://example.com/?q=%20", recorder()));
    EXPECT_EQ(launched.back(), (Args{"firefox", "https://example.com/?q=%20"}));
    launcherResult = false;
    EXPECT_FALSE(BrowserHelper::openBrowser(Browser::firefox, std::nullopt, recorder()));
}

TEST_F(Desktop, UserEntriesShadowSystemOnesAndHiddenEntriesAreNoHandlers) {
    browser("system", "firefox.desktop", "/usr/bin/firefox %u");
    browser("data", "firefox.desktop", "/home/me/firefox %u");
    entry("data", "google-chrome.desktop", "Hidden=true\n");
    browser("system", "google-chrome.desktop", "/usr/bin/google-chrome %u");
    const auto handlers = DesktopEntries::handlersOfScheme("http");
    ASSERT_EQ(handlers.size(), 1u);
    EXPECT_EQ(handlers[0].exec, "/home/me/firefox %u");
}

TEST(DesktopEntries, CommandLinesOfExecLines) {
    struct Case {
        const char *exec;
        std::optional<std::string> url;
        std::optional<Args> args;
    } cases[] = {
        {"firefox %u", "https://x/", Args{"firefox", "https://x/"}},
        {"firefox %u", std::nullopt, Args{"firefox"}},
        {"chrome %U --x", "https://x/;rm -rf", Args{"chrome", "https://x/;rm -rf", "--x"}},
        {"\"/opt/My Browser/run\" --name=%c %i %u", "u:v", Args{"/opt/My Browser/run", "--name=", "u:v"}},
        {"app \"quoted \\\"inner\\\" \\$HOME\" 100%%", std::nullopt, Args{"app", "quoted \"inner\" $HOME", "100%"}},
        {"app \"unterminated", std::nullopt, std::nullopt},
        {"   ", std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(DesktopEntries::commandLine(c.exec, c.url), c.args) << c.exec;
}

TEST(BrowserLaunch, SpawnReportsWhetherTheProgramStarted) {
    EXPECT_TRUE(BrowserHelper::spawnDetached({"true"}));
    EXPECT_FALSE(BrowserHelper::spawnDetached({"/nonexistent/browser"}));
    EXPECT_FALSE(BrowserHelper::spawnDetached({}));
}

}  // namespace
}  // namespace hearthcore
