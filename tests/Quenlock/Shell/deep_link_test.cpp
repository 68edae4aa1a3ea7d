// Links of the app's scheme: what each asks for, the ones refused or ignored, the query's pairs, and where a
// request goes while the vault content is or is not shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Quenlock/Shell/DeepLink.h"

using namespace quenlock;
using hearthcore::VaultItemType;

namespace {

constexpr const char *kItem = "0B8E3D2A-1C2D-4E5F-8A9B-0C1D2E3F4A5B";

std::string describe(const std::variant<DeepLink, LinkRefusal> &read) {
    if (const auto *refusal = std::get_if<LinkRefusal>(&read)) {
        return *refusal == LinkRefusal::otherScheme ? "refused: scheme" : "refused: unreadable";
    }
    const DeepLink &link = std::get<DeepLink>(read);
    if (const auto *edit = std::get_if<EditItemLink>(&link)) return "edit " + edit->identifier;
    if (const auto *create = std::get_if<NewItemLink>(&link)) {
        return "new " + std::string(hearthcore::vaultitemtype::rawValue(create->type));
    }
    if (std::holds_alternative<IgnoredLink>(link)) return "ignored";
    static const char *names[] = {"open", "settings", "achievements", "import", "whatsNew", "sync"};
    return names[static_cast<int>(std::get<SimpleLink>(link))];
}

TEST(DeepLinks, EachHostAsksForItsOwnAndOtherSchemesAreRefused) {
    const std::string item = kItem;
    const std::string lower = "0b8e3d2a-1c2d-4e5f-8a9b-0c1d2e3f4a5b";
    const struct {
        std::string url;
        std::string expected;
    } cases[] = {
        {"quenlock://edit?item=" + item, "edit " + item},
        // The scheme in any case, as the desktop passes it on unchanged.
        {"Quenlock://edit?item=" + item, "edit " + item},
        {"QUENLOCK://open", "open"},
        {"quenlock://edit?item=" + lower, "edit " + lower},
        {"quenlock://edit?item=0B8E3D2A%2D1C2D-4E5F-8A9B-0C1D2E3F4A5B", "edit " + item},
        {"quenlock://edit?item=abc&item=" + item, "edit " + item},  // the later pair wins
        {"quenlock://edit?item=" + item + "&item=abc", "ignored"},
        {"quenlock://edit?item=" + item + "%27%20OR%201=1", "ignored"},
        {"quenlock://edit?item=" + item.substr(0, 35), "ignored"},
        {"quenlock://edit", "ignored"},
        {"quenlock://new?type=loginItem", "new loginItem"},
        {"quenlock://new?type=creditCardItem", "new creditCardItem"},
        {"quenlock://new?type=noteItem#x", "new noteItem"},
        {"quenlock://new?type=other", "ignored"},
        {"quenlock://new?type=LoginItem", "ignored"},
        {"quenlock://new", "ignored"},
        {"quenlock://settings", "settings"},
        {"quenlock://achievements/any/path", "achievements"},
        {"quenlock://import", "import"},
        {"quenlock://whatsNew", "whatsNew"},
        {"quenlock://whatsnew", "ignored"},  // the host is compared exactly
        {"quenlock://sync", "sync"},
        {"quenlock://delete?item=" + item, "ignored"},
        {"quenlock://export", "ignored"},
        {"quenlock://share?item=" + item, "ignored"},
        {"http://edit?item=" + item, "refused: scheme"},
        {"quenlockx://open", "refused: scheme"},
        {"file:///etc/passwd", "refused: unreadable"},
        {"quenlock:open", "refused: unreadable"},
        {"quenlock://", "refused: unreadable"},
        {"quenlock://?item=" + item, "refused: unreadable"},
        {"://open", "refused: unreadable"},
        {"quenlock://open?" + std::string(5000, 'a'), "refused: unreadable"},
    };
    for (const auto &c : cases) EXPECT_EQ(describe(readDeepLink(c.url)), c.expected) << c.url;
}

TEST(DeepLinks, QueryPairsAreDecodedAndLaterOnesWin) {
    using Pairs = std::map<std::string, std::string>;
    const struct {
        std::string query;
        Pairs expected;
    } cases[] = {
        {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        {"a=1&a=2", {{"a", "2"}}},
        {"a=x%20y&%62=z", {{"a", "x y"}, {"b", "z"}}},
        {"a=1&a=%zz", {}},              // an undecodable value removes the key
        {"%zz=1&b=2", {{"b", "2"}}},    // an undecodable key is skipped
        {"a&b=1=2&c=3", {{"c", "3"}}},  // parts of one or three pieces are skipped
        {"a=%2", {}},
        {"", {}},
    };
    for (const auto &c : cases) EXPECT_EQ(parseLinkQuery(c.query), c.expected) << c.query;
    EXPECT_EQ(parseLink("quenlock://open")->query, std::nullopt);
}

class RecordingTarget final : public DeepLinkTarget {
public:
    bool shown = false;
    PendingVaultRequests pending;
    std::vector<std::string> calls;

    bool isVaultContentShown() const override { return shown; }
    PendingVaultRequests &pendingVaultRequests() override { return pending; }
    void editVaultItem(const std::string &identifier) override { calls.push_back("edit " + identifier); }
    void addNewItem(VaultItemType type) override {
        calls.push_back("new " + std::string(hearthcore::vaultitemtype::rawValue(type)));
    }
    void showSettings() override { calls.push_back("settings"); }
    void showAchievements() override { calls.push_back("achievements"); }
    void showImport() override { calls.push_back("import"); }
    void showWhatsNew() override { calls.push_back("whatsNew"); }
    void sync() override { calls.push_back("sync"); }
};

TEST(DeepLinks, RequestsWaitForTheVaultContentOrAreCarriedOutAtOnce) {
    const std::vector<DeepLink> links = {
        EditItemLink{"first"}, EditItemLink{kItem},      NewItemLink{VaultItemType::loginItem},
        SimpleLink::settings,  SimpleLink::achievements, SimpleLink::import,
        SimpleLink::whatsNew,  SimpleLink::sync,         SimpleLink::open,
        IgnoredLink{"x"}};
    RecordingTarget hidden;
    for (const auto &link : links) dispatchDeepLink(link, hidden);
    EXPECT_EQ(hidden.calls, (std::vector<std::string>{"whatsNew", "sync"}));
    PendingVaultRequests expected;
    expected.editVaultItem = kItem;  // a later request of the same kind replaces the earlier one
    expected.createNewVaultItem = VaultItemType::loginItem;
    expected.showSettings = true;
    expected.showAchievements = true;
    EXPECT_EQ(hidden.pending, expected);

    RecordingTarget shown;
    shown.shown = true;
    for (const auto &link : links) dispatchDeepLink(link, shown);
    EXPECT_EQ(shown.calls, (std::vector<std::string>{"edit first", std::string("edit ") + kItem, "new loginItem",
                                                     "settings", "achievements", "import", "whatsNew", "sync"}));
    EXPECT_EQ(shown.pending, PendingVaultRequests{});
}

}  // namespace
