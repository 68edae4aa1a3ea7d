// The item list's action rules: sort order and menu marks, type and query filters, the add-new order, the
// context menu per item and place, menu titles as actions, opening items in the helper once decrypted, and
// saving and filling a generated password through a fake browser agent. The list's own use of them is in
// vault_item_list_test.
#include <gtest/gtest.h>

#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Screens/List/ItemListActions.h"
#include "tests/Screens/detail_fakes.h"

using namespace hearthcore;
using namespace hearthcore::screens;
using namespace screens_test;

namespace {

class MemorySortStore final : public SortOrderStore {
public:
    std::optional<std::string> value;
    std::optional<std::string> read() const override { return value; }
    void write(const std::string &raw) override { value = raw; }
};

std::string shown(const std::vector<ContextMenuEntry> &entries, bool enabledOnly = false) {
    std::string out;
    for (const auto &e : entries)
        if (!e.hidden && (!enabledOnly || e.enabled)) out += e.title.toStdString() + "|";
    return out;
}

}  // namespace

TEST(ItemListActions, SortOrderIsStoredByItsNameAndMarksItsMenuEntry) {
    MemorySortStore store;
    EXPECT_EQ(cachedSortType(store), SortType::alphabetical);
    store.value = "Sideways";
    EXPECT_EQ(cachedSortType(store), SortType::alphabetical);
    setCachedSortType(store, SortType::recentlyAdded);
    EXPECT_EQ(store.value, "Recently Added");
    EXPECT_EQ(cachedSortType(store), SortType::recentlyAdded);

    EXPECT_EQ(sortMenuTick(SortType::alphabetical), 0);
    EXPECT_EQ(sortMenuTick(SortType::recentlyAdded), 1);
    EXPECT_FALSE(sortMenuTick(SortType::mostRelevant));
    EXPECT_FALSE(sortMenuTick(SortType::recentlyUsed));
}

TEST(ItemListActions, FiltersTable) {
    using T = VaultItemType;
    EXPECT_TRUE(typeFilterDropsPlaceholder(T::loginItem, std::nullopt));
    EXPECT_TRUE(typeFilterDropsPlaceholder(T::loginItem, T::creditCardItem));
    EXPECT_FALSE(typeFilterDropsPlaceholder(T::loginItem, T::loginItem));
    EXPECT_FALSE(typeFilterDropsPlaceholder(std::nullopt, T::loginItem));

    struct Case {
        bool cardWidget, inApp;
        std::optional<T> listType;
        SortType sort;
        std::optional<T> filter;
    };
    const Case cases[] = {
        {true, false, std::nullopt, SortType::alphabetical, T::creditCardItem},
        {false, true, T::noteItem, SortType::mostRelevant, T::noteItem},
        {false, false, T::noteItem, SortType::mostRelevant, std::nullopt},
    };
    for (const Case &c : cases) {
        const QueryPlan plan = queryPlan(c.cardWidget, c.inApp, c.listType);
        EXPECT_EQ(plan.sortType, c.sort);
        EXPECT_EQ(plan.typeFilter, c.filter);
    }

    const std::vector<QString> menu{"Secure Note", "separator", "Login", "Other", "Credit Card"};
    EXPECT_EQ(addNewMenuOrder(menu, VaultItemType::creditCardItem),
              (std::vector<QString>{"Other", "Login", "Secure Note", "separator", "Credit Card"}));
    EXPECT_EQ(addNewMenuOrder(menu, VaultItemType::other),
              (std::vector<QString>{"Other", "Credit Card", "Secure Note", "separator", "Login"}));
}

