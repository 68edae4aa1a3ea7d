#include "Hearthcore/Core/Search/VaultItemsInteractorImpl.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/StringHelpers.h"

namespace hearthcore {

VaultItemsInteractor::~VaultItemsInteractor() = default;

namespace sorttype {

std::string_view rawValue(SortType type) {
    switch (type) {
        case SortType::alphabetical:
            return "Alphabetical";
        case SortType::recentlyUsed:
            return "Recently Used";
        case SortType::recentlyAdded:
            return "Recently Added";
        case SortType::mostRelevant:
            return "Most Relevant";
    }
    return "Alphabetical";
}

std::optional<SortType> fromRawValue(std::string_view text) {
    for (SortType type :
         {SortType::alphabetical, SortType::recentlyUsed, SortType::recentlyAdded, SortType::mostRelevant}) {
        if (rawValue(type) == text) return type;
    }
    return std::nullopt;
}

}  // namespace sorttype

std::optional<FilterType> filterTypeFromRawValue(int value) {
    if (value < 0 || value > 4) return std::nullopt;
    return static_cast<FilterType>(value);
}

namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Text of ASCII and the Latin-1 letters U+00C0 to U+00FF (UTF-8 lead byte C3) upper-cased by the default case
// mapping: such text holds no combining marks, so it is already canonically composed. Nothing for other text.
std::optional<std::string> latinSortText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c));
            continue;
        }
        if (c != 0xC3 || i + 1 >= text.size()) return std::nullopt;
        const unsigned char t = static_cast<unsigned char>(text[++i]);
        if (t < 0x80 || t > 0xBF) return std::nullopt;
        if (t == 0x9F) {
            out.append("SS");  // sharp s
        } else if (t == 0xBF) {
            out.append("\xC5\xB8");  // y with diaeresis: U+0178
        } else {
            // The small letters U+00E0 to U+00FE, but for the division sign, map to the capitals 0x20 below.
            out.push_back('\xC3');
            out.push_back(static_cast<char>(t >= 0xA0 && t != 0xB7 ? t - 0x20 : t));
        }
    }
    return out;
}

// Upper-cased by the default case mapping and canonically composed, so that byte order is the order of Unicode
// scalar values and canonically equivalent names compare equal.
std::string sortText(std::string_view text) {
    if (isAscii(text)) {
        std::string out(text);
        for (char &c : out) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        return out;
    }
    if (auto latin = latinSortText(text)) return std::move(*latin);
    icu::UnicodeString s =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    s.toUpper(icu::Locale::getRoot());
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status)) {
        icu::UnicodeString composed = nfc->normalize(s, status);
        if (U_SUCCESS(status)) s = composed;
    }
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::string sortName(const VaultItem &item) {
    return item.metadata() ? sortText(item.metadata()->name()) : std::string();
}

Date created(const VaultItem &item) {
    return item.metadata() ? item.metadata()->dateCreated() : Date{};
}

// The items sorted stably as compareRecentlyUsed orders them, on keys read once: filled items first, latest fill
// first, then the others by their latest update.
std::vector<VaultItemPtr> sortedRecentlyUsed(std::vector<VaultItemPtr> items) {
    struct Key {
        bool filled;
        Date date;
        std::size_t index;
    };
    std::vector<Key> keys;
    keys.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto &m = items[i]->metadata();
        std::optional<Date> filled = m ? m->dateFilled() : std::nullopt;
        keys.push_back({filled.has_value(), filled ? *filled : (m ? m->dateUpdated() : Date{}), i});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        if (a.filled != b.filled) return a.filled;
        return a.date > b.date;
    });
    std::vector<VaultItemPtr> out;
    out.reserve(items.size());
    for (const auto &k : keys) out.push_back(std::move(items[k.index]));
    return out;
}

