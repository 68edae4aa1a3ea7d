#include "Core/ProcessLink/SearchRows.h"

#include <climits>

#include "Core/Model/ModelClasses.h"
#include "Core/Model/VaultItem.h"

namespace hearthcore::link {

namespace {

constexpr uint8_t kVersion = 1;
constexpr uint8_t kForgetFirst = 1;

void putNumber(std::string &out, uint64_t n) {
    while (n >= 0x80) {
        out.push_back(static_cast<char>((n & 0x7F) | 0x80));
        n >>= 7;
    }
    out.push_back(static_cast<char>(n));
}

uint64_t zigzag(int64_t v) {
    return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}

uint64_t changesOf(const VaultItem &item) {
    return item.metadata() ? item.metadata()->changeCount() : 0;
}

// Reads the rows front to back; every read fails once the bytes run out or a number is malformed.
class Reader {
public:
    explicit Reader(std::string_view bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

    bool number(uint64_t &n) {
        n = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (p_ == end_) return false;
            const auto byte = static_cast<uint8_t>(*p_++);
            if (shift == 63 && byte > 1) return false;
            n |= uint64_t(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) return true;
        }
        return false;
    }
    bool byte(uint8_t &b) {
        if (p_ == end_) return false;
        b = static_cast<uint8_t>(*p_++);
        return true;
    }
    // A count of entries of at least `minBytes` each: never more than the bytes left could hold.
    bool count(uint64_t &n, size_t minBytes) { return number(n) && n <= left() / minBytes; }
    bool bytes(uint64_t length, std::string_view &out) {
        if (length > left()) return false;
        out = std::string_view(p_, size_t(length));
        p_ += length;
        return true;
    }
    size_t left() const { return size_t(end_ - p_); }

private:
    const char *p_;
    const char *end_;
};

constexpr size_t kItemsAhead = 16;
constexpr size_t kMetadataAhead = 8;

void prefetchLines(const void *p, size_t size) {
    for (size_t at = 0; at < size; at += 64) __builtin_prefetch(static_cast<const char *>(p) + at);
}

void prefetchItem(const SearchItemResult *r) {
    if (r != nullptr && r->item()) prefetchLines(r->item().get(), sizeof(VaultItem));
}

void prefetchMetadata(const SearchItemResult *r) {
    if (r != nullptr && r->item() && r->item()->metadata())
        prefetchLines(r->item()->metadata().get(), sizeof(VaultItemMetadata));
}

// The results of one reply: one block holds them and the table of items they point into.
struct ResultBlock {
    std::shared_ptr<const std::vector<VaultItemPtr>> items;
    std::vector<SearchItemResult> results;  // destroyed before the table they point into
};

// Serials are given out in order, and a search finds items mostly in the order they were read: taken as they
// are, neighbouring rows fall into neighbouring slots.
size_t slotOf(uint64_t serial, size_t mask) {
    return static_cast<size_t>(serial) & mask;
}

}  // namespace

SentItems::SentItems(double sweepSeconds)
    : sweepInterval_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(sweepSeconds))) {}

void SentItems::reset() {
    entries_.clear();
    free_.clear();
    slots_.clear();
    indexed_ = 0;
    forgetFirst_ = true;
}

std::optional<uint32_t> SentItems::find(uint64_t serial) const {
    if (slots_.empty()) return std::nullopt;
    const size_t mask = slots_.size() - 1;
    for (size_t i = slotOf(serial, mask);; i = (i + 1) & mask) {
        const auto &slot = slots_[i];
        if (slot.second == 0) return std::nullopt;
        if (slot.first == serial) return slot.second - 1;
    }
}

void SentItems::index(uint64_t serial, uint32_t number) {
    if ((indexed_ + 1) * 2 > slots_.size()) {
        ++indexed_;  // counted in the new size
        reindex();
        return;
    }
    const size_t mask = slots_.size() - 1;
    size_t i = slotOf(serial, mask);
    while (slots_[i].second != 0) i = (i + 1) & mask;
    slots_[i] = {serial, number + 1};
    ++indexed_;
}

void SentItems::reindex() {
    size_t live = 0;
    for (const Entry &e : entries_) live += e.serial != 0;
    size_t capacity = 64;
    while (capacity < live * 2 + 2) capacity *= 2;
    slots_.assign(capacity, {0, 0});
    const size_t mask = capacity - 1;
    for (uint32_t n = 0; n < entries_.size(); ++n) {
        if (entries_[n].serial == 0) continue;
        size_t i = slotOf(entries_[n].serial, mask);
        while (slots_[i].second != 0) i = (i + 1) & mask;
        slots_[i] = {entries_[n].serial, n + 1};
    }
    indexed_ = live;
}

uint64_t SentItems::sweep(std::string &released) {
    const auto now = std::chrono::steady_clock::now();
    if (lastSweep_ && now - *lastSweep_ < sweepInterval_) return 0;
    lastSweep_ = now;
    uint64_t count = 0;
    for (uint32_t n = 0; n < entries_.size(); ++n) {
        Entry &e = entries_[n];
        if (e.serial == 0 || !e.item.expired()) continue;
        e = Entry{};
        free_.push_back(n);
        putNumber(released, n);
        ++count;
    }
    if (count > 0) reindex();
    return count;
}

std::optional<std::string> SentItems::encode(const SearchItemResults &results) {
    std::vector<const SearchItemResult *> list;
    list.reserve(results.size());
    for (const auto &r : results) list.push_back(r.get());
    return encode(list);
}

