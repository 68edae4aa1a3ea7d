#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "Hearthcore/Core/Engagement/AnalyticsEvents.h"
#include "Hearthcore/Core/Engagement/AnalyticsService.h"
#include "tests/Core/Engagement/analytics_support.h"

namespace engagementtest {
namespace {

// 1700000000.1234567 s: the millisecond is 123.4567, reported as 123.
constexpr double kCreated = 1700000000.1234567;
constexpr const char *kBase =
    R"j("platform":"macOS","platform_version":"Debian GNU/Linux 12 (bookworm)","client_version":"1.4.0",)j"
    R"j("client_type":"App","timestamp":1700000000123)j";

struct JsonCase {
    const char *name;
    std::function<std::shared_ptr<Orvenelable>(EnvironmentPtr)> make;
    std::string expected;
    std::size_t keys;
};

TEST(AnalyticsEventJson, EveryKindIsPinnedByteForByte) {
    const std::string base = kBase;
    const std::string stageTail =
        R"j("platform":"macOS","platform_version":"Debian GNU/Linux 12 (bookworm)","client_version":"1.4.0",)j"
        R"j("client_type":"App","timestamp":1700000000123)j";
    const std::vector<JsonCase> cases = {
        {"feature", [](EnvironmentPtr e) { return std::make_shared<OVFeatureUsed>("in_app_message_ok", e); },
         "{" + base + R"j(,"event_type":"FEATURE_USED","feature":"in_app_message_ok"})j", 7},
        {"device added", [](EnvironmentPtr e) { return std::make_shared<OVDeviceAddedEvent>(OVClientType::app, e); },
         "{" + base + R"j(,"event_type":"DEVICE_ADDED"})j", 6},
        {"device added by an extension",
         [](EnvironmentPtr e) { return std::make_shared<OVDeviceAddedEvent>(OVClientType::browserExtension, e); },
         R"j({"platform":"macOS","platform_version":"Debian GNU/Linux 12 (bookworm)","client_version":"1.4.0",)j"
         R"j("client_type":"Extension","timestamp":1700000000123,"event_type":"DEVICE_ADDED"})j",
         6},
        {"achievement", [](EnvironmentPtr e) { return std::make_shared<OVAchievement>("creditCardAdded", e); },
         "{" + base + R"j(,"event_type":"ACHIEVEMENT_EARNED","achievement_id":"creditCardAdded"})j", 7},
        {"snapshot", [](EnvironmentPtr e) { return std::make_shared<OVVaultSnapshotEvent>(12, 3, 9000000000LL, e); },
         "{" + base +
             R"j(,"event_type":"VAULT_SNAPSHOT","login_items":12,"credit_card_items":3,"secure_note_items":9000000000})j",
         9},
        {"stage without options",
         [](EnvironmentPtr e) {
             return std::make_shared<OVStageViewedEvent>(OVStageName::scanQR, std::nullopt, std::nullopt, "Ada", e);
         },
         R"j({"event_type":"STAGE_VIEWED","stage":"SCAN_QR","device_name":"Ada",)j" + stageTail + "}", 8},
        {"stage, new account false",
         [](EnvironmentPtr e) {
             return std::make_shared<OVStageViewedEvent>(OVStageName::other, false, std::nullopt, "Ada", e);
         },
         R"j({"event_type":"STAGE_VIEWED","stage":"other","device_name":"Ada",)j" + stageTail +
             R"j(,"is_new_account":false})j",
         9},
        {"stage with both",
         [](EnvironmentPtr e) {
             return std::make_shared<OVStageViewedEvent>(OVStageName::createAccountConfirmMP, true, true, "Ada", e);
         },
         R"j({"event_type":"STAGE_VIEWED","stage":"CREATE_ACCOUNT_CONFIRM_MP","device_name":"Ada",)j" + stageTail +
             R"j(,"is_new_account":true,"is_login":true})j",
         10},
    };
    auto environment = std::make_shared<FakeEnvironment>();
    environment->set(dateAt(kCreated));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto event = c.make(environment);
        const Json json = event->getJson();
        EXPECT_EQ(json.dump(), c.expected);
        EXPECT_EQ(json.size(), c.keys);
        EXPECT_TRUE(json["timestamp"].is_number_integer());
        EXPECT_EQ(event->requiresAuthentication(), json["event_type"] != "STAGE_VIEWED");
    }
}

TEST(AnalyticsEventJson, TimestampIsTheCreationMomentRoundedToTheMillisecond) {
    EXPECT_EQ(millisecondsSince1970(dateAt(1.0009765625)), 1001);   // 1000.9765625 ms
    EXPECT_EQ(millisecondsSince1970(dateAt(1.00048828125)), 1000);  // 1000.48828125 ms
    EXPECT_EQ(millisecondsSince1970(dateAt(-1.0009765625)), -1001);

    auto environment = std::make_shared<FakeEnvironment>();
    environment->set(dateAt(kCreated));
    OVFeatureUsed feature("x", environment);
    OVStageViewedEvent stage(OVStageName::openingScreen, std::nullopt, std::nullopt, "Ada", environment);
    environment->set(dateAt(kCreated + 50));
    environment->setVersion("2.0.0");
    // Sent again later: the same timestamp; the stage event reports the version current at each sending.
    EXPECT_EQ(feature.getJson()["timestamp"], 1700000000123LL);
    EXPECT_EQ(feature.getJson()["client_version"], "1.4.0");
    EXPECT_EQ(stage.getJson()["timestamp"], 1700000000123LL);
    EXPECT_EQ(stage.getJson()["client_version"], "2.0.0");
}

TEST(AnalyticsEventJson, MissingShortVersionIsReportedAsNotAvailable) {
    auto environment = std::make_shared<FakeEnvironment>();
    environment->setVersion(std::nullopt);
    EXPECT_EQ(OVFeatureUsed("x", environment).getJson()["client_version"], "n/a");
    EXPECT_EQ(OVStageViewedEvent(OVStageName::scanQR, std::nullopt, std::nullopt, "", environment)
                  .getJson()["client_version"],
              "n/a");
}

TEST(AnalyticsEventJson, RawValuesMatchExactly) {
    for (int i = 0; i <= static_cast<int>(OVStageName::other); ++i) {
        const auto stage = static_cast<OVStageName>(i);
        EXPECT_EQ(stageNameFromRawValue(rawValue(stage)), stage);
    }
    EXPECT_EQ(stageNameFromRawValue("other"), OVStageName::other);
    EXPECT_EQ(stageNameFromRawValue("OTHER"), std::nullopt);
    EXPECT_EQ(stageNameFromRawValue("Other"), std::nullopt);
    EXPECT_EQ(stageNameFromRawValue("scan_qr"), std::nullopt);
    EXPECT_EQ(clientTypeFromRawValue("Extension"), OVClientType::browserExtension);
    EXPECT_EQ(clientTypeFromRawValue("extension"), std::nullopt);
    EXPECT_EQ(clientTypeFromRawValue("Widget"), OVClientType::browserWidget);
    EXPECT_EQ(clientTypeFromRawValue("App"), OVClientType::app);
    EXPECT_EQ(clientTypeFromRawValue(""), std::nullopt);
}

class AnalyticsServiceTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeEnvironment> environment = std::make_shared<FakeEnvironment>();
    std::shared_ptr<FakeAnalyticsSender> sender = std::make_shared<FakeAnalyticsSender>();
    TempPersistence persistence;
    OrvenelServiceImpl service{sender, persistence.service, std::make_shared<FixedDeviceName>(), environment};

