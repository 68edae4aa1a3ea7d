// Search and match over the open vault: typed text against names, usernames, websites and hints, and page
// addresses against the addresses of logins. The vault's item list is kept between searches and dropped on
// every local change and whenever the vault leaves the unlocked state; nothing is read, cached or returned
// while it is not unlocked.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Hearthcore/Core/Foundation/Disposable.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Hosts/HostResolverService.h"
#include "Hearthcore/Core/Hosts/HostResolverServiceImpl.h"
#include "Hearthcore/Core/Search/SearchService.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Core/Storage/VaultItemSource.h"

namespace hearthcore {

class HEARTHCORE_EXPORT SearchServiceImpl final : public SearchService,
                                                  public std::enable_shared_from_this<SearchServiceImpl> {
public:
    // Points of a search without text, and of a single-item match without text.
    static constexpr int kEmptyQueryScore = 1;
    static constexpr int kEmptyQueryMatchScore = 3;

    // A hit before it becomes a result: its score and its place in the searched list.
    struct Hit {
        int score;
        std::uint32_t index;
        std::uint32_t url = UINT32_MAX;  // the place of its url in the list of matched urls, if it has one
    };

    // An item with the lower-cased texts its score reads.
    struct Indexed {
        enum class Kind : std::uint8_t { plain, login, note, card, other } kind = Kind::other;
        VaultItemPtr item;
        std::string name;  // empty without metadata
        std::optional<std::string> website, username, hint;
        bool hasMetadata = false;
    };
    // The cached items with their texts lower-cased once, laid out one after another in one buffer in item order
    // (a query reads them front to back), and, built on the first page match, the hosts of the logins' stored
    // addresses with the logins listed by those hosts and by their registrable domains.
    class Cache {
    public:
        explicit Cache(std::vector<VaultItemPtr> items);
        const std::vector<VaultItemPtr> &items() const { return *items_; }
        // The list itself, which the results of a search over it keep.
        const std::shared_ptr<const std::vector<VaultItemPtr>> &heldItems() const { return items_; }
        std::size_t size() const { return items_->size(); }
        // The item's score for the lower-cased query, as the item's own matches() gives it.
        int score(std::size_t i, std::string_view loweredQuery) const;
        // Appends every item (of `type`, when given) whose score() for the lower-cased query is above 0, in item
        // order: the query's words are looked for in the texts of many items at once.
        void scoreAll(std::string_view loweredQuery, std::optional<VaultItemType> type, std::vector<Hit> &hits) const;
        // Whether the item is kept by a type filter: its metadata is there and of that type.
        bool hasType(std::size_t i, VaultItemType type) const {
            return entries_[i].hasMetadata && entries_[i].type == type;
        }
        bool isLogin(std::size_t i) const { return entries_[i].isLoginItem; }
        // The logins, in item order, whose stored addresses can match one of the page hosts.
        std::vector<std::uint32_t> pageCandidates(const HostResolverServiceImpl &resolver,
                                                  const std::vector<HostResolverServiceImpl::HostKey> &pages) const;

    private:
        struct Span {
            std::size_t offset = 0;
            std::size_t size = 0;
        };
        enum Field : std::uint8_t { kName, kWebsite, kUsername, kHint };
        // An item's lower-cased texts lie one after another from `begin`, in the order of Field. An item with a
        // text of 4 GiB or more keeps none here and is scored as the item itself scores.
        struct Entry {
            std::size_t begin = 0;
            std::array<std::uint32_t, 4> sizes{};
            // The classes of the bytes in the name, in the website or the hint (an item has one or the other), and
            // in the username: one bit a class (see byteClass() in the source).
            std::array<std::uint64_t, 3> classes{};
            VaultItemType type = VaultItemType::other;
            Indexed::Kind kind = Indexed::Kind::other;
            bool hasMetadata = false;
            bool isLoginItem = false;

            Span span(Field field) const {
                std::size_t offset = begin;
                for (std::size_t f = 0; f < field; ++f) offset += sizes[f];
                return {offset, sizes[field]};
            }
            std::size_t end() const { return begin + sizes[0] + sizes[1] + sizes[2] + sizes[3]; }
        };
        struct Hosts {
            std::vector<std::vector<HostResolverServiceImpl::HostKey>> ofItem;  // per item
            // The logins by the hosts and by the registrable domains of their stored addresses.
            std::unordered_map<std::string_view, std::vector<std::uint32_t>> byHost, byRoot;
            std::vector<std::uint32_t> inGroup;
        };
        std::string_view text(Span span) const { return std::string_view(text_).substr(span.offset, span.size); }
        std::string_view text(const Entry &entry, Field field) const { return text(entry.span(field)); }
        // The entries of items [begin, end), their texts appended to `text`.
        void indexRange(std::size_t begin, std::size_t end, std::vector<Entry> &entries, std::string &text) const;

        std::shared_ptr<const std::vector<VaultItemPtr>> items_;
        std::vector<Entry> entries_;
        std::string text_;  // followed by padding that a scan may read past the last text
        mutable std::once_flag hostsOnce_;
        mutable std::unique_ptr<Hosts> hosts_;
    };

    // Subscribes to the vault's change event and the account service's lock event.
    static std::shared_ptr<SearchServiceImpl> create(std::shared_ptr<VaultItemSource> vaultService,
                                                     std::shared_ptr<HostResolverService> hostResolver,
                                                     std::shared_ptr<AccountService> accountService);
    ~SearchServiceImpl() override;

    Future<SearchItemResults> search(const std::string &query, bool isUserInitiated,
                                     std::optional<VaultItemType> type) override;
    Future<SearchItemResults> searchTrash(const std::string &query) override;
    Future<SearchItemResultPtr> match(const VaultItemPtr &item, bool isUserInitiated,
                                      const std::optional<std::string> &query, std::optional<VaultItemType> type,
                                      bool trash) override;
    void releaseMemory() override;

    // What match() answers for an unlocked vault, when the item alone decides it: with no query or a typed one.
    // Nothing for page addresses, which need the host resolver. The item has metadata.
    static std::optional<SearchItemResultPtr> matchOnItem(const VaultItemPtr &item, bool isUserInitiated,
                                                          const std::optional<std::string> &query,
                                                          std::optional<VaultItemType> type, bool trash);

    // Text scoring: every item (of `type`, when given) that scores above 0 for the query, best first, ties in
    // item order.
    static SearchItemResults search(const std::string &query, const std::vector<VaultItemPtr> &items);
    static SearchItemResults search(const std::string &query, const Cache &cache,
                                    std::optional<VaultItemType> type = std::nullopt);
    static Indexed indexed(const VaultItemPtr &item);
    // The item's own score (its matches()) computed from the lower-cased texts.
    static int score(const Indexed &entry, std::string_view loweredQuery);
    // Address scoring: the logins (of `type`, when given) that match one of the valid addresses among the
    // ","-separated ones.
    SearchItemResults searchURLs(const std::string &query, const std::vector<VaultItemPtr> &items);
    SearchItemResults searchURLs(const std::string &query, const Cache &cache,
                                 std::optional<VaultItemType> type = std::nullopt);

    void onLocalVaultItemChange(const LocalVaultItemChange &change);
    void onVaultLockChange(VaultStatus status);

    // The storage of a search's results, and the blocks kept for the next searches (in the source).
    struct ResultBlock;
    class ResultPool;

private:
    SearchServiceImpl(std::shared_ptr<VaultItemSource> vaultService, std::shared_ptr<HostResolverService> hostResolver,
                      std::shared_ptr<AccountService> accountService);

private:
    using ItemList = std::shared_ptr<const Cache>;
    // Text scoring with the result storage of `pool` (none: storage of its own).
    static SearchItemResults search(const std::string &query, const Cache &cache, std::optional<VaultItemType> type,
                                    ResultPool *pool);
    // The cached items, or the vault's items read (and cached) now; an empty list while the vault is not unlocked.
    Future<ItemList> getVaultItems();
    void dropCache();

    const std::shared_ptr<VaultItemSource> vaultService_;
    const std::shared_ptr<HostResolverService> hostResolver_;
    const std::shared_ptr<AccountService> accountService_;
    const std::shared_ptr<ResultPool> resultPool_;
    std::shared_ptr<Disposable> vaultLockChangeHandler_;
    std::shared_ptr<Disposable> vaultLocalChangeHandler_;

    std::mutex mutex_;  // guards the three below
    ItemList cachedVaultItems_;
    // Counts the invalidations, so a read that was in flight when one arrived is not kept.
    std::uint64_t generation_ = 0;
    // The read and index in flight: every search made meanwhile (a user typing while a large vault is read after
    // the unlock) waits for this one rather than starting its own, and answers from the whole vault.
    struct PendingList {
        Future<ItemList> future;
        std::uint64_t generation = 0;
        std::uint64_t id = 0;
    };
    std::optional<PendingList> pending_;
    std::uint64_t nextPendingId_ = 0;
};

}  // namespace hearthcore
