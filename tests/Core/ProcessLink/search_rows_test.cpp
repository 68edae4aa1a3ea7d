// Search results in compact rows: what the reading end gets back, which items cross again, and how bytes outside
// the form are refused.
#include <climits>

#include "Hearthcore/Core/ProcessLink/LinkValues.h"
#include "Hearthcore/Core/ProcessLink/SearchRows.h"
#include "tests/Core/ProcessLink/link_support.h"

namespace hearthcore::linktest {
namespace {

VaultItemPtr itemOf(const std::string &cls) {
    return std::const_pointer_cast<VaultItem>(std::static_pointer_cast<const VaultItem>(sampleObject(cls)));
}

SearchItemResultPtr result(VaultItemPtr item, int score, std::optional<std::string> url = std::nullopt) {
    return std::make_shared<SearchItemResult>(std::move(item), score, std::move(url));
}

std::string archivedItem(const VaultItemPtr &item) {
    return archive::archive(std::static_pointer_cast<const archive::Codable>(item));
}

SearchItemResults read(ReceivedItems &in, const std::string &rows) {
    std::string error;
    auto results = in.decode(rows, error);
    EXPECT_TRUE(results) << error;
    return results.value_or(SearchItemResults{});
}

TEST(SearchRows, ResultsComeBackWholeAndEachItemCrossesOnce) {
    const VaultItemPtr login = itemOf(LoginItem::kClassName), card = itemOf(CreditCardItem::kClassName),
                       note = itemOf(NoteItem::kClassName);
    const SearchItemResults results = {result(login, 7, "https://bank.example/login"), result(card, INT_MIN),
                                       result(note, INT_MAX, ""), result(login, -3)};
    SentItems out;
    ReceivedItems in;
    const std::string first = *out.encode(results);
    const SearchItemResults got = read(in, first);
    ASSERT_EQ(got.size(), results.size());
    for (size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i]->score(), results[i]->score());
        EXPECT_EQ(got[i]->url(), results[i]->url());
        EXPECT_EQ(archivedItem(got[i]->item()), archivedItem(results[i]->item()));
        EXPECT_EQ(got[i]->item()->archiveClassName(), results[i]->item()->archiveClassName());
    }
    EXPECT_EQ(got[0]->item(), got[3]->item()) << "one item found twice is read once";
    EXPECT_EQ(in.size(), 3u);

    // The same search again: rows only, and the reading end's very objects.
    const std::string second = *out.encode(results);
    EXPECT_LT(second.size() * 10, first.size());
    const SearchItemResults again = read(in, second);
    ASSERT_EQ(again.size(), results.size());
    for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(again[i]->item(), got[i]->item());
}