// The items sorted stably by creation date, newest first.
std::vector<VaultItemPtr> sortedRecentlyAdded(std::vector<VaultItemPtr> items) {
    std::vector<std::pair<Date, std::size_t>> keys;
    keys.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) keys.emplace_back(created(*items[i]), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    std::vector<VaultItemPtr> out;
    out.reserve(items.size());
    for (const auto &k : keys) out.push_back(std::move(items[k.second]));
    return out;
}

}  // namespace

bool VaultItemsInteractorImpl::compareRecentlyUsed(const VaultItem &ls, const VaultItem &rs) {
    std::optional<Date> lf = ls.metadata() ? ls.metadata()->dateFilled() : std::nullopt;
    std::optional<Date> rf = rs.metadata() ? rs.metadata()->dateFilled() : std::nullopt;
    if (lf && rf) return *lf > *rf;
    if (lf) return true;
    if (rf) return false;
    Date lu = ls.metadata() ? ls.metadata()->dateUpdated() : Date{};
    Date ru = rs.metadata() ? rs.metadata()->dateUpdated() : Date{};
    return lu > ru;
}

std::string VaultItemsInteractorImpl::getFirstLetter(const VaultItem &item) {
    if (!item.metadata() || item.metadata()->name().empty()) return "#";
    const std::string &name = item.metadata()->name();
    std::string first;
    if (static_cast<unsigned char>(name[0]) < 0x80 &&
        (name.size() == 1 || static_cast<unsigned char>(name[1]) < 0x80) && name.compare(0, 2, "\r\n") != 0) {
        first = name.substr(0, 1);
    } else {
        first = strings::characterAt(name, 0);
    }
    std::string upper = sortText(first);
    if (upper.size() == 1 && upper[0] >= '0' && upper[0] <= '9') return "#";
    return upper;
}

namespace {

// The sort name, letter and sort prefix of each item the lists have placed, made once for the item and kept
// until the vault locks: an item's name never changes (a rename is a new revision, another item), so every sort
// and insertion reads what was made the first time. An entry holds its item weakly, so it keeps nothing of the
// vault alive; an entry whose item has gone is made again should another item come to the same address, and such
// entries are swept out as the store grows.
class SortNames {
public:
    struct Entry {
        std::weak_ptr<VaultItem> item;
        std::string name;          // sortName()
        std::string letter;        // getFirstLetter()
        std::uint64_t prefix = 0;  // the name's first eight bytes as one big-endian number
    };

    // Main queue and tests alike: one lock for a whole sort or insertion, during which entries stay where they
    // are.
    static std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(store().mutex_); }
    static SortNames &store() {
        static SortNames names;
        return names;
    }

    const Entry &of(const VaultItemPtr &item) {
        auto [at, made] = entries_.try_emplace(item.get());
        Entry &entry = at->second;
        if (made || entry.item.owner_before(item) || item.owner_before(entry.item)) {
            entry.item = item;
            entry.name = sortName(*item);
            entry.letter = VaultItemsInteractorImpl::getFirstLetter(*item);
            entry.prefix = 0;
            for (std::size_t b = 0; b < 8; ++b)
                entry.prefix =
                    entry.prefix << 8 | (b < entry.name.size() ? static_cast<unsigned char>(entry.name[b]) : 0u);
        }
        return entry;
    }
    // Entries of items gone, once the store has grown to twice what it held after the last sweep.
    void sweep() {
        if (entries_.size() <= 2 * swept_ + 1024) return;
        std::erase_if(entries_, [](const auto &e) { return e.second.item.expired(); });
        swept_ = entries_.size();
    }
    void clear() {
        std::unordered_map<const VaultItem *, Entry>().swap(entries_);
        swept_ = 0;
    }

    // Whether `a` sorts before `b` by name.
    static bool before(const Entry &a, const Entry &b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        return a.name < b.name;
    }

private:
    std::mutex mutex_;
    std::unordered_map<const VaultItem *, Entry> entries_;
    std::size_t swept_ = 0;
};

}  // namespace

std::vector<AlphabeticalGroup> VaultItemsInteractorImpl::sortAlphabetically(const std::vector<VaultItemPtr> &items) {
    return letterGroups(items, false);
}

