// The Chrome importer over profiles the test makes: both value versions, skipped and refused rows, cards, both
// browsers, the private copies, and the Secret Service lookup of the storage password.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "Hearthcore/Core/Encryption/EncryptionServiceImpl.h"
#include "Hearthcore/Core/ImportExport/ChromeImportService.h"
#include "tests/Core/ImportExport/chrome_fixture.h"
#include "tests/Core/ImportExport/import_support.h"

namespace hearthcore {
namespace {

using testing::await;
using testing::awaitValue;
using testing::ChromeDatabase;
using testing::chromeEncrypt;
using Blob = ChromeDatabase::Blob;

class NamingResolver : public fakes::FakeHostResolver {
public:
    std::optional<std::string> getNameOfTopLevelHost(const std::optional<std::string> &address) override {
        if (address && *address == "https://accounts.example.com/") return std::string("example");
        return std::nullopt;
    }
};

std::size_t filesIn(const std::filesystem::path &dir, const std::string &prefix) {
    std::size_t n = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        if (e.path().filename().string().rfind(prefix, 0) == 0) ++n;
    }
    return n;
}

class ChromeImportTest : public ::testing::Test {
protected:
    // Each test process has its own temporary folder, so the copies it leaves (or not) are its own.
    ChromeImportTest() {
        std::filesystem::create_directory(tmp);
        ::setenv("TMPDIR", tmp.c_str(), 1);
    }
    ~ChromeImportTest() override { ::unsetenv("TMPDIR"); }

    testing::ImportFixture f;
    std::string tmp = f.dir.file("tmp");
    std::shared_ptr<EncryptionServiceImpl> encryption = std::make_shared<EncryptionServiceImpl>();
    std::string root = f.dir.file("config");
    std::map<std::string, std::pair<KeychainStatus, std::string>> keyring = {
        {"chrome", {KeychainStatus::success, "keyring-password"}},
        {"chromium", {KeychainStatus::itemNotFound, ""}},
    };
    std::shared_ptr<ChromeImportServiceImpl> importer =
        std::make_shared<ChromeImportServiceImpl>(f.factory, f.store, encryption, std::make_shared<NamingResolver>(),
                                                  root, [this](const ChromeBrowser &browser, SecretString &password) {
                                                      auto [status, text] = keyring.at(browser.application);
                                                      password.assign(text);
                                                      return status;
                                                  });

    void chromeProfile() {
        ChromeDatabase logins(root + "/google-chrome/Default/Login Data", testing::kLoginsSchema);
        logins.insert(testing::kInsertLogin, "https://accounts.example.com/login", "ann",
                      Blob{chromeEncrypt("v10", "peanuts", "basic-store")}, "https://accounts.example.com/", 0);
        logins.insert(testing::kInsertLogin, "https://mail.other.org/", "bob",
                      Blob{chromeEncrypt("v11", "keyring-password", "say \"hi\" \\ now")}, "my other site", 0);
        logins.insert(testing::kInsertLogin, "https://never.example/", "carl",
                      Blob{chromeEncrypt("v10", "peanuts", "never")}, "https://never.example/", 1);
        logins.insert(testing::kInsertLogin, "https://empty.example/", "dana", Blob{""}, "https://empty.example/", 0);
        logins.insert(testing::kInsertLogin, "https://accounts.example.com/login", "ann",
                      Blob{chromeEncrypt("v10", "peanuts", "basic-store")}, "https://accounts.example.com/", 0);
        ChromeDatabase cards(root + "/google-chrome/Default/Web Data", testing::kCardsSchema);
        cards.insert(testing::kInsertCard, "g1", "Ann Smith", 4, 2030,
                     Blob{chromeEncrypt("v11", "keyring-password", "4111 1111\t1111 1111")});
        cards.insert(testing::kInsertCard, "g2", ChromeDatabase::Null{}, 1, 2031,
                     Blob{chromeEncrypt("v10", "peanuts", "5500000000000004")});
    }
};

TEST_F(ChromeImportTest, OffersLoginsThenCardsAsChromeHoldsThem) {
    chromeProfile();
    auto rows = awaitValue(importer->getUnimportedItems());
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0]->name(), "Example");  // the resolver's name, capitalised
    EXPECT_EQ(rows[0]->username(), "ann");
    EXPECT_EQ(rows[0]->password(), "basic-store");
    EXPECT_EQ(rows[0]->website(), "accounts.example.com");
    EXPECT_EQ(rows[0]->loginUrl(), "https://accounts.example.com/login");
    EXPECT_EQ(rows[0]->notes(), "");
    EXPECT_EQ(rows[1]->name(), "My Other Site");  // no name from the resolver: the realm, capitalised
    EXPECT_EQ(rows[1]->password(), "say \"hi\" \\ now");
    EXPECT_EQ(rows[2]->name(), "Example");  // the same login twice gives two rows
    const auto &card = *rows[3];
    EXPECT_EQ(card.cardNumber(), "4111111111111111");
    EXPECT_EQ(card.name(), "Visa 4111");
    EXPECT_EQ(card.cardType(), "Visa");
    EXPECT_EQ(card.cardholder(), "Ann Smith");
    EXPECT_EQ(card.expiryMonth(), 4);
    EXPECT_EQ(card.expiryYear(), 2030);
    EXPECT_EQ(card.verification(), "");
    EXPECT_EQ(card.pin(), "");
    EXPECT_EQ(card.zipCode(), "");
    // A card saved without the holder's name keeps its number.
    EXPECT_EQ(rows[4]->cardholder(), "");
    EXPECT_EQ(rows[4]->cardNumber(), "5500000000000004");
    for (const auto &row : rows) EXPECT_EQ(row->source(), ImportSource::Chrome);
    EXPECT_EQ(filesIn(tmp, "quenlock-chrome-"), 0u) << "no copy is left behind";
}

