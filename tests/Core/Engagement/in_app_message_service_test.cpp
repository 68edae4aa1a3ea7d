// The in-app message scheduler on a hand-set clock: which message a place gets, the repetition rules, the conditions
// and their answerers, and the history it records, stores, caps and wipes.
#include <gtest/gtest.h>

#include <thread>

#include "Hearthcore/Core/Engagement/InAppMessageAnswerers.h"
#include "Hearthcore/Core/Engagement/InAppMessageService.h"
#include "tests/Core/Engagement/analytics_support.h"
#include "tests/support/fake_account_service.h"

namespace engagementtest {
namespace {

using Ctx = InAppMessageAppContext;
using Freq = InAppMessageShowingFrequency;
using Cmd = InAppMessageInteractionCommand;

constexpr double kNow = 1720000000.0;  // early July, far from a change of daylight saving time
constexpr double kDay = 86400.0;

class RecordingHealthMonitor final : public HealthMonitorService {
public:
    Future<Unit> postEvent(const std::string &title, const std::optional<std::string> &) override {
        std::lock_guard lock(mutex);
        titles.push_back(title);
        return Future<Unit>::succeeded(Unit{});
    }
    Future<Unit> postUnauthenticatedEvent(const std::string &, const std::optional<std::string> &) override {
        return Future<Unit>::succeeded(Unit{});
    }
    std::mutex mutex;
    std::vector<std::string> titles;
};

struct MessageSpec {
    std::string id;
    std::int64_t rank = 1;
    std::vector<Ctx> contexts = {Ctx::items};
    std::optional<Freq> frequency;
    std::vector<std::string> conditions;
    bool canShowAfterDismiss = true;
    bool canShowAfterAction = true;
    bool untilDismissed = false;
    InAppMessagePeriodPtr period;
};

// A condition the scheduler answers itself, under its name in the condition language.
std::string ownCondition(const std::string &rest) {
    return InAppMessageServiceImpl::kName + rest;
}

InAppMessagePtr message(const MessageSpec &spec) {
    std::vector<InAppMessageConditionPtr> conditions;
    for (const auto &text : spec.conditions) conditions.push_back(InAppMessageCondition::fromVisualLanguage(text));
    return std::make_shared<InAppMessage>(
        spec.id, spec.rank, spec.id + " title", "text", spec.contexts, std::vector<InAppMessageActionPtr>{},
        std::make_shared<InAppMessageFrequency>(spec.canShowAfterDismiss, spec.frequency, spec.period,
                                                spec.canShowAfterAction, spec.untilDismissed),
        std::move(conditions), std::nullopt);
}

InAppMessageActionPtr action(Cmd command, std::optional<std::string> id = std::nullopt) {
    return std::make_shared<InAppMessageAction>(command, nullptr, std::move(id));
}

class InAppMessageServiceTest : public ::testing::Test {
protected:
    void SetUp() override { environment->set(dateAt(kNow)); }

    std::shared_ptr<InAppMessageServiceImpl> make(std::vector<InAppMessagePtr> messages = {}) {
        return InAppMessageServiceImpl::create(nullptr, persistence.service, account, health, analytics,
                                               std::move(messages), environment);
    }
    // The item count the vault answerer reports.
    std::shared_ptr<Clipeable> vaultWith(std::int64_t items) {
        return std::make_shared<CountAnswerer>("VaultService", "itemsCount",
                                               [items] { return Future<std::int64_t>::succeeded(items); });
    }
    // The identifier of the message shown in `context`, or "" for none.
    std::string shown(InAppMessageServiceImpl &service, Ctx context = Ctx::items, bool recordImpression = false) {
        auto picked = await(service.shouldShow(context, recordImpression));
        if (picked.hasError()) return "error";
        return picked.value() ? picked.value()->id() : "";
    }
    void advance(double seconds) { environment->set(dateAt(environment->now().time_since_epoch().count() + seconds)); }
    std::vector<std::string> storedHistory() {
        std::vector<std::string> out;
        auto stored = persistence.service->getFromDefaults(UserDefaultKey::inAppMessageHistory);
        if (stored.hasError() || !stored.value().get<archive::Bytes>()) return out;
        const auto &bytes = *stored.value().get<archive::Bytes>();
        for (const Json &entry : Json::parse(bytes.begin(), bytes.end())) {
            out.push_back(entry["message"]["id"].get<std::string>() + "/" +
                          std::to_string(entry["action"]["command"].get<int>()));
        }
        return out;
    }
    void storeHistory(const std::vector<InAppMessageInteractionPtr> &history) {
        Json array = Json::array();
        for (const auto &i : history) array.push_back(i->toJson());
        const std::string text = array.dump();
        ASSERT_TRUE(persistence.service
                        ->persistToDefaults(UserDefaultKey::inAppMessageHistory,
                                            PropertyList(archive::Bytes(text.begin(), text.end())))
                        .isSuccess());
    }