TEST(SearchRows, ManyItemsAreFoundAgainInAnyOrderAsTheIndexGrowsAndShrinks) {
    // Enough items for the sending end's index to grow several times; rows in another order than the items were
    // sent are found through it, not by their order.
    constexpr size_t kCount = 3000;
    std::vector<SearchItemResultPtr> all;
    for (size_t i = 0; i < kCount; ++i)
        all.push_back(result(itemOf(i % 2 ? LoginItem::kClassName : NoteItem::kClassName), int(i)));
    SentItems out(0);
    ReceivedItems in;
    const std::string whole = *out.encode(SearchItemResults(all.begin(), all.end()));
    ASSERT_GT(whole.size(), SentItems::kKeptBufferBytes);
    EXPECT_LE(out.keptBufferBytes(), SentItems::kKeptBufferBytes) << "a large reply's buffers are given back";
    const SearchItemResults first = read(in, whole);
    ASSERT_EQ(first.size(), kCount);
    {
        const std::string rows = *out.encode(SearchItemResults(all.rbegin(), all.rend()));
        EXPECT_LT(rows.size(), kCount * 8) << "no item crosses again";
        const SearchItemResults again = read(in, rows);
        ASSERT_EQ(again.size(), kCount);
        for (size_t i = 0; i < kCount; ++i) ASSERT_EQ(again[i]->item(), first[kCount - 1 - i]->item()) << i;
    }

    // Every other item goes: the next rows release them, and the rest are still found in a scattered order.
    for (size_t i = 1; i < kCount; i += 2) all[i].reset();
    auto scattered = [](size_t i) { return (i * 14) % kCount; };  // every even number once
    SearchItemResults kept;
    for (size_t i = 0; i < kCount / 2; ++i) kept.push_back(all[scattered(i)]);
    const SearchItemResults after = read(in, *out.encode(kept));
    EXPECT_EQ(out.size(), kCount / 2);
    EXPECT_EQ(in.size(), kCount / 2);
    EXPECT_LE(out.keptBufferBytes(), SentItems::kKeptBufferBytes);
    ASSERT_EQ(after.size(), kept.size());
    for (size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(after[i]->item(), first[scattered(i)]->item()) << i;
}

TEST(SearchRows, AChangedItemCrossesAgainAndAGoneOneIsForgotten) {
    VaultItemPtr login = itemOf(LoginItem::kClassName), note = itemOf(NoteItem::kClassName);
    SentItems out(0);
    ReceivedItems in;
    const SearchItemResults before = read(in, *out.encode(SearchItemResults{result(login, 1), result(note, 2)}));
    ASSERT_EQ(before.size(), 2u);

    login->metadata()->setTrash(true);
    const SearchItemResults changed = read(in, *out.encode(SearchItemResults{result(login, 1), result(note, 2)}));
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_NE(changed[0]->item(), before[0]->item());
    EXPECT_TRUE(changed[0]->item()->metadata()->trash());
    EXPECT_FALSE(before[0]->item()->metadata()->trash()) << "results read earlier keep their items";
    EXPECT_EQ(changed[1]->item(), before[1]->item());

    // The note goes on the sending end: the next rows release it, and a new item may take its number.
    note.reset();
    const VaultItemPtr card = itemOf(CreditCardItem::kClassName);
    const SearchItemResults after = read(in, *out.encode(SearchItemResults{result(card, 4)}));
    EXPECT_EQ(in.size(), 2u);
    EXPECT_EQ(out.size(), 2u);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0]->item()->archiveClassName(), CreditCardItem::kClassName);
    EXPECT_EQ(before[1]->item()->archiveClassName(), NoteItem::kClassName) << "earlier results stay whole";

    // After a reset both ends start afresh: everything crosses again.
    out.reset();
    const SearchItemResults fresh = read(in, *out.encode(SearchItemResults{result(login, 1)}));
    EXPECT_EQ(in.size(), 1u);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_NE(fresh[0]->item(), changed[0]->item());
}

TEST(SearchRows, AnItemMadeWhereAGoneOneLayCrossesAsItself) {
    // Two items made one after the other in the same memory: only their owners tell them apart.
    registerLinkClasses();
    alignas(LoginItem) unsigned char place[sizeof(LoginItem)];
    auto make = [&place](const std::string &name) {
        auto metadata = std::make_shared<LoginItemMetadata>(name, "user", "site.example");
        auto content = std::make_shared<EncryptedContent>(R"({"ciphertext":"Y2lwaGVy","nonce":"bm9uY2U="})");
        return VaultItemPtr(new (place) LoginItem("V", "I", "K", nullptr, metadata, content),
                            [](VaultItem *item) { item->~VaultItem(); });
    };
    SentItems out(3600);  // no sweep between the two
    ReceivedItems in;
    VaultItemPtr first = make("First");
    const SearchItemResults before = read(in, *out.encode(SearchItemResults{result(first, 1)}));
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0]->item()->metadata()->name(), "First");
    first.reset();
    const VaultItemPtr second = make("Second");
    const SearchItemResults after = read(in, *out.encode(SearchItemResults{result(second, 1)}));
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0]->item()->metadata()->name(), "Second");
    EXPECT_EQ(in.size(), 1u) << "it takes the number of the one gone";
}

TEST(SearchRows, AResultWithoutAnItemIsNotWritten) {
    SentItems out;
    EXPECT_FALSE(out.encode(std::vector<const SearchItemResult *>{nullptr}));
    const auto empty = std::make_shared<SearchItemResult>(nullptr, 1);
    EXPECT_FALSE(out.encode(SearchItemResults{empty}));
}