TEST_F(ChromeImportTest, BothBrowsersAndProfilesWithoutStoragePasswordOrCards) {
    ChromeDatabase chromium(root + "/chromium/Default/Login Data", testing::kLoginsSchema);
    chromium.insert(testing::kInsertLogin, "https://c.example/", "u", Blob{chromeEncrypt("v10", "peanuts", "p10")},
                    "https://c.example/", 0);
    ChromeDatabase other(root + "/chromium/Profile 1/Login Data", testing::kLoginsSchema);
    other.insert(testing::kInsertLogin, "https://e.example/", "u", Blob{chromeEncrypt("v10", "peanuts", "p")},
                 "https://e.example/", 0);
    // Chromium keeps no password in the keyring: its "v10" values still read.
    auto rows = awaitValue(importer->getUnimportedItems());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->password(), "p10");
}

TEST_F(ChromeImportTest, NoProfileGivesNoRowsAndAnUnreachableKeyringFails) {
    EXPECT_TRUE(awaitValue(importer->getUnimportedItems()).empty());
    chromeProfile();
    keyring["chrome"] = {KeychainStatus::interactionNotAllowed, ""};
    auto failed = await(importer->getUnimportedItems());
    ASSERT_TRUE(failed.hasError());
    EXPECT_TRUE(
        failed.error().isExactly(SharedError::generalError(std::string("Cannot access Chrome Safe Storage password"))));
}

// Every database that is there but cannot be read fails the request with its own cause, so that "nothing
// saved" (the empty list above) is never what a damaged, foreign or undecryptable profile shows.
TEST_F(ChromeImportTest, EachFailureToReadIsAnErrorWithItsCause) {
    const std::string folder = root + "/google-chrome/Default";
    const std::string loginsFile = folder + "/Login Data";
    constexpr const char *kEndless =
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT t.* FROM c, t";
    auto manyLogins = [&] {
        ChromeDatabase logins(loginsFile, testing::kLoginsSchema);
        logins.exec("BEGIN");
        for (int i = 0; i < 400; ++i) {
            logins.insert(testing::kInsertLogin, "https://a.example/" + std::string(200, 'a') + std::to_string(i), "u",
                          Blob{chromeEncrypt("v10", "peanuts", "p")}, "https://a.example/", 0);
        }
        logins.exec("COMMIT");
    };
    struct Case {
        const char *name;
        std::function<void()> make;
        std::string message;  // the start of the error's message
    } cases[] = {
        {"random bytes", [&] { f.write("config/google-chrome/Default/Login Data", std::string(4096, '\x5a')); },
         "Chrome's saved logins are damaged: file is encrypted or is not a database"},
        {"cut in half",
         [&] {
             manyLogins();
             std::filesystem::resize_file(loginsFile, std::filesystem::file_size(loginsFile) / 2);
         },
         "Chrome's saved logins are damaged"},
        {"a device", [&] { std::filesystem::create_symlink("/dev/zero", loginsFile); },
         "Chrome's saved logins cannot be read: not a regular file"},
        {"a foreign table", [&] { ChromeDatabase cards(loginsFile, "CREATE TABLE other (x)"); },
         "Chrome's saved logins are in a form this import does not know: no such table: logins"},
        {"wrong key",
         [&] {
             ChromeDatabase logins(loginsFile, testing::kLoginsSchema);
             logins.insert(testing::kInsertLogin, "https://a.example/", "u",
                           Blob{chromeEncrypt("v10", "peanuts", "fine")}, "https://a.example/", 0);
             logins.insert(testing::kInsertLogin, "https://wrong.example/", "eve",
                           Blob{chromeEncrypt("v11", "another-password", "x")}, "https://wrong.example/", 0);
         },
         "Chrome's saved logins cannot be decrypted: 1 of 2 do not open with the browser's storage password"},
        {"cards under the wrong key",
         [&] {
             ChromeDatabase cards(folder + "/Web Data", testing::kCardsSchema);
             cards.insert(testing::kInsertCard, "g1", "Ann", 4, 2030,
                          Blob{chromeEncrypt("v11", "another-password", "4111111111111111")});
         },
         "Chrome's saved cards cannot be decrypted: 1 of 1"},
        {"no storage password",
         [&] {
             ChromeDatabase logins(root + "/chromium/Default/Login Data", testing::kLoginsSchema);
             logins.insert(testing::kInsertLogin, "https://d.example/", "u", Blob{chromeEncrypt("v11", "", "p11")},
                           "https://d.example/", 0);
         },
         "Chromium's saved logins cannot be decrypted: 1 of 1 are locked with a storage password that the Secret "
         "Service does not hold"},
        {"rows without end",
         [&] {
             ChromeDatabase logins(loginsFile,
                                   "CREATE TABLE t (origin_url, username_value, password_value, signon_realm, "
                                   "blacklisted_by_user)");
             logins.insert("INSERT INTO t VALUES (?, ?, ?, ?, ?)", "https://a.example/", "u",
                           Blob{chromeEncrypt("v10", "peanuts", "p")}, "https://a.example/", 0);
             logins.exec((std::string("CREATE VIEW logins AS ") + kEndless).c_str());
         },
         "Chrome's saved logins are damaged: reading them takes more work than their size allows"},
    };
    for (const auto &c : cases) {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(folder);
        c.make();
        auto failed = await(importer->getUnimportedItems());
        ASSERT_TRUE(failed.hasError()) << c.name;
        EXPECT_EQ(failed.error().message().value_or("").substr(0, c.message.size()), c.message) << c.name;
        EXPECT_EQ(filesIn(tmp, "quenlock-chrome-"), 0u) << c.name;
    }
}

