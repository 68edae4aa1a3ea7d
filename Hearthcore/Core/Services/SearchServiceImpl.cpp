#include "Core/Services/SearchServiceImpl.h"

#include <algorithm>

#include "Core/Common/Log.h"
#include "Core/Extensions/StringHelpers.h"
#include "Core/Models/LoginItem.h"

namespace hearthcore {

namespace {

// Results sorted by score, best first; equal scores keep the order in which they were found.
SearchItemResults ranked(SearchItemResults results) {
    std::stable_sort(results.begin(), results.end(),
                     [](const SearchItemResultPtr &a, const SearchItemResultPtr &b) { return a->score() > b->score(); });
    return results;
}

SearchItemResults everyItem(const std::vector<VaultItemPtr> &items, int score) {
    SearchItemResults results;
    results.reserve(items.size());
    for (const auto &item : items) results.push_back(std::make_shared<const SearchItemResult>(item, score));
    return results;
}

}  // namespace

SearchServiceImpl::SearchServiceImpl(std::shared_ptr<VaultItemSource> vaultService,
                                     std::shared_ptr<HostResolverService> hostResolver,
                                     std::shared_ptr<AccountService> accountService)
    : vaultService_(std::move(vaultService)),
      hostResolver_(std::move(hostResolver)),
      accountService_(std::move(accountService)) {}

std::shared_ptr<SearchServiceImpl> SearchServiceImpl::create(std::shared_ptr<VaultItemSource> vaultService,
                                                             std::shared_ptr<HostResolverService> hostResolver,
                                                             std::shared_ptr<AccountService> accountService) {
    std::shared_ptr<SearchServiceImpl> service(
        new SearchServiceImpl(std::move(vaultService), std::move(hostResolver), std::move(accountService)));
    service->vaultLocalChangeHandler_ = service->vaultService_->vaultItemChangedEvent().addHandler(
        service, [](SearchServiceImpl &self, const LocalVaultItemChange &change) { self.onLocalVaultItemChange(change); });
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
    ++generation_;
}

void SearchServiceImpl::onLocalVaultItemChange(const LocalVaultItemChange &) {
    QL_LOG_DEBUG("[Performance] localVaultItemChange");
    dropCache();
}

void SearchServiceImpl::onVaultLockChange(VaultStatus status) {
    if (status != VaultStatus::unlocked) dropCache();
}

Future<SearchServiceImpl::ItemList> SearchServiceImpl::getVaultItems() {
    QL_LOG_DEBUG("[Performance]: SearchService -> getVaultItems");
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (cachedVaultItems_) {
            QL_LOG_DEBUG("[Performance]: SearchService -> returning cached items");
            return Future<ItemList>::succeeded(cachedVaultItems_);
        }
        generation = generation_;
    }
    std::weak_ptr<SearchServiceImpl> weak = weak_from_this();
    std::shared_ptr<VaultItemSource> vault = vaultService_;
    return accountService_->getVaultStatus().flatMap(
        ExecutionContext::immediate(), [weak, vault, generation](const VaultStatus &status) {
            if (status != VaultStatus::unlocked) {
                return Future<ItemList>::succeeded(std::make_shared<const std::vector<VaultItemPtr>>());
            }
            return vault->getVaultItems().map(
                ExecutionContext::immediate(), [weak, generation](const std::vector<VaultItemPtr> &items) {
                    QL_LOG_DEBUG("[Performance]: SearchService -> grabbed vault items from DB");
                    auto list = std::make_shared<const std::vector<VaultItemPtr>>(items);
                    if (auto self = weak.lock()) {
                        std::lock_guard lock(self->mutex_);
                        // A change or a lock while the read was in flight makes the list stale.
                        if (self->generation_ == generation) self->cachedVaultItems_ = list;
                    }
                    return ItemList(list);
                });
        });
}

Future<SearchItemResults> SearchServiceImpl::search(const std::string &query, bool isUserInitiated,
                                                    std::optional<VaultItemType> type) {
    std::weak_ptr<SearchServiceImpl> weak = weak_from_this();
    return getVaultItems().map(ExecutionContext::immediate(), [weak, query, isUserInitiated, type](const ItemList &all) {
        const std::vector<VaultItemPtr> *items = all.get();
        std::vector<VaultItemPtr> kept;
        if (type) {
            for (const auto &item : *all) {
                if (item->metadata() && item->metadata()->type() == *type) kept.push_back(item);
            }
            items = &kept;
        }
        SearchItemResults results;
        if (query.empty()) {
            results = everyItem(*items, kEmptyQueryScore);
        } else {
            QL_LOG_DEBUG("[Performance]: SearchService -> searching started");
            auto self = weak.lock();
            if (isUserInitiated || !self) {
                results = search(query, *items);
            } else {
                results = self->searchURLs(query, *items);
            }
        }
        QL_LOG_DEBUG("[Performance]: SearchService -> returning items done");
        return results;
    });
}

Future<SearchItemResults> SearchServiceImpl::searchTrash(const std::string &query) {
    std::shared_ptr<VaultItemSource> vault = vaultService_;
    return accountService_->getVaultStatus().flatMap(ExecutionContext::immediate(), [vault, query](const VaultStatus &status) {
        if (status != VaultStatus::unlocked) return Future<SearchItemResults>::succeeded({});
        return vault->getTrashedItems().map(ExecutionContext::immediate(), [query](const std::vector<VaultItemPtr> &items) {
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
            const auto &metadata = item->metadata();
            if (status != VaultStatus::unlocked || metadata->trash() != trash || (type && metadata->type() != *type)) {
                return SearchItemResultPtr();
            }
            if (!query || query->empty()) return std::make_shared<const SearchItemResult>(item, kEmptyQueryMatchScore);
            auto self = weak.lock();
            SearchItemResults results;
            if (isUserInitiated) {
                results = search(*query, {item});
            } else if (self) {
                results = self->searchURLs(*query, {item});
            }
            return results.empty() ? SearchItemResultPtr() : results.front();
        });
}

SearchItemResults SearchServiceImpl::search(const std::string &query, const std::vector<VaultItemPtr> &items) {
    const std::string lowered = strings::lowercased(query);
    SearchItemResults results;
    for (const auto &item : items) {
        const int score = item->matches(lowered);
        if (score > 0) results.push_back(std::make_shared<const SearchItemResult>(item, score));
    }
    return ranked(std::move(results));
}

SearchItemResults SearchServiceImpl::searchURLs(const std::string &query, const std::vector<VaultItemPtr> &items) {
    std::vector<std::string> urls;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = query.find(',', start);
        std::string candidate = query.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (hostResolver_->isValidURL(candidate)) urls.push_back(std::move(candidate));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    SearchItemResults results;
    if (urls.empty()) return results;
    for (const auto &item : items) {
        const auto *login = dynamic_cast<const LoginItem *>(item.get());
        if (login == nullptr) continue;
        auto hostMatch = login->matchesHost(urls, hostResolver_.get());
        int score = 0;
        switch (hostMatch->match()) {
        case HostMatchType::exactMatch: score = rank(MatchRankLoginItem::hostnameMatch); break;
        case HostMatchType::match:
        case HostMatchType::whitelistMatch: score = rank(MatchRankLoginItem::website); break;
        case HostMatchType::no: continue;
        }
        results.push_back(std::make_shared<const SearchItemResult>(item, score, hostMatch->url()));
    }
    return ranked(std::move(results));
}

}  // namespace hearthcore
