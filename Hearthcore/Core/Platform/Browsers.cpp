#include "Hearthcore/Core/Platform/Browsers.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <thread>

#include "Hearthcore/Core/Foundation/Log.h"

extern char **environ;

namespace hearthcore {
namespace {

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view withoutSuffix(std::string_view id) {
    constexpr std::string_view suffix = ".desktop";
    if (id.size() > suffix.size() && equalIgnoringCase(id.substr(id.size() - suffix.size()), suffix))
        id.remove_suffix(suffix.size());
    return id;
}

std::string lower(std::string text) {
    for (auto &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::string_view rawValue(Browser browser) {
    switch (browser) {
        case Browser::safari:
            return "Safari";
        case Browser::chrome:
            return "Chrome";
        case Browser::firefox:
            return "Firefox";
    }
    return {};
}

std::optional<Browser> browserFromRawValue(std::string_view rawValue) {
    for (auto browser : {Browser::safari, Browser::chrome, Browser::firefox})
        if (hearthcore::rawValue(browser) == rawValue) return browser;
    return std::nullopt;
}

const std::vector<AuthorizedBrowser> &BrowserHelper::authorizedBrowsers() {
    static const std::vector<AuthorizedBrowser> table{
        {Browser::chrome, "com.google.Chrome", "Google", "chrome-extension://", {"google-chrome", "com.google.Chrome"}},
        {Browser::safari, "com.apple.Safari", "Safari", "safari-extension://", {}},
        {Browser::firefox,
         "org.mozilla.firefox",
         "firefox",
         "moz-extension://",
         {"firefox", "firefox-esr", "org.mozilla.firefox"}},
    };
    return table;
}

std::optional<Browser> BrowserHelper::defaultBrowser() {
    const auto entry = DesktopEntries::defaultHandler("x-scheme-handler/http");
    if (!entry) return std::nullopt;
    const std::string where = lower(entry->path.string() + " " + entry->exec);
    if (where.find("safari") != std::string::npos) return Browser::safari;
    if (where.find("chrome") != std::string::npos) return Browser::chrome;
    if (where.find("firefox") != std::string::npos) return Browser::firefox;
    QL_LOG_ERROR("default browser not supported: {}", entry->id);
    return std::nullopt;
}

bool BrowserHelper::isValidUrl(std::string_view url) {
    // Only web pages: any other scheme ("javascript:", "file:", a handler of some program) could run or open
    // something the user never meant to, since addresses come from imported files and shared items.
    const auto colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view scheme = url.substr(0, colon);
    if (!equalIgnoringCase(scheme, "http") && !equalIgnoringCase(scheme, "https")) return false;
    if (url.substr(colon + 1, 2) != "//" || url.size() == colon + 3) return false;
    return std::none_of(url.begin(), url.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f;
    });
}

bool BrowserHelper::openBrowser(std::string_view desktopId, const std::optional<std::string> &url,
                                const Launcher &launcher) {
    if (url && !isValidUrl(*url)) return false;
    const std::string_view wanted = withoutSuffix(desktopId);
    for (const auto &handler : DesktopEntries::handlersOfScheme("http")) {
        if (!equalIgnoringCase(withoutSuffix(handler.id), wanted)) continue;
        const auto command = DesktopEntries::commandLine(handler.exec, url);
        if (!command) {
            QL_LOG_ERROR("The desktop entry {} has no usable command", handler.id);
            return false;
        }
        return launcher(*command);
    }
    return false;
}

bool BrowserHelper::openBrowser(Browser browser, const std::optional<std::string> &url, const Launcher &launcher) {
    for (const auto &known : authorizedBrowsers()) {
        if (known.name != browser) continue;
        for (const auto id : known.desktopIds)
            if (DesktopEntries::find(std::string(id) + ".desktop")) return openBrowser(id, url, launcher);
    }
    return false;
}

bool BrowserHelper::openDefaultBrowser(const std::optional<std::string> &url) {
    const auto browser = defaultBrowser();
    if (!browser) {
        QL_LOG_ERROR("Unable to get default browser");
        return false;
    }
    return openBrowser(*browser, url);
}

bool BrowserHelper::installExtension() {
    const auto browser = defaultBrowser();
    if (browser == Browser::chrome) return installChromeExtension();
    if (browser == Browser::firefox) return installFirefoxExtension();
    if (!browser) QL_LOG_ERROR("Unable to get default browser");
    // Safari's extension has no place on this desktop.
    return false;
}

bool BrowserHelper::spawnDetached(const std::vector<std::string> &arguments) {
    if (arguments.empty()) return false;
    std::vector<char *> argv;
    for (const auto &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The browser gets a session of its own, so that it outlives us and our terminal.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int status = posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (status != 0) {
        QL_LOG_ERROR("Unable to start {}: error {}", arguments.front(), status);
        return false;
    }
    // Collect its exit status whenever it ends, so that it leaves no zombie.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return true;
}

}  // namespace hearthcore
