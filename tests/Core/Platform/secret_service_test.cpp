// The Secret Service backend against a real gnome-keyring. These tests run only inside the private session that
// run-with-keyring.sh sets up (QL_PRIVATE_KEYRING=1), so they never write into a developer's own keyring; anywhere
// else they skip.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <string>

#include "Hearthcore/Core/Platform/KeychainWrapper.h"
#include "Hearthcore/Core/Platform/SecretServiceKeychain.h"
#include "tests/Core/Platform/platform_support.h"
#include "tests/support/log_capture.h"

using namespace hearthcore;

namespace {

constexpr const char *kService = "com.marrowind.quenlock";

KeychainBytes bytes(const std::string &text) {
    return KeychainBytes(text.begin(), text.end());
}

void requirePrivateKeyring() {
    const char *flag = std::getenv("QL_PRIVATE_KEYRING");
    if (!flag || std::string(flag) != "1") GTEST_SKIP() << "no private keyring session (see run-with-keyring.sh)";
    // The daemon was started for this run: a Secret Service that does not answer is a failure, not a skip.
    ASSERT_TRUE(secretServiceAnswers()) << "the keyring daemon started but no Secret Service answers";
}

class SecretServiceKeychainTest : public ::testing::Test {
protected:
    void SetUp() override {
        requirePrivateKeyring();
        if (IsSkipped() || HasFatalFailure()) return;
        store.removeAll(kService);
    }

    KeychainBytes loaded(const std::string &account, KeychainStatus expected = KeychainStatus::success) {
        KeychainBytes out;
        EXPECT_EQ(store.load(kService, account, out), expected) << account;
        return out;
    }

    SecretServiceKeychain store;
};

TEST_F(SecretServiceKeychainTest, WriteReadOverwriteDeleteAndNotFound) {
    loaded("FilePP", KeychainStatus::itemNotFound);

    ASSERT_EQ(store.store(kService, "FilePP", bytes("first")), KeychainStatus::success);
    EXPECT_EQ(loaded("FilePP"), bytes("first"));

    // Overwriting replaces the one item rather than adding a second.
    ASSERT_EQ(store.store(kService, "FilePP", bytes("second")), KeychainStatus::success);
    EXPECT_EQ(loaded("FilePP"), bytes("second"));
    ASSERT_EQ(store.remove(kService, "FilePP"), KeychainStatus::success);
    loaded("FilePP", KeychainStatus::itemNotFound);
    EXPECT_EQ(store.remove(kService, "FilePP"), KeychainStatus::itemNotFound);

    // Binary secrets, the empty account name and accounts of other services stay apart.
    const KeychainBytes binary = {0x00, 0xFF, 0x00, 0x0A};
    ASSERT_EQ(store.store(kService, "", binary), KeychainStatus::success);
    ASSERT_EQ(store.store(kService, "account_email", bytes("me@example.com")), KeychainStatus::success);
    ASSERT_EQ(store.store("other.service", "account_email", bytes("other")), KeychainStatus::success);
    EXPECT_EQ(loaded(""), binary);
    EXPECT_EQ(loaded("account_email"), bytes("me@example.com"));

    EXPECT_EQ(store.removeAll(kService), KeychainStatus::success);
    loaded("", KeychainStatus::itemNotFound);
    loaded("account_email", KeychainStatus::itemNotFound);
    EXPECT_EQ(store.removeAll(kService), KeychainStatus::itemNotFound);
    KeychainBytes other;
    EXPECT_EQ(store.load("other.service", "account_email", other), KeychainStatus::success);
    EXPECT_EQ(other, bytes("other"));
    EXPECT_EQ(store.removeAll("other.service"), KeychainStatus::success);
}

// Secrets cross the bus encrypted: the keyring daemon offers the Diffie-Hellman session, so it is the one used.
TEST_F(SecretServiceKeychainTest, SecretsTravelInTheEncryptedSession) {
    EXPECT_EQ(secretservice::sessionAlgorithm(), "dh-ietf1024-sha256-aes128-cbc-pkcs7");
}

TEST_F(SecretServiceKeychainTest, ItemsCarryServiceAndAccountForOtherTools) {
    ASSERT_EQ(store.store(kService, "account_device_id", bytes("device")), KeychainStatus::success);
    // Found by the attributes alone, as a command-line tool or a keyring manager would look them up.
    GError *error = nullptr;
    GHashTable *attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char *>("service"), const_cast<char *>(kService));
    g_hash_table_insert(attributes, const_cast<char *>("account"), const_cast<char *>("account_device_id"));
    SecretValue *value = secret_service_lookup_sync(nullptr, nullptr, attributes, nullptr, &error);
    g_hash_table_unref(attributes);
    ASSERT_EQ(error, nullptr) << error->message;
    ASSERT_NE(value, nullptr);
    gsize length = 0;
    EXPECT_EQ(std::string(secret_value_get(value, &length)), "device");
    secret_value_unref(value);
}

