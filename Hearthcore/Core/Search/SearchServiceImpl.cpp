#include "Hearthcore/Core/Search/SearchServiceImpl.h"

#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <future>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <utility>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/StringHelpers.h"
#include "Hearthcore/Core/Model/CreditCardItem.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/NoteItem.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hearthcore {

namespace {

using Hit = SearchServiceImpl::Hit;

using ResultBlock = SearchServiceImpl::ResultBlock;

}  // namespace

// The results of one search: one block holds them all and the list they were found in, so a search with many hits
// makes one allocation and touches none of its items' reference counts. The hits and their order are worked out in
// the block's own rooms too.
struct SearchServiceImpl::ResultBlock {
    std::shared_ptr<const std::vector<VaultItemPtr>> items;
    std::vector<SearchItemResult> results;  // cleared before the list they point into
    std::vector<Hit> hits;
    std::vector<std::uint32_t> order;
};

// Blocks whose results have all been let go, kept for the next searches with their rooms: a broad query over a large
// vault needs megabytes, which the allocator would otherwise map anew, and the system fault in page by page, for
// every query typed. A few blocks are kept, for a list that holds the last results while the next are made; all of
// them go when the search lets go of its memory.
class SearchServiceImpl::ResultPool : public std::enable_shared_from_this<ResultPool> {
public:
    static constexpr std::size_t kKept = 2;

    std::shared_ptr<ResultBlock> take() {
        std::unique_ptr<ResultBlock> block;
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                block = std::move(idle_.back());
                idle_.pop_back();
            }
        }
        if (!block) block = std::make_unique<ResultBlock>();
        std::weak_ptr<ResultPool> weak = weak_from_this();
        return std::shared_ptr<ResultBlock>(block.release(), [weak](ResultBlock *released) {
            std::unique_ptr<ResultBlock> owned(released);
            owned->results.clear();
            owned->items.reset();
            if (auto pool = weak.lock()) pool->keep(std::move(owned));
        });
    }
    void release() {
        std::vector<std::unique_ptr<ResultBlock>> idle;
        std::lock_guard lock(mutex_);
        idle.swap(idle_);
    }

private:
    void keep(std::unique_ptr<ResultBlock> block) {
        std::lock_guard lock(mutex_);
        if (idle_.size() < kKept) idle_.push_back(std::move(block));
    }
    std::mutex mutex_;
    std::vector<std::unique_ptr<ResultBlock>> idle_;
};

namespace {

// A block of the pool, or a block of its own without one.
std::shared_ptr<ResultBlock> resultBlock(SearchServiceImpl::ResultPool *pool) {
    return pool ? pool->take() : std::make_shared<ResultBlock>();
}

// Makes the results of the block's hits, best score first, equal scores in list order. Scores are small and take
// few values, so the hits of each score are counted and each hit takes the next place of its score; past that (a
// score above kCountedScores, from an item kind that scores itself), a stable sort.
SearchItemResults resultsOf(const std::shared_ptr<ResultBlock> &block,
                            const std::shared_ptr<const std::vector<VaultItemPtr>> &items,
                            std::vector<std::optional<std::string>> *urls = nullptr) {
    constexpr int kCountedScores = 256;
    std::vector<Hit> &hits = block->hits;
    std::array<std::uint32_t, kCountedScores> next{};  // per score: its count, then the place of its next hit
    bool counted = true;
    for (const Hit &hit : hits) {
        if (hit.score <= 0 || hit.score >= kCountedScores) {
            counted = false;
            break;
        }
        ++next[static_cast<std::size_t>(hit.score)];
    }
    if (counted) {
        std::uint32_t at = 0;
        for (std::size_t score = kCountedScores; score-- > 0;) at += std::exchange(next[score], at);
    } else {
        std::stable_sort(hits.begin(), hits.end(), [](const Hit &x, const Hit &y) { return x.score > y.score; });
    }
    // The hits in their order, so that the results are written one after another.
    std::vector<std::uint32_t> &order = block->order;
    order.resize(hits.size());
    for (std::size_t k = 0; k < hits.size(); ++k) {
        order[counted ? next[static_cast<std::size_t>(hits[k].score)]++ : k] = static_cast<std::uint32_t>(k);
    }
    block->items = items;
    block->results.clear();
    block->results.reserve(hits.size());
    SearchItemResults results;
    results.reserve(hits.size());
    for (const std::uint32_t k : order) {
        const Hit &hit = hits[k];
        block->results.emplace_back(
            SearchItemResult::InHeldList{}, (*items)[hit.index], hit.score,
            urls && hit.url != UINT32_MAX ? std::move((*urls)[hit.url]) : std::optional<std::string>());
        results.emplace_back(block, &block->results.back());
    }
    hits.clear();
    order.clear();
    return results;
}

SearchItemResults everyItem(const std::vector<VaultItemPtr> &items, int score) {
    auto block = std::make_shared<ResultBlock>();
    block->hits.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) block->hits.push_back({score, static_cast<std::uint32_t>(i)});
    return resultsOf(block, std::make_shared<const std::vector<VaultItemPtr>>(items));
}

}  // namespace

