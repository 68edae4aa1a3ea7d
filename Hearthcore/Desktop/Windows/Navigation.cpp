#include "Hearthcore/Desktop/Windows/Navigation.h"

namespace hearthcore::desktop {

Navigatable::~Navigatable() = default;
NavigationControllerDelegate::~NavigationControllerDelegate() = default;

std::string_view rawValue(AccessoryButtonType type) {
    return type == AccessoryButtonType::add ? "add" : "custom";
}

std::optional<AccessoryButtonType> accessoryButtonTypeFromRaw(std::string_view raw) {
    if (raw == "custom") return AccessoryButtonType::custom;
    if (raw == "add") return AccessoryButtonType::add;
    return std::nullopt;
}

}  // namespace hearthcore::desktop