// LEB128, as the writer puts it.
std::string number(uint64_t n) {
    std::string out;
    while (n >= 0x80) {
        out.push_back(char((n & 0x7F) | 0x80));
        n >>= 7;
    }
    out.push_back(char(n));
    return out;
}

TEST(SearchRows, BytesOutsideTheFormAreRefused) {
    const std::string item = archivedItem(itemOf(LoginItem::kClassName));
    const std::string oneItem = number(1) + number(0) + number(item.size()) + item;
    const std::string head = std::string("\x01\x00", 2) + number(0);  // version, flags, nothing released
    struct Case {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"unknown version", std::string("\x02\x00", 2) + number(0) + number(0) + number(0)},
        {"unknown flags", std::string("\x01\x02", 2) + number(0) + number(0) + number(0)},
        {"a release of an item never sent", std::string("\x01\x00", 2) + number(1) + number(0)},
        {"an item number past the next free one", head + number(1) + number(1) + number(item.size()) + item},
        {"an item longer than the bytes", head + number(1) + number(0) + number(item.size() + 1) + item},
        {"an item that is not an item", head + number(1) + number(0) + number(2) + "{}" + number(0)},
        {"a count past the bytes", head + number(uint64_t(1) << 40)},
        {"a number of eleven bytes", head + std::string(10, '\x80') + "\x01"},
        {"a row naming an item never sent", head + number(0) + number(1) + number(0) + number(0) + '\0'},
        {"a score beyond int", head + oneItem + number(1) + number(0) + number(uint64_t(INT_MAX) * 2 + 2) + '\0'},
        {"an address flag of 2", head + oneItem + number(1) + number(0) + number(0) + '\x02'},
        {"an address past the bytes", head + oneItem + number(1) + number(0) + number(0) + '\x01' + number(9) + "ab"},
        {"bytes after the last row", head + oneItem + number(1) + number(0) + number(0) + '\0' + 'x'},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ReceivedItems in;
        std::string error;
        EXPECT_FALSE(in.decode(c.bytes, error));
        EXPECT_NE(error.find("search rows: "), std::string::npos) << error;
    }
    // The well-formed neighbour of those cases is read.
    ReceivedItems in;
    std::string error;
    auto ok = in.decode(head + oneItem + number(1) + number(0) + number(10) + '\0', error);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ((*ok)[0]->score(), 5);
}

TEST(SearchRows, EveryTruncationIsRefused) {
    SentItems out;
    const std::string rows = *out.encode(SearchItemResults{
        result(itemOf(LoginItem::kClassName), 9, "https://a.example"), result(itemOf(NoteItem::kClassName), -1)});
    for (size_t n = 0; n < rows.size(); ++n) {
        ReceivedItems in;
        std::string error;
        EXPECT_FALSE(in.decode(std::string_view(rows).substr(0, n), error)) << "at " << n;
    }
}

TEST(SearchRows, FramesCarryRowsAfterTheirArchive) {
    Frame f;
    f.kind = FrameKind::reply;
    f.id = 4;
    f.selector = "search:isUserInitiated:type:reply:";
    f.parts = {""};
    f.rowsPart = 0;
    f.rows = std::string("\x01\x00\x00\x00\x00", 5);
    std::string error;
    auto back = decodeFrame(encodeFrame(f), error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->rowsPart, std::optional<size_t>(0));
    EXPECT_EQ(back->rows, f.rows);

    Frame plain = f;
    plain.rowsPart.reset();
    plain.parts = {archive::archiveValue(Value(archive::Array{}))};
    const std::string plainBytes = encodeFrame(plain);
    struct Case {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"rows without a position", plainBytes + '\0' + f.rows},
        {"a position without rows",
         [&] {
             std::string b = encodeFrame(f);
             return b.substr(0, b.find('\0'));
         }()},
        {"rows in place of an archive that is there",
         [&] {
             Frame g = f;
             g.parts = plain.parts;
             return encodeFrame(g);
         }()},
        {"rows for a position past the parts",
         [&] {
             Frame g = f;
             g.rowsPart = 1;
             return encodeFrame(g);
         }()},
        {"rows in a call",
         [&] {
             Frame g = f;
             g.kind = FrameKind::call;
             return encodeFrame(g);
         }()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_FALSE(decodeFrame(c.bytes, why));
        EXPECT_FALSE(why.empty());
    }
}

