// The vault, item, engagement, browser, token, secret-message and public suffix list endpoints against the local
// web service: what one client uploads, lists, downloads in batches, exports and deletes, and the calls around
// the vault.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "Hearthcore/Core/Model/LoginItem.h"
#include "tests/Core/WebService/api_client_support.h"
#include "tests/Core/WebService/local_service_fixture.h"

using namespace hearthcore;
using namespace wstest;

namespace {

template <class T>
T valueOf(const Future<T> &future) {
    Result<T> r = await(future);
    if (r.hasError()) {
        ADD_FAILURE() << "call failed: " << r.error().name() << " " << r.error().message().value_or("");
        throw std::runtime_error("call failed");
    }
    return r.value();
}

class LoggedInClient : public WithLocalService {
protected:
    void SetUp() override {
        WithLocalService::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        a = std::make_unique<Client>(settings());
        ASSERT_TRUE(a->signUpAndLogin("me@example.com", "item horse battery"));
        auto vaults = valueOf(a->client->getVaults());
        ASSERT_EQ(vaults.size(), 1u);
        vault = vaults.front();
    }

    LoginItemPtr newLogin(const std::string &name, const std::optional<std::string> &otp = std::nullopt,
                          const LoginItemPtr &old = nullptr) {
        return valueOf(a->logins->newLoginItem("pw-" + name, otp, std::nullopt,
                                               std::make_shared<LoginItemMetadata>(name, "me", "example.com"),
                                               vault->uuid(), old));
    }

    // Uploads the item's server object with a version floor above every client's.
    std::string uploadForNewerClients(const LoginItemPtr &item) {
        Json object = valueOf(a->vaultItems->toDictionary(*item));
        object.erase("uuid");
        object.erase("itemUuid");
        object["versionMinimum"] = "m99.0.0";
        Promise<std::string> stored;
        a->tle->postEncrypted(a->client->getManagerWithDeviceId(true), "/vaultitem", object,
                              [stored](const auto &, const auto &reply, const auto &) mutable {
                                  const auto *json = reply ? std::get_if<nlohmann::json>(&*reply) : nullptr;
                                  stored.success(json ? json->value("uuid", "") : "");
                              });
        return valueOf(stored.future());
    }

    std::unique_ptr<Client> a;
    std::shared_ptr<Vault> vault;
};

TEST_F(LoggedInClient, AnItemAndItsRevisionAreStoredListedAndDeleted) {
    LoginItemPtr local = newLogin("first", "JBSWY3DPEHPK3PXP");
    PostedVaultItem first = valueOf(a->client->postVaultItem(local));
    ASSERT_TRUE(first.item);
    EXPECT_EQ(first.requestId, local->uuid());
    EXPECT_NE(first.item->uuid(), local->uuid());  // the server's own uuid is taken over
    EXPECT_TRUE(first.item->dateSynced().has_value());
    EXPECT_FALSE(first.item->previousUuid().has_value());
    EXPECT_TRUE(std::dynamic_pointer_cast<LoginItem>(first.item));

    LoginItemPtr revision = newLogin("second", std::nullopt, std::dynamic_pointer_cast<LoginItem>(first.item));
    ASSERT_EQ(revision->previousUuid(), first.item->uuid());
    PostedVaultItem second = valueOf(a->client->postVaultItem(revision));
    EXPECT_EQ(second.item->itemUuid(), first.item->itemUuid());
    EXPECT_EQ(second.item->previousUuid(), first.item->uuid());
    EXPECT_NE(second.item->uuid(), first.item->uuid());

    // The revision took the place of the revision it names.
    SyncVaultResponse lists = valueOf(a->client->syncVault(vault->uuid()));
    ASSERT_EQ(lists.itemsList.size(), 1u);
    EXPECT_EQ(lists.itemsList[0].uuid, second.item->uuid());
    EXPECT_TRUE(lists.itemsList[0].shouldBeRevealed);
    std::vector<VaultItemPtr> items = valueOf(a->client->getVaultItems(*vault));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->uuid(), second.item->uuid());
    EXPECT_EQ(items[0]->metadata()->name(), "second");

