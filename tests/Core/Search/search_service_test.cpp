#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/StringHelpers.h"
#include "Hearthcore/Core/Hosts/HostResolverServiceImpl.h"
#include "Hearthcore/Core/Search/SearchServiceImpl.h"
#include "tests/support/fake_account_service.h"
#include "tests/support/fake_vault_items.h"
#include "tests/support/keyloom_suffixes.h"

namespace {

using namespace hearthcore;
using namespace hearthcore::testing;

template <class T>
T valueOf(const Future<T> &future) {
    auto result = future.result();
    if (!result || result->hasError()) {
        ADD_FAILURE() << "future did not succeed";
        return T{};
    }
    return result->value();
}

// (name, score, url) of each result, in order.
struct Hit {
    std::string name;
    int score;
    std::optional<std::string> url;
    bool operator==(const Hit &) const = default;
};
std::ostream &operator<<(std::ostream &os, const Hit &h) {
    return os << "{" << h.name << ", " << h.score << ", " << h.url.value_or("-") << "}";
}
std::vector<Hit> hits(const SearchItemResults &results) {
    std::vector<Hit> out;
    for (const auto &r : results)
        out.push_back({r->item()->metadata() ? r->item()->metadata()->name() : "?", r->score(), r->url()});
    return out;
}

class SearchServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initialise_library(); }

    std::shared_ptr<FakeVaultItems> vault = std::make_shared<FakeVaultItems>();
    std::shared_ptr<FakeAccountService> account = std::make_shared<FakeAccountService>();
    std::shared_ptr<HostResolverServiceImpl> resolver =
        std::make_shared<HostResolverServiceImpl>(std::make_shared<KeyloomSuffixes>());
    std::shared_ptr<SearchServiceImpl> service = SearchServiceImpl::create(vault, resolver, account);

    std::vector<Hit> text(const std::string &query, std::optional<VaultItemType> type = std::nullopt) {
        return hits(valueOf(service->search(query, true, type)));
    }
    std::vector<Hit> pages(const std::string &query) {
        return hits(valueOf(service->search(query, false, std::nullopt)));
    }
};

TEST_F(SearchServiceTest, TextScoresByItemKind) {
    vault->items = {
        makeLogin({.name = "Acme Portal", .username = "jdoe", .website = "portal.acme.com"}),
        makeLogin({.name = "Mail", .username = "Acme.Admin", .website = "mail.example.com"}),
        makeNote("Recipes", "Flour Sugar"),
        makeCard("Visa", "4111111111111111"),
    };
    EXPECT_EQ(text("acme portal"), (std::vector<Hit>{{"Acme Portal", 10, {}}}));  // 3 + 2 for each word
    EXPECT_EQ(text("ACME Portal"), (std::vector<Hit>{{"Acme Portal", 10, {}}}));
    EXPECT_EQ(text("acme  zzz"), std::vector<Hit>{});  // a word in no field: 0
    EXPECT_EQ(text("acme"), (std::vector<Hit>{{"Acme Portal", 5, {}}, {"Mail", 1, {}}}));
    EXPECT_EQ(text("sugar"), (std::vector<Hit>{{"Recipes", 2, {}}}));            // the hint
    EXPECT_EQ(text("recipes"), (std::vector<Hit>{{"Recipes", 3, {}}}));          // the name
    EXPECT_EQ(text("my recipes book"), (std::vector<Hit>{{"Recipes", 3, {}}}));  // the query holds the name
    EXPECT_EQ(text("visa"), (std::vector<Hit>{{"Visa", 3, {}}}));
    EXPECT_EQ(text("   "), std::vector<Hit>{});  // no words for logins; no name or hint holds the blanks
}

TEST(SearchScores, TheCachedTextsScoreAsTheItemsThemselves) {
    auto loginWithoutAddresses = makeLogin({.name = "Ärger Bank"});
    auto plain = std::make_shared<VaultItem>(
        "v", "p", "k", nullptr, std::make_shared<VaultItemMetadata>("Bank", VaultItemType::other), nullptr);
    auto bare = std::make_shared<VaultItem>("v", "b", "k", nullptr, nullptr, nullptr);
    const std::vector<VaultItemPtr> items{
        makeLogin({.name = "Acme Bank", .username = "Jo@Bank.example", .website = "https://BANK.example"}),
        loginWithoutAddresses,
        makeNote("Bank", "PIN Bank"),
        makeNote("", ""),
        makeCard("Bank card", "4111111111111111"),
        plain,
        bare};
    for (const char *query :
         {"bank", "acme bank", "ärger", "1111", "pin bank", "  ", "my bank card", "x", "bank zzz"}) {
        const std::string lowered = strings::lowercased(query);
        for (const auto &item : items) {
            EXPECT_EQ(SearchServiceImpl::score(SearchServiceImpl::indexed(item), lowered), item->matches(lowered))
                << query << " / " << item->uuid();
        }
    }
}

