#include "Quenlock/Screens/NewDeviceLogin/OnboardingSequence.h"

#include <array>
#include <utility>

namespace quenlock {

namespace {

constexpr std::array<std::pair<OnboardingScreenType, std::string_view>, 4> kRawValues{{
    {OnboardingScreenType::importScreen, "OnboardingViewControllerImportScreen"},
    {OnboardingScreenType::putBromInBrowser, "OnboardingViewControllerPutBromInBrowser"},
    {OnboardingScreenType::congrats, "OnboardingViewControllerCongrats"},
    {OnboardingScreenType::noBrowserItems, "OnboardingViewControllerNoBrowserItems"},
}};

OnboardingStep show(OnboardingScreenType next) {
    return {OnboardingStep::Kind::show, next};
}

}  // namespace

std::string_view rawValue(OnboardingScreenType type) {
    for (const auto &[value, raw] : kRawValues)
        if (value == type) return raw;
    return kRawValues[0].second;
}

std::optional<OnboardingScreenType> onboardingScreenTypeFromRawValue(std::string_view text) {
    for (const auto &[value, raw] : kRawValues)
        if (raw == text) return value;
    return std::nullopt;
}

OnboardingStep nextOnboardingStep(OnboardingScreenType screen, OnboardingEvent event,
                                  std::optional<OnboardingResult> result) {
    using Kind = OnboardingStep::Kind;
    using Type = OnboardingScreenType;
    switch (event) {
        case OnboardingEvent::back:
            return {Kind::pop, std::nullopt};
        case OnboardingEvent::chooseImport:
            return screen == Type::importScreen ? OnboardingStep{Kind::csvImport, std::nullopt} : OnboardingStep{};
        case OnboardingEvent::skip:
            switch (screen) {
                case Type::importScreen:
                case Type::noBrowserItems:
                    return show(Type::putBromInBrowser);
                case Type::putBromInBrowser:
                    return show(Type::congrats);
                case Type::congrats:
                    return {};
            }
            return {};
        case OnboardingEvent::finish:
            switch (screen) {
                case Type::importScreen:
                    return {Kind::chromeImport, std::nullopt};
                case Type::putBromInBrowser:
                    if (result == OnboardingResult::didAddExtension)
                        return {Kind::presentAchievementsThen, Type::congrats};
                    return show(Type::congrats);
                case Type::congrats:
                    return {Kind::refreshVaultStatus, std::nullopt};
                case Type::noBrowserItems:
                    return {};
            }
            return {};
    }
    return {};
}

}  // namespace quenlock