SearchServiceImpl::SearchServiceImpl(std::shared_ptr<VaultItemSource> vaultService,
                                     std::shared_ptr<HostResolverService> hostResolver,
                                     std::shared_ptr<AccountService> accountService)
    : vaultService_(std::move(vaultService)),
      hostResolver_(std::move(hostResolver)),
      accountService_(std::move(accountService)),
      resultPool_(std::make_shared<ResultPool>()) {}

std::shared_ptr<SearchServiceImpl> SearchServiceImpl::create(std::shared_ptr<VaultItemSource> vaultService,
                                                             std::shared_ptr<HostResolverService> hostResolver,
                                                             std::shared_ptr<AccountService> accountService) {
    std::shared_ptr<SearchServiceImpl> service(
        new SearchServiceImpl(std::move(vaultService), std::move(hostResolver), std::move(accountService)));
    service->vaultLocalChangeHandler_ = service->vaultService_->vaultItemChangedEvent().addHandler(
        service,
        [](SearchServiceImpl &self, const LocalVaultItemChange &change) { self.onLocalVaultItemChange(change); });
    service->vaultLockChangeHandler_ = service->accountService_->vaultLockEvent().addHandler(
        service, [](SearchServiceImpl &self, const VaultStatus &status) { self.onVaultLockChange(status); });
    return service;
}

SearchServiceImpl::~SearchServiceImpl() {
    if (vaultLockChangeHandler_) vaultLockChangeHandler_->dispose();
    if (vaultLocalChangeHandler_) vaultLocalChangeHandler_->dispose();
}

void SearchServiceImpl::dropCache() {
    std::lock_guard lock(mutex_);
    cachedVaultItems_.reset();
    pending_.reset();
    ++generation_;
}

void SearchServiceImpl::onLocalVaultItemChange(const LocalVaultItemChange &) {
    QL_LOG_DEBUG("[Performance] localVaultItemChange");
    dropCache();
}

void SearchServiceImpl::onVaultLockChange(VaultStatus status) {
    if (status != VaultStatus::unlocked) releaseMemory();
}

void SearchServiceImpl::releaseMemory() {
    dropCache();
    resultPool_->release();
    // The allocator keeps what was freed for the process's later use; the decrypted items of a large vault are
    // tens of megabytes the helper then holds for nothing.
    malloc_trim(0);
}

Future<SearchServiceImpl::ItemList> SearchServiceImpl::getVaultItems() {
    QL_LOG_DEBUG("[Performance]: SearchService -> getVaultItems");
    std::uint64_t generation = 0;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        if (cachedVaultItems_) {
            QL_LOG_DEBUG("[Performance]: SearchService -> returning cached items");
            return Future<ItemList>::succeeded(cachedVaultItems_);
        }
        if (pending_ && pending_->generation == generation_) return pending_->future;
        generation = generation_;
        id = ++nextPendingId_;
    }
    std::weak_ptr<SearchServiceImpl> weak = weak_from_this();
    std::shared_ptr<VaultItemSource> vault = vaultService_;
    Future<ItemList> future = accountService_->getVaultStatus().flatMap(
        ExecutionContext::immediate(), [weak, vault, generation](const VaultStatus &status) {
            if (status != VaultStatus::unlocked) {
                return Future<ItemList>::succeeded(std::make_shared<const Cache>(std::vector<VaultItemPtr>{}));
            }
            return vault->getVaultItems().map(
                ExecutionContext::immediate(), [weak, generation](const std::vector<VaultItemPtr> &items) {
                    QL_LOG_DEBUG("[Performance]: SearchService -> grabbed vault items from DB");
                    ItemList list = std::make_shared<const Cache>(items);
                    if (auto self = weak.lock()) {
                        std::lock_guard lock(self->mutex_);
                        // A change or a lock while the read was in flight makes the list stale.
                        if (self->generation_ == generation) self->cachedVaultItems_ = list;
                    }
                    return ItemList(list);
                });
        });
    {
        std::lock_guard lock(mutex_);
        if (generation_ == generation && !cachedVaultItems_) pending_ = PendingList{future, generation, id};
    }
    // Attached outside the lock: a read already done runs this at once, here. A failed read is not kept.
    future.onComplete(ExecutionContext::immediate(), [weak, id](const Result<ItemList> &) {
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard lock(self->mutex_);
        if (self->pending_ && self->pending_->id == id) self->pending_.reset();
    });
    return future;
}

