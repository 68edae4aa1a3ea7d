// The helper's service catalogue: builds every shared service once, each after the services it is handed, and
// registers the instances in the container under their interfaces.
//
// Construction comes first and is eager: every service but the Touch ID service, the catalogue's messenger and
// the list interactor exists when setupContainer returns, so a later lookup is a table read. Touch ID and the
// messenger are built by the container at their first lookup; every lookup of VaultItemsInteractor builds a new
// interactor. The transport envelope, the item batch downloader and the achievement catalogue are only handed to
// the services that use them; nothing registers them, the account information or the public sync service.
//
// Services that narrow what they take of another service (the search, the list interactor and the export read
// the vault as a VaultItemSource; the item factory and the importers store through a VaultItemStore; the
// engagement services post through small sender interfaces) are connected to the service that provides it here.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Catalogue/ServiceContainer.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/WebService/ServiceSettings.h"

namespace hearthcore {

class Pasteboard;
class DesktopNotificationCenter;

struct HEARTHCORE_EXPORT CatalogueOptions {
    // Where the web service client connects (the program reads them with ServiceSettings::fromEnvironment).
    ServiceSettings settings = ServiceSettings::builtIn();
    // The clipboard the clipboard service writes; none: a clipboard that refuses every write (a program without
    // a desktop connection has none).
    std::shared_ptr<Pasteboard> pasteboard;
    // The notification centre; none: the desktop's over the session bus.
    std::shared_ptr<DesktopNotificationCenter> notificationCenter;
    // The folder of the vault database; empty: the product folder.
    std::filesystem::path vaultDirectory;
    // Receives the name of each instance as it is built, in order (the order of construction).
    std::vector<std::string> *constructionTrace = nullptr;
};

class HEARTHCORE_EXPORT ServiceCatalogue {
public:
    ServiceCatalogue() = delete;

    // The session identifier of the favicon download.
    static constexpr const char *kFaviconSessionIdentifier = "com.marrowind.osx.Quenlock.downloadSession";

    // Fills `container` and returns it. Called once, at the helper's launch, before anything looks a service up.
    static std::shared_ptr<ServiceContainer> setupContainer(std::shared_ptr<ServiceContainer> container,
                                                            const CatalogueOptions &options = {});
};

}  // namespace hearthcore
