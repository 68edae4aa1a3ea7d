#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Hearthcore/Core/Engagement/AchievementService.h"
#include "tests/Core/Engagement/analytics_support.h"

namespace engagementtest {
namespace {

using archive::Dictionary;

class FakeRecordsClient final : public AchievementRecordsClient {
public:
    Future<std::vector<AchievementPtr>> getAchievements() override {
        std::lock_guard lock(mutex);
        ++listCalls;
        if (listError) return Future<std::vector<AchievementPtr>>::failed(*listError);
        auto parsed = Achievement::listFromResponse(response);
        return Future<std::vector<AchievementPtr>>::completed(parsed);
    }
    Future<Unit> postAchievementObtained(const std::string &id) override {
        std::lock_guard lock(mutex);
        obtained.push_back(id);
        return Future<Unit>::succeeded(Unit{});
    }
    Future<Unit> postAchievementRevealed(const std::string &id) override {
        std::lock_guard lock(mutex);
        revealedPosts.push_back(id);
        if (revealError) return Future<Unit>::failed(*revealError);
        return Future<Unit>::succeeded(Unit{});
    }
    std::mutex mutex;
    Json response = Json::array();
    std::optional<SharedError> listError;
    std::optional<SharedError> revealError;
    std::vector<std::string> obtained;
    std::vector<std::string> revealedPosts;
    int listCalls = 0;
};

struct Counter {
    std::atomic<int> raised{0};
};

class AchievementServiceTest : public ::testing::Test {
protected:
    void SetUp() override { environment->set(dateAt(1700000000.0)); }

    std::shared_ptr<AchievementServiceImpl> make() {
        auto service = std::make_shared<AchievementServiceImpl>(std::make_shared<AchievementCatalogImpl>(), client,
                                                                analytics, persistence.service, environment);
        subscription = service->achievementsChangedEvent()->addHandler(
            counter, [](Counter &c, const Unit &) { c.raised.fetch_add(1); });
        return service;
    }
    Dictionary record(UserDefaultKey key) {
        auto stored = persistence.service->getFromDefaults(key);
        if (stored.hasError() || !stored.value().get<Dictionary>()) return {};
        return *stored.value().get<Dictionary>();
    }
    static const archive::Value *entry(const Dictionary &record, const char *id, const char *key) {
        const archive::Value *e = archive::find(record, id);
        if (e == nullptr || e->get<Dictionary>() == nullptr) return nullptr;
        return archive::find(*e->get<Dictionary>(), key);
    }
    static std::vector<AchievementID> ids(const std::vector<AchievementPtr> &list) {
        std::vector<AchievementID> out;
        for (const auto &a : list) out.push_back(a->achievementID());
        return out;
    }
    static AchievementPtr find(const std::vector<AchievementPtr> &list, AchievementID id) {
        for (const auto &a : list) {
            if (a->achievementID() == id) return a;
        }
        return nullptr;
    }