std::vector<AlphabeticalGroup> VaultItemsInteractorImpl::letterGroups(const std::vector<VaultItemPtr> &items,
                                                                      bool oneGroupPerLetter) {
    auto lock = SortNames::lock();
    SortNames &names = SortNames::store();
    // The sort moves only small keys over names made once per item.
    struct Key {
        const SortNames::Entry *entry;
        std::size_t index;
    };
    std::vector<Key> keys;
    keys.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) keys.push_back({&names.of(items[i]), i});
    std::stable_sort(keys.begin(), keys.end(), [&](const Key &a, const Key &b) {
        if (oneGroupPerLetter && a.entry->letter != b.entry->letter) return a.entry->letter < b.entry->letter;
        return SortNames::before(*a.entry, *b.entry);
    });
    std::vector<AlphabeticalGroup> groups;
    for (const auto &k : keys) {
        if (groups.empty() || groups.back().letter != k.entry->letter) groups.push_back({k.entry->letter, {}});
        groups.back().list.push_back(items[k.index]);
    }
    names.sweep();
    return groups;
}

VaultItemsInteractorImpl::VaultItemsInteractorImpl(std::shared_ptr<VaultItemSource> vaultService,
                                                   std::shared_ptr<SearchService> searchService,
                                                   std::shared_ptr<AccountService> accountService)
    : vaultService_(std::move(vaultService)),
      searchService_(std::move(searchService)),
      accountService_(std::move(accountService)) {}

std::shared_ptr<VaultItemsInteractorImpl> VaultItemsInteractorImpl::create(
    std::shared_ptr<VaultItemSource> vaultService, std::shared_ptr<SearchService> searchService,
    std::shared_ptr<AccountService> accountService) {
    std::shared_ptr<VaultItemsInteractorImpl> interactor(
        new VaultItemsInteractorImpl(std::move(vaultService), std::move(searchService), std::move(accountService)));
    interactor->vaultLocalChangeHandler_ = interactor->vaultService_->vaultItemChangedEvent().addHandler(
        interactor, [](VaultItemsInteractorImpl &self, const LocalVaultItemChange &change) {
            self.onLocalVaultItemChange(change);
        });
    interactor->vaultLockChangeHandler_ = interactor->accountService_->vaultLockEvent().addHandler(
        interactor, [](VaultItemsInteractorImpl &self, const VaultStatus &status) { self.onVaultLockChange(status); });
    return interactor;
}

VaultItemsInteractorImpl::~VaultItemsInteractorImpl() {
    if (vaultLocalChangeHandler_) vaultLocalChangeHandler_->dispose();
    if (vaultLockChangeHandler_) vaultLockChangeHandler_->dispose();
}

void VaultItemsInteractorImpl::onMain(std::function<void(VaultItemsInteractorImpl &)> task) {
    std::weak_ptr<VaultItemsInteractorImpl> weak = weak_from_this();
    Queue::main()->async([weak, task = std::move(task)] {
        if (auto self = weak.lock()) task(*self);
    });
}

bool VaultItemsInteractorImpl::knownNotUnlocked() const {
    return currentVaultStatus_ != VaultStatus::unknown && currentVaultStatus_ != VaultStatus::unlocked;
}

void VaultItemsInteractorImpl::raise(VaultItemChange change) {
    onChange_.raise(change);
}

VaultItemPtr VaultItemsInteractorImpl::getItem(const std::string &uuid) const {
    switch (presentedSort_) {
        case SortType::alphabetical:
            for (const auto &group : alphabeticalGroups_) {
                for (const auto &item : group.list) {
                    if (item->uuid() == uuid) return item;
                }
            }
            return nullptr;
        case SortType::recentlyUsed:
        case SortType::recentlyAdded: {
            const auto &list = presentedSort_ == SortType::recentlyUsed ? recentlyUsedList_ : recentlyAddedList_;
            auto it = std::find_if(list.begin(), list.end(), [&](const VaultItemPtr &i) { return i->uuid() == uuid; });
            return it == list.end() ? nullptr : *it;
        }
        case SortType::mostRelevant: {
            auto it = std::find_if(mostRelevantList_.begin(), mostRelevantList_.end(),
                                   [&](const SearchItemResultPtr &r) { return r->item()->uuid() == uuid; });
            return it == mostRelevantList_.end() ? nullptr : (*it)->item();
        }
    }
    return nullptr;
}

