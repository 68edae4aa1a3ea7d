// The backup kit's screens in the storyboard the app makes them from ("SignupLogin"), each under its class name:
// the preparation (skip, write it down, or open and print the PDF), the write-down screen and the keep-safe
// screen. Whoever pushes a screen sets its delegate: the main window during the sign-up sequence, the kit's own
// sub-window when the user asks for a kit later.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "Hearthcore/Core/Engagement/AnalyticsService.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Core/WebService/AccountInfoService.h"
#include "Hearthcore/Desktop/System/UrlOpener.h"
#include "Hearthcore/Desktop/Windows/Storyboard.h"
#include "Quenlock/Link/AppLocalServices.h"

namespace quenlock {

struct BackupKitServices {
    std::shared_ptr<hearthcore::AccountService> accountService;
    std::shared_ptr<hearthcore::AccountInfoService> accountInfoService;
    std::shared_ptr<hearthcore::OrvenelService> orvenelService;
    std::shared_ptr<OnBoardingService> onBoardingService;
    // Opens the PDF in the desktop's viewer for it.
    hearthcore::desktop::UrlOpener *urls = nullptr;
    // The private runtime folder the kit is written below (backupKitRoot()).
    std::filesystem::path kitsFolder;
};

inline constexpr const char *kBackupKitStoryboardName = "SignupLogin";
inline constexpr const char *kPrepareBackupKitControllerIdentifier = "PrepareBackupKitController";
inline constexpr const char *kQuenlockBackupKitControllerIdentifier = "QuenlockBackupKitController";
inline constexpr const char *kKeepBackupKitSafeControllerIdentifier = "KeepBackupKitSafeController";

void registerBackupKitScreens(hearthcore::desktop::Storyboard &storyboard, BackupKitServices services);

// What a kit screen reports when it comes: the flags (isNewAccount, isLogin) of its stage event while an account is
// being made or logged into; none otherwise (a kit asked for later is no stage of anything).
std::optional<std::pair<bool, bool>> backupKitStageFlags(OnBoardingStatus status);
// Posts the stage when backupKitStageFlags gives flags; the answer is not waited for.
void postBackupKitStage(hearthcore::OrvenelService *orvenel, const OnBoardingService *onBoarding,
                        hearthcore::OVStageName stage);

}  // namespace quenlock
