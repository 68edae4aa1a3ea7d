// Vaults and items through the envelope: uploads with revisions, the sync lists, deletes, batches and exports.
#include <gtest/gtest.h>

#include <set>

#include "tests/LocalWebService/service_fixture.h"

namespace lwstest {
namespace {

class VaultTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        start();
        c = account("vault@example.com");
        auto groups = c->call("GET", "/groups");
        EXPECT_EQ(groups.status(), 200);
        vault = groups.json()[0]["vaults"][0]["uuid"];
    }

    Json item(const std::string &metadata, std::optional<std::string> content = "content") const {
        Json j{{"vaultUuid", vault}, {"keyGenerator", "kg-1"}, {"metadata", metadata}};
        if (content) j["encryptedContent"] = *content;
        return j;
    }
    // An upload under the request id of a local row of its own, as the client sends each one.
    Json upload(const Json &body) { return upload(body, "LOCAL-" + std::to_string(++rows)); }
    Json upload(const Json &body, const std::string &request_id) {
        auto r = c->call("POST", "/vaultitem", body, false, {{"quenlock-request-id", request_id}});
        EXPECT_EQ(r.status(), 200);
        EXPECT_EQ(r.headers["quenlock-request-id"], request_id);
        return r.json();
    }
    Json sync() {
        auto r = c->call("GET", "/vault/sync?vaultUuid=" + vault, Json::object(), true);
        EXPECT_EQ(r.status(), 200);
        return r.json();
    }
    static std::set<std::string> uuids(const Json &list) {
        std::set<std::string> out;
        for (const Json &e : list) out.insert(e["uuid"].get<std::string>());
        return out;
    }

    std::unique_ptr<ServiceClient> c;
    std::string vault;
    int rows = 0;
};

TEST_F(VaultTest, SignUpMakesTheDefaultVault) {
    auto groups = c->call("GET", "/groups").json();
    ASSERT_TRUE(groups.is_array());
    ASSERT_EQ(groups[0]["vaults"].size(), 1u);
    const Json &v = groups[0]["vaults"][0];
    EXPECT_TRUE(v["name"].is_string());
    EXPECT_TRUE(v["dateSynced"].is_number_integer());
}

TEST_F(VaultTest, UploadsKeepTheirTextsByteForByteAndRevisionsReplaceTheirPredecessor) {
    const std::string metadata = "{\"ciphertext\":\"a+/=\\u0000\",\"nonce\":\"n\"} é \xF0\x9F\x94\x91";
    Json first = upload(item(metadata));
    EXPECT_NE(first["uuid"], "LOCAL-1");
    EXPECT_EQ(first["vaultUuid"], vault);
    EXPECT_EQ(first["metadata"], metadata);
    EXPECT_EQ(first["encryptedContent"], "content");
    EXPECT_TRUE(first["dateSynced"].is_number_integer());
    const std::string item_uuid = first["itemUuid"];

    Json revision = item("m2", std::nullopt);
    revision["itemUuid"] = item_uuid;
    revision["previousUuid"] = first["uuid"];
    Json second = upload(revision);
    EXPECT_EQ(second["itemUuid"], item_uuid);
    EXPECT_FALSE(second.contains("encryptedContent"));

    Json lists = sync();
    EXPECT_EQ(uuids(lists["vaultItems"]), std::set<std::string>{second["uuid"]});
    EXPECT_EQ(lists["vaultItems"][0]["shouldBeRevealed"], false);  // no content to hand out
    EXPECT_EQ(uuids(lists["deletedVaultItems"]), std::set<std::string>{first["uuid"]});

    // Two devices revise the same revision: the later upload wins and only one revision stays current.
    Json third_body = item("m3");
    third_body["itemUuid"] = item_uuid;
    third_body["previousUuid"] = first["uuid"];
    Json third = upload(third_body);
    lists = sync();
    EXPECT_EQ(uuids(lists["vaultItems"]), std::set<std::string>{third["uuid"]});
    EXPECT_EQ(uuids(lists["deletedVaultItems"]), (std::set<std::string>{first["uuid"], second["uuid"]}));

    auto full = c->call("GET", "/vault?vaultUuid=" + vault, Json::object(), true);
    ASSERT_EQ(full.status(), 200);
    ASSERT_EQ(full.json().size(), 1u);
    EXPECT_EQ(full.json()[0]["metadata"], "m3");
}

TEST_F(VaultTest, ARepeatedRequestIdGetsTheFirstAnswerAndStoresNothingNew) {
    const Json body = item("once");
    const Json first = upload(body, "LOCAL-ROW");
    // The answer was lost and the client sends the same upload again: the same stored item comes back.
    EXPECT_EQ(upload(body, "LOCAL-ROW"), first);
    EXPECT_EQ(upload(body, "LOCAL-ROW"), first);
    Json lists = sync();
    EXPECT_EQ(uuids(lists["vaultItems"]), std::set<std::string>{first["uuid"]});
    EXPECT_TRUE(lists["deletedVaultItems"].empty());

    // Another row's upload of the same texts is an item of its own.
    const Json other = upload(body, "OTHER-ROW");
    EXPECT_NE(other["uuid"], first["uuid"]);
    EXPECT_EQ(uuids(sync()["vaultItems"]), (std::set<std::string>{first["uuid"], other["uuid"]}));

    // The row was edited before its retry: the new texts become the next revision of the same item, never a
    // second item, and the first revision goes to the tombstones.
    const Json edited = upload(item("edited"), "LOCAL-ROW");
    EXPECT_NE(edited["uuid"], first["uuid"]);
    EXPECT_EQ(edited["itemUuid"], first["itemUuid"]);
    EXPECT_EQ(edited["metadata"], "edited");
    lists = sync();
    EXPECT_EQ(uuids(lists["vaultItems"]), (std::set<std::string>{edited["uuid"], other["uuid"]}));
    EXPECT_EQ(uuids(lists["deletedVaultItems"]), std::set<std::string>{first["uuid"]});
    // And that edit repeated is answered as it was.
    EXPECT_EQ(upload(item("edited"), "LOCAL-ROW"), edited);

    // A request id no client would make is refused.
    auto long_id = c->call("POST", "/vaultitem", item("x"), false, {{"quenlock-request-id", std::string(200, 'r')}});
    EXPECT_EQ(long_id.outer, 400);
    EXPECT_FALSE(long_id.sealed);
}

