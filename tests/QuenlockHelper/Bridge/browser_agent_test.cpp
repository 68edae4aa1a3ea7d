// The command processor over a fake messenger and fake services: the envelope, each command locked and unlocked,
// the held messages and their replay, the messengers' start and stop, and the fills with their held form.
#include <gtest/gtest.h>

#include "tests/QuenlockHelper/Bridge/browser_agent_fixture.h"

namespace {

using namespace bridgetest;
using hearthcore::Browser;
using hearthcore::BrowserAgentError;
using hearthcore::BrowserUpdate;
using hearthcore::FieldType;
using hearthcore::VaultStatus;
using quenlockhelper::bridge::BrowserAgent;

const Json kNoReply = Json("no reply");

Json lastResultTo(const AgentBench &bench, const std::string &uuid) {
    const auto results = bench.resultsTo(uuid);
    return results.empty() ? kNoReply : results.back();
}

TEST(HelperBrowserAgent, MessagesOutsideTheEnvelopeAreDroppedWithoutAReply) {
    AgentBench bench;
    bench.start(VaultStatus::unlocked);
    const std::vector<std::string> dropped{
        "not json",
        "[1,2]",
        R"({"type":"command","command":"getAppStatus"})",
        R"({"requestId":7,"type":"command","command":"getAppStatus"})",
        R"({"requestId":"r","type":"event","command":"getAppStatus"})",
        R"({"requestId":"r","command":"getAppStatus"})",
        R"({"requestId":"r","type":"command","command":"launchMissiles"})",
        R"({"requestId":"r","type":"command","command":3})",
    };
    for (const std::string &text : dropped) {
        SCOPED_TRACE(text);
        bench.messenger->deliverText("A", text);
        bench.run();
        EXPECT_TRUE(bench.messenger->sent.empty());
    }
    bench.deliver("A", AgentBench::command("getAppStatus"));
    ASSERT_EQ(bench.messenger->sent.size(), 1u);
    EXPECT_EQ(bench.messenger->sent[0].second,
              (Json{{"result", {{"paired", true}, {"locked", false}}}, {"requestId", "r1"}}));
}

// Each command while the vault is locked: what it replies, what it holds and whether it asks for the unlock.
TEST(HelperBrowserAgent, EachCommandWhileLocked) {
    struct Case {
        std::string command;
        Json param;
        Json reply;        // the last result sent to the connection
        std::size_t held;  // messages held for the unlock
        bool manual;       // the update held apart
        int unlocks;       // unlock requests
        bool unlockHasId;  // the request carries an identifier
        bool unlockHasWindow;
    };
    const Json rect{{"left", 1}, {"top", 2}, {"width", 3}, {"height", 4}};
    const std::vector<Case> cases{
        {"ready", nullptr, kNoReply, 0, false, 0, false, false},
        {"extensionClicked", Json{{"windowPosition", rect}}, kNoReply, 0, false, 1, false, true},
        {"fieldClicked", Json{{"query", "a.example"}}, kNoReply, 0, false, 1, false, true},
        {"updateVaultItem", Json{{"website", "a.example"}}, kNoReply, 0, true, 1, true, true},
        {"fillVaultItem", Json::object(), kNoReply, 1, false, 1, true, true},
        {"fillPassword", Json::object(), kNoReply, 1, false, 1, true, false},
        {"openAndFillVaultItem", Json::object(), kNoReply, 1, false, 1, true, true},
        {"addException", Json{{"host", "a.example"}, {"exceptions", Json::array({Json::object()})}}, kNoReply, 0, false,
         0, false, false},
        {"getExceptions", nullptr, Json{{"rules", 1}}, 0, false, 0, false, false},
        {"getWeights", nullptr, Json{{"weights", 2}}, 0, false, 0, false, false},
        {"getAppStatus", nullptr, Json{{"paired", true}, {"locked", true}}, 0, false, 0, false, false},
        {"getLoginToken", nullptr, kNoReply, 1, false, 1, false, true},
        {"storageGet", "k", Json("undefined"), 0, false, 0, false, false},
        {"storageSet", Json{{"key", "k"}, {"value", 1}}, kNoReply, 0, false, 0, false, false},
        {"storageRemove", "k", kNoReply, 0, false, 0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        AgentBench bench;
        bench.start(VaultStatus::locked);
        bench.deliver("A", AgentBench::command(c.command, c.param));
        EXPECT_EQ(lastResultTo(bench, "A"), c.reply);
        EXPECT_EQ(bench.agent->heldMessageCount(), c.held);
        EXPECT_EQ(bench.agent->manualMessageHeld(), c.manual);
        ASSERT_EQ(bench.events->unlocks.size(), static_cast<std::size_t>(c.unlocks));
        if (c.unlocks == 1) {
            const auto &unlock = bench.events->unlocks[0];
            EXPECT_EQ(unlock.requestId.has_value(), c.unlockHasId);
            EXPECT_EQ(unlock.window.has_value(), c.unlockHasWindow);
            if (c.unlockHasWindow) {
                EXPECT_EQ(unlock.command, Json(c.command));
                EXPECT_EQ(unlock.browser, Browser::chrome);
                ASSERT_TRUE(unlock.extensionOpenArgs.has_value());
                EXPECT_EQ(unlock.extensionOpenArgs->shouldNotifyOnDismiss, c.command == "getLoginToken");
            }
        }
    }
}

TEST(HelperBrowserAgent, HeldMessagesReplayInOrderOnUnlockAndOnlyThen) {
    AgentBench bench;
    bench.start(VaultStatus::locked);
    EXPECT_EQ(bench.messenger->starts, 1);
    // Two fills of one connection leave the later; other connections keep theirs; one token request at a time.
    bench.deliver("A", AgentBench::command("fillVaultItem", Json::object(), "a1"));
    bench.deliver("B", AgentBench::command("getLoginToken", nullptr, "b1"));
    bench.deliver("C", AgentBench::command("getLoginToken", nullptr, "c1"));
    bench.deliver("A", AgentBench::command("fillVaultItem", Json::object(), "a2"));
    EXPECT_EQ(bench.agent->heldMessageCount(), 2u);

    // A replay while still locked holds each message again, in the order they came (A's later fill last), and
    // ends.
    const std::size_t asked = bench.events->unlocks.size();
    bench.agent->processPendingMessages();
    bench.run();
    EXPECT_EQ(bench.agent->heldMessageCount(), 2u);
    EXPECT_TRUE(bench.messenger->sent.empty());
    ASSERT_EQ(bench.events->unlocks.size(), asked + 2);
    EXPECT_EQ(bench.events->unlocks[asked].command, Json("getLoginToken"));
    EXPECT_EQ(bench.events->unlocks[asked + 1].command, Json("fillVaultItem"));

    bench.changeStatus(VaultStatus::unlocked);
    EXPECT_EQ(bench.agent->heldMessageCount(), 0u);
    EXPECT_EQ(bench.api->tokenRequests, 1);
    EXPECT_EQ(bench.resultsTo("B"), (std::vector<Json>{Json{{"token", "TOKEN"}}}));
    EXPECT_TRUE(bench.resultsTo("C").empty());
    // Answered: a dismissal afterwards sends nothing.
    bench.agent->notifyDismissLock();
    bench.run();
    EXPECT_EQ(bench.resultsTo("B").size(), 1u);

    // Unlocked from the start: the messengers start, nothing is replayed.
    AgentBench fresh;
    fresh.start(VaultStatus::unlocked);
    EXPECT_EQ(fresh.messenger->starts, 1);
    EXPECT_TRUE(fresh.messenger->sent.empty());
}

TEST(HelperBrowserAgent, ADismissedUnlockAnswersTheWaitingTokenRequest) {
    AgentBench bench;
    bench.start(VaultStatus::locked);
    bench.agent->notifyDismissLock();
    bench.run();
    EXPECT_TRUE(bench.messenger->sent.empty());
    bench.deliver("B", AgentBench::command("getLoginToken", nullptr, "b1"));
    bench.agent->notifyDismissLock();
    bench.run();
    ASSERT_EQ(bench.messenger->sent.size(), 1u);
    EXPECT_EQ(bench.messenger->sent[0].second, (Json{{"result", {{"error", "dismissed"}}}, {"requestId", "b1"}}));
    // The token request can be made again.
    bench.deliver("B", AgentBench::command("getLoginToken", nullptr, "b2"));
    EXPECT_EQ(bench.events->unlocks.size(), 2u);
}

TEST(HelperBrowserAgent, TheLatestUpdateWaitsApartForTheUnlockDialog) {
    AgentBench bench;
    bench.capturedLogin = hearthcore::testing::makeLogin({.name = "Mail", .username = "me", .website = "mail.example"});
    bench.response.shouldUpdate = BrowserUpdate::no;
    bench.start(VaultStatus::locked);
    bench.deliver("A", AgentBench::command("updateVaultItem", Json{{"website", "a.example"}}));
    bench.deliver("B", AgentBench::command("updateVaultItem", Json{{"website", "b.example"}}));
    ASSERT_TRUE(bench.agent->manualMessageHeld());
    // The unlock alone does not replay it.
    bench.changeStatus(VaultStatus::unlocked);
    EXPECT_TRUE(bench.events->creations.empty());
    bench.agent->processManualQueue();
    bench.run();
    EXPECT_FALSE(bench.agent->manualMessageHeld());
    ASSERT_EQ(bench.captured.size(), 1u);
    EXPECT_EQ(bench.captured[0].value("website", ""), "b.example");
    EXPECT_EQ(bench.events->creations.size(), 1u);
}

TEST(HelperBrowserAgent, MessengersStartWithAUsableAccountAndStopWithoutOne) {
    AgentBench bench;
    bench.start(VaultStatus::noAccount);
    EXPECT_EQ(bench.messenger->starts, 0);
    EXPECT_EQ(bench.messenger->stops, 1);
    bench.changeStatus(VaultStatus::locked);
    EXPECT_EQ(bench.messenger->starts, 1);
    bench.deliver("A", AgentBench::command("fillVaultItem", Json::object()));
    bench.deliver("B", AgentBench::command("getLoginToken"));
    bench.deliver("C", AgentBench::command("updateVaultItem", Json::object()));
    bench.changeStatus(VaultStatus::softLoggedOut);
    EXPECT_EQ(bench.messenger->stops, 2);
    EXPECT_EQ(bench.agent->heldMessageCount(), 0u);
    EXPECT_FALSE(bench.agent->manualMessageHeld());
    bench.changeStatus(VaultStatus::locked);
    EXPECT_EQ(bench.messenger->starts, 2);
    // Subscribed once: one message, one reply, one announcement of a paired browser; the token record went with
    // the account.
    bench.messenger->browserExtensionInstalledEvent().raise("Firefox");
    EXPECT_EQ(bench.events->installed, std::vector<std::string>{"Firefox"});
    bench.deliver("A", AgentBench::command("getAppStatus"));
    EXPECT_EQ(bench.messenger->sent.size(), 1u);
    bench.deliver("B", AgentBench::command("getLoginToken"));
    EXPECT_EQ(bench.agent->heldMessageCount(), 1u);
    // Another status than locked or unlocked serves nothing.
    bench.changeStatus(VaultStatus::undetermined);
    bench.deliver("A", AgentBench::command("getAppStatus"));
    EXPECT_EQ(bench.messenger->sent.size(), 1u);
}

TEST(HelperBrowserAgent, ExceptionsAndWeightsComeFromTheCacheForSixHours) {
    for (const std::string command : {"getExceptions", "getWeights"}) {
        SCOPED_TRACE(command);
        AgentBench bench;
        bench.start(VaultStatus::unlocked);
        auto fetches = [&] {
            return command == "getExceptions" ? bench.api->exceptionFetches : bench.api->weightFetches;
        };
        const Json fetched = command == "getExceptions" ? Json{{"rules", 1}} : Json{{"weights", 2}};
        bench.deliver("A", AgentBench::command(command));
        bench.deliver("A", AgentBench::command(command));
        EXPECT_EQ(fetches(), 1);
        EXPECT_EQ(bench.resultsTo("A"), (std::vector<Json>{fetched, fetched}));
        bench.cacheNow += std::chrono::duration<double>(BrowserAgent::kCacheSeconds + 1);
        bench.api->fails = true;
        bench.deliver("A", AgentBench::command(command));
        bench.deliver("A", AgentBench::command(command));
        EXPECT_EQ(fetches(), 3);
        EXPECT_EQ(lastResultTo(bench, "A"), Json::array());
    }
}

TEST(HelperBrowserAgent, ExceptionsAreSentOnlyWhenWellFormed) {
    AgentBench bench;
    bench.start(VaultStatus::unlocked);
    const Json list = Json::array({Json{{"field", "x"}}});
    for (const Json &param : {Json("a.example"), Json{{"exceptions", list}}, Json{{"host", "a.example"}},
                              Json{{"host", "a.example"}, {"exceptions", Json::array({1})}}}) {
        bench.deliver("A", AgentBench::command("addException", param));
    }
    EXPECT_TRUE(bench.api->added.empty());
    bench.deliver("A", AgentBench::command("addException",
                                           Json{{"host", "a.example"}, {"exceptions", list}, {"raw_html", "<p>"}}));
    EXPECT_EQ(bench.api->added, std::vector<std::string>{"a.example [{\"field\":\"x\"}] <p>"});
    EXPECT_TRUE(bench.messenger->sent.empty());
}

TEST(HelperBrowserAgent, EachBrowserHasItsOwnBoundedStorageAndIsToldWhatItRefuses) {
    AgentBench bench;
    bench.start(VaultStatus::locked);
    auto get = [&](const std::string &uuid, const std::string &key) {
        bench.deliver(uuid, AgentBench::command("storageGet", key));
        return lastResultTo(bench, uuid);
    };
    // What a write got back, if anything.
    auto set = [&](const std::string &uuid, const Json &param) {
        const std::size_t before = bench.resultsTo(uuid).size();
        bench.deliver(uuid, AgentBench::command("storageSet", param));
        return bench.resultsTo(uuid).size() > before ? lastResultTo(bench, uuid) : kNoReply;
    };
    EXPECT_EQ(get("A", "k"), Json("undefined"));
    EXPECT_EQ(set("A", Json{{"key", "k"}, {"value", 3}}), kNoReply);
    EXPECT_EQ(get("A", "k"), Json(3));
    EXPECT_EQ(get("B", "k"), Json("undefined")) << "Firefox's storage is its own";
    EXPECT_EQ(set("A", Json{{"key", "o"}, {"value", {{"a", {1, "b"}}}}}), kNoReply);
    EXPECT_EQ(get("A", "o"), (Json{{"a", {1, "b"}}}));
    bench.deliver("A", AgentBench::command("storageRemove", "k"));
    EXPECT_EQ(get("A", "k"), Json("undefined"));
    EXPECT_EQ(bench.storage->count(Browser::chrome), 1u);

    // Refused with the reason: a value over the cap, an empty, overlong or control-character key; without a key or
    // a value the message is not a write at all.
    struct Case {
        Json param;
        Json reply;
    };
    const std::vector<Case> refused{
        {Json{{"key", "n"}, {"value", std::string(BrowserAgent::kMaxStoredValue, 'x')}},
         Json{{"error", "valueTooLarge"}}},
        {Json{{"key", ""}, {"value", 1}}, Json{{"error", "invalidKey"}}},
        {Json{{"key", std::string(BrowserAgent::kMaxStorageKey + 1, 'k')}, {"value", 1}},
         Json{{"error", "invalidKey"}}},
        {Json{{"key", "a\nb"}, {"value", 1}}, Json{{"error", "invalidKey"}}},
        {Json{{"key", "n"}}, kNoReply},
        {Json{{"value", 1}}, kNoReply},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.param.dump().substr(0, 60));
        EXPECT_EQ(set("A", c.param), c.reply);
        EXPECT_EQ(bench.storage->count(Browser::chrome), 1u);
    }
    EXPECT_EQ(get("A", std::string(BrowserAgent::kMaxStorageKey + 1, 'k')), Json("undefined"));

    // Past the bound on the number of values; a value replaced in place still goes.
    const auto &limits = bench.storage->limits();
    for (std::size_t i = 1; i < limits.values; ++i) {
        EXPECT_EQ(set("A", Json{{"key", "v" + std::to_string(i)}, {"value", i}}), kNoReply);
    }
    EXPECT_EQ(set("A", Json{{"key", "one more"}, {"value", 1}}), (Json{{"error", "storageFull"}}));
    EXPECT_EQ(set("A", Json{{"key", "o"}, {"value", 2}}), kNoReply);
    EXPECT_EQ(get("A", "o"), Json(2));
    // Past the bound on bytes, in Firefox's storage, which the full Chrome one leaves alone.
    const std::string quarter(limits.bytes / 4, 'x');
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(set("B", Json{{"key", "q" + std::to_string(i)}, {"value", quarter}}), kNoReply);
    EXPECT_EQ(set("B", Json{{"key", "q3"}, {"value", quarter}}), (Json{{"error", "storageFull"}}));
    EXPECT_EQ(bench.storage->count(Browser::firefox), 3u);
}

TEST(HelperBrowserAgent, StorageWritesWaitingOnTheirQueueKeepNoOtherCommandWaiting) {
    AgentBench bench;
    bench.holdStorage = true;
    bench.start(VaultStatus::unlocked);
    for (int i = 0; i < 500; ++i) {
        bench.deliver("A", AgentBench::command("storageSet", Json{{"key", "k" + std::to_string(i)}, {"value", i}},
                                               "s" + std::to_string(i)));
    }
    bench.deliver("B", AgentBench::command("getAppStatus"));
    EXPECT_EQ(bench.resultsTo("B"), (std::vector<Json>{Json{{"paired", true}, {"locked", false}}}));
    EXPECT_TRUE(bench.resultsTo("A").empty());
    EXPECT_EQ(bench.storageQueue->pendingCount(), 500u);

    // Once they run, every write past the bound is answered with the refusal, in order.
    bench.holdStorage = false;
    bench.run();
    const std::size_t bound = bench.storage->limits().values;
    const auto sent = bench.messenger->sentTo("A");
    ASSERT_EQ(sent.size(), 500 - bound);
    EXPECT_EQ(sent.front()["requestId"], "s" + std::to_string(bound));
    EXPECT_EQ(sent.back()["requestId"], "s499");
    for (const Json &reply : sent) EXPECT_EQ(reply["result"], (Json{{"error", "storageFull"}}));
    EXPECT_EQ(bench.storage->count(Browser::chrome), bound);
}

TEST(HelperBrowserAgent, ClicksBuildThePopupAndWidgetArguments) {
    struct Case {
        Json param;
        std::optional<std::string> popupQuery;
        std::string widgetQuery;
        std::optional<FieldType> popupField;
        FieldType widgetField;
    };
    const std::vector<Case> cases{
        {Json{{"query", ""}}, std::nullopt, "", std::nullopt, FieldType::unknown},
        {Json{{"query", "a.example,b.example"}, {"fieldType", "cc_number"}}, "a.example,b.example",
         "a.example,b.example", FieldType::ccNumber, FieldType::ccNumber},
        {Json{{"fieldType", "email"}}, std::nullopt, "", std::nullopt, FieldType::unknown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.param.dump());
        AgentBench bench;
        bench.start(VaultStatus::unlocked);
        bench.deliver("A", AgentBench::command("extensionClicked", c.param));
        bench.deliver("B", AgentBench::command("fieldClicked", c.param));
        ASSERT_EQ(bench.events->extensionOpens.size(), 1u);
        ASSERT_EQ(bench.events->widgetOpens.size(), 1u);
        EXPECT_EQ(bench.events->extensionOpens[0].query, c.popupQuery);
        EXPECT_EQ(bench.events->extensionOpens[0].fieldType, c.popupField);
        EXPECT_FALSE(bench.events->extensionOpens[0].shouldNotifyOnDismiss);
        EXPECT_EQ(bench.events->widgetOpens[0].query, c.widgetQuery);
        EXPECT_EQ(bench.events->widgetOpens[0].fieldType, c.widgetField);
        EXPECT_EQ(bench.interactions, 2);
    }

    AgentBench bench;
    bench.start(VaultStatus::unlocked);
    const Json param{{"time", 1234},
                     {"browser", "Firefox"},
                     {"windowPosition", {{"left", 10}, {"top", 20}, {"width", 800}, {"height", 600}, {"topBar", 24}}},
                     {"position", {{"width", 30}, {"height", 40}}},
                     {"screen", {{"width", 1920}, {"height", 1080}}}};
    bench.deliver("A", AgentBench::command("extensionClicked", param));
    const auto &open = bench.events->extensionOpens.at(0);
    EXPECT_EQ(open.timestamp, 1234);
    EXPECT_EQ(open.browser, Browser::firefox);
    EXPECT_EQ(open.window, (hearthcore::ScreenRect{{10, 20}, {800, 600}}));
    EXPECT_EQ(open.position, (hearthcore::ScreenRect{{0, 0}, {30, 40}}));
    EXPECT_EQ(open.menuBarHeight, 24);
    EXPECT_EQ(open.mouseLocation, (hearthcore::ScreenPoint{5, 6}));
    ASSERT_TRUE(open.widgetOpenArgs.has_value());
    EXPECT_EQ(open.widgetOpenArgs->screen, (hearthcore::ScreenSize{1920, 1080}));
    // Without a time, the current one in milliseconds; without "param", no widget arguments at all.
    bench.deliver("A", AgentBench::command("extensionClicked"));
    const double now = static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    EXPECT_NEAR(bench.events->extensionOpens.at(1).timestamp, now, 60'000);
    EXPECT_FALSE(bench.events->extensionOpens.at(1).widgetOpenArgs.has_value());
    bench.deliver("B", AgentBench::command("fieldClicked"));
    EXPECT_TRUE(bench.events->widgetOpens.empty());
}

// A submitted login: which stored login it is compared with, and what the comparison leads to.
TEST(HelperBrowserAgent, ASubmittedLoginIsComparedWithItsStoredOneAndDecided) {
    using hearthcore::testing::makeLogin;
    auto stored = makeLogin({.name = "Bank", .username = "me", .website = "bank.example"});
    auto other = makeLogin({.name = "Bank 2", .username = "you", .website = "bank.example"});
    auto captured = makeLogin({.name = "Bank", .username = "me", .website = "bank.example"});
    auto merged = makeLogin({.name = "Bank", .username = "me", .website = "bank.example"});

    struct Lookup {
        Json param;
        std::vector<std::string> lookups;
        hearthcore::LoginItemPtr comparedWith;
    };
    const std::vector<Lookup> lookups{
        {Json{{"uuid", stored->uuid()}}, {"uuid " + stored->uuid()}, stored},
        {Json{{"uuid", "gone"}, {"keyGenerator", "kg"}}, {"uuid gone", "keyGenerator kg"}, stored},
        {Json{{"uuid", "gone"}}, {"uuid gone"}, nullptr},
        {Json{{"website", "bank.example"}}, {"search bank.example"}, stored},
    };
    for (const Lookup &c : lookups) {
        SCOPED_TRACE(c.param.dump());
        AgentBench bench;
        bench.items[stored->uuid()] = stored;
        bench.searchResults = {std::make_shared<hearthcore::SearchItemResult>(other, 9),
                               std::make_shared<hearthcore::SearchItemResult>(stored, 5)};
        bench.capturedLogin = captured;
        bench.start(VaultStatus::unlocked);
        bench.deliver("A", AgentBench::command("updateVaultItem", c.param));
        EXPECT_EQ(bench.lookups, c.lookups);
        ASSERT_EQ(bench.comparedWith.size(), 1u);
        EXPECT_EQ(bench.comparedWith[0], c.comparedWith);
        EXPECT_EQ(bench.captured.at(0).value("vaultUuid", ""), "MAIN");
        EXPECT_EQ(bench.capturedKnown.at(0), c.param.contains("uuid"));
    }

    struct Decision {
        const char *name;
        bool updated, old, browser;
        BrowserUpdate should;
        std::size_t conflicts, creations, saves;
    };
    const std::vector<Decision> decisions{
        {"a changed password asks", true, true, true, BrowserUpdate::prompt, 1, 0, 0},
        {"a moved login page is kept silently", true, true, true, BrowserUpdate::silent, 0, 0, 1},
        {"nothing new", true, true, true, BrowserUpdate::no, 0, 0, 0},
        {"a new login offers to save", false, false, true, BrowserUpdate::no, 0, 1, 0},
        {"silent without a merge does nothing", false, true, true, BrowserUpdate::silent, 0, 0, 0},
    };
    for (const Decision &d : decisions) {
        SCOPED_TRACE(d.name);
        AgentBench bench;
        bench.capturedLogin = captured;
        bench.answerWithBrowserItem = false;
        bench.response.updatedItem = d.updated ? merged : nullptr;
        bench.response.oldItem = d.old ? stored : nullptr;
        bench.response.browserItem = d.browser ? captured : nullptr;
        bench.response.shouldUpdate = d.should;
        bench.start(VaultStatus::unlocked);
        bench.deliver(
            "A", AgentBench::command("updateVaultItem", Json{{"website", "bank.example"}, {"browser", "Firefox"}}));
        EXPECT_EQ(bench.events->conflicts.size(), d.conflicts);
        EXPECT_EQ(bench.events->creations.size(), d.creations);
        ASSERT_EQ(bench.saved.size(), d.saves);
        if (d.saves) {
            EXPECT_EQ(bench.saved[0].first, merged);
            EXPECT_EQ(bench.saved[0].second, stored);
        }
        if (d.conflicts) {
            EXPECT_EQ(bench.events->conflicts[0].browser, Browser::firefox);
        }
        EXPECT_TRUE(bench.messenger->sent.empty());
    }
}

// ---- Filling

struct FillBench : AgentBench {
    FillBench() {
        using hearthcore::testing::makeLogin;
        login =
            makeLogin({.name = "Bank", .username = "me", .website = "bank.example", .loginUrl = "bank.example/login"});
        loginContents[login->uuid()] = Json{{"password", "s3cret"}, {"otp", "JBSWY3DPEHPK3PXP"}};
        hosts->answer("bank.example/login", "https://bank.example/login", hearthcore::HostMatchType::match);
        hosts->answer("bank.example", "https://bank.example/login", hearthcore::HostMatchType::match);
    }
    hearthcore::Result<hearthcore::Unit> fill(const hearthcore::VaultItemRef &item, std::optional<std::string> query) {
        auto done = agent->fillVaultItem(item, std::move(query));
        run();
        EXPECT_TRUE(done.isCompleted());
        return done.isCompleted() ? *done.result()
                                  : hearthcore::Result<hearthcore::Unit>(hearthcore::SharedError::expectedError());
    }
    std::shared_ptr<hearthcore::LoginItem> login;
};

TEST(HelperBrowserAgent, FillMessagesCarryTheItemAndWhetherThePageMatches) {
    struct Case {
        const char *name;
        std::optional<std::string> query;
        std::string command;
        std::string queryMatch;
        std::size_t whitelist;
    };
    const std::vector<Case> cases{
        {"a page of the login", "https://other.example,https://bank.example/login", "fillVaultItem",
         "https://bank.example/login", 2},
        {"another page", "https://other.example", "openAndFillVaultItem", "", 0},
        {"no page", std::nullopt, "openAndFillVaultItem", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FillBench bench;
        bench.start(VaultStatus::unlocked);
        bench.deliver("A", AgentBench::command("extensionClicked", Json::object()));
        ASSERT_TRUE(bench.fill(bench.login, c.query).isSuccess());
        const auto sent = bench.messenger->sentTo("A");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_FALSE(sent[0].contains("requestId"));
        const Json &result = sent[0]["result"];
        EXPECT_EQ(result["command"], c.command);
        const Json &param = result["param"];
        EXPECT_EQ(param["uuid"], bench.login->uuid().str());
        EXPECT_EQ(param["itemUuid"], bench.login->itemUuid().str());
        EXPECT_EQ(param["vaultUuid"], "vault");
        EXPECT_EQ(param["keyGenerator"], "kg");
        EXPECT_EQ(param["previousUuid"], "");
        EXPECT_EQ(param["metadata"]["username"], "me");
        EXPECT_EQ(param["content"], (Json{{"password", "s3cret"}}));
        EXPECT_EQ(param["queryMatch"], c.queryMatch);
        EXPECT_EQ(param["whitelistMatch"].size(), c.whitelist);
    }

    FillBench bench;
    bench.start(VaultStatus::unlocked);
    bench.deliver("A", AgentBench::command("extensionClicked", Json::object()));
    auto card = hearthcore::testing::makeCard("Visa", "4111");
    ASSERT_TRUE(bench.fill(card, "https://bank.example/login").isSuccess());
    const Json result = bench.resultsTo("A").at(0);
    EXPECT_EQ(result["command"], "fillVaultItem");
    EXPECT_EQ(result["param"]["content"]["number"], "4111111111111111");
    EXPECT_FALSE(result["param"].contains("queryMatch"));
    // A card fill copies no code.
    EXPECT_TRUE(bench.clipboard.empty());

    for (const hearthcore::VaultItemRef &item :
         {hearthcore::VaultItemRef(hearthcore::testing::makeNote("Note", "hint")),
          hearthcore::VaultItemRef(hearthcore::testing::makeLogin({.name = "No address"})),
          hearthcore::VaultItemRef(hearthcore::testing::makeLogin({.name = "Bad", .website = "invalid.example"}))}) {
        auto failed = bench.fill(item, std::nullopt);
        ASSERT_TRUE(failed.hasError());
        EXPECT_EQ(failed.error().area<BrowserAgentError>(), BrowserAgentError::autofillError);
    }
    EXPECT_EQ(bench.resultsTo("A").size(), 1u);
}

TEST(HelperBrowserAgent, ADeliveredLoginFillCopiesItsTwoStepCode) {
    FillBench bench;
    bench.start(VaultStatus::unlocked);
    bench.deliver("A", AgentBench::ready("Chrome"));
    ASSERT_TRUE(bench.fill(bench.login, "https://bank.example/login").isSuccess());
    EXPECT_EQ(bench.resultsTo("A").size(), 1u);
    EXPECT_EQ(bench.clipboard, std::vector<std::string>{"123456"});
    EXPECT_EQ(bench.notices, std::vector<std::string>{"Bank two-step code / Copied to clipboard"});
}

TEST(HelperBrowserAgent, AFillNoBrowserTakesIsHeldForItsBrowserAndWipedAfterThirtySeconds) {
    FillBench bench;
    bench.start(VaultStatus::unlocked);
    ASSERT_TRUE(bench.fill(bench.login, std::nullopt).isSuccess());
    EXPECT_EQ(bench.opened, std::vector<std::string>{"https://bank.example/login"});
    EXPECT_EQ(bench.agent->heldFillCount(), 1u);

    // Another browser saying "ready" gets nothing, nor one that names no browser of ours at the top level.
    bench.advance(10);
    bench.deliver("B", AgentBench::ready("Firefox"));
    EXPECT_TRUE(bench.messenger->sentTo("B").empty());
    bench.messenger->open.insert("D");
    bench.deliver("D", AgentBench::command("ready", Json{{"browser", "Chrome"}}));
    bench.deliver("D", AgentBench::ready("Opera"));
    EXPECT_TRUE(bench.messenger->sentTo("D").empty());
    // The browser the page opened in gets it, once.
    bench.deliver("A", AgentBench::ready("Chrome"));
    ASSERT_EQ(bench.resultsTo("A").size(), 1u);
    EXPECT_EQ(bench.resultsTo("A")[0]["param"]["content"]["password"], "s3cret");
    bench.deliver("A", AgentBench::ready("Chrome"));
    EXPECT_EQ(bench.resultsTo("A").size(), 1u);

    // Held again (the connection is gone), then wiped by its timer before anyone is ready.
    bench.messenger->open.erase("A");
    bench.deliver("C", AgentBench::command("extensionClicked", Json::object()));
    bench.messenger->open.erase("C");
    ASSERT_TRUE(bench.fill(bench.login, std::nullopt).isSuccess());
    EXPECT_EQ(bench.agent->heldFillCount(), 1u);
    bench.advance(29.9);
    EXPECT_EQ(bench.agent->heldFillCount(), 1u);
    bench.advance(0.2);
    EXPECT_EQ(bench.agent->heldFillCount(), 0u);
    bench.messenger->open.insert("A");
    bench.deliver("A", AgentBench::ready("Chrome", "r2"));
    EXPECT_EQ(bench.resultsTo("A").size(), 1u);
    EXPECT_TRUE(bench.clipboard.empty());
}

TEST(HelperBrowserAgent, OnlyHttpAndHttpsAddressesAreOpened) {
    struct Case {
        std::optional<std::string> loginUrl;
        std::optional<std::string> website;
        std::optional<std::string> opened;
    };
    const std::vector<Case> cases{
        {"bank.example/login", "bank.example", "https://bank.example/login"},
        {std::nullopt, "HTTP://Bank.example/", "HTTP://Bank.example/"},
        {"https://bank.example/a b", std::nullopt, std::nullopt},
        {"javascript:alert(1)", std::nullopt, std::nullopt},
        {"file:///etc/passwd", std::nullopt, std::nullopt},
        {"ftp://bank.example", std::nullopt, std::nullopt},
        {"httpx://bank.example", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.loginUrl.value_or(c.website.value_or("")));
        FillBench bench;
        bench.defaultBrowser = std::nullopt;
        bench.start(VaultStatus::unlocked);
        auto item = hearthcore::testing::makeLogin(
            {.name = "X", .website = c.website.value_or("x.example"), .loginUrl = c.loginUrl});
        bench.loginContents[item->uuid()] = Json{{"password", "p"}};
        ASSERT_TRUE(bench.fill(item, std::nullopt).isSuccess());
        EXPECT_EQ(bench.opened, c.opened ? std::vector<std::string>{*c.opened} : std::vector<std::string>{});
        // Without a supported default browser nobody would take a held fill.
        EXPECT_EQ(bench.agent->heldFillCount(), 0u);
    }
    // A card has no address: the extension's install page opens.
    FillBench bench;
    bench.start(VaultStatus::unlocked);
    ASSERT_TRUE(bench.fill(hearthcore::testing::makeCard("Visa", "4111"), std::nullopt).isSuccess());
    EXPECT_EQ(bench.opened, std::vector<std::string>{"install page"});
}

TEST(HelperBrowserAgent, AFilledPasswordGoesToTheLastClickAndReportsTheSend) {
    FillBench bench;
    bench.start(VaultStatus::locked);
    auto before = bench.agent->fillPassword("pw");
    bench.run();
    ASSERT_TRUE(before.isCompleted());
    EXPECT_EQ(before.result()->error().area<BrowserAgentError>(), BrowserAgentError::noBrowserOpened);

    // A click while locked is the connection too.
    bench.deliver("B", AgentBench::command("fieldClicked", Json::object()));
    auto sent = bench.agent->fillPassword("pw");
    bench.run();
    ASSERT_TRUE(sent.isCompleted());
    EXPECT_TRUE(sent.result()->isSuccess());
    EXPECT_EQ(bench.resultsTo("B"),
              (std::vector<Json>{Json{{"command", "fillPassword"}, {"param", {{"password", "pw"}}}}}));

    bench.messenger->open.erase("B");
    auto gone = bench.agent->fillPassword("pw");
    bench.run();
    EXPECT_EQ(gone.result()->error().area<BrowserAgentError>(), BrowserAgentError::noBrowserOpened);
    bench.messenger->failWith = hearthcore::SharedError::browserAgentError(BrowserAgentError::socketWriteFailure);
    auto failed = bench.agent->fillPassword("pw");
    bench.run();
    EXPECT_EQ(failed.result()->error().area<BrowserAgentError>(), BrowserAgentError::socketWriteFailure);
}

}  // namespace