std::optional<std::string> SentItems::encode(const std::vector<const SearchItemResult *> &results) {
    std::string released;
    const uint64_t releasedCount = sweep(released);
    std::string defined;
    uint64_t definedCount = 0;
    std::string rows;
    rows.reserve(results.size() * 4);
    for (size_t i = 0; i < results.size(); ++i) {
        // Each row reads its item and its metadata, which lie anywhere in the heap: ask for them ahead.
        if (i + kItemsAhead < results.size()) prefetchItem(results[i + kItemsAhead]);
        if (i + kMetadataAhead < results.size()) prefetchMetadata(results[i + kMetadataAhead]);
        const SearchItemResult *r = results[i];
        const VaultItemPtr *item = r ? &r->item() : nullptr;
        if (item == nullptr || !*item) {
            reset();
            return std::nullopt;
        }
        // A serial names one object for good, so a number found for it is that of this very item.
        const uint64_t serial = (*item)->serial();
        const uint64_t changes = changesOf(**item);
        auto found = find(serial);
        uint32_t number = 0;
        if (found && entries_[*found].changes == changes) {
            number = *found;
        } else {
            if (found) {
                number = *found;  // changed in place since: sent again under its number
            } else if (!free_.empty()) {
                number = free_.back();
                free_.pop_back();
            } else if (entries_.size() < kMaxRowItems) {
                number = static_cast<uint32_t>(entries_.size());
                entries_.emplace_back();
            } else {
                reset();
                return std::nullopt;
            }
            std::string archived = archive::archive(std::static_pointer_cast<const archive::Codable>(*item));
            if (archived.empty()) {
                reset();
                return std::nullopt;
            }
            entries_[number] = Entry{*item, serial, changes};
            if (!found) index(serial, number);
            putNumber(defined, number);
            putNumber(defined, archived.size());
            defined += archived;
            ++definedCount;
        }
        putNumber(rows, number);
        putNumber(rows, zigzag(r->score()));
        if (const auto &url = r->url()) {
            rows.push_back(1);
            putNumber(rows, url->size());
            rows += *url;
        } else {
            rows.push_back(0);
        }
    }
    std::string out;
    out.reserve(24 + released.size() + defined.size() + rows.size());
    out.push_back(static_cast<char>(kVersion));
    out.push_back(static_cast<char>(forgetFirst_ ? kForgetFirst : 0));
    forgetFirst_ = false;
    putNumber(out, releasedCount);
    out += released;
    putNumber(out, definedCount);
    out += defined;
    putNumber(out, results.size());
    out += rows;
    return out;
}

std::optional<SearchItemResults> ReceivedItems::decode(std::string_view bytes, std::string &error) {
    Reader in(bytes);
    auto fail = [&error](std::string why) -> std::optional<SearchItemResults> {
        error = "search rows: " + std::move(why);
        return std::nullopt;
    };
    // Results read earlier keep the table they were read with; this one changes a copy.
    auto table = [this]() -> std::vector<VaultItemPtr> & {
        if (items_.use_count() > 1) items_ = std::make_shared<std::vector<VaultItemPtr>>(*items_);
        return *items_;
    };
    uint8_t version = 0, flags = 0;
    if (!in.byte(version) || version != kVersion) return fail("not a known version");
    if (!in.byte(flags) || (flags & ~kForgetFirst) != 0) return fail("unknown flags");
    if ((flags & kForgetFirst) != 0) {
        items_ = std::make_shared<std::vector<VaultItemPtr>>();
        held_ = 0;
    }
    uint64_t count = 0;
    if (!in.count(count, 1)) return fail("a truncated list of released items");
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t n = 0;
        if (!in.number(n) || n >= items_->size() || !(*items_)[n]) return fail("an item released that was never sent");
        table()[n].reset();
        --held_;
    }
    if (!in.count(count, 2)) return fail("a truncated list of items");
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t n = 0, length = 0;
        std::string_view archived;
        if (!in.number(n) || n > items_->size() || n >= kMaxRowItems) return fail("an item number out of order");
        if (!in.number(length) || !in.bytes(length, archived)) return fail("a truncated item");
        auto decoded = archive::unarchive<const VaultItem>(archived, vaultItemClasses());
        if (!decoded.ok() || !decoded.value) return fail("an item that does not decode: " + decoded.error);
        auto item = std::const_pointer_cast<VaultItem>(decoded.value);
        auto &items = table();
        if (n == items.size()) {
            items.push_back(std::move(item));
            ++held_;
        } else {
            if (!items[n]) ++held_;
            items[n] = std::move(item);
        }
    }
    if (!in.count(count, 3)) return fail("a truncated list of rows");
    const std::vector<VaultItemPtr> &items = *items_;
    auto block = std::make_shared<ResultBlock>();
    block->items = items_;
    block->results.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t n = 0, score = 0;
        uint8_t hasUrl = 0;
        if (!in.number(n) || n >= items.size() || !items[n]) return fail("a row names an item never sent");
        if (!in.number(score)) return fail("a truncated row");
        const int64_t s = static_cast<int64_t>(score >> 1) ^ -static_cast<int64_t>(score & 1);
        if (s < INT_MIN || s > INT_MAX) return fail("a score out of range");
        if (!in.byte(hasUrl) || hasUrl > 1) return fail("a truncated row");
        std::optional<std::string> url;
        if (hasUrl == 1) {
            uint64_t length = 0;
            std::string_view text;
            if (!in.number(length) || !in.bytes(length, text)) return fail("a truncated address");
            url.emplace(text);
        }
        block->results.emplace_back(SearchItemResult::InHeldList{}, items[n], static_cast<int>(s), std::move(url));
    }
    if (in.left() != 0) return fail("bytes after the last row");
    SearchItemResults results;
    results.reserve(block->results.size());
    for (const SearchItemResult &r : block->results) results.emplace_back(block, &r);
    return results;
}

}  // namespace hearthcore::link
