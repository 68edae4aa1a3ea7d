// Item keys, the item ciphertext JSON (with its "data" alias) and encrypt_data / decrypt_data.
#include "Hearthcore/Core/Libs/keyloom/src/item_encryption.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Hearthcore/Core/Libs/keyloom/src/base64.h"
#include "Hearthcore/Core/Libs/keyloom/src/json.h"
#include "Hearthcore/Core/Libs/keyloom/src/keyring_state.h"
#include "Hearthcore/Core/Libs/keyloom/src/storage.h"
#include "keyloom.h"
#include "tests/Core/Libs/keyloom/open_keyring_support.h"
#include "tests/support/keyloom_result.h"

using namespace keyloom;
using testsupport::take;

namespace {

std::string hex(const uint8_t *p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 15]);
    }
    return out;
}

std::string sealed_json(const std::string &ciphertext_key, const Bytes &ciphertext, const Bytes &nonce) {
    return "{\"" + ciphertext_key + "\":\"" + base64_encode(ciphertext) + "\",\"nonce\":\"" + base64_encode(nonce) +
           "\"}";
}

Bytes b64(const std::string &text) {
    auto d = base64_decode(text);
    EXPECT_TRUE(d.ok()) << text;
    return d.ok() ? *d : Bytes();
}

class ItemEncryption : public ::testing::Test {
protected:
    void SetUp() override {
        initialise_library();
        update_vault_lock_callback(nullptr);
        auto r = keyringtest::open_test_keyring();
        ASSERT_EQ(r.status, 200) << r.body;
    }
    void TearDown() override { take(::wipe_keyring()); }

    // decrypt_data's result, once decrypt_data_into has been seen to give the same on the same text: on success the
    // bytes the message's Base64 holds, with a null body; on failure the same status and message, nothing stored.
    static testsupport::CoreResult opened_alike(const std::string &json, const std::string &key_generator) {
        auto r = take(decrypt_data(json.c_str(), key_generator.c_str()));
        std::string plain(KEYLOOM_DECRYPTED_CAPACITY(json.size()), '\xAA');
        size_t length = 12345;
        ExternalResult into = decrypt_data_into(json.data(), json.size(), key_generator.data(), key_generator.size(),
                                                reinterpret_cast<uint8_t *>(plain.data()), plain.size(), &length);
        EXPECT_EQ(into.status, r.status) << json.substr(0, 60);
        if (into.status == 200 && r.status == 200) {
            EXPECT_EQ(into.body, nullptr);
            plain.resize(length);
            Bytes expected = b64(json_parse(r.body)->find("message")->as_string());
            EXPECT_EQ(plain, std::string(expected.begin(), expected.end()));
        } else {
            EXPECT_EQ(take(into).body, r.body) << json.substr(0, 60);
            EXPECT_EQ(length, 0u);
        }
        return r;
    }

    // Encrypts through the C interface and returns the two members, checking the JSON's exact shape.
    static SymEncrypted encrypt(const std::string &plain, const char *key_generator) {
        auto r = take(encrypt_data(plain.c_str(), key_generator));
        EXPECT_EQ(r.status, 200) << r.body;
        auto parsed = json_parse(r.body);
        EXPECT_TRUE(parsed.ok());
        if (!parsed.ok()) return {};
        EXPECT_EQ(r.body.find(' '), std::string::npos);
        const auto &m = parsed->members();
        EXPECT_EQ(m.size(), 2u);
        if (m.size() != 2) return {};
        EXPECT_EQ(m[0].first, "ciphertext");
        EXPECT_EQ(m[1].first, "nonce");
        EXPECT_EQ(m[0].second.as_string().size(), 4 * ((plain.size() + 16 + 2) / 3));
        EXPECT_EQ(m[1].second.as_string().size(), 32u);
        return {b64(m[0].second.as_string()), b64(m[1].second.as_string())};
    }
};

