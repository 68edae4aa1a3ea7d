// The browsers the system supports, how it recognises them and how it opens them.
//
// On this desktop a browser is an installed application with a desktop entry that handles "http" URLs; each
// supported browser is known by the identifiers its desktop entry may have (the distribution's package and the
// Flatpak's reverse-domain name).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Platform/DesktopEntries.h"

namespace hearthcore {

enum class Browser { safari, chrome, firefox };
HEARTHCORE_EXPORT std::string_view rawValue(Browser browser);  // "Safari", "Chrome", "Firefox"
HEARTHCORE_EXPORT std::optional<Browser> browserFromRawValue(std::string_view rawValue);

struct AuthorizedBrowser {
    Browser name;
    std::string_view bundleId;                 // the application identifier the extensions and stores know it by
    std::string_view lsof;                     // the browser's process name
    std::string_view origin;                   // the "Origin" prefix of its extension's requests
    std::vector<std::string_view> desktopIds;  // its desktop entries' names, without ".desktop"
};

class HEARTHCORE_EXPORT BrowserHelper {
public:
    BrowserHelper() = delete;

    // Starts a program with an argument vector (the first element is the program, found through PATH) without
    // waiting for it; true when it was started.
    using Launcher = std::function<bool(const std::vector<std::string> &)>;

    static constexpr const char *kChromeExtensionUrl =
        "https://chromewebstore.google.com/detail/quenlock/hnkmbcdkgfcpfbnmljhaajgcbfffmnhn";
    static constexpr const char *kFirefoxExtensionUrl = "https://addons.mozilla.org/firefox/addon/quenlock/";

    // Chrome, Safari, Firefox, in this order.
    static const std::vector<AuthorizedBrowser> &authorizedBrowsers();

    // The supported browser that is the desktop's default "http" handler, or nothing (with an error line
    // "default browser not supported: <entry>" when there is a default that is none of them).
    static std::optional<Browser> defaultBrowser();

    // Opens `url` (or just the application when none is given) with the "http" handler whose desktop
    // identifier equals `desktopId` ignoring case (with or without ".desktop"). False when the URL is not a
    // valid absolute URL, no handler matches, or the launcher could not start it.
    static bool openBrowser(std::string_view desktopId, const std::optional<std::string> &url,
                            const Launcher &launcher = spawnDetached);
    // The same with the first installed desktop identifier of `browser`.
    static bool openBrowser(Browser browser, const std::optional<std::string> &url,
                            const Launcher &launcher = spawnDetached);
    static bool openChromeBrowser(const std::optional<std::string> &url) { return openBrowser(Browser::chrome, url); }
    static bool openFirefoxBrowser(const std::optional<std::string> &url) { return openBrowser(Browser::firefox, url); }
    // Opens the URL with the default browser when it is supported; without one, an error line
    // "Unable to get default browser". Returns what the opening returned.
    static bool openDefaultBrowser(const std::optional<std::string> &url);

    static bool installChromeExtension() { return openChromeBrowser(std::string(kChromeExtensionUrl)); }
    static bool installFirefoxExtension() { return openFirefoxBrowser(std::string(kFirefoxExtensionUrl)); }
    // The store page of the default browser's extension; without a supported default browser, an error line
    // "Unable to get default browser" and false.
    static bool installExtension();

    // True for an address the launcher opens: an http or https URL (the scheme in any case, then "://" and
    // something more) with no blanks or control characters anywhere. Every other scheme is refused.
    static bool isValidUrl(std::string_view url);

    static bool spawnDetached(const std::vector<std::string> &arguments);
};

}  // namespace hearthcore
