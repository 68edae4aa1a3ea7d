// Secret messages under fresh keys, and the vault key sealed for another key pair and taken back in.
#include <gtest/gtest.h>

#include <string>

#include "Hearthcore/Core/Libs/keyloom/src/base64.h"
#include "Hearthcore/Core/Libs/keyloom/src/json.h"
#include "Hearthcore/Core/Libs/keyloom/src/lib_helpers.h"
#include "Hearthcore/Core/Libs/keyloom/src/storage.h"
#include "Hearthcore/Core/Libs/keyloom/src/structs.h"
#include "keyloom.h"
#include "tests/support/keyloom_result.h"

using namespace keyloom;
using testsupport::kTestMemlimit;
using testsupport::kTestOpslimit;
using testsupport::take;

namespace {

std::string b64(const Bytes &b) {
    return base64_encode(b);
}
std::string b64(const SecretBytes &b) {
    return base64_encode(b.data(), b.size());
}
Bytes decoded(const std::string &text) {
    return base64_decode(text).value();
}
Bytes bytes(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

std::string sealed_json(const std::string &ciphertext_key, const Bytes &ciphertext, const Bytes &nonce) {
    JsonWriter w;
    w.field_base64(ciphertext_key, ciphertext).field_base64("nonce", nonce);
    return w.finish();
}

TEST(SecretMessage, RoundTripWithFreshKeys) {
    initialise_library();
    const std::string text = "Shared login: caf\xc3\xa9 \"x\"\n";
    auto one = take(encrypt_secret_message(text.c_str()));
    auto two = take(encrypt_secret_message(text.c_str()));
    ASSERT_EQ(one.status, 200) << one.body;
    auto a = json_parse(one.body), b = json_parse(two.body);
    ASSERT_TRUE(a.ok() && b.ok());
    ASSERT_EQ(a->members().size(), 2u);
    EXPECT_EQ(a->members()[0].first, "ciphertext");
    EXPECT_EQ(a->members()[1].first, "key");
    const JsonValue &sealed = *a->find("ciphertext");
    ASSERT_TRUE(sealed.is_object());
    EXPECT_EQ(sealed.members()[0].first, "ciphertext");
    EXPECT_EQ(sealed.members()[1].first, "nonce");
    EXPECT_EQ(decoded(sealed.find("ciphertext")->as_string()).size(), text.size() + 16);
    EXPECT_EQ(decoded(sealed.find("nonce")->as_string()).size(), 24u);
    EXPECT_EQ(decoded(a->find("key")->as_string()).size(), 32u);
    EXPECT_NE(a->find("key")->as_string(), b->find("key")->as_string());
    EXPECT_NE(sealed.find("nonce")->as_string(), b->find("ciphertext")->find("nonce")->as_string());
    EXPECT_NE(sealed.find("ciphertext")->as_string(), b->find("ciphertext")->find("ciphertext")->as_string());

    // The sealed object is handed on as its own JSON text.
    std::string object_json = one.body.substr(one.body.find('{', 1), one.body.find('}') - one.body.find('{', 1) + 1);
    auto opened = take(decrypt_secret_message(a->find("key")->as_string().c_str(), object_json.c_str()));
    ASSERT_EQ(opened.status, 200) << opened.body;
    EXPECT_EQ(opened.body, "{\"message\":\"" + b64(bytes(text)) + "\"}");

    auto empty = json_parse(take(encrypt_secret_message("")).body);
    Bytes box = decoded(empty->find("ciphertext")->find("ciphertext")->as_string());
    EXPECT_EQ(box.size(), 16u);
    std::string empty_sealed =
        sealed_json("ciphertext", box, decoded(empty->find("ciphertext")->find("nonce")->as_string()));
    EXPECT_EQ(take(decrypt_secret_message(empty->find("key")->as_string().c_str(), empty_sealed.c_str())).body,
              "{\"message\":\"\"}");
}

TEST(SecretMessage, DecryptFailures) {
    initialise_library();
    SecretBytes key(32);
    randombytes_buf(key.data(), key.size());
    Bytes nonce(24, 3), plain = bytes("secret"), box(plain.size() + 16);
    crypto_secretbox_easy(box.data(), plain.data(), plain.size(), nonce.data(), key.data());
    const std::string good = sealed_json("ciphertext", box, nonce);
    ASSERT_EQ(take(decrypt_secret_message(b64(key).c_str(), good.c_str())).status, 200);
    ASSERT_EQ(take(decrypt_secret_message(b64(key).c_str(), sealed_json("data", box, nonce).c_str())).status, 200);

    const std::string other_key = b64(Bytes(32, 9));
    struct Case {
        std::string key, sealed, message;  // empty message: any 403 text
    } cases[] = {
        {other_key, good, "Error decrypting ciphertext"},
        {b64(Bytes(31, 9)), good, ""},
        {"not base64!", good, ""},
        {b64(key), "{\"ciphertext\":", ""},
        {b64(key), "[1]", "Error parsing json"},
        {b64(key), "{\"nonce\":\"" + b64(nonce) + "\"}", "Could not find data in json"},
        {b64(key), "{\"ciphertext\":\"" + b64(box) + "\"}", "Could not find nonce in json"},
        {b64(key), sealed_json("ciphertext", box, Bytes(23, 3)), ""},
        {b64(key), sealed_json("ciphertext", Bytes(15, 1), nonce), "Error decrypting ciphertext"},
    };
    for (const auto &c : cases) {
        auto r = take(decrypt_secret_message(c.key.c_str(), c.sealed.c_str()));
        EXPECT_EQ(r.status, 403) << c.sealed;
        EXPECT_FALSE(r.body.empty()) << c.sealed;
        if (!c.message.empty()) {
            EXPECT_EQ(r.body, c.message) << c.sealed;
        }
    }
}

// A keyring made by generate_keys and opened by hand, as init would open it.
struct TestKeyring {
    Bytes pk;
    SecretBytes sk;
    SecretBytes vault_key;

    static TestKeyring make(const char *passphrase) {
        auto made = take(generate_keys(passphrase, "", kTestOpslimit, kTestMemlimit));
        EXPECT_EQ(made.status, 200) << made.body;
        auto keyring = parse_keyring(made.body);
        auto sk = open_secret_key(*keyring, passphrase, "");
        EXPECT_TRUE(sk.ok());
        TestKeyring k{keyring->pk, *sk, SecretBytes(32)};
        const auto &sym = keyring->symencrypted;
        EXPECT_EQ(crypto_box_open_easy(k.vault_key.data(), sym.data.data(), sym.data.size(), sym.nonce.data(),
                                       k.pk.data(), k.sk.data()),
                  0);
        return k;
    }
    void open() const {
        unencrypted_keyring().with([&](std::optional<UnencryptedKeyRing> &cell) {
            cell = UnencryptedKeyRing{SecretBytes(pk), sk, vault_key};
        });
    }
    static void close() {
        unencrypted_keyring().with([](std::optional<UnencryptedKeyRing> &cell) { cell.reset(); });
    }

    // Opens a sealed key object addressed to this key pair.
    Bytes open_box(const std::string &sealed, const Bytes &sender_pk) const {
        auto v = json_parse(sealed);
        Bytes data = decoded(v->find("data")->as_string()), nonce = decoded(v->find("nonce")->as_string());
        if (data.size() < 16 || nonce.size() != 24) return {};
        Bytes out(data.size() - 16);
        if (crypto_box_open_easy(out.data(), data.data(), data.size(), nonce.data(), sender_pk.data(), sk.data()) != 0)
            return {};
        return out;
    }
};

class VaultKey : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        initialise_library();
        alice_ = new TestKeyring(TestKeyring::make("alice passphrase"));
        bob_ = new TestKeyring(TestKeyring::make("bob passphrase"));
    }
    static void TearDownTestSuite() {
        delete alice_;
        delete bob_;
    }
    void TearDown() override { TestKeyring::close(); }

