// The update service: keeps the installed product current by driving an auto-updater (Core/Catalogue/Updater.h)
// and announcing its state as one UpdateStatus.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Hearthcore/Core/Foundation/Event.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"

namespace hearthcore {

// The raw values are the case names; across the process link the status travels as its raw value.
enum class UpdateStatus {
    disabled,            // no updater: the main app's install location cannot be used
    updateReady,         // an update is available and waits to be installed
    installingUpdate,    // the install of a ready update has been started
    checkingForUpdates,  // a check against the update feed is running
    noUpdateAvailable,   // the last check found nothing; also the starting value
    updateCheckFailed,   // the last check was aborted with an error
    installFailed,       // an install was asked for while no update was ready
};

HEARTHCORE_EXPORT std::string_view rawValue(UpdateStatus status);
HEARTHCORE_EXPORT std::optional<UpdateStatus> updateStatusFromRawValue(std::string_view rawValue);

class HEARTHCORE_EXPORT UpdateService {
public:
    virtual ~UpdateService();
    // Sets the updater up for the main app; `path` is the app's own idea of where it is installed.
    virtual void setupUpdater(const std::optional<std::string> &path) = 0;
    // Accepted at once; the outcome arrives as status changes.
    virtual Future<Unit> checkForUpdates() = 0;
    virtual Future<Unit> restartAndUpdate() = 0;
    virtual Future<std::string> getReleaseNotesURL() = 0;
    virtual UpdateStatus currentStatus() const = 0;
    virtual void setCurrentStatus(UpdateStatus status) = 0;
    virtual Event<UpdateStatus> &onUpdateStatusChanged() = 0;
};

}  // namespace hearthcore