VaultItemPtr VaultItemsInteractorImpl::getItemBy(int row, int section) const {
    if (row < 0 || section < 0) return nullptr;
    const auto r = static_cast<std::size_t>(row);
    switch (presentedSort_) {
        case SortType::alphabetical: {
            const auto s = static_cast<std::size_t>(section);
            if (s >= alphabeticalGroups_.size() || r >= alphabeticalGroups_[s].list.size()) return nullptr;
            return alphabeticalGroups_[s].list[r];
        }
        case SortType::recentlyUsed:
            return r < recentlyUsedList_.size() ? recentlyUsedList_[r] : nullptr;
        case SortType::recentlyAdded:
            return r < recentlyAddedList_.size() ? recentlyAddedList_[r] : nullptr;
        case SortType::mostRelevant:
            return r < mostRelevantList_.size() ? mostRelevantList_[r]->item() : nullptr;
    }
    return nullptr;
}

std::vector<VaultItemPtr> VaultItemsInteractorImpl::getCurrentItemsUnsorted() const {
    std::vector<VaultItemPtr> items;
    switch (presentedSort_) {
        case SortType::alphabetical:
            for (const auto &group : alphabeticalGroups_)
                items.insert(items.end(), group.list.begin(), group.list.end());
            break;
        case SortType::recentlyUsed:
            items = recentlyUsedList_;
            break;
        case SortType::recentlyAdded:
            items = recentlyAddedList_;
            break;
        case SortType::mostRelevant:
            items.reserve(mostRelevantList_.size());
            for (const auto &r : mostRelevantList_) items.push_back(r->item());
            break;
    }
    return items;
}

void VaultItemsInteractorImpl::sort(SortType by) {
    if (by == sortType_) return;
    rebuild(getCurrentItemsUnsorted(), by);
    sortType_ = by;
}

std::vector<VaultItemPtr> VaultItemsInteractorImpl::getRecentlyUsedItems() {
    sort(SortType::recentlyUsed);
    return recentlyUsedList_;
}

void VaultItemsInteractorImpl::rebuild(std::vector<VaultItemPtr> items, SortType type) {
    onMain([items = std::move(items), type](VaultItemsInteractorImpl &self) mutable {
        self.presentedSort_ = type;
        self.count_ = static_cast<int>(items.size());
        self.alphabeticalGroups_.clear();
        self.recentlyUsedList_.clear();
        self.recentlyAddedList_.clear();
        self.mostRelevantList_.clear();
        if (items.empty()) {
            self.raise({VaultItemChange::Kind::sort, nullptr, nullptr});
            return;
        }
        switch (type) {
            case SortType::recentlyUsed:
                self.recentlyUsedList_ = sortedRecentlyUsed(std::move(items));
                break;
            case SortType::recentlyAdded:
                self.recentlyAddedList_ = sortedRecentlyAdded(std::move(items));
                break;
            case SortType::alphabetical:
                self.alphabeticalGroups_ = sortAlphabetically(items);
                break;
            case SortType::mostRelevant: {
                // The list is empty until the search answers, and so is the count.
                self.count_ = 0;
                if (self.knownNotUnlocked()) break;
                self.rebuildMostRelevant();
                return;
            }
        }
        self.raise({VaultItemChange::Kind::sort, nullptr, nullptr});
    });
}

