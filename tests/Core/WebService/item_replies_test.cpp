// The vault, item and token endpoints over a loopback server that answers what each case needs: the request
// bodies of uploads, and how batch, export, sync, vault, key-set and token replies that a server should never send
// are refused or reported. Also the readers that need no server: HTTP dates and the public suffix list check.
#include <gtest/gtest.h>

#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Platform/AppInfo.h"
#include "Hearthcore/Core/WebService/BatchReply.h"
#include "Hearthcore/Core/WebService/SyncListsReply.h"
#include "tests/Core/WebService/allocation_meter.h"
#include "tests/Core/WebService/api_client_support.h"

using namespace hearthcore;
using namespace wstest;

namespace {

// A sync list reply with `entries` copies of `entry` in "vaultItems".
std::string syncList(std::size_t entries, const std::string &entry) {
    std::string text = R"({"deletedVaultItems":[],"vaultItems":[)";
    text.reserve(entries * (entry.size() + 1) + 64);
    for (std::size_t i = 0; i < entries; ++i) {
        if (i > 0) text += ',';
        text += entry;
    }
    return text + "]}";
}

class ScriptedReplies : public ::testing::Test {
protected:
    void SetUp() override {
        c.store.encryption->core.initializeTransportNonces(std::string());
        ASSERT_TRUE(c.info
                        ->persistAccountInfo("me@example.com", "dev-1", "cookie-1", peer.transportKey(), std::nullopt,
                                             std::nullopt)
                        .isSuccess());
        c.tle->initialize(c.store.encryption, c.info, nullptr, peer.transportKey(), "dev-1", "cookie-1");
    }

    // Every call is answered with this sealed status and body.
    void answer(int status, std::string body, Json extraHeaders = Json::object()) {
        server.setHandler([status, body, extraHeaders](const EnvelopeCall &) {
            EnvelopeReply r;
            r.headers = Json{{"status", std::to_string(status)}, {"path", "/"}};
            for (const auto &[k, v] : extraHeaders.items()) r.headers[k] = v;
            r.body = body;
            return r;
        });
    }

    LoginItemPtr login(const std::string &name, const std::optional<std::string> &otp,
                       const LoginItemPtr &old = nullptr) {
        return await(
                   c.logins->newLoginItem("pw", otp, std::nullopt, std::make_shared<LoginItemMetadata>(name), "V", old))
            .value();
    }

    // An item object as the web service sends it.
    Json storedObject(const std::string &uuid) {
        Json object = await(c.vaultItems->toDictionary(*login("stored", std::nullopt))).value();
        object["uuid"] = uuid;
        object["dateSynced"] = 1700000000000;
        return object;
    }

