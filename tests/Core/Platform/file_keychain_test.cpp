// The owner-only file store, the choice of keychain backend, and the keychain wrapper over the file store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Hearthcore/Core/Platform/FileKeychain.h"
#include "Hearthcore/Core/Platform/KeychainWrapper.h"
#include "Hearthcore/Core/Platform/StoredValueFiles.h"
#include "tests/Core/Platform/platform_support.h"
#include "tests/support/freed_memory.h"
#include "tests/support/other_user.h"

using namespace hearthcore;
using platformtest::modeOf;
using platformtest::namesIn;

namespace {

constexpr const char *kService = "com.marrowind.quenlock";

KeychainBytes bytes(const std::string &text) {
    return KeychainBytes(text.begin(), text.end());
}

class FileKeychainTest : public ::testing::Test {
protected:
    void TearDown() override { hearthcore::testing::setReplaceFaultHook(nullptr); }

    KeychainBytes loaded(const std::string &account, KeychainStatus expected = KeychainStatus::success) {
        KeychainBytes out;
        EXPECT_EQ(store.load(kService, account, out), expected) << account;
        return out;
    }

    platformtest::ScratchHome home;
    FileKeychain store{defaultKeychainFolder()};
};

TEST_F(FileKeychainTest, LivesInTheDataFolderWithOwnerOnlyModesWhateverTheUmask) {
    platformtest::Umask open(0);
    ASSERT_EQ(store.store(kService, "FilePP", bytes("passphrase")), KeychainStatus::success);

    EXPECT_EQ(store.folder(), home.data() / "Quenlock" / "keychain");
    EXPECT_EQ(modeOf(store.folder()), 0700u);
    EXPECT_EQ(modeOf(store.serviceFolder(kService)), 0700u);
    EXPECT_EQ(modeOf(store.itemFile(kService, "FilePP")), 0600u);
    EXPECT_EQ(platformtest::readText(store.itemFile(kService, "FilePP")), "passphrase");

    // A folder someone opened up is made owner-only again by the next write.
    ::chmod(store.folder().c_str(), 0755);
    ASSERT_EQ(store.store(kService, "FilePP", bytes("passphrase")), KeychainStatus::success);
    EXPECT_EQ(modeOf(store.folder()), 0700u);
}

// A secret read on a worker thread is in the caller's buffer only: no buffer of the reader's own keeps it on that
// thread's stack once the read returned (the vault's passphrase would outlive the lock there).
TEST_F(FileKeychainTest, ReadingAnItemLeavesNoCopyOfItOnTheReadersStack) {
    std::mt19937_64 random{std::random_device{}()};
    const freedmemory::Needle secret("PP-", 40, random);
    {
        SecretString plain;
        plain.reserve(64);
        secret.appendTo(plain);
        const auto *data = reinterpret_cast<const std::uint8_t *>(plain.data());
        ASSERT_EQ(store.store(kService, "FilePP", {data, plain.size()}), KeychainStatus::success);
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool read = false, scanned = false;
    KeychainStatus status = KeychainStatus::ioError;
    std::thread reader([&] {
        KeychainBytes out;
        status = store.load(kService, "FilePP", out);
        wipeBytes(out.data(), out.capacity());
        std::unique_lock lock(mutex);
        read = true;
        changed.notify_all();
        changed.wait(lock, [&] { return scanned; });  // the thread lives on, as a worker does
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return read; });
    }
    const auto found = freedmemory::inLiveMemory({&secret});
    {
        std::lock_guard lock(mutex);
        scanned = true;
    }
    changed.notify_all();
    reader.join();
    EXPECT_EQ(status, KeychainStatus::success);
    EXPECT_FALSE(found[0].found) << "the secret is in live memory: " << found[0].where;
}

TEST_F(FileKeychainTest, OverwriteReplacesInOneStepAndLeavesNoTemporaryFile) {
    ASSERT_EQ(store.store(kService, "account_email", bytes("old@example.com")), KeychainStatus::success);
    ASSERT_EQ(store.store(kService, "account_email", bytes("new@example.com")), KeychainStatus::success);
    EXPECT_EQ(loaded("account_email"), bytes("new@example.com"));
    EXPECT_EQ(namesIn(store.serviceFolder(kService)), std::vector<std::string>{"acct-account_email"});

    // Binary secrets, empty ones included, come back byte for byte.
    const KeychainBytes binary = {0x00, 0xFF, 0x0A, 0x00, 0x80};
    ASSERT_EQ(store.store(kService, "account_keypair", binary), KeychainStatus::success);
    EXPECT_EQ(loaded("account_keypair"), binary);
    ASSERT_EQ(store.store(kService, "account_keypair", KeychainBytes{}), KeychainStatus::success);
    EXPECT_EQ(loaded("account_keypair"), KeychainBytes{});
}

TEST_F(FileKeychainTest, WriteInterruptedBeforeTheRenameKeepsTheOldSecret) {
    ASSERT_EQ(store.store(kService, "transport_key", bytes("old")), KeychainStatus::success);
    std::filesystem::path leftover;
    hearthcore::testing::setReplaceFaultHook([&](const std::filesystem::path &temporary) {
        leftover = temporary;
        return false;
    });
    EXPECT_NE(store.store(kService, "transport_key", bytes("new")), KeychainStatus::success);
    hearthcore::testing::setReplaceFaultHook(nullptr);

    ASSERT_TRUE(std::filesystem::exists(leftover));
    EXPECT_EQ(leftover.parent_path(), store.serviceFolder(kService));
    EXPECT_EQ(modeOf(leftover), 0600u);
    EXPECT_EQ(loaded("transport_key"), bytes("old"));

    // The next write goes through; clearing the service also removes the stray copy, which holds a secret.
    ASSERT_EQ(store.store(kService, "transport_key", bytes("new")), KeychainStatus::success);
    EXPECT_EQ(loaded("transport_key"), bytes("new"));
    ASSERT_EQ(store.removeAll(kService), KeychainStatus::success);
    EXPECT_TRUE(namesIn(store.serviceFolder(kService)).empty());
}

TEST_F(FileKeychainTest, DeleteAndClearTellWhetherAnythingWasThere) {
    EXPECT_EQ(store.remove(kService, "account_cookie"), KeychainStatus::itemNotFound);
    EXPECT_EQ(store.removeAll(kService), KeychainStatus::itemNotFound);

    ASSERT_EQ(store.store(kService, "account_cookie", bytes("c")), KeychainStatus::success);
    ASSERT_EQ(store.store(kService, "account_pass", bytes("p")), KeychainStatus::success);
    ASSERT_EQ(store.store("other.service", "account_cookie", bytes("other")), KeychainStatus::success);

    EXPECT_EQ(store.remove(kService, "account_cookie"), KeychainStatus::success);
    loaded("account_cookie", KeychainStatus::itemNotFound);
    EXPECT_EQ(store.remove(kService, "account_cookie"), KeychainStatus::itemNotFound);

    EXPECT_EQ(store.removeAll(kService), KeychainStatus::success);
    loaded("account_pass", KeychainStatus::itemNotFound);
    KeychainBytes other;
    EXPECT_EQ(store.load("other.service", "account_cookie", other), KeychainStatus::success);
    EXPECT_EQ(other, bytes("other"));
}

TEST_F(FileKeychainTest, AnyAccountNameGetsItsOwnFileInsideTheServiceFolder) {
    const std::vector<std::string> accounts = {"", ".", "..", "../escape", "a/b", "%41", "A", "naïve", " x "};
    for (const auto &account : accounts)
        ASSERT_EQ(store.store(kService, account, bytes("v:" + account)), KeychainStatus::success) << account;
    for (const auto &account : accounts) EXPECT_EQ(loaded(account), bytes("v:" + account));
    EXPECT_EQ(namesIn(store.serviceFolder(kService)).size(), accounts.size());
    EXPECT_EQ(namesIn(store.folder()), (std::vector<std::string>{"svc-com.marrowind.quenlock"}));
}

TEST_F(FileKeychainTest, NotFoundOnlyWhenTheStoreAnsweredUnavailableOtherwise) {
    // Nothing stored yet: not even the folder exists.
    loaded("FilePP", KeychainStatus::itemNotFound);

    struct Case {
        const char *name;
        std::function<void(FileKeychain &)> breakIt;
        bool wholeStore;  // every account is out of reach, not only the broken item
        bool needsNonRoot;
    };
    const std::vector<Case> cases = {
        {"data folder is a file",
         [](FileKeychain &s) {
             std::filesystem::remove_all(s.folder().parent_path());
             platformtest::writeText(s.folder().parent_path(), "not a folder");
         },
         true, false},
        {"item is a folder",
         [](FileKeychain &s) {
             std::filesystem::remove(s.itemFile(kService, "FilePP"));
             std::filesystem::create_directory(s.itemFile(kService, "FilePP"));
         },
         false, false},
        {"item is a symbolic link",
         [](FileKeychain &s) {
             std::filesystem::remove(s.itemFile(kService, "FilePP"));
             std::filesystem::create_symlink("/etc/hostname", s.itemFile(kService, "FilePP"));
         },
         false, false},
        {"folder unreadable", [](FileKeychain &s) { ::chmod(s.serviceFolder(kService).c_str(), 0); }, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(home.data());
        ASSERT_EQ(store.store(kService, "FilePP", bytes("secret")), KeychainStatus::success);
        c.breakIt(store);
        {
            // Root's permission checks are turned on for the permissions' own case.
            std::optional<testsupport::PermissionsBindEvenRoot> permissions;
            if (c.needsNonRoot) permissions.emplace();
            ASSERT_TRUE(!permissions || permissions->holds()) << "root could not give up overriding permissions";
            loaded("FilePP", KeychainStatus::interactionNotAllowed);
            loaded("account_email",
                   c.wholeStore ? KeychainStatus::interactionNotAllowed : KeychainStatus::itemNotFound);
        }
        ::chmod(store.serviceFolder(kService).c_str(), 0700);
    }

    // A write that cannot reach the folder is a failure too.
    std::filesystem::remove_all(home.data());
    std::filesystem::create_directories(home.data());
    platformtest::writeText(home.data() / "Quenlock", "not a folder");
    EXPECT_EQ(store.store(kService, "FilePP", bytes("secret")), KeychainStatus::interactionNotAllowed);
    EXPECT_EQ(store.remove(kService, "FilePP"), KeychainStatus::interactionNotAllowed);
    EXPECT_EQ(store.removeAll(kService), KeychainStatus::interactionNotAllowed);
}

TEST(KeychainBackendChoice, FirstChoiceIsRecordedSoAMissingSecretServiceIsNeverAnEmptyStore) {
    platformtest::ScratchHome home;
    const auto folder = defaultKeychainFolder();
    int probes = 0;
    auto answers = [&](bool value) {
        return [&probes, value] {
            ++probes;
            return value;
        };
    };

    EXPECT_EQ(openKeychainBackend(folder, answers(true))->kind(), KeychainBackendKind::secretService);
    EXPECT_EQ(platformtest::readText(folder / "backend"), "secret-service\n");
    EXPECT_EQ(modeOf(folder), 0700u);
    // Later sessions keep it without asking, also when no Secret Service answers.
    EXPECT_EQ(openKeychainBackend(folder, answers(false))->kind(), KeychainBackendKind::secretService);
    EXPECT_EQ(probes, 1);

    std::filesystem::remove_all(folder);
    auto fileStore = openKeychainBackend(folder, answers(false));
    EXPECT_EQ(fileStore->kind(), KeychainBackendKind::file);
    ASSERT_EQ(fileStore->store(kService, "FilePP", bytes("p")), KeychainStatus::success);
    auto again = openKeychainBackend(folder, answers(true));
    EXPECT_EQ(again->kind(), KeychainBackendKind::file);
    KeychainBytes out;
    EXPECT_EQ(again->load(kService, "FilePP", out), KeychainStatus::success);

    // A record that names no backend gives a keychain that is unavailable, not empty.
    platformtest::writeText(folder / "backend", "something else\n");
    auto unknown = openKeychainBackend(folder, answers(true));
    EXPECT_EQ(unknown->load(kService, "FilePP", out), KeychainStatus::interactionNotAllowed);
    EXPECT_EQ(unknown->store(kService, "FilePP", bytes("p")), KeychainStatus::interactionNotAllowed);
    EXPECT_EQ(unknown->remove(kService, "FilePP"), KeychainStatus::interactionNotAllowed);
}

// A variant that intercepts writes, as a keychain attaching access rules to new items would.
class CountingKeychain : public KeychainWrapper {
public:
    using KeychainWrapper::KeychainWrapper;
    KeychainStatus setData(std::span<const std::uint8_t> data, const std::string &key) override {
        ++writes;
        return KeychainWrapper::setData(data, key);
    }
    int writes = 0;
};

TEST(KeychainWrapperTest, TextAndDataUnderOneServiceWithTheLastStatus) {
    platformtest::ScratchHome home;
    auto backend = std::make_shared<FileKeychain>(defaultKeychainFolder());
    CountingKeychain keychain(backend);
    EXPECT_EQ(keychain.serviceName(), "com.marrowind.quenlock");

    EXPECT_FALSE(keychain.text("account_email"));
    EXPECT_EQ(keychain.lastStatus(), KeychainStatus::itemNotFound);
    EXPECT_EQ(keychainStatusCode(keychain.lastStatus()), -25300);

    ASSERT_EQ(keychain.setText("me@example.com", "account_email"), KeychainStatus::success);
    EXPECT_EQ(keychain.writes, 1);
    EXPECT_EQ(keychain.text("account_email"), "me@example.com");
    EXPECT_EQ(keychain.lastStatus(), KeychainStatus::success);

    // Bytes that are not UTF-8 read as data but not as text; the read itself succeeded.
    const KeychainBytes archive = {'b', 'p', 0xFF, 0xFE, 0x00};
    ASSERT_EQ(keychain.setData(archive, "account_keypair"), KeychainStatus::success);
    EXPECT_EQ(keychain.data("account_keypair"), archive);
    EXPECT_FALSE(keychain.text("account_keypair"));
    EXPECT_EQ(keychain.lastStatus(), KeychainStatus::success);

    // Another service name is another set of items.
    KeychainWrapper other(backend);
    other.setServiceName("com.marrowind.other");
    EXPECT_FALSE(other.text("account_email"));
    ASSERT_EQ(other.setText("other", "account_email"), KeychainStatus::success);
    EXPECT_EQ(keychain.removeAll(), KeychainStatus::success);
    EXPECT_FALSE(keychain.data("account_keypair"));
    EXPECT_EQ(other.text("account_email"), "other");
    EXPECT_EQ(keychain.remove("account_email"), KeychainStatus::itemNotFound);

    // An unusable store is reported as such on every operation.
    std::filesystem::remove_all(home.data());
    std::filesystem::create_directories(home.data());
    platformtest::writeText(home.data() / "Quenlock", "");
    EXPECT_FALSE(keychain.text("account_email"));
    EXPECT_EQ(keychain.lastStatus(), KeychainStatus::interactionNotAllowed);
    EXPECT_EQ(keychain.setText("x", "account_email"), KeychainStatus::interactionNotAllowed);
    EXPECT_EQ(keychain.lastStatus(), KeychainStatus::interactionNotAllowed);
}

}  // namespace
