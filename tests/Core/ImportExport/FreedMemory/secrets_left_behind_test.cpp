// No secret of an item outlives the lock: the helper's whole service graph, as the catalogue builds it over the
// keychain the session has (the owner-only files, or the Secret Service of a private gnome-keyring), creates an
// item with a one-time password, imports a CSV file and a Chrome profile, exports the vault and locks. Every
// secret planted on the way (short and long passwords, notes, a card number, a one-time-password secret) and the
// database's passphrase are then looked for in every block freed meanwhile and in the whole of the live memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Hearthcore/Core/Catalogue/ServiceCatalogue.h"
#include "Hearthcore/Core/Encryption/EncryptionService.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Hosts/HostResolverService.h"
#include "Hearthcore/Core/ImportExport/ChromeImportService.h"
#include "Hearthcore/Core/ImportExport/CsvImportService.h"
#include "Hearthcore/Core/ImportExport/ExportService.h"
#include "Hearthcore/Core/Items/VaultItemFactoryService.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Platform/KeychainBackend.h"
#include "Hearthcore/Core/Platform/KeychainWrapper.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Core/Storage/VaultServiceImpl.h"
#include "Hearthcore/Core/WebService/AccountInfoService.h"
#include "tests/Core/ImportExport/chrome_fixture.h"
#include "tests/support/freed_memory.h"
#include "tests/support/scoped_environment.h"

// The shim is preloaded ahead of the address sanitizer's runtime, which would otherwise refuse to start, and
// releases the blocks of operator new with free().
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options() {
    return "verify_asan_link_order=0:alloc_dealloc_mismatch=0";
}

namespace hearthcore {
namespace {

using freedmemory::Needle;

constexpr const char *kMasterPassword = "correct horse battery";

template <class T>
Result<T> settled(const Future<T> &f) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (!f.isCompleted() && std::chrono::steady_clock::now() < deadline) {
        if (Queue::main()->runUntilIdle() == 0) f.wait(std::chrono::milliseconds(5));
    }
    const auto r = f.result();
    return r ? *r : Result<T>(SharedError::generalError(std::string("timed out")));
}

#define ASSERT_SETTLED(expr)                                                                                  \
    do {                                                                                                      \
        auto ql_r_ = settled(expr);                                                                           \
        ASSERT_TRUE(ql_r_.isSuccess()) << #expr << ": "                                                       \
                                       << ql_r_.error().toDescriptiveString().value_or(ql_r_.error().name()); \
    } while (false)

// A secret handed to the code under test as a plain text of its own block (never the text's inline room), wiped
// when it goes.
struct Revealed {
    explicit Revealed(const Needle &needle, std::string_view prefix = {}) : value(std::in_place) {
        value->reserve(64 + prefix.size() + needle.size());
        value->append(prefix);
        for (size_t i = 0; i < needle.size(); ++i) value->push_back(needle.at(i));
    }
    Revealed(const Revealed &) = delete;
    Revealed &operator=(const Revealed &) = delete;
    ~Revealed() { wipe(*value); }
    const std::string &text() const { return *value; }
    std::optional<std::string> value;
};

// Writes a file from a wiping text straight, through no stream buffer of the library's.
void writeFile(const std::string &path, const SecretString &text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

// Reads a file into a wiping text of its size, through no stream buffer of the library's.
SecretString readFile(const std::string &path) {
    SecretString text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        text.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        text.resize(got);
    }
    ::close(fd);
    return text;
}

class SecretsLeftBehind : public testing::TemporaryHome {
protected:
    void SetUp() override {
        TemporaryHome::SetUp();
        const std::string missing = freedmemory::findShim(shim);
        ASSERT_TRUE(missing.empty()) << missing;
        const char *flag = std::getenv("QL_PRIVATE_KEYRING");
        privateKeyring = flag && std::string(flag) == "1";
        environment.unset("QUENLOCK_SERVICE");
        // A web service address where nothing answers: the sync passes fail at once.
        options.settings.apiRoot = "https://127.0.0.1:9";
        options.settings.faviconArchiveURL = "http://127.0.0.1:9/favicons.zip";
        options.vaultDirectory = home / "vault";
    }

