// The envelope over a loopback server that seals its side as the web service does: what goes out in the clear
// and sealed, how replies are opened, the failure table with its events, and the nonce state under many threads.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Hearthcore/Core/WebService/AccountInfoServiceImpl.h"
#include "Hearthcore/Core/WebService/TLEApiServiceImpl.h"
#include "tests/Core/WebService/envelope_server.h"

using namespace hearthcore;
using namespace wstest;

namespace {

// Records the order of the nonce states the envelope stores.
class RecordingAccountInfo final : public InternalAccountInfoServiceImpl {
public:
    using InternalAccountInfoServiceImpl::InternalAccountInfoServiceImpl;
    Result<Unit> persistTransportNonces(const std::string &nonces) override {
        {
            std::lock_guard lock(mutex);
            stored.push_back(Json::parse(nonces));
        }
        return InternalAccountInfoServiceImpl::persistTransportNonces(nonces);
    }
    std::mutex mutex;
    std::vector<Json> stored;
};

class EnvelopeTest : public ::testing::Test {
protected:
    void SetUp() override {
        store.encryption->core.initializeTransportNonces(std::string());
        ASSERT_TRUE(info->persistAccountInfo("me@example.com", "dev-1", "cookie-1", peer.transportKey(), std::nullopt,
                                             std::nullopt)
                        .isSuccess());
        tle->initialize(store.encryption, info, monitor, peer.transportKey(), "dev-1", "cookie-1");
    }

    CallOutcome call(bool post, const std::string &path, const std::optional<Json> &parameters, bool json = true) {
        auto manager = server.manager(json);
        manager->setValueForSessionHeaderField("m0.1.0/12", "quenlock-client-version");
        manager->setValueForSessionHeaderField("DEVICE-NAME", "quenlock-device-name");
        Waiter waiter;
        if (post) {
            tle->postEncrypted(manager, path, parameters, waiter.completion());
        } else {
            tle->getEncrypted(manager, path, parameters, waiter.completion());
        }
        return waiter.wait();
    }