// A list large enough to be indexed in slices on several threads scores and orders as the items themselves do:
// every slice's texts land where its entries point.
TEST(SearchScores, ALargeListIndexedInSlicesScoresAsTheItemsThemselves) {
    std::vector<VaultItemPtr> items;
    for (int i = 0; i < 40000; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 4) {
            case 0:
                items.push_back(
                    makeLogin({.name = "Bank " + n, .username = "u" + n, .website = "site" + n + ".example"}));
                break;
            case 1:
                items.push_back(makeNote("Note " + n, "hint " + n));
                break;
            case 2:
                items.push_back(makeCard("Card " + n, "4111" + n));
                break;
            default:
                items.push_back(makeLogin({.name = "Mail " + n}));
                break;
        }
    }
    const SearchServiceImpl::Cache cache(items);
    for (const char *query : {"bank 1", "39999", "site2", "hint 3999", "u1234", "nothing here", "1"}) {
        const std::string lowered = strings::lowercased(query);
        std::vector<std::pair<int, std::string>> expected;
        for (const auto &item : items) {
            if (const int points = item->matches(lowered); points > 0) expected.emplace_back(points, item->uuid());
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto &x, const auto &y) { return x.first > y.first; });
        std::vector<std::pair<int, std::string>> found;
        for (const auto &result : SearchServiceImpl::search(query, cache))
            found.emplace_back(result->score(), result->item()->uuid());
        EXPECT_EQ(found, expected) << query;
    }
}

// An item of a kind the search does not know: it is scored as it scores itself, here at times far above the
// scores of the known kinds.
class TaggedItem final : public VaultItem {
public:
    explicit TaggedItem(std::string tag)
        : VaultItem("vault", "tagged", "kg", nullptr, std::make_shared<VaultItemMetadata>(tag, VaultItemType::other),
                    nullptr),
          tag_(std::move(tag)) {}
    int matches(std::string_view query) const override {
        if (query == tag_) return 7;
        return !tag_.empty() && query.starts_with(tag_) ? 300 + static_cast<int>(query.size()) : 0;
    }

private:
    std::string tag_;
};

// Texts of a small alphabet, so that queries match often, nearly match (the first bytes alike, the rest not) and
// would match across the end of one text and the start of the next, at every position of the words a scan reads.
std::string randomText(std::mt19937 &random, std::size_t longest) {
    static constexpr char kLetters[] = {'a', 'b', 'c', 'A', ' ', '.', '+'};
    std::string text(std::uniform_int_distribution<std::size_t>(0, longest)(random), 'a');
    for (char &c : text) c = kLetters[random() % sizeof kLetters];
    if (random() % 7 == 0)
        text +=
            "\xc3\x84"
            "b";  // "Äb": lower-cased by the full rules
    return text;
}

std::vector<VaultItemPtr> mixedItems(std::mt19937 &random, std::size_t count) {
    std::vector<VaultItemPtr> items;
    auto maybe = [&](std::size_t longest) -> std::optional<std::string> {
        if (random() % 5 == 0) return std::nullopt;
        return randomText(random, longest);
    };
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 250 == 100) {  // a run of items without texts: more of them than a window takes
            for (int k = 0; k < 300; ++k)
                items.push_back(std::make_shared<VaultItem>("v", "b", "k", nullptr, nullptr, nullptr));
        }
        switch (random() % 11) {
            case 0:
                items.push_back(makeNote(randomText(random, 20), randomText(random, 90)));
                break;
            case 1:
                items.push_back(makeCard(randomText(random, 20), "4111111111111111"));
                break;
            case 2:
                items.push_back(std::make_shared<VaultItem>(
                    "v", "plain", "k", nullptr,
                    std::make_shared<VaultItemMetadata>(randomText(random, 8), VaultItemType::other), nullptr));
                break;
            case 3:
                items.push_back(std::make_shared<TaggedItem>(randomText(random, 2)));
                break;
            case 4:
                items.push_back(makeNote("long", std::string(5000, 'c') + randomText(random, 3)));
                break;  // past a window
            case 5:
                items.push_back(makeLogin({.name = std::string(4096, 'c')}));
                break;  // a window's size, its website empty at the end
            default:
                items.push_back(
                    makeLogin({.name = randomText(random, 70), .username = maybe(70), .website = maybe(140)}));
                break;
        }
    }
    return items;
}