TEST(ItemListActions, ContextMenuPerItemAndPlace) {
    struct Case {
        const char *name;
        bool trash, login, available;
        const char *shown;
        const char *enabled;
    };
    const Case cases[] = {
        {"login", false, true, true, "Edit|Duplicate|Copy Password|Log In|Move to Trash|",
         "Edit|Duplicate|Copy Password|Log In|Move to Trash|"},
        {"note or card", false, false, true, "Edit|Duplicate|Move to Trash|", "Edit|Duplicate|Move to Trash|"},
        {"in the trash", true, true, true, "Restore|Delete Permanently|", "Restore|Delete Permanently|"},
        {"without content", false, true, false, "Edit|Duplicate|Copy Password|Log In|Move to Trash|", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto entries = contextMenuEntries(c.trash, c.login, c.available);
        EXPECT_EQ(shown(entries), c.shown);
        EXPECT_EQ(shown(entries, true), c.enabled);
        EXPECT_EQ(entries.back().title, kContextMenuDummyTitle);
    }
    EXPECT_EQ(contextMenuPoint({10, 300}, 50, 120), QPointF(10, 180));
    EXPECT_EQ(contextMenuPoint({10, 300}, 500, 120), QPointF(10, 300));
}

TEST(ItemListActions, MenuTitlesAreTheActionsRawValues) {
    for (ContextMenuAction action : kContextMenuActions)
        EXPECT_EQ(contextMenuActionFromTitle(rawValue(action)), action);
    EXPECT_FALSE(contextMenuActionFromTitle(kContextMenuDummyTitle));
    EXPECT_FALSE(contextMenuActionFromTitle("edit"));
    EXPECT_EQ(rawValue(ContextMenuAction::deleteItem), "Delete Permanently");
}

namespace {

class PendingLogins final : public LoginItemService {
public:
    std::deque<Promise<std::shared_ptr<LoginItemContent>>> loads;
    Future<LoginItemPtr> newLoginItem(const std::optional<std::string> &, const std::optional<std::string> &,
                                      const std::optional<std::string> &, std::shared_ptr<LoginItemMetadata>,
                                      const std::string &, const LoginItemPtr &) override {
        return Future<LoginItemPtr>::failed(SharedError::expectedError());
    }
    Future<EncryptedContentPtr> createLoginContent(const std::optional<std::string> &,
                                                   const std::optional<std::string> &,
                                                   const std::optional<std::string> &, const std::string &,
                                                   const LoginItemPtr &) override {
        return Future<EncryptedContentPtr>::failed(SharedError::expectedError());
    }
    Future<std::shared_ptr<LoginItemContent>> getLoginContent(const LoginItemPtr &) override {
        loads.emplace_back();
        return loads.back().future();
    }
};

}  // namespace

TEST(ItemListActions, TheHelperPushesALoginOnlyOnceItIsDecrypted) {
    desktop::testApplication();
    desktop::TestTime time;
    const ProcessIs helper = ProcessIs::helper();
    DetailFakes fakes;
    auto logins = std::make_shared<PendingLogins>();
    std::vector<std::shared_ptr<desktop::QLViewController>> pushed;
    ItemOpenerServices services{logins, nullptr, [&] { return fakes.makePane(); }, nullptr,
                                [&](std::shared_ptr<desktop::QLViewController> c) { pushed.push_back(c); }};
    openItemInHelper(makeLogin("Mail"), true, services);
    openItemInHelper(makeLogin("Bank"), false, services);
    EXPECT_TRUE(pushed.empty());
    logins->loads[0].success(loginContent("pw"));
    logins->loads[1].failure(SharedError::encryptionError(EncryptionError::other));
    time.settle();
    ASSERT_EQ(pushed.size(), 1u);
    auto detail = std::dynamic_pointer_cast<VaultItemDetailController>(pushed[0]);
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->detailMode, DetailMode::widget);
    EXPECT_EQ(detail->loginItemContent->password(), "pw");
    EXPECT_EQ(detail->navigatableViewControllerStyles().rawValue, desktop::NavigationStyles::showsNavigationBar);
}

TEST(ItemListActions, AGeneratedPasswordIsSavedForThePageAndFilledIntoIt) {
    const Date when = Date(std::chrono::seconds(1704467220));  // 5 January 2024, 15:07 UTC
    struct Case {
        const char *name;
        bool helper;
        std::optional<std::string> query;
        std::optional<std::string> siteName;
        bool saveFails;
        std::size_t saves, fills;
    };
    const Case cases[] = {
        {"a site with a name", true, "https://shop.example.com/cart?id=77", "example", false, 1, 1},
        {"a site without a registrable name", true, "https://10.0.0.1/login", std::nullopt, false, 1, 1},
        {"the save fails", true, "https://shop.example.com/", "example", true, 1, 0},
        {"no page", true, std::nullopt, std::nullopt, false, 0, 0},
        {"not the helper", false, "https://shop.example.com/", "example", false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessIs process = c.helper ? ProcessIs::helper() : ProcessIs::mainApp();
        struct NamingHosts final : fakes::FakeHostResolver {
            std::optional<std::string> name;
            std::optional<std::string> getNameOfTopLevelHost(const std::optional<std::string> &) override {
                return name;
            }
        };
        auto hosts = std::make_shared<NamingHosts>();
        hosts->name = c.siteName;
        DetailFakes fakes;
        GeneratedPasswordFiller filler({fakes.factory, hosts, fakes.browser, [when] { return when; }});
        filler.query = c.query;
        filler.passwordGeneratorControllerDidFillStringPassword("G3n-erated");
        ASSERT_EQ(fakes.factory->logins.size(), c.saves);
        if (c.saves) {
            const auto &save = fakes.factory->logins[0];
            EXPECT_EQ(save.password, "G3n-erated");
            EXPECT_FALSE(save.oldItem);
            EXPECT_FALSE(save.vaultUuid);
            EXPECT_EQ(save.notes, "");
            EXPECT_EQ(save.meta->website(), c.query);
            EXPECT_EQ(save.meta->dateFilled(), when);
            EXPECT_EQ(save.meta->name(), c.siteName ? *c.siteName : generatedPasswordItemName(std::nullopt, when));
            if (c.saveFails)
                fakes.factory->logins[0].promise.failure(SharedError::vaultError(VaultError::other));
            else
                fakes.factory->storeLogin(0);
            Queue::main()->runUntilIdle();
        }
        EXPECT_EQ(fakes.browser->fills.size(), c.fills);
        if (c.fills) {
            const auto stored = fakes.factory->logins[0].promise.future().result()->value();
            EXPECT_EQ(fakes.browser->fills[0], stored->uuid() + " into " + *c.query);
        }
    }
    EXPECT_EQ(generatedPasswordItemName(std::nullopt, when).rfind("Generated password – ", 0), 0u);
}