    DeletedVaultItem deleted = valueOf(a->client->deleteVaultItem(second.item->uuid(), vault->uuid()));
    EXPECT_EQ(deleted.uuid, second.item->uuid());
    EXPECT_EQ(deleted.vaultUuid, vault->uuid());
    lists = valueOf(a->client->syncVault(vault->uuid()));
    EXPECT_TRUE(lists.itemsList.empty());
    bool listed = false;
    for (const auto &d : lists.deleteList) listed |= d.uuid == second.item->uuid() && d.vaultUuid == vault->uuid();
    EXPECT_TRUE(listed);
}

TEST_F(LoggedInClient, FortyItemsComeBackInThreeBatchesAndTwentyFiveAreExportedInThree) {
    std::vector<BatchItemRequest> asked;
    std::vector<std::string> uuids;
    for (int i = 0; i < 39; ++i) {
        PostedVaultItem posted = valueOf(a->client->postVaultItem(newLogin("item " + std::to_string(i))));
        asked.push_back({posted.item->uuid(), vault->uuid()});
        uuids.push_back(posted.item->uuid());
    }
    const std::string tooNew = uploadForNewerClients(newLogin("needs a newer client"));
    ASSERT_FALSE(tooNew.empty());
    asked.push_back({tooNew, vault->uuid()});

    std::vector<Future<VaultItemsBatch>> batches;
    for (std::size_t start = 0; start < asked.size(); start += 15) {
        const std::size_t end = std::min(asked.size(), start + 15);
        batches.push_back(a->client->getVaultItemsInBatch({asked.begin() + start, asked.begin() + end}));
    }
    ASSERT_EQ(batches.size(), 3u);
    std::set<std::string> received;
    for (const auto &batch : batches) {
        VaultItemsBatch b = valueOf(batch);
        EXPECT_TRUE(b.errors.empty());
        for (const auto &item : b.items) received.insert(item->uuid());
    }
    EXPECT_EQ(received, std::set<std::string>(uuids.begin(), uuids.end()));  // all but the one for newer clients

    std::vector<Future<Json>> exports;
    for (std::size_t start = 0; start < 25; start += 10) {
        const std::size_t end = std::min<std::size_t>(25, start + 10);
        exports.push_back(a->client->getExportableItems(vault->uuid(), {uuids.begin() + start, uuids.begin() + end}));
    }
    ASSERT_EQ(exports.size(), 3u);
    std::set<std::string> exported;
    for (const auto &e : exports) {
        for (const auto &object : valueOf(e)) {
            EXPECT_TRUE(object.contains("encryptedContent"));
            exported.insert(object.at("uuid").get<std::string>());
        }
    }
    EXPECT_EQ(exported, std::set<std::string>(uuids.begin(), uuids.begin() + 25));
}

