// No secret is left behind in freed memory: the generators, the one-time codes, free_string, the bridge and the
// services above it (the persistence service's secrets included) are run while a preloaded free() keeps a copy of every
// block released, and the copies are searched for the secret.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "Hearthcore/Core/Encryption/EncryptionServiceImpl.h"
#include "Hearthcore/Core/Encryption/QLEncryptionHelper.h"
#include "Hearthcore/Core/Items/OTPServiceImpl.h"
#include "Hearthcore/Core/Items/PasswordService.h"
#include "Hearthcore/Core/Items/VaultItemServiceImpl.h"
#include "Hearthcore/Core/Libs/keyloom/src/json.h"
#include "Hearthcore/Core/Model/CreditCardItem.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/NoteItem.h"
#include "Hearthcore/Core/Platform/SecretServiceKeychain.h"
#include "Hearthcore/Core/WebService/AccountInfoServiceImpl.h"
#include "Hearthcore/Core/WebService/TLEApiServiceImpl.h"
#include "keyloom.h"
#include "tests/Core/Libs/keyloom/open_keyring_support.h"
#include "tests/Core/Storage/storage_support.h"
#include "tests/support/memory_persistence.h"

// The shim is preloaded ahead of the address sanitizer's runtime, which would otherwise refuse to start, and
// releases the blocks of operator new with free().
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options() {
    return "verify_asan_link_order=0:alloc_dealloc_mismatch=0";
}

