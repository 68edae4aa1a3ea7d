#include "Hearthcore/Core/Catalogue/UpdateService.h"

#include <array>
#include <utility>

#include "Hearthcore/Core/Catalogue/Updater.h"

namespace hearthcore {

UpdateService::~UpdateService() = default;
UpdaterDelegate::~UpdaterDelegate() = default;
Updater::~Updater() = default;

namespace {

constexpr std::array<std::pair<UpdateStatus, std::string_view>, 7> kRawValues{{
    {UpdateStatus::disabled, "disabled"},
    {UpdateStatus::updateReady, "updateReady"},
    {UpdateStatus::installingUpdate, "installingUpdate"},
    {UpdateStatus::checkingForUpdates, "checkingForUpdates"},
    {UpdateStatus::noUpdateAvailable, "noUpdateAvailable"},
    {UpdateStatus::updateCheckFailed, "updateCheckFailed"},
    {UpdateStatus::installFailed, "installFailed"},
}};

}  // namespace

std::string_view rawValue(UpdateStatus status) {
    for (const auto &[value, raw] : kRawValues)
        if (value == status) return raw;
    return "";
}

std::optional<UpdateStatus> updateStatusFromRawValue(std::string_view raw) {
    for (const auto &[value, text] : kRawValues)
        if (text == raw) return value;
    return std::nullopt;
}

}  // namespace hearthcore
