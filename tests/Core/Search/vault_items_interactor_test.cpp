#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Hearthcore/Core/Search/VaultItemsInteractorImpl.h"
#include "tests/support/fake_account_service.h"
#include "tests/support/fake_vault_items.h"

namespace {

using namespace hearthcore;
using namespace hearthcore::testing;
using Kind = VaultItemChange::Kind;

// Answers searches from a list of results, immediately or when the test releases them.
class FakeSearchService : public SearchService {
public:
    Future<SearchItemResults> search(const std::string &query, bool, std::optional<VaultItemType>) override {
        calls.push_back("search " + query);
        return answer();
    }
    Future<SearchItemResults> searchTrash(const std::string &query) override {
        calls.push_back("trash " + query);
        return answer();
    }
    Future<SearchItemResultPtr> match(const VaultItemPtr &item, bool, const std::optional<std::string> &,
                                      std::optional<VaultItemType>, bool) override {
        auto it = matchScores.find(item->uuid());
        if (it == matchScores.end()) return Future<SearchItemResultPtr>::succeeded(nullptr);
        return Future<SearchItemResultPtr>::succeeded(std::make_shared<const SearchItemResult>(item, it->second));
    }

    Future<SearchItemResults> answer() {
        if (!hold) return Future<SearchItemResults>::succeeded(results);
        held.emplace_back();
        return held.back().future();
    }

    SearchItemResults results;
    bool hold = false;
    std::vector<Promise<SearchItemResults>> held;
    std::vector<std::string> calls;
    std::map<std::string, int> matchScores;
};

struct Recorder {
    void onChange(const VaultItemChange &change) { changes.push_back(change); }
    std::vector<Kind> kinds() const {
        std::vector<Kind> out;
        for (const auto &c : changes) out.push_back(c.kind);
        return out;
    }
    std::vector<VaultItemChange> changes;
};

Date at(int seconds) {
    return Date(std::chrono::duration<double>(1.7e9 + seconds));
}

SearchItemResults resultsOf(const std::vector<VaultItemPtr> &items, int score = 1) {
    SearchItemResults out;
    for (const auto &i : items) out.push_back(std::make_shared<const SearchItemResult>(i, score));
    return out;
}

std::vector<std::string> names(const std::vector<VaultItemPtr> &items) {
    std::vector<std::string> out;
    for (const auto &i : items) out.push_back(i->metadata() ? i->metadata()->name() : "?");
    return out;
}

std::vector<std::string> letters(const std::vector<AlphabeticalGroup> &groups) {
    std::vector<std::string> out;
    for (const auto &g : groups) out.push_back(g.letter);
    return out;
}

class InteractorTest : public ::testing::Test {
protected:
    void SetUp() override {
        Queue::main()->runUntilIdle();
        recorder = std::make_shared<Recorder>();
        subscription = interactor->onChange().addHandler(recorder, &Recorder::onChange);
    }
    void TearDown() override { Queue::main()->runUntilIdle(); }

    void run() { Queue::main()->runUntilIdle(); }
    // Shows `items` as the results of a query in the given order, then forgets the events so far.
    void show(const std::vector<VaultItemPtr> &items, SortType sort = SortType::alphabetical) {
        search->results = resultsOf(items);
        interactor->setQuery("", true, sort, std::nullopt, false);
        run();
        recorder->changes.clear();
    }