    std::shared_ptr<FakeEnvironment> environment = std::make_shared<FakeEnvironment>();
    std::shared_ptr<FakeRecordsClient> client = std::make_shared<FakeRecordsClient>();
    std::shared_ptr<FakeAnalytics> analytics = std::make_shared<FakeAnalytics>();
    TempPersistence persistence;
    std::shared_ptr<Counter> counter = std::make_shared<Counter>();
    std::shared_ptr<Disposable> subscription;
};

TEST_F(AchievementServiceTest, FreshServiceShowsThisPlatformsBadgesUnearned) {
    auto service = make();
    EXPECT_EQ(await(service->getCompletedAchievementsCount()).value(), 0);
    auto viewable = await(service->getViewableAchievements()).value();
    EXPECT_EQ(viewable.size(), 7u);
    for (const auto &a : viewable) {
        EXPECT_TRUE(a->platform() == AchievementPlatform::macOS || a->platform() == AchievementPlatform::bothMacAndiOS);
    }
    EXPECT_TRUE(await(service->getUnseenAchievements()).value().empty());
}

TEST_F(AchievementServiceTest, ObtainStoresPostsAndRaisesOnce) {
    auto service = make();
    ASSERT_TRUE(await(service->obtain(AchievementID::creditCardAdded, true)).isSuccess());
    const Dictionary completed = record(UserDefaultKey::completedAchievementsDict);
    ASSERT_NE(entry(completed, "creditCardAdded", "date"), nullptr);
    EXPECT_EQ(*entry(completed, "creditCardAdded", "date")->get<Date>(), dateAt(1700000000.0));
    EXPECT_EQ(*entry(completed, "creditCardAdded", "isSeen")->get<bool>(), false);
    EXPECT_EQ(counter->raised.load(), 1);
    EXPECT_EQ(analytics->earned, std::vector<std::string>{"creditCardAdded"});
    EXPECT_EQ(client->obtained, std::vector<std::string>{"creditCardAdded"});
    EXPECT_TRUE(await(service->isAchievementCompleted(AchievementID::creditCardAdded)).value());

    ASSERT_TRUE(await(service->obtain(AchievementID::creditCardAdded, true)).isSuccess());
    EXPECT_EQ(counter->raised.load(), 1);
    EXPECT_EQ(client->obtained.size(), 1u) << "a second obtain posts nothing";
    EXPECT_EQ(ids(await(service->getUnseenAchievements()).value()), std::vector{AchievementID::creditCardAdded});

    EXPECT_TRUE(await(service->obtain(AchievementID::other, true)).hasError()) << "other has no live object";
}

TEST_F(AchievementServiceTest, SeenNeedsAnEarnedBadgeAndKeepsItsDate) {
    auto service = make();
    auto refused = await(service->seenCompletedAchievement(AchievementID::secureNoteAdded));
    ASSERT_TRUE(refused.hasError());
    EXPECT_EQ(refused.error().message(), "Can't flag incompleted achievement as seen");
    EXPECT_EQ(await(service->seenCompletedAchievement(AchievementID::other)).error().message(),
              "Can't find achievement with id: other");

    ASSERT_TRUE(await(service->obtain(AchievementID::secureNoteAdded, false)).isSuccess());
    EXPECT_EQ(counter->raised.load(), 0);
    environment->set(dateAt(1700009999.0));
    ASSERT_TRUE(await(service->seenCompletedAchievement(AchievementID::secureNoteAdded)).isSuccess());
    EXPECT_EQ(counter->raised.load(), 1);
    const Dictionary completed = record(UserDefaultKey::completedAchievementsDict);
    EXPECT_EQ(*entry(completed, "secureNoteAdded", "isSeen")->get<bool>(), true);
    EXPECT_EQ(*entry(completed, "secureNoteAdded", "date")->get<Date>(), dateAt(1700000000.0));
    EXPECT_TRUE(await(service->getUnseenAchievements()).value().empty());

    // A new service reads both back.
    auto again = make();
    auto all = await(again->getAllAchievements()).value();
    EXPECT_TRUE(find(all, AchievementID::secureNoteAdded)->isCompleted);
    EXPECT_TRUE(find(all, AchievementID::secureNoteAdded)->isSeen());
}

TEST_F(AchievementServiceTest, SyncMergesTheWebServicesState) {
    auto service = make();
    ASSERT_TRUE(await(service->obtain(AchievementID::macosImportItems, false)).isSuccess());
    ASSERT_TRUE(await(service->seenCompletedAchievement(AchievementID::macosImportItems)).isSuccess());
    client->obtained.clear();
    counter->raised = 0;
    client->response = Json::parse(R"j([
        {"achievementId":"newDeviceAddediOS","completed":true,"timestamp":1600000000000,"seen":true},
        {"achievementId":"macosImportItems","completed":false,"priority":9},
        {"achievementId":"shareABrom","completed":false,"priority":-1}])j");

    ASSERT_TRUE(await(service->syncAchievements()).isSuccess());
    EXPECT_EQ(counter->raised.load(), 1);
    EXPECT_EQ(client->obtained, std::vector<std::string>{"macosImportItems"}) << "earned here, not there: re-posted";

    auto all = await(service->getAllAchievements()).value();
    auto ios = find(all, AchievementID::newDeviceAddediOS);
    EXPECT_TRUE(ios->isCompleted);
    EXPECT_TRUE(ios->isSeen()) << "badges earned elsewhere are not announced here";
    EXPECT_TRUE(ios->revealed);
    EXPECT_EQ(ios->completedDate, dateAt(1600000000.0));
    auto import = find(all, AchievementID::macosImportItems);
    EXPECT_TRUE(import->isCompleted);
    EXPECT_TRUE(import->isSeen());
    EXPECT_EQ(import->completedDate, dateAt(1700000000.0));
    EXPECT_EQ(import->priority, 0) << "the local badge is kept unchanged";
    EXPECT_EQ(find(all, AchievementID::shareABrom)->priority, -1);
    EXPECT_EQ(await(service->getCompletedAchievementsCount()).value(), 2);
    EXPECT_TRUE(await(service->getUnseenAchievements()).value().empty());