TEST_F(VaultTest, DeletesRecordTombstonesAndAnswerUnknownUuids) {
    Json a = upload(item("a")), b = upload(item("b"));
    auto gone = c->call("POST", "/vaultitem/delete", Json{{"uuid", a["uuid"]}, {"vaultUuid", vault}});
    EXPECT_EQ(gone.status(), 200);
    auto unknown = c->call("POST", "/vaultitem/delete", Json{{"uuid", "never-uploaded"}, {"vaultUuid", vault}});
    EXPECT_EQ(unknown.status(), 200);
    Json lists = sync();
    EXPECT_EQ(uuids(lists["vaultItems"]), std::set<std::string>{b["uuid"]});
    EXPECT_EQ(uuids(lists["deletedVaultItems"]), std::set<std::string>{a["uuid"]});
}

TEST_F(VaultTest, BatchAnswersEachItemAndTooOldClientsGet400) {
    Json plain = upload(item("plain"));
    Json otp_body = item("otp");
    otp_body["versionMinimum"] = "m1.4.0";
    Json otp = upload(otp_body);
    Json hidden = upload(item("hidden", std::nullopt));
    auto sub = [&](const Json &i) {
        return Json{{"to", "/vaultitem/batch"},
                    {"method", "POST"},
                    {"body", {{"uuid", i["uuid"]}, {"vaultUuid", vault}}},
                    {"id", i["uuid"]}};
    };
    const Json request = Json::array({sub(plain), sub(otp), sub(hidden), sub(Json{{"uuid", "missing"}})});
    auto statuses = [&](const std::string &version) {
        c->client_version = version;
        auto r = c->call("POST", "/batch", request);
        EXPECT_EQ(r.status(), 200);
        std::vector<int> out;
        for (const Json &e : r.json()) {
            out.push_back(e["status"].get<int>());
            EXPECT_TRUE(e["body"].is_object());
            if (e["status"] == 200 && e["body"]["uuid"] == hidden["uuid"]) {
                EXPECT_FALSE(e["body"].contains("encryptedContent"));
            }
        }
        return out;
    };
    EXPECT_EQ(statuses("m2.1.0/10.14.6"), (std::vector<int>{200, 200, 200, 404}));
    EXPECT_EQ(statuses("m1.3.9/10.14.6"), (std::vector<int>{200, 400, 200, 404}));
    EXPECT_EQ(statuses("m1.4.0/10.14.6"), (std::vector<int>{200, 200, 200, 404}));

    // Not a list: a plain refusal, never a body of the list's shape.
    auto wrong = c->call("POST", "/batch", Json::object());
    EXPECT_EQ(wrong.outer, 400);
    EXPECT_FALSE(wrong.sealed);
}

TEST_F(VaultTest, ExportHandsOutFullItems) {
    Json a = upload(item("a")), b = upload(item("b", std::nullopt));
    auto r = c->call("POST", "/vaultitem/export", Json{{"vaultUuid", vault}, {"items", {a["uuid"], b["uuid"], "x"}}});
    ASSERT_EQ(r.status(), 200);
    Json list = r.json();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(
        list[0],
        (Json{{"uuid", a["uuid"]}, {"keyGenerator", "kg-1"}, {"metadata", "a"}, {"encryptedContent", "content"}}));
    EXPECT_FALSE(list[1].contains("encryptedContent"));
}

TEST_F(VaultTest, AnotherAccountsVaultIsOutOfReach) {
    Json mine = upload(item("mine"));
    auto other = account("other@example.com");
    auto seen = other->call("GET", "/vault/sync?vaultUuid=" + vault, Json::object(), true);
    EXPECT_EQ(seen.outer, 404);
    EXPECT_FALSE(seen.sealed);
    auto put = other->call("POST", "/vaultitem", item("theirs"));
    EXPECT_EQ(put.outer, 404);
    EXPECT_FALSE(put.sealed);
    auto del = other->call("POST", "/vaultitem/delete", Json{{"uuid", mine["uuid"]}, {"vaultUuid", vault}});
    EXPECT_EQ(del.status(), 404);
    take(initialise_transport_nonces(""));
    ASSERT_EQ(c->login("vault@example.com", "correct horse"), 200);
    EXPECT_EQ(uuids(sync()["vaultItems"]), std::set<std::string>{mine["uuid"]});
}

TEST_F(VaultTest, MalformedUploadsArePlainRefusals) {
    Json bad_metadata = item("m"), bad_previous = item("m");
    bad_metadata["metadata"] = 5;
    bad_previous["previousUuid"] = true;
    for (const Json &body : {Json::object(), Json{{"vaultUuid", vault}}, bad_metadata, bad_previous}) {
        auto r = c->call("POST", "/vaultitem", body);
        EXPECT_EQ(r.outer, 400) << body.dump();
        EXPECT_FALSE(r.sealed);
    }
    EXPECT_TRUE(sync()["vaultItems"].empty());
}

}  // namespace
}  // namespace lwstest