// How the helper serves its search: with the values of a reply, or with the search's results alone.
enum class Served { asValues, asResults };
const Served kServedForms[] = {Served::asValues, Served::asResults};
const char *nameOf(Served s) {
    return s == Served::asValues ? "served as values" : "served as results";
}

// A helper whose search finds a login and a note (the query "unknown" fails), and an app connected to it.
struct SearchingLink {
    VaultItemPtr login = itemOf(LoginItem::kClassName);
    VaultItemPtr note = itemOf(NoteItem::kClassName);
    Helper helper;
    std::unique_ptr<LinkClient> app;

    explicit SearchingLink(Served served = Served::asValues) {
        const char *selector = "search:isUserInitiated:type:reply:";
        auto unknown = [](const Values &args) {
            return args[0].get<std::string>() && *args[0].get<std::string>() == "unknown";
        };
        if (served == Served::asValues) {
            helper.exports->on(selector, [this, unknown](const Values &args) {
                if (unknown(args)) return Future<Values>::failed(SharedError::vaultError(VaultError::unknownVaultItem));
                return Future<Values>::succeeded({objectArray(found())});
            });
        } else {
            helper.exports->onResults(selector, [this, unknown](const Values &args) {
                if (unknown(args))
                    return Future<SearchItemResults>::failed(SharedError::vaultError(VaultError::unknownVaultItem));
                return Future<SearchItemResults>::succeeded(found());
            });
        }
        helper.start();
        app = appFor(helper.folder.socket());
        std::string error;
        EXPECT_TRUE(app->connect(error)) << error;
    }
    SearchItemResults found() const { return {result(login, 3), result(note, 2, "https://n.example")}; }
};

// Over a real socket: a search repeated crosses rows only, and damaged rows end the connection.
TEST(SearchRows, RepeatedSearchesThroughTheLinkShareTheirItems) {
    for (Served served : kServedForms) {
        SCOPED_TRACE(nameOf(served));
        SearchingLink link(served);
        auto &login = link.login;
        auto search = [&] {
            auto r = await(link.app->call("search:isUserInitiated:type:reply:", {Value("a"), Value(true), Value()}));
            EXPECT_TRUE(r && r->isSuccess());
            std::vector<std::shared_ptr<const SearchItemResult>> out;
            if (!r || !r->isSuccess()) return out;
            for (const Value &v : *r->value()[0].get<archive::Array>())
                out.push_back(std::dynamic_pointer_cast<const SearchItemResult>(
                    *v.get<std::shared_ptr<const archive::Codable>>()));
            return out;
        };
        const auto first = search();
        const auto second = search();
        ASSERT_EQ(first.size(), 2u);
        ASSERT_EQ(second.size(), 2u);
        EXPECT_EQ(first[0]->item(), second[0]->item());
        EXPECT_EQ(first[1]->item(), second[1]->item());
        EXPECT_EQ(second[1]->url(), std::optional<std::string>("https://n.example"));
        EXPECT_EQ(archivedItem(second[0]->item()), archivedItem(login));

        login->metadata()->setTrash(true);
        const auto third = search();
        ASSERT_EQ(third.size(), 2u);
        EXPECT_TRUE(third[0]->item()->metadata()->trash());
        EXPECT_EQ(third[1]->item(), first[1]->item());
    }
}