Future<SearchItemResults> SearchServiceImpl::search(const std::string &query, bool isUserInitiated,
                                                    std::optional<VaultItemType> type) {
    std::weak_ptr<SearchServiceImpl> weak = weak_from_this();
    return getVaultItems().map(ExecutionContext::immediate(),
                               [weak, query, isUserInitiated, type](const ItemList &all) {
                                   SearchItemResults results;
                                   auto self = weak.lock();
                                   ResultPool *pool = self ? self->resultPool_.get() : nullptr;
                                   if (query.empty()) {
                                       std::shared_ptr<ResultBlock> block = resultBlock(pool);
                                       for (std::size_t i = 0; i < all->size(); ++i) {
                                           if (!type || all->hasType(i, *type))
                                               block->hits.push_back({kEmptyQueryScore, static_cast<std::uint32_t>(i)});
                                       }
                                       results = resultsOf(block, all->heldItems());
                                   } else {
                                       QL_LOG_DEBUG("[Performance]: SearchService -> searching started");
                                       if (isUserInitiated || !self) {
                                           results = search(query, *all, type, pool);
                                       } else {
                                           results = self->searchURLs(query, *all, type);
                                       }
                                   }
                                   QL_LOG_DEBUG("[Performance]: SearchService -> returning items done");
                                   return results;
                               });
}

Future<SearchItemResults> SearchServiceImpl::searchTrash(const std::string &query) {
    std::shared_ptr<VaultItemSource> vault = vaultService_;
    return accountService_->getVaultStatus().flatMap(
        ExecutionContext::immediate(), [vault, query](const VaultStatus &status) {
            if (status != VaultStatus::unlocked) return Future<SearchItemResults>::succeeded({});
            return vault->getTrashedItems().map(
                ExecutionContext::immediate(), [query](const std::vector<VaultItemPtr> &items) {
                    return query.empty() ? everyItem(items, kEmptyQueryScore) : search(query, items);
                });
        });
}

Future<SearchItemResultPtr> SearchServiceImpl::match(const VaultItemPtr &item, bool isUserInitiated,
                                                     const std::optional<std::string> &query,
                                                     std::optional<VaultItemType> type, bool trash) {
    if (!item || !item->metadata()) {
        return Future<SearchItemResultPtr>::failed(SharedError::generalError(std::string("no metadata for vaultitem")));
    }
    std::weak_ptr<SearchServiceImpl> weak = weak_from_this();
    return accountService_->getVaultStatus().map(
        ExecutionContext::immediate(), [weak, item, isUserInitiated, query, type, trash](const VaultStatus &status) {
            if (status != VaultStatus::unlocked) return SearchItemResultPtr();
            if (auto known = matchOnItem(item, isUserInitiated, query, type, trash)) return *known;
            auto self = weak.lock();
            const SearchItemResults results = self ? self->searchURLs(*query, {item}) : SearchItemResults{};
            return results.empty() ? SearchItemResultPtr() : results.front();
        });
}

std::optional<SearchItemResultPtr> SearchServiceImpl::matchOnItem(const VaultItemPtr &item, bool isUserInitiated,
                                                                  const std::optional<std::string> &query,
                                                                  std::optional<VaultItemType> type, bool trash) {
    const auto &metadata = item->metadata();
    if (metadata->trash() != trash || (type && metadata->type() != *type)) return SearchItemResultPtr();
    if (!query || query->empty()) return std::make_shared<const SearchItemResult>(item, kEmptyQueryMatchScore);
    if (!isUserInitiated) return std::nullopt;
    const SearchItemResults results = search(*query, {item});
    return results.empty() ? SearchItemResultPtr() : results.front();
}

namespace {

bool contains(std::string_view haystack, std::string_view needle) {
    return !haystack.empty() && !needle.empty() && haystack.find(needle) != std::string_view::npos;
}

// The lower-cased texts an item's score reads; absent texts are empty (an empty text contains nothing).
struct Texts {
    SearchServiceImpl::Indexed::Kind kind;
    bool hasMetadata;
    std::string_view name, website, username, hint;
};

// The item's own matches() over lower-cased texts read once.
int scoreTexts(const Texts &t, const VaultItem &item, std::string_view query) {
    using Kind = SearchServiceImpl::Indexed::Kind;
    auto nameScore = [&] {
        if (!t.hasMetadata) return 0;
        return contains(t.name, query) || contains(query, t.name) ? rank(MatchRankVaultItem::name) : 0;
    };
    switch (t.kind) {
        case Kind::plain:
            return nameScore();
        case Kind::login:
            return t.hasMetadata ? LoginItem::matchesTexts(t.name, t.website, t.username, query) : 0;
        case Kind::note:
        case Kind::card: {
            if (!t.hasMetadata) return 0;
            int points = nameScore();
            if (contains(t.hint, query)) {
                points += t.kind == Kind::note ? rank(MatchRankNoteItem::hint) : rank(MatchRankCreditCardItem::ccHint);
            }
            return points;
        }
        case Kind::other:
            return item.matches(query);
    }
    return 0;
}

std::optional<std::string> loweredText(const std::optional<std::string> &text) {
    if (!text) return std::nullopt;
    return strings::lowercased(*text);
}

// Splits at every "," (no trimming) and keeps, in order, what the resolver accepts as an address.
std::vector<std::string> validAddresses(const std::string &query, HostResolverService &resolver) {
    std::vector<std::string> urls;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = query.find(',', start);
        std::string candidate = query.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (resolver.isValidURL(candidate)) urls.push_back(std::move(candidate));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return urls;
}

}  // namespace

