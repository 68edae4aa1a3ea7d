// The sealed envelope: its round trip through the crypto core's transport functions, the service's counters,
// and the refusals that come as plain outer statuses.
#include <gtest/gtest.h>

#include "tests/LocalWebService/service_fixture.h"

namespace lwstest {
namespace {

class EnvelopeTest : public ServiceTest {};

// The counter of a sealed part's nonce.
std::string nonce_text(const std::string &sealed_json) {
    auto nonce = localservice::base64_decode(Json::parse(sealed_json)["nonce"].get<std::string>());
    EXPECT_TRUE(nonce);
    EXPECT_EQ(nonce->size(), 24u);
    return std::string(nonce->c_str());  // the digits before the zero bytes
}

TEST_F(EnvelopeTest, SealedHeadersCarryStatusAndPathAndTheBodyIsBase64OfTheBytes) {
    start();
    auto c = account("env@example.com");
    // The service's counters under a new key start at 1, header before body.
    auto headers = c->session_headers("GET", "/user/keypair");
    auto raw = c->http().Post(
        "/encrypted",
        {{"device-id", c->device_id}, {"encrypted-headers", c->seal(Json(headers).dump(), "header").dump()}}, "",
        "application/json");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->status, 200);
    EXPECT_EQ(nonce_text(raw->get_header_value("encrypted-headers")), "1");
    EXPECT_EQ(nonce_text(raw->body), "2");
    auto h = take(decrypt_transport_message(c->transport_key.c_str(),
                                            raw->get_header_value("encrypted-headers").c_str(), "header"));
    ASSERT_EQ(h.status, 200) << h.body;
    Json block = Json::parse(Json::parse(h.body)["message"].get<std::string>());
    EXPECT_EQ(block, (Json{{"status", "200"}, {"path", "/user/keypair"}}));  // every value a string

    auto keys = c->call("GET", "/user/keypair");
    EXPECT_EQ(keys.status(), 200);
    EXPECT_EQ(keys.json(), kKeypair);                           // the key set as given at sign-up
    EXPECT_EQ(nonce_text(c->seal("x", "header").dump()), "3");  // one counter for each sealed request part

    // Both body encodings are accepted.
    auto form = c->call("GET", "/achievements", Json::object(), true);
    EXPECT_EQ(form.status(), 200);
    EXPECT_TRUE(form.json().is_array());
}

TEST_F(EnvelopeTest, RefusalsArePlainOuterStatusesWithoutSealedHeaders) {
    options.max_body_bytes = 64 * 1024;
    start();
    auto c = account("refuse@example.com");
    auto expect_plain = [](const Enveloped &e, int status, const char *what) {
        EXPECT_EQ(e.outer, status) << what;
        EXPECT_FALSE(e.sealed) << what;
    };

    // One of the client's session values replaced for one call.
    auto with = [&](std::string ServiceClient::*field, const std::string &value) {
        const std::string kept = (*c).*field;
        (*c).*field = value;
        Enveloped e = c->call("GET", "/user/authenticated");
        (*c).*field = kept;
        return e;
    };
    expect_plain(with(&ServiceClient::device_id, "not-a-device"), 401, "unknown device id");
    expect_plain(with(&ServiceClient::cookie, std::string(64, '0')), 401, "bad cookie");
    expect_plain(with(&ServiceClient::cookie, ""), 401, "no cookie");
    expect_plain(with(&ServiceClient::transport_key, localservice::base64_encode(std::string(32, 'k'))), 401,
                 "header does not open");
    // A replayed part: the same sealed request twice.
    const std::string sealed = c->seal(Json(c->session_headers("GET", "/user/authenticated")).dump(), "header").dump();
    EXPECT_EQ(c->send(sealed, std::nullopt, false).status(), 200);
    expect_plain(c->send(sealed, std::nullopt, false), 400, "replayed counter");
    // A request overtaken by many later ones (a slow one among several in flight) still passes, once.
    const std::string overtaken =
        c->seal(Json(c->session_headers("GET", "/user/authenticated")).dump(), "header").dump();
    for (int i = 0; i < 200; ++i) c->seal("skip", "header");
    EXPECT_EQ(c->call("GET", "/user/authenticated").status(), 200);
    EXPECT_EQ(c->send(overtaken, std::nullopt, false).status(), 200);
    expect_plain(c->send(overtaken, std::nullopt, false), 400, "replayed overtaken counter");
    // A counter further behind the newest one than the window.
    const std::string old = c->seal(Json(c->session_headers("GET", "/user/authenticated")).dump(), "header").dump();
    for (int i = 0; i < 256; ++i) c->seal("skip", "header");
    EXPECT_EQ(c->call("GET", "/user/authenticated").status(), 200);
    expect_plain(c->send(old, std::nullopt, false), 400, "counter out of the window");
    // Too large a request.
    auto big = c->call("POST", "/feedback", Json{{"feedback", std::string(100 * 1024, 'x')}});
    expect_plain(big, 413, "oversize");
    // A sealed body nested deeper than any call needs, and a header block nested at all.
    const Json deep = Json::parse(std::string(100, '[') + std::string(100, ']'));
    expect_plain(c->call("POST", "/events/add", deep), 400, "deep sealed body");
    const std::string nested_block =
        c->seal(R"({"uri":"/user/authenticated","method":"GET","x":[[[1]]]})", "header").dump();
    expect_plain(c->send(nested_block, std::nullopt, false), 401, "nested header block");
    // None of these ended the session.
    EXPECT_EQ(c->call("GET", "/user/authenticated").status(), 200);
}

TEST_F(EnvelopeTest, LenientCountersOnlyRecordReplays) {
    options.lenient_counters = true;
    start();
    auto c = account("lenient@example.com");
    const std::string sealed = c->seal(Json(c->session_headers("GET", "/user/authenticated")).dump(), "header").dump();
    EXPECT_EQ(c->send(sealed, std::nullopt, false).status(), 200);
    EXPECT_EQ(c->send(sealed, std::nullopt, false).status(), 200);
}

TEST_F(EnvelopeTest, AnExpiredSessionIsRefused) {
    options.session_lifetime_ms = -1;
    start();
    auto c = account("expired@example.com");
    auto r = c->call("GET", "/user/authenticated");
    EXPECT_EQ(r.outer, 401);
    EXPECT_FALSE(r.sealed);
}

TEST_F(EnvelopeTest, UnknownCallsGetSealedStatuses) {
    start();
    auto c = account("unknown@example.com");
    EXPECT_EQ(c->call("GET", "/no/such/path").status(), 404);
    EXPECT_EQ(c->call("POST", "/user/keypair").status(), 405);
}

}  // namespace
}  // namespace lwstest
