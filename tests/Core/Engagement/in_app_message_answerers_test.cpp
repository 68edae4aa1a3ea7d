// The condition answerers, the A/B pools and the built-in messages, each built-in message's conditions evaluated by
// the scheduler against a small fixture of answers.
#include <gtest/gtest.h>

#include <set>

#include "Hearthcore/Core/Engagement/AchievementService.h"
#include "Hearthcore/Core/Engagement/InAppMessageAnswerers.h"
#include "Hearthcore/Core/Engagement/InAppMessageCatalog.h"
#include "Hearthcore/Core/Engagement/InAppMessageService.h"
#include "tests/Core/Engagement/analytics_support.h"
#include "tests/support/fake_account_service.h"
#include "tests/support/fake_vault_items.h"

namespace engagementtest {
namespace {

constexpr double kNow = 1720000000.0;  // early July, far from a change of daylight saving time
constexpr double kDay = 86400.0;

Result<bool> answer(Clipeable &answerer, const char *condition) {
    return await(answerer.shouldShowMessage(InAppMessageCondition::fromVisualLanguage(condition),
                                            InAppMessageCatalog::tweetPromptPaid()));
}

bool notSupported(const Result<bool> &r) {
    return r.hasError() && r.error().isExactly(SharedError::inAppMessageError(InAppMessageError::propertyNotSupported));
}

TEST(InAppMessageAnswerers, TheVaultCountsItsItemsOutsideTheTrash) {
    auto vault = std::make_shared<hearthcore::testing::FakeVaultItems>();
    auto answerer = vaultServiceAnswerer(vault);
    EXPECT_EQ(answerer->getName(), "VaultService");
    vault->items.resize(5);
    vault->trash.resize(3);
    EXPECT_TRUE(answer(*answerer, "VaultService:itemsCount:greaterThan:4").value());
    vault->items.resize(4);
    EXPECT_FALSE(answer(*answerer, "VaultService:itemsCount:greaterThan:4").value());
    EXPECT_TRUE(notSupported(answer(*answerer, "VaultService:itemCount:greaterThan:4")));
    vault->readError = SharedError::vaultError(VaultError::sqlQuery);
    auto failed = answer(*answerer, "VaultService:itemsCount:greaterThan:4");
    ASSERT_TRUE(failed.hasError());
    EXPECT_TRUE(failed.error().isExactly(SharedError::vaultError(VaultError::sqlQuery)));
}

TEST(InAppMessageAnswerers, AchievementsCountTheCompletedOnes) {
    TempPersistence persistence;
    archive::Dictionary completed;
    for (const char *id : {"creditCardAdded", "secureNoteAdded", "macosImportItems", "strongMasterPassword"}) {
        completed.emplace_back(id, archive::Dictionary{{"date", dateAt(kNow)}, {"isSeen", true}});
    }
    ASSERT_TRUE(
        persistence.service->persistToDefaults(UserDefaultKey::completedAchievementsDict, PropertyList(completed))
            .isSuccess());
    auto achievements = std::make_shared<AchievementServiceImpl>(std::make_shared<AchievementCatalogImpl>(), nullptr,
                                                                 nullptr, persistence.service);
    auto answerer = achievementServiceAnswerer(achievements);
    EXPECT_EQ(answerer->getName(), "AchievementService");
    EXPECT_TRUE(answer(*answerer, "AchievementService:completedCount:greaterThan:3").value());
    EXPECT_FALSE(answer(*answerer, "AchievementService:completedCount:greaterThan:4").value());
    EXPECT_TRUE(notSupported(answer(*answerer, "AchievementService:count:greaterThan:3")));
}

TEST(InAppMessageAnswerers, DaysSinceFirstUseAreWholeCalendarDays) {
    TempPersistence persistence;
    hearthcore::testing::FakeAccountService account;
    auto environment = std::make_shared<FakeEnvironment>();
    environment->set(dateAt(kNow));
    auto deviceInfo =
        AppDeviceInfoServiceImpl::create(account, persistence.service, [environment] { return environment->now(); });
    auto answerer = appDeviceInfoServiceAnswerer(deviceInfo, environment);
    EXPECT_EQ(answerer->getName(), "AppDeviceInfoService");
    struct Step {
        double at;
        bool holds;
    };
    for (const Step &s : std::vector<Step>{{0, false}, {2 * kDay, false}, {3 * kDay - 1, false}, {3 * kDay, true}}) {
        SCOPED_TRACE(s.at);
        environment->set(dateAt(kNow + s.at));
        auto reply = answerer->shouldShowMessage(
            InAppMessageCondition::fromVisualLanguage("AppDeviceInfoService:daysSinceInit:greaterThan:2"), nullptr);
        ASSERT_TRUE(reply.isCompleted());
        EXPECT_EQ(reply.result()->value(), s.holds);
    }
    EXPECT_TRUE(notSupported(answer(*answerer, "AppDeviceInfoService:daysSinceInstall:greaterThan:2")));
}

TEST(InAppMessageAnswerers, APoolIsTheGroupNumberModuloTwoWhateverTheOperation) {
    TempPersistence persistence;
    ASSERT_TRUE(
        persistence.service->persistToDefaults(UserDefaultKey::groupNumberForABTesting, PropertyList(42)).isSuccess());
    RandomABServiceImpl pools(persistence.service, [] {
        ADD_FAILURE() << "a stored group number is not drawn again";
        return std::int64_t{0};
    });
    EXPECT_EQ(pools.getName(), "AB");
    struct Case {
        const char *condition;
        bool holds;
    };
    for (const Case &c : std::vector<Case>{{"AB:pool:equal:0", true},
                                           {"AB:pool:notEqual:0", true},
                                           {"AB:pool:equal:1", false},
                                           {"AB:pool:equal:2", false},
                                           {"AB:pool:greaterThan:-0", true}}) {
        SCOPED_TRACE(c.condition);
        EXPECT_EQ(answer(pools, c.condition).value(), c.holds);
    }
    for (const char *bad : {"AB:pool:equal:x", "AB:pool:equal:", "AB:pool:range:0-1", "AB:group:equal:0"}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(notSupported(answer(pools, bad)));
    }
    EXPECT_TRUE(pools.isInAssignedPool(2, 10));
    EXPECT_FALSE(pools.isInAssignedPool(0, 0));
}

TEST(InAppMessageAnswerers, TheGroupNumberIsDrawnOnceAndKept) {
    TempPersistence persistence;
    int draws = 0;
    RandomABServiceImpl pools(persistence.service, [&draws] {
        ++draws;
        return std::int64_t{37};
    });
    EXPECT_TRUE(pools.isInAssignedPool(7, 10));
    EXPECT_TRUE(pools.isInAssignedPool(1, 2));
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(persistence.service->getFromDefaults(UserDefaultKey::groupNumberForABTesting).value(), PropertyList(37));
    // A later run reads the same number.
    RandomABServiceImpl later(persistence.service);
    EXPECT_TRUE(later.isInAssignedPool(37, 100));

    std::set<std::int64_t> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::int64_t n = RandomABServiceImpl::secureDraw();
        ASSERT_GE(n, 0);
        ASSERT_LT(n, RandomABServiceImpl::kGroupCount);
        seen.insert(n);
    }
    EXPECT_GT(seen.size(), 90u);
}

TEST(InAppMessageCatalog, IdentifiersMapToTheirKindsByPrefix) {
    struct Case {
        const char *id;
        InAppMessageCatalogType type;
    };
    for (const Case &c : std::vector<Case>{{"store_review_paid_prompt", InAppMessageCatalogType::storeReview},
                                           {"tweet_paid_prompt", InAppMessageCatalogType::tweet},
                                           {"tweet", InAppMessageCatalogType::tweet},
                                           {"", InAppMessageCatalogType::none},
                                           {"Tweet_paid_prompt", InAppMessageCatalogType::none},
                                           {"STORE_REVIEW", InAppMessageCatalogType::none}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(InAppMessageTitlesCatalog::geInAppMessageCatalogType(c.id), c.type);
    }
}

TEST(InAppMessageCatalog, TheSharePromptIsBuiltOnceWithItsTextsAndActions) {
    const InAppMessagePtr &tweet = InAppMessageCatalog::tweetPromptPaid();
    EXPECT_EQ(tweet.get(), InAppMessageCatalog::tweetPromptPaid().get());
    EXPECT_EQ(InAppMessageCatalog::storeReviewMessageForPaid().get(),
              InAppMessageCatalog::storeReviewMessageForPaid().get());
    EXPECT_EQ(tweet->id(), InAppMessageTitlesCatalog::tweetPaidPrompt);
    EXPECT_EQ(tweet->title(), "");
    const std::string text = tweet->message();
    const std::string dashThenNoBreakSpace = "\u2013\u00a0";
    ASSERT_NE(text.find(dashThenNoBreakSpace), std::string::npos);
    EXPECT_EQ(text.find("\u00a0"), text.rfind("\u00a0")) << "exactly one no-break space";
    EXPECT_EQ(text, "Birds and Broms make good pairs \u2013\u00a0share something you love about Quenlock");

    struct Expected {
        InAppMessageInteractionCommand command;
        const char *title;  // nullptr: no button
        const char *id;
    };
    const std::vector<Expected> actions = {
        {InAppMessageInteractionCommand::interaction, "Share About Your Brom", "open_modal"},
        {InAppMessageInteractionCommand::interaction, "Tweet", "open_twitter"},
        {InAppMessageInteractionCommand::interaction, "Share", "open_share_sheet"},
        {InAppMessageInteractionCommand::dismiss, nullptr, nullptr}};
    ASSERT_EQ(tweet->actions().size(), actions.size());
    for (std::size_t i = 0; i < actions.size(); ++i) {
        SCOPED_TRACE(i);
        const auto &a = *tweet->actions()[i];
        EXPECT_EQ(a.command(), actions[i].command);
        EXPECT_EQ(a.button() != nullptr, actions[i].title != nullptr);
        if (a.button()) {
            EXPECT_EQ(a.button()->title(), actions[i].title);
            EXPECT_TRUE(a.button()->shouldDismissMessageOnAction());
            EXPECT_FALSE(a.button()->appUrl() || a.button()->webUrl());
        }
        EXPECT_EQ(a.id(), actions[i].id ? std::optional<std::string>(actions[i].id) : std::nullopt);
    }
    const InAppMessageFrequency &f = *tweet->frequency();
    EXPECT_TRUE(f.canShowAfterDismiss() && f.shouldShowUntilDismissed() && !f.canShowAfterAction() && !f.period());
    EXPECT_EQ(f.frequency(), InAppMessageShowingFrequency::onceEvery30d);
    EXPECT_EQ(tweet->rank(), 9);
    EXPECT_EQ(InAppMessageCatalog::storeReviewMessageForPaid()->rank(), 10);
}

// Answers one property of one service with a fixed value.
class FixedAnswer final : public Clipeable {
public:
    FixedAnswer(std::string name, std::string property, InAppMessageValue value)
        : name_(std::move(name)), property_(std::move(property)), value_(std::move(value)) {}
    std::string getName() const override { return name_; }
    Future<bool> shouldShowMessage(const InAppMessageConditionPtr &condition, const InAppMessagePtr &) override {
        if (condition->property() != property_) return Future<bool>::failed(SharedError::inAppMessageError());
        return Future<bool>::succeeded(condition->compareCondition()->compare(value_));
    }

private:
    std::string name_, property_;
    InAppMessageValue value_;
};

TEST(InAppMessageCatalog, EachBuiltInMessageShowsExactlyWhenItsConditionsHold) {
    struct Case {
        const char *what;
        InAppMessagePtr message;
        InAppMessageAppContext context;
        std::int64_t items;
        std::optional<double> daysSinceOtherPrompt;
        std::optional<bool> versionPrompted;  // none: no store-review answerer
        bool shows;
    };
    const auto &tweet = InAppMessageCatalog::tweetPromptPaid();
    const auto &review = InAppMessageCatalog::storeReviewMessageForPaid();
    const std::vector<Case> cases = {
        {"share: five items, no prompt yet", tweet, InAppMessageAppContext::items, 5, std::nullopt, std::nullopt, true},
        {"share: four items", tweet, InAppMessageAppContext::items, 4, std::nullopt, std::nullopt, false},
        {"share: another prompt ten days ago", tweet, InAppMessageAppContext::items, 5, 10, std::nullopt, false},
        {"share: another prompt fifteen days ago", tweet, InAppMessageAppContext::items, 5, 15, std::nullopt, true},
        {"share: not in the achievements", tweet, InAppMessageAppContext::achievements, 5, std::nullopt, std::nullopt,
         false},
        {"review: no store-review answerer", review, InAppMessageAppContext::achievements, 10, std::nullopt,
         std::nullopt, false},
        {"review: all hold", review, InAppMessageAppContext::achievements, 10, 8, false, true},
        {"review: version prompted", review, InAppMessageAppContext::items, 10, std::nullopt, true, false},
        {"review: nine items", review, InAppMessageAppContext::items, 9, std::nullopt, false, false},
        {"review: another prompt seven days ago", review, InAppMessageAppContext::items, 10, 7, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempPersistence persistence;
        hearthcore::testing::FakeAccountService account;
        auto environment = std::make_shared<FakeEnvironment>();
        environment->set(dateAt(kNow));
        auto service =
            InAppMessageServiceImpl::create(nullptr, persistence.service, account, nullptr, nullptr, {}, environment);
        service->registerService(std::make_shared<FixedAnswer>("VaultService", "itemsCount", c.items));
        if (c.versionPrompted) {
            service->registerService(
                std::make_shared<FixedAnswer>("StoreReviewService", "versionPrompted", *c.versionPrompted));
        }
        if (c.daysSinceOtherPrompt) {
            environment->set(dateAt(kNow - *c.daysSinceOtherPrompt * kDay));
            service->postAction(
                std::make_shared<InAppMessageAction>(InAppMessageInteractionCommand::dismiss, nullptr, std::nullopt),
                std::make_shared<InAppMessage>("other", 1, "", "", std::vector<InAppMessageAppContext>{},
                                               std::vector<InAppMessageActionPtr>{}, tweet->frequency(), std::nullopt,
                                               std::nullopt));
            environment->set(dateAt(kNow));
        }
        service->registerMessage(c.message);
        auto picked = await(service->shouldShow(c.context, false));
        ASSERT_TRUE(picked.isSuccess());
        EXPECT_EQ(picked.value() == c.message, c.shows);
    }
}

}  // namespace
}  // namespace engagementtest
