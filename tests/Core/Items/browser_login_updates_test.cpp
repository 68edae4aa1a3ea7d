#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Hearthcore/Core/Items/BrowserLoginUpdates.h"
#include "Hearthcore/Core/Items/LoginItemServiceImpl.h"
#include "tests/support/keyloom_suffixes.h"
#include "tests/support/stub_encryption_service.h"

namespace {

using namespace hearthcore;
using hearthcore::testing::KeyloomSuffixes;

// "Encrypts" by wrapping the text, so the tests can read what was sealed.
class ClearEncryption : public fakes::StubEncryptionService {
public:
    Result<Json> encrypt(const Json &content, const std::string &keyGenerator) override {
        return encrypt(content.dump(), keyGenerator);
    }
    Result<Json> encrypt(const std::string &text, const std::string &keyGenerator) override {
        return Json{{"ciphertext", text}, {"nonce", keyGenerator}};
    }
    Result<SecretString> decrypt(const Json &ciphertext, const std::string &keyGenerator) override {
        if (ciphertext.value("nonce", "") != keyGenerator) return failure();
        return SecretString(ciphertext.value("ciphertext", ""));
    }
};

template <class T>
T valueOf(const Future<T> &future) {
    if (!future.isCompleted()) Queue::main()->runUntilIdle();  // the item services answer on the main queue
    auto result = future.result();
    if (!result || result->hasError()) {
        ADD_FAILURE() << "future did not succeed";
        return T{};
    }
    return result->value();
}

Json plainContent(const std::shared_ptr<LoginItem> &item) {
    return Json::parse(Json::parse(item->content()->content())["ciphertext"].get<std::string>());
}

class BrowserLoginUpdatesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initialise_library(); }

    static Json identifiers() {
        return {{"uuid", "U1"}, {"vaultUuid", "V"}, {"itemUuid", "I"}, {"keyGenerator", "KG"}};
    }
    // A login as the vault holds it: its content sealed as it stands.
    std::shared_ptr<LoginItem> stored(Json metadata, Json content = {{"password", "secret"}}) {
        metadata["type"] = "loginItem";
        if (!metadata.contains("name")) metadata["name"] = "Example";
        auto sealed =
            std::make_shared<const EncryptedContent>(Json{{"ciphertext", content.dump()}, {"nonce", "KG"}}.dump());
        return LoginItem::fromDictionary(LoginItemMetadata::fromDictionary(metadata), sealed, identifiers());
    }
    // A login as a browser extension sends it back.
    std::shared_ptr<LoginItem> submitted(Json metadata, Json content = {{"password", "secret"}}) {
        if (!metadata.contains("name")) metadata["name"] = "Example";
        Json dict = identifiers();
        dict["metadata"] = metadata;
        dict["content"] = content;
        return valueOf(updates.instanceFromBrowserDictionary(dict));
    }

    std::shared_ptr<ClearEncryption> encryption = std::make_shared<ClearEncryption>();
    std::shared_ptr<HostResolverServiceImpl> resolver =
        std::make_shared<HostResolverServiceImpl>(std::make_shared<KeyloomSuffixes>());
    BrowserLoginUpdates updates{encryption, resolver};
};

