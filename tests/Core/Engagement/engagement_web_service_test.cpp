// The engagement services over the real web service client, against the local web service: an achievement
// earned and marked seen on one device is completed and revealed when another device syncs, and the analytics,
// health and feedback posts arrive.
#include <gtest/gtest.h>

#include "Hearthcore/Core/Engagement/AchievementCatalog.h"
#include "Hearthcore/Core/Engagement/AchievementService.h"
#include "Hearthcore/Core/Engagement/EngagementApiClient.h"
#include "Hearthcore/Core/Engagement/FeedbackService.h"
#include "Hearthcore/Core/Engagement/HealthMonitor.h"
#include "tests/Core/Engagement/analytics_support.h"
#include "tests/Core/WebService/api_client_support.h"
#include "tests/Core/WebService/local_service_fixture.h"

namespace {

using namespace hearthcore;
using namespace wstest;

class EngagementOverTheClient : public WithLocalService {
protected:
    void SetUp() override {
        WithLocalService::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        a = std::make_unique<Client>(settings());
        ASSERT_TRUE(a->signUpAndLogin("me@example.com", "engaged horse battery"));
        api = std::make_shared<EngagementApiClient>(a->client);
        analytics = std::make_shared<OrvenelServiceImpl>(api, a->store.persistence,
                                                         std::make_shared<AccountInfoDeviceName>(a->info));
    }

    std::shared_ptr<AchievementServiceImpl> achievements(std::shared_ptr<PersistenceService> persistence) {
        return std::make_shared<AchievementServiceImpl>(std::make_shared<AchievementCatalogImpl>(), api, analytics,
                                                        std::move(persistence));
    }

    static AchievementPtr find(const std::vector<AchievementPtr> &list, AchievementID id) {
        for (const auto &achievement : list)
            if (achievement->achievementID() == id) return achievement;
        return nullptr;
    }

    std::unique_ptr<Client> a;
    std::shared_ptr<EngagementApiClient> api;
    std::shared_ptr<OrvenelServiceImpl> analytics;
};

TEST_F(EngagementOverTheClient, AnAchievementEarnedAndSeenHereIsCompletedAndRevealedOnTheNextDevice) {
    auto here = achievements(a->store.persistence);
    ASSERT_TRUE(await(here->syncAchievements()).isSuccess());
    AchievementPtr before = find(await(here->getAllAchievements()).value(), AchievementID::creditCardAdded);
    ASSERT_TRUE(before);
    EXPECT_FALSE(before->isCompleted);

    Result<Unit> earned = await(here->obtain(AchievementID::creditCardAdded, true));
    ASSERT_TRUE(earned.isSuccess()) << earned.error().name();
    Result<Unit> seen = await(here->postAchievementRevealed(AchievementID::creditCardAdded));
    ASSERT_TRUE(seen.isSuccess()) << seen.error().name();

    engagementtest::TempPersistence otherDevice;
    auto there = achievements(otherDevice.service);
    ASSERT_TRUE(await(there->syncAchievements()).isSuccess());
    AchievementPtr after = find(await(there->getAllAchievements()).value(), AchievementID::creditCardAdded);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->isCompleted);
    EXPECT_TRUE(after->revealed);
    EXPECT_TRUE(after->completedDate.has_value());
    EXPECT_FALSE(find(await(there->getAllAchievements()).value(), AchievementID::secureNoteAdded)->isCompleted);
}

TEST_F(EngagementOverTheClient, AnalyticsHealthAndFeedbackPostsArrive) {
    EXPECT_TRUE(await(analytics->postFeatureUsed("test")).isSuccess());
    EXPECT_TRUE(await(analytics->viewedStage(OVStageName::createAccount, true, false)).isSuccess());
    EXPECT_TRUE(analytics->pendingStageEvents().empty());

    HealthMonitorImpl health(api);
    EXPECT_TRUE(await(health.postEvent("test_event", std::nullopt)).isSuccess());
    EXPECT_TRUE(await(health.postUnauthenticatedEvent("test_event", "body")).isSuccess());

    FeedbackServiceImpl feedback(api, a->store.folder.path());
    Result<bool> sent = await(feedback.submitFeedback("it works", false));
    ASSERT_TRUE(sent.isSuccess()) << sent.error().name();
    EXPECT_TRUE(sent.value());
}

}  // namespace
