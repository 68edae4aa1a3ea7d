#include "Hearthcore/Core/ProcessLink/SearchRows.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "Hearthcore/Core/Model/ModelClasses.h"
#include "Hearthcore/Core/Model/VaultItem.h"

namespace hearthcore::link {

namespace {

constexpr uint8_t kVersion = 1;
constexpr uint8_t kForgetFirst = 1;

template <class Bytes>
void putNumber(Bytes &out, uint64_t n) {
    while (n >= 0x80) {
        out.push_back(static_cast<char>((n & 0x7F) | 0x80));
        n >>= 7;
    }
    out.push_back(static_cast<char>(n));
}

// The same at `p`, which has room for ten bytes; past the last byte written.
char *putNumberAt(char *p, uint64_t n) {
    while (n >= 0x80) {
        *p++ = static_cast<char>((n & 0x7F) | 0x80);
        n >>= 7;
    }
    *p++ = static_cast<char>(n);
    return p;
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
        if (p_ != end_ && static_cast<uint8_t>(*p_) < 0x80) {
            n = static_cast<uint8_t>(*p_++);
            return true;
        }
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

// Addresses of items lie apart by at least their size: their low bits say little.
size_t slotOf(const VaultItem *address, size_t mask) {
    const uint64_t h = (reinterpret_cast<uintptr_t>(address) >> 4) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 32) & mask;
}

bool sameOwner(const std::weak_ptr<const VaultItem> &a, const VaultItemPtr &b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

template <class Bytes>
void wipeFrom(Bytes &bytes, size_t at) {
    if (bytes.size() > at) wipeBytes(bytes.data() + at, bytes.size() - at);
    bytes.resize(at);
}

}  // namespace

SentItems::SentItems(double sweepSeconds)
    : sweepInterval_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(sweepSeconds))) {}

void SentItems::reset() {
    // Given back, not only emptied: at 10,000 items the tables take most of a megabyte.
    std::vector<Entry>().swap(entries_);
    std::vector<uint32_t>().swap(free_);
    std::vector<Slot>().swap(slots_);
    indexed_ = 0;
    forgetFirst_ = true;
    changesSeen_.reset();
}

std::optional<uint32_t> SentItems::find(const VaultItem *address) const {
    if (slots_.empty()) return std::nullopt;
    const size_t mask = slots_.size() - 1;
    for (size_t i = slotOf(address, mask);; i = (i + 1) & mask) {
        const auto &slot = slots_[i];
        if (slot.second == 0) return std::nullopt;
        if (slot.first == address) return slot.second - 1;
    }
}

// The index is let fill to three quarters: at 10,000 items it takes 256 KiB where half full took 512 KiB. Finding
// an item there probes about two slots on average; missing one (an item crossing for the first time) about eight.
bool SentItems::roomFor(size_t indexed, size_t slots) {
    return indexed * 4 <= slots * 3;
}

void SentItems::index(const VaultItem *address, uint32_t number) {
    if (!roomFor(indexed_ + 1, slots_.size())) {
        ++indexed_;  // counted in the new size
        reindex();
        return;
    }
    const size_t mask = slots_.size() - 1;
    size_t i = slotOf(address, mask);
    while (slots_[i].second != 0) i = (i + 1) & mask;
    slots_[i] = {address, number + 1};
    ++indexed_;
}

void SentItems::reindex() {
    size_t live = 0;
    for (const Entry &e : entries_) live += e.address != nullptr;
    size_t capacity = 64;
    while (!roomFor(live + 1, capacity)) capacity *= 2;
    // A smaller index after many items went is made anew, so that the larger one is given back.
    if (capacity == slots_.size())
        slots_.assign(capacity, {nullptr, 0});
    else
        std::vector<Slot>(capacity, {nullptr, 0}).swap(slots_);
    const size_t mask = capacity - 1;
    for (uint32_t n = 0; n < entries_.size(); ++n) {
        if (entries_[n].address == nullptr) continue;
        size_t i = slotOf(entries_[n].address, mask);
        while (slots_[i].second != 0) i = (i + 1) & mask;
        slots_[i] = {entries_[n].address, n + 1};
    }
    indexed_ = live;
}

