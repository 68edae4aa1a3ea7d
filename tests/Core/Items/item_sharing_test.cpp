#include <gtest/gtest.h>

#include "Hearthcore/Core/Items/ItemSharingServiceImpl.h"
#include "Hearthcore/Core/Items/VaultItemServiceImpl.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "tests/Core/Items/items_support.h"
#include "tests/support/fake_encryption_service.h"

namespace hearthcore {
namespace {

using testing::await;
using testing::awaitValue;

// The web service's side of a share as the client speaks it: the body it would post and the link it builds.
struct RecordingPoster : SecretMessagePoster {
    std::vector<std::string> bodies;
    std::optional<SharedError> refuse;
    Future<std::string> postSecretMessage(const std::string &key, const Json &encryptedMessage,
                                          bool destroyOnView) override {
        if (refuse) return Future<std::string>::failed(*refuse);
        Json body = {{"encryptedContent", encryptedMessage.at("ciphertext")}, {"destroyOnView", destroyOnView}};
        bodies.push_back(body.dump());
        std::string url("https://site.example/item-share?u=M");
        url.append(std::to_string(bodies.size())).append("&n=");
        url.append(encryptedMessage.at("nonce").get<std::string>()).append("#").append(key);
        return Future<std::string>::succeeded(url);
    }
};

class ItemSharingTest : public ::testing::Test {
protected:
    std::shared_ptr<fakes::FakeEncryptionService> encryption = std::make_shared<fakes::FakeEncryptionService>();
    std::shared_ptr<RecordingPoster> poster = std::make_shared<RecordingPoster>();
    ItemSharingServiceImpl service{std::make_shared<VaultItemServiceImpl>(encryption), encryption, poster};

    std::shared_ptr<LoginItem> item(const std::string &content) {
        return std::make_shared<LoginItem>("V", "I", "KG", nullptr, std::make_shared<LoginItemMetadata>("Bank"),
                                           std::make_shared<EncryptedContent>(content));
    }
    std::shared_ptr<LoginItem> readable() {
        return item(testing::sealText(*encryption, {{"password", "hunter2"}}, "KG"));
    }
};

TEST_F(ItemSharingTest, TheKeyStandsOnlyAfterTheHashOfTheLink) {
    auto shared = readable();
    std::string first = awaitValue(service.shareItem(shared, true));
    std::string second = awaitValue(service.shareItem(shared, false));
    ASSERT_EQ(poster->bodies.size(), 2u);
    for (const auto &[link, body] : {std::pair{first, poster->bodies[0]}, std::pair{second, poster->bodies[1]}}) {
        auto hash = link.find('#');
        ASSERT_NE(hash, std::string::npos);
        const std::string key = link.substr(hash + 1);
        EXPECT_GE(key.size(), 40u);
        EXPECT_EQ(body.find(key), std::string::npos);
        EXPECT_EQ(body.find("hunter2"), std::string::npos);
        EXPECT_EQ(link.find(key), hash + 1);
    }
    EXPECT_NE(first, second);
    EXPECT_NE(first.substr(first.find('#')), second.substr(second.find('#')));
    EXPECT_NE(poster->bodies[0], poster->bodies[1]);
    EXPECT_NE(poster->bodies[0].find("\"destroyOnView\":true"), std::string::npos);
}

TEST_F(ItemSharingTest, FailuresAndWhereTheyStop) {
    const auto failure = SharedError::encryptionError(EncryptionError::other);
    EXPECT_TRUE(await(service.shareItem(item(""), true)).error().isExactly(failure));
    EXPECT_EQ(encryption->sealCalls, 0);

    encryption->failSeal = true;  // reports another reason, which is not passed on
    EXPECT_TRUE(await(service.shareItem(readable(), true)).error().isExactly(failure));
    EXPECT_TRUE(poster->bodies.empty());

    encryption->failSeal = false;
    poster->refuse = SharedError::apiError(ApiError::rateLimited);
    EXPECT_TRUE(await(service.shareItem(readable(), true)).error().isExactly(*poster->refuse));
}

}  // namespace
}  // namespace hearthcore
