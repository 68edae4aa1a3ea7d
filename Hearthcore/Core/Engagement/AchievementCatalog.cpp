#include "Hearthcore/Core/Engagement/AchievementCatalog.h"

#include <optional>
#include <string>

namespace hearthcore {

namespace {

using ID = AchievementID;
using Platform = AchievementPlatform;

constexpr const char *kImportName = "Nom nom,\nyummy logins!";
constexpr const char *kDeviceName = "Add another device";
constexpr const char *kDeviceAlternate = "Here comes a Brom";
constexpr const char *kDeviceLocked = "Add another device and use Quenlock everywhere";
constexpr const char *kBrowserName = "Add Quenlock to browser";
constexpr const char *kBrowserAlternate = "Put a Brom in your browser";
constexpr const char *kImportLogins = "Import logins";
constexpr const char *kImportLocked = "Import existing logins from another program or browser";
constexpr const char *kImportUnlocked = "Existing logins imported";

struct Entry {
    ID id;
    Platform platform;
    const char *name;
    const char *alternateName;
    const char *unlockCTA;  // nullptr: none
    const char *lockedDescription;
    const char *unlockedDescription;
    const char *imageName;
    const char *videoName;
    const char *facebookShareID;
    const char *twitterShareID;
};

// In the order of the identifiers.
const Entry kEntries[] = {
    {ID::strongMasterPassword, Platform::bothMacAndiOS, "Strong master password", "Grizzly grade password",
     "Change password", "Create a strong, secure master password", "Created a seriously strong password",
     "strongPassword", "strong_master_password", "strong-master-password", "Qs7mP2vK9a"},
    {ID::windowsBrowserExtensionAdded, Platform::other, kBrowserName, kBrowserAlternate, nullptr,
     "Autofill passwords with a browser extension on your PC", "Added Quenlock to a browser on Windows", "addToBrowser",
     "browser_extension_pc", "windows-browser-extension", "Wb3xT8nR1c"},
    {ID::macosBrowserExtensionAdded, Platform::macOS, kBrowserName, kBrowserAlternate, "Add extension",
     "Autofill passwords with a browser extension on your Mac", "Added Quenlock to a browser on Mac",
     "addToBrowserImac", "browser_extension_imac", "macos-browser-extension", "Mb5yU4kL7d"},
    {ID::iosSafariExtensionAdded, Platform::iOS, "Add Quenlock to Safari", "Take a Brom on Safari", "Add extension",
     "Use Passwords in a tap, put a Brom in Safari on iOS", "Added Quenlock to Safari on iOS", "iosExtension",
     "safari_extension", "ios-safari-extension", "Is2zV6jH3e"},
    {ID::androidAutofillEnabled, Platform::other, "Enable Quenlock autofill", "Brom autofill powers activated", nullptr,
     "Autofill passwords in apps and on web pages on Android", "Activated autofill for Quenlock on Android",
     "bromPowerActivatedAndroid", "android_autofill", "android-autofill", "Aa9wQ1gF5f"},
    {ID::windowsImportItems, Platform::other, kImportLogins, kImportName, nullptr, kImportLocked, kImportUnlocked,
     "importLoginsPc", "import_logins_pc", "import-windows-items", "Wi4rE7dS2g"},
    {ID::macosImportItems, Platform::macOS, kImportLogins, kImportName, "Import", kImportLocked, kImportUnlocked,
     "importLoginsMac", "import_logins_mac", "import-macos-items", "Mi6tY3aZ8h"},
    {ID::newDeviceAddedWindows, Platform::other, kDeviceName, kDeviceAlternate, nullptr, kDeviceLocked,
     "Added Quenlock on your PC", "newDevicesAddedPc", "new_device_pc", "new-windows-device", "Nw1uI5oP4j"},
    {ID::newDeviceAddedMacOS, Platform::macOS, kDeviceName, kDeviceAlternate, "Add device", kDeviceLocked,
     "Added Quenlock on your Mac", "newDevicesAddedMac", "new_device_mac", "new-macos-device", "Nm8iO2lK6k"},
    {ID::newDeviceAddediOS, Platform::iOS, kDeviceName, kDeviceAlternate, "Add device", kDeviceLocked,
     "Added Quenlock on your iPhone/iPad", "newDevicesAddedPhone", "new_device_smartphone", "new-ios-device",
     "Ni3pA9sD1m"},
    {ID::newDeviceAddedAndroid, Platform::other, kDeviceName, kDeviceAlternate, nullptr, kDeviceLocked,
     "Added Quenlock on your Android phone/tablet", "newDevicesAddedPhone", "new_device_smartphone",
     "new-android-device", "Na7fG4hJ2n"},
    {ID::creditCardAdded, Platform::bothMacAndiOS, "Add a credit card", "Brom-ly get off the couch", "Add card",
     "Add a credit card for easy online shopping", "Added your first credit card", "addedCreditCardMac",
     "credit_card_mac", "macos-credit-card", "Cc5kL8zX3p"},
    {ID::secureNoteAdded, Platform::bothMacAndiOS, "Add a secure note", "Noteworthy accomplishment", "Add note",
     "Store sensitive info, like bank numbers or cave alarm codes", "Sensitive information is secured with a Brom",
     "addedSecureNote", "secure_note_added", "secure-note", "Sn2cV6bN9q"},
    {ID::iosAutofillEnabled, Platform::iOS, "Enable Autofill", "When Broms fly", "Enable",
     "Autofill passwords to log in faster on iOS", "Enabled Autofill for Quenlock on iOS", "iosAutofill",
     "iOS12AutoFill", "ios-autofill-enabled", "Ia4mQ7wE1r"},
    {ID::shareABrom, Platform::bothMacAndiOS, "Share with friends", "One of my favourite things", "Share",
     "Tell your friends why you love Quenlock", "Shared Quenlock with some friends", "shareABrom", "share_a_brom",
     "share-a-brom", "Sb8rT2yU5s"},
};

}  // namespace

AchievementCatalog::~AchievementCatalog() = default;

AchievementDictionary AchievementCatalogImpl::all() {
    AchievementDictionary result;
    for (const Entry &e : kEntries) {
        AchievementContent content{e.id,
                                   e.platform,
                                   e.name,
                                   e.alternateName,
                                   e.lockedDescription,
                                   e.unlockedDescription,
                                   e.imageName,
                                   e.videoName,
                                   e.twitterShareID,
                                   e.facebookShareID,
                                   e.unlockCTA ? std::optional<std::string>(e.unlockCTA) : std::nullopt};
        result.emplace(e.id, std::make_shared<Achievement>(std::move(content), AchievementState{}));
    }
    return result;
}

}  // namespace hearthcore