void VaultItemsInteractorImpl::rebuildMostRelevant() {
    const std::uint64_t sequence = ++searchSequence_;
    const std::uint64_t changes = localChanges_;
    const std::string query = query_.value_or("");
    Future<SearchItemResults> search = queryIsTrash_ ? searchService_->searchTrash(query)
                                                     : searchService_->search(query, isUserInitiated_, queryType_);
    std::weak_ptr<VaultItemsInteractorImpl> weak = weak_from_this();
    search.onComplete(ExecutionContext(Queue::main()), [weak, sequence, changes](const Result<SearchItemResults> &r) {
        auto me = weak.lock();
        if (!me || sequence != me->searchSequence_ || me->presentedSort_ != SortType::mostRelevant) return;
        if (changes != me->localChanges_ && !me->knownNotUnlocked()) {
            me->rebuildMostRelevant();  // read before a local change: search again
            return;
        }
        me->mostRelevantList_ = r.isSuccess() && !me->knownNotUnlocked() ? r.value() : SearchItemResults{};
        me->count_ = static_cast<int>(me->mostRelevantList_.size());
        me->raise({VaultItemChange::Kind::sort, nullptr, nullptr});
    });
}

void VaultItemsInteractorImpl::setQuery(const std::optional<std::string> &query, bool isUserInitiated,
                                        SortType sortType, std::optional<VaultItemType> type, bool trashed) {
    query_ = query.value_or("");
    sort(sortType);
    queryType_ = type;
    queryIsTrash_ = trashed;
    isUserInitiated_ = isUserInitiated;
    switch (currentVaultStatus_) {
        case VaultStatus::unknown: {
            std::weak_ptr<VaultItemsInteractorImpl> weak = weak_from_this();
            accountService_->getVaultStatus().onSuccess(ExecutionContext(Queue::main()),
                                                        [weak](const VaultStatus &status) {
                                                            auto self = weak.lock();
                                                            if (!self) return;
                                                            self->currentVaultStatus_ = status;
                                                            if (status == VaultStatus::unlocked) self->handleSetQuery();
                                                        });
            break;
        }
        case VaultStatus::unlocked:
            handleSetQuery();
            break;
        default:
            break;
    }
}

void VaultItemsInteractorImpl::retryCurrentQuery() {
    if (currentVaultStatus_ == VaultStatus::unlocked) handleSetQuery();
}

void VaultItemsInteractorImpl::handleSetQuery() {
    const std::uint64_t sequence = ++searchSequence_;
    onMain([sequence](VaultItemsInteractorImpl &self) {
        if (sequence != self.searchSequence_) return;  // a newer search was started meanwhile
        const std::uint64_t changes = self.localChanges_;
        const std::string query = self.query_.value_or("");
        Future<SearchItemResults> search =
            self.queryIsTrash_ ? self.searchService_->searchTrash(query)
                               : self.searchService_->search(query, self.isUserInitiated_, self.queryType_);
        std::weak_ptr<VaultItemsInteractorImpl> weak = self.weak_from_this();
        search.onSuccess(ExecutionContext(Queue::main()), [weak, sequence, changes](const SearchItemResults &results) {
            auto me = weak.lock();
            if (!me || sequence != me->searchSequence_ || me->knownNotUnlocked()) return;
            // The results may have been read before a local change that the lists have followed since: merging
            // them could bring back a deleted item or an old revision. Search again instead.
            if (changes != me->localChanges_) {
                me->handleSetQuery();
                return;
            }
            me->handleNewQuery(results);
        });
    });
}