    ServerPeer peer;
    EnvelopeServer server{peer};
    Client c{loopbackSettings(server.root())};
};

TEST_F(ScriptedReplies, UploadsSendTheServerObjectAndTakeTheStoredItem) {
    LoginItemPtr fresh = login("fresh", "JBSWY3DP");
    answer(200, storedObject("S1").dump());  // no request id in the reply
    Result<PostedVaultItem> first = await(c.client->postVaultItem(fresh));
    ASSERT_TRUE(first.isSuccess()) << first.error().name();
    EXPECT_EQ(first.value().item->uuid(), "S1");
    EXPECT_EQ(first.value().requestId, fresh->uuid());

    LoginItemPtr stored = std::dynamic_pointer_cast<LoginItem>(first.value().item);
    answer(200, storedObject("S2").dump(), Json{{"quenlock-request-id", "R-2"}});
    Result<PostedVaultItem> second = await(c.client->postVaultItem(login("revision", "", stored)));
    ASSERT_TRUE(second.isSuccess()) << second.error().name();
    EXPECT_EQ(second.value().requestId, "R-2");

    auto calls = server.calls();
    ASSERT_EQ(calls.size(), 2u);
    Json newBody = Json::parse(calls[0].bodyPart->message), revisionBody = Json::parse(calls[1].bodyPart->message);
    EXPECT_EQ(calls[0].headerBlock["uri"], "/vaultitem");
    EXPECT_EQ(calls[0].headerBlock["quenlock-request-id"], fresh->uuid().str());
    EXPECT_FALSE(newBody.contains("uuid"));
    EXPECT_FALSE(newBody.contains("itemUuid"));
    EXPECT_EQ(newBody.value("versionMinimum", ""), AppInfo::get2FACutoffVersion());
    EXPECT_FALSE(revisionBody.contains("uuid"));
    EXPECT_EQ(revisionBody.value("itemUuid", ""), stored->itemUuid());
    EXPECT_EQ(revisionBody.value("previousUuid", ""), "S1");
    EXPECT_FALSE(revisionBody.contains("versionMinimum"));  // an empty secret sets no floor
}

TEST_F(ScriptedReplies, BatchRepliesKeepEveryFailureAsAnError) {
    const std::string good = Json{{"status", 200}, {"body", storedObject("B1")}}.dump();
    Json moved = storedObject("B1"), renamed = storedObject("B7");
    moved["vaultUuid"] = "W";
    Json mistyped = storedObject("B1");
    mistyped["dateSynced"] = "1700000000000";
    struct Row {
        const char *name;
        std::string reply;
        std::size_t asked;
        bool fails;
        std::size_t items, errors;
    };
    const std::vector<Row> rows = {
        {"not a list", R"({"status":200})", 1, true, 0, 0},
        {"more sub-responses than asked", "[" + good + "," + good + "]", 1, true, 0, 0},
        {"a sub-response without a body", R"([{"status":200}])", 1, false, 0, 1},
        {"built, too old, not an object", "[" + good + R"(,{"status":400,"body":{}},7])", 3, false, 1, 1},
        {"refused and without a status", R"([{"status":404,"body":{}},{"body":{}}])", 2, false, 0, 2},
        {"a body that builds no item", R"([{"status":200,"body":{"uuid":"x"}}])", 1, false, 0, 1},
        {"sub-responses missing", "[" + good + "]", 3, false, 1, 2},
        // Every item must be one that was asked for, in the vault it was asked in, once.
        {"moved to another vault", Json::array({Json{{"status", 200}, {"body", moved}}}).dump(), 1, false, 0, 1},
        {"under another uuid", Json::array({Json{{"status", 200}, {"body", renamed}}}).dump(), 1, false, 0, 1},
        {"sent twice", "[" + good + "," + good + "]", 2, false, 1, 1},
        // A mistyped field is an error of the item, never an item without that field.
        {"a sync date of the wrong type", Json::array({Json{{"status", 200}, {"body", mistyped}}}).dump(), 1, false, 0,
         1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        answer(200, row.reply);
        std::vector<BatchItemRequest> asked(row.asked, BatchItemRequest{"B1", "V"});
        if (row.asked == 2) asked[1].uuid = "B2";
        Result<VaultItemsBatch> r = await(c.client->getVaultItemsInBatch(asked));
        ASSERT_EQ(r.hasError(), row.fails);
        if (row.fails) {
            EXPECT_EQ(r.error().errorCase(), SharedErrorCase::generalError);
            continue;
        }
        EXPECT_EQ(r.value().items.size(), row.items);
        EXPECT_EQ(r.value().errors.size(), row.errors);
    }
    Json sent = Json::parse(server.calls().back().bodyPart->message);
    EXPECT_EQ(sent[0], (Json{{"to", "/vaultitem/batch"},
                             {"method", "POST"},
                             {"body", {{"uuid", "B1"}, {"vaultUuid", "V"}}},
                             {"id", "B1"}}));
}

TEST_F(ScriptedReplies, RepliesThatAreNotWhatTheCallReadsAreRefused) {
    auto failsWithOther = [](const auto &result) {
        return result.hasError() && apiErrorOf(result.error()) == ApiError::other;
    };
    const std::string keySet =
        R"({"pk":"cGs=","skencrypted":{"data":"c2s="},"symencrypted":{"data":"c3lt"},"work_factors":{"opslimit":1}})";

    answer(500, R"([{"uuid":"A"}])");
    EXPECT_TRUE(failsWithOther(await(c.client->getExportableItems("V", {"A"}))));
    answer(200, R"({"uuid":"A"})");
    EXPECT_TRUE(failsWithOther(await(c.client->getExportableItems("V", {"A"}))));
    answer(200, R"([{"uuid":"A"},{"uuid":"B"}])");
    EXPECT_TRUE(failsWithOther(await(c.client->getExportableItems("V", {"A"}))));  // more than asked
    answer(200, R"([{"uuid":"A"}])");
    EXPECT_TRUE(await(c.client->getExportableItems("V", {"A"})).isSuccess());
    answer(200, R"([{"uuid":"A"}])");
    auto shortReply = await(c.client->getExportableItems("V", {"A", "B", "C"}));  // fewer than asked
    ASSERT_TRUE(shortReply.hasError());
    EXPECT_EQ(shortReply.error().message(), "The web service gave 1 of the 3 items asked for; nothing was exported");

    answer(500, keySet);
    EXPECT_TRUE(failsWithOther(await(c.client->getKeyPair("dev-9"))));
    answer(200, R"({"error":"not found"})");
    EXPECT_TRUE(failsWithOther(await(c.client->getKeyPair("dev-9"))));
    answer(200, keySet);
    ASSERT_TRUE(await(c.client->getKeyPair("dev-9")).isSuccess());
    EXPECT_EQ(server.calls().back().headerBlock["quenlock-device-id"], "dev-9");  // the given id, not the stored

    answer(200, R"({"token":"t"})");
    EXPECT_TRUE(failsWithOther(await(c.client->getLoginToken())));
    answer(500, R"("t")");
    EXPECT_TRUE(failsWithOther(await(c.client->getLoginToken())));
    answer(200, R"("t0k3n")");
    EXPECT_EQ(await(c.client->getLoginToken()).value().str(), "t0k3n");

    answer(200, "[]");
    EXPECT_TRUE(failsWithOther(await(c.client->getVaults())));
    answer(200, R"([{"vaults":[]}])");
    EXPECT_TRUE(await(c.client->getVaults()).value().empty());
    answer(200, R"([{"vaults":[{"name":"n"}]}])");  // a vault without its uuid
    EXPECT_TRUE(failsWithOther(await(c.client->getVaults())));

    answer(200,
           R"({"vaultItems":[{"uuid":"A"},{"uuid":"B","shouldBeRevealed":false}],"deletedVaultItems":[{"uuid":"C"}]})");
    Result<SyncVaultResponse> lists = await(c.client->syncVault("V"));
    ASSERT_TRUE(lists.isSuccess());
    ASSERT_EQ(lists.value().itemsList.size(), 2u);
    EXPECT_TRUE(lists.value().itemsList[0].shouldBeRevealed);
    EXPECT_FALSE(lists.value().itemsList[1].shouldBeRevealed);
    ASSERT_EQ(lists.value().deleteList.size(), 1u);
    EXPECT_EQ(lists.value().deleteList[0].vaultUuid, "V");
    for (const char *reply : {R"({"vaultItems":[]})", R"({"vaultItems":[{"id":"A"}],"deletedVaultItems":[]})"}) {
        SCOPED_TRACE(reply);
        answer(200, reply);
        EXPECT_TRUE(failsWithOther(await(c.client->syncVault("V"))));
    }

    answer(204, "");
    EXPECT_TRUE(failsWithOther(await(c.client->deleteVaultItem("A", "V"))));
}

// Sync lists are read as they are parsed and refused past their limits; a hostile list of a million entries
// costs no more memory than a legitimate list at the limit.
TEST_F(ScriptedReplies, SyncListsAreBoundedBeforeTheyAreRead) {
    for (const char *reply : {
             R"({"vaultItems":[],"deletedVaultItems":[],"vaultItems":[]})",  // a list twice
             R"({"vaultItems":[{"uuid":7}],"deletedVaultItems":[]})",
             R"({"vaultItems":[{"uuid":["A"]}],"deletedVaultItems":[]})",
             R"({"vaultItems":["A"],"deletedVaultItems":[]})",
             R"({"vaultItems":{},"deletedVaultItems":[]})",
             R"([{"vaultItems":[],"deletedVaultItems":[]}])",
             R"({"vaultItems":[],"deletedVaultItems":[{"uuid":"A"}]} trailing)",
         }) {
        SCOPED_TRACE(reply);
        answer(200, reply);
        Result<SyncVaultResponse> r = await(c.client->syncVault("V"));
        ASSERT_TRUE(r.hasError());
        EXPECT_EQ(apiErrorOf(r.error()), ApiError::other);
    }
    // Keys and values the reader does not know are passed over, however nested.
    answer(200, R"({"x":{"vaultItems":[1]},"vaultItems":[{"uuid":"A","shouldBeRevealed":{"y":[]},"z":[{}]}],)"
                R"("deletedVaultItems":[{"uuid":"B","shouldBeRevealed":false}]})");
    Result<SyncVaultResponse> tolerant = await(c.client->syncVault("V"));
    ASSERT_TRUE(tolerant.isSuccess());
    ASSERT_EQ(tolerant.value().itemsList.size(), 1u);
    EXPECT_TRUE(tolerant.value().itemsList[0].shouldBeRevealed);
    EXPECT_EQ(tolerant.value().deleteList[0].uuid, "B");

    // Past the limit the reply is refused as it is read: the envelope hands the text on unparsed, and the reader
    // stops at the first entry too many, so the call costs a few copies of the reply's bytes, not a document.
    const std::string past = syncList(kMaxSyncEntries + 1, R"({"uuid":"1"})");
    const std::size_t bytes = past.size();
    const std::size_t before = allocations::current();
    answer(200, past);
    allocations::resetPeak();
    Result<SyncVaultResponse> refused = await(c.client->syncVault("V"));
    const std::size_t cost = allocations::peak() - before;
    ASSERT_TRUE(refused.hasError());
    EXPECT_EQ(apiErrorOf(refused.error()), ApiError::other);
    // A few copies of the bytes (the server's are counted here too) and the entries read up to the limit; read as
    // a document first, the same reply cost more than twice that.
    const std::size_t budget = 12 * bytes + 2 * kMaxSyncEntries * sizeof(SyncVaultResponse::Item);
    EXPECT_LE(cost, budget) << "peak " << cost / 1000 << " kB for a reply of " << bytes / 1000 << " kB";
}

// The calls of one account share one session: many calls, direct and through the envelope, make one TLS
// handshake. A logout and a change of account start a new session.
TEST_F(ScriptedReplies, OneAccountMakesOneConnectionForAllItsCalls) {
    server.setHandler([](const EnvelopeCall &call) {
        EnvelopeReply r;
        const std::string uri = call.headerBlock.value("uri", "");
        r.body = uri.rfind("/groups", 0) == 0 ? R"([{"vaults":[{"uuid":"V","name":"Main","dateSynced":1}]}])"
                                              : R"({"vaultItems":[],"deletedVaultItems":[]})";
        return r;
    });
    server.http().Get("/user/loginChanged", [](const httplib::Request &, httplib::Response &res) { res.status = 200; });
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(await(c.client->syncVault("V")).isSuccess());
        ASSERT_TRUE(await(c.client->getVaults()).isSuccess());
    }
    ASSERT_TRUE(await(c.client->loginChanged()).isSuccess());
    std::vector<Future<SyncVaultResponse>> together;
    for (int i = 0; i < 4; ++i) together.push_back(c.client->syncVault("V"));
    for (auto &f : together) ASSERT_TRUE(await(f).isSuccess());
    EXPECT_LE(server.handshakes(), 4) << "at most one connection per call in flight at once";
    const int first = server.handshakes();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(await(c.client->syncVault("V")).isSuccess());
    EXPECT_EQ(server.handshakes(), first) << "the kept connections serve the later calls";

    // A logout closes the connections.
    c.client->invalidateSession();
    ASSERT_TRUE(await(c.client->syncVault("V")).isSuccess());
    EXPECT_EQ(server.handshakes(), first + 1);
    // Another account (another device id) gets a session of its own.
    ASSERT_TRUE(c.info
                    ->persistAccountInfo("you@example.com", "dev-2", "cookie-2", peer.transportKey(), std::nullopt,
                                         std::nullopt)
                    .isSuccess());
    ASSERT_TRUE(await(c.client->syncVault("V")).isSuccess());
    EXPECT_EQ(server.handshakes(), first + 2);
    ASSERT_TRUE(await(c.client->syncVault("V")).isSuccess());
    EXPECT_EQ(server.handshakes(), first + 2);
}

TEST_F(ScriptedReplies, OnlyTheAnalyticsPostPassesAFailureOfTheEnvelopeThrough) {
    server.setHandler([](const EnvelopeCall &) {
        EnvelopeReply r;
        r.plain = true;  // no sealed headers: the envelope cannot open the reply
        r.plainBody = "<html>maintenance</html>";
        return r;
    });
    Result<Unit> analytics = await(c.client->postOrvenelEvent(Json{{"type", "FEATURE_USED"}}, true));
    ASSERT_TRUE(analytics.hasError());
    EXPECT_EQ(analytics.error().errorCase(), SharedErrorCase::tleError);
    Result<Unit> health = await(c.client->postEvent(Json{{"type", "CLIENT_EVENT"}}));
    ASSERT_TRUE(health.hasError());
    EXPECT_EQ(apiErrorOf(health.error()), ApiError::other);
}

TEST_F(ScriptedReplies, QueryValuesArePercentEncoded) {
    answer(200, R"({"vaultItems":[],"deletedVaultItems":[]})");
    ASSERT_TRUE(await(c.client->syncVault("a+b/c=d&e")).isSuccess());
    EXPECT_EQ(server.calls().back().headerBlock["uri"], "/vault/sync?vaultUuid=a%2Bb%2Fc%3Dd%26e");
    answer(200, "{}");
    ASSERT_TRUE(await(c.client->postAchievementObtained("x&y")).isSuccess());
    EXPECT_EQ(server.calls().back().headerBlock["uri"], "/achievements/update?id=x%26y");
}

// What reading a sync list costs: a million entries are refused within what a legitimate list at the limit costs,
// and a text past the byte limit costs nothing at all.
TEST(SyncListsReader, AMillionEntriesCostNoMoreThanALegitimateListAtTheLimit) {
    auto costOf = [](const std::string &text, std::optional<SyncVaultResponse> &out) {
        const std::size_t before = allocations::current();
        allocations::resetPeak();
        out = readSyncLists(text, "V");
        return allocations::peak() - before;
    };
    std::optional<SyncVaultResponse> lists;
    const std::size_t legitimate = costOf(
        syncList(kMaxSyncEntries, R"({"uuid":"0F8E6C9A-2B4D-4E1F-9A3C-5D7B8E9F0A1B","shouldBeRevealed":true})"), lists);
    ASSERT_TRUE(lists);
    EXPECT_EQ(lists->itemsList.size(), kMaxSyncEntries);
    lists.reset();

    const std::string million = syncList(1000000, R"({"uuid":"1234567"})");
    ASSERT_LE(million.size(), kMaxSyncListBytes) << "short enough to be read";
    const std::size_t hostile = costOf(million, lists);
    EXPECT_FALSE(lists);
    EXPECT_LE(hostile, legitimate) << hostile / 1000000 << " MB against " << legitimate / 1000000 << " MB";

    const std::string tooLong = syncList(kMaxSyncListBytes / 8, R"({"uuid":""})");
    ASSERT_GT(tooLong.size(), kMaxSyncListBytes);
    EXPECT_EQ(costOf(tooLong, lists), 0u);
    EXPECT_FALSE(lists);
}

// The lists are JSON as the other replies are: what the JSON reader refuses, such as comments, is refused here too.
TEST(SyncListsReader, OnlyJsonIsRead) {
    const std::string lists = R"({"vaultItems":[{"uuid":"a"}],"deletedVaultItems":[{"uuid":"b"}]})";
    struct Case {
        const char *name;
        std::string text;
        bool read;
    };
    const Case cases[] = {
        {"the lists", lists, true},
        {"a line comment before them", "// note\n" + lists, false},
        {"a block comment inside them", R"({"vaultItems":[/* x */{"uuid":"a"}],"deletedVaultItems":[]})", false},
        {"a comment after them", lists + " // end", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readSyncLists(c.text, "V").has_value(), c.read);
        EXPECT_EQ(!nlohmann::json::parse(c.text, nullptr, false).is_discarded(), c.read);
    }
}

TEST(HTTPDates, TheThreeFormsAreReadWhateverTheLocale) {
    const double expected = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
    for (const char *text :
         {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"}) {
        SCOPED_TRACE(text);
        std::optional<Date> date = ApiClientServiceImpl::parseHTTPDate(text);
        ASSERT_TRUE(date);
        EXPECT_EQ(date->time_since_epoch().count(), expected);
    }
    for (const char *text : {"", "yesterday", "06/11/1994"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ApiClientServiceImpl::parseHTTPDate(text));
    }
}

std::string suffixList(std::size_t rules, bool markers = true) {
    std::string text = markers ? "// ===BEGIN ICANN DOMAINS===\n" : "";
    for (std::size_t i = 0; i < rules; ++i)
        text += "// rule " + std::to_string(i) + "\nsuffix" + std::to_string(i) + "\n";
    if (markers) text += "// ===END ICANN DOMAINS===\n";
    return text;
}

TEST(PublicSuffixListCheck, OnlyAListOfPlausibleSizeWithItsMarkersAndRulesPasses) {
    const std::size_t enough = ApiClientServiceImpl::kMinPublicSuffixRules;
    struct Row {
        const char *name;
        std::string text;
        bool passes;
    };
    const std::vector<Row> rows = {
        {"a list", suffixList(enough), true},
        {"too few rules", suffixList(enough - 1) + std::string(8192, '/') + "\n", false},
        {"no markers", suffixList(enough, false), false},
        {"an error page", "<html><body>Not found</body></html>", false},
        {"too large", suffixList(enough) + std::string(ApiClientServiceImpl::kMaxPublicSuffixListBytes, '/'), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ApiClientServiceImpl::looksLikePublicSuffixList(row.text), row.passes);
    }
}

}  // namespace