// The app's search proxy asks for the results alone: they come as they were read, and an error as the error.
TEST(SearchRows, ACallForResultsGetsThemAsTheyWereRead) {
    for (Served served : kServedForms) {
        SCOPED_TRACE(nameOf(served));
        SearchingLink link(served);
        auto search = [&](const char *query) {
            return await(
                link.app->callForResults("search:isUserInitiated:type:reply:", {Value(query), Value(true), Value()}));
        };
        const auto first = search("a"), second = search("a");
        ASSERT_TRUE(first && first->isSuccess() && second && second->isSuccess());
        ASSERT_EQ(first->value().size(), 2u);
        ASSERT_EQ(second->value().size(), 2u);
        EXPECT_EQ(first->value()[0]->score(), 3);
        EXPECT_EQ(archivedItem(first->value()[0]->item()), archivedItem(link.login));
        EXPECT_EQ(first->value()[1]->url(), std::optional<std::string>("https://n.example"));
        EXPECT_EQ(first->value()[1]->item(), second->value()[1]->item())
            << "the second search shares the first's items";

        const auto unknown = search("unknown");
        ASSERT_TRUE(unknown && unknown->hasError());
        EXPECT_TRUE(unknown->error().isExactly(SharedError::vaultError(VaultError::unknownVaultItem)));
        // A message answered with something else is refused before it leaves.
        const auto other = await(link.app->callForResults("getVaultStatus:", {}));
        ASSERT_TRUE(other && other->hasError());
        EXPECT_EQ(other->error().name(), SharedError::generalError("").name());
    }
}

// A message served with results alone: only one whose reply is a list of results takes such a handler, and a
// list holding no result, or a service that throws, is answered with an error in place of rows.
TEST(SearchRows, ResultsServedAloneAnswerAsTheContractSays) {
    Helper helper;
    EXPECT_THROW(helper.exports->onResults("getVaultStatus:",
                                           [](const Values &) { return Future<SearchItemResults>::succeeded({}); }),
                 std::invalid_argument);
    EXPECT_THROW(helper.exports->onResults("match:isUserInitiated:query:type:trash:reply:",
                                           [](const Values &) { return Future<SearchItemResults>::succeeded({}); }),
                 std::invalid_argument);
    auto login = itemOf(LoginItem::kClassName);
    helper.exports->onResults("search:isUserInitiated:type:reply:", [login](const Values &args) {
        const std::string query = *args[0].get<std::string>();
        if (query == "throws") throw std::runtime_error("the index is gone");
        if (query == "none") return Future<SearchItemResults>::succeeded({result(login, 1), nullptr});
        return Future<SearchItemResults>::succeeded({});
    });
    helper.start();
    auto app = appFor(helper.folder.socket());
    std::string error;
    ASSERT_TRUE(app->connect(error)) << error;
    struct Case {
        const char *query;
        bool fails;
    } cases[] = {{"empty", false}, {"throws", true}, {"none", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        auto r =
            await(app->callForResults("search:isUserInitiated:type:reply:", {Value(c.query), Value(true), Value()}));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->hasError(), c.fails);
        if (c.fails) {
            EXPECT_EQ(r->error().name(), SharedError::generalError("").name());
        } else {
            EXPECT_TRUE(r->value().empty());
        }
    }
    // The connection still serves after the refusals.
    auto r = await(app->callForResults("search:isUserInitiated:type:reply:", {Value("empty"), Value(true), Value()}));
    EXPECT_TRUE(r && r->isSuccess());
}

TEST(SearchRows, DamagedRowsEndTheConnection) {
    // A helper of raw frames answers the app's search with rows that release an item never sent.
    RuntimeFolder folder;
    std::string error;
    const int listening = listenAt(folder.socket(), error);
    ASSERT_GE(listening, 0) << error;
    std::thread helper([listening] {
        RawPeer raw(::accept(listening, nullptr, nullptr));
        auto call = raw.readFrame();
        if (!call) return;
        Frame reply;
        reply.kind = FrameKind::reply;
        reply.id = call->id;
        reply.selector = call->selector;
        reply.parts = {""};
        reply.rowsPart = 0;
        reply.rows = std::string("\x01\x00\x01\x05\x00\x00", 6);
        raw.writeFrame(reply);
        raw.closedByPeer();
    });
    auto app = appFor(folder.socket());
    ASSERT_TRUE(app->connect(error)) << error;
    auto r = await(app->call("search:isUserInitiated:type:reply:", {Value("a"), Value(true), Value()}));
    expectFailure(r, notStarted());
    EXPECT_TRUE(waitFor([&] { return !app->isConnected(); }));
    app.reset();
    helper.join();
    ::close(listening);
}

}  // namespace
}  // namespace hearthcore::linktest
