#include "Hearthcore/Core/Storage/UserSettingsService.h"

namespace hearthcore {

UserSettingsService::~UserSettingsService() = default;

}  // namespace hearthcore