// The scan that looks for a query's words in many items' texts at once gives every item the score the item itself
// gives, in every kind, at every place of its texts, for every sort of query; and the type filter holds.
TEST(SearchScores, AScanOfManyItemsAtOnceScoresAsEachItemItself) {
    std::mt19937 random(4242);
    const std::vector<VaultItemPtr> items = mixedItems(random, 600);
    const SearchServiceImpl::Cache cache(items);
    std::vector<std::string> queries{"a",
                                     "b",
                                     "c",
                                     ".",
                                     " ",
                                     "ab",
                                     "ba",
                                     "aa",
                                     "a.",
                                     "ä",
                                     "äb",
                                     "abc",
                                     "cab",
                                     "a b",
                                     " a",
                                     "a ",
                                     "a  b",
                                     "aa aa",
                                     "b b b",
                                     "ab ba ca",
                                     "abcabcabcabc",
                                     "cccc",
                                     std::string("a\0", 2),
                                     std::string("\0", 1),
                                     "zzz",
                                     "a zzz",
                                     "+",
                                     "#",
                                     "\xa4",
                                     "\xb1"};  // "#" and "\xb1" are like "+" and "\xa4" in a byte's class
    for (int k = 0; k < 40; ++k) queries.push_back(randomText(random, 6));
    for (const auto &query : queries) {
        const std::string lowered = strings::lowercased(query);
        for (std::optional<VaultItemType> type :
             {std::optional<VaultItemType>(), std::optional(VaultItemType::noteItem),
              std::optional(VaultItemType::loginItem)}) {
            std::vector<std::pair<int, const VaultItem *>> expected;
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (type && !cache.hasType(i, *type)) continue;
                if (const int points = items[i]->matches(lowered); points > 0)
                    expected.emplace_back(points, items[i].get());
            }
            std::stable_sort(expected.begin(), expected.end(),
                             [](const auto &x, const auto &y) { return x.first > y.first; });
            std::vector<std::pair<int, const VaultItem *>> found;
            for (const auto &result : SearchServiceImpl::search(query, cache, type)) {
                found.emplace_back(result->score(), result->item().get());
            }
            EXPECT_EQ(found, expected) << "\"" << query << "\" of type " << (type ? static_cast<int>(*type) : -1);
        }
    }
}

TEST_F(SearchServiceTest, EqualScoresKeepTheCacheOrder) {
    vault->items = {
        makeLogin({.name = "Bank one", .website = "one.example"}),
        makeNote("Bank notes", ""),
        makeLogin({.name = "Bank two", .website = "bank.example"}),  // scores higher, comes first
        makeLogin({.name = "Bank three"}),
    };
    EXPECT_EQ(
        text("bank"),
        (std::vector<Hit>{{"Bank two", 5, {}}, {"Bank one", 3, {}}, {"Bank notes", 3, {}}, {"Bank three", 3, {}}}));
}

// A search's results point into the list they were found in; they keep it, so they stay whole after the cache is
// dropped, the vault holds other items and the service is gone.
TEST_F(SearchServiceTest, ResultsKeepTheListTheyWereFoundIn) {
    vault->items = {makeLogin({.name = "Bank one", .website = "one.example"}), makeNote("Bank notes", "")};
    auto all = valueOf(service->search("", true, std::nullopt));
    auto some = valueOf(service->search("bank", true, std::nullopt));
    vault->items.clear();
    vault->changed.raise(LocalVaultItemChange::clearItems());
    EXPECT_TRUE(text("bank").empty());
    service.reset();
    EXPECT_EQ(hits(some), (std::vector<Hit>{{"Bank one", 3, {}}, {"Bank notes", 3, {}}}));
    ASSERT_EQ(all.size(), 2u);
    auto kept = all.front();
    all.clear();
    EXPECT_EQ(kept->item()->metadata()->name(), "Bank one");
}