TEST_F(ItemEncryption, RoundTripsKeepEveryByte) {
    const std::string texts[] = {
        "",
        R"({"name":"Bank","notes":null})",
        "Gr\xc3\xbc\xc3\x9f"
        "e \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x98\x80",  // multi-byte UTF-8
        std::string(70000, 'x'),
        std::string(3 << 20, 'y'),  // larger than the buffers a thread keeps between calls
    };
    for (const auto &text : texts) {
        SymEncrypted sealed = encrypt(text, "item-7f3a");
        ASSERT_EQ(sealed.ciphertext.size(), text.size() + 16);
        auto r = opened_alike(sealed.to_json(), "item-7f3a");
        ASSERT_EQ(r.status, 200) << r.body;
        auto parsed = json_parse(r.body);
        ASSERT_TRUE(parsed.ok());
        ASSERT_EQ(parsed->members().size(), 1u);
        Bytes plain = b64(parsed->find("message")->as_string());
        EXPECT_EQ(std::string(plain.begin(), plain.end()), text);
    }
    EXPECT_EQ(opened_alike(encrypt("", "k").to_json(), "k").body, R"({"message":""})");
}

// The record as encrypt_data writes it is read in place; the same record in any other JSON form goes through the
// general reader. Both must open to the same bytes, and a damaged compact record fails as a damaged other one does.
TEST_F(ItemEncryption, EveryFormOfTheRecordOpensAlike) {
    const std::string text = "Gr\xc3\xbc\xc3\x9f" + std::string(5000, 'z');
    auto sealed = take(encrypt_data(text.c_str(), "item-1"));
    ASSERT_EQ(sealed.status, 200);
    SymEncrypted parts = encrypt(text, "item-1");
    const std::string c = base64_encode(parts.ciphertext), n = base64_encode(parts.nonce);
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c[4]));  // the same character, escaped
    const std::string forms[] = {
        parts.to_json(),
        "{ \"ciphertext\" : \"" + c + "\", \"nonce\" : \"" + n + "\" }",
        "{\"nonce\":\"" + n + "\",\"ciphertext\":\"" + c + "\"}",
        "{\"ciphertext\":\"" + c.substr(0, 4) + escaped + c.substr(5) + "\",\"nonce\":\"" + n + "\"}",
        "{\"data\":\"" + c + "\",\"nonce\":\"" + n + "\"}",
    };
    for (const auto &form : forms) {
        auto r = opened_alike(form, "item-1");
        ASSERT_EQ(r.status, 200) << form.substr(0, 40) << ": " << r.body;
        Bytes plain = b64(json_parse(r.body)->find("message")->as_string());
        EXPECT_EQ(std::string(plain.begin(), plain.end()), text);
    }
    std::string cut = parts.to_json();
    cut.erase(20, 4);  // four characters of the box's text gone: it no longer opens
    auto cutResult = opened_alike(cut, "item-1");
    EXPECT_EQ(cutResult.status, 403);
    EXPECT_EQ(cutResult.body, "Error decrypting ciphertext");
}

// The plain bytes straight into the caller's buffer: every byte kept (a NUL among them, which no text result
// could carry), room checked before anything is written, and no room needed for an empty text.
TEST_F(ItemEncryption, DecryptIntoWritesOnlyThePlainBytesWhereThereIsRoom) {
    const std::string text = std::string("before\0after", 12) + std::string(300, 'q');
    ExternalResult sealed = encrypt_data_result(text, "item-3");
    ASSERT_EQ(sealed.status, 200);
    const std::string json = take(sealed).body;
    auto open_into = [&](const std::string &record, std::string &buffer, size_t capacity, size_t &length) {
        return take(decrypt_data_into(record.data(), record.size(), "item-3", 6,
                                      reinterpret_cast<uint8_t *>(buffer.data()), capacity, &length));
    };
    struct Case {
        const char *name;
        size_t capacity;
        int status;
    } cases[] = {
        {"the room the bound gives", KEYLOOM_DECRYPTED_CAPACITY(json.size()), 200},
        {"exactly the room needed", text.size(), 200},
        {"a byte short", text.size() - 1, 403},
        {"no room", 0, 403},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string buffer(KEYLOOM_DECRYPTED_CAPACITY(json.size()), '#');
        size_t length = 0;
        auto r = open_into(json, buffer, c.capacity, length);
        ASSERT_EQ(r.status, c.status) << r.body;
        EXPECT_EQ(length, text.size());
        if (c.status == 200) {
            EXPECT_EQ(buffer.substr(0, length), text);
            EXPECT_EQ(buffer.substr(length), std::string(buffer.size() - length, '#'));
        } else {
            EXPECT_EQ(r.body, "Output buffer too small");
            EXPECT_EQ(buffer, std::string(buffer.size(), '#'));
        }
    }
    // An empty text needs no buffer; the bound holds for a record in any form the reader takes.
    const std::string empty = take(encrypt_data("", "item-3")).body;
    size_t length = 99;
    ExternalResult r = decrypt_data_into(empty.data(), empty.size(), "item-3", 6, nullptr, 0, &length);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(opened_alike("{ \"nonce\" : " + json.substr(json.find("\"nonce\":") + 8, 34) +
                               ", \"ciphertext\" : " + json.substr(14, json.find(',') - 14) + " }",
                           "item-3")
                  .status,
              200);
}