    const Dictionary completed = record(UserDefaultKey::completedAchievementsDict);
    EXPECT_EQ(completed.size(), 2u);
    EXPECT_EQ(*entry(completed, "newDeviceAddediOS", "date")->get<Date>(), dateAt(1600000000.0));
    EXPECT_EQ(*entry(record(UserDefaultKey::revealedAchievementsDict), "newDeviceAddediOS", "isRevealKey")->get<bool>(),
              true);
}

TEST_F(AchievementServiceTest, FailedSyncRaisesOnlyWhenTheRecordChangedSomething) {
    auto service = make();
    client->listError = SharedError::apiError(ApiError::cantReachApi);
    auto failed = await(service->syncAchievements());
    ASSERT_TRUE(failed.hasError());
    EXPECT_TRUE(failed.error().isExactly(SharedError::apiError(ApiError::cantReachApi)));
    EXPECT_EQ(counter->raised.load(), 0);

    // The other program earned a badge in the meantime: the reload notices it.
    ASSERT_TRUE(persistence.service
                    ->persistToDefaults(UserDefaultKey::completedAchievementsDict,
                                        Dictionary{{"shareABrom", Dictionary{{"date", dateAt(5.0)}}}})
                    .isSuccess());
    EXPECT_TRUE(await(service->syncAchievements()).hasError());
    EXPECT_EQ(counter->raised.load(), 1);
    EXPECT_TRUE(await(service->isAchievementCompleted(AchievementID::shareABrom)).value());
}

TEST_F(AchievementServiceTest, GroupsShowOneRepresentative) {
    auto service = make();
    client->response = Json::parse(R"j([
        {"achievementId":"newDeviceAddedWindows","groupId":"devices"},
        {"achievementId":"newDeviceAddedMacOS","groupId":"devices"},
        {"achievementId":"newDeviceAddediOS","groupId":"devices"},
        {"achievementId":"creditCardAdded","priority":2}])j");
    ASSERT_TRUE(await(service->syncAchievements()).isSuccess());
    auto viewable = await(service->getViewableAchievements()).value();
    EXPECT_EQ(ids(viewable), std::vector{AchievementID::newDeviceAddedMacOS})
        << "with groups, ungrouped badges not earned are not shown";

    client->response = Json::parse(R"j([
        {"achievementId":"newDeviceAddediOS","groupId":"devices","completed":true,"timestamp":1000},
        {"achievementId":"creditCardAdded","priority":2,"completed":true}])j");
    ASSERT_TRUE(await(service->syncAchievements()).isSuccess());
    viewable = await(service->getViewableAchievements()).value();
    EXPECT_EQ(ids(viewable), (std::vector{AchievementID::newDeviceAddediOS, AchievementID::creditCardAdded}));
}

AchievementPtr badge(AchievementID id, AchievementPlatform platform, std::int64_t priority,
                     std::optional<std::string> group = std::nullopt, std::optional<Date> completed = std::nullopt,
                     std::optional<Date> freshUntil = std::nullopt) {
    AchievementContent content;
    content.achievementID = id;
    content.platform = platform;
    AchievementState state;
    state.priority = priority;
    state.groupID = std::move(group);
    state.isCompleted = completed.has_value();
    state.completedDate = completed;
    state.freshUntilDate = freshUntil;
    return std::make_shared<Achievement>(content, state);
}

