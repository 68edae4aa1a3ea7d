// The signed update feed: what /update/feed serves, the key file it is signed with, and the key's wiping.
#include <gtest/gtest.h>

#include <fstream>
#include <new>

#include "LocalWebService/ServedUpdateFeed.h"
#include "tests/LocalWebService/service_fixture.h"

namespace lwstest {
namespace {

class UpdateFeedTest : public ServiceTest {
protected:
    std::string write(const std::string &name, const std::string &content) {
        const std::string path = folder.file(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    static std::string seed_base64(unsigned char fill) {
        unsigned char seed[crypto_sign_SEEDBYTES];
        std::fill(std::begin(seed), std::end(seed), fill);
        return localservice::base64_encode(seed, sizeof seed);
    }
};

TEST_F(UpdateFeedTest, ServesTheFeedSignedWithTheGivenKeyAndNamesItInTheServiceFile) {
    const std::string feed = R"({"version":"2.0.0","release_notes_url":"https://127.0.0.1/notes"})";
    options.update_feed_file = write("feed.json", feed);
    options.update_feed_key_file = write("feed.key", seed_base64(7) + "\n");
    start();
    auto answer = client()->http().Get("/update/feed");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200);
    const Json body = Json::parse(answer->body);
    EXPECT_EQ(localservice::base64_decode(body["feed"].get<std::string>()), feed);
    const auto signature = localservice::base64_decode(body["signature"].get<std::string>());
    ASSERT_TRUE(signature && signature->size() == crypto_sign_BYTES);

    std::ifstream in(localservice::service_file_path(options.data_dir));
    const Json file = Json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
    EXPECT_EQ(file["update_feed_url"], service->root() + "/update/feed");
    const auto key = localservice::base64_decode(file["update_feed_public_key"].get<std::string>());
    ASSERT_TRUE(key && key->size() == crypto_sign_PUBLICKEYBYTES);
    EXPECT_EQ(crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature->data()),
                                          reinterpret_cast<const unsigned char *>(feed.data()), feed.size(),
                                          reinterpret_cast<const unsigned char *>(key->data())),
              0);
}

TEST_F(UpdateFeedTest, WithoutAFeedThereIsNone) {
    start();
    auto answer = client()->http().Get("/update/feed");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 404);
}

TEST_F(UpdateFeedTest, AnUnusableFeedOrKeyStopsTheStart) {
    const std::string good_feed = write("feed.json", R"({"version":"2.0.0"})");
    const std::string good_key = write("good.key", seed_base64(1));
    struct Case {
        const char *name;
        std::string feed, key;
    };
    const std::vector<Case> cases = {
        {"a feed without its key", good_feed, ""},
        {"a key without its feed", "", good_key},
        {"a missing key file", good_feed, folder.file("missing.key")},
        {"a key that is not Base64", good_feed, write("text.key", "not a key at all")},
        {"a key of 31 bytes", good_feed, write("short.key", localservice::base64_encode(std::string(31, 'k')))},
        {"a key file too large", good_feed,
         write("large.key", std::string(localservice::kMaxFeedKeyFileBytes + 1, 'A'))},
        {"a feed without a version", write("bare.json", R"({"release_notes_url":"https://x"})"), good_key},
        {"a feed that is not JSON", write("text.json", "version 2"), good_key},
        {"a feed too large", write("large.json", std::string(localservice::kMaxUpdateFeedBytes + 1, ' ')), good_key},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        options.update_feed_file = c.feed;
        options.update_feed_key_file = c.key;
        localservice::LocalService refused(options);
        EXPECT_THROW(refused.start(), std::runtime_error);
    }
}

TEST(FeedSigningKey, IsWipedWhenItGoes) {
    alignas(localservice::FeedSigningKey) unsigned char storage[sizeof(localservice::FeedSigningKey)];
    auto *key = new (storage) localservice::FeedSigningKey();
    testsupport::TempDir folder;
    { std::ofstream(folder.file("k")) << localservice::base64_encode(std::string(32, '\x5a')); }
    localservice::load_feed_signing_key(folder.file("k"), *key);
    const unsigned char *secret = storage + offsetof(localservice::FeedSigningKey, secret_key);
    auto is_zero = [&] {
        return std::all_of(secret, secret + crypto_sign_SECRETKEYBYTES, [](unsigned char b) { return b == 0; });
    };
    ASSERT_FALSE(is_zero());
    key->~FeedSigningKey();
    EXPECT_TRUE(is_zero());
}

}  // namespace
}  // namespace lwstest