TEST_F(LoggedInClient, TheCallsAroundTheVault) {
    // Achievements: list, earn one, mark it seen, list again.
    auto find = [](const Json &list, const std::string &id) {
        for (const auto &entry : list)
            if (entry.value("achievementId", "") == id) return entry;
        return Json();
    };
    Json before = valueOf(a->client->getAchievements());
    EXPECT_EQ(find(before, "secureNoteAdded").value("completed", true), false);
    valueOf(a->client->postAchievementObtained("secureNoteAdded"));
    valueOf(a->client->postAchievementRevealed("secureNoteAdded"));
    Json after = find(valueOf(a->client->getAchievements()), "secureNoteAdded");
    EXPECT_EQ(after.value("completed", false), true);
    EXPECT_EQ(after.value("seen", false), true);
    EXPECT_TRUE(await(a->client->postAchievementObtained("noSuchAchievement")).hasError());

    EXPECT_TRUE(valueOf(a->client->submitFeedback("it works")));
    EXPECT_TRUE(valueOf(a->client->submitFeedbackUnauthenticated("it works too")));
    const Json event{{"type", "CLIENT_EVENT"}, {"title", "test"}, {"body", ""}};
    valueOf(a->client->postEvent(event));
    valueOf(a->client->postUnauthenticatedEvent(event));
    const Json analytics{{"type", "FEATURE_USED"}, {"timestamp", 1}};
    valueOf(a->client->postOrvenelEvent(analytics, true));
    valueOf(a->client->postOrvenelEvent(analytics, false));
    valueOf(a->client->browserRegister("a+b/c="));
    valueOf(a->client->sendDownloadABrom());
    EXPECT_TRUE(valueOf(a->client->getExceptions()).is_object());
    EXPECT_TRUE(valueOf(a->client->getWeights()).is_object());
    valueOf(a->client->addException("https://example.com/login?a=1&b=2#top", Json::array({{{"field", "x"}}}),
                                    std::nullopt));

    SecretText token = valueOf(a->client->getLoginToken());
    EXPECT_TRUE(std::regex_match(token.str(), std::regex("[0-9a-f]{64}")));
    Json keys = valueOf(a->client->getKeyPair(a->info->getDeviceId().value_or("")));
    EXPECT_TRUE(keys.contains("pk") && keys.contains("skencrypted"));
}

TEST_F(LoggedInClient, ASecretMessageIsStoredAndItsLinkCarriesTheNonceEncodedAndTheKeyAfterTheHash) {
    const std::string link =
        valueOf(a->client->postSecretMessage("k+y/=", Json{{"ciphertext", "sealed"}, {"nonce", "a+b/c=-._~"}}, true));
    const std::regex form(std::regex_replace(settings().siteRoot, std::regex(R"([.\[\]])"), R"(\$&)") +
                          R"(/item-share\?u=[0-9a-fA-F-]+&n=a%2Bb%2Fc%3D-\._~#k\+y/=)");
    EXPECT_TRUE(std::regex_match(link, form)) << link;
    EXPECT_TRUE(await(a->client->postSecretMessage("k", Json{{"ciphertext", "sealed"}}, false)).hasError());
}

TEST_F(LoggedInClient, ThePublicSuffixListAndItsDate) {
    const std::string file = "/usr/share/publicsuffix/public_suffix_list.dat";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "no public suffix list installed";
    std::ifstream in(file, std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> list = valueOf(a->client->getPublicSuffixList());
    EXPECT_EQ(std::string(list.begin(), list.end()), expected);

    Date modified = valueOf(a->client->getPublicSuffixListLastModified());
    const auto mtime = std::chrono::time_point_cast<std::chrono::seconds>(
        std::chrono::file_clock::to_sys(std::filesystem::last_write_time(file)));
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(modified.time_since_epoch()).count(),
              mtime.time_since_epoch().count());
}

// The list served from a file that holds an error page instead of the list.
class ServiceWithABrokenList : public WithLocalService {
protected:
    std::vector<std::string> arguments() const override {
        std::ofstream(page_.file("list.html")) << "<html><body>Service unavailable</body></html>\n";
        return {"--public-suffix-list", page_.file("list.html")};
    }
    testsupport::TempDir page_;
};

TEST_F(ServiceWithABrokenList, AnErrorPageOrAMissingListIsRefused) {
    Client a(settings());
    Result<std::vector<uint8_t>> page = await(a.client->getPublicSuffixList());
    ASSERT_TRUE(page.hasError());
    EXPECT_EQ(apiErrorOf(page.error()), ApiError::other);

    ServiceSettings missing = settings();
    missing.publicSuffixListURL = missing.apiRoot + "/list/no_such_list.dat";
    Client b(missing);
    EXPECT_TRUE(await(b.client->getPublicSuffixList()).hasError());
    EXPECT_TRUE(await(b.client->getPublicSuffixListLastModified()).hasError());
}

}  // namespace
