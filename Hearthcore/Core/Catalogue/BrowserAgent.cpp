#include "Hearthcore/Core/Catalogue/BrowserAgent.h"

#include <array>
#include <utility>

#include "Hearthcore/Core/Foundation/StringHelpers.h"

namespace hearthcore {
namespace {

constexpr std::array<std::pair<FieldType, std::string_view>, 5> kFieldTypes{{
    {FieldType::username, "username"},
    {FieldType::password, "password"},
    {FieldType::ccName, "cc_name"},
    {FieldType::ccNumber, "cc_number"},
    {FieldType::unknown, "unknown"},
}};

}  // namespace

std::string_view rawValue(FieldType type) {
    for (const auto &[value, name] : kFieldTypes)
        if (value == type) return name;
    return {};
}

std::optional<FieldType> fieldTypeFromRawValue(std::string_view rawValue) {
    for (const auto &[value, name] : kFieldTypes)
        if (name == rawValue) return value;
    return std::nullopt;
}

BrowserAgentProtocol::~BrowserAgentProtocol() = default;
VerifiableBrowserPairingService::~VerifiableBrowserPairingService() = default;

std::optional<std::vector<std::string>> components(std::string_view text, long maxCount) {
    if (text.empty() || maxCount < 1) return std::nullopt;
    const auto count = static_cast<long>(strings::length(text));
    std::vector<std::string> pieces;
    for (long start = 0; start < count; start += maxCount)
        pieces.push_back(strings::substring(text, start, std::min(start + maxCount, count)));
    return pieces;
}

}  // namespace hearthcore
