// What the rest of the system may ask of the browser agent (the part of the helper that talks to the browser
// extensions), and the values that carry a browser's request to the helper's windows. In the helper the
// browser agent itself adopts these interfaces; in the app a proxy forwards each call over the process link.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Hearthcore/Core/Foundation/Event.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/Foundation/Result.h"
#include "Hearthcore/Core/Model/VaultItem.h"
#include "Hearthcore/Core/Platform/Browsers.h"

namespace hearthcore {

// The kind of page field the user clicked.
enum class FieldType { username, password, ccName, ccNumber, unknown };
HEARTHCORE_EXPORT std::string_view rawValue(
    FieldType type);  // "username", "password", "cc_name", "cc_number", "unknown"
HEARTHCORE_EXPORT std::optional<FieldType> fieldTypeFromRawValue(std::string_view rawValue);

// Screen geometry in points.
struct ScreenPoint {
    double x = 0, y = 0;
    friend bool operator==(const ScreenPoint &, const ScreenPoint &) = default;
};
struct ScreenSize {
    double width = 0, height = 0;
    friend bool operator==(const ScreenSize &, const ScreenSize &) = default;
};
struct ScreenRect {
    ScreenPoint origin;
    ScreenSize size;
    friend bool operator==(const ScreenRect &, const ScreenRect &) = default;
};

using VaultItemRef = std::shared_ptr<VaultItem>;

// A field on the page was clicked.
struct WidgetOpenArgs {
    WidgetOpenArgs(std::string query_, FieldType fieldType_, ScreenRect window_, std::optional<ScreenRect> position_,
                   std::optional<ScreenSize> screen_, Browser browser_, std::optional<double> menuBarHeight_,
                   std::optional<ScreenPoint> mouseLocation_)
        : query(std::move(query_)),
          fieldType(fieldType_),
          window(window_),
          position(position_),
          screen(screen_),
          browser(browser_),
          menuBarHeight(menuBarHeight_),
          mouseLocation(mouseLocation_) {}
    const std::string query;
    const FieldType fieldType;
    const ScreenRect window;
    const std::optional<ScreenRect> position;
    const std::optional<ScreenSize> screen;
    const Browser browser;
    const std::optional<double> menuBarHeight;
    const std::optional<ScreenPoint> mouseLocation;
};

// The extension's toolbar button was clicked.
struct ExtensionOpenArgs {
    ExtensionOpenArgs(std::optional<std::string> query_, Browser browser_, std::optional<ScreenRect> position_,
                      std::optional<FieldType> fieldType_, double timestamp_, ScreenRect window_,
                      std::optional<ScreenPoint> mouseLocation_ = std::nullopt,
                      std::optional<WidgetOpenArgs> widgetOpenArgs_ = std::nullopt,
                      std::optional<double> menuBarHeight_ = std::nullopt, bool shouldNotifyOnDismiss_ = false)
        : timestamp(timestamp_),
          browser(browser_),
          query(std::move(query_)),
          fieldType(fieldType_),
          window(window_),
          mouseLocation(mouseLocation_),
          widgetOpenArgs(std::move(widgetOpenArgs_)),
          menuBarHeight(menuBarHeight_),
          position(position_),
          shouldNotifyOnDismiss(shouldNotifyOnDismiss_) {}
    const double timestamp;  // milliseconds since 1970
    const Browser browser;
    const std::optional<std::string> query;
    const std::optional<FieldType> fieldType;
    const ScreenRect window;
    std::optional<ScreenPoint> mouseLocation;  // may be set later
    const std::optional<WidgetOpenArgs> widgetOpenArgs;
    const std::optional<double> menuBarHeight;
    const std::optional<ScreenRect> position;
    const bool shouldNotifyOnDismiss;
};

// An extension command needs the vault unlocked first.
struct VaultUnlockArgs {
    VaultUnlockArgs(std::optional<ScreenRect> window_, std::optional<std::string> requestId_,
                    std::optional<ExtensionOpenArgs> extensionOpenArgs_, std::optional<Json> command_ = std::nullopt,
                    std::optional<Browser> browser_ = std::nullopt)
        : window(window_),
          requestId(std::move(requestId_)),
          extensionOpenArgs(std::move(extensionOpenArgs_)),
          command(std::move(command_)),
          browser(browser_) {}
    const std::optional<ScreenRect> window;
    const std::optional<std::string> requestId;
    const std::optional<ExtensionOpenArgs> extensionOpenArgs;
    const std::optional<Json> command;  // the queued extension command
    const std::optional<Browser> browser;
};

// A login submitted in the browser differs from a stored one. (The constructor takes the merged item before
// the stored one, the reverse of the field order.)
struct VaultItemConflictArgs {
    VaultItemConflictArgs(VaultItemRef newItem_, VaultItemRef updatedItem_, VaultItemRef oldItem_, ScreenRect window_,
                          Browser browser_)
        : newItem(std::move(newItem_)),
          oldItem(std::move(oldItem_)),
          updatedItem(std::move(updatedItem_)),
          window(window_),
          browser(browser_) {}
    const VaultItemRef newItem;
    const VaultItemRef oldItem;
    const VaultItemRef updatedItem;
    const ScreenRect window;
    const Browser browser;
};

// A login submitted in the browser matches no stored one.
struct VaultItemCreationArgs {
    VaultItemCreationArgs(VaultItemRef newItem_, ScreenRect window_, Browser browser_)
        : newItem(std::move(newItem_)), window(window_), browser(browser_) {}
    const VaultItemRef newItem;
    const ScreenRect window;
    const Browser browser;
};

// A browser certificate that is not yet paired asks to pair.
struct ValidateCertificateArgs {
    ValidateCertificateArgs(std::string cert_, std::string commonPhrase_, Browser browser_)
        : cert(std::move(cert_)), commonPhrase(std::move(commonPhrase_)), browser(browser_) {}
    const std::string cert;          // PEM
    const std::string commonPhrase;  // the phrase the user is asked to confirm
    const Browser browser;
};

// The user's answer to a pairing.
struct VerifiedCertificateArgs {
    VerifiedCertificateArgs(bool success_, ValidateCertificateArgs certificateArgs_)
        : success(success_), certificateArgs(std::move(certificateArgs_)) {}
    const bool success;
    const ValidateCertificateArgs certificateArgs;
};

// What shared code may ask of the browser agent, in either program.
class HEARTHCORE_EXPORT BrowserAgentProtocol {
public:
    virtual ~BrowserAgentProtocol();
    virtual Future<Unit> fillVaultItem(const VaultItemRef &item, const std::optional<std::string> &query) = 0;
    virtual Future<Unit> fillPassword(const std::string &password) = 0;
    // Raised with the name of the browser whose extension was installed.
    virtual Event<std::string> &browserExtensionInstalledEvent() = 0;
    virtual void installSafari() = 0;
};

// The helper's own side of the browser agent, used by its windows.
class HEARTHCORE_EXPORT InternalBrowserAgentProtocol : public BrowserAgentProtocol {
public:
    virtual void notifyDismissLock() = 0;
    virtual void processPendingMessages() = 0;
    virtual void processManualQueue() = 0;
    virtual Event<VaultItemConflictArgs> &vaultItemConflictEvent() = 0;
    virtual Event<VaultItemCreationArgs> &vaultItemCreationEvent() = 0;
    virtual Event<VaultUnlockArgs> &vaultUnlockEvent() = 0;
    virtual Event<WidgetOpenArgs> &widgetOpenEvent() = 0;
    virtual Event<ExtensionOpenArgs> &extensionOpenEvent() = 0;
};

// The pairing of new browsers as the helper's windows see it: the questions to ask the user and the answers.
class HEARTHCORE_EXPORT VerifiableBrowserPairingService {
public:
    virtual ~VerifiableBrowserPairingService();
    // Raised for each browser that asks to be paired.
    virtual Event<ValidateCertificateArgs> &validateBrowserEvent() = 0;
    // Raised once a pairing was answered.
    virtual Event<VerifiedCertificateArgs> &verifiedBrowserEvent() = 0;
    // The user's answer to the question of `args`.
    virtual void validateBrowser(const ValidateCertificateArgs &args, bool accepted) = 0;
};

// The text cut into consecutive pieces of at most `maxCount` characters (user-perceived characters); nothing
// for the empty text or a count below 1.
HEARTHCORE_EXPORT std::optional<std::vector<std::string>> components(std::string_view text, long maxCount);

}  // namespace hearthcore