// The storage of a search's results is used again by a later search, but only once every result of it is gone:
// results held meanwhile stay whole, and the storage's earlier contents (a page address among them) never show.
TEST_F(SearchServiceTest, ResultStorageIsUsedAgainOnlyOnceEveryResultInItIsGone) {
    vault->items = {makeLogin({.name = "Bank one", .website = "https://one.example"}),
                    makeLogin({.name = "Bank two", .website = "https://two.example"}), makeNote("Bank notes", "")};
    auto held = valueOf(service->search("bank", true, std::nullopt));
    ASSERT_EQ(held.size(), 3u);
    const SearchItemResult *heldStorage = held.front().get();
    for (const char *query : {"one", "two", "notes", "bank", ""}) {
        auto other = valueOf(service->search(query, true, std::nullopt));
        for (const auto &r : other) EXPECT_NE(r.get(), heldStorage) << query;
    }
    auto page = valueOf(service->search("https://two.example/login", false, std::nullopt));
    EXPECT_EQ(hits(page), (std::vector<Hit>{{"Bank two", 4, "https://two.example/login"}}));
    EXPECT_EQ(hits(held), (std::vector<Hit>{{"Bank one", 3, {}}, {"Bank two", 3, {}}, {"Bank notes", 3, {}}}));

    // The last result of a search goes: its storage serves the next one, with none of its old contents.
    const SearchItemResult *pageStorage = page.front().get();
    page.clear();
    auto next = valueOf(service->search("two", true, std::nullopt));
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next.front().get(), pageStorage);
    EXPECT_EQ(next.front()->item()->metadata()->name(), "Bank two");
    EXPECT_FALSE(next.front()->url());
    held.clear();
    EXPECT_EQ(hits(valueOf(service->search("bank", true, VaultItemType::noteItem))),
              (std::vector<Hit>{{"Bank notes", 3, {}}}));
}

TEST_F(SearchServiceTest, EmptyQueryGivesEveryItemOfTheTypeInCacheOrder) {
    auto plain = std::make_shared<VaultItem>("vault", "plain", "kg", nullptr, nullptr, nullptr);
    vault->items = {makeNote("B", ""), makeLogin({.name = "A"}), plain, makeLogin({.name = "C"})};
    EXPECT_EQ(text(""), (std::vector<Hit>{{"B", 1, {}}, {"A", 1, {}}, {"?", 1, {}}, {"C", 1, {}}}));
    EXPECT_EQ(text("", VaultItemType::loginItem), (std::vector<Hit>{{"A", 1, {}}, {"C", 1, {}}}));
}

TEST_F(SearchServiceTest, PageAddressesMatchLoginsByHost) {
    vault->items = {
        makeLogin({.name = "Registrable", .website = "example.com"}),
        makeLogin({.name = "Exact", .website = "https://shop.example.com/account"}),
        makeLogin({.name = "Frame", .website = "https://unrelated.net", .frameUrl = "https://other.org/frame"}),
        makeLogin({.name = "Nothing stored"}),
        makeLogin({.name = "Elsewhere", .website = "https://elsewhere.net"}),
        makeNote("shop.example.com", "https://shop.example.com"),
    };
    EXPECT_EQ(pages("https://shop.example.com/cart,https://other.org/"),
              (std::vector<Hit>{{"Exact", 4, "https://shop.example.com/cart"},
                                {"Frame", 4, "https://other.org/"},
                                {"Registrable", 2, {}}}));
    // An address with a leading blank is not valid; with none left nothing is searched.
    EXPECT_EQ(pages(" https://shop.example.com"), std::vector<Hit>{});
    // Equivalent domains match although their last labels differ.
    vault->items.push_back(makeLogin({.name = "Store", .website = "www.amazon.de"}));
    vault->changed.raise(LocalVaultItemChange::clearItems());
    EXPECT_EQ(pages("https://smile.amazon.com/x"), (std::vector<Hit>{{"Store", 2, "https://smile.amazon.com/x"}}));
}

TEST_F(SearchServiceTest, TheVaultIsReadAgainOnlyAfterAChangeOrALock) {
    vault->items = {makeLogin({.name = "A"})};
    text("a");
    text("");
    pages("https://a.example");
    EXPECT_EQ(vault->reads, 1);
    account->changeStatus(VaultStatus::unlocked);
    text("a");
    EXPECT_EQ(vault->reads, 1);
    vault->changed.raise(LocalVaultItemChange::newItem(makeLogin({.name = "B"})));
    vault->items.push_back(makeLogin({.name = "B"}));
    EXPECT_EQ(text("b"), (std::vector<Hit>{{"B", 3, {}}}));
    EXPECT_EQ(vault->reads, 2);
    account->changeStatus(VaultStatus::locked);
    account->changeStatus(VaultStatus::unlocked);
    text("a");
    EXPECT_EQ(vault->reads, 3);
}

