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

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/KeyedArchive.h"
#include "Hearthcore/Core/Foundation/SecretMemory.h"
#include "Hearthcore/Core/Model/SearchItemResult.h"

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

    // Appends the rows of `results` to `out`, with the items the other end does not have yet, and changes the
    // table as if the other end had read them. False when a result has no item or an item cannot be archived: the
    // table is then reset, and what was appended is wiped and taken off again. Whoever gets rows and does not send
    // them calls reset().
    bool encode(const std::vector<const SearchItemResult *> &results, SecretString &out);
    // The same, as bytes of their own; nothing where the above fails.
    std::optional<std::string> encode(const std::vector<const SearchItemResult *> &results);
    std::optional<std::string> encode(const SearchItemResults &results);
    // Forgets every item; the next rows tell the other end to forget them too.
    void reset();
    // The items the other end holds.
    size_t size() const { return entries_.size() - free_.size(); }
    // What the buffers reused from one reply to the next hold between replies: never more than a few items take.
    size_t keptBufferBytes() const { return defined_.capacity() + released_.capacity(); }
    static constexpr size_t kKeptBufferBytes = 64 * 1024;

private:
    // An item is told by its address and its owner, both read from the pointer: a row does not touch the item
    // itself, unless it crosses or some metadata in the process changed in place since the last rows.
    struct Entry {
        std::weak_ptr<const VaultItem> item;  // keeps the owner's control block, so no other item shares it
        const VaultItem *address = nullptr;   // nullptr: the number is free
        uint64_t changes = 0;                 // the metadata's change count when it was sent
    };
    template <class Bytes>
    bool write(const std::vector<const SearchItemResult *> &results, Bytes &out);
    // The number listed for the item at `address`, or nothing.
    std::optional<uint32_t> find(const VaultItem *address) const;
    void index(const VaultItem *address, uint32_t number);
    void reindex();
    // Whether `slots` slots hold `indexed` addresses.
    static bool roomFor(size_t indexed, size_t slots);
    // Frees the numbers of items that have gone, writing them to `released_`; how many.
    uint64_t sweep();

    std::chrono::steady_clock::duration sweepInterval_;
    std::optional<std::chrono::steady_clock::time_point> lastSweep_;
    std::vector<Entry> entries_;
    std::vector<uint32_t> free_;
    // Address to number, open addressing: a slot holds the address and number + 1 (0 for an empty slot).
    using Slot = std::pair<const VaultItem *, uint32_t>;
    std::vector<Slot> slots_;
    size_t indexed_ = 0;
    bool forgetFirst_ = false;
    // VaultItemMetadata::changesInProcess() when the last rows were written; nothing before the first.
    std::optional<uint64_t> changesSeen_;
    // Reused from one reply to the next while it is small.
    std::string released_;
    // The archives of the items a reply carries in full: their texts are secret, so every buffer it grows
    // through is wiped when let go. Kept from one reply to the next only while it is small.
    SecretString defined_;
    void letGoOfDefined();
    void letGoOfReleased();
};

// The reading end's table.
class HEARTHCORE_EXPORT ReceivedItems {
public:
    // The results the rows hold, their items decoded as the item classes, as a result's own archive decodes its
    // item; nothing, with the reason in `error`, for bytes outside the form. The results lie in one block, which
    // also keeps the table of items they point into.
    std::optional<SearchItemResults> decode(std::string_view rows, std::string &error);
    // The same results as the values of a reply's list.
    std::optional<archive::Array> decodeValues(std::string_view rows, std::string &error);
    size_t size() const { return held_; }

private:
    struct Block;
    // Calls `each` with the block and every result as it is read.
    template <class Each>
    std::shared_ptr<Block> read(std::string_view rows, std::string &error, Each each);

    // The table, shared with the results read while it stood; a change to a shared table is made to a copy.
    std::shared_ptr<std::vector<VaultItemPtr>> items_ = std::make_shared<std::vector<VaultItemPtr>>();
    size_t held_ = 0;
};

}  // namespace hearthcore::link
