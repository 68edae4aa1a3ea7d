#include <gtest/gtest.h>

#include "Hearthcore/Core/Engagement/HealthMonitor.h"
#include "tests/Core/Engagement/analytics_support.h"

namespace engagementtest {
namespace {

class FakeClientEventSender final : public ClientEventSender {
public:
    Future<Unit> postEvent(const ClientEvent &event) override {
        sent.push_back({event.getJson().dump(), true});
        return poster.next();
    }
    Future<Unit> postUnauthenticatedEvent(const ClientEvent &event) override {
        sent.push_back({event.getJson().dump(), false});
        return poster.next();
    }
    struct Sent {
        std::string json;
        bool withSession;
    };
    std::vector<Sent> sent;
    ScriptedPoster poster;
};

TEST(ClientEventJson, IsPinnedByteForByte) {
    struct Case {
        const char *name;
        std::optional<std::string> version;
        double seconds;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"with a version", "1.4.0", 1700000000.1234567,
         R"({"type":"CLIENT_EVENT","title":"sync_failed","body":"ErrorType: apiError ErrorParam: 2",)"
         R"j("platform":"macOS","os_version":"Debian GNU/Linux 12 (bookworm)","manufacturer":"apple",)j"
         R"("version":"1.4.0","date":"1700000000123"})"},
        {"without a version, fraction rounded up", std::nullopt, 1.0009765625,
         R"({"type":"CLIENT_EVENT","title":"sync_failed","body":"ErrorType: apiError ErrorParam: 2",)"
         R"j("platform":"macOS","os_version":"Debian GNU/Linux 12 (bookworm)","manufacturer":"apple",)j"
         R"("version":"n/a","date":"1001"})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto environment = std::make_shared<FakeEnvironment>();
        environment->setVersion(c.version);
        environment->set(dateAt(c.seconds));
        ClientEvent event("sync_failed", "ErrorType: apiError ErrorParam: 2", environment);
        environment->set(dateAt(c.seconds + 10));  // the date is the moment of the report
        EXPECT_EQ(event.getJson().dump(), c.expected);
    }
}

TEST(HealthMonitor, PostsTheEventOnTheChosenRouteAndPassesTheResultThrough) {
    auto environment = std::make_shared<FakeEnvironment>();
    auto sender = std::make_shared<FakeClientEventSender>();
    HealthMonitorImpl monitor(sender, environment);

    EXPECT_TRUE(await(monitor.postEvent("sync_succeeded", std::nullopt)).isSuccess());
    sender->poster.script.push_back(Result<Unit>(SharedError::apiError(ApiError::other)));
    auto failed = await(monitor.postUnauthenticatedEvent("tle_failed", std::string("decryption")));
    ASSERT_TRUE(failed.hasError());
    EXPECT_TRUE(failed.error().isExactly(SharedError::apiError(ApiError::other)));

    ASSERT_EQ(sender->sent.size(), 2u);
    EXPECT_TRUE(sender->sent[0].withSession);
    EXPECT_NE(sender->sent[0].json.find(R"("title":"sync_succeeded","body":"")"), std::string::npos)
        << "a post without a body sends the empty text";
    EXPECT_FALSE(sender->sent[1].withSession);
    EXPECT_NE(sender->sent[1].json.find(R"("title":"tle_failed","body":"decryption")"), std::string::npos);
    EXPECT_STREQ(ClientEventSender::kEventPath, "/events/add");
    EXPECT_STREQ(ClientEventSender::kUnauthenticatedEventPath, "/events/add_unauth");
}

TEST(HealthMonitor, DebugFormNeverPostsAndAlwaysSucceeds) {
    HealthMonitorDebugImpl monitor;
    EXPECT_TRUE(await(monitor.postEvent("vault_unlock", std::nullopt)).isSuccess());
    EXPECT_TRUE(await(monitor.postUnauthenticatedEvent("tle_failed", std::string("x"))).isSuccess());
}

}  // namespace
}  // namespace engagementtest