TEST_F(SearchServiceTest, AReadInFlightDuringAChangeIsNotCached) {
    vault->items = {makeLogin({.name = "Old"})};
    vault->holdReads = true;
    auto first = service->search("", true, std::nullopt);
    vault->changed.raise(LocalVaultItemChange::clearItems());
    vault->releaseReads();
    EXPECT_EQ(hits(valueOf(first)).size(), 1u);
    vault->holdReads = false;
    text("");
    EXPECT_EQ(vault->reads, 2);
}

// Searches made while the vault is being read (a user typing right after the unlock) wait for that one read and
// answer from the whole vault; a search made after a change while a read is in flight does not join that read.
TEST_F(SearchServiceTest, SearchesMadeWhileTheVaultIsReadShareThatRead) {
    vault->items = {makeLogin({.name = "Bank"}), makeLogin({.name = "Bakery"}), makeNote("Bank notes", "")};
    vault->holdReads = true;
    auto b = service->search("b", true, std::nullopt);
    auto ba = service->search("Ba", true, std::nullopt);
    auto ban = service->search("ban", true, std::nullopt);
    EXPECT_EQ(vault->reads, 1);
    EXPECT_FALSE(b.result() || ba.result() || ban.result());  // nothing answered from a part of the vault
    vault->releaseReads();
    EXPECT_EQ(hits(valueOf(b)).size(), 3u);
    EXPECT_EQ(hits(valueOf(ba)).size(), 3u);
    EXPECT_EQ(hits(valueOf(ban)), (std::vector<Hit>{{"Bank", 3, {}}, {"Bank notes", 3, {}}}));
    EXPECT_EQ(text("bak"), (std::vector<Hit>{{"Bakery", 3, {}}}));
    EXPECT_EQ(vault->reads, 1);

    vault->changed.raise(LocalVaultItemChange::clearItems());
    auto beforeChange = service->search("", true, std::nullopt);
    vault->changed.raise(LocalVaultItemChange::newItem(makeLogin({.name = "Bar"})));
    vault->items.push_back(makeLogin({.name = "Bar"}));
    auto afterChange = service->search("", true, std::nullopt);
    EXPECT_EQ(vault->reads, 3);
    vault->releaseReads();
    EXPECT_EQ(hits(valueOf(afterChange)).size(), 4u);
    vault->holdReads = false;
    EXPECT_EQ(text("").size(), 4u);
    EXPECT_EQ(vault->reads, 3);  // the read after the change was kept
}

TEST_F(SearchServiceTest, NothingIsReadOrReturnedWhileTheVaultIsNotUnlocked) {
    vault->items = {makeLogin({.name = "A"})};
    vault->trash = {makeLogin({.name = "T", .trash = true})};
    for (VaultStatus status : {VaultStatus::locked, VaultStatus::noAccount, VaultStatus::accountDataMissing}) {
        account->status = status;
        EXPECT_TRUE(text("").empty());
        EXPECT_TRUE(valueOf(service->searchTrash("")).empty());
        EXPECT_EQ(valueOf(service->match(vault->items[0], true, std::nullopt, std::nullopt, false)), nullptr);
    }
    EXPECT_EQ(vault->reads, 0);
    EXPECT_EQ(vault->trashReads, 0);
    account->status = VaultStatus::unlocked;
    EXPECT_EQ(text("").size(), 1u);
}

TEST_F(SearchServiceTest, ReadFailuresPassThroughAndCacheNothing) {
    vault->readError = SharedError::vaultError(VaultError::sqlQuery);
    auto failed = service->search("a", true, std::nullopt).result();
    ASSERT_TRUE(failed && failed->hasError());
    EXPECT_TRUE(failed->error().isExactly(SharedError::vaultError(VaultError::sqlQuery)));
    vault->readError.reset();
    text("a");
    EXPECT_EQ(vault->reads, 2);
}

TEST_F(SearchServiceTest, TrashSearchReadsTheTrashEveryTime) {
    vault->trash = {makeLogin({.name = "Old bank", .trash = true}), makeNote("Old note", "", true)};
    EXPECT_EQ(hits(valueOf(service->searchTrash("bank"))), (std::vector<Hit>{{"Old bank", 3, {}}}));
    EXPECT_EQ(hits(valueOf(service->searchTrash(""))), (std::vector<Hit>{{"Old bank", 1, {}}, {"Old note", 1, {}}}));
    EXPECT_EQ(vault->trashReads, 2);
    EXPECT_EQ(vault->reads, 0);
}