    std::shared_ptr<FakeVaultItems> vault = std::make_shared<FakeVaultItems>();
    std::shared_ptr<FakeSearchService> search = std::make_shared<FakeSearchService>();
    std::shared_ptr<FakeAccountService> account = std::make_shared<FakeAccountService>();
    std::shared_ptr<VaultItemsInteractorImpl> interactor = VaultItemsInteractorImpl::create(vault, search, account);
    std::shared_ptr<Recorder> recorder;
    std::shared_ptr<Disposable> subscription;
};

TEST(VaultListOrders, LetterGroupsRunInUnicodeOrderWithAccentedLettersAfterZ) {
    std::vector<VaultItemPtr> items;
    for (const char *name :
         {"Zed", "éclair", "apple", "1Lantern", " space", "", "Banana", "E\u0301cran", "Ölberg", "#tag", "ab"}) {
        items.push_back(makeLogin({.name = name}));
    }
    auto groups = VaultItemsInteractorImpl::sortAlphabetically(items);
    // "" < " space" < "#tag" < "1Lantern": the groups are runs, so "#" appears on both sides of " ".
    EXPECT_EQ(letters(groups), (std::vector<std::string>{"#", " ", "#", "A", "B", "Z", "\u00c9", "\u00d6"}));
    EXPECT_EQ(names(groups[2].list), (std::vector<std::string>{"#tag", "1Lantern"}));
    // Canonically equivalent first letters share a group; names sort by their upper-cased form.
    EXPECT_EQ(names(groups[6].list), (std::vector<std::string>{"éclair", "E\u0301cran"}));
    EXPECT_EQ(names(groups[3].list), (std::vector<std::string>{"ab", "apple"}));
    EXPECT_EQ(VaultItemsInteractorImpl::getFirstLetter(
                  *std::make_shared<VaultItem>("v", "i", "k", nullptr, nullptr, nullptr)),
              "#");
}

TEST(VaultListOrders, LatinLettersUpperCaseByTheDefaultMapping) {
    const std::pair<const char *, const char *> cases[] = {
        {"\xC3\xBF"
         "es",
         "\xC5\xB8"},  // y with diaeresis: its capital lies outside Latin-1
        {"\xC3\x9F"
         "e",
         "SS"},  // sharp s
        {"\xC3\xA0"
         "b",
         "\xC3\x80"},  // a with grave
        {"\xC3\xBE"
         "orn",
         "\xC3\x9E"},  // thorn
        {"\xC3\xB7"
         "x",
         "\xC3\xB7"},  // the division sign has no case
        {"\xC3\x97"
         "x",
         "\xC3\x97"},  // nor the multiplication sign
        {"\xC2\xB5"
         "m",
         "\xCE\x9C"},  // micro sign: Greek capital mu
    };
    for (const auto &[name, letter] : cases) {
        EXPECT_EQ(VaultItemsInteractorImpl::getFirstLetter(*makeLogin({.name = name})), letter) << name;
    }
    // Names sort by their upper-cased form: "SS" before "ST", and "Strasse" equal to "Stra\xC3\x9F" "e".
    std::vector<VaultItemPtr> items;
    for (const char *name : {"St",
                             "Stra\xC3\x9F"
                             "e",
                             "\xC3\x9F"
                             "a",
                             "Strasse", "\xC3\xA9t\xC3\xA9"}) {
        items.push_back(makeLogin({.name = name}));
    }
    std::vector<std::string> order;
    for (const auto &group : VaultItemsInteractorImpl::sortAlphabetically(items)) {
        for (const auto &item : group.list) order.push_back(item->metadata()->name());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"\xC3\x9F"
                                               "a",
                                               "St",
                                               "Stra\xC3\x9F"
                                               "e",
                                               "Strasse", "\xC3\xA9t\xC3\xA9"}));
}

TEST(VaultListOrders, AnItemMadeWhereAGoneOneLivedSortsByItsOwnName) {
    // Each item is made in the same place in memory once the one before it is gone: each must sort by its own
    // name, not by the one read before at that address.
    const VaultItemPtr middle = makeLogin({.name = "Mango"});
    alignas(LoginItem) unsigned char place[sizeof(LoginItem)];
    for (const char *name : {"Apple", "Zucchini", "Banana", "Yam"}) {
        auto metadata = std::make_shared<LoginItemMetadata>(name);
        VaultItemPtr item(new (place) LoginItem("vault", std::string("item-") + name, "kg", nullptr, metadata, nullptr),
                          [](LoginItem *gone) { gone->~LoginItem(); });
        std::vector<std::string> order;
        for (const auto &group : VaultItemsInteractorImpl::sortAlphabetically({middle, item}))
            for (const auto &i : group.list) order.push_back(i->metadata()->name());
        const bool first = std::string(name) < "Mango";
        EXPECT_EQ(order, first ? (std::vector<std::string>{name, "Mango"}) : (std::vector<std::string>{"Mango", name}));
    }
}

