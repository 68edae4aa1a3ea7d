#include "Quenlock/Screens/ImportExport/ImportScreens.h"

namespace quenlock {

ImportServices ImportServices::from(hearthcore::ServiceContainer &container) {
    ImportServices services;
    services.csvImport = container.resolve<hearthcore::CsvImportService>();
    services.chromeImport = container.resolve<hearthcore::ChromeImportService>();
    services.sync = container.resolve<hearthcore::SyncService>();
    services.vault = container.resolve<hearthcore::VaultService>();
    services.orvenel = container.resolve<hearthcore::OrvenelService>();
    services.onBoarding = container.resolve<OnBoardingService>();
    return services;
}

}  // namespace quenlock
