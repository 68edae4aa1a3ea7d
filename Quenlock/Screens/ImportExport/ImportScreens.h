// The services the import screens use, taken from the app's container once when a flow starts, and the names of
// the screens in the "Onboarding" storyboard.
#pragma once

#include <memory>

#include "Hearthcore/Core/Account/SyncService.h"
#include "Hearthcore/Core/Catalogue/ServiceContainer.h"
#include "Hearthcore/Core/Engagement/AnalyticsService.h"
#include "Hearthcore/Core/ImportExport/ChromeImportService.h"
#include "Hearthcore/Core/ImportExport/CsvImportService.h"
#include "Hearthcore/Core/Storage/VaultService.h"
#include "Quenlock/Link/AppLocalServices.h"

namespace quenlock {

struct ImportServices {
    std::shared_ptr<hearthcore::CsvImportService> csvImport;
    std::shared_ptr<hearthcore::ChromeImportService> chromeImport;
    std::shared_ptr<hearthcore::SyncService> sync;
    // Lists what the vault holds, so that the review offers nothing twice.
    std::shared_ptr<hearthcore::VaultService> vault;
    std::shared_ptr<hearthcore::OrvenelService> orvenel;
    std::shared_ptr<OnBoardingService> onBoarding;

    static ImportServices from(hearthcore::ServiceContainer &container);
};

inline constexpr const char *kImportStoryboardName = "Onboarding";
inline constexpr const char *kImportLoginsControllerIdentifier = "ImportLoginsController";
inline constexpr const char *kImportCsvControllerIdentifier = "ImportCsvController";

// The CSV step's delay before the review shows, so the reading is seen to happen even for a small file.
inline constexpr int kCsvImportArtificialDelayMs = 1500;

}  // namespace quenlock