SearchServiceImpl::Indexed SearchServiceImpl::indexed(const VaultItemPtr &item) {
    Indexed entry;
    entry.item = item;
    const auto &metadata = item->metadata();
    entry.hasMetadata = metadata != nullptr;
    if (metadata) entry.name = strings::lowercased(metadata->name());
    const VaultItem &object = *item;
    const std::type_info &kind = typeid(object);
    if (kind == typeid(VaultItem)) {
        entry.kind = Indexed::Kind::plain;
    } else if (kind == typeid(LoginItem)) {
        entry.kind = Indexed::Kind::login;
        if (auto login = std::dynamic_pointer_cast<LoginItemMetadata>(metadata)) {
            entry.website = loweredText(login->website());
            entry.username = loweredText(login->username());
        } else {
            entry.hasMetadata = false;  // a login scores only with login metadata
        }
    } else if (kind == typeid(NoteItem)) {
        entry.kind = Indexed::Kind::note;
        if (auto note = std::dynamic_pointer_cast<NoteItemMetadata>(metadata)) entry.hint = loweredText(note->hint());
    } else if (kind == typeid(CreditCardItem)) {
        entry.kind = Indexed::Kind::card;
        if (auto card = std::dynamic_pointer_cast<CreditCardItemMetadata>(metadata))
            entry.hint = loweredText(card->hint());
    }
    return entry;
}

int SearchServiceImpl::score(const Indexed &entry, std::string_view query) {
    const Texts texts{entry.kind,
                      entry.hasMetadata,
                      entry.name,
                      entry.website ? std::string_view(*entry.website) : std::string_view(),
                      entry.username ? std::string_view(*entry.username) : std::string_view(),
                      entry.hint ? std::string_view(*entry.hint) : std::string_view()};
    return scoreTexts(texts, *entry.item, query);
}

namespace {

// A scan reads the texts a window at a time: the entries whose texts fit in one window of bytes, at most so many.
constexpr std::size_t kWindowBytes = 4096;
constexpr std::size_t kWindowWords = kWindowBytes / 64;
constexpr std::size_t kEntriesPerWindow = 256;
// Bytes after the last text that a window's marking may read (it reads whole 64-byte words and one byte more).
constexpr std::size_t kTextPadding = 80;

// Marks in `bits` every position p of the `length` bytes at `base` where the needle's first byte stands, and, for a
// needle of two or more bytes, its second byte at p + 1. Positions at and past `length` may be marked as well; a
// reader only asks about positions inside its texts.
template <bool TwoBytes>
void markStarts(const char *base, std::size_t length, std::string_view needle, std::uint64_t *bits) {
    const std::size_t words = (length + 63) / 64;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i second = _mm_set1_epi8(TwoBytes ? needle[1] : '\0');
    for (std::size_t w = 0; w < words; ++w) {
        std::uint64_t word = 0;
        for (std::size_t part = 0; part < 4; ++part) {
            const char *at = base + w * 64 + part * 16;
            __m128i same = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)), first);
            if constexpr (TwoBytes) {
                same = _mm_and_si128(
                    same, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 1)), second));
            }
            word |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(same)) & 0xffffu)
                    << (part * 16);
        }
        bits[w] = word;
    }
#else
    for (std::size_t w = 0; w < words; ++w) {
        std::uint64_t word = 0;
        for (std::size_t b = 0; b < 64; ++b) {
            const char *at = base + w * 64 + b;
            if (at[0] == needle[0] && (!TwoBytes || at[1] == needle[1])) word |= std::uint64_t{1} << b;
        }
        bits[w] = word;
    }
#endif
}

void markStarts(const char *base, std::size_t length, std::string_view needle, std::uint64_t *bits) {
    if (needle.size() >= 2) {
        markStarts<true>(base, length, needle, bits);
    } else {
        markStarts<false>(base, length, needle, bits);
    }
}

