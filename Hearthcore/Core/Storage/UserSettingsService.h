// The user's application settings and the automatic vault lock they control.
#pragma once

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Model/UserDefaultKey.h"
#include "Hearthcore/Core/Storage/PersistenceService.h"

namespace hearthcore {

class HEARTHCORE_EXPORT UserSettingsService {
public:
    virtual ~UserSettingsService();

    // Writes the defaults: all of them when `force`, else only those with no stored value.
    virtual Future<Unit> setDefaults(bool force) = 0;
    // Applies and stores one setting; persistFailed when the setting cannot be changed this way.
    virtual Future<Unit> setValue(const PropertyList &value, UserDefaultKey key) = 0;
    // The stored value, or the default when none is stored.
    virtual Future<PropertyList> getValue(UserDefaultKey key) = 0;
    // Renews the keyring timeout for user activity (at most once every 10 s).
    virtual Future<Unit> userDidInteract() = 0;
    // Locks the vault when lockAfterAppWindowClosed is on.
    virtual Future<Unit> userDidCloseWindow() = 0;
    virtual Future<Unit> userDidQuitApplication() = 0;
};

}  // namespace hearthcore