TEST_F(ItemEncryption, EveryEncryptionDrawsANewNonce) {
    SymEncrypted a = encrypt("same text", "item");
    SymEncrypted b = encrypt("same text", "item");
    EXPECT_NE(a.nonce, b.nonce);
    EXPECT_NE(a.ciphertext, b.ciphertext);
}

TEST_F(ItemEncryption, ItemKeyIsTheDigestOfGeneratorThenVaultKey) {
    // Digests computed independently of the core.
    auto zero = generate_item_specific_key(SecretBytes(32), "abc");
    ASSERT_TRUE(zero.ok());
    EXPECT_EQ(hex(zero->data(), zero->size()), "1b23f860db9bd9eccc26b36eaa3b6c223ef34539cdef01b240ad76ee45e176c1");

    SecretBytes vault_key(32);
    for (int i = 0; i < 32; ++i) vault_key.data()[i] = static_cast<uint8_t>(i);
    auto key = generate_item_specific_key(vault_key, "item-7f3a");
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(hex(key->data(), key->size()), "5a0b651991e70a79f295272dda4952b875eb53a735c5cb068dd09bdf5d21a006");

    // A box sealed elsewhere under that key opens once a keyring with that vault key is open.
    const char plain[] = "sealed on another device";
    Bytes nonce(24, 9), box(sizeof plain - 1 + 16);
    crypto_secretbox_easy(box.data(), reinterpret_cast<const uint8_t *>(plain), sizeof plain - 1, nonce.data(),
                          key->data());
    unencrypted_keyring().with([&](std::optional<UnencryptedKeyRing> &k) {
        k = UnencryptedKeyRing{SecretBytes(32), SecretBytes(32), vault_key};
    });
    auto r = opened_alike(sealed_json("ciphertext", box, nonce), "item-7f3a");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body,
              "{\"message\":\"" + base64_encode(reinterpret_cast<const uint8_t *>(plain), sizeof plain - 1) + "\"}");
}

TEST_F(ItemEncryption, AnythingChangedFailsTheSameWay) {
    SymEncrypted sealed = encrypt("secret", "item-1");
    SymEncrypted flipped_box = sealed, flipped_nonce = sealed, short_box = sealed;
    flipped_box.ciphertext[20] ^= 1;
    flipped_nonce.nonce[0] ^= 1;
    short_box.ciphertext.resize(15);
    struct Case {
        std::string json;
        const char *key_generator;
    } cases[] = {
        {sealed.to_json(), "item-2"},      {sealed.to_json(), "item-1 "},       {sealed.to_json(), ""},
        {flipped_box.to_json(), "item-1"}, {flipped_nonce.to_json(), "item-1"}, {short_box.to_json(), "item-1"},
    };
    int64_t deadline = keyring_keep_until_timestamp().load();
    for (const auto &c : cases) {
        auto r = opened_alike(c.json, c.key_generator);
        EXPECT_EQ(r.status, 403) << c.json;
        EXPECT_EQ(r.body, "Error decrypting ciphertext") << c.json;
    }
    // A failed decryption leaves the keyring open and its deadline where it was.
    EXPECT_EQ(take(check_initialised()).status, 200);
    EXPECT_EQ(keyring_keep_until_timestamp().load(), deadline);
}