// The 64 marks from window position `from` on (at most the window's size); `bits` holds two words past the last
// that a window marks.
inline std::uint64_t marksFrom(const std::uint64_t *bits, std::size_t from) {
    const std::size_t w = from / 64, shift = from % 64;
    return (bits[w] >> shift) | ((bits[w + 1] << 1) << (63 - shift));
}

// Whether a needle of three or more bytes stands at one of the marked positions of `word`, counted from `from`.
bool confirmed(const char *base, std::size_t from, std::uint64_t word, std::string_view needle) {
    for (; word != 0; word &= word - 1) {
        const std::size_t at = from + static_cast<std::size_t>(__builtin_ctzll(word));
        if (std::memcmp(base + at + 2, needle.data() + 2, needle.size() - 2) == 0) return true;
    }
    return false;
}

// Whether the needle (not empty) stands wholly inside the `size` bytes at window position `from`, by the starts
// markStarts() marked for it. A field of up to 64 starting places, as most are, is read in one step without a
// branch on its text (no predictor could guess those outcomes).
inline bool within(const char *base, const std::uint64_t *bits, std::size_t from, std::size_t size,
                   std::string_view needle) {
    const std::size_t length = needle.size();
    const std::size_t starts = size >= length ? size - length + 1 : 0;  // the places it may start at
    if (starts <= 64) {
        const std::uint64_t keep = starts == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << starts) - 1;
        const std::uint64_t word = marksFrom(bits, from) & keep;
        return length <= 2 ? word != 0 : word != 0 && confirmed(base, from, word, needle);
    }
    for (std::size_t at = from, left = starts; left > 0;) {
        const std::size_t take = std::min<std::size_t>(left, 64);
        const std::uint64_t word = marksFrom(bits, at) & (~std::uint64_t{0} >> (64 - take));
        if (length <= 2 ? word != 0 : word != 0 && confirmed(base, at, word, needle)) return true;
        at += take;
        left -= take;
    }
    return false;
}

// The class of a byte, 0 to 63. Lower-case letters, digits and the marks common in addresses have a class of their
// own, so that a query of one such byte is found in a text by its classes alone; the other bytes share classes.
constexpr std::size_t kOwnClasses = 26 + 10 + 7;
constexpr std::array<std::uint8_t, 256> kByteClasses = [] {
    std::array<std::uint8_t, 256> classes{};
    for (std::size_t c = 0; c < 256; ++c) {
        if (c >= 0x80) {
            classes[c] = static_cast<std::uint8_t>(kOwnClasses + 8 + c % 13);
        } else {
            classes[c] = static_cast<std::uint8_t>(kOwnClasses + c % 8);
        }
    }
    for (std::size_t c = 'a'; c <= 'z'; ++c) classes[c] = static_cast<std::uint8_t>(c - 'a');
    for (std::size_t c = '0'; c <= '9'; ++c) classes[c] = static_cast<std::uint8_t>(26 + c - '0');
    const char marks[] = {'.', '@', '-', '_', ' ', '/', ':'};
    for (std::size_t k = 0; k < sizeof marks; ++k)
        classes[static_cast<unsigned char>(marks[k])] = static_cast<std::uint8_t>(36 + k);
    return classes;
}();

inline std::size_t byteClass(char c) {
    return kByteClasses[static_cast<unsigned char>(c)];
}

// The class of a needle of one byte of its own class, as a bit; 0 for any other needle.
inline std::uint64_t singleClass(std::string_view needle) {
    if (needle.size() != 1 || byteClass(needle[0]) >= kOwnClasses) return 0;
    return std::uint64_t{1} << byteClass(needle[0]);
}

std::uint64_t classesOf(std::string_view text) {
    std::uint64_t classes = 0;
    for (char c : text) classes |= std::uint64_t{1} << byteClass(c);
    return classes;
}

// The words of a query as a login's score reads them: split at every " ", empty ones left out.
std::vector<std::string_view> wordsOf(std::string_view query) {
    std::vector<std::string_view> words;
    for (std::size_t pos = 0; pos < query.size();) {
        const std::size_t end = std::min(query.find(' ', pos), query.size());
        if (end > pos) words.push_back(query.substr(pos, end - pos));
        pos = end + 1;
    }
    return words;
}

// Items indexed by one thread; a large list is cut into slices of at least this many, one thread each.
constexpr std::size_t kItemsPerIndexThread = 8192;
constexpr unsigned kMaxIndexThreads = 8;

}  // namespace