TEST(AchievementOrdering, TableOfGroupAndDisplayOrders) {
    using P = AchievementPlatform;
    using ID = AchievementID;
    const Date now = dateAt(1000.0);
    struct Case {
        const char *name;
        std::vector<AchievementPtr> all;
        std::vector<ID> expected;
    };
    const std::vector<Case> cases = {
        {"freshness first, even when passed and of larger priority",
         {badge(ID::creditCardAdded, P::macOS, 1), badge(ID::secureNoteAdded, P::macOS, 9, {}, {}, dateAt(1.0)),
          badge(ID::shareABrom, P::bothMacAndiOS, 0)},
         {ID::secureNoteAdded, ID::shareABrom, ID::creditCardAdded}},
        {"two fresh ones by priority",
         {badge(ID::creditCardAdded, P::macOS, 5, {}, {}, dateAt(1.0)),
          badge(ID::secureNoteAdded, P::macOS, 2, {}, {}, dateAt(2000.0))},
         {ID::secureNoteAdded, ID::creditCardAdded}},
        {"earliest earned represents the group",
         {badge(ID::newDeviceAddedMacOS, P::macOS, 0, "d", dateAt(500.0)),
          badge(ID::newDeviceAddediOS, P::iOS, 0, "d", dateAt(400.0))},
         {ID::newDeviceAddediOS}},
        {"an undated member counts as earned now",
         {badge(ID::newDeviceAddedMacOS, P::macOS, 0, "d"),
          badge(ID::newDeviceAddediOS, P::iOS, 0, "d", dateAt(999.0))},
         {ID::newDeviceAddediOS}},
        {"on equal dates the macOS member wins",
         {badge(ID::newDeviceAddediOS, P::iOS, 0, "d", dateAt(10.0)),
          badge(ID::newDeviceAddedMacOS, P::macOS, 0, "d", dateAt(10.0))},
         {ID::newDeviceAddedMacOS}},
        {"a tie without macOS keeps list order",
         {badge(ID::newDeviceAddedWindows, P::other, 0, "d"), badge(ID::newDeviceAddediOS, P::iOS, 0, "d")},
         {ID::newDeviceAddedWindows}},
        {"a group named noGroup joins the ungrouped",
         {badge(ID::creditCardAdded, P::macOS, 3, "noGroup"), badge(ID::secureNoteAdded, P::macOS, 1, "noGroup")},
         {ID::secureNoteAdded, ID::creditCardAdded}},
        {"without groups only this platform's badges and the earned ones",
         {badge(ID::iosAutofillEnabled, P::iOS, 0), badge(ID::androidAutofillEnabled, P::other, 1, {}, dateAt(1.0)),
          badge(ID::creditCardAdded, P::bothMacAndiOS, 2)},
         {ID::androidAutofillEnabled, ID::creditCardAdded}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ID> got;
        for (const auto &a : AchievementServiceImpl::viewable(c.all, now)) got.push_back(a->achievementID());
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(AchievementServiceTest, OrderingReadsTheTimeOncePerList) {
    auto service = make();
    client->response = Json::parse(R"j([
        {"achievementId":"newDeviceAddedWindows","groupId":"devices"},
        {"achievementId":"newDeviceAddedMacOS","groupId":"devices"},
        {"achievementId":"newDeviceAddediOS","groupId":"devices"},
        {"achievementId":"newDeviceAddedAndroid","groupId":"devices"}])j");
    ASSERT_TRUE(await(service->syncAchievements()).isSuccess());
    const int before = environment->nowCalls;
    (void)await(service->getViewableAchievements());
    EXPECT_EQ(environment->nowCalls - before, 1);
}

TEST_F(AchievementServiceTest, RevealedFollowsTheWebServicesAnswer) {
    auto service = make();
    client->revealError = SharedError::apiError(ApiError::other);
    EXPECT_TRUE(await(service->postAchievementRevealed(AchievementID::shareABrom)).hasError());
    EXPECT_FALSE(find(await(service->getAllAchievements()).value(), AchievementID::shareABrom)->revealed);
    EXPECT_TRUE(record(UserDefaultKey::revealedAchievementsDict).empty());

    client->revealError.reset();
    ASSERT_TRUE(await(service->postAchievementRevealed(AchievementID::shareABrom)).isSuccess());
    EXPECT_TRUE(find(await(service->getAllAchievements()).value(), AchievementID::shareABrom)->revealed);
    EXPECT_EQ(*entry(record(UserDefaultKey::revealedAchievementsDict), "shareABrom", "isRevealKey")->get<bool>(), true);
    EXPECT_EQ(client->revealedPosts, (std::vector<std::string>{"shareABrom", "shareABrom"}));
}

TEST_F(AchievementServiceTest, WipeForgetsEveryRecordOfThePreviousAccount) {
    auto service = make();
    ASSERT_TRUE(await(service->obtain(AchievementID::creditCardAdded, false)).isSuccess());
    ASSERT_TRUE(await(service->postAchievementRevealed(AchievementID::creditCardAdded)).isSuccess());
    service->wipeLocalAchievements();

    EXPECT_EQ(persistence.service->getFromDefaults(UserDefaultKey::completedAchievementsDict).hasError(), true);
    EXPECT_EQ(persistence.service->getFromDefaults(UserDefaultKey::revealedAchievementsDict).hasError(), true);
    const auto viewable = await(service->getViewableAchievements()).value();
    for (const auto &a : viewable) {
        EXPECT_FALSE(a->isCompleted);
        EXPECT_FALSE(a->revealed) << "the next account does not inherit revealed badges";
    }
    EXPECT_EQ(await(service->getCompletedAchievementsCount()).value(), 0);
}

TEST_F(AchievementServiceTest, IllFormedRecordsReadAsEmptyAndUnknownEntriesWaitForTheNextWholeStore) {
    ASSERT_TRUE(persistence.service
                    ->persistToDefaults(UserDefaultKey::revealedAchievementsDict,
                                        PropertyList(Dictionary{{"shareABrom", true}}))
                    .isSuccess());
    ASSERT_TRUE(persistence.service
                    ->persistToDefaults(UserDefaultKey::completedAchievementsDict,
                                        Dictionary{{"teleportUsed", Dictionary{{"date", dateAt(1.0)}}},
                                                   {"other", Dictionary{{"isSeen", true}}},
                                                   {"shareABrom", Dictionary{{"date", "yesterday"}, {"isSeen", true}}}})
                    .isSuccess());
    auto service = make();
    auto all = await(service->getAllAchievements()).value();
    EXPECT_FALSE(find(all, AchievementID::shareABrom)->revealed) << "not a dictionary of dictionaries: empty";
    auto share = find(all, AchievementID::shareABrom);
    EXPECT_TRUE(share->isCompleted);
    EXPECT_TRUE(share->isSeen());
    EXPECT_FALSE(share->completedDate.has_value()) << "a date of another kind reads as none";
    EXPECT_EQ(await(service->getCompletedAchievementsCount()).value(), 1);
    EXPECT_NE(archive::find(record(UserDefaultKey::completedAchievementsDict), "teleportUsed"), nullptr);

    client->response = Json::parse(R"j([{"achievementId":"shareABrom","completed":true}])j");
    ASSERT_TRUE(await(service->syncAchievements()).isSuccess());
    const Dictionary stored = record(UserDefaultKey::completedAchievementsDict);
    EXPECT_EQ(archive::find(stored, "teleportUsed"), nullptr);
    ASSERT_NE(entry(stored, "shareABrom", "date"), nullptr);
}

TEST_F(AchievementServiceTest, ListsAreCopiesThatStayAsTheyWere) {
    auto service = make();
    auto before = await(service->getAllAchievements()).value();
    ASSERT_TRUE(await(service->obtain(AchievementID::shareABrom, false)).isSuccess());
    EXPECT_FALSE(find(before, AchievementID::shareABrom)->isCompleted);
    find(before, AchievementID::creditCardAdded)->isCompleted = true;
    EXPECT_FALSE(await(service->isAchievementCompleted(AchievementID::creditCardAdded)).value());
}

TEST_F(AchievementServiceTest, ConcurrentCallersSeeOneConsistentState) {
    auto service = make();
    client->response = Json::parse(R"j([{"achievementId":"newDeviceAddediOS","completed":true}])j");
    const std::vector<AchievementID> earned = {AchievementID::creditCardAdded, AchievementID::secureNoteAdded,
                                               AchievementID::shareABrom, AchievementID::macosImportItems};
    std::vector<std::thread> threads;
    for (AchievementID id : earned) {
        threads.emplace_back([&, id] {
            for (int i = 0; i < 20; ++i) {
                (void)await(service->obtain(id, true));
                (void)await(service->seenCompletedAchievement(id));
                (void)await(service->getViewableAchievements());
                (void)await(service->syncAchievements());
            }
        });
    }
    for (auto &t : threads) t.join();
    EXPECT_EQ(await(service->getCompletedAchievementsCount()).value(), 5);
    EXPECT_EQ(record(UserDefaultKey::completedAchievementsDict).size(), 5u);
    EXPECT_TRUE(await(service->getUnseenAchievements()).value().empty());
}

}  // namespace
}  // namespace engagementtest
