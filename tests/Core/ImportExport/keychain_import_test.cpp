// The keychain importer: which network passwords are offered, and how each kept row becomes a login with its
// own password; over a fake keychain and over a real Secret Service in a private session.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>

#include "Hearthcore/Core/ImportExport/KeychainImportService.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "tests/Core/ImportExport/import_support.h"

namespace hearthcore {
namespace {

using testing::await;
using testing::awaitValue;

class FakeNetworkPasswords : public NetworkPasswords {
public:
    KeychainStatus listHttps(std::vector<Entry> &out) override {
        out = entries;
        return listStatus;
    }
    KeychainStatus password(const Entry &entry, SecretString &out) override {
        requested.push_back(entry.reference);
        auto it = passwords.find(entry.reference);
        if (it == passwords.end()) return KeychainStatus::interactionNotAllowed;  // refused at the prompt
        out.assign(it->second);
        return KeychainStatus::success;
    }
    std::vector<Entry> entries;
    KeychainStatus listStatus = KeychainStatus::success;
    std::map<std::string, std::string> passwords;
    std::vector<std::string> requested;
};

NetworkPasswords::Entry entry(const char *ref, const char *label, const char *server, const char *user,
                              const char *protocol = "https", const char *comment = nullptr) {
    NetworkPasswords::Entry e{ref, label, {}};
    if (server) e.attributes["server"] = server;
    if (user) e.attributes["user"] = user;
    if (protocol) e.attributes["protocol"] = protocol;
    if (comment) e.attributes["comment"] = comment;
    return e;
}

class KeychainImportTest : public ::testing::Test {
protected:
    testing::ImportFixture f;
    std::shared_ptr<FakeNetworkPasswords> keychain = std::make_shared<FakeNetworkPasswords>();
    bool withFactory = true;
    std::shared_ptr<KeychainImportServiceImpl> importer = KeychainImportServiceImpl::create(
        f.account, [this] { return std::static_pointer_cast<VaultItemStore>(f.store); },
        [this] { return withFactory ? std::static_pointer_cast<VaultItemFactoryService>(f.factory) : nullptr; },
        keychain);
};

TEST_F(KeychainImportTest, OffersCompleteHttpsItemsWithoutPasswords) {
    keychain->entries = {entry("/1", "Bank", "bank.example", "ann", "https", "joint account"),
                         entry("/2", "Plain", "plain.example", "bob", "http"),
                         entry("/3", "No user", "nouser.example", nullptr), entry("/4", "No server", nullptr, "carl"),
                         entry("/5", "", "nolabel.example", "dana")};
    auto rows = awaitValue(importer->getUnimportedItems());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->name(), "Bank");
    EXPECT_EQ(rows[0]->username(), "ann");
    EXPECT_EQ(rows[0]->website(), "bank.example");
    EXPECT_EQ(rows[0]->loginUrl(), "bank.example");
    EXPECT_EQ(rows[0]->notes(), "joint account");
    EXPECT_EQ(rows[0]->password(), std::nullopt);
    EXPECT_EQ(rows[0]->source(), ImportSource::Keychain);
    EXPECT_TRUE(keychain->requested.empty()) << "listing reads no password";
    keychain->entries.clear();
    EXPECT_TRUE(awaitValue(importer->getUnimportedItems()).empty());
}

TEST_F(KeychainImportTest, AKeychainThatCannotBeReadIsAnErrorNotAnEmptyList) {
    keychain->entries = {entry("/1", "Bank", "bank.example", "ann")};
    for (auto status : {KeychainStatus::interactionNotAllowed, KeychainStatus::ioError}) {
        keychain->listStatus = status;  // locked or unreachable
        auto listed = await(importer->getUnimportedItems());
        ASSERT_TRUE(listed.hasError()) << static_cast<int>(status);
        EXPECT_EQ(listed.error().keychainStatus(), static_cast<std::int32_t>(status));
    }
}

TEST_F(KeychainImportTest, EachKeptRowBecomesALoginWithItsOwnItemsPassword) {
    keychain->entries = {entry("/1", "Shop", "shop.example", "ann"), entry("/2", "Shop", "shop.example", "ann"),
                         entry("/3", "Refused", "r.example", "bob"), entry("/4", "Unchecked", "u.example", "u")};
    keychain->passwords = {{"/1", "first"}, {"/2", "second"}, {"/4", "x"}};
    auto rows = awaitValue(importer->getUnimportedItems());
    rows[3]->setChecked(false);
    auto items = awaitValue(importer->importItems(rows));
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ(f.contentOf(*(*items)[0])["password"], "first");
    EXPECT_EQ(f.contentOf(*(*items)[1])["password"], "second");  // same name, user and site: its own password
    EXPECT_EQ(f.contentOf(*(*items)[0])["notes"], "");
    auto meta = std::dynamic_pointer_cast<LoginItemMetadata>((*items)[0]->metadata());
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->website(), "shop.example");
    EXPECT_EQ(meta->loginUrl(), std::nullopt);
    EXPECT_TRUE(rows[0]->wasAdded());
    EXPECT_TRUE(rows[1]->wasAdded());
    EXPECT_FALSE(rows[2]->wasAdded()) << "a refused row stays not added";
    EXPECT_FALSE(rows[3]->wasAdded());
    EXPECT_TRUE(f.store->announced.empty()) << "imported logins raise no change";

