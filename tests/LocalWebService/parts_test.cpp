// The service's building blocks on their own: versions, dates, query decoding, sealed parts, the wiped key and
// the store's transactions.
#include <gtest/gtest.h>
#include <sodium.h>

#include <new>

#include "LocalWebService/SqliteStore.h"
#include "LocalWebService/Text.h"
#include "LocalWebService/Transport.h"
#include "tests/support/test_pki.h"

namespace lwstest {
namespace {

using namespace localservice;

TEST(ServiceTextTest, ClientVersions) {
    const std::vector<std::pair<std::string, std::optional<std::vector<int>>>> cases = {
        {"m2.1.0/10.14.6", std::vector<int>{2, 1, 0}},
        {"m1.4.0", std::vector<int>{1, 4, 0}},
        {"i3.2", std::vector<int>{3, 2}},
        {"", std::nullopt},
        {"m", std::nullopt},
        {"m1..2", std::nullopt},
        {"m1.x", std::nullopt},
        {"m99999999999", std::nullopt}};
    for (const auto &[text, want] : cases) EXPECT_EQ(parse_client_version(text), want) << text;
    EXPECT_TRUE(version_below({1, 3, 9}, {1, 4, 0}));
    EXPECT_TRUE(version_below({1, 4}, {1, 4, 1}));
    EXPECT_FALSE(version_below({1, 4}, {1, 4, 0}));
    EXPECT_FALSE(version_below({2}, {1, 4, 0}));
}

TEST(ServiceTextTest, HttpDates) {
    const int64_t t = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
    EXPECT_EQ(http_date(t), "Sun, 06 Nov 1994 08:49:37 GMT");
    for (const char *text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06 Nov 1994 08:49:37 GMT",
                             "Sun, 06 Nov 1994 10:49:37 +0200", "Sun, 06 Nov 1994 03:49:37 -0500"})
        EXPECT_EQ(parse_http_date(text), t) << text;
    for (const char *text : {"", "06 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37",
                             "Sun, 06 Nov 1994 08:49:37 CET", "Sun, 06 Nov 1994 08:49:37 +2500"})
        EXPECT_EQ(parse_http_date(text), std::nullopt) << text;
}

TEST(ServiceTextTest, QueriesKeepPlusAndFormsTurnItIntoASpace) {
    EXPECT_EQ(parse_pairs("pk_hash=ab+c%2Fd%3D&id=x", false),
              (std::map<std::string, std::string>{{"pk_hash", "ab+c/d="}, {"id", "x"}}));
    EXPECT_EQ(parse_pairs("ciphertext=a+b%2B&nonce=%zz", true),
              (std::map<std::string, std::string>{{"ciphertext", "a b+"}, {"nonce", "%zz"}}));
}

TEST(ServiceTextTest, JsonNestingIsBounded) {
    EXPECT_TRUE(parse_json(std::string(10, '[') + std::string(10, ']'), 10));
    EXPECT_FALSE(parse_json(std::string(12, '[') + std::string(12, ']'), 10));
    EXPECT_FALSE(parse_json("{\"a\":", 10));
}

TransportKey key_of(char c) {
    std::string bytes(32, c);
    return TransportKey(reinterpret_cast<const uint8_t *>(bytes.data()));
}

// Every length's last group, and every byte value, encode as the standard alphabet with padding writes them, and
// decode back.
TEST(ServiceTextTest, Base64OfEveryTailAndByteMatchesTheStandardForm) {
    std::string bytes;
    for (int i = 0; i < 256 + 5; ++i) bytes.push_back(static_cast<char>((i * 167) & 0xFF));
    for (size_t size = 0; size <= bytes.size(); ++size) {
        const std::string_view part(bytes.data(), size);
        std::string expected(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(expected.data(), expected.size(), reinterpret_cast<const unsigned char *>(part.data()), size,
                          sodium_base64_VARIANT_ORIGINAL);
        expected.resize(expected.size() - 1);
        ASSERT_EQ(base64_encode(part), expected) << size;
        std::string appended = "x";
        base64_append(appended, part);
        ASSERT_EQ(appended, "x" + expected) << size;
        ASSERT_EQ(base64_decode(expected), std::string(part)) << size;
    }
}

TEST(ServiceTransportTest, APartOpensOnlyWithItsKeyLabelAndDirection) {
    const TransportKey key = key_of('a');
    const std::string sealed = seal_part(key, 7, kLabelBody, kFromServer, "hello");
    auto opened = open_part(key, sealed, kLabelBody, kFromServer);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->counter, 7);
    EXPECT_EQ(opened->message, "hello");
    EXPECT_FALSE(open_part(key_of('b'), sealed, kLabelBody, kFromServer));
    EXPECT_FALSE(open_part(key, sealed, kLabelHeader, kFromServer));
    // A part the service sent cannot be played back to it as the client's.
    EXPECT_FALSE(open_part(key, sealed, kLabelBody, kFromClient));
    EXPECT_FALSE(open_part(key, "{\"ciphertext\":1}", kLabelBody, kFromServer));
}

TEST(ServiceTransportTest, NoncesAreDecimalCountersPaddedWithZeroBytes) {
    const TransportKey key = key_of('a');
    auto nonce_of = [](const std::string &sealed) {
        return *base64_decode(Json::parse(sealed)["nonce"].get<std::string>());
    };
    std::string expected = "12";
    expected.resize(24, '\0');
    EXPECT_EQ(nonce_of(seal_part(key, 12, kLabelHeader, kFromClient, "m")), expected);
}

TEST(ServiceTransportTest, TheTransportKeyIsWipedWhenItGoesAway) {
    alignas(TransportKey) unsigned char storage[sizeof(TransportKey)];
    auto *key = new (storage) TransportKey(key_of('s'));
    EXPECT_EQ(key->data()[0], 's');
    key->~TransportKey();
    for (unsigned char b : storage) EXPECT_EQ(b, 0);
}

TEST(ServiceStoreTest, AFailedTransactionLeavesNothingBehind) {
    testsupport::TempDir dir;
    SqliteStore store(dir.file("s.sqlite"));
    AccountRecord a;
    a.email = "a@example.com";
    a.identity = "a@example.com";
    a.keypair = "{}";
    EXPECT_THROW(store.transact([&](StoreTransaction &tx) {
        tx.insert_account(a);
        throw StorageError("late failure");
    }),
                 StorageError);
    store.transact([&](StoreTransaction &tx) { EXPECT_FALSE(tx.account_by_email("a@example.com")); });
    // A constraint broken inside a transaction is a StorageError too.
    store.transact([&](StoreTransaction &tx) { tx.insert_account(a); });
    EXPECT_THROW(store.transact([&](StoreTransaction &tx) { tx.insert_account(a); }), StorageError);
    // Foreign keys hold: no vault for an account that does not exist.
    EXPECT_THROW(store.transact([&](StoreTransaction &tx) {
        tx.insert_vault(999, VaultRecord{"v", "n", 0});
    }),
                 StorageError);
}

}  // namespace
}  // namespace lwstest