TEST(VaultListOrders, RecentlyUsedComparisons) {
    struct Case {
        std::optional<int> filledL, filledR;
        int updatedL, updatedR;
        bool lsFirst;
    };
    const Case cases[] = {
        {20, 10, 0, 0, true},
        {10, 20, 0, 0, false},
        {10, std::nullopt, 0, 99, true},
        {std::nullopt, 10, 99, 0, false},
        {std::nullopt, std::nullopt, 5, 3, true},
        {std::nullopt, std::nullopt, 3, 5, false},
        {10, 10, 9, 0, false},
    };
    for (const Case &c : cases) {
        auto make = [](std::optional<int> filled, int updated) {
            return makeLogin({.name = "x",
                              .dateUpdated = at(updated),
                              .dateFilled = filled ? std::optional<Date>(at(*filled)) : std::nullopt});
        };
        EXPECT_EQ(
            VaultItemsInteractorImpl::compareRecentlyUsed(*make(c.filledL, c.updatedL), *make(c.filledR, c.updatedR)),
            c.lsFirst)
            << c.filledL.value_or(-1) << " " << c.filledR.value_or(-1) << " " << c.updatedL << " " << c.updatedR;
    }
}

TEST_F(InteractorTest, QueryResultsAreMergedInOrderAndKeepShownObjects) {
    auto b = makeLogin({.name = "b"});
    auto a = makeLogin({.name = "a"});
    show({b, a});
    EXPECT_EQ(names(interactor->getCurrentItemsUnsorted()), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(interactor->getCurrentQuery(), "");

    // The same items under new objects: nothing moves, the shown objects stay, `query` is still raised.
    auto a2 = std::shared_ptr<VaultItem>(makeLogin({.name = "a"}));
    search->results = {std::make_shared<const SearchItemResult>(b, 1)};
    interactor->setQuery("b", true, SortType::alphabetical, std::nullopt, false);
    run();
    EXPECT_EQ(names(interactor->getCurrentItemsUnsorted()), (std::vector<std::string>{"b"}));
    EXPECT_EQ(interactor->getCurrentItemsUnsorted()[0], b);
    EXPECT_EQ(recorder->kinds(), std::vector<Kind>{Kind::query});

    search->results = {};
    interactor->setQuery(std::nullopt, true, SortType::alphabetical, std::nullopt, false);
    run();
    EXPECT_TRUE(interactor->isEmpty());
    EXPECT_EQ(recorder->kinds(), (std::vector<Kind>{Kind::query, Kind::query}));
}

// A result set merged into empty lists stands as its results inserted one at a time would stand.
TEST_F(InteractorTest, AMergeIntoEmptyListsOrdersAsInsertionsOneAtATime) {
    std::vector<VaultItemPtr> items;
    int n = 0;
    for (const char *name : {"b", "", " x", "1x", "B", "\xC3\xA9t\xC3\xA9", "a", "Zed", "ab", "b"}) {
        ++n;
        items.push_back(makeLogin({.name = name,
                                   .dateCreated = at(n % 3),
                                   .dateUpdated = at(n % 4),
                                   .dateFilled = n % 2 ? std::optional<Date>(at(n % 5)) : std::nullopt}));
    }
    items.push_back(items[3]);                                                               // a repeated result
    items.push_back(std::make_shared<VaultItem>("v", "i", "k", nullptr, nullptr, nullptr));  // no metadata
    SearchItemResults results;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const int score = static_cast<int>(i % 3) + 1;
        results.push_back(std::make_shared<const SearchItemResult>(items[i], score));
        search->matchScores.emplace(items[i]->uuid(), score);  // a repeated item keeps its first score
    }
    for (SortType order :
         {SortType::alphabetical, SortType::recentlyUsed, SortType::recentlyAdded, SortType::mostRelevant}) {
        SCOPED_TRACE(std::string(sorttype::rawValue(order)));
        auto merged = VaultItemsInteractorImpl::create(vault, search, account);
        search->results = results;
        merged->setQuery("q", true, order, std::nullopt, false);
        run();
        // The same items inserted one at a time into empty lists, through the change following.
        auto single = VaultItemsInteractorImpl::create(vault, search, account);
        search->results = {};
        single->setQuery("q", true, order, std::nullopt, false);
        run();
        for (const auto &item : items) {
            vault->changed.raise(LocalVaultItemChange::newItem(item));
            run();
        }
        EXPECT_EQ(merged->count(), 10);
        EXPECT_EQ(names(merged->getCurrentItemsUnsorted()), names(single->getCurrentItemsUnsorted()));
        EXPECT_EQ(merged->getCurrentItemsUnsorted(), single->getCurrentItemsUnsorted());
        if (order == SortType::alphabetical) {
            EXPECT_EQ(letters(merged->alphabeticalGroups()),
                      (std::vector<std::string>{" ", "#", "A", "B", "Z", "\xC3\x89"}));
            EXPECT_EQ(letters(single->alphabeticalGroups()), letters(merged->alphabeticalGroups()));
        }
    }
}