void VaultItemsInteractorImpl::handleNewQuery(const SearchItemResults &results) {
    QL_LOG_DEBUG("[Performance]: VaultItemsInteractor -> handle new query");
    if (presentedSort_ == SortType::mostRelevant) {
        mostRelevantList_.clear();
        count_ = 0;
    }
    if (alphabeticalGroups_.empty() && recentlyUsedList_.empty() && recentlyAddedList_.empty() &&
        mostRelevantList_.empty()) {
        fillFromEmpty(results);
        raise({VaultItemChange::Kind::query, nullptr, nullptr});
        return;
    }
    // Views of the uuids of items that stay alive meanwhile: the results', and those of the shown items kept.
    std::unordered_set<std::string_view> found;
    found.reserve(results.size());
    for (const auto &r : results) found.insert(r->item()->uuid().view());
    std::unordered_set<std::string_view> shown;
    for (const auto &item : getCurrentItemsUnsorted()) {
        if (!found.count(item->uuid().view())) {
            removeNow(item->uuid(), false);
        } else {
            shown.insert(item->uuid().view());
        }
    }
    for (const auto &r : results) insertNow(r, false, &shown);
    raise({VaultItemChange::Kind::query, nullptr, nullptr});
}

void VaultItemsInteractorImpl::fillFromEmpty(const SearchItemResults &results) {
    // The results that insertions one at a time would place: the first of each uuid, with metadata.
    std::unordered_set<std::string_view> seen;  // views of the results' uuids
    seen.reserve(results.size());
    SearchItemResults kept;
    kept.reserve(results.size());
    for (const auto &r : results) {
        if (r->item()->metadata() && seen.insert(r->item()->uuid().view()).second) kept.push_back(r);
    }
    std::vector<VaultItemPtr> items;
    items.reserve(kept.size());
    for (const auto &r : kept) items.push_back(r->item());
    count_ = static_cast<int>(kept.size());
    // Each order as the insertions build it: they keep equal elements in the order they came.
    switch (presentedSort_) {
        case SortType::recentlyUsed:
            recentlyUsedList_ = sortedRecentlyUsed(std::move(items));
            break;
        case SortType::recentlyAdded:
            recentlyAddedList_ = sortedRecentlyAdded(std::move(items));
            break;
        case SortType::alphabetical:
            alphabeticalGroups_ = letterGroups(items, true);
            break;
        case SortType::mostRelevant: {
            auto lock = SortNames::lock();
            SortNames &store = SortNames::store();
            struct Key {
                int score;
                const SortNames::Entry *entry;
                std::size_t index;
            };
            std::vector<Key> keys;
            keys.reserve(kept.size());
            for (std::size_t i = 0; i < kept.size(); ++i)
                keys.push_back({kept[i]->score(), &store.of(kept[i]->item()), i});
            std::stable_sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
                if (a.score != b.score) return a.score > b.score;
                return SortNames::before(*a.entry, *b.entry);
            });
            mostRelevantList_.reserve(kept.size());
            for (const auto &k : keys) mostRelevantList_.push_back(kept[k.index]);
            store.sweep();
            break;
        }
    }
}

void VaultItemsInteractorImpl::insertNow(const SearchItemResultPtr &result, bool notify,
                                         std::unordered_set<std::string_view> *shown) {
    const VaultItemPtr &item = result->item();
    if (!item->metadata()) return;
    if (shown ? !shown->insert(item->uuid().view()).second : getItem(item->uuid()) != nullptr) return;
    switch (presentedSort_) {
        case SortType::recentlyUsed: {
            auto at = std::partition_point(recentlyUsedList_.begin(), recentlyUsedList_.end(),
                                           [&](const VaultItemPtr &e) { return !compareRecentlyUsed(*item, *e); });
            recentlyUsedList_.insert(at, item);
            break;
        }
        case SortType::recentlyAdded: {
            const Date mine = item->metadata()->dateCreated();
            auto at = std::find_if(recentlyAddedList_.begin(), recentlyAddedList_.end(), [&](const VaultItemPtr &e) {
                return e->metadata() && e->metadata()->dateCreated() < mine;
            });
            recentlyAddedList_.insert(at, item);
            break;
        }
        case SortType::mostRelevant: {
            auto lock = SortNames::lock();
            SortNames &store = SortNames::store();
            const SortNames::Entry &mine = store.of(item);
            auto at = std::partition_point(
                mostRelevantList_.begin(), mostRelevantList_.end(), [&](const SearchItemResultPtr &e) {
                    return !(e->score() < result->score() ||
                             (e->score() == result->score() && SortNames::before(mine, store.of(e->item()))));
                });
            mostRelevantList_.insert(at, result);
            break;
        }
        case SortType::alphabetical: {
            auto lock = SortNames::lock();
            SortNames &store = SortNames::store();
            const SortNames::Entry &mine = store.of(item);
            const std::string &letter = mine.letter;
            auto group = std::find_if(alphabeticalGroups_.begin(), alphabeticalGroups_.end(),
                                      [&](const AlphabeticalGroup &g) { return g.letter == letter; });
            if (group != alphabeticalGroups_.end()) {
                auto at = std::partition_point(group->list.begin(), group->list.end(), [&](const VaultItemPtr &e) {
                    return !(e->metadata() && SortNames::before(mine, store.of(e)));
                });
                group->list.insert(at, item);
            } else {
                auto at = std::find_if(alphabeticalGroups_.begin(), alphabeticalGroups_.end(),
                                       [&](const AlphabeticalGroup &g) { return g.letter > letter; });
                alphabeticalGroups_.insert(at, AlphabeticalGroup{letter, {item}});
            }
            break;
        }
    }
    ++count_;
    if (notify) raise({VaultItemChange::Kind::newItem, item, nullptr});
}