    TempPersistence persistence;
    hearthcore::testing::FakeAccountService account;
    std::shared_ptr<RecordingHealthMonitor> health = std::make_shared<RecordingHealthMonitor>();
    std::shared_ptr<FakeAnalytics> analytics = std::make_shared<FakeAnalytics>();
    std::shared_ptr<FakeEnvironment> environment = std::make_shared<FakeEnvironment>();
};

TEST_F(InAppMessageServiceTest, APlaceGetsOnlyTheMessagesMeantForIt) {
    auto service = make({message({.id = "anywhere", .rank = 5, .contexts = {Ctx::any}}),
                         message({.id = "settings", .rank = 1, .contexts = {Ctx::settings, Ctx::items}}),
                         message({.id = "nowhere", .rank = 0, .contexts = {}})});
    struct Case {
        Ctx context;
        const char *expected;
    };
    for (const Case &c : std::vector<Case>{{Ctx::items, "settings"},
                                           {Ctx::settings, "settings"},
                                           {Ctx::achievements, "anywhere"},
                                           {Ctx::any, "anywhere"},
                                           {Ctx::none, ""}}) {
        SCOPED_TRACE(static_cast<int>(c.context));
        EXPECT_EQ(shown(*service, c.context), c.expected);
    }
}

TEST_F(InAppMessageServiceTest, TheDateWindowIncludesItsBounds) {
    struct Case {
        const char *what;
        std::optional<double> start, end;
        bool shows;
    };
    const std::vector<Case> cases = {
        {"starts tomorrow", kNow + kDay, std::nullopt, false},
        {"ended yesterday", std::nullopt, kNow - kDay, false},
        {"starts exactly now", kNow, kNow + kDay, true},
        {"ends exactly now", kNow - kDay, kNow, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto toDate = [](std::optional<double> s) { return s ? std::optional(dateAt(*s)) : std::nullopt; };
        auto service = make(
            {message({.id = "m", .period = std::make_shared<InAppMessagePeriod>(toDate(c.start), toDate(c.end))})});
        EXPECT_EQ(shown(*service), c.shows ? "m" : "");
    }
}

TEST_F(InAppMessageServiceTest, RepetitionRulesFollowTheHistory) {
    struct Step {
        double advanceBy;           // seconds before the step
        std::optional<Cmd> record;  // recorded before asking
        bool shows;
    };
    struct Case {
        const char *what;
        MessageSpec spec;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"just once: until the first impression",
         {.id = "m", .frequency = Freq::justOnce},
         {{0, std::nullopt, true}, {0, Cmd::impression, false}, {365 * kDay, std::nullopt, false}}},
        {"once a day: an impression exactly a day old still blocks",
         {.id = "m", .frequency = Freq::onceEvery24h},
         {{0, Cmd::impression, false}, {kDay, std::nullopt, false}, {1, std::nullopt, true}}},
        {"an interaction dated in the future blocks",
         {.id = "m", .frequency = Freq::onceEvery7d},
         {{0, Cmd::impression, false}, {-kDay, std::nullopt, false}}},
        {"until dismissed: impressions and uses do not space it",
         {.id = "m", .frequency = Freq::onceEvery30d, .untilDismissed = true},
         {{0, Cmd::impression, true},
          {0, Cmd::interaction, true},
          {0, Cmd::dismiss, false},
          {30 * kDay, std::nullopt, false},
          {1, std::nullopt, true}}},
        {"until dismissed, never after a dismissal",
         {.id = "m", .frequency = Freq::onceEvery30d, .canShowAfterDismiss = false, .untilDismissed = true},
         {{0, Cmd::impression, true}, {0, Cmd::dismiss, false}, {365 * kDay, std::nullopt, false}}},
        {"never after a use",
         {.id = "m", .frequency = Freq::always, .canShowAfterAction = false},
         {{0, Cmd::impression, true}, {0, Cmd::interaction, false}}},
        {"no frequency: always", {.id = "m"}, {{0, Cmd::impression, true}, {0, Cmd::dismiss, true}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        environment->set(dateAt(kNow));
        (void)persistence.service->deleteFromDefaults(UserDefaultKey::inAppMessageHistory);
        auto m = message(c.spec);
        auto service = make({m});
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            advance(c.steps[i].advanceBy);
            if (c.steps[i].record) service->postAction(action(*c.steps[i].record), m);
            EXPECT_EQ(shown(*service), c.steps[i].shows ? "m" : "");
        }
    }
}

TEST_F(InAppMessageServiceTest, TheLowestRankWinsAndTiesGoToTheFirstRegistered) {
    auto nine = message({.id = "nine", .rank = 9});
    auto service = make({message({.id = "ten", .rank = 10}), nine});
    EXPECT_EQ(shown(*service), "nine");
    service->registerMessage(message({.id = "other nine", .rank = 9}));
    EXPECT_EQ(shown(*service), "nine");
    service->registerMessages({nine, message({.id = "eight", .rank = 8})});
    EXPECT_EQ(shown(*service), "eight");
}

TEST_F(InAppMessageServiceTest, AConditionThatCannotBeAnsweredKeepsOnlyItsOwnMessageAway) {
    auto mixed =
        make({message({.id = "review", .rank = 1, .conditions = {"StoreReviewService:versionPrompted:notEqual:true"}}),
              message({.id = "typo", .rank = 2, .conditions = {"VaultService:itemCount:greaterThan:4"}}),
              message({.id = "items", .rank = 3, .conditions = {"VaultService:itemsCount:greaterThan:4"}})});
    mixed->registerService(vaultWith(5));
    EXPECT_EQ(shown(*mixed), "items");
    // A second answerer of the same name is not registered.
    mixed->registerService(vaultWith(4));
    EXPECT_EQ(shown(*mixed), "items");

    auto service = make({message({.id = "items", .conditions = {"VaultService:itemsCount:greaterThan:4"}})});
    service->registerService(vaultWith(4));
    EXPECT_EQ(shown(*service), "");
    // A failing or throwing answerer is a "no" as well.
    auto failing = make({message({.id = "m", .conditions = {"Broken:x:equal:1"}})});
    failing->registerService(std::make_shared<CountAnswerer>(
        "Broken", "x", []() -> Future<std::int64_t> { throw std::runtime_error("broken answerer"); }));
    EXPECT_EQ(shown(*failing), "");
}

TEST_F(InAppMessageServiceTest, DaysSinceTheLastPromptCountOtherMessagesOnly) {
    auto asking = message({.id = "asking", .conditions = {ownCondition(":daysSinceLastPrompt:greaterThan:14")}});
    auto other = message({.id = "other", .contexts = {}});
    auto service = make({asking, other});
    EXPECT_EQ(shown(*service), "asking");  // no interaction with another message

    service->postAction(action(Cmd::dismiss), other);
    advance(10 * kDay);
    EXPECT_EQ(shown(*service), "");
    service->postAction(action(Cmd::impression), asking);  // its own interactions do not count
    advance(5 * kDay);
    EXPECT_EQ(shown(*service), "asking");

    auto unsupported = InAppMessageCondition::fromVisualLanguage(ownCondition(":daysSince:greaterThan:1"));
    auto reply = service->shouldShowMessage(unsupported, asking).result();
    ASSERT_TRUE(reply && reply->hasError());
    EXPECT_TRUE(reply->error().isExactly(SharedError::inAppMessageError(InAppMessageError::propertyNotSupported)));
}

TEST_F(InAppMessageServiceTest, RecordingKeepsTheLatestOfEachKindAndReportsIt) {
    auto m = message({.id = "tweet_paid_prompt"});
    auto service = make({m});
    service->postAction(action(Cmd::impression), m);
    advance(1);
    service->postAction(action(Cmd::impression), m);
    service->postAction(action(Cmd::interaction, "open_modal"), m);
    service->postAction(action(Cmd::interaction), m);
    service->postAction(action(Cmd::dismiss), m);

    EXPECT_EQ(storedHistory(),
              (std::vector<std::string>{"tweet_paid_prompt/0", "tweet_paid_prompt/1", "tweet_paid_prompt/2"}));
    EXPECT_EQ(service->getHistory().front()->date(), dateAt(kNow + 1));
    const std::vector<std::string> names = {"tweet_paid_prompt_impression", "tweet_paid_prompt_impression",
                                            "tweet_paid_prompt_interaction_open_modal", "tweet_paid_prompt_interaction",
                                            "tweet_paid_prompt_dismiss"};
    EXPECT_EQ(health->titles, names);
    EXPECT_EQ(analytics->features, names);

    // A failing analytics post changes nothing of the record.
    analytics->featureResult = apiFailure();
    service->postAction(action(Cmd::impression), m);
    EXPECT_EQ(service->getHistory().size(), 3u);
}

TEST_F(InAppMessageServiceTest, ASelectionThatRecordsHasStoredItsImpressionWhenItCompletes) {
    auto service = make({message({.id = "m", .conditions = {"VaultService:itemsCount:greaterThan:4"}})});
    Promise<std::int64_t> count;
    service->registerService(
        std::make_shared<CountAnswerer>("VaultService", "itemsCount", [count] { return count.future(); }));
    auto selection = service->shouldShow(Ctx::items, true);
    std::thread answer([count]() mutable { count.success(5); });
    auto picked = await(selection);
    answer.join();
    ASSERT_TRUE(picked.isSuccess());
    ASSERT_TRUE(picked.value());
    EXPECT_EQ(storedHistory(), std::vector<std::string>{"m/0"});
    EXPECT_EQ(shown(*service, Ctx::items, false), "m");
    EXPECT_EQ(service->getHistory().size(), 1u);
}

TEST_F(InAppMessageServiceTest, TheHistoryIsCappedWhenLoadedAndWhenRecorded) {
    std::vector<InAppMessageInteractionPtr> stored;
    for (int i = 0; i < 150; ++i) {
        stored.push_back(std::make_shared<InAppMessageInteraction>(
            action(Cmd::impression), message({.id = std::to_string(i)}), dateAt(kNow - 150 + i)));
    }
    storeHistory(stored);
    auto service = make();
    auto loaded = service->getHistory();
    ASSERT_EQ(loaded.size(), InAppMessageServiceImpl::kMaxHistory);
    EXPECT_EQ(loaded.front()->message()->id(), "50");
    EXPECT_EQ(loaded.back()->message()->id(), "149");

    // Recording keeps the cap too, in memory and in storage.
    service->postAction(action(Cmd::dismiss), message({.id = "new"}));
    EXPECT_EQ(service->getHistory().size(), InAppMessageServiceImpl::kMaxHistory);
    auto written = storedHistory();
    ASSERT_EQ(written.size(), InAppMessageServiceImpl::kMaxHistory);
    EXPECT_EQ(written.front(), "51/0");
    EXPECT_EQ(written.back(), "new/2");
}

TEST_F(InAppMessageServiceTest, AHistoryTooLargeToBeReadBackLosesItsOldestInteractions) {
    const std::string large(InAppMessageServiceImpl::kMaxStoredHistoryBytes / 2 + 1, 'x');
    auto big = [&large](const char *id) {
        return std::make_shared<InAppMessage>(
            id, 1, large, "text", std::vector<InAppMessageAppContext>{}, std::vector<InAppMessageActionPtr>{},
            std::make_shared<InAppMessageFrequency>(true, std::nullopt, std::nullopt, true, false), std::nullopt,
            std::nullopt);
    };
    auto service = make();
    service->postAction(action(Cmd::impression), big("first"));
    service->postAction(action(Cmd::impression), big("second"));
    EXPECT_EQ(storedHistory(), std::vector<std::string>{"second/0"});
    EXPECT_EQ(make()->getHistory().size(), 1u);
}

TEST_F(InAppMessageServiceTest, AStoredValueThatIsNotAHistoryIsDeleted) {
    auto entry = std::make_shared<InAppMessageInteraction>(action(Cmd::impression), message({.id = "m"}), dateAt(kNow));
    Json badEntry = entry->toJson();
    badEntry["action"]["command"] = 9;
    const std::vector<std::string> damaged = {"not json", "{\"an\":\"object\"}",
                                              Json::array({entry->toJson(), badEntry}).dump(),
                                              std::string(100000, '[') + std::string(100000, ']')};
    for (const auto &text : damaged) {
        SCOPED_TRACE(text.substr(0, 40));
        ASSERT_TRUE(persistence.service
                        ->persistToDefaults(UserDefaultKey::inAppMessageHistory,
                                            PropertyList(archive::Bytes(text.begin(), text.end())))
                        .isSuccess());
        EXPECT_TRUE(make()->getHistory().empty());
        EXPECT_TRUE(persistence.service->getFromDefaults(UserDefaultKey::inAppMessageHistory).hasError());
    }
    // A stored value over the size limit is not read at all.
    const std::string oversized = "[" + std::string(InAppMessageServiceImpl::kMaxStoredHistoryBytes, ' ') + "]";
    ASSERT_TRUE(persistence.service
                    ->persistToDefaults(UserDefaultKey::inAppMessageHistory,
                                        PropertyList(archive::Bytes(oversized.begin(), oversized.end())))
                    .isSuccess());
    EXPECT_TRUE(make()->getHistory().empty());
    EXPECT_TRUE(persistence.service->getFromDefaults(UserDefaultKey::inAppMessageHistory).hasError());
    // A value that is not data is left where it is.
    ASSERT_TRUE(
        persistence.service->persistToDefaults(UserDefaultKey::inAppMessageHistory, PropertyList("text")).isSuccess());
    EXPECT_TRUE(make()->getHistory().empty());
    EXPECT_TRUE(persistence.service->getFromDefaults(UserDefaultKey::inAppMessageHistory).isSuccess());
}

TEST_F(InAppMessageServiceTest, AnUnusableAccountWipesTheHistory) {
    auto m = message({.id = "m"});
    auto service = make({m});
    service->postAction(action(Cmd::dismiss), m);
    account.changeStatus(VaultStatus::locked);
    EXPECT_EQ(service->getHistory().size(), 1u);
    account.changeStatus(VaultStatus::noAccount);
    EXPECT_TRUE(service->getHistory().empty());
    EXPECT_TRUE(persistence.service->getFromDefaults(UserDefaultKey::inAppMessageHistory).hasError());
}

TEST_F(InAppMessageServiceTest, ConcurrentSelectionsAndRecordsKeepOneConsistentHistory) {
    std::vector<InAppMessagePtr> messages;
    for (int i = 0; i < 8; ++i) {
        messages.push_back(message({.id = "m" + std::to_string(i),
                                    .rank = i,
                                    .conditions = {ownCondition(":daysSinceLastPrompt:lowerThan:1")}}));
    }
    auto service = make(messages);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 6; ++round) {
                service->postAction(action(static_cast<Cmd>(round % 3)), messages[static_cast<std::size_t>(t)]);
                (void)await(service->shouldShow(Ctx::items, true));
            }
        });
    }
    for (auto &thread : threads) thread.join();
    auto history = service->getHistory();
    EXPECT_LE(history.size(), 3 * messages.size());  // at most one of each kind for each message
    EXPECT_EQ(storedHistory().size(), history.size());
}

}  // namespace
}  // namespace engagementtest
