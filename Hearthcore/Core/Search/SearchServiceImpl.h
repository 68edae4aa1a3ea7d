// Search and match over the open vault: typed text against names, usernames, websites and hints, and page
// addresses against the addresses of logins. The vault's item list is kept between searches and dropped on
// every local change and whenever the vault leaves the unlocked state; nothing is read, cached or returned
// while it is not unlocked.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Core/Foundation/Disposable.h"
#include "Core/Foundation/Export.h"
#include "Core/Storage/AccountService.h"
#include "Core/Hosts/HostResolverService.h"
#include "Core/Search/SearchService.h"
#include "Core/Storage/VaultItemSource.h"
#include "Core/Hosts/HostResolverServiceImpl.h"

namespace hearthcore {

class HEARTHCORE_EXPORT SearchServiceImpl final : public SearchService,
                                                  public std::enable_shared_from_this<SearchServiceImpl> {
public:
    // Points of a search without text, and of a single-item match without text.
    static constexpr int kEmptyQueryScore = 1;
    static constexpr int kEmptyQueryMatchScore = 3;

    // An item with the lower-cased texts its score reads, made once per cached list.
    struct Indexed {
        enum class Kind { plain, login, note, card, other } kind = Kind::other;
        VaultItemPtr item;
        std::string name;  // empty without metadata
        std::optional<std::string> website, username, hint;
        bool hasMetadata = false;
        // A login's stored addresses as host comparisons read them (those that parse).
        std::vector<HostResolverServiceImpl::HostKey> hosts;
    };
    struct Cache {
        std::vector<VaultItemPtr> items;
        std::vector<Indexed> index;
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

    // Text scoring: every item that scores above 0 for the lower-cased query, best first, ties in item order.
    static SearchItemResults search(const std::string &query, const std::vector<VaultItemPtr> &items);
    static SearchItemResults search(const std::string &query, const std::vector<Indexed> &index);
    // With `resolver`, a login's stored addresses are read as host comparisons read them.
    static Indexed indexed(const VaultItemPtr &item, const HostResolverServiceImpl *resolver = nullptr);
    // The item's own score (its matches()) computed from the lower-cased texts.
    static int score(const Indexed &entry, std::string_view loweredQuery);
    // Address scoring: the logins that match one of the valid addresses among the ","-separated ones.
    SearchItemResults searchURLs(const std::string &query, const std::vector<VaultItemPtr> &items);
    SearchItemResults searchURLs(const std::string &query, const std::vector<Indexed> &index);

    void onLocalVaultItemChange(const LocalVaultItemChange &change);
    void onVaultLockChange(VaultStatus status);

private:
    SearchServiceImpl(std::shared_ptr<VaultItemSource> vaultService, std::shared_ptr<HostResolverService> hostResolver,
                      std::shared_ptr<AccountService> accountService);
private:
    using ItemList = std::shared_ptr<const Cache>;
    // The cached items, or the vault's items read (and cached) now; an empty list while the vault is not unlocked.
    Future<ItemList> getVaultItems();
    void dropCache();

    const std::shared_ptr<VaultItemSource> vaultService_;
    const std::shared_ptr<HostResolverService> hostResolver_;
    const std::shared_ptr<AccountService> accountService_;
    std::shared_ptr<Disposable> vaultLockChangeHandler_;
    std::shared_ptr<Disposable> vaultLocalChangeHandler_;

    std::mutex mutex_;  // guards the two below
    ItemList cachedVaultItems_;
    // Counts the invalidations, so a read that was in flight when one arrived is not kept.
    std::uint64_t generation_ = 0;
};

}  // namespace hearthcore