// A running browser keeps its newest rows in the write-ahead log until it checkpoints: the copy takes the log too.
TEST_F(ChromeImportTest, RowsStillInTheWriteAheadLogAreRead) {
    ChromeDatabase logins(root + "/google-chrome/Default/Login Data", testing::kLoginsSchema);
    logins.exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0");
    logins.insert(testing::kInsertLogin, "https://w.example/", "u", Blob{chromeEncrypt("v10", "peanuts", "in-wal")},
                  "https://w.example/", 0);
    ASSERT_TRUE(std::filesystem::exists(root + "/google-chrome/Default/Login Data-wal"));
    auto rows = awaitValue(importer->getUnimportedItems());  // while the browser still holds the database open
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->password(), "in-wal");
    EXPECT_EQ(filesIn(tmp, "quenlock-chrome-"), 0u);
}

TEST_F(ChromeImportTest, ImportsTheCheckedChromeRowsIntoTheMainVault) {
    chromeProfile();
    auto rows = awaitValue(importer->getUnimportedItems());
    rows[1]->setChecked(false);
    auto items = awaitValue(importer->importItems(rows));
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 4u);
    EXPECT_EQ(f.contentOf(*(*items)[0])["password"], "basic-store");
    EXPECT_EQ((*items)[2]->metadata()->type(), VaultItemType::creditCardItem);
    f.store->mainVault.clear();
    EXPECT_TRUE(
        await(importer->importItems(rows)).error().isExactly(SharedError::vaultError(VaultError::vaultNotFound)));
}

// The storage password in a real Secret Service, inside the private session of run-with-keyring.sh.
TEST(ChromeSecretService, FindsTheBrowsersStoragePassword) {
    const char *flag = std::getenv("QL_PRIVATE_KEYRING");
    if (!flag || std::string(flag) != "1") GTEST_SKIP() << "no private keyring session (see run-with-keyring.sh)";
    static const SecretSchema chromeSchema = {
        "chrome_libsecret_os_crypt_password_v2",
        SECRET_SCHEMA_NONE,
        {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
    GError *error = nullptr;
    ASSERT_TRUE(secret_password_store_sync(&chromeSchema, SECRET_COLLECTION_DEFAULT, "Chrome Safe Storage",
                                           "from-the-keyring", nullptr, &error, "application", "chrome", nullptr))
        << (error ? error->message : "");
    SecretString password;
    EXPECT_EQ(ChromeImportServiceImpl::secretServicePassword(ChromeBrowser::all()[0], password),
              KeychainStatus::success);
    EXPECT_EQ(password, "from-the-keyring");
    EXPECT_EQ(ChromeImportServiceImpl::secretServicePassword(ChromeBrowser::all()[1], password),
              KeychainStatus::itemNotFound);
}

}  // namespace
}  // namespace hearthcore
