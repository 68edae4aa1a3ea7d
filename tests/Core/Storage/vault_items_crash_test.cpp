// A writer killed in the middle of bulk inserts leaves an intact database holding every batch whole or not at
// all. The writer is this test binary run again as a child process (so that it starts with no threads of the
// parent), told by its environment to insert batches of 1,000 items until it is killed.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <map>

#include "tests/Core/Storage/vault_items_support.h"

extern char **environ;

namespace itemtest {
namespace {

constexpr const char *kFolderVariable = "QL_VAULT_ITEMS_WRITER_FOLDER";
constexpr const char *kKeyVariable = "QL_VAULT_ITEMS_WRITER_KEY";
constexpr int kBatch = 1000;

// The child: bulk inserts into the folder's database, one batch after another, each batch in a vault of its
// own, until killed.
TEST(BulkInsertWriter, InsertsUntilKilled) {
    const char *folder = std::getenv(kFolderVariable);
    const char *key = std::getenv(kKeyVariable);
    if (!folder || !key) GTEST_SKIP() << "runs only as the writer of the crash test";
    auto keys = std::make_shared<FakePersistence>();
    keys->setPassphrase(key);
    auto service =
        VaultServiceImpl::create(keys, std::make_shared<ItemRowCodec>(std::make_shared<FakeSealing>()), {folder, {}});
    for (int batch = 0;; ++batch) {
        std::vector<VaultItemPtr> items;
        items.reserve(kBatch);
        const std::string vault = "BATCH-" + std::to_string(batch);
        for (int i = 0; i < kBatch; ++i) {
            items.push_back(
                std::make_shared<LoginItem>(vault, freshUuid(), freshUuid(), nullptr,
                                            std::make_shared<LoginItemMetadata>("login " + std::to_string(i)),
                                            std::make_shared<EncryptedContent>(kContent)));
        }
        auto stored = await(service->bulkInsertVaultItems(items));
        if (stored.hasError()) std::_Exit(3);
    }
}

class KilledWriterTest : public ItemsTest {};

TEST_F(KilledWriterTest, AKilledBulkInsertLeavesAllOrNothing) {
    releaseService();  // the child is the only writer
    const std::string key = *keys->passphrase();
    const std::string folderText = folder.string();
    const std::string filter = "--gtest_filter=BulkInsertWriter.InsertsUntilKilled";
    const fs::path journal = folder / "db-journal";

    std::vector<std::string> environment;
    for (char **e = environ; *e; ++e) environment.emplace_back(*e);
    environment.push_back(std::string(kFolderVariable) + "=" + folderText);
    environment.push_back(std::string(kKeyVariable) + "=" + key);
    std::vector<char *> envp;
    for (auto &e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<char *> argv = {self.data(), const_cast<char *>(filter.c_str()), nullptr};

    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);

    // Killed while a batch is being written: its journal exists from its first written page to its commit.
    // After a committed batch, so that a whole batch is there to be kept.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int seenJournals = 0;
    bool inJournal = false;
    bool killed = false;
    while (std::chrono::steady_clock::now() < deadline) {
        const bool exists = fs::exists(journal);
        if (exists && !inJournal && ++seenJournals == 2) {
            ::kill(child, SIGKILL);
            killed = true;
            break;
        }
        inJournal = exists;
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) FAIL() << "the writer ended by itself: " << status;
    }
    if (!killed) ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(killed) << "no batch was seen being written";
    ASSERT_TRUE(WIFSIGNALED(status));

    auto connection = openKeyed();
    ASSERT_TRUE(connection);
    auto check = rowsOf(*connection, "PRAGMA integrity_check;");
    ASSERT_EQ(check.size(), 1u);
    EXPECT_EQ(check[0]["integrity_check"], "ok");
    std::map<std::string, int> perBatch;
    for (const Json &row :
         rowsOf(*connection, "SELECT vault_uuid, COUNT(*) AS n FROM vault_items GROUP BY vault_uuid")) {
        perBatch[row["vault_uuid"]] = row["n"].get<int>();
    }
    EXPECT_GE(perBatch.size(), 1u);
    for (const auto &[batch, count] : perBatch) EXPECT_EQ(count, kBatch) << batch;

    // The store reads it as well.
    service = VaultServiceImpl::create(keys, std::make_shared<ItemRowCodec>(sealing), {folder, clock.function()});
    auto items = await(service->getVaultItems());
    ASSERT_TRUE(items.isSuccess());
    EXPECT_EQ(items.value().size(), perBatch.size() * kBatch);
}

}  // namespace
}  // namespace itemtest