SearchServiceImpl::Cache::Cache(std::vector<VaultItemPtr> items)
    : items_(std::make_shared<const std::vector<VaultItemPtr>>(std::move(items))) {
    const std::size_t count = items_->size();
    const std::size_t slices = std::min<std::size_t>(
        std::clamp(std::thread::hardware_concurrency(), 1u, kMaxIndexThreads), count / kItemsPerIndexThread);
    if (slices < 2) {
        indexRange(0, count, entries_, text_);
        text_.append(kTextPadding, '\0');
        text_.shrink_to_fit();
        return;
    }
    // Lower-casing the texts of a large vault takes a while: the slices are indexed at once, then joined.
    struct Slice {
        std::vector<Entry> entries;
        std::string text;
    };
    std::vector<Slice> parts(slices);
    auto bounds = [&](std::size_t k) { return count * k / slices; };
    std::vector<std::future<void>> helpers;
    std::size_t here = 1;  // the slices from here on are indexed on this thread, with the first
    for (std::size_t k = 1; k < slices; ++k) {
        try {
            helpers.push_back(std::async(
                std::launch::async, [&, k] { indexRange(bounds(k), bounds(k + 1), parts[k].entries, parts[k].text); }));
            here = k + 1;
        } catch (const std::system_error &) {
            break;  // no thread to be had
        }
    }
    indexRange(bounds(0), bounds(1), parts[0].entries, parts[0].text);
    if (here < slices) indexRange(bounds(here), count, parts[here].entries, parts[here].text);
    for (auto &helper : helpers) helper.get();
    std::size_t bytes = 0;
    for (const Slice &part : parts) bytes += part.text.size();
    entries_.reserve(count);
    text_.reserve(bytes + kTextPadding);
    for (Slice &part : parts) {
        const std::size_t base = text_.size();
        text_.append(part.text);
        for (Entry &entry : part.entries) {
            entry.begin += base;
            entries_.push_back(entry);
        }
        std::string().swap(part.text);
    }
    text_.append(kTextPadding, '\0');
}

void SearchServiceImpl::Cache::indexRange(std::size_t begin, std::size_t end, std::vector<Entry> &entries,
                                          std::string &text) const {
    entries.reserve(entries.size() + (end - begin));
    std::size_t bytes = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (const auto &m = (*items_)[i]->metadata()) bytes += m->name().size() + 64;
    }
    text.reserve(text.size() + bytes);
    for (std::size_t i = begin; i < end; ++i) {
        const VaultItemPtr &item = (*items_)[i];
        Entry entry;
        const Indexed indexedItem = indexed(item);
        entry.begin = text.size();
        entry.kind = indexedItem.kind;
        entry.hasMetadata = indexedItem.hasMetadata;
        entry.isLoginItem = dynamic_cast<const LoginItem *>(item.get()) != nullptr;
        if (indexedItem.hasMetadata) entry.type = item->metadata()->type();
        // The texts as they were lowered once, copied into the shared buffer.
        const std::array<const std::string *, 4> texts{
            &indexedItem.name, indexedItem.website ? &*indexedItem.website : nullptr,
            indexedItem.username ? &*indexedItem.username : nullptr, indexedItem.hint ? &*indexedItem.hint : nullptr};
        const bool fits = std::all_of(texts.begin(), texts.end(),
                                      [](const std::string *t) { return t == nullptr || t->size() <= UINT32_MAX; });
        if (!fits) {
            entry.kind = Indexed::Kind::other;
        } else {
            constexpr std::array<std::size_t, 4> kClassesOfField{0, 1, 2, 1};
            for (std::size_t f = 0; f < texts.size(); ++f) {
                if (texts[f] == nullptr) continue;
                text.append(*texts[f]);
                entry.sizes[f] = static_cast<std::uint32_t>(texts[f]->size());
                entry.classes[kClassesOfField[f]] |= classesOf(*texts[f]);
            }
        }
        entries.push_back(entry);
    }
}

int SearchServiceImpl::Cache::score(std::size_t i, std::string_view query) const {
    const Entry &e = entries_[i];
    return scoreTexts({e.kind, e.hasMetadata, text(e, kName), text(e, kWebsite), text(e, kUsername), text(e, kHint)},
                      *(*items_)[i], query);
}

