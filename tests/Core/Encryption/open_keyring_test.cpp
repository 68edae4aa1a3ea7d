// The service with an open keyring: open, encrypt and decrypt, lock, the lock callback and transport labels.
#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Hearthcore/Core/Encryption/EncryptionServiceImpl.h"
#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Model/LoginItem.h"

using namespace hearthcore;

namespace {

constexpr int32_t kOps = 524288;
constexpr int32_t kMem = 16777216;

std::atomic<int> lockCalls{0};
int32_t onLock() {
    lockCalls.fetch_add(1);
    return 0;
}

bool isError(const SharedError &e, EncryptionError area) {
    return e.area<EncryptionError>() == area;
}

std::vector<unsigned char> fromBase64(const std::string &text) {
    std::vector<unsigned char> out(text.size());
    size_t len = 0;
    sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(len);
    return out;
}

// A fresh transport key, as its bytes and its Base64 text.
struct TransportKey {
    TransportKey() {
        randombytes_buf(bytes, sizeof bytes);
        sodium_bin2base64(text, sizeof text, bytes, sizeof bytes, sodium_base64_VARIANT_ORIGINAL);
    }
    unsigned char bytes[32];
    char text[64];
};

// The plain text of a box sealed under the key with the nonce; none when it does not open.
std::optional<std::string> openBox(const std::vector<unsigned char> &box, const unsigned char *nonce,
                                   const TransportKey &key) {
    if (box.size() < crypto_secretbox_MACBYTES) return std::nullopt;
    std::string plain(box.size() - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()), box.data(), box.size(), nonce,
                                   key.bytes) != 0)
        return std::nullopt;
    return plain;
}

// The keyring is process-wide state: one fixture opens it for each test and wipes it afterwards.
class OpenKeyringTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EncryptionServiceImpl service;
        auto keys = service.generate("correct horse", "", kOps, kMem);
        ASSERT_TRUE(keys.isSuccess());
        keySet = new Json(keys.value());
    }
    static void TearDownTestSuite() {
        delete keySet;
        keySet = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(service.initEncryption(*keySet, "correct horse", "").isSuccess()); }
    void TearDown() override {
        service.onVaultLock(nullptr);
        (void)service.wipeKeyRing();
    }

    static Json *keySet;
    EncryptionServiceImpl service;
};
Json *OpenKeyringTest::keySet = nullptr;

}  // namespace

TEST_F(OpenKeyringTest, DictionariesAndTextsRoundTrip) {
    EXPECT_TRUE(service.checkInitialised().isSuccess());

    auto empty = service.encrypt(Json::object(), "GEN1");
    ASSERT_TRUE(empty.isSuccess());
    EXPECT_TRUE(empty.value().contains("ciphertext"));
    EXPECT_TRUE(empty.value().contains("nonce"));
    EXPECT_EQ(service.decrypt(empty.value(), "GEN1").value(), "{}");

    LoginItemContent content(Json{{"password", "pa\"ss\\wörd"}, {"notes", "Заметка"}, {"custom", {1, true}}});
    auto sealed = service.encrypt(content.toDictionary(), "GEN2");
    ASSERT_TRUE(sealed.isSuccess());
    auto opened = service.decrypt(sealed.value(), "GEN2");
    ASSERT_TRUE(opened.isSuccess());
    LoginItemContent back(Json::parse(opened.value()));
    EXPECT_EQ(back.password(), content.password());
    EXPECT_EQ(back.toDictionary(), content.toDictionary());

    auto text = service.encrypt("plain text", "GEN3");
    ASSERT_TRUE(text.isSuccess());
    EXPECT_EQ(service.decrypt(text.value(), "GEN3").value(), "plain text");

    auto wrongKey = service.decrypt(sealed.value(), "GEN3");
    ASSERT_TRUE(wrongKey.hasError());
    EXPECT_TRUE(isError(wrongKey.error(), EncryptionError::other));
    EXPECT_TRUE(service.decrypt(Json{{"ciphertext", "!!"}, {"nonce", "??"}}, "GEN2").hasError());

    // A text with a NUL byte is refused whole, never encrypted up to the NUL.
    using namespace std::string_literals;
    auto cut = service.encrypt("secret\0tail"s, "GEN3");
    ASSERT_TRUE(cut.hasError());
    EXPECT_TRUE(isError(cut.error(), EncryptionError::other));
    EXPECT_TRUE(service.encrypt("secret"s, "GEN3\0other"s).hasError());
}