TEST_F(InteractorTest, AStaleSearchResultNeverReplacesANewerOne) {
    search->hold = true;
    interactor->setQuery("a", true, SortType::alphabetical, std::nullopt, false);
    run();
    interactor->setQuery("ab", true, SortType::alphabetical, std::nullopt, false);
    run();
    ASSERT_EQ(search->held.size(), 2u);
    search->held[1].trySuccess(resultsOf({makeLogin({.name = "ab"})}));
    run();
    search->held[0].trySuccess(resultsOf({makeLogin({.name = "a"}), makeLogin({.name = "abc"})}));
    run();
    EXPECT_EQ(names(interactor->getCurrentItemsUnsorted()), std::vector<std::string>{"ab"});
    EXPECT_EQ(recorder->kinds(), std::vector<Kind>{Kind::query});
}

TEST_F(InteractorTest, OrdersAndInsertPositions) {
    auto old = makeLogin({.name = "Old", .dateCreated = at(1), .dateUpdated = at(1)});
    auto used = makeLogin({.name = "Used", .dateCreated = at(2), .dateUpdated = at(2), .dateFilled = at(50)});
    auto fresh = makeLogin({.name = "Fresh", .dateCreated = at(9), .dateUpdated = at(3)});
    show({old, used, fresh}, SortType::recentlyAdded);
    EXPECT_EQ(names(interactor->recentlyAddedList()), (std::vector<std::string>{"Fresh", "Used", "Old"}));
    interactor->sort(SortType::recentlyUsed);
    interactor->sort(SortType::recentlyUsed);  // the current order again: nothing more
    run();
    EXPECT_EQ(names(interactor->recentlyUsedList()), (std::vector<std::string>{"Used", "Fresh", "Old"}));
    EXPECT_TRUE(interactor->recentlyAddedList().empty());
    EXPECT_EQ(recorder->kinds(), std::vector<Kind>{Kind::sort});

    auto middle = makeLogin({.name = "Middle", .dateUpdated = at(2)});
    search->matchScores[middle->uuid()] = 3;
    vault->changed.raise(LocalVaultItemChange::newItem(middle));
    run();
    EXPECT_EQ(names(interactor->recentlyUsedList()), (std::vector<std::string>{"Used", "Fresh", "Middle", "Old"}));
    EXPECT_EQ(interactor->count(), 4);

    // Alphabetical: an item with the key "#" joins the first "#" group.
    show({makeLogin({.name = ""}), makeLogin({.name = " x"}), makeLogin({.name = "1x"})}, SortType::recentlyAdded);
    interactor->sort(SortType::alphabetical);
    run();
    auto hash = makeLogin({.name = "9lives"});
    search->matchScores[hash->uuid()] = 3;
    vault->changed.raise(LocalVaultItemChange::newItem(hash));
    run();
    ASSERT_EQ(letters(interactor->alphabeticalGroups()), (std::vector<std::string>{"#", " ", "#"}));
    EXPECT_EQ(names(interactor->alphabeticalGroups()[0].list), (std::vector<std::string>{"", "9lives"}));

    // Equal names keep their order; a third inserted later goes after both.
    auto twin1 = makeLogin({.name = "Twin"});
    auto twin2 = makeLogin({.name = "TWIN"});
    show({twin1, twin2});
    auto twin3 = makeLogin({.name = "twin"});
    search->matchScores[twin3->uuid()] = 3;
    vault->changed.raise(LocalVaultItemChange::newItem(twin3));
    run();
    EXPECT_EQ(interactor->getCurrentItemsUnsorted(), (std::vector<VaultItemPtr>{twin1, twin2, twin3}));
    EXPECT_EQ(interactor->getItemBy(2, 0), twin3);
    EXPECT_EQ(interactor->getItemBy(3, 0), nullptr);
    EXPECT_EQ(interactor->getItemBy(0, 1), nullptr);
    EXPECT_EQ(interactor->getItemBy(-1, 0), nullptr);
}