void SearchServiceImpl::Cache::scoreAll(std::string_view query, std::optional<VaultItemType> type,
                                        std::vector<Hit> &hits) const {
    using Kind = Indexed::Kind;
    constexpr int kOut = -1;  // an entry that is not kept, or a login that missed a word
    const std::vector<std::string_view> words = wordsOf(query);
    // The marks of a window, and two words more that marksFrom() may read: an empty text can sit at its very end.
    std::array<std::uint64_t, kWindowWords + 2> bits{};
    std::array<int, kEntriesPerWindow> points{};
    std::array<Hit, kEntriesPerWindow> found{};
    const std::size_t count = entries_.size();
    for (std::size_t begin = 0; begin < count;) {
        const std::size_t start = entries_[begin].begin;
        // The entries' texts end in order, so the window ends before the first entry that does not fit.
        const auto first = entries_.begin() + static_cast<std::ptrdiff_t>(begin);
        const auto last = first + static_cast<std::ptrdiff_t>(std::min(count - begin, kEntriesPerWindow));
        const auto fits = [&](const Entry &e) { return e.end() - start <= kWindowBytes; };
        const std::size_t end = begin + static_cast<std::size_t>(std::partition_point(first, last, fits) - first);
        if (end == begin) {  // an item whose texts are longer than a window
            if (!type || hasType(begin, *type)) {
                if (const int p = score(begin, query); p > 0) hits.push_back({p, static_cast<std::uint32_t>(begin)});
            }
            ++begin;
            continue;
        }
        const char *base = text_.data() + start;
        const std::size_t length = entries_[end - 1].end() - start;
        bool logins = false, named = false;
        for (std::size_t k = begin; k < end; ++k) {
            const Entry &e = entries_[k];
            int &p = points[k - begin];
            p = kOut;
            if (type && !hasType(k, *type)) continue;
            if (e.kind == Kind::login) {
                if (e.hasMetadata && !words.empty()) {
                    p = 0;
                    logins = true;
                }
            } else if (e.kind == Kind::other) {
                p = (*items_)[k]->matches(query);
            } else {
                p = 0;
                named = named || e.hasMetadata;
            }
        }
        // Logins: every word in one of their fields, each field it is in adding its points.
        std::string_view marked;
        for (std::size_t w = 0; logins && w < words.size(); ++w) {
            const std::string_view word = words[w];
            // A word of one byte of its own class is in a text when the class is; a login has no hint.
            const std::uint64_t single = singleClass(word);
            if (single == 0) {
                markStarts(base, length, word, bits.data());
                marked = word;
            }
            logins = false;
            for (std::size_t k = begin; k < end; ++k) {
                const Entry &e = entries_[k];
                int &p = points[k - begin];
                if (e.kind != Kind::login || p == kOut) continue;
                bool inName, inWebsite, inUsername;
                if (single != 0) {
                    inName = (e.classes[0] & single) != 0;
                    inWebsite = (e.classes[1] & single) != 0;
                    inUsername = (e.classes[2] & single) != 0;
                } else {
                    std::size_t at = e.begin - start;
                    inName = within(base, bits.data(), at, e.sizes[kName], word);
                    at += e.sizes[kName];
                    inWebsite = within(base, bits.data(), at, e.sizes[kWebsite], word);
                    at += e.sizes[kWebsite];
                    inUsername = within(base, bits.data(), at, e.sizes[kUsername], word);
                }
                const int added = static_cast<int>(inName) * rank(MatchRankVaultItem::name) +
                                  static_cast<int>(inWebsite) * rank(MatchRankLoginItem::website) +
                                  static_cast<int>(inUsername) * rank(MatchRankLoginItem::username);
                p = added == 0 ? kOut : p + added;
                logins |= p != kOut;
            }
        }
        // The other kinds with metadata: the whole query in the name (or the name in the query), and in the hint.
        if (named && !query.empty()) {
            // As for the logins' words; these kinds have no website.
            const std::uint64_t single = singleClass(query);
            if (single == 0 && (marked.data() != query.data() || marked.size() != query.size())) {
                markStarts(base, length, query, bits.data());
            }
            auto in = [&](const Entry &entry, Span field, std::size_t classes) {
                if (single != 0) return (entry.classes[classes] & single) != 0;
                return within(base, bits.data(), field.offset - start, field.size, query);
            };
            for (std::size_t k = begin; k < end; ++k) {
                const Entry &e = entries_[k];
                int &p = points[k - begin];
                if (p == kOut || !e.hasMetadata || e.kind == Kind::login || e.kind == Kind::other) continue;
                const Span name = e.span(kName);
                if (in(e, name, 0) || contains(query, text(name))) {
                    p += rank(MatchRankVaultItem::name);
                }
                const Span hint = e.span(kHint);
                if (e.kind != Kind::plain && in(e, hint, 1)) {
                    p += e.kind == Kind::note ? rank(MatchRankNoteItem::hint) : rank(MatchRankCreditCardItem::ccHint);
                }
            }
        }
        std::size_t kept = 0;
        for (std::size_t k = begin; k < end; ++k) {
            found[kept] = {points[k - begin], static_cast<std::uint32_t>(k)};
            kept += static_cast<std::size_t>(points[k - begin] > 0);
        }
        hits.insert(hits.end(), found.begin(), found.begin() + static_cast<std::ptrdiff_t>(kept));
        begin = end;
    }
}