TEST_F(SecretServiceKeychainTest, WrapperUsesTheServiceName) {
    KeychainWrapper keychain(std::make_shared<SecretServiceKeychain>());
    ASSERT_EQ(keychain.setText("cookie", "account_cookie"), KeychainStatus::success);
    EXPECT_EQ(keychain.text("account_cookie"), "cookie");
    EXPECT_EQ(loaded("account_cookie"), bytes("cookie"));
    EXPECT_EQ(keychain.removeAll(), KeychainStatus::success);
    EXPECT_FALSE(keychain.text("account_cookie"));
    EXPECT_EQ(keychain.lastStatus(), KeychainStatus::itemNotFound);
}

// The unlocked login keyring answers without a prompt: the keychain goes there.
TEST(SecretServiceAccessTest, AnUnlockedDefaultKeyringAnswersWithoutAPrompt) {
    requirePrivateKeyring();
    if (IsSkipped() || HasFatalFailure()) return;
    EXPECT_EQ(secretServiceAccess(), SecretServiceAccess::direct);
    EXPECT_TRUE(secretServiceUsable());
}

// Runs last: the collection stays locked, since no one is there to type the password again.
TEST(SecretServiceLockedKeyring, LockedCollectionIsUnavailableNotEmpty) {
    requirePrivateKeyring();
    if (IsSkipped() || HasFatalFailure()) return;
    SecretServiceKeychain store;
    ASSERT_EQ(store.store(kService, "FilePP", bytes("secret")), KeychainStatus::success);

    GError *error = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_NE(service, nullptr);
    SecretCollection *collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(collection, nullptr);
    GList *objects = g_list_append(nullptr, collection);
    ASSERT_EQ(secret_service_lock_sync(service, objects, nullptr, nullptr, &error), 1) << (error ? error->message : "");
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);

    // No prompt can be shown here, so the unlock is refused: the item is there but out of reach.
    KeychainBytes out;
    EXPECT_EQ(store.load(kService, "FilePP", out), KeychainStatus::interactionNotAllowed);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(store.load(kService, "account_email", out), KeychainStatus::itemNotFound);
    EXPECT_EQ(store.store(kService, "FilePP", bytes("new")), KeychainStatus::interactionNotAllowed);
    EXPECT_EQ(store.remove(kService, "FilePP"), KeychainStatus::interactionNotAllowed);
}

// After the lock above: the Secret Service answers only through a prompt, which no one can see without a display.
// A first use says so and keeps the secrets in the file store; where a display is named the prompt can show.
TEST(SecretServiceLockedKeyring, AFirstUseWhereNoPromptCanShowTakesTheFileStoreAndSaysWhy) {
    requirePrivateKeyring();
    if (IsSkipped() || HasFatalFailure()) return;
    EXPECT_EQ(secretServiceAccess(), SecretServiceAccess::throughPrompt);
    platformtest::ScratchHome home;
    LogCapture logs;
    const auto backend = openKeychainBackend(home.data() / "keychain", [] { return secretServiceUsable(); });
    EXPECT_EQ(backend->kind(), KeychainBackendKind::file);
    EXPECT_NE(logs.text().find("warning the Secret Service answers only through its prompt"), std::string::npos)
        << logs.text();
    EXPECT_EQ(platformtest::readText(home.data() / "keychain/backend"), "file\n");
    ::setenv("DISPLAY", ":99", 1);
    EXPECT_TRUE(secretServiceUsable());
    ::unsetenv("DISPLAY");
}

}  // namespace