void VaultItemsInteractorImpl::removeNow(const std::string &uuid, bool notify) {
    VaultItemPtr removed;
    auto take = [&](std::vector<VaultItemPtr> &list) {
        auto it = std::find_if(list.begin(), list.end(), [&](const VaultItemPtr &i) { return i->uuid() == uuid; });
        if (it == list.end()) return false;
        removed = *it;
        list.erase(it);
        return true;
    };
    switch (presentedSort_) {
        case SortType::alphabetical:
            for (auto g = alphabeticalGroups_.begin(); g != alphabeticalGroups_.end(); ++g) {
                if (take(g->list)) {
                    if (g->list.empty()) alphabeticalGroups_.erase(g);
                    break;
                }
            }
            break;
        case SortType::recentlyUsed:
            take(recentlyUsedList_);
            break;
        case SortType::recentlyAdded:
            take(recentlyAddedList_);
            break;
        case SortType::mostRelevant: {
            auto it = std::find_if(mostRelevantList_.begin(), mostRelevantList_.end(),
                                   [&](const SearchItemResultPtr &r) { return r->item()->uuid() == uuid; });
            if (it != mostRelevantList_.end()) {
                removed = (*it)->item();
                mostRelevantList_.erase(it);
            }
            break;
        }
    }
    if (!removed) return;
    --count_;
    if (notify) raise({VaultItemChange::Kind::removeItem, removed, nullptr});
}

void VaultItemsInteractorImpl::scheduleInsert(SearchItemResultPtr result, bool notify) {
    onMain([result = std::move(result), notify](VaultItemsInteractorImpl &self) { self.insertNow(result, notify); });
}

void VaultItemsInteractorImpl::scheduleRemove(std::string uuid, bool notify) {
    onMain([uuid = std::move(uuid), notify](VaultItemsInteractorImpl &self) { self.removeNow(uuid, notify); });
}

void VaultItemsInteractorImpl::scheduleUpdate(std::string oldUuid, SearchItemResultPtr result) {
    onMain([oldUuid = std::move(oldUuid), result = std::move(result)](VaultItemsInteractorImpl &self) {
        VaultItemPtr oldItem = self.getItem(oldUuid);
        // A new revision under the same uuid is not shown yet although its uuid is: it replaces the old one.
        const bool newShown = result->item()->uuid() != oldUuid && self.getItem(result->item()->uuid()) != nullptr;
        if (oldItem && newShown) {
            self.removeNow(oldUuid, true);
        } else if (oldItem) {
            self.removeNow(oldUuid, false);
            self.insertNow(result, false);
            self.raise({VaultItemChange::Kind::updateItem, oldItem, result->item()});
        } else if (!newShown) {
            self.insertNow(result, true);
        }
    });
}