    // A box from alice to bob holding `content`.
    static std::string box_for_bob(const Bytes &content, const Bytes &nonce = Bytes(24, 5)) {
        Bytes data(content.size() + 16);
        EXPECT_EQ(crypto_box_easy(data.data(), content.data(), content.size(), nonce.data(), bob_->pk.data(),
                                  alice_->sk.data()),
                  0);
        return sealed_json("data", data, nonce);
    }

    static TestKeyring *alice_;
    static TestKeyring *bob_;
};
TestKeyring *VaultKey::alice_ = nullptr;
TestKeyring *VaultKey::bob_ = nullptr;

TEST_F(VaultKey, NeedsAnOpenKeyring) {
    TestKeyring::close();
    EXPECT_EQ(take(export_vault_key(b64(bob_->pk).c_str())).body, "Keyring not initialised");
    EXPECT_EQ(take(export_vault_key("garbage")).body, "Keyring not initialised");
    EXPECT_EQ(take(import_vault_key(b64(alice_->pk).c_str(), box_for_bob(Bytes(32, 1)).c_str())).body,
              "Keyring not initialised");
}

TEST_F(VaultKey, ExportToAnotherKeyPairAndImportThere) {
    alice_->open();
    auto exported = take(export_vault_key(b64(bob_->pk).c_str()));
    ASSERT_EQ(exported.status, 200) << exported.body;
    auto v = json_parse(exported.body);
    ASSERT_EQ(v->members().size(), 2u);
    EXPECT_EQ(v->members()[0].first, "data");
    EXPECT_EQ(v->members()[1].first, "nonce");
    EXPECT_EQ(decoded(v->find("data")->as_string()).size(), 48u);
    EXPECT_EQ(decoded(v->find("nonce")->as_string()).size(), 24u);

    bob_->open();
    auto imported = take(import_vault_key(b64(alice_->pk).c_str(), exported.body.c_str()));
    ASSERT_EQ(imported.status, 200) << imported.body;
    // Sealed again from bob's key pair to itself, like the keyring's own sealed vault key.
    EXPECT_EQ(bob_->open_box(imported.body, bob_->pk), alice_->vault_key.bytes());
    EXPECT_NE(json_parse(imported.body)->find("nonce")->as_string(), v->find("nonce")->as_string());

    // Neither call changed the open keyring.
    bool unchanged = unencrypted_keyring().with([&](std::optional<UnencryptedKeyRing> &cell) {
        return cell && cell->vault_key.bytes() == bob_->vault_key.bytes() && cell->sk.bytes() == bob_->sk.bytes();
    });
    EXPECT_TRUE(unchanged);
}

