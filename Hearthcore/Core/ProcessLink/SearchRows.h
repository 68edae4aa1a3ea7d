// Search results in compact rows: how a list of search results crosses the process link.
//
// Each connection keeps a table of the items it has sent (the helper's end) or received (the app's end) under
// small numbers. A row names its item by number, so an item crosses in full, as its archive, only the first time
// a search finds it, and again when it was changed in place since. A reply also names the numbers of sent items
// that have gone on the sending side, which the receiving end then forgets: the receiving table never holds
// more than the sender's live items. Replies are read in the order they were written, so both tables agree.
//
// Layout (numbers as unsigned LEB128, at most 10 bytes each):
//   version 1, flags (bit 0: forget every item first),
//   count of released numbers, the numbers,
//   count of items, for each: its number, the length of its archive, the archive,
//   count of rows, for each: the item's number, the score (zigzag), 0 or 1 for an address, [its length, bytes].
//
// The reading end refuses anything outside this form (a number it has no item for, an item number past the next
// free one, counts larger than the bytes that could hold them, a score outside int, a truncated field, bytes
// left over) with a message, spending no memory beyond what the bytes hold. A refused reply leaves the table in
// no known state: the connection that reads it ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "Core/Foundation/Export.h"
#include "Core/Foundation/KeyedArchive.h"
#include "Core/Model/SearchItemResult.h"

namespace hearthcore::link {

// Item numbers stay below this on both ends.
inline constexpr uint32_t kMaxRowItems = 1u << 22;

// The search result `o` holds, or nullptr: told by its type alone, as lists of results run to thousands.
inline const SearchItemResult *asSearchResult(const std::shared_ptr<const archive::Codable> &o) {
    const archive::Codable *held = o.get();
    return held && typeid(*held) == typeid(SearchItemResult) ? static_cast<const SearchItemResult *>(held) : nullptr;
}

// The sending end's table.
class HEARTHCORE_EXPORT SentItems {
public:
    // Items gone on this end are looked for at most once per `sweepSeconds`, so that a burst of searches does not
    // walk the whole table each time; the other end then forgets them with the next rows.
    explicit SentItems(double sweepSeconds = 1.0);

    // The rows of `results`, with the items the other end does not have yet, and the table changed as if the
    // other end had read them; nothing when a result has no item or an item cannot be archived (the table is
    // then reset). Whoever gets rows and does not send them calls reset().
    std::optional<std::string> encode(const std::vector<const SearchItemResult *> &results);
    std::optional<std::string> encode(const SearchItemResults &results);
    // Forgets every item; the next rows tell the other end to forget them too.
    void reset();
    // The items the other end holds.
    size_t size() const { return entries_.size() - free_.size(); }

private:
    struct Entry {
        std::weak_ptr<const VaultItem> item;
        uint64_t serial = 0;   // 0: the number is free
        uint64_t changes = 0;  // the metadata's change count when it was sent
    };
    // The number of the item with `serial`, or nothing.
    std::optional<uint32_t> find(uint64_t serial) const;
    void index(uint64_t serial, uint32_t number);
    void reindex();
    // Frees the numbers of items that have gone, writing them to `released`; how many.
    uint64_t sweep(std::string &released);

    std::chrono::steady_clock::duration sweepInterval_;
    std::optional<std::chrono::steady_clock::time_point> lastSweep_;
    std::vector<Entry> entries_;
    std::vector<uint32_t> free_;
    // Serial to number, open addressing: a slot holds the serial and number + 1 (0 for an empty slot).
    std::vector<std::pair<uint64_t, uint32_t>> slots_;
    size_t indexed_ = 0;
    bool forgetFirst_ = false;
};

// The reading end's table.
class HEARTHCORE_EXPORT ReceivedItems {
public:
    // The results the rows hold, their items decoded as the item classes, as a result's own archive decodes its
    // item; nothing, with the reason in `error`, for bytes outside the form.
    std::optional<SearchItemResults> decode(std::string_view rows, std::string &error);
    size_t size() const { return held_; }

private:
    // The table, shared with the results read while it stood; a change to a shared table is made to a copy.
    std::shared_ptr<std::vector<VaultItemPtr>> items_ = std::make_shared<std::vector<VaultItemPtr>>();
    size_t held_ = 0;
};

}  // namespace hearthcore::link