    void script(std::initializer_list<std::optional<Result<Unit>>> steps) {
        for (const auto &s : steps) sender->poster.script.push_back(s);
    }
    bool shouldSend() { return await(service.shouldSendSnapshot()).value(); }
};

TEST_F(AnalyticsServiceTest, SnapshotIsDueAfterMoreThanOneDay) {
    const double now = 1700000000.0;
    environment->set(dateAt(now));
    EXPECT_TRUE(shouldSend()) << "no stored date";
    struct Case {
        const char *name;
        std::optional<PropertyList> stored;
        bool due;
    };
    const std::vector<Case> cases = {
        {"86,401 seconds old", PropertyList(dateAt(now - 86401)), true},
        {"exactly 86,400 seconds old", PropertyList(dateAt(now - 86400)), false},
        {"one second old", PropertyList(dateAt(now - 1)), false},
        {"in the future", PropertyList(dateAt(now + 3600)), false},
        {"a text instead of a date", PropertyList("yesterday"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(
            persistence.service->persistToDefaults(UserDefaultKey::lastVaultSnapshotDate, c.stored).isSuccess());
        EXPECT_EQ(shouldSend(), c.due);
    }
}

TEST_F(AnalyticsServiceTest, OnlyASuccessfulSnapshotStoresItsDate) {
    environment->set(dateAt(1700000000.0));
    script({Result<Unit>(apiFailure())});
    EXPECT_TRUE(await(service.postVaultSnapshot(1, 2, 3)).hasError());
    EXPECT_TRUE(shouldSend()) << "a failed snapshot is offered again";

    EXPECT_TRUE(await(service.postVaultSnapshot(1, 2, 3)).isSuccess());
    EXPECT_FALSE(shouldSend());
    auto stored = persistence.service->getFromDefaults(UserDefaultKey::lastVaultSnapshotDate);
    ASSERT_TRUE(stored.isSuccess());
    ASSERT_NE(stored.value().get<Date>(), nullptr);
    EXPECT_EQ(*stored.value().get<Date>(), dateAt(1700000000.0));

    environment->set(dateAt(1700000000.0 + 86400.5));
    script({Result<Unit>(apiFailure())});
    EXPECT_TRUE(await(service.postVaultSnapshot(1, 2, 3)).hasError());
    EXPECT_EQ(*persistence.service->getFromDefaults(UserDefaultKey::lastVaultSnapshotDate).value().get<Date>(),
              dateAt(1700000000.0))
        << "the previous date stays";
}

TEST_F(AnalyticsServiceTest, OnlyStageEventsAreRepostedWithoutASessionAfterAnEnvelopeFailure) {
    struct Case {
        const char *name;
        std::function<Future<Unit>()> post;
        bool reposted;
    };
    const std::vector<Case> cases = {
        {"feature", [&] { return service.postFeatureUsed("f"); }, false},
        {"device", [&] { return service.postDeviceAdded(OVClientType::browserExtension); }, false},
        {"achievement", [&] { return service.postAchievementObtained("shareABrom"); }, false},
        {"snapshot", [&] { return service.postVaultSnapshot(1, 1, 1); }, false},
        {"stage", [&] { return service.viewedStage(OVStageName::scanQR, std::nullopt, true); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sender->sent.clear();
        script({Result<Unit>(tleFailure())});
        auto result = await(c.post());
        const auto sent = sender->sentCopy();
        if (c.reposted) {
            EXPECT_TRUE(result.isSuccess());
            ASSERT_EQ(sent.size(), 2u);
            EXPECT_TRUE(sent[0].authenticated);
            EXPECT_FALSE(sent[1].authenticated);
            EXPECT_EQ(sent[0].json, sent[1].json);
        } else {
            ASSERT_TRUE(result.hasError());
            EXPECT_TRUE(result.error().isExactly(tleFailure()));
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_TRUE(sent[0].authenticated);
        }
    }
    EXPECT_TRUE(service.pendingStageEvents().empty()) << "a re-post that succeeds keeps nothing pending";
}

TEST_F(AnalyticsServiceTest, FailedStageEventsArePendingWithTheLastError) {
    // Not an envelope failure: no re-post, but kept.
    script({Result<Unit>(apiFailure())});
    auto first = await(service.viewedStage(OVStageName::scanQR, std::nullopt, std::nullopt));
    ASSERT_TRUE(first.hasError());
    EXPECT_EQ(first.error().errorCase(), SharedErrorCase::apiError);
    EXPECT_EQ(sender->sentCopy().size(), 1u);

    // The envelope fails and the re-post fails too: the caller sees the second error.
    script({Result<Unit>(tleFailure()), Result<Unit>(SharedError::apiError(ApiError::cantReachApi))});
    auto second = await(service.viewedStage(OVStageName::openingScreen, std::nullopt, std::nullopt));
    ASSERT_TRUE(second.hasError());
    EXPECT_TRUE(second.error().isExactly(SharedError::apiError(ApiError::cantReachApi)));

    const auto pending = service.pendingStageEvents();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0]->stage(), OVStageName::scanQR);
    EXPECT_EQ(pending[1]->stage(), OVStageName::openingScreen);
    EXPECT_NE(sender->sentCopy()[0].json.find(R"j("device_name":"Ada's laptop")j"), std::string::npos);
}

TEST_F(AnalyticsServiceTest, SendingPendingEventsWithNoneSucceedsWithoutPosting) {
    EXPECT_TRUE(await(service.sendPendingEvents()).isSuccess());
    EXPECT_TRUE(sender->sentCopy().empty());
}

TEST_F(AnalyticsServiceTest, ResendKeepsOnlyTheEventThatFailsAgain) {
    script({Result<Unit>(apiFailure()), Result<Unit>(apiFailure()), Result<Unit>(apiFailure())});
    for (auto stage : {OVStageName::scanQR, OVStageName::preScanQR, OVStageName::other}) {
        (void)await(service.viewedStage(stage, std::nullopt, std::nullopt));
    }
    const auto before = service.pendingStageEvents();
    ASSERT_EQ(before.size(), 3u);
    const std::string firstJson = sender->sentCopy()[0].json;
    environment->set(dateAt(1800000000.0));

    const SharedError secondError = SharedError::apiError(ApiError::rateLimited);
    script({Result<Unit>(Unit{}), Result<Unit>(secondError), Result<Unit>(Unit{})});
    auto result = await(service.sendPendingEvents());
    ASSERT_TRUE(result.hasError());
    EXPECT_TRUE(result.error().isExactly(secondError));
    const auto after = service.pendingStageEvents();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0], before[1]);
    EXPECT_EQ(sender->sentCopy()[3].json, firstJson) << "a resent event keeps its creation timestamp";
}

TEST_F(AnalyticsServiceTest, StageEventFailingDuringAResendJoinsAfterwards) {
    script({Result<Unit>(apiFailure())});
    (void)await(service.viewedStage(OVStageName::scanQR, std::nullopt, std::nullopt));

    script({std::nullopt});  // the resend waits
    auto run = service.sendPendingEvents();
    script({Result<Unit>(apiFailure())});
    (void)await(service.viewedStage(OVStageName::importLogins, std::nullopt, std::nullopt));
    EXPECT_EQ(service.pendingStageEvents().size(), 2u);

    ASSERT_EQ(sender->poster.held.size(), 1u);
    sender->poster.held[0].trySuccess(Unit{});
    EXPECT_TRUE(await(run).isSuccess());
    const auto pending = service.pendingStageEvents();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0]->stage(), OVStageName::importLogins);
}

TEST_F(AnalyticsServiceTest, PendingListSurvivesConcurrentFailures) {
    constexpr int kThreads = 8;
    constexpr int kEach = 25;
    for (int i = 0; i < kThreads * kEach; ++i) script({Result<Unit>(apiFailure())});
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < kEach; ++i)
                (void)await(service.viewedStage(OVStageName::other, std::nullopt, std::nullopt));
        });
    }
    for (auto &t : threads) t.join();
    EXPECT_EQ(service.pendingStageEvents().size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_TRUE(await(service.sendPendingEvents()).isSuccess());
    EXPECT_TRUE(service.pendingStageEvents().empty());
}

}  // namespace
}  // namespace engagementtest