    // The keychain the catalogue chose for this session, by the record it keeps.
    std::string recordedKeychain() const {
        std::ifstream in(defaultKeychainFolder() / "backend");
        std::string text;
        std::getline(in, text);
        return text;
    }

    void exportImportAndLock(const char *expectedKeychain);

    freedmemory::Shim shim;
    bool privateKeyring = false;
    CatalogueOptions options;
    std::mt19937_64 random{std::random_device{}()};
};

void SecretsLeftBehind::exportImportAndLock(const char *expectedKeychain) {
    const Needle shortPassword("Sp", 10, random);  // within a text's inline room
    const Needle longPassword("Lp-", 40, random);
    const Needle notes("Nt-", 48, random);
    const Needle cardNumber("", 16, random, Needle::kDigits);
    const Needle otpSecret("", 32, random, Needle::kBase32);
    const Needle otpPassword("Op-", 24, random);
    const Needle chromePassword("Cp-", 30, random);
    const std::vector<const Needle *> planted = {&shortPassword, &longPassword, &notes,         &cardNumber,
                                                 &otpSecret,     &otpPassword,  &chromePassword};
    std::optional<Needle> passphrase;
    {
        auto container = ServiceCatalogue::setupContainer(std::make_shared<ServiceContainer>(), options);
        auto encryption = container->resolve<EncryptionService>();
        auto info = container->resolve<InternalAccountInfoService>();
        auto account = container->resolve<AccountService>();
        auto vault = std::dynamic_pointer_cast<VaultServiceImpl>(container->resolve<VaultService>());
        auto factory = container->resolve<VaultItemFactoryService>();
        auto csv = container->resolve<CsvImportService>();
        auto exporter = container->resolve<ExportService>();
        ASSERT_TRUE(encryption && info && account && vault && factory && csv && exporter);
        // A device with an account and an unlocked vault, made here without the web service.
        const std::string key = encryption->generateNewDeviceKey().value();
        auto keys = encryption->generate(kMasterPassword, key, 524288, 16777216);
        ASSERT_TRUE(keys.isSuccess());
        ASSERT_TRUE(info->persistEmail("secrets@example.com").isSuccess());
        ASSERT_TRUE(info->persistNewDeviceKey(key).isSuccess());
        info->persistKeyPair(keys.value());
        ASSERT_SETTLED(account->getVaultStatus());
        ASSERT_SETTLED(account->loginVault(kMasterPassword, false));
        ASSERT_SETTLED(vault->createDB());
        ASSERT_SETTLED(vault->createVault("main"));
        ASSERT_EQ(recordedKeychain(), expectedKeychain);
        {
            KeychainBytes stored;
            ASSERT_EQ(openKeychainBackend()->load(std::string(kKeychainServiceName), VaultServiceImpl::getFilePPKey(),
                                                  stored),
                      KeychainStatus::success);
            passphrase.emplace(std::string_view(reinterpret_cast<const char *>(stored.data()), stored.size()), random);
            wipeBytes(stored.data(), stored.capacity());
        }

        const std::string csvFile = (home / "import.csv").string();
        const std::string exportFile = (home / "export.csv").string();
        const std::string chromeRoot = (home / "chrome").string();
        {
            // The Chrome profile: one login, its password sealed as the browser seals it without a keyring.
            Revealed plain(chromePassword);
            testing::ChromeDatabase logins(chromeRoot + "/google-chrome/Default/Login Data", testing::kLoginsSchema);
            std::string sealed = testing::chromeEncrypt("v10", "peanuts", plain.text());
            logins.insert(testing::kInsertLogin, "https://chrome.example/", testing::ChromeDatabase::Null{},
                          testing::ChromeDatabase::Blob{sealed}, "https://chrome.example/", 0);
        }
        auto chrome = std::make_shared<ChromeImportServiceImpl>(
            factory, itemStoreOf(vault), encryption, container->resolve<HostResolverService>(), chromeRoot,
            [](const ChromeBrowser &, SecretString &) { return KeychainStatus::itemNotFound; });

        shim.record(1);
        {
            // A login made in the app, with a one-time password.
            const Revealed password(otpPassword);
            const Revealed otp(otpSecret, "otpauth://totp/Quenlock:ann?issuer=Quenlock&secret=");
            auto meta =
                std::make_shared<LoginItemMetadata>("With a code", std::string("ann"), std::string("code.example"));
            ASSERT_SETTLED(factory->newLoginItem(password.value, otp.value, "", meta, std::nullopt, nullptr, true));

            // The CSV file: two logins and a card.
            SecretString text("name,url,username,password,notes,cardholder name,number\r\n");
            text += "Short,https://short.example/,ann,";
            shortPassword.appendTo(text);
            text += ",,,\r\nLong,https://long.example/,bob,";
            longPassword.appendTo(text);
            text += ",";
            notes.appendTo(text);
            text += ",,\r\nCard,,,,,Ann Smith,";
            cardNumber.appendTo(text);
            text += "\r\n";
            writeFile(csvFile, text);
            Result<std::optional<std::vector<VaultItemPtr>>> imported = settled(csv->importItems(csvFile));
            ASSERT_TRUE(imported.isSuccess());
            ASSERT_TRUE(imported.value());
            EXPECT_EQ(imported.value()->size(), 3u);

            Result<std::vector<UnimportedItemPtr>> rows = settled(chrome->getUnimportedItems());
            ASSERT_TRUE(rows.isSuccess());
            ASSERT_EQ(rows.value().size(), 1u);
            Result<std::optional<std::vector<VaultItemPtr>>> fromChrome = settled(chrome->importItems(rows.value()));
            ASSERT_TRUE(fromChrome.isSuccess());

            // The export holds every secret.
            ASSERT_SETTLED(exporter->exportToFilePath(exportFile));
            SecretString written = readFile(exportFile);
            for (const Needle *needle : planted) {
                EXPECT_TRUE(needle->in(reinterpret_cast<const unsigned char *>(written.data()), written.size()))
                    << "a planted secret is missing from the export";
            }
        }
        ASSERT_SETTLED(account->lockVaultConfirmed());
        ASSERT_SETTLED(vault->closeDB());  // after every step the lock queued
        Queue::main()->runUntilIdle();
        shim.record(0);
        std::filesystem::remove(csvFile);
        std::filesystem::remove(exportFile);

        // While the locked helper goes on: nothing freed since the first item was made held a secret, and nothing
        // in memory holds one now.
        for (size_t i = 0; i < planted.size(); ++i) {
            EXPECT_FALSE(planted[i]->inFreedBlocks(shim)) << "planted secret " << i << " is in a freed block";
        }
        EXPECT_FALSE(passphrase->inFreedBlocks(shim)) << "the database's passphrase is in a freed block";
        std::vector<const Needle *> all = planted;
        all.push_back(&*passphrase);
        const std::vector<freedmemory::Found> live = freedmemory::inLiveMemory(all, &shim);
        for (size_t i = 0; i < planted.size(); ++i) {
            EXPECT_FALSE(live[i].found) << "planted secret " << i << " is in live memory: " << live[i].where;
        }
        EXPECT_FALSE(live.back().found) << "the database's passphrase is in live memory: " << live.back().where;
    }
}

TEST_F(SecretsLeftBehind, ExportImportAndLockLeaveNoSecretWithTheFileKeychain) {
    if (privateKeyring) GTEST_SKIP() << "this session has a Secret Service; the file keychain is tested without one";
    environment.unset("DBUS_SESSION_BUS_ADDRESS");
    exportImportAndLock("file");
}

TEST_F(SecretsLeftBehind, ExportImportAndLockLeaveNoSecretWithTheSecretService) {
    if (!privateKeyring) GTEST_SKIP() << "no private keyring session (see run-with-keyring.sh)";
    exportImportAndLock("secret-service");
}

}  // namespace
}  // namespace hearthcore