// A stored text opens as its JSON value opens: the record as encrypt writes it goes to the core where it stands,
// every other spelling of it takes the general way, and every damage fails as it does there.
TEST_F(OpenKeyringTest, StoredTextsOpenAsTheirJsonValuesDo) {
    using namespace std::string_literals;
    auto sealed = service.encrypt(Json{{"name", "Bank"}, {"pin", "12\"34"}}, "GEN");
    ASSERT_TRUE(sealed.isSuccess());
    const std::string box = sealed.value()["ciphertext"].get<std::string>();
    const std::string nonce = sealed.value()["nonce"].get<std::string>();
    const std::string compact = R"({"ciphertext":")" + box + R"(","nonce":")" + nonce + R"("})";
    ASSERT_EQ(compact, sealed.value().dump());
    std::string flipped = box;
    flipped[3] = flipped[3] == 'A' ? 'B' : 'A';
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(box[0]));
    auto invalid = service.encrypt("\xff\xfe"s, "GEN");
    ASSERT_TRUE(invalid.isSuccess());
    // Inside a longer buffer: the text has no NUL after it.
    const std::string buffer = compact + R"({"ciphertext":"AAAA"})";

    struct Case {
        const char *name;
        std::string_view text;
        std::string keyGenerator;
        bool opens;
    };
    const std::string spaced = R"({ "ciphertext" : ")" + box + R"(" , "nonce" : ")" + nonce + "\" }\n";
    const std::string reordered = R"({"nonce":")" + nonce + R"(","ciphertext":")" + box + R"("})";
    const std::string dataKey = R"({"data":")" + box + R"(","nonce":")" + nonce + R"("})";
    const std::string escaped =
        R"({"ciphertext":")" + std::string(escape) + box.substr(1) + R"(","nonce":")" + nonce + R"("})";
    const std::string damaged = R"({"ciphertext":")" + flipped + R"(","nonce":")" + nonce + R"("})";
    const std::string shortNonce = R"({"ciphertext":")" + box + R"(","nonce":"AAAA"})";
    const std::string withNul =
        R"({"ciphertext":")" + box.substr(0, 4) + "\0"s + box.substr(4) + R"(","nonce":")" + nonce + R"("})";
    const std::string notUtf8 = invalid.value().dump();
    const std::string cut = compact.substr(0, compact.size() - 1);
    const std::vector<Case> cases = {
        {"as encrypt writes it", compact, "GEN", true},
        {"a view inside a longer buffer", std::string_view(buffer).substr(0, compact.size()), "GEN", true},
        {"spaced", spaced, "GEN", true},
        {"members the other way round", reordered, "GEN", true},
        {"the box under its other name", dataKey, "GEN", true},
        {"an escaped letter", escaped, "GEN", true},
        {"another key generator", compact, "OTHER", false},
        {"a key generator with a NUL", compact, "GEN\0"s, false},
        {"a changed letter of the box", damaged, "GEN", false},
        {"a nonce too short", shortNonce, "GEN", false},
        {"a NUL in the box", withNul, "GEN", false},
        {"a plain text that is not UTF-8", notUtf8, "GEN", false},
        {"cut short", cut, "GEN", false},
        {"a JSON text", R"("text")", "GEN", false},
        {"empty", "", "GEN", false},
    };
    SecretString kept;  // one buffer for every case, as a read of many rows keeps one
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Result<SecretString> opened = service.decryptText(c.text, c.keyGenerator);
        ASSERT_EQ(opened.isSuccess(), c.opens);
        ASSERT_EQ(service.decryptTextInto(c.text, c.keyGenerator, kept).isSuccess(), c.opens);
        EXPECT_EQ(kept, c.opens ? opened.value() : SecretString());
        const std::optional<Json> value = JsonHelpers::jsonObjFrom(c.text);
        Result<SecretString> reference =
            value ? service.decrypt(*value, c.keyGenerator)
                  : Result<SecretString>(SharedError::encryptionError(EncryptionError::other));
        ASSERT_EQ(reference.isSuccess(), c.opens);
        if (c.opens) {
            EXPECT_EQ(std::string_view(opened.value().data(), opened.value().size()),
                      std::string_view(reference.value().data(), reference.value().size()));
            EXPECT_EQ(Json::parse(std::string_view(opened.value().data(), opened.value().size()))["pin"], "12\"34");
        } else {
            EXPECT_TRUE(isError(opened.error(), EncryptionError::other));
        }
    }

    ASSERT_TRUE(service.wipeKeyRing().isSuccess());
    auto locked = service.decryptText(compact, "GEN");
    ASSERT_TRUE(locked.hasError());
    EXPECT_TRUE(isError(locked.error(), EncryptionError::other));
    ASSERT_TRUE(service.decryptTextInto(compact, "GEN", kept).hasError());
    EXPECT_TRUE(kept.empty());
}

