// What survives: a storage failure answers 500 and changes nothing; a server killed during a run of uploads
// loses no item it acknowledged and answers again on restart.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "tests/LocalWebService/service_fixture.h"
#include "tests/LocalWebService/service_process.h"

namespace lwstest {
namespace {

class DurabilityTest : public ServiceTest {};

void run_sql(const std::string &db_path, const char *sql) {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 30000);
    char *error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

TEST_F(DurabilityTest, AStorageFailureIs500AndNeverASuccess) {
    start();
    auto c = account("fail@example.com");
    const std::string vault = c->call("GET", "/groups").json()[0]["vaults"][0]["uuid"];
    const std::string db = options.data_dir + "/service.sqlite";
    run_sql(db, "CREATE TRIGGER refuse BEFORE INSERT ON items BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    auto up = c->call("POST", "/vaultitem", Json{{"vaultUuid", vault}, {"keyGenerator", "k"}, {"metadata", "m"}});
    EXPECT_EQ(up.outer, 500);
    EXPECT_FALSE(up.sealed);
    run_sql(db, "CREATE TRIGGER refuse_account BEFORE INSERT ON accounts BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    EXPECT_EQ(c->sign_up("later@example.com", "pw"), 500);

    run_sql(db, "DROP TRIGGER refuse; DROP TRIGGER refuse_account;");
    auto sync = c->call("GET", "/vault/sync?vaultUuid=" + vault, Json::object(), true);
    ASSERT_EQ(sync.status(), 200);
    EXPECT_TRUE(sync.json()["vaultItems"].empty());
    EXPECT_EQ(c->sign_up("later@example.com", "pw"), 201);
}

TEST_F(DurabilityTest, AKilledServerLosesNoAcknowledgedItemAndARetryStoresNoSecond) {
    // A write to the killed server's connection (TLS writes through write()) is a failed call, not the end of
    // this program.
    ::signal(SIGPIPE, SIG_IGN);
    ServiceProcess process(options.data_dir);
    ASSERT_NO_FATAL_FAILURE(process.start());
    auto c = process.client();
    ASSERT_EQ(c->sign_up("kill@example.com", "pw"), 201);
    ASSERT_EQ(c->login("kill@example.com", "pw"), 200);
    const std::string vault = c->call("GET", "/groups").json()[0]["vaults"][0]["uuid"];
    auto upload = [&](ServiceClient &client, int i) {
        return client.call("POST", "/vaultitem",
                           Json{{"vaultUuid", vault}, {"keyGenerator", "k"}, {"metadata", "item " + std::to_string(i)}},
                           false, {{"quenlock-request-id", "ROW-" + std::to_string(i)}});
    };

    std::atomic<int> acknowledged{0};
    std::set<std::string> uuids;
    std::thread uploads([&] {
        for (int i = 0; i < 100000; ++i) {
            auto r = upload(*c, i);
            if (!r.sealed || r.status() != 200) break;
            uuids.insert(r.json()["uuid"].get<std::string>());
            ++acknowledged;
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (acknowledged < 40 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    process.kill();
    uploads.join();
    ASSERT_GE(acknowledged.load(), 40);

    ASSERT_NO_FATAL_FAILURE(process.start());
    auto again = process.client();
    again->device_id = c->device_id;
    again->cookie = c->cookie;
    again->transport_key = c->transport_key;
    // The client sends the upload whose answer it never had once more, under the same request id; and an
    // acknowledged one repeated is answered as before.
    auto retry = upload(*again, acknowledged);
    ASSERT_EQ(retry.status(), 200);
    auto repeat = upload(*again, 0);
    ASSERT_EQ(repeat.status(), 200);
    EXPECT_TRUE(uuids.count(repeat.json()["uuid"].get<std::string>()));
    uuids.insert(retry.json()["uuid"].get<std::string>());

    auto sync = again->call("GET", "/vault/sync?vaultUuid=" + vault, Json::object(), true);
    ASSERT_EQ(sync.status(), 200);
    const Json items = sync.json()["vaultItems"];
    std::set<std::string> listed;
    for (const Json &e : items) listed.insert(e["uuid"].get<std::string>());
    // Every acknowledged upload is there, once, and the one in flight at the kill once too: nothing else.
    EXPECT_EQ(listed.size(), items.size());
    EXPECT_EQ(listed, uuids);
    EXPECT_EQ(items.size(), static_cast<size_t>(acknowledged) + 1);
}

TEST_F(DurabilityTest, TheRequestLogHoldsNoSecret) {
    const std::string log = folder.file("service.log");
    ServiceProcess process(options.data_dir, log);
    ASSERT_NO_FATAL_FAILURE(process.start());
    auto c = process.client();
    ASSERT_EQ(c->sign_up("log@example.com", "hunter2"), 201);
    ASSERT_EQ(c->login("log@example.com", "hunter2"), 200);
    const std::string vault = c->call("GET", "/groups").json()[0]["vaults"][0]["uuid"];
    auto up = c->call("POST", "/vaultitem",
                      Json{{"vaultUuid", vault},
                           {"keyGenerator", "secret-generator"},
                           {"metadata", "secret-metadata"},
                           {"encryptedContent", "secret-content"}});
    ASSERT_EQ(up.status(), 200);
    process.kill();

    std::ifstream in(log);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(text.find("POST /encrypted (POST /vaultitem) 200"), std::string::npos) << text;
    EXPECT_NE(text.find("POST /user/login/evidence 200"), std::string::npos) << text;
    for (const std::string &secret :
         {c->cookie, c->transport_key, std::string("secret-"), std::string("hunter2"), std::string("verifier")})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace lwstest