TEST_F(SearchServiceTest, MatchScoresOneItemForTheList) {
    auto login = makeLogin({.name = "Bank", .website = "bank.example.com"});
    auto trashed = makeLogin({.name = "Gone", .trash = true});
    auto first = [](const Future<SearchItemResultPtr> &f) { return valueOf(f); };
    EXPECT_EQ(first(service->match(login, true, std::nullopt, std::nullopt, false))->score(), 3);
    EXPECT_EQ(first(service->match(login, true, std::string(), std::nullopt, false))->score(), 3);
    EXPECT_EQ(first(service->match(login, true, std::string("bank"), std::nullopt, false))->score(), 5);
    EXPECT_EQ(first(service->match(login, true, std::string("zzz"), std::nullopt, false)), nullptr);
    auto byPage = first(service->match(login, false, std::string("https://bank.example.com/in"), std::nullopt, false));
    ASSERT_NE(byPage, nullptr);
    EXPECT_EQ(byPage->score(), 4);
    EXPECT_EQ(first(service->match(trashed, true, std::nullopt, std::nullopt, false)), nullptr);
    EXPECT_EQ(first(service->match(trashed, true, std::nullopt, VaultItemType::noteItem, true)), nullptr);
    EXPECT_NE(first(service->match(trashed, true, std::nullopt, VaultItemType::loginItem, true)), nullptr);
    auto bare = std::make_shared<VaultItem>("vault", "bare", "kg", nullptr, nullptr, nullptr);
    auto failed = service->match(bare, true, std::nullopt, std::nullopt, false).result();
    ASSERT_TRUE(failed && failed->hasError());
    EXPECT_TRUE(failed->error().isExactly(SharedError::generalError(std::string("no metadata for vaultitem"))));
    EXPECT_EQ(vault->reads, 0);
}

TEST(SearchItemResultArchive, ResultsCrossTheLinkWithTheirItemClass) {
    registerSearchResultClasses();
    SearchItemResults results{
        std::make_shared<const SearchItemResult>(makeLogin({.name = "L", .website = "a.example"}), 4,
                                                 "https://a.example/"),
        std::make_shared<const SearchItemResult>(makeNote("N", "h"), 2),
        std::make_shared<const SearchItemResult>(makeCard("C", "4111111111111111"), 3),
        std::make_shared<const SearchItemResult>(
            std::make_shared<VaultItem>("vault", "plain", "kg", nullptr, nullptr, nullptr), 1),
    };
    auto decoded = unarchiveSearchResults(archiveSearchResults(results));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 4u);
    EXPECT_EQ(hits(*decoded), hits(results));
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ((*decoded)[i]->item()->archiveClassName(), results[i]->item()->archiveClassName());
        EXPECT_EQ((*decoded)[i]->item()->uuid(), results[i]->item()->uuid());
    }
    // A result without a score, or a list holding something else, does not decode.
    EXPECT_FALSE(unarchiveSearchResults(archive::archiveValue(archive::Value(archive::Array{archive::Value("x")}))));
    auto ranked = std::make_shared<const RankedVaultItem>(makeNote("N", "h"), 2);
    auto back = archive::unarchive<RankedVaultItem>(archive::archive(ranked), searchResultClasses());
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_EQ(back.value->score(), 2);
}

TEST(MatchRanks, BuiltFromTheirPoints) {
    EXPECT_EQ(matchRankLoginItem(1), MatchRankLoginItem::username);
    EXPECT_EQ(matchRankLoginItem(2), MatchRankLoginItem::website);
    EXPECT_EQ(matchRankLoginItem(4), MatchRankLoginItem::hostnameMatch);
    EXPECT_EQ(matchRankLoginItem(3), std::nullopt);
    EXPECT_EQ(matchRankLoginItem(0), std::nullopt);
    EXPECT_EQ(matchRankVaultItem(3), MatchRankVaultItem::name);
    EXPECT_EQ(matchRankVaultItem(2), std::nullopt);
    EXPECT_EQ(matchRankNoteItem(2), MatchRankNoteItem::hint);
    EXPECT_EQ(matchRankCreditCardItem(2), MatchRankCreditCardItem::ccHint);
    EXPECT_EQ(matchRankCreditCardItem(3), std::nullopt);
}

}  // namespace