TEST_F(OpenKeyringTest, LockingEndsTheKeyring) {
    auto sealed = service.encrypt(Json{{"a", 1}}, "GEN");
    ASSERT_TRUE(sealed.isSuccess());
    ASSERT_TRUE(service.wipeKeyRing().isSuccess());
    auto closed = service.checkInitialised();
    ASSERT_TRUE(closed.hasError());
    EXPECT_TRUE(isError(closed.error(), EncryptionError::uninitialized));
    auto decrypted = service.decrypt(sealed.value(), "GEN");
    ASSERT_TRUE(decrypted.hasError());
    EXPECT_TRUE(isError(decrypted.error(), EncryptionError::other));
    EXPECT_TRUE(service.encrypt(Json{{"a", 1}}, "GEN").hasError());

    // A second service reaches the same core state.
    EncryptionServiceImpl second;
    ASSERT_TRUE(second.initEncryption(*keySet, "correct horse", "").isSuccess());
    EXPECT_TRUE(service.checkInitialised().isSuccess());
    EXPECT_EQ(service.decrypt(sealed.value(), "GEN").value(), R"({"a":1})");

    auto wrong = second.initEncryption(*keySet, "wrong horse", "");
    ASSERT_TRUE(wrong.hasError());
    EXPECT_TRUE(isError(wrong.error(), EncryptionError::other));
}

TEST_F(OpenKeyringTest, WipeCallsTheLockFunctionOnce) {
    lockCalls = 0;
    service.onVaultLock(&onLock);
    ASSERT_TRUE(service.wipeKeyRing().isSuccess());
    for (int i = 0; i < 2000 && lockCalls.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(lockCalls.load(), 1);
    EXPECT_TRUE(service.changeKeyringTimeout(0).isSuccess());
    EXPECT_TRUE(service.changeKeyringTimeout(-1).hasError());
}

TEST_F(OpenKeyringTest, TransportMessagesCarryTheirLabel) {
    const TransportKey key;
    service.initializeTransportNonces("");
    for (RequestSection section : {RequestSection::header, RequestSection::body}) {
        auto sealed = service.encryptTransportMessage(key.text, R"({"k":"v"})", section);
        ASSERT_TRUE(sealed.isSuccess());
        ASSERT_TRUE(sealed.value().contains("new_nonces"));
        const Json &box = sealed.value()["ciphertext"];
        auto nonce = fromBase64(box["nonce"].get<std::string>());
        ASSERT_EQ(nonce.size(), crypto_secretbox_NONCEBYTES);
        std::optional<std::string> plain = openBox(fromBase64(box["ciphertext"].get<std::string>()), nonce.data(), key);
        ASSERT_TRUE(plain);
        Json message = Json::parse(*plain);
        EXPECT_EQ(message["label"], section == RequestSection::header ? "HEADER" : "BODY");

        // Our own message comes from the client, so opening it as a server message fails.
        EXPECT_TRUE(service.decryptTransportMessage(key.text, box.dump(), section).hasError());
    }
}

TEST_F(OpenKeyringTest, APartSealedIntoTheCallersTextsOpensToItsMessageWhateverRoomItsEscapesTake) {
    const TransportKey key;
    service.initializeTransportNonces("");
    const std::string prefix = R"({"ciphertext":")";
    struct Case {
        std::string message;
        RequestSection section;
    } cases[] = {
        {R"({"data":"plain text"})", RequestSection::body},
        {"", RequestSection::header},
        // Every character escaped, several times the room a message of its size is first given.
        {std::string(5000, '"'), RequestSection::body},
        {std::string(300, '\x01') + "caf\xc3\xa9", RequestSection::header},
    };
    std::string counters = "left over";
    int64_t sent = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.size());
        std::string box = prefix;
        EncryptionService::TransportNonce nonce{};
        ASSERT_TRUE(service.sealTransportPartInto(key.text, c.message, c.section, box, nonce, counters).isSuccess());
        ++sent;
        ASSERT_EQ(box.compare(0, prefix.size(), prefix), 0);
        std::optional<std::string> plain = openBox(fromBase64(box.substr(prefix.size())), nonce.data(), key);
        ASSERT_TRUE(plain);
        const Json opened = Json::parse(*plain);
        EXPECT_EQ(opened["label"], c.section == RequestSection::header ? "HEADER" : "BODY");
        EXPECT_EQ(opened["direction"], "FROM_CLIENT");
        EXPECT_EQ(opened["message"], c.message);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(nonce.data())), std::to_string(sent));
        EXPECT_EQ(Json::parse(counters),
                  Json::parse(R"({"rec_nonces":[0],"sent_nonce":)" + std::to_string(sent) + "}"));
    }

    // A refused part leaves the caller's texts as they were (the counters of the parts sealed before it are still
    // to be stored) and uses no counter.
    std::string box = prefix;
    const std::string countersBefore = counters;
    EncryptionService::TransportNonce nonce{};
    EXPECT_TRUE(
        service.sealTransportPartInto(key.text, std::string("a\0b", 3), RequestSection::body, box, nonce, counters)
            .hasError());
    EXPECT_TRUE(service.sealTransportPartInto("not a key", "m", RequestSection::body, box, nonce, counters).hasError());
    EXPECT_EQ(box, prefix);
    EXPECT_EQ(counters, countersBefore);
    ASSERT_TRUE(service.sealTransportPartInto(key.text, "m", RequestSection::body, box, nonce, counters).isSuccess());
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(nonce.data())), std::to_string(sent + 1));
}