uint64_t SentItems::sweep() {
    released_.clear();
    const auto now = std::chrono::steady_clock::now();
    if (lastSweep_ && now - *lastSweep_ < sweepInterval_) return 0;
    lastSweep_ = now;
    uint64_t count = 0;
    for (uint32_t n = 0; n < entries_.size(); ++n) {
        Entry &e = entries_[n];
        if (e.address == nullptr || !e.item.expired()) continue;
        e = Entry{};
        free_.push_back(n);
        putNumber(released_, n);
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
    std::string out;
    if (!write(results, out)) return std::nullopt;
    return out;
}

bool SentItems::encode(const std::vector<const SearchItemResult *> &results, SecretString &out) {
    return write(results, out);
}

// A first search carries every item it finds, megabytes in a large vault, and later ones few; a sweep after the
// vault was read again releases every item sent, and later ones few: a buffer grown past what a few items take is
// given back (the archives' one wiped by its allocator) rather than kept for the connection's life.
void SentItems::letGoOfDefined() {
    if (defined_.capacity() > kKeptBufferBytes)
        SecretString().swap(defined_);
    else
        wipeFrom(defined_, 0);
}

void SentItems::letGoOfReleased() {
    if (released_.capacity() > kKeptBufferBytes)
        std::string().swap(released_);
    else
        released_.clear();
}

template <class Bytes>
bool SentItems::write(const std::vector<const SearchItemResult *> &results, Bytes &out) {
    const size_t start = out.size();
    auto fail = [&] {
        wipeFrom(out, start);
        letGoOfDefined();
        reset();
        return false;
    };
    // While no metadata in the process has changed in place, an item sent before stands as it was sent.
    const uint64_t changesNow = VaultItemMetadata::changesInProcess();
    const bool mayHaveChanged = changesSeen_ != changesNow;
    const uint64_t releasedCount = sweep();
    out.push_back(static_cast<char>(kVersion));
    out.push_back(static_cast<char>(forgetFirst_ ? kForgetFirst : 0));
    putNumber(out, releasedCount);
    out += released_;
    letGoOfReleased();
    // The items that cross go here once the rows are written; most replies carry none.
    const size_t definedAt = out.size();
    out.push_back(0);
    putNumber(out, results.size());
    uint64_t definedCount = 0;
    defined_.clear();
    // Rows are written in place: room for the longest row without an address, more as addresses need it.
    constexpr size_t kRowRoom = 31;
    constexpr size_t kAhead = 8;
    size_t at = out.size();
    out.resize(at + results.size() * 5 + kRowRoom);
    // Results mostly come in the order their items were first sent: the row after item n is most often item n + 1.
    // Where that fails, the index is looked up, its slots asked for some rows ahead.
    uint32_t expected = 0;
    bool guessed = true;
    for (size_t i = 0; i < results.size(); ++i) {
        const SearchItemResult *r = results[i];
        const VaultItemPtr *item = r ? &r->item() : nullptr;
        if (item == nullptr || !*item) return fail();
        if (!guessed && i + kAhead < results.size() && !slots_.empty() && results[i + kAhead] != nullptr)
            __builtin_prefetch(&slots_[slotOf(results[i + kAhead]->item().get(), slots_.size() - 1)]);
        const VaultItem *address = item->get();
        guessed = expected < entries_.size() && entries_[expected].address == address;
        const auto found = guessed ? std::optional<uint32_t>(expected) : find(address);
        bool crosses = !found;
        uint32_t number = found.value_or(0);
        if (found) {
            // The same address under another owner: the item sent has gone and a new one took its place.
            const Entry &e = entries_[number];
            crosses = !sameOwner(e.item, *item) || (mayHaveChanged && e.changes != changesOf(**item));
        } else if (!free_.empty()) {
            number = free_.back();
            free_.pop_back();
        } else if (entries_.size() < kMaxRowItems) {
            number = static_cast<uint32_t>(entries_.size());
            entries_.emplace_back();
        } else {
            return fail();
        }
        expected = number + 1;
        if (crosses) {
            // Sent again under its number when it was changed in place since.
            const uint64_t changes = changesOf(**item);
            std::string archived = archive::archive(std::static_pointer_cast<const archive::Codable>(*item));
            if (archived.empty()) return fail();
            entries_[number] = Entry{*item, address, changes};
            if (!found) index(address, number);
            putNumber(defined_, number);
            putNumber(defined_, archived.size());
            defined_ += archived;
            wipe(archived);
            ++definedCount;
        }
        const std::optional<std::string> &url = r->url();
        const size_t urlSize = url ? url->size() : 0;
        if (out.size() - at < kRowRoom + urlSize) out.resize(std::max(out.size() * 2, at + kRowRoom + urlSize));
        char *p = out.data() + at;
        p = putNumberAt(p, number);
        p = putNumberAt(p, zigzag(r->score()));
        *p++ = url ? 1 : 0;
        if (url) {
            p = putNumberAt(p, urlSize);
            std::memcpy(p, url->data(), urlSize);
            p += urlSize;
        }
        at = static_cast<size_t>(p - out.data());
    }
    out.resize(at);
    if (definedCount > 0) {
        std::string items;
        putNumber(items, definedCount);
        out.replace(definedAt, 1, items);
        out.insert(definedAt + items.size(), defined_);
        letGoOfDefined();
    }
    forgetFirst_ = false;
    changesSeen_ = changesNow;
    return true;
}

// The results of one reply: one block holds them and the table of items they point into.
struct ReceivedItems::Block {
    std::shared_ptr<const std::vector<VaultItemPtr>> items;
    std::vector<SearchItemResult> results;  // destroyed before the table they point into
};

template <class Each>
std::shared_ptr<ReceivedItems::Block> ReceivedItems::read(std::string_view bytes, std::string &error, Each each) {
    Reader in(bytes);
    auto fail = [&error](std::string why) -> std::shared_ptr<Block> {
        error = "search rows: " + std::move(why);
        return nullptr;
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
    auto block = std::make_shared<Block>();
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
        std::string_view url;
        if (hasUrl == 1) {
            uint64_t length = 0;
            if (!in.number(length) || !in.bytes(length, url)) return fail("a truncated address");
        }
        each(block, block->results.emplace_back(SearchItemResult::InHeldList{}, items[n], static_cast<int>(s),
                                                hasUrl == 1 ? std::optional<std::string>(url) : std::nullopt));
    }
    if (in.left() != 0) return fail("bytes after the last row");
    return block;
}

std::optional<SearchItemResults> ReceivedItems::decode(std::string_view rows, std::string &error) {
    SearchItemResults results;
    auto block = read(rows, error, [&](const std::shared_ptr<Block> &b, const SearchItemResult &r) {
        if (results.empty()) results.reserve(b->results.capacity());
        results.emplace_back(b, &r);
    });
    if (!block) return std::nullopt;
    return results;
}

std::optional<archive::Array> ReceivedItems::decodeValues(std::string_view rows, std::string &error) {
    archive::Array values;
    auto block = read(rows, error, [&](const std::shared_ptr<Block> &b, const SearchItemResult &r) {
        if (values.empty()) values.reserve(b->results.capacity());
        values.emplace_back(std::shared_ptr<const archive::Codable>(b, &r));
    });
    if (!block) return std::nullopt;
    return values;
}

}  // namespace hearthcore::link