TEST_F(InteractorTest, MostRelevantIsRebuiltFromEachSearchAndUsesTheTrashSearchForTheTrash) {
    auto x = makeLogin({.name = "x"});
    auto y = makeLogin({.name = "y"});
    search->results = {std::make_shared<const SearchItemResult>(y, 5), std::make_shared<const SearchItemResult>(x, 3)};
    interactor->setQuery("q", true, SortType::mostRelevant, std::nullopt, true);
    run();
    EXPECT_EQ(interactor->count(), 2);
    EXPECT_EQ(interactor->mostRelevantList()[0]->item(), y);
    EXPECT_EQ(search->calls, std::vector<std::string>{"trash q"});

    interactor->sort(SortType::alphabetical);
    run();
    search->calls.clear();
    interactor->sort(SortType::mostRelevant);
    run();
    EXPECT_EQ(search->calls, std::vector<std::string>{"trash q"});
    EXPECT_EQ(interactor->count(), 2);

    auto z = makeLogin({.name = "a"});
    search->matchScores[z->uuid()] = 3;
    vault->changed.raise(LocalVaultItemChange::newItem(z));
    run();
    // Same score as x: ordered by name, so "a" goes before "x".
    EXPECT_EQ(names(interactor->getCurrentItemsUnsorted()), (std::vector<std::string>{"y", "a", "x"}));
}

