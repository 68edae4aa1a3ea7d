// A conversion killed at any of its keychain writes: the next preparation finishes or redoes it, and the file
// never ends under a passphrase that is stored nowhere. The converting process is this test binary run again
// as a child (so that it starts with no threads of the parent), killed by its keychain at the write it is told.
#include <gmock/gmock.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>

#include "tests/Core/Storage/vault_test_support.h"

extern char **environ;

namespace vaulttest {
namespace {

using ::testing::ElementsAre;

constexpr const char *kFolderVariable = "QL_CONVERSION_FOLDER";
constexpr const char *kKeychainVariable = "QL_CONVERSION_KEYCHAIN";
constexpr const char *kKillVariable = "QL_CONVERSION_KILL_AT";

// Keychain texts as files of a folder, so that they outlive the process that wrote them. The process kills
// itself at the write named "<operation> <key>" (operation "persist" or "delete"), before it happens.
class FileKeychain final : public KeychainTextsOnly {
public:
    FileKeychain(fs::path folder, std::string killAt) : folder_(std::move(folder)), killAt_(std::move(killAt)) {}

    Result<std::string> getString(const std::string &key) override {
        if (!fs::exists(fileOf(key))) return SharedError::persistenceError(PersistenceError::keyNotFound);
        return readBytes(fileOf(key));
    }
    Result<SecretString> getSecret(const std::string &key, bool) override {
        Result<std::string> text = getString(key);
        if (text.hasError()) return text.error();
        return SecretString(text.value().begin(), text.value().end());
    }
    Result<Unit> persist(const std::string &key, const std::string &value, bool) override {
        killIfAt("persist " + key);
        const fs::path temporary = fileOf(key).string() + ".new";
        writeBytes(temporary, value);
        fs::rename(temporary, fileOf(key));
        return Unit{};
    }
    Result<Unit> deleteValue(const std::string &key) override {
        killIfAt("delete " + key);
        std::error_code ec;
        fs::remove(fileOf(key), ec);
        return Unit{};
    }
    std::vector<std::string> keys() const {
        std::vector<std::string> names;
        for (const auto &name : folderEntries(folder_)) names.push_back(decode(name));
        return names;
    }

    using KeychainTextsOnly::persist;

private:
    // Key texts hold "/" (the path form of the older key): file names are their bytes in hexadecimal.
    fs::path fileOf(const std::string &key) const {
        static constexpr char kHex[] = "0123456789abcdef";
        std::string name;
        for (unsigned char c : key) {
            name.push_back(kHex[c >> 4]);
            name.push_back(kHex[c & 15]);
        }
        return folder_ / name;
    }
    static std::string decode(const std::string &name) {
        std::string key;
        for (std::size_t i = 0; i + 1 < name.size(); i += 2)
            key.push_back(static_cast<char>(std::stoi(name.substr(i, 2), nullptr, 16)));
        return key;
    }
    void killIfAt(const std::string &operation) const {
        if (operation == killAt_) ::kill(::getpid(), SIGKILL);
    }
    fs::path folder_;
    std::string killAt_;
};

// The child: prepares the folder's database, which converts it, until its keychain kills it.
TEST(ConversionChild, PreparesUntilKilled) {
    const char *folder = std::getenv(kFolderVariable);
    const char *keychain = std::getenv(kKeychainVariable);
    const char *killAt = std::getenv(kKillVariable);
    if (!folder || !keychain || !killAt) GTEST_SKIP() << "runs only as the child of the conversion crash test";
    auto keys = std::make_shared<FileKeychain>(keychain, killAt);
    auto service = VaultServiceImpl::create(keys, {folder, {}});
    (void)await(service->prepareDB());
    std::_Exit(3);  // not killed
}

class ConversionCrashTest : public VaultTest {
protected:
    void SetUp() override {
        VaultTest::SetUp();
        keychainFolder = folder.string() + "-keychain";
        fs::create_directories(keychainFolder);
    }
    void TearDown() override {
        VaultTest::TearDown();
        std::error_code ec;
        fs::remove_all(keychainFolder, ec);
    }

    // Runs the child until it is killed at `killAt`; false when it ended otherwise.
    ::testing::AssertionResult runChildUntilKilled(const std::string &killAt) {
        std::vector<std::string> environment;
        for (char **e = environ; *e; ++e) environment.emplace_back(*e);
        environment.push_back(std::string(kFolderVariable) + "=" + folder.string());
        environment.push_back(std::string(kKeychainVariable) + "=" + keychainFolder.string());
        environment.push_back(std::string(kKillVariable) + "=" + killAt);
        std::vector<char *> envp;
        for (auto &e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string self = fs::read_symlink("/proc/self/exe").string();
        const std::string filter = "--gtest_filter=ConversionChild.PreparesUntilKilled";
        std::vector<char *> argv = {self.data(), const_cast<char *>(filter.c_str()), nullptr};
        pid_t child = 0;
        if (::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
            return ::testing::AssertionFailure() << "cannot start the child";
        }
        int status = 0;
        if (::waitpid(child, &status, 0) != child) return ::testing::AssertionFailure() << "lost the child";
        if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
            return ::testing::AssertionFailure() << "the child was not killed at " << killAt << ": status " << status;
        }
        return ::testing::AssertionSuccess();
    }

    fs::path keychainFolder;
};

TEST_F(ConversionCrashTest, AConversionKilledAtAKeychainWriteIsFinishedAtTheNextPreparation) {
    const std::string pending = VaultServiceImpl::getConversionKey();
    for (const std::string &killAt :
         std::vector<std::string>{"persist " + pending, "persist FilePP", "delete " + pending}) {
        SCOPED_TRACE(killAt);
        {
            auto plain = openDatabase(dbPath(), std::nullopt);
            ASSERT_TRUE(plain->executeStatements(VaultServiceImpl::schemaStatements() + "PRAGMA user_version = 1;"));
            ASSERT_TRUE(plain->executeUpdate("INSERT INTO vaults VALUES ('V-1', 'Main', '')"));
        }
        EXPECT_TRUE(runChildUntilKilled(killAt));

        auto keychain = std::make_shared<FileKeychain>(keychainFolder, "");
        auto restarted = VaultServiceImpl::create(keychain, {folder, clock.function()});
        EXPECT_SUCCEEDS(await(restarted->prepareDB()));
        auto passphrase = keychain->getString("FilePP");
        ASSERT_TRUE(passphrase.isSuccess());
        EXPECT_THAT(keychain->keys(), ElementsAre("FilePP"));
        EXPECT_THAT(folderEntries(folder), ElementsAre("db"));
        EXPECT_FALSE(isPlainSQLiteFile(dbPath()));
        auto connection = openDatabase(dbPath(), passphrase.value());
        ASSERT_TRUE(connection);
        EXPECT_THAT(rowsOf(*connection, "SELECT uuid FROM vaults"), ElementsAre(Json({{"uuid", "V-1"}})));
        connection.reset();

        auto vaults = await(restarted->getVaults());
        ASSERT_TRUE(vaults.isSuccess());
        Promise<Unit> done;
        Future<Unit> idle = done.future();
        restarted->workQueue()->async([done]() mutable { done.success(Unit{}); });
        (void)await(idle);
        for (int i = 0; i < 5000 && restarted.use_count() > 1; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        restarted.reset();
        for (const auto &name : folderEntries(folder)) fs::remove(folder / name);
        for (const auto &name : folderEntries(keychainFolder)) fs::remove(keychainFolder / name);
    }
}

}  // namespace
}  // namespace vaulttest