TEST_F(BrowserLoginUpdatesTest, UpdateDecisions) {
    struct Case {
        const char *what;
        Json oldMetadata, newMetadata, newContent;
        std::vector<LoginItemDiff> diffs;
        BrowserUpdate verdict;
    };
    const Json base = {
        {"username", "me"}, {"website", "https://example.com"}, {"loginUrl", "https://example.com/login"}};
    auto with = [&](Json changes) {
        Json m = base;
        m.update(changes);
        return m;
    };
    const Json pw = {{"password", "secret"}};
    const Case cases[] = {
        {"nothing differs", base, base, pw, {}, BrowserUpdate::no},
        {"same host, new path",
         base,
         with({{"loginUrl", "https://example.com/signin"}}),
         pw,
         {LoginItemDiff::loginUrl},
         BrowserUpdate::silent},
        {"another host",
         base,
         with({{"loginUrl", "https://auth.example.com/login"}}),
         pw,
         {LoginItemDiff::loginUrlHostChange},
         BrowserUpdate::prompt},
        {"websites of one group",
         with({{"website", "https://amazon.com"}, {"loginUrl", "https://amazon.com/l"}}),
         with({{"website", "https://amazon.co.uk"}, {"loginUrl", "https://amazon.com/l"}}),
         pw,
         {},
         BrowserUpdate::no},
        {"website on another site",
         base,
         with({{"website", "https://example.org"}}),
         pw,
         {LoginItemDiff::website},
         BrowserUpdate::prompt},
        {"new password", base, base, {{"password", "other"}}, {LoginItemDiff::password}, BrowserUpdate::prompt},
        {"new username", base, with({{"username", "you"}}), pw, {LoginItemDiff::username}, BrowserUpdate::prompt},
        {"favicon with an emptied username",
         base,
         with({{"favicon", "https://example.com/favicon.ico"}, {"username", ""}}),
         pw,
         {LoginItemDiff::favicon, LoginItemDiff::emptiedUsername},
         BrowserUpdate::no},
        {"favicon alone",
         base,
         with({{"favicon", "https://example.com/favicon.ico"}}),
         pw,
         {LoginItemDiff::favicon},
         BrowserUpdate::silent},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto original = stored(c.oldMetadata);
        auto incoming = submitted(c.newMetadata, c.newContent);
        EXPECT_EQ(valueOf(updates.getDiff(original, incoming)), c.diffs);
        EXPECT_EQ(valueOf(updates.shouldUpdateFromBrowser(original, incoming)), c.verdict);
    }
}

TEST_F(BrowserLoginUpdatesTest, TheUpdateMergesIntoTheStoredLoginAsAnEditDoes) {
    auto original = stored({{"username", "me"},
                            {"website", "https://example.com"},
                            {"loginUrl", "https://example.com/login"},
                            {"trash", false},
                            {"colour", "blue"}},
                           {{"password", "secret"}, {"otp", "JBSWY3DPEHPK3PXP"}, {"notes", ""}, {"pin", "12"}});
    // An empty password, a new path on the same host and notes carried in the metadata.
    auto incoming = submitted({{"username", ""}, {"loginUrl", "https://example.com/signin"}, {"notes", "from page"}},
                              {{"password", ""}});
    auto response = valueOf(updates.getBrowserExtensionUpdateResponse(incoming, original));
    ASSERT_NE(response.updatedItem, nullptr);
    EXPECT_EQ(response.oldItem, original);
    EXPECT_EQ(response.browserItem, incoming);
    auto merged = response.updatedItem;
    auto metadata = std::dynamic_pointer_cast<LoginItemMetadata>(merged->metadata());
    EXPECT_EQ(metadata->username(), "me");
    EXPECT_EQ(metadata->website(), "https://example.com");
    EXPECT_EQ(metadata->loginUrl(), "https://example.com/signin");
    EXPECT_EQ(metadata->name(), "Example");
    EXPECT_EQ(metadata->toDictionary()["colour"], "blue");
    EXPECT_EQ(merged->itemUuid(), "I");
    EXPECT_EQ(merged->keyGenerator(), "KG");
    EXPECT_NE(merged->uuid(), original->uuid());
    Json content = plainContent(merged);
    EXPECT_EQ(content["password"], "secret");
    EXPECT_EQ(content["otp"], "JBSWY3DPEHPK3PXP");
    EXPECT_EQ(content["notes"], "from page");
    EXPECT_EQ(content["pin"], "12");
    EXPECT_EQ(response.shouldUpdate, BrowserUpdate::silent);

    // A stored login in the trash stays there.
    original->metadata()->setTrash(true);
    auto again = valueOf(updates.getBrowserExtensionUpdateResponse(incoming, original));
    EXPECT_TRUE(again.updatedItem->metadata()->trash());

    // Only an empty password against the stored one: nothing to update.
    auto same =
        submitted({{"username", "me"}, {"website", "https://example.com"}, {"loginUrl", "https://example.com/login"}},
                  {{"password", ""}});
    EXPECT_EQ(
        valueOf(updates.getBrowserExtensionUpdateResponse(same, stored({{"username", "me"},
                                                                        {"website", "https://example.com"},
                                                                        {"loginUrl", "https://example.com/login"}})))
            .shouldUpdate,
        BrowserUpdate::no);
}

TEST_F(BrowserLoginUpdatesTest, WithoutAStoredLoginNothingIsMerged) {
    auto incoming = submitted({{"website", "https://example.com"}});
    auto response = valueOf(updates.getBrowserExtensionUpdateResponse(incoming, nullptr));
    EXPECT_EQ(response.updatedItem, nullptr);
    EXPECT_EQ(response.shouldUpdate, BrowserUpdate::no);
}

