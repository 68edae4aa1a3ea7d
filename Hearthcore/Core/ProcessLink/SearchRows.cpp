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

// The results of one reply: one block holds them and their items.
struct ResultBlock {
    std::vector<VaultItemPtr> items;
    std::vector<SearchItemResult> results;  // destroyed before the items they point into
};

}  // namespace

void SentItems::reset() {
    index_.clear();
    entries_.clear();
    free_.clear();
    forgetFirst_ = true;
}

std::optional<std::string> SentItems::encode(const SearchItemResults &results) {
    std::vector<const SearchItemResult *> list;
    list.reserve(results.size());
    for (const auto &r : results) list.push_back(r.get());
    return encode(list);
}

std::optional<std::string> SentItems::encode(const std::vector<const SearchItemResult *> &results) {
    std::string released;
    uint64_t releasedCount = 0;
    // Items that went since the last rows: their numbers are free, and the other end forgets them. An address in
    // the index is then always that of a live item, so a live item found there is the one that was sent.
    for (uint32_t n = 0; n < entries_.size(); ++n) {
        Entry &e = entries_[n];
        if (e.address == nullptr || !e.item.expired()) continue;
        index_.erase(e.address);
        e = Entry{};
        free_.push_back(n);
        putNumber(released, n);
        ++releasedCount;
    }
    std::string defined;
    uint64_t definedCount = 0;
    std::string rows;
    rows.reserve(results.size() * 4);
    for (const SearchItemResult *r : results) {
        const VaultItemPtr *item = r ? &r->item() : nullptr;
        if (item == nullptr || !*item) {
            reset();
            return std::nullopt;
        }
        const VaultItem *address = item->get();
        const uint64_t changes = changesOf(*address);
        uint32_t number;
        auto found = index_.find(address);
        if (found != index_.end() && !entries_[found->second].item.expired() &&
            entries_[found->second].changes == changes) {
            number = found->second;
        } else {
            if (found != index_.end()) {
                number = found->second;  // changed in place (or gone and its address taken): sent again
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
            entries_[number] = Entry{*item, address, changes};
            index_[address] = number;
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
    uint8_t version = 0, flags = 0;
    if (!in.byte(version) || version != kVersion) return fail("not a known version");
    if (!in.byte(flags) || (flags & ~kForgetFirst) != 0) return fail("unknown flags");
    if ((flags & kForgetFirst) != 0) {
        items_.clear();
        held_ = 0;
    }
    uint64_t count = 0;
    if (!in.count(count, 1)) return fail("a truncated list of released items");
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t n = 0;
        if (!in.number(n) || n >= items_.size() || !items_[n]) return fail("an item released that was never sent");
        items_[n].reset();
        --held_;
    }
    if (!in.count(count, 2)) return fail("a truncated list of items");
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t n = 0, length = 0;
        std::string_view archived;
        if (!in.number(n) || n > items_.size() || n >= kMaxRowItems) return fail("an item number out of order");
        if (!in.number(length) || !in.bytes(length, archived)) return fail("a truncated item");
        auto decoded = archive::unarchive<const VaultItem>(archived, vaultItemClasses());
        if (!decoded.ok() || !decoded.value) return fail("an item that does not decode: " + decoded.error);
        auto item = std::const_pointer_cast<VaultItem>(decoded.value);
        if (n == items_.size()) {
            items_.push_back(std::move(item));
            ++held_;
        } else {
            if (!items_[n]) ++held_;
            items_[n] = std::move(item);
        }
    }
    if (!in.count(count, 3)) return fail("a truncated list of rows");
    auto block = std::make_shared<ResultBlock>();
    block->items.reserve(count);
    std::vector<std::pair<int, std::optional<std::string>>> rows;
    rows.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t n = 0, score = 0;
        uint8_t hasUrl = 0;
        if (!in.number(n) || n >= items_.size() || !items_[n]) return fail("a row names an item never sent");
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
        block->items.push_back(items_[n]);
        rows.emplace_back(static_cast<int>(s), std::move(url));
    }
    if (in.left() != 0) return fail("bytes after the last row");
    block->results.reserve(rows.size());
    SearchItemResults results;
    results.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        block->results.emplace_back(SearchItemResult::InHeldList{}, block->items[i], rows[i].first,
                                    std::move(rows[i].second));
        results.emplace_back(block, &block->results.back());
    }
    return results;
}

}  // namespace hearthcore::link
