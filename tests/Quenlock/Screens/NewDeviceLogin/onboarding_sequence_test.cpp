// The order of the onboarding screens, as a table: every button of every screen and where it leads.
#include <gtest/gtest.h>

#include "Quenlock/Screens/NewDeviceLogin/OnboardingSequence.h"

namespace {

using namespace quenlock;
using Kind = OnboardingStep::Kind;
using Type = OnboardingScreenType;
using Event = OnboardingEvent;

TEST(OnboardingSequence, EveryButtonOfEveryScreenLeadsWhereTheSequenceSays) {
    const auto added = std::optional<OnboardingResult>(OnboardingResult::didAddExtension);
    const auto other = std::optional<OnboardingResult>(OnboardingResult::importFromAnotherPasswordManager);
    const struct {
        Type screen;
        Event event;
        std::optional<OnboardingResult> result;
        OnboardingStep step;
    } cases[] = {
        {Type::importScreen, Event::finish, std::nullopt, {Kind::chromeImport, std::nullopt}},
        {Type::importScreen, Event::skip, std::nullopt, {Kind::show, Type::putBromInBrowser}},
        {Type::importScreen, Event::chooseImport, std::nullopt, {Kind::csvImport, std::nullopt}},
        {Type::importScreen, Event::back, std::nullopt, {Kind::pop, std::nullopt}},
        {Type::noBrowserItems, Event::skip, std::nullopt, {Kind::show, Type::putBromInBrowser}},
        {Type::noBrowserItems, Event::finish, std::nullopt, {}},
        {Type::noBrowserItems, Event::chooseImport, std::nullopt, {}},
        {Type::putBromInBrowser, Event::skip, added, {Kind::show, Type::congrats}},
        {Type::putBromInBrowser, Event::finish, added, {Kind::presentAchievementsThen, Type::congrats}},
        {Type::putBromInBrowser, Event::finish, std::nullopt, {Kind::show, Type::congrats}},
        {Type::putBromInBrowser, Event::finish, other, {Kind::show, Type::congrats}},
        {Type::putBromInBrowser, Event::chooseImport, std::nullopt, {}},
        {Type::congrats, Event::finish, std::nullopt, {Kind::refreshVaultStatus, std::nullopt}},
        {Type::congrats, Event::skip, std::nullopt, {}},
        {Type::congrats, Event::back, std::nullopt, {Kind::pop, std::nullopt}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(nextOnboardingStep(c.screen, c.event, c.result), c.step)
            << rawValue(c.screen) << " event " << static_cast<int>(c.event);
    }
}

TEST(OnboardingSequence, ScreenIdentifiersReadBackExactly) {
    for (const auto type : {Type::importScreen, Type::putBromInBrowser, Type::congrats, Type::noBrowserItems})
        EXPECT_EQ(onboardingScreenTypeFromRawValue(rawValue(type)), type);
    EXPECT_EQ(rawValue(Type::putBromInBrowser), "OnboardingViewControllerPutBromInBrowser");
    EXPECT_EQ(onboardingScreenTypeFromRawValue("onboardingViewControllerCongrats"), std::nullopt);
    EXPECT_EQ(onboardingScreenTypeFromRawValue(""), std::nullopt);
}

}  // namespace