TEST_F(ItemEncryption, DataAliasAndWhichMemberWins) {
    SymEncrypted sealed = encrypt("aliased", "item");
    SymEncrypted other = encrypt("other text", "item");
    std::string box = base64_encode(sealed.ciphertext), nonce = base64_encode(sealed.nonce);
    std::string url_box = box;
    for (char &c : url_box) c = c == '+' ? '-' : c == '/' ? '_' : c;
    std::string other_box = base64_encode(other.ciphertext);
    struct Case {
        std::string json;
        int status;
    } cases[] = {
        {R"({"data":")" + box + R"(","nonce":")" + nonce + R"("})", 200},
        {R"({"ciphertext":")" + url_box + R"(","nonce":")" + nonce + R"(","extra":[1]})", 200},
        // both present: "ciphertext" is used, wherever it stands
        {R"({"ciphertext":")" + box + R"(","data":")" + other_box + R"(","nonce":")" + nonce + R"("})", 200},
        {R"({"data":")" + box + R"(","ciphertext":")" + other_box + R"(","nonce":")" + nonce + R"("})", 403},
        // an unusable "ciphertext" falls back to "data"
        {R"({"ciphertext":5,"data":")" + box + R"(","nonce":")" + nonce + R"("})", 200},
        {R"({"ciphertext":"*bad*","data":")" + box + R"(","nonce":")" + nonce + R"("})", 200},
    };
    for (const auto &c : cases) {
        auto r = opened_alike(c.json, "item");
        EXPECT_EQ(r.status, c.status) << c.json << " -> " << r.body;
        if (c.status == 200) {
            EXPECT_EQ(r.body,
                      "{\"message\":\"" + base64_encode(reinterpret_cast<const uint8_t *>("aliased"), 7) + "\"}");
        }
    }
}

TEST_F(ItemEncryption, NonceMustBeTwentyFourBytes) {
    SymEncrypted sealed = encrypt("text", "item");
    for (size_t len : {0u, 23u, 25u, 32u}) {
        Bytes nonce = sealed.nonce;
        nonce.resize(len, 0);
        auto r = opened_alike(sealed_json("ciphertext", sealed.ciphertext, nonce), "item");
        EXPECT_EQ(r.status, 403) << len;
        EXPECT_EQ(r.body, "Invalid nonce length") << len;
    }
}

TEST_F(ItemEncryption, JsonIsReadBeforeTheKeyringIsLookedAt) {
    take(::wipe_keyring());
    std::string box = base64_encode(Bytes(20, 1)), nonce = base64_encode(Bytes(24, 2));
    struct Case {
        std::string json;
        std::string message;  // empty: the reader's or codec's own text, checked for its form below
    } cases[] = {
        {"{\"ciphertext\":", ""},
        {"[1]", "Error parsing json"},
        {"\"text\"", "Error parsing json"},
        {"{}", "Could not find data in json"},
        {R"({"ciphertext":"*bad*","nonce":")" + nonce + R"("})", "Could not find data in json"},
        {R"({"data":1,"nonce":")" + nonce + R"("})", "Could not parse to string json: data"},
        {R"({"ciphertext":")" + box + R"("})", "Could not find nonce in json"},
        {R"({"ciphertext":")" + box + R"(","nonce":7})", "Could not parse to string json: nonce"},
        {R"({"ciphertext":")" + box + R"(","nonce":"*bad*"})", ""},
        {sealed_json("ciphertext", Bytes(20, 1), Bytes(23, 2)), "Invalid nonce length"},
        {R"({"ciphertext":")" + box + R"(","nonce":")" + nonce + R"("})", "Keyring not initialised"},
    };
    for (const auto &c : cases) {
        auto r = opened_alike(c.json, "item");
        EXPECT_EQ(r.status, 403) << c.json;
        if (!c.message.empty()) {
            EXPECT_EQ(r.body, c.message) << c.json;
        } else {
            EXPECT_FALSE(r.body.empty());
            EXPECT_NE(r.body, "Keyring not initialised");
        }
    }
    EXPECT_NE(take(decrypt_data("{\"ciphertext\":", "item")).body.find(" at line 1 column "), std::string::npos);
    auto r = take(encrypt_data("text", "item"));
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.body, "Keyring not initialised");
}

TEST_F(ItemEncryption, CiphertextOpensAgainAfterTheKeyringIsReopened) {
    SymEncrypted sealed = encrypt("kept across unlocks", "item-9");
    take(::wipe_keyring());
    ASSERT_EQ(keyringtest::open_test_keyring().status, 200);
    auto r = opened_alike(sealed.to_json(), "item-9");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body,
              "{\"message\":\"" + base64_encode(reinterpret_cast<const uint8_t *>("kept across unlocks"), 19) + "\"}");
}

}  // namespace