TEST_F(VaultKey, ExportArgumentFailures) {
    alice_->open();
    struct Case {
        std::string key, message;
    } cases[] = {
        {b64(Bytes(31, 1)), "Invalid recipient public key"},
        {b64(Bytes(33, 1)), "Invalid recipient public key"},
        {b64(Bytes(32, 0)), "Invalid recipient public key"},  // a low-order point: the box would be open to all
        {"***", ""},
        {"\xff\xfe", ""},
    };
    for (const auto &c : cases) {
        auto r = take(export_vault_key(c.key.c_str()));
        EXPECT_EQ(r.status, 403) << c.key;
        EXPECT_FALSE(r.body.empty());
        if (!c.message.empty()) {
            EXPECT_EQ(r.body, c.message);
        }
    }
}

TEST_F(VaultKey, ImportFailures) {
    bob_->open();
    const std::string alice = b64(alice_->pk);
    const Bytes nonce(24, 5);
    Bytes data = decoded(json_parse(box_for_bob(Bytes(32, 1)))->find("data")->as_string());
    struct Case {
        std::string sender, sealed, message;  // empty message: any 403 text
    } cases[] = {
        {b64(Bytes(31, 1)), box_for_bob(Bytes(32, 1)), "Invalid sender public key"},
        {b64(Bytes(33, 1)), box_for_bob(Bytes(32, 1)), "Invalid sender public key"},
        {"***", box_for_bob(Bytes(32, 1)), ""},
        {alice, "{\"data\"", ""},
        {alice, "[]", "Error parsing json"},
        {alice, "{\"nonce\":\"" + b64(nonce) + "\"}", "Could not find data in json"},
        {alice, "{\"data\":\"" + b64(data) + "\"}", "Could not find nonce in json"},
        {alice, "{\"data\":5,\"nonce\":\"" + b64(nonce) + "\"}", "Could not parse to string json: data"},
        {alice, "{\"data\":\"" + b64(data) + "\",\"nonce\":[]}", "Could not parse to string json: nonce"},
        {alice, sealed_json("data", data, Bytes(23, 5)), ""},
        {alice, sealed_json("data", Bytes(15, 0), nonce), "Could not decrypt vault key"},
        {alice, sealed_json("data", Bytes(16, 0), nonce), "Could not decrypt vault key"},  // a box of nothing
        {b64(bob_->pk), box_for_bob(Bytes(32, 1)), "Could not decrypt vault key"},
        {alice, box_for_bob(Bytes(31, 1)), "Invalid vault key length"},
    };
    for (const auto &c : cases) {
        auto r = take(import_vault_key(c.sender.c_str(), c.sealed.c_str()));
        EXPECT_EQ(r.status, 403) << c.sealed;
        EXPECT_FALSE(r.body.empty()) << c.sealed;
        if (!c.message.empty()) {
            EXPECT_EQ(r.body, c.message) << c.sealed;
        }
    }
    EXPECT_EQ(take(import_vault_key(alice.c_str(), box_for_bob(Bytes(32, 1)).c_str())).status, 200);
}

}  // namespace