void VaultItemsInteractorImpl::removeAll() {
    onMain([](VaultItemsInteractorImpl &self) {
        ++self.searchSequence_;  // answers to searches started before this are for lists that are gone
        self.alphabeticalGroups_.clear();
        self.recentlyUsedList_.clear();
        self.recentlyAddedList_.clear();
        self.mostRelevantList_.clear();
        self.count_ = 0;
        self.raise({VaultItemChange::Kind::removeAll, nullptr, nullptr});
    });
}

void VaultItemsInteractorImpl::matchItem(const VaultItemPtr &item,
                                         std::function<void(VaultItemsInteractorImpl &, SearchItemResultPtr)> then) {
    std::weak_ptr<VaultItemsInteractorImpl> weak = weak_from_this();
    searchService_->match(item, isUserInitiated_, query_, queryType_, queryIsTrash_)
        .onSuccess(ExecutionContext(Queue::main()), [weak, then = std::move(then)](const SearchItemResultPtr &result) {
            auto self = weak.lock();
            if (!self || self->knownNotUnlocked()) return;
            then(*self, result && result->score() > 0 ? result : nullptr);
        });
}

void VaultItemsInteractorImpl::onLocalVaultItemChange(const LocalVaultItemChange &change) {
    if (std::holds_alternative<LocalVaultItemChange::ClearItems>(change.change)) {
        removeAll();
        return;
    }
    onMain([change](VaultItemsInteractorImpl &self) {
        ++self.localChanges_;  // a search in flight now may answer with what was stored before this change
        if (self.knownNotUnlocked()) return;
        std::visit(
            [&self](const auto &c) {
                using C = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<C, LocalVaultItemChange::NewItem> ||
                              std::is_same_v<C, LocalVaultItemChange::SyncNewItem>) {
                    self.matchItem(c.item, [](VaultItemsInteractorImpl &me, SearchItemResultPtr r) {
                        if (r) me.scheduleInsert(std::move(r), true);
                    });
                } else if constexpr (std::is_same_v<C, LocalVaultItemChange::UpdateItem>) {
                    std::string oldUuid = c.oldItem->uuid();
                    self.matchItem(c.newItem, [oldUuid](VaultItemsInteractorImpl &me, SearchItemResultPtr r) {
                        if (r) {
                            me.scheduleUpdate(oldUuid, std::move(r));
                        } else {
                            me.scheduleRemove(oldUuid, true);
                        }
                    });
                } else if constexpr (std::is_same_v<C, LocalVaultItemChange::DeleteItem> ||
                                     std::is_same_v<C, LocalVaultItemChange::SyncedDelete>) {
                    self.scheduleRemove(c.item->uuid(), true);
                } else if constexpr (std::is_same_v<C, LocalVaultItemChange::SyncedLocalItem>) {
                    std::string oldUuid = c.oldUuid;
                    if (!c.item) {
                        self.scheduleRemove(oldUuid, true);
                        return;
                    }
                    self.matchItem(c.item, [oldUuid](VaultItemsInteractorImpl &me, SearchItemResultPtr r) {
                        if (r) {
                            me.scheduleUpdate(oldUuid, std::move(r));
                        } else {
                            me.scheduleRemove(oldUuid, true);
                        }
                    });
                }
            },
            change.change);
    });
}

void VaultItemsInteractorImpl::onVaultLockChange(VaultStatus status) {
    onMain([status](VaultItemsInteractorImpl &self) {
        if (status == self.currentVaultStatus_) return;
        self.currentVaultStatus_ = status;
        if (status == VaultStatus::unlocked) {
            if (self.query_) self.handleSetQuery();
        } else {
            self.removeAll();
            // The sort names are made again from the items read at the next unlock.
            auto lock = SortNames::lock();
            SortNames::store().clear();
        }
    });
}

}  // namespace hearthcore
