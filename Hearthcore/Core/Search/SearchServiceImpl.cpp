#include "Core/Search/SearchServiceImpl.h"

#include <algorithm>

#include "Core/Foundation/Log.h"
#include "Core/Foundation/StringHelpers.h"
#include "Core/Model/CreditCardItem.h"
#include "Core/Model/LoginItem.h"
#include "Core/Model/NoteItem.h"

#include <typeinfo>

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
    std::shared_ptr<HostResolverService> resolver = hostResolver_;
    return accountService_->getVaultStatus().flatMap(
        ExecutionContext::immediate(), [weak, vault, resolver, generation](const VaultStatus &status) {
            if (status != VaultStatus::unlocked) return Future<ItemList>::succeeded(std::make_shared<const Cache>());
            return vault->getVaultItems().map(
                ExecutionContext::immediate(), [weak, resolver, generation](const std::vector<VaultItemPtr> &items) {
                    const auto *ours = dynamic_cast<const HostResolverServiceImpl *>(resolver.get());
                    QL_LOG_DEBUG("[Performance]: SearchService -> grabbed vault items from DB");
                    auto cache = std::make_shared<Cache>();
                    cache->items = items;
                    cache->index.reserve(items.size());
                    for (const auto &item : items) cache->index.push_back(indexed(item, ours));
                    ItemList list = cache;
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
        const std::vector<VaultItemPtr> *items = &all->items;
        const std::vector<Indexed> *index = &all->index;
        std::vector<VaultItemPtr> kept;
        std::vector<Indexed> keptIndex;
        if (type) {
            for (const auto &entry : all->index) {
                if (entry.hasMetadata && entry.item->metadata()->type() == *type) {
                    kept.push_back(entry.item);
                    keptIndex.push_back(entry);
                }
            }
            items = &kept;
            index = &keptIndex;
        }
        SearchItemResults results;
        if (query.empty()) {
            results = everyItem(*items, kEmptyQueryScore);
        } else {
            QL_LOG_DEBUG("[Performance]: SearchService -> searching started");
            auto self = weak.lock();
            if (isUserInitiated || !self) {
                results = search(query, *index);
            } else {
                results = self->searchURLs(query, *index);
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

namespace {

bool contains(std::string_view haystack, std::string_view needle) {
    return !haystack.empty() && !needle.empty() && haystack.find(needle) != std::string_view::npos;
}

std::optional<std::string> loweredText(const std::optional<std::string> &text) {
    if (!text) return std::nullopt;
    return strings::lowercased(*text);
}

}  // namespace

SearchServiceImpl::Indexed SearchServiceImpl::indexed(const VaultItemPtr &item,
                                                      const HostResolverServiceImpl *resolver) {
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
            for (const auto &address : {login->frameUrl(), login->loginUrl(), login->website()}) {
                if (!address) continue;
                if (!resolver) break;
                if (auto key = resolver->hostKey(*address)) entry.hosts.push_back(std::move(*key));
            }
        } else {
            entry.hasMetadata = false;  // a login scores only with login metadata
        }
    } else if (kind == typeid(NoteItem)) {
        entry.kind = Indexed::Kind::note;
        if (auto note = std::dynamic_pointer_cast<NoteItemMetadata>(metadata)) entry.hint = loweredText(note->hint());
    } else if (kind == typeid(CreditCardItem)) {
        entry.kind = Indexed::Kind::card;
        if (auto card = std::dynamic_pointer_cast<CreditCardItemMetadata>(metadata)) entry.hint = loweredText(card->hint());
    }
    return entry;
}

int SearchServiceImpl::score(const Indexed &entry, std::string_view query) {
    auto nameScore = [&] {
        if (!entry.hasMetadata) return 0;
        return contains(entry.name, query) || contains(query, entry.name) ? rank(MatchRankVaultItem::name) : 0;
    };
    switch (entry.kind) {
    case Indexed::Kind::plain: return nameScore();
    case Indexed::Kind::login: {
        if (!entry.hasMetadata) return 0;
        int total = 0;
        bool anyWord = false;
        std::size_t pos = 0;
        while (pos < query.size()) {
            std::size_t end = query.find(' ', pos);
            if (end == std::string_view::npos) end = query.size();
            std::string_view word = query.substr(pos, end - pos);
            pos = end + 1;
            if (word.empty()) continue;
            anyWord = true;
            int added = 0;
            if (contains(entry.name, word)) added += rank(MatchRankVaultItem::name);
            if (entry.website && contains(*entry.website, word)) added += rank(MatchRankLoginItem::website);
            if (entry.username && contains(*entry.username, word)) added += rank(MatchRankLoginItem::username);
            if (added == 0) return 0;
            total += added;
        }
        return anyWord ? total : 0;
    }
    case Indexed::Kind::note:
    case Indexed::Kind::card: {
        if (!entry.hasMetadata) return 0;
        int points = nameScore();
        if (entry.hint && contains(*entry.hint, query)) {
            points += entry.kind == Indexed::Kind::note ? rank(MatchRankNoteItem::hint) : rank(MatchRankCreditCardItem::ccHint);
        }
        return points;
    }
    case Indexed::Kind::other: return entry.item->matches(query);
    }
    return 0;
}

SearchItemResults SearchServiceImpl::search(const std::string &query, const std::vector<Indexed> &index) {
    const std::string lowered = strings::lowercased(query);
    SearchItemResults results;
    for (const auto &entry : index) {
        const int points = score(entry, lowered);
        if (points > 0) results.push_back(std::make_shared<const SearchItemResult>(entry.item, points));
    }
    return ranked(std::move(results));
}

SearchItemResults SearchServiceImpl::search(const std::string &query, const std::vector<VaultItemPtr> &items) {
    std::vector<Indexed> index;
    index.reserve(items.size());
    for (const auto &item : items) index.push_back(indexed(item, nullptr));
    return search(query, index);
}

SearchItemResults SearchServiceImpl::searchURLs(const std::string &query, const std::vector<VaultItemPtr> &items) {
    std::vector<Indexed> index;
    index.reserve(items.size());
    const auto *resolver = dynamic_cast<const HostResolverServiceImpl *>(hostResolver_.get());
    for (const auto &item : items) index.push_back(indexed(item, resolver));
    return searchURLs(query, index);
}

SearchItemResults SearchServiceImpl::searchURLs(const std::string &query, const std::vector<Indexed> &index) {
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
    // With our own resolver, logins none of whose hosts can match a page host are passed over without asking it.
    const auto *resolver = dynamic_cast<const HostResolverServiceImpl *>(hostResolver_.get());
    const bool canFilter = resolver != nullptr;
    std::vector<HostResolverServiceImpl::HostKey> pageHosts;
    if (canFilter) {
        for (const auto &url : urls) {
            if (auto key = resolver->hostKey(url)) pageHosts.push_back(std::move(*key));
        }
    }
    for (const auto &entry : index) {
        const auto *login = dynamic_cast<const LoginItem *>(entry.item.get());
        if (login == nullptr) continue;
        if (canFilter) {
            bool possible = false;
            for (const auto &host : entry.hosts) {
                for (const auto &page : pageHosts) possible = possible || HostResolverServiceImpl::mayMatch(host, page);
            }
            if (!possible) continue;
        }
        auto hostMatch = login->matchesHost(urls, hostResolver_.get());
        int points = 0;
        switch (hostMatch->match()) {
        case HostMatchType::exactMatch: points = rank(MatchRankLoginItem::hostnameMatch); break;
        case HostMatchType::match:
        case HostMatchType::whitelistMatch: points = rank(MatchRankLoginItem::website); break;
        case HostMatchType::no: continue;
        }
        results.push_back(std::make_shared<const SearchItemResult>(entry.item, points, hostMatch->url()));
    }
    return ranked(std::move(results));
}

}  // namespace hearthcore