    Store store;
    std::shared_ptr<RecordingAccountInfo> info = std::make_shared<RecordingAccountInfo>(store.persistence);
    std::shared_ptr<RecordingHealthMonitor> monitor = std::make_shared<RecordingHealthMonitor>();
    std::shared_ptr<TLEApiServiceImpl> tle = TLEApiServiceImpl::create(SerialQueue::create("tle-test"));
    ServerPeer peer;
    EnvelopeServer server{peer};
};

const SharedError *errorOf(const CallOutcome &o) {
    return sharedErrorOf(o.error);
}

TEST_F(EnvelopeTest, ARoundTripSealsPathMethodCookieHeadersAndBodyAndOpensTheReply) {
    server.setHandler([](const EnvelopeCall &) {
        EnvelopeReply r;
        r.headers = Json{{"status", "201"}, {"path", "/user/update"}, {"x-extra", "yes"}};
        r.body = R"({"done":true})";
        return r;
    });
    CallOutcome out = call(true, "/user/update", Json{{"email", "me@example.com"}, {"n", 1}});
    ASSERT_FALSE(out.error.has_value());
    EXPECT_EQ(out.response->statusCode, 201);
    EXPECT_EQ(out.response->url, "/user/update");
    EXPECT_EQ(out.response->allHeaderFields.at("x-extra"), "yes");
    EXPECT_EQ(std::get<nlohmann::json>(*out.object), nlohmann::json::parse(R"({"done":true})"));

    auto calls = server.calls();
    ASSERT_EQ(calls.size(), 1u);
    const EnvelopeCall &c = calls[0];
    EXPECT_EQ(c.headerPart.label, "HEADER");
    EXPECT_EQ(c.headerPart.direction, "FROM_CLIENT");
    EXPECT_EQ(c.headerBlock, Json::parse(R"({"quenlock-client-version":"m0.1.0/12","quenlock-device-name":"DEVICE-NAME",
                                            "uri":"/user/update","method":"POST","Quenlock-Cookie":"cookie-1"})"));
    EXPECT_EQ(c.clearHeaders.find("device-id")->second, "dev-1");
    for (const char *hidden : {"quenlock-client-version", "quenlock-device-name", "Quenlock-Cookie"}) {
        EXPECT_EQ(c.clearHeaders.count(hidden), 0u) << hidden;
    }
    ASSERT_TRUE(c.bodyPart);
    EXPECT_EQ(c.bodyPart->label, "BODY");
    EXPECT_EQ(c.bodyPart->message, R"({"email":"me@example.com","n":1})");
    EXPECT_EQ(monitor->events.size(), 0u);
}

// The path, method and cookie of the header block are the call's own, whatever a header of the same name says; a
// header that is no UTF-8 text fails the call before anything is sent.
TEST_F(EnvelopeTest, TheHeaderBlockKeepsTheCallsPathMethodAndCookieOverHeadersOfTheirNames) {
    server.setHandler([](const EnvelopeCall &) { return EnvelopeReply{}; });
    auto manager = server.manager(true);
    manager->setValueForSessionHeaderField("/elsewhere", "uri");
    manager->setValueForSessionHeaderField("cookie-2", "Quenlock-Cookie");
    manager->setValueForSessionHeaderField("caf\xc3\xa9 \"quoted\"\ttab", "x-text");
    Waiter waiter;
    tle->postEncrypted(manager, "/vaultitem", Json{{"n", 1}}, waiter.completion());
    ASSERT_FALSE(waiter.wait().error.has_value());
    auto calls = server.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(calls[0].headerBlock.dump()),
              nlohmann::json::parse("{\"uri\":\"/vaultitem\",\"Quenlock-Cookie\":\"cookie-1\",\"method\":\"POST\","
                                    "\"x-text\":\"caf\xc3\xa9 \\\"quoted\\\"\\ttab\"}"));
    // Each name once in the text itself (a reader would take either of two).
    const std::string &block = calls[0].headerPart.message;
    for (const char *name : {"\"uri\"", "\"Quenlock-Cookie\"", "\"method\""}) {
        const size_t first = block.find(name);
        EXPECT_NE(first, std::string::npos) << name;
        EXPECT_EQ(block.find(name, first + 1), std::string::npos) << name;
    }

    manager = server.manager(true);
    manager->setValueForSessionHeaderField("\xff", "x-broken");
    Waiter refused;
    tle->postEncrypted(manager, "/vaultitem", Json{{"n", 2}}, refused.completion());
    CallOutcome out = refused.wait();
    ASSERT_NE(errorOf(out), nullptr);
    EXPECT_TRUE(errorOf(out)->isExactly(SharedError::tleError(TLEError::encryption)));
    EXPECT_EQ(server.calls().size(), 1u);
}

TEST_F(EnvelopeTest, GetWithParametersSealsThemAsTheBodyAndNoParametersSendNoBody) {
    call(false, "/vault/sync?vaultUuid=V", Json::object());
    call(false, "/groups", std::nullopt);
    auto calls = server.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].headerBlock["method"], "GET");
    EXPECT_EQ(calls[0].headerBlock["uri"], "/vault/sync?vaultUuid=V");
    ASSERT_TRUE(calls[0].bodyPart);
    EXPECT_EQ(calls[0].bodyPart->message, "{}");
    EXPECT_TRUE(calls[1].rawBody.empty());
    EXPECT_EQ(calls[1].clearHeaders.count("Content-Type"), 0u);
}

TEST_F(EnvelopeTest, AFormManagerSendsTheSealedFieldsPercentEscaped) {
    for (int i = 0; i < 8; ++i) call(false, "/achievements", Json::object(), false);
    bool sawEscape = false;
    for (const EnvelopeCall &c : server.calls()) {
        EXPECT_EQ(c.clearHeaders.find("Content-Type")->second, "application/x-www-form-urlencoded");
        ASSERT_TRUE(c.bodyPart);
        EXPECT_EQ(c.bodyPart->message, "{}");
        for (const std::string field : {"ciphertext=", "nonce="}) {
            const size_t start = c.rawBody.find(field);
            ASSERT_NE(start, std::string::npos) << c.rawBody;
            const std::string value =
                c.rawBody.substr(start + field.size(), c.rawBody.find('&', start) - start - field.size());
            EXPECT_EQ(value.find_first_of("+/="), std::string::npos) << value;
        }
        sawEscape = sawEscape || c.rawBody.find("%3D") != std::string::npos;
    }
    EXPECT_TRUE(sawEscape);  // every sealed nonce ends in padding
}