TEST_F(InteractorTest, ReplacementTable) {
    struct Case {
        const char *what;
        bool oldShown, newShown;
        std::vector<Kind> events;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"both shown", true, true, {Kind::removeItem}, {"new"}},
        {"old shown", true, false, {Kind::updateItem}, {"new"}},
        {"new shown", false, true, {}, {"new"}},
        {"neither shown", false, false, {Kind::newItem}, {"new", "other"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto oldItem = makeLogin({.name = "new"});  // the old revision has the same name
        auto newItem = makeLogin({.name = "new"});
        auto other = makeLogin({.name = "other"});
        std::vector<VaultItemPtr> shown;
        if (c.oldShown) shown.push_back(oldItem);
        if (c.newShown) shown.push_back(newItem);
        if (shown.empty()) shown.push_back(other);
        show(shown);
        const int before = interactor->count();
        search->matchScores[newItem->uuid()] = 3;
        vault->changed.raise(LocalVaultItemChange::updateItem(oldItem, newItem));
        run();
        EXPECT_EQ(recorder->kinds(), c.events);
        EXPECT_EQ(names(interactor->getCurrentItemsUnsorted()), c.after);
        if (c.oldShown && !c.newShown) {
            EXPECT_EQ(interactor->count(), before);
            EXPECT_EQ(recorder->changes[0].item, oldItem);
            EXPECT_EQ(recorder->changes[0].newItem, newItem);
        }
    }
}

TEST_F(InteractorTest, ARevisionUnderTheShownUuidReplacesIt) {
    for (bool synced : {true, false}) {
        SCOPED_TRACE(synced ? "uploaded" : "edited");
        auto a = makeLogin({.name = "a"});
        auto shown = makeLogin({.name = "b"});
        show({a, shown});
        // A new object under the same uuid, with a new name.
        auto same = LoginItem::fromDictionary(
            makeLogin({.name = "c"})->metadata(), nullptr,
            Json{{"uuid", shown->uuid()}, {"vaultUuid", "vault"}, {"itemUuid", "item-b"}, {"keyGenerator", "kg"}});
        ASSERT_TRUE(same);
        search->matchScores[same->uuid()] = 3;
        vault->changed.raise(synced ? LocalVaultItemChange::syncedLocalItem(same, shown->uuid())
                                    : LocalVaultItemChange::updateItem(shown, same));
        run();
        EXPECT_EQ(recorder->kinds(), std::vector<Kind>{Kind::updateItem});
        EXPECT_EQ(interactor->getCurrentItemsUnsorted(), (std::vector<VaultItemPtr>{a, same}));
        EXPECT_EQ(interactor->count(), 2);
    }
}

TEST_F(InteractorTest, ALocalChangeWhileASearchIsInFlightMakesItsAnswerStale) {
    auto x = makeLogin({.name = "x"});
    auto y = makeLogin({.name = "y"});
    for (SortType order : {SortType::alphabetical, SortType::mostRelevant}) {
        SCOPED_TRACE(std::string(sorttype::rawValue(order)));
        show({y});
        search->hold = true;
        search->held.clear();
        if (order == SortType::mostRelevant) {
            interactor->sort(order);  // the rebuild searches
        } else {
            interactor->setQuery("q", true, order, std::nullopt, false);
        }
        run();
        ASSERT_EQ(search->held.size(), 1u);
        vault->changed.raise(LocalVaultItemChange::deleteItem(x));
        run();
        search->held[0].trySuccess(resultsOf({x, y}));  // read before the deletion
        run();
        ASSERT_EQ(search->held.size(), 2u);  // searched again
        search->held[1].trySuccess(resultsOf({y}));
        run();
        EXPECT_EQ(interactor->getCurrentItemsUnsorted(), std::vector<VaultItemPtr>{y});
        EXPECT_EQ(interactor->count(), 1);
        EXPECT_EQ(recorder->kinds().size(), 1u);
        search->hold = false;
        interactor->sort(SortType::alphabetical);
        run();
    }
}

TEST_F(InteractorTest, FollowsLocalChanges) {
    auto kept = makeLogin({.name = "kept"});
    auto gone = makeLogin({.name = "gone"});
    show({kept, gone});
    auto unmatched = makeLogin({.name = "unmatched"});
    search->matchScores[unmatched->uuid()] = 0;
    vault->changed.raise(LocalVaultItemChange::newItem(unmatched));  // a score of 0 does not match
    vault->changed.raise(LocalVaultItemChange::deleteItem(makeLogin({.name = "never shown"})));
    run();
    EXPECT_TRUE(recorder->changes.empty());
    // An edit that no longer matches leaves; an uploaded item replaces the one shown under its old uuid.
    auto edited = makeLogin({.name = "gone2"});
    vault->changed.raise(LocalVaultItemChange::updateItem(gone, edited));
    auto uploaded = makeLogin({.name = "kept"});
    search->matchScores[uploaded->uuid()] = 3;
    vault->changed.raise(LocalVaultItemChange::syncedLocalItem(uploaded, kept->uuid()));
    run();
    EXPECT_EQ(recorder->kinds(), (std::vector<Kind>{Kind::removeItem, Kind::updateItem}));
    EXPECT_EQ(interactor->getCurrentItemsUnsorted(), std::vector<VaultItemPtr>{uploaded});
    vault->changed.raise(LocalVaultItemChange::clearItems());
    run();
    EXPECT_TRUE(interactor->isEmpty());
    EXPECT_EQ(recorder->changes.back().kind, Kind::removeAll);
}

TEST_F(InteractorTest, LockingEmptiesTheListsOnceAndUnlockingRerunsTheQuery) {
    auto x = makeLogin({.name = "x"});
    search->results = resultsOf({x}, 4);
    interactor->setQuery("x", true, SortType::mostRelevant, std::nullopt, false);
    run();
    ASSERT_EQ(interactor->count(), 1);
    recorder->changes.clear();
    search->calls.clear();

    account->changeStatus(VaultStatus::locked);
    account->changeStatus(VaultStatus::locked);
    run();
    EXPECT_EQ(recorder->kinds(), std::vector<Kind>{Kind::removeAll});
    EXPECT_TRUE(interactor->mostRelevantList().empty());
    EXPECT_EQ(interactor->count(), 0);

    // Locked: nothing is searched, shown or followed.
    interactor->setQuery("y", true, SortType::mostRelevant, std::nullopt, false);
    interactor->retryCurrentQuery();
    search->matchScores[x->uuid()] = 3;
    vault->changed.raise(LocalVaultItemChange::newItem(x));
    interactor->sort(SortType::alphabetical);
    interactor->sort(SortType::mostRelevant);
    run();
    EXPECT_TRUE(search->calls.empty());
    EXPECT_TRUE(interactor->isEmpty());

    recorder->changes.clear();
    account->changeStatus(VaultStatus::unlocked);
    run();
    EXPECT_EQ(search->calls, std::vector<std::string>{"search y"});
    EXPECT_EQ(recorder->kinds(), std::vector<Kind>{Kind::query});
    EXPECT_EQ(interactor->count(), 1);
}

TEST_F(InteractorTest, StatusIsAskedWhileUnknownAndALockedVaultIsNotSearched) {
    auto fresh = VaultItemsInteractorImpl::create(vault, search, account);
    account->status = VaultStatus::locked;
    fresh->setQuery("a", true, SortType::alphabetical, std::nullopt, false);
    run();
    EXPECT_EQ(account->statusRequests, 1);
    EXPECT_TRUE(search->calls.empty());
    fresh->retryCurrentQuery();
    run();
    EXPECT_TRUE(search->calls.empty());
    // Unlocking before any query was set runs nothing.
    auto idle = VaultItemsInteractorImpl::create(vault, search, account);
    account->changeStatus(VaultStatus::unlocked);
    run();
    EXPECT_EQ(search->calls, std::vector<std::string>{"search a"});  // only the one that had a query
}

TEST(SortTypes, RawValues) {
    EXPECT_EQ(sorttype::fromRawValue("Recently Used"), SortType::recentlyUsed);
    EXPECT_EQ(sorttype::rawValue(SortType::mostRelevant), "Most Relevant");
    EXPECT_EQ(sorttype::fromRawValue("recently used"), std::nullopt);
    EXPECT_EQ(filterTypeFromRawValue(4), FilterType::trash);
    EXPECT_EQ(filterTypeFromRawValue(5), std::nullopt);
}

}  // namespace
