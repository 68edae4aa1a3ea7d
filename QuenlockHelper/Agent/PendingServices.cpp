#include "QuenlockHelper/Agent/PendingServices.h"

namespace quenlockhelper {

AccountOperations::~AccountOperations() = default;
SyncService::~SyncService() = default;
UpdateService::~UpdateService() = default;
ClippyService::~ClippyService() = default;
HostResolverSyncService::~HostResolverSyncService() = default;

std::string_view rawValue(UpdateStatus status) {
    switch (status) {
        case UpdateStatus::disabled:
            return "disabled";
        case UpdateStatus::updateReady:
            return "updateReady";
        case UpdateStatus::installingUpdate:
            return "installingUpdate";
        case UpdateStatus::checkingForUpdates:
            return "checkingForUpdates";
        case UpdateStatus::noUpdateAvailable:
            return "noUpdateAvailable";
        case UpdateStatus::updateCheckFailed:
            return "updateCheckFailed";
        case UpdateStatus::installFailed:
            return "installFailed";
    }
    return "disabled";
}

}  // namespace quenlockhelper