TEST_F(EnvelopeTest, ANewCookieIsStoredOnceAndTheOuterStatusIsKeptWithoutASealedOne) {
    server.setHandler([](const EnvelopeCall &) {
        EnvelopeReply r;
        r.headers = Json{{"Set-Quenlock-Cookie", "cookie-2"}};
        r.outerStatus = 202;
        return r;
    });
    CallOutcome out = call(true, "/x", std::nullopt);
    ASSERT_FALSE(out.error);
    EXPECT_EQ(out.response->statusCode, 202);
    EXPECT_EQ(info->getCookie(), "cookie-2");
    EXPECT_EQ(tle->getCookie(), "cookie-2");
    EXPECT_EQ(server.calls().size(), 1u);
    call(true, "/x", std::nullopt);
    EXPECT_EQ(server.calls()[1].headerBlock["Quenlock-Cookie"], "cookie-2");
}

TEST_F(EnvelopeTest, FailureTable) {
    struct Case {
        const char *name;
        std::function<EnvelopeReply()> reply;
        std::optional<TLEError> error;  // none: success
        size_t events;
        long status;
        bool object;
    };
    auto sealed = [](Json headers, std::optional<std::string> body) {
        EnvelopeReply r;
        r.headers = std::move(headers);
        r.body = std::move(body);
        return r;
    };
    ServerPeer stranger;  // another key
    const std::vector<Case> cases = {
        {"plain 401 page",
         [] {
             EnvelopeReply r;
             r.plain = true;
             r.outerStatus = 401;
             r.plainBody = "<html>";
             return r;
         },
         TLEError::decryption, 1, 401, false},
        {"unopenable sealed headers",
         [&] {
             EnvelopeReply r;
             r.tamper = [&](httplib::Response &res) {
                 res.headers.erase("encrypted-headers");
                 res.set_header("encrypted-headers", stranger.seal("HEADER", R"({"status":"200"})").dump());
             };
             return r;
         },
         TLEError::decryption, 3, 200, false},
        {"numeric sealed status",
         [&] {
             return sealed(Json{{"status", 200}}, std::nullopt);
         },
         TLEError::deserialize, 2, 200, false},
        {"status that is not decimal",
         [&] {
             return sealed(Json{{"status", "2x0"}}, std::nullopt);
         },
         TLEError::decryption, 1, 200, false},
        {"empty body",
         [&] {
             return sealed(Json{{"status", "200"}}, std::string());
         },
         std::nullopt, 0, 200, false},
        {"non-object body",
         [&] {
             EnvelopeReply r = sealed(Json{{"status", "200"}}, std::nullopt);
             r.tamper = [](httplib::Response &res) { res.set_content("[1,2]", "application/json"); };
             return r;
         },
         std::nullopt, 0, 200, false},
        {"body that does not open",
         [&] {
             EnvelopeReply r = sealed(Json{{"status", "200"}}, std::nullopt);
             r.tamper = [&](httplib::Response &res) {
                 res.set_content(stranger.seal("BODY", base64("{}")).dump(), "application/json");
             };
             return r;
         },
         TLEError::decryption, 2, 200, false},
        {"body that is not Base64",
         [&] {
             EnvelopeReply r = sealed(Json{{"status", "200"}}, std::nullopt);
             r.tamper = [&](httplib::Response &res) {
                 res.set_content(peer.seal("BODY", "e30=\n").dump(), "application/json");
             };
             return r;
         },
         TLEError::deserialize, 1, 200, false},
        {"text body",
         [&] {
             return sealed(Json{{"status", "200"}}, std::string("just words"));
         },
         std::nullopt, 0, 200, true},
        {"fragment body",
         [&] {
             return sealed(Json{{"status", "200"}}, std::string("\"tok\""));
         },
         std::nullopt, 0, 200, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        monitor->clear();
        server.setHandler([&](const EnvelopeCall &) { return c.reply(); });
        CallOutcome out = call(true, "/vault/sync?vaultUuid=V", Json::object());
        EXPECT_EQ(monitor->count("tle_failed"), c.events);
        EXPECT_EQ(monitor->events.size(), c.events);
        ASSERT_TRUE(out.response);
        EXPECT_EQ(out.response->statusCode, c.status);
        EXPECT_EQ(out.object.has_value(), c.object);
        if (c.error) {
            ASSERT_NE(errorOf(out), nullptr);
            EXPECT_TRUE(errorOf(out)->isExactly(SharedError::tleError(*c.error)));
            EXPECT_EQ(out.response->url, "/vault/sync?vaultUuid=V");
            EXPECT_TRUE(out.response->allHeaderFields.empty());
        } else {
            EXPECT_FALSE(out.error.has_value());
        }
    }
}

// The real body is read only from standard Base64 with its padding: whatever else a sealed message holds is refused
// as a body that does not deserialize, and nothing of it reaches the caller.
TEST_F(EnvelopeTest, TheRealBodyIsReadOnlyFromPaddedStandardBase64) {
    struct Case {
        const char *message;
        std::optional<std::string> text;  // none: refused
    } cases[] = {
        {"anVzdCB3b3Jkcw==", "just words"},
        {"anVzdCB3b3Jkcz8=", "just words?"},
        {"anVzdCB3b3Jkcz8h", "just words?!"},
        {"w6nDqA==", "\xc3\xa9\xc3\xa8"},
        {"anVzdCB3b3Jkcw", std::nullopt},    // padding missing
        {"anVzdCB3b3Jkcx==", std::nullopt},  // bits left over that are not zero
        {"anVzdCB3b3Jkcz9=", std::nullopt},
        {"anVzdCB3b3Jkcw===", std::nullopt},   // padding too long
        {"anVz=CB3b3Jkcw==", std::nullopt},    // padding inside
        {"anVz dCB3b3Jkcw==", std::nullopt},   // a blank
        {"anVzdCB3b3Jkcw==\n", std::nullopt},  // a line break
        {"anVzdC-3b3Jkcw==", std::nullopt},    // the URL-safe alphabet
        {"////", std::nullopt},                // bytes that are neither JSON nor UTF-8 text
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        server.setHandler([&](const EnvelopeCall &) {
            EnvelopeReply r;
            r.tamper = [&](httplib::Response &res) {
                res.set_content(peer.seal("BODY", c.message).dump(), "application/json");
            };
            return r;
        });
        CallOutcome out = call(true, "/vault/sync?vaultUuid=V", Json::object());
        const std::string *text = out.object ? std::get_if<std::string>(&*out.object) : nullptr;
        if (c.text) {
            EXPECT_FALSE(out.error.has_value());
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(*text, *c.text);
        } else {
            ASSERT_NE(errorOf(out), nullptr);
            EXPECT_TRUE(errorOf(out)->isExactly(SharedError::tleError(TLEError::deserialize)));
            EXPECT_FALSE(out.object.has_value());
        }
    }
}

// A call's two parts are sealed before it leaves, and the counters stored by then cover both: a restart from the
// stored state never seals under a counter that already went out.
TEST_F(EnvelopeTest, TheStoredCountersCoverBothPartsOfACallBeforeItLeaves) {
    std::vector<std::int64_t> storedWhenReceived;
    server.setHandler([&](const EnvelopeCall &) {
        std::lock_guard lock(info->mutex);
        storedWhenReceived.push_back(info->stored.empty() ? -1 : info->stored.back()["sent_nonce"].get<std::int64_t>());
        return EnvelopeReply{};
    });
    for (int i = 0; i < 3; ++i) ASSERT_FALSE(call(true, "/vaultitem", Json{{"n", i}}).error.has_value());
    auto calls = server.calls();
    ASSERT_EQ(calls.size(), 3u);
    ASSERT_EQ(storedWhenReceived.size(), 3u);
    for (size_t i = 0; i < calls.size(); ++i) {
        ASSERT_TRUE(calls[i].bodyPart);
        EXPECT_EQ(calls[i].bodyPart->counter, calls[i].headerPart.counter + 1);
        EXPECT_GE(storedWhenReceived[i], calls[i].bodyPart->counter);
    }
}

TEST_F(EnvelopeTest, APlainRefusalIsSentOnceMoreWithFreshCountersAndASecondOneReachesTheCaller) {
    struct Case {
        const char *name;
        int refusals;     // plain 400s before the server answers
        long status;      // what the caller hears
        size_t requests;  // what reached the server
    };
    const std::vector<Case> cases = {
        {"one refusal", 1, 201, 2},
        {"two refusals", 2, 400, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearCalls();
        std::atomic<int> refused{0};
        server.setHandler([&](const EnvelopeCall &) {
            EnvelopeReply r;
            if (refused.fetch_add(1) < c.refusals) {
                r.plain = true;
                r.outerStatus = 400;
                return r;
            }
            r.headers = Json{{"status", "201"}, {"path", "/vaultitem"}};
            r.body = R"({"ok":true})";
            return r;
        });
        CallOutcome out = call(true, "/vaultitem", Json{{"n", 1}});
        ASSERT_TRUE(out.response);
        EXPECT_EQ(out.response->statusCode, c.status);
        auto calls = server.calls();
        ASSERT_EQ(calls.size(), c.requests);
        // The second sending is sealed anew: the same header block and body under later counters.
        EXPECT_EQ(calls[1].headerBlock, calls[0].headerBlock);
        ASSERT_TRUE(calls[0].bodyPart && calls[1].bodyPart);
        EXPECT_EQ(calls[1].bodyPart->message, calls[0].bodyPart->message);
        EXPECT_GT(calls[1].headerPart.counter, calls[0].bodyPart->counter);
        EXPECT_GT(calls[1].bodyPart->counter, calls[1].headerPart.counter);
    }
}

TEST_F(EnvelopeTest, NoRequestLeavesWhileTheOldestUnansweredOneLiesTwelveBackAndAllAreAnsweredInTheEnd) {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> reached{0};
    // The first request's reply is slow; every other one is answered at once.
    server.setHandler([&](const EnvelopeCall &call) {
        reached.fetch_add(1);
        if (call.bodyPart && call.bodyPart->message == R"({"n":0})") {
            std::unique_lock lock(mutex);
            released.wait_for(lock, std::chrono::seconds(60), [&] { return release; });
        }
        return EnvelopeReply{};
    });
    std::vector<Waiter> waiters(20);
    for (int i = 0; i < 20; ++i) {
        auto manager = server.manager(true);
        tle->postEncrypted(manager, "/vaultitem", Json{{"n", i}}, waiters[i].completion());
    }
    // The eleven sent after the slow one are answered; the others wait for its reply.
    for (int i = 1; i <= 11; ++i) {
        CallOutcome out = waiters[i].wait();
        EXPECT_FALSE(out.error.has_value()) << i;
    }
    EXPECT_EQ(reached.load(), 12);
    for (int i = 12; i < 20; ++i) EXPECT_EQ(waiters[i].calls(), 0) << i;
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    for (Waiter &w : waiters) EXPECT_FALSE(w.wait().error.has_value());
    EXPECT_EQ(reached.load(), 20);
    // Every reply opened: none came more than the window behind the highest opened.
    EXPECT_EQ(monitor->count("tle_failed"), 0u);
}

// Requests held back behind a slow one fail when the envelope service goes; none is left waiting for ever.
TEST_F(EnvelopeTest, HeldRequestsFailWhenTheServiceGoes) {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    server.setHandler([&](const EnvelopeCall &call) {
        if (call.bodyPart && call.bodyPart->message == R"({"n":0})") {
            std::unique_lock lock(mutex);
            released.wait_for(lock, std::chrono::seconds(60), [&] { return release; });
        }
        return EnvelopeReply{};
    });
    std::vector<Waiter> waiters(20);
    for (int i = 0; i < 20; ++i)
        tle->postEncrypted(server.manager(true), "/vaultitem", Json{{"n", i}}, waiters[i].completion());
    for (int i = 1; i <= 11; ++i) EXPECT_FALSE(waiters[i].wait().error.has_value()) << i;
    tle.reset();
    for (int i = 12; i < 20; ++i) {
        CallOutcome out = waiters[i].wait();
        ASSERT_TRUE(out.error.has_value()) << i;
        EXPECT_EQ(waiters[i].calls(), 1) << i;
    }
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    waiters[0].wait();
    EXPECT_EQ(waiters[0].calls(), 1);
}

TEST_F(EnvelopeTest, WithoutCookieOrDeviceIdNothingIsSentAndTheCallerHears601AtOnce) {
    struct Case {
        const char *name;
        std::function<void()> wipe;
        TLEError error;
    };
    const std::vector<Case> cases = {
        {"no cookie", [&] { store.persistence->deleteValue("account_cookie"); }, TLEError::cookie},
        {"no device id", [&] { store.persistence->deleteValue("account_device_id"); }, TLEError::deviceKey},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.wipe();
        tle->wipeTLE();
        monitor->clear();
        const size_t before = server.calls().size();
        CallOutcome out = call(true, "/x y", Json::object());
        EXPECT_TRUE(out.onCallerThread);
        EXPECT_EQ(out.response->statusCode, 601);
        EXPECT_EQ(out.response->url, "/invalidpath");
        ASSERT_NE(errorOf(out), nullptr);
        EXPECT_TRUE(errorOf(out)->isExactly(SharedError::tleError(c.error)));
        EXPECT_EQ(monitor->count("tle_failed"), 1u);
        EXPECT_EQ(server.calls().size(), before);
    }
}

TEST_F(EnvelopeTest, ASealingFailurePostsTwoEventsAndSendsNothing) {
    store.encryption->failTransport = true;
    CallOutcome out = call(true, "/x", Json::object());
    EXPECT_EQ(out.response->statusCode, 601);
    EXPECT_TRUE(errorOf(out)->isExactly(SharedError::tleError(TLEError::encryption)));
    EXPECT_EQ(monitor->count("tle_failed"), 2u);
    EXPECT_TRUE(server.calls().empty());
}

TEST_F(EnvelopeTest, ATransportFailurePassesThePlatformErrorOnWithoutEvents) {
    server.stop();
    CallOutcome out = call(true, "/x", Json::object());
    ASSERT_TRUE(out.error);
    EXPECT_TRUE(std::holds_alternative<mwhttp::Error>(*out.error));
    EXPECT_FALSE(out.object);
    EXPECT_EQ(monitor->events.size(), 0u);
}

// --- The nonce state ---

TEST_F(EnvelopeTest, EightThreadsSealingAndOpeningNeverUseACounterTwiceAndTheStoredStateNeverMovesBack) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 40;
    std::mutex serverSide;  // the server seals at send time, so its counters reach the client in order
    std::atomic<int> openFailures{0};
    std::vector<std::thread> threads;
    std::vector<std::vector<Json>> sealedParts(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                Result<Json> sealed = tle->encryptRequestPart(i % 2 ? RequestSection::body : RequestSection::header,
                                                              Json{{"t", t}, {"i", i}});
                if (sealed.isSuccess()) sealedParts[t].push_back(sealed.value());
                std::lock_guard lock(serverSide);
                if (tle->decryptRequestPart(RequestSection::body, peer.seal("BODY", "m")).hasError()) ++openFailures;
            }
        });
    }
    for (auto &th : threads) th.join();
    EXPECT_EQ(openFailures.load(), 0);
    size_t total = 0;
    for (const auto &parts : sealedParts) {
        for (const Json &part : parts) {
            EXPECT_GE(peer.open(part).counter, 1);
            ++total;
        }
    }
    EXPECT_EQ(total, size_t{kThreads * kRounds});
    EXPECT_EQ(peer.reusedCounters(), 0);
    EXPECT_EQ(peer.countersSeen(), total);

    int64_t lastSent = -1, lastReceived = -1;
    for (const Json &state : info->stored) {
        EXPECT_GE(state["sent_nonce"].get<int64_t>(), lastSent);
        const auto &rec = state["rec_nonces"];
        int64_t highest = 0;
        for (const auto &n : rec) highest = std::max(highest, n.get<int64_t>());
        EXPECT_GE(highest, lastReceived);
        lastSent = state["sent_nonce"].get<int64_t>();
        lastReceived = highest;
    }
    // The stored sent counter is the block reserved: never below a counter used, at most two blocks above.
    tle->storeCountersNow();
    Json finalState = Json::parse(*store.rawKeychain("transport_nonces"));
    EXPECT_GE(finalState["sent_nonce"].get<int64_t>(), kThreads * kRounds);
    EXPECT_LE(finalState["sent_nonce"].get<int64_t>(), kThreads * kRounds + 2 * TLEApiServiceImpl::kReservedCounters);
    EXPECT_EQ(store.persistence->getFromDefaults(UserDefaultKey::transportNonces).hasError(), true);
}