namespace {

using RecordFn = void (*)(int);
using SeenFn = int (*)(const void *, size_t);
using BlocksFn = size_t (*)();

struct Shim {
    RecordFn record = nullptr;
    SeenFn seen = nullptr;
    BlocksFn blocks = nullptr;
    bool seen_text(const std::string &s) const { return seen(s.data(), s.size()) != 0; }
};

// Called through pointers the optimiser cannot see through, so that the probe's block really is allocated and
// released (an optimising build otherwise removes a malloc that is freed at once).
void *(*volatile probe_alloc)(size_t) = std::malloc;
void (*volatile probe_release)(void *) = std::free;

// The shim when it is preloaded and really sees the program's free(); otherwise the reason it cannot run (a
// build whose sanitizer runtime is linked statically keeps its own free()).
std::string find_shim(Shim &shim) {
    shim.record = reinterpret_cast<RecordFn>(dlsym(RTLD_DEFAULT, "ql_free_shim_record"));
    shim.seen = reinterpret_cast<SeenFn>(dlsym(RTLD_DEFAULT, "ql_free_shim_seen"));
    shim.blocks = reinterpret_cast<BlocksFn>(dlsym(RTLD_DEFAULT, "ql_free_shim_blocks"));
    if (!shim.record || !shim.seen || !shim.blocks) return "the free() shim is not preloaded into this test";
    const char marker[] = "freed-memory-marker-7f3a";
    shim.record(1);
    char *block = static_cast<char *>(probe_alloc(sizeof marker));
    std::memcpy(block, marker, sizeof marker);
    probe_release(block);
    shim.record(0);
    if (shim.seen(marker, sizeof marker - 1) == 0) return "the free() shim does not see the blocks this test frees";
    return {};
}

// A body's text, taken out of the result and released (wiped) while nothing records.
std::string body_of(ExternalResult r) {
    std::string text(r.body);
    free_string(r.body);
    return text;
}

std::string json_text(const std::string &body, const char *key) {
    auto v = keyloom::json_parse(body);
    EXPECT_TRUE(v.ok()) << body;
    return v.ok() && v->find(key) ? v->find(key)->as_string() : std::string();
}

// The texts that must not appear in freed memory: the start of the secret (a copy left by a growing text holds
// the start of what it held) and, for a short code, the code as it stands in the JSON.
struct SecretCase {
    const char *name;
    std::function<ExternalResult()> call;
    std::function<std::vector<std::string>(const std::string &body)> needles;
};

std::string head(const std::string &s, size_t n = 16) {
    return s.substr(0, n);
}

class FreedMemory : public ::testing::Test {
protected:
    void SetUp() override {
        initialise_library();
        // A check that cannot run fails with its reason: it must never pass unseen.
        const std::string missing = find_shim(shim_);
        ASSERT_TRUE(missing.empty()) << missing;
    }
    Shim shim_;
};

TEST_F(FreedMemory, GeneratedSecretsAreNotLeftInFreedBlocks) {
    const char *otp_url = "otpauth://totp/Example:alice?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Example";
    const SecretCase cases[] = {
        {"password", [] { return generate_password(40, 6, 6, 6); },
         [](const std::string &b) { return std::vector<std::string>{head(json_text(b, "password"))}; }},
        {"long password", [] { return generate_password(1024, 100, 100, 100); },
         [](const std::string &b) { return std::vector<std::string>{head(json_text(b, "password"))}; }},
        {"passphrase", [] { return generate_passphrase(8, "-"); },
         [](const std::string &b) { return std::vector<std::string>{head(json_text(b, "password"))}; }},
        {"passphrase, long separator", [] { return generate_passphrase(40, "<=========>"); },
         [](const std::string &b) { return std::vector<std::string>{head(json_text(b, "password"), 24)}; }},
        {"new-device key", [] { return generate_secondary_password(); },
         [](const std::string &b) { return std::vector<std::string>{head(b)}; }},
        {"one-time code from a URL", [otp_url] { return generate_otp(otp_url); },
         [](const std::string &b) {
             return std::vector<std::string>{"GEZDGNBVGY3TQOJQ", "\"password\":\"" + json_text(b, "password") + "\""};
         }},
        {"one-time code from a secret", [] { return generate_otp_from_secret("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"); },
         [](const std::string &b) {
             return std::vector<std::string>{"\"password\":\"" + json_text(b, "password") + "\""};
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        shim_.record(1);
        ExternalResult r = c.call();
        shim_.record(0);
        ASSERT_EQ(r.status, 200) << r.body;
        const std::string body = body_of(r);
        for (const std::string &needle : c.needles(body)) {
            ASSERT_GE(needle.size(), 8u);
            EXPECT_FALSE(shim_.seen_text(needle)) << "found in freed memory: " << needle;
        }
    }
}

TEST_F(FreedMemory, FreeStringWipesTheWholeBody) {
    ExternalResult r = generate_secondary_password();
    ASSERT_EQ(r.status, 200);
    const std::string key = r.body;
    shim_.record(1);
    free_string(r.body);
    shim_.record(0);
    ASSERT_GE(shim_.blocks(), 1u);
    EXPECT_FALSE(shim_.seen_text(key.substr(1)));
}

TEST_F(FreedMemory, BridgeWipesEveryResultBody) {
    hearthcore::QLEncryptionHelper helper;
    struct Case {
        const char *name;
        std::function<hearthcore::QLResult()> call;
        std::function<std::string(const std::string &body)> secret;
    } cases[] = {
        {"new-device key", [&] { return helper.generateSecondaryPassword(); },
         [](const std::string &b) { return head(b); }},
        {"password", [&] { return helper.generatePassword(32, 4, 4, 4); },
         [](const std::string &b) { return head(json_text(b, "password")); }},
        {"passphrase", [&] { return helper.generatePassphrase(6, " "); },
         [](const std::string &b) { return head(json_text(b, "password")); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        shim_.record(1);
        hearthcore::QLResult result = c.call();
        shim_.record(0);
        ASSERT_EQ(result.code, 200);
        ASSERT_TRUE(result.body.has_value());
        const std::string secret = c.secret(*result.body);
        ASSERT_GE(secret.size(), 8u);
        EXPECT_FALSE(shim_.seen_text(secret)) << secret;
        // The result wipes its own body when it goes, and when it is moved or assigned another.
        shim_.record(1);
        {
            hearthcore::QLResult moved = std::move(result);
            hearthcore::QLResult assigned = c.call();
            assigned = moved;
        }
        shim_.record(0);
        EXPECT_FALSE(shim_.seen_text(secret)) << secret;
    }
}

// Above the bridge: an item's JSON sealed by the encryption service, and a decrypted item read by the item
// services, leave none of its secrets behind.
TEST_F(FreedMemory, ItemSecretsAreNotLeftBehindAboveTheBridge) {
    auto encryption = std::make_shared<hearthcore::EncryptionServiceImpl>();
    ASSERT_TRUE(encryption
                    ->initEncryption(hearthcore::Json::parse(keyringtest::test_keyring()), keyringtest::kPassphrase,
                                     keyringtest::kSecondary)
                    .isSuccess());
    hearthcore::VaultItemServiceImpl items(encryption);
    const std::string password = "PW-a-rather-long-password-of-an-item-0123456789";
    hearthcore::Json content = {{"password", password}, {"notes", "note text"}, {"otp", ""}};

    shim_.record(1);
    hearthcore::Result<hearthcore::Json> sealed = encryption->encrypt(content, "KG-1");
    shim_.record(0);
    ASSERT_TRUE(sealed.isSuccess());
    EXPECT_FALSE(shim_.seen_text(head(password))) << "sealing";

    const std::string text = sealed.value().dump();
    shim_.record(1);
    {
        std::optional<hearthcore::Json> opened = items.decrypt(text, "KG-1");
        ASSERT_TRUE(opened.has_value());
        EXPECT_EQ((*opened)["notes"], "note text");
        // What the caller keeps is its own to wipe; the dictionary's value is overwritten before it goes.
        hearthcore::wipe((*opened)["password"].get_ref<std::string &>());
    }
    shim_.record(0);
    // The decrypted text itself is wiped once read, and so is every copy the JSON library's reader makes of its
    // tokens: neither the whole text nor the start of its password is left.
    EXPECT_FALSE(shim_.seen_text("\"password\":\"" + password + "\",\"notes\"")) << "opening";
    EXPECT_FALSE(shim_.seen_text(head(password))) << "opening";
}

// An item opened into the caller's buffer, through the encryption service and through the bridge, one buffer
// reused from a small item to one past what the core's threads keep: the opened text exists in that buffer only,
// so neither the calls, the buffer's growth nor its release leave any of it behind.
TEST_F(FreedMemory, ItemsOpenedIntoTheCallersBufferLeaveNothingBehind) {
    hearthcore::EncryptionServiceImpl encryption;
    ASSERT_TRUE(encryption
                    .initEncryption(hearthcore::Json::parse(keyringtest::test_keyring()), keyringtest::kPassphrase,
                                    keyringtest::kSecondary)
                    .isSuccess());
    struct Item {
        std::string secret, text, stored;
    };
    std::vector<Item> items;
    for (size_t size : {size_t(40), size_t(5000), size_t(3) << 20}) {
        Item it;
        it.secret = "PW-opened-into-the-callers-buffer-" + std::to_string(size);
        it.text = "{\"password\":\"" + it.secret + "\",\"notes\":\"" + std::string(size, 'n') + "\"}";
        hearthcore::Result<hearthcore::Json> sealed = encryption.encrypt(it.text, "KG-into");
        ASSERT_TRUE(sealed.isSuccess());
        it.stored = sealed.value().dump();
        items.push_back(std::move(it));
    }
    hearthcore::QLEncryptionHelper helper;
    shim_.record(1);
    {
        hearthcore::SecretString kept, bridged;
        for (const Item &it : items) {
            ASSERT_TRUE(encryption.decryptTextInto(it.stored, "KG-into", kept).isSuccess());
            EXPECT_TRUE(std::string_view(kept.data(), kept.size()) == it.text);
            ASSERT_EQ(helper.decryptTextInto(it.stored, "KG-into", bridged).code, 200);
            EXPECT_TRUE(std::string_view(bridged.data(), bridged.size()) == it.text);
            hearthcore::Result<hearthcore::SecretString> opened = encryption.decryptText(it.stored, "KG-into");
            ASSERT_TRUE(opened.isSuccess());
        }
    }
    shim_.record(0);
    ASSERT_GE(shim_.blocks(), 3u);
    for (const Item &it : items) EXPECT_FALSE(shim_.seen_text(it.secret)) << it.secret;
}

// The item content types hold the decrypted secrets while an item is open: both their fields and the dictionary
// they keep are wiped when they go.
TEST_F(FreedMemory, ContentTypesWipeTheirSecretsWhenTheyGo) {
    const std::string password = "PW-content-type-password-0123456789";
    const std::string notes = "NT-content-type-notes-0123456789abcdef";
    const std::string number = "4111111111111111";
    std::shared_ptr<hearthcore::VaultItemContent> contents[] = {
        std::make_shared<hearthcore::LoginItemContent>(
            hearthcore::Json{{"password", password}, {"notes", notes}, {"otp", ""}, {"kept", "value"}}),
        std::make_shared<hearthcore::NoteItemContent>(hearthcore::Json{{"notes", notes}}),
        std::make_shared<hearthcore::CreditCardItemContent>(
            hearthcore::Json{{"number", number}, {"pin", "PIN-98765432"}, {"notes", notes}}),
    };
    shim_.record(1);
    for (auto &content : contents) content.reset();
    shim_.record(0);
    ASSERT_GE(shim_.blocks(), 3u);
    for (const std::string &secret : {password, notes, number, std::string("PIN-98765432")}) {
        EXPECT_FALSE(shim_.seen_text(head(secret))) << secret;
    }
}

// A one-time code made by the item services: neither the token's secret nor its code stays behind, while the
// token lives or once it went.
TEST_F(FreedMemory, OneTimeCodeSecretsAreNotLeftBehindAboveTheBridge) {
    hearthcore::OTPServiceImpl otp(std::make_shared<hearthcore::EncryptionServiceImpl>());
    const std::string url = "otpauth://totp/Example:alice?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Example";
    shim_.record(1);
    hearthcore::Future<hearthcore::OTPTokenPtr> made = otp.generateOTP(url);
    shim_.record(0);
    ASSERT_TRUE(made.isCompleted());
    ASSERT_TRUE(made.result()->isSuccess());
    hearthcore::OTPTokenPtr token = made.result()->value();
    ASSERT_TRUE(token);
    const std::string code = "\"password\":\"" + token->password + "\"";
    EXPECT_FALSE(shim_.seen_text("GEZDGNBVGY3TQOJQ"));
    EXPECT_FALSE(shim_.seen_text(code));

    shim_.record(1);
    token.reset();
    made = hearthcore::Future<hearthcore::OTPTokenPtr>::failed(hearthcore::SharedError::expectedError());
    shim_.record(0);
    EXPECT_FALSE(shim_.seen_text("GEZDGNBVGY3TQOJQ"));
}

// A secret message opened by the encryption service, and the secrets the persistence service reads from the
// keychain (kept in the clear, or encrypted), are held in wiped memory: neither reading nor releasing them leaves
// them behind.
TEST_F(FreedMemory, DecryptedMessagesAndKeychainSecretsAreNotLeftBehind) {
    auto encryption = std::make_shared<hearthcore::EncryptionServiceImpl>();
    ASSERT_TRUE(encryption
                    ->initEncryption(hearthcore::Json::parse(keyringtest::test_keyring()), keyringtest::kPassphrase,
                                     keyringtest::kSecondary)
                    .isSuccess());
    const std::string message = "SM-a-secret-message-to-open-0123456789";
    hearthcore::Result<hearthcore::Json> sealed = encryption->encryptSecretMessage(message);
    ASSERT_TRUE(sealed.isSuccess());
    const std::string key = sealed.value()["key"].get<std::string>();
    shim_.record(1);
    {
        hearthcore::Result<hearthcore::SecretString> opened =
            encryption->decryptSecretMessage(key, sealed.value()["ciphertext"]);
        ASSERT_TRUE(opened.isSuccess());
        EXPECT_EQ(std::string_view(opened.value()), message);
    }
    shim_.record(0);
    EXPECT_FALSE(shim_.seen_text(head(message))) << "secret message";

    storagetest::ScratchFolder folder;
    auto backend = std::make_shared<storagetest::FakeKeychainBackend>();
    hearthcore::PersistenceServiceImpl persistence(encryption, std::make_shared<hearthcore::KeychainWrapper>(backend),
                                                   storagetest::sharedSuite(folder.path()),
                                                   storagetest::standardSuite(folder.path()));
    const std::string passphrase = "PP-the-database-passphrase-0123456789";
    const std::string transportKey = "TK-an-encrypted-transport-key-0123456789";
    ASSERT_TRUE(persistence.persist("FilePP", passphrase, false).isSuccess());
    ASSERT_TRUE(persistence.persist("transport_key", transportKey, true).isSuccess());
    for (const auto &[name, encrypted, secret] :
         {std::tuple{"FilePP", false, passphrase}, std::tuple{"transport_key", true, transportKey}}) {
        SCOPED_TRACE(name);
        shim_.record(1);
        {
            hearthcore::Result<hearthcore::SecretString> read = persistence.getSecret(name, encrypted);
            ASSERT_TRUE(read.isSuccess());
            EXPECT_EQ(std::string_view(read.value()), secret);
        }
        shim_.record(0);
        EXPECT_FALSE(shim_.seen_text(head(secret)));
    }
}

TEST_F(FreedMemory, SealingACallLeavesNeitherItsCookieNorItsKeyNorItsBodyBehind) {
    auto encryption = std::make_shared<hearthcore::EncryptionServiceImpl>();
    storagetest::ScratchFolder folder;
    auto persistence = std::make_shared<hearthcore::PersistenceServiceImpl>(
        encryption, std::make_shared<hearthcore::KeychainWrapper>(std::make_shared<storagetest::FakeKeychainBackend>()),
        storagetest::sharedSuite(folder.path()), storagetest::standardSuite(folder.path()));
    auto info = std::make_shared<hearthcore::InternalAccountInfoServiceImpl>(persistence);
    unsigned char keyBytes[32];
    randombytes_buf(keyBytes, sizeof keyBytes);
    char keyText[64];
    sodium_bin2base64(keyText, sizeof keyText, keyBytes, sizeof keyBytes, sodium_base64_VARIANT_ORIGINAL);
    const std::string cookie = "CK-the-session-cookie-0123456789";
    const std::string secret = "BS-a-secret-in-the-body-0123456789";
    auto tle = hearthcore::TLEApiServiceImpl::create(hearthcore::SerialQueue::create("freed-memory"));
    tle->initialize(encryption, info, nullptr, std::string(keyText), "device-1", cookie);
    const mwhttp::HeaderFields headers = {{"quenlock-client-version", "m0.1.0/12"}};
    // The secret leads the body's text, and the rest makes it grow well past a first block.
    const std::optional<hearthcore::Json> body =
        hearthcore::Json{{"password", secret}, {"notes", std::string(5000, 'n')}};
    ASSERT_TRUE(tle->prepareRequest(headers, "/vaultitem", "POST", body).isSuccess());  // the first loads the state
    for (int round = 0; round < 2; ++round) {
        shim_.record(1);
        {
            auto prepared = tle->prepareRequest(headers, "/vaultitem", "POST", body);
            ASSERT_TRUE(prepared.isSuccess());
        }
        shim_.record(0);
        EXPECT_FALSE(shim_.seen_text(head(cookie))) << "cookie";
        EXPECT_FALSE(shim_.seen_text(head(keyText))) << "transport key";
        EXPECT_FALSE(shim_.seen_text(head(secret))) << "body";
    }
}

}  // namespace

// The password service rates, counts and splits a password where it stands: neither walking its characters (also
// past the rated length, with characters that span several bytes) nor the rated start of a long one leaves a copy
// of it behind.
TEST_F(FreedMemory, RatingAndCountingAPasswordLeaveNoCopyOfItBehind) {
    struct Estimate final : hearthcore::CrackTimeEstimator {
        double crackTimeSeconds(const std::string &password) override { return static_cast<double>(password.size()); }
    };
    hearthcore::PasswordServiceImpl service(std::make_shared<servicesextra::MemoryPersistence>(),
                                            std::make_shared<hearthcore::KeyloomPasswordGenerator>(),
                                            std::make_shared<Estimate>());
    std::string accented;
    for (int i = 0; i < 400; ++i) accented += i % 3 == 0 ? "e\xcc\x81" : (i % 3 == 1 ? "\xc3\xa9" : "x7");
    const std::string passphrase = "Secret-horse_battery.staple-" + std::string(40, 'q') + "_correct.glue";
    struct Case {
        const char *name;
        std::string password;
        std::function<void(const std::string &)> use;
    };
    const Case cases[] = {
        {"strength of a short password", "PW-short-and-sweet-0123456789!",
         [&](const std::string &p) { EXPECT_GT(service.getPasswordStrength(p, 5), 0); }},
        {"strength of a long password", "PW-long-" + accented,
         [&](const std::string &p) { EXPECT_GT(service.getPasswordStrength(p, 5), 0); }},
        {"characters of a long password", "PW-long-" + accented,
         [&](const std::string &p) { EXPECT_EQ(service.getCharacterPasswordProperties(p).length, 8 + 400 + 133); }},
        {"words of a passphrase with several separators", passphrase,
         [&](const std::string &p) { EXPECT_EQ(service.getWordPasswordProperties(p).length, 7); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        shim_.record(1);
        c.use(c.password);
        shim_.record(0);
        EXPECT_FALSE(shim_.seen_text(head(c.password))) << "found in freed memory: " << head(c.password);
    }
}

// The Secret Service's reads and writes, against the throwaway keyring of run-with-keyring.sh (the ctest entry
// keyloom.FreedMemorySecretServiceInPrivateKeyring): the bus client's buffers, the session's cipher and the
// importers' read leave no copy of the secret behind.
TEST_F(FreedMemory, SecretServiceReadsAndWritesLeaveNoCopyOfTheSecret) {
    const char *flag = std::getenv("QL_PRIVATE_KEYRING");
    if (!flag || std::string(flag) != "1") GTEST_SKIP() << "no private keyring session (see run-with-keyring.sh)";
    hearthcore::SecretServiceKeychain keychain;
    const std::string service = "com.marrowind.quenlock.freed";
    const std::string secret = "SS-a-keychain-secret-over-the-bus-0123456789";
    const std::vector<std::uint8_t> bytes(secret.begin(), secret.end());
    hearthcore::KeychainBytes loaded;
    loaded.reserve(secret.size());  // the caller's own buffer, wiped below while nothing records
    shim_.record(1);
    ASSERT_EQ(keychain.store(service, "account", bytes), hearthcore::KeychainStatus::success);
    ASSERT_EQ(keychain.load(service, "account", loaded), hearthcore::KeychainStatus::success);
    std::vector<hearthcore::secretservice::ItemInfo> items;
    const std::map<std::string, std::string> match{{"service", service}};
    ASSERT_EQ(hearthcore::secretservice::findItems(match, false, 4, items), hearthcore::KeychainStatus::success);
    {
        hearthcore::SecretString read;
        ASSERT_EQ(hearthcore::secretservice::readSecret(match, items.at(0).path, read),
                  hearthcore::KeychainStatus::success);
        EXPECT_EQ(std::string_view(read), secret);
    }
    shim_.record(0);
    EXPECT_EQ(std::string(loaded.begin(), loaded.end()), secret);
    hearthcore::wipeBytes(loaded.data(), loaded.size());
    EXPECT_FALSE(shim_.seen_text(head(secret)));
    EXPECT_EQ(keychain.removeAll(service), hearthcore::KeychainStatus::success);
}
