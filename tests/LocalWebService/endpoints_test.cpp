// The remaining calls, enveloped and direct: key set and token, achievements, feedback, events, analytics,
// browser keys, onboarding, training and secret messages.
#include "LocalWebService/Endpoints.h"

#include <gtest/gtest.h>

#include "tests/LocalWebService/service_fixture.h"

namespace lwstest {
namespace {

class EndpointsTest : public ServiceTest {};

TEST_F(EndpointsTest, AchievementsListEveryKnownIdAndRecordUpdatesAndSeen) {
    start();
    auto c = account("ach@example.com");
    auto list = [&] {
        auto r = c->call("GET", "/achievements", Json::object(), true);
        EXPECT_EQ(r.status(), 200);
        std::map<std::string, Json> out;
        for (const Json &a : r.json()) out[a["achievementId"]] = a;
        return out;
    };
    auto before = list();
    EXPECT_EQ(before.size(), localservice::achievement_ids().size());
    EXPECT_EQ(before["creditCardAdded"]["completed"], false);

    EXPECT_EQ(c->call("POST", "/achievements/update?id=creditCardAdded").status(), 200);
    EXPECT_EQ(c->call("POST", "/achievements/seen?id=creditCardAdded").status(), 200);
    EXPECT_EQ(c->call("POST", "/achievements/update?id=noSuchBadge").status(), 400);
    auto after = list();
    EXPECT_EQ(after["creditCardAdded"]["completed"], true);
    EXPECT_EQ(after["creditCardAdded"]["seen"], true);
    EXPECT_TRUE(after["creditCardAdded"]["timestamp"].is_number_integer());
    EXPECT_EQ(after["secureNoteAdded"]["completed"], false);
}

TEST_F(EndpointsTest, EnvelopedRecordsAnswer200AndAreKept) {
    start();
    auto c = account("rec@example.com");
    const Json event{{"type", "CLIENT_EVENT"}, {"title", "sync_succeeded"}, {"body", ""},
                     {"platform", "macOS"},    {"os_version", "10.14.6"},   {"manufacturer", "apple"},
                     {"version", "2.1.0"},     {"date", "1700000000000"}};
    EXPECT_EQ(c->call("POST", "/feedback", Json{{"feedback", "it works"}}).status(), 200);
    EXPECT_EQ(c->call("POST", "/events/add", event).status(), 200);
    EXPECT_EQ(c->call("POST", "/analytics", Json{{"event_type", "FEATURE_USED"}, {"feature", "x"}, {"timestamp", 1}})
                  .status(),
              200);
    // Raw Base64 in the query keeps its "+".
    EXPECT_EQ(c->call("POST", "/extension/pk/register?pk_hash=ab+c/d=").status(), 200);
    EXPECT_EQ(c->call("POST", "/extension/pk/register").status(), 400);
    EXPECT_EQ(c->call("GET", "/onboarding/sendDownloadABrom").status(), 200);
    auto token = c->call("GET", "/account/loginToken");
    EXPECT_EQ(token.status(), 200);
    EXPECT_TRUE(token.json().is_string());
    EXPECT_EQ(records("browser_key"), std::vector<std::string>{"ab+c/d="});
    EXPECT_EQ(records("event").size(), 1u);
}

TEST_F(EndpointsTest, DirectCalls) {
    start();
    auto c = client();
    EXPECT_EQ(c->post_json("/feedback/limited", {{"feedback", "hello"}})->status, 200);
    EXPECT_EQ(c->post_json("/events/add_unauth", {{"type", "CLIENT_EVENT"}, {"title", "tle_failed"}})->status, 200);
    EXPECT_EQ(c->post_json("/analytics/noauth", {{"event_type", "STAGE_VIEWED"}})->status, 200);
    EXPECT_EQ(c->post_json("/events/add_unauth", Json::array())->status, 400);
    EXPECT_TRUE(Json::parse(c->http().Get("/training/exceptions")->body).is_object());
    EXPECT_TRUE(Json::parse(c->http().Get("/training/weights")->body).is_object());
    EXPECT_EQ(c->post_json("/training/add?url=https%3A%2F%2Fexample.com", {{"exceptions", Json::array()}})->status,
              200);
    auto secret = c->post_json("/secretmessage", {{"encryptedContent", "c2VjcmV0"}, {"destroyOnView", true}});
    EXPECT_EQ(secret->status, 201);
    EXPECT_TRUE(Json::parse(secret->body).is_string());
    EXPECT_EQ(c->post_json("/secretmessage", {{"encryptedContent", "c2VjcmV0"}})->status, 400);
    // Nesting deeper than any call needs is refused, not followed.
    std::string deep = std::string(1000, '[') + std::string(1000, ']');
    EXPECT_EQ(c->http().Post("/feedback/limited", deep, "application/json")->status, 400);
    // So is a swarm of values no call sends, however flat.
    std::string swarm = "{\"feedback\":[0";
    for (size_t i = 0; i < localservice::kMaxJsonValues; ++i) swarm += ",0";
    EXPECT_EQ(c->http().Post("/feedback/limited", swarm + "]}", "application/json")->status, 400);
    EXPECT_EQ(records("feedback").size(), 1u);
}

TEST_F(EndpointsTest, Downloads) {
    start();
    auto c = client();
    // The public suffix list, with its date.
    auto head = c->http().Head("/list/public_suffix_list.dat");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    auto date = localservice::parse_http_date(head->get_header_value("Last-Modified"));
    ASSERT_TRUE(date);
    auto list = c->http().Get("/list/public_suffix_list.dat");
    EXPECT_NE(list->body.find("// ===BEGIN ICANN DOMAINS==="), std::string::npos);

    // The favicon archive, and 304 once the client's date is not older than the archive.
    auto zip = c->http().Get("/favicons/v1.4/favicons.zip");
    ASSERT_EQ(zip->status, 200);
    EXPECT_EQ(zip->body.substr(0, 2), "PK");
    EXPECT_NE(zip->body.find("favicons/index.json"), std::string::npos);
    auto modified = localservice::parse_http_date(zip->get_header_value("Last-Modified"));
    ASSERT_TRUE(modified);
    auto since = [&](int64_t t) {
        return c->http()
            .Get("/favicons/v1.4/favicons.zip", {{"If-Modified-Since", localservice::http_date(t)}})
            ->status;
    };
    EXPECT_EQ(since(*modified), 304);
    EXPECT_EQ(since(*modified - 1), 200);
    EXPECT_EQ(c->http()
                  .Get("/favicons/v1.4/favicons.zip", {{"If-Modified-Since", "Thu, 01 Jan 2099 10:00:00 +0200"}})
                  ->status,
              304);
}

TEST_F(EndpointsTest, ShareAnimationsAreLoopingGifsOfKnownAchievementsOnly) {
    start();
    auto c = client();
    const struct {
        const char *path;
        int status;
    } cases[] = {
        {"/static/images/social-gifs/secureNoteAdded.gif", 200},
        {"/static/images/social-gifs/creditCardAddedMacOS.gif", 200},
        {"/static/images/social-gifs/creditCardAdded.gif", 404},  // the share address names the macOS one
        {"/static/images/social-gifs/noSuchAchievement.gif", 404},
        {"/static/images/social-gifs/secureNoteAdded.png", 404},
        {"/static/images/social-gifs/..%2Fsecrets.gif", 404},
    };
    for (const auto &k : cases) {
        auto reply = c->http().Get(k.path);
        ASSERT_TRUE(reply) << k.path;
        EXPECT_EQ(reply->status, k.status) << k.path;
        if (k.status != 200) continue;
        EXPECT_EQ(reply->get_header_value("Content-Type"), "image/gif");
        EXPECT_EQ(reply->body.substr(0, 6), "GIF89a");
        EXPECT_NE(reply->body.find("NETSCAPE2.0"), std::string::npos);
        EXPECT_EQ(reply->body.back(), '\x3B');
    }
    // Each achievement has its own colours.
    EXPECT_NE(c->http().Get(cases[0].path)->body, c->http().Get(cases[1].path)->body);
}

}  // namespace
}  // namespace lwstest