TEST_F(EnvelopeTest, TheStoredStateIsLoadedOnceForItsKeyAndNeverReloadedOverNewerState) {
    ASSERT_TRUE(tle->encryptRequestPart(RequestSection::header, Json::object()).isSuccess());
    ASSERT_TRUE(tle->encryptRequestPart(RequestSection::header, Json::object()).isSuccess());
    tle->storeCountersNow();
    const std::string stored = *store.rawKeychain("transport_nonces");
    const int loads = store.encryption->nonceLoads.load();

    // An older copy in the store (another writer, a restored file) is never taken over the core's state.
    Json older = Json::parse(stored);
    older["sent_nonce"] = 0;
    ASSERT_TRUE(info->InternalAccountInfoServiceImpl::persistTransportNonces(older.dump()).isSuccess());
    EXPECT_EQ(peer.open(tle->encryptRequestPart(RequestSection::header, Json::object()).value()).counter, 3);
    EXPECT_EQ(store.encryption->nonceLoads.load(), loads);

    // The next block stored carries the core's state over the older copy. A new start with the same key picks it
    // up and goes on above every counter used; the restart is modelled by emptying the core.
    std::int64_t last = 3;
    while (Json::parse(*store.rawKeychain("transport_nonces"))["sent_nonce"].get<std::int64_t>() == 0) {
        last = peer.open(tle->encryptRequestPart(RequestSection::header, Json::object()).value()).counter;
        ASSERT_LE(last, 2 * TLEApiServiceImpl::kReservedCounters);
    }
    EXPECT_GE(Json::parse(*store.rawKeychain("transport_nonces"))["sent_nonce"].get<std::int64_t>(), last);
    store.encryption->core.initializeTransportNonces(std::string());
    auto restarted = TLEApiServiceImpl::create(SerialQueue::create("tle-restart"));
    restarted->initialize(store.encryption, info, monitor, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_GT(peer.open(restarted->encryptRequestPart(RequestSection::header, Json::object()).value()).counter, last);
}

TEST_F(EnvelopeTest, AnotherKeyStartsAFreshStateAndTheSameKeyKeepsIt) {
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(tle->encryptRequestPart(RequestSection::header, Json::object()).isSuccess());
    tle->initialize(store.encryption, info, monitor, peer.transportKey(), "dev-1", "cookie-1");
    EXPECT_EQ(peer.open(tle->encryptRequestPart(RequestSection::header, Json::object()).value()).counter, 4);

    ServerPeer next;
    ASSERT_TRUE(
        info->persistAccountInfo("me@example.com", "dev-2", "c", next.transportKey(), std::nullopt, std::nullopt)
            .isSuccess());
    tle->initialize(store.encryption, info, monitor, next.transportKey(), "dev-2", "c");
    tle->storeCountersNow();
    // The fresh state is stored with the new key's first block.
    EXPECT_EQ(Json::parse(*store.rawKeychain("transport_nonces"))["sent_nonce"], TLEApiServiceImpl::kReservedCounters);
    EXPECT_EQ(next.open(tle->encryptRequestPart(RequestSection::header, Json::object()).value()).counter, 1);
    // The server's counters of the new key start at 1 again and are accepted.
    EXPECT_TRUE(tle->decryptRequestPart(RequestSection::body, next.seal("BODY", "m", 1)).isSuccess());
}

}  // namespace