    // Added rows are not imported again; rows of another source create nothing.
    auto again = awaitValue(importer->importItems(rows));
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->empty());
    auto csvRow =
        UnimportedItem::login("c", "u", std::string("c.example"), "", "p", std::nullopt, ImportSource::CSV, false);
    EXPECT_TRUE(awaitValue(importer->importItems({csvRow}))->empty());
}

TEST_F(KeychainImportTest, FailuresOfTheVaultTheFactoryAndACreation) {
    keychain->entries = {entry("/1", "A", "a.example", "ann"), entry("/2", "B", "b.example", "bob")};
    keychain->passwords = {{"/1", "1"}, {"/2", "2"}};
    auto rows = awaitValue(importer->getUnimportedItems());

    f.store->mainVault.clear();
    EXPECT_TRUE(
        await(importer->importItems(rows)).error().isExactly(SharedError::vaultError(VaultError::vaultNotFound)));
    f.store->mainVault = "MAIN";

    withFactory = false;
    EXPECT_TRUE(awaitValue(importer->importItems(rows))->empty());
    EXPECT_FALSE(rows[0]->wasAdded());
    withFactory = true;

    f.store->failStore = true;
    auto failed = await(importer->importItems(rows));
    ASSERT_TRUE(failed.hasError());
    EXPECT_TRUE(failed.error().isExactly(SharedError::importError(ImportError::failedImport)));
    EXPECT_TRUE(rows[0]->wasAdded() && rows[1]->wasAdded()) << "started rows stay marked, the failed ones too";
}

// Network passwords in a real Secret Service, inside the private session of run-with-keyring.sh.
TEST(KeychainImportSecretService, ListsAndReadsHttpsNetworkPasswords) {
    const char *flag = std::getenv("QL_PRIVATE_KEYRING");
    if (!flag || std::string(flag) != "1") GTEST_SKIP() << "no private keyring session (see run-with-keyring.sh)";
    const SecretSchema *network = SECRET_SCHEMA_COMPAT_NETWORK;
    GError *error = nullptr;
    auto store = [&](const char *label, const char *server, const char *user, const char *protocol, const char *pw) {
        ASSERT_TRUE(secret_password_store_sync(network, SECRET_COLLECTION_DEFAULT, label, pw, nullptr, &error, "server",
                                               server, "user", user, "protocol", protocol, nullptr))
            << (error ? error->message : "");
    };
    store("Forum", "forum.example", "ann", "https", "forum-pw");
    store("Forum", "forum.example", "ann", "https", "forum-pw");  // the same attributes: one item, replaced
    store("Old", "old.example", "ann", "http", "old-pw");
    testing::ImportFixture f;
    auto importer = KeychainImportServiceImpl::create(
        f.account, [&] { return std::static_pointer_cast<VaultItemStore>(f.store); },
        [&] { return std::static_pointer_cast<VaultItemFactoryService>(f.factory); });
    auto rows = awaitValue(importer->getUnimportedItems());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->name(), "Forum");
    EXPECT_TRUE(rows[0]->keychainItem());
    auto items = awaitValue(importer->importItems(rows));
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(f.contentOf(*(*items)[0])["password"], "forum-pw");
}

}  // namespace
}  // namespace hearthcore