std::vector<std::uint32_t> SearchServiceImpl::Cache::pageCandidates(
    const HostResolverServiceImpl &resolver, const std::vector<HostResolverServiceImpl::HostKey> &pages) const {
    std::call_once(hostsOnce_, [&] {
        auto hosts = std::make_unique<Hosts>();
        hosts->ofItem.resize(items_->size());
        for (std::size_t i = 0; i < items_->size(); ++i) {
            if (!entries_[i].isLoginItem) continue;
            auto login = std::dynamic_pointer_cast<LoginItemMetadata>((*items_)[i]->metadata());
            if (!login) continue;
            for (const auto &address : {login->frameUrl(), login->loginUrl(), login->website()}) {
                if (!address) continue;
                if (auto key = resolver.hostKey(*address)) hosts->ofItem[i].push_back(std::move(*key));
            }
        }
        auto add = [](std::vector<std::uint32_t> &list, std::size_t i) {
            if (list.empty() || list.back() != i) list.push_back(static_cast<std::uint32_t>(i));
        };
        for (std::size_t i = 0; i < items_->size(); ++i) {
            bool grouped = false;
            for (const auto &key : hosts->ofItem[i]) {
                add(hosts->byHost[key.host], i);
                if (!key.root.empty()) add(hosts->byRoot[key.root], i);
                grouped = grouped || key.inGroup;
            }
            if (grouped) hosts->inGroup.push_back(static_cast<std::uint32_t>(i));
        }
        hosts_ = std::move(hosts);
    });
    // Every login that can match (HostResolverServiceImpl::mayMatch) is in one of these lists.
    std::vector<std::uint32_t> out;
    auto take = [&](const std::unordered_map<std::string_view, std::vector<std::uint32_t>> &map,
                    const std::string &key) {
        if (key.empty()) return;
        auto it = map.find(key);
        if (it != map.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    };
    for (const auto &page : pages) {
        take(hosts_->byHost, page.host);
        take(hosts_->byRoot, page.root);
        if (page.inGroup) out.insert(out.end(), hosts_->inGroup.begin(), hosts_->inGroup.end());
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

SearchItemResults SearchServiceImpl::search(const std::string &query, const Cache &cache,
                                            std::optional<VaultItemType> type) {
    return search(query, cache, type, nullptr);
}

SearchItemResults SearchServiceImpl::search(const std::string &query, const Cache &cache,
                                            std::optional<VaultItemType> type, ResultPool *pool) {
    const std::string lowered = strings::lowercased(query);
    std::shared_ptr<ResultBlock> block = resultBlock(pool);
    cache.scoreAll(lowered, type, block->hits);
    return resultsOf(block, cache.heldItems());
}

SearchItemResults SearchServiceImpl::search(const std::string &query, const std::vector<VaultItemPtr> &items) {
    return search(query, Cache(items));
}

SearchItemResults SearchServiceImpl::searchURLs(const std::string &query, const std::vector<VaultItemPtr> &items) {
    return searchURLs(query, Cache(items));
}

SearchItemResults SearchServiceImpl::searchURLs(const std::string &query, const Cache &cache,
                                                std::optional<VaultItemType> type) {
    const std::vector<std::string> urls = validAddresses(query, *hostResolver_);
    if (urls.empty()) return {};
    // With our own resolver, only logins whose stored hosts can match a page host are compared; the others
    // would all answer `no`.
    std::vector<std::uint32_t> candidates;
    if (const auto *resolver = dynamic_cast<const HostResolverServiceImpl *>(hostResolver_.get())) {
        std::vector<HostResolverServiceImpl::HostKey> pages;
        for (const auto &url : urls) {
            if (auto key = resolver->hostKey(url)) pages.push_back(std::move(*key));
        }
        if (pages.empty()) return {};
        candidates = cache.pageCandidates(*resolver, pages);
    } else {
        for (std::size_t i = 0; i < cache.size(); ++i) candidates.push_back(static_cast<std::uint32_t>(i));
    }
    std::shared_ptr<ResultBlock> block = resultBlock(resultPool_.get());
    std::vector<Hit> &hits = block->hits;
    std::vector<std::optional<std::string>> matchedUrls;
    for (std::uint32_t i : candidates) {
        if (type && !cache.hasType(i, *type)) continue;
        const auto *login = dynamic_cast<const LoginItem *>(cache.items()[i].get());
        if (login == nullptr) continue;
        auto hostMatch = login->matchesHost(urls, hostResolver_.get());
        int points = 0;
        switch (hostMatch->match()) {
            case HostMatchType::exactMatch:
                points = rank(MatchRankLoginItem::hostnameMatch);
                break;
            case HostMatchType::match:
            case HostMatchType::whitelistMatch:
                points = rank(MatchRankLoginItem::website);
                break;
            case HostMatchType::no:
                continue;
        }
        hits.push_back({points, i, static_cast<std::uint32_t>(matchedUrls.size())});
        matchedUrls.push_back(hostMatch->url());
    }
    return resultsOf(block, cache.heldItems(), &matchedUrls);
}

}  // namespace hearthcore