TEST_F(BrowserLoginUpdatesTest, BrowserDictionariesAreCleanedUp) {
    Json metadata = {{"name", "https://www.example.co.uk"},
                     {"website", "https://www.example.co.uk"},
                     {"favicon", "not an address"},
                     {"loginUrl", 42},
                     {"frameUrl", "https://frame.example.co.uk"},
                     {"originatingTabUrl", "https://accounts.example.co.uk/x"}};
    // The tab is on the same site as the login page: it becomes the login page and its host the website.
    Json cleaned = updates.verifyOriginatingTabUrl(updates.cleanupMetadataInvalidUrls(
        {{"loginUrl", "https://login.example.co.uk/"}, {"originatingTabUrl", "https://accounts.example.co.uk/x"}}));
    EXPECT_EQ(cleaned["loginUrl"], "https://accounts.example.co.uk/x");
    EXPECT_EQ(cleaned["website"], "accounts.example.co.uk");
    Json unrelated = {{"loginUrl", "https://login.example.co.uk/"}, {"originatingTabUrl", "https://other.org/"}};
    EXPECT_EQ(updates.verifyOriginatingTabUrl(unrelated), unrelated);

    Json dict = {{"vaultUuid", "V"},
                 {"metadata", metadata},
                 {"content", {{"password", "pw"}, {"otp", R"({"type":"secret","value":"JBSWY3DPEHPK3PXP"})"}}}};
    auto item = valueOf(updates.newItemFromBrowserDictionary(dict));
    ASSERT_NE(item, nullptr);
    auto login = std::dynamic_pointer_cast<LoginItemMetadata>(item->metadata());
    EXPECT_EQ(login->name(), "example");  // named after its site
    EXPECT_EQ(login->favicon(), std::nullopt);
    EXPECT_EQ(login->loginUrl(), std::nullopt);
    EXPECT_EQ(login->frameUrl(), "https://frame.example.co.uk");
    EXPECT_EQ(item->uuid().view().substr(item->uuid().size() - 2), "CC");
    EXPECT_EQ(item->vaultUuid(), "V");
    EXPECT_EQ(item->keyGenerator().size(), 36u);
    EXPECT_EQ(plainContent(item)["otp"], R"({"type":"secret","value":"JBSWY3DPEHPK3PXP"})");

    // A site the resolver cannot name leaves the login without a name.
    Json unnamed = dict;
    unnamed["metadata"] = {{"name", "https://co.uk"}, {"website", "https://co.uk"}};
    EXPECT_EQ(valueOf(updates.newItemFromBrowserDictionary(unnamed))->metadata()->name(), "");

    // Dictionaries without what they need are refused.
    EXPECT_TRUE(updates.newItemFromBrowserDictionary({{"metadata", metadata}}).result()->hasError());
    EXPECT_TRUE(
        updates.instanceFromBrowserDictionary({{"vaultUuid", "V"}, {"metadata", metadata}}).result()->hasError());

    // A login update whose metadata names another kind is refused, not read as a login that says "NoteItem".
    Json note = identifiers();
    note["metadata"] = {{"type", "NoteItem"}, {"name", "Example"}};
    note["content"] = {{"password", "pw"}};
    EXPECT_TRUE(updates.instanceFromBrowserDictionary(note).result()->hasError());
}

TEST_F(BrowserLoginUpdatesTest, TheLoginServiceMergesIntoLoginsItSaved) {
    LoginItemServiceImpl service(resolver, encryption);
    auto meta = std::make_shared<LoginItemMetadata>("Example", std::string("me"), std::string("https://example.com"),
                                                    std::string("https://example.com/login"));
    auto saved =
        valueOf(service.newLoginItem(std::string("secret"), std::nullopt, std::string("n"), meta, "V", nullptr));
    ASSERT_NE(saved, nullptr);
    auto incoming =
        submitted({{"username", "me"}, {"website", "https://example.com"}, {"loginUrl", "https://example.com/login"}},
                  {{"password", "changed"}});
    auto response = valueOf(service.getBrowserExtensionUpdateResponse(incoming, saved));
    ASSERT_NE(response.updatedItem, nullptr);
    EXPECT_EQ(response.shouldUpdate, BrowserUpdate::prompt);
    auto content = valueOf(service.getLoginContent(response.updatedItem));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->password(), "changed");
    EXPECT_EQ(content->notes(), "n");
}

}  // namespace
