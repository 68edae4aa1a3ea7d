#include "Hearthcore/Core/WebService/SyncListsReply.h"

#include <nlohmann/json.hpp>

namespace hearthcore {

namespace {

// Builds the lists from the parser's events; any event out of the expected form stops the parse.
class SyncListsReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit SyncListsReader(const std::string &vaultUuid) : vaultUuid_(vaultUuid) {}

    bool complete() const { return where_ == Where::done && seenItems_ && seenDeleted_; }
    SyncVaultResponse take() { return std::move(out_); }

    bool null() override { return scalar(nullptr, nullptr); }
    bool boolean(bool value) override { return scalar(nullptr, &value); }
    bool number_integer(number_integer_t) override { return scalar(nullptr, nullptr); }
    bool number_unsigned(number_unsigned_t) override { return scalar(nullptr, nullptr); }
    bool number_float(number_float_t, const string_t &) override { return scalar(nullptr, nullptr); }
    bool string(string_t &value) override { return scalar(&value, nullptr); }
    bool binary(binary_t &) override { return false; }

    bool start_object(std::size_t) override {
        if (skip_ > 0) return ++skip_, true;
        switch (where_) {
            case Where::start:
                where_ = Where::root;
                return true;
            case Where::root:
                if (pending_ != Slot::other) return false;  // a list that is not a list
                return skipValue();
            case Where::itemsList:
                where_ = Where::itemEntry;
                entry_ = Entry{};
                return true;
            case Where::deletedList:
                where_ = Where::deletedEntry;
                entry_ = Entry{};
                return true;
            case Where::itemEntry:
            case Where::deletedEntry:
                return entryContainer();
            case Where::done:
                return false;
        }
        return false;
    }
    bool end_object() override {
        if (skip_ > 0) return --skip_, true;
        switch (where_) {
            case Where::root:
                where_ = Where::done;
                return true;
            case Where::itemEntry:
                if (!entry_.uuid || out_.itemsList.size() >= kMaxSyncEntries) return false;
                out_.itemsList.push_back({std::move(*entry_.uuid), entry_.reveal});
                where_ = Where::itemsList;
                return true;
            case Where::deletedEntry:
                if (!entry_.uuid || out_.deleteList.size() >= kMaxSyncEntries) return false;
                out_.deleteList.push_back({std::move(*entry_.uuid), vaultUuid_});
                where_ = Where::deletedList;
                return true;
            default:
                return false;
        }
    }
    bool start_array(std::size_t) override {
        if (skip_ > 0) return ++skip_, true;
        switch (where_) {
            case Where::root:
                if (pending_ == Slot::items) {
                    if (seenItems_) return false;
                    seenItems_ = true;
                    where_ = Where::itemsList;
                    return true;
                }
                if (pending_ == Slot::deleted) {
                    if (seenDeleted_) return false;
                    seenDeleted_ = true;
                    where_ = Where::deletedList;
                    return true;
                }
                return skipValue();
            case Where::itemEntry:
            case Where::deletedEntry:
                return entryContainer();
            default:
                return false;  // a reply or an entry that is not an object
        }
    }
    bool end_array() override {
        if (skip_ > 0) return --skip_, true;
        if (where_ != Where::itemsList && where_ != Where::deletedList) return false;
        where_ = Where::root;
        return true;
    }
    bool key(string_t &name) override {
        if (skip_ > 0) return true;
        if (where_ == Where::root) {
            pending_ = name == "vaultItems" ? Slot::items : name == "deletedVaultItems" ? Slot::deleted : Slot::other;
        } else if (where_ == Where::itemEntry || where_ == Where::deletedEntry) {
            pending_ = name == "uuid"                                             ? Slot::uuid
                       : name == "shouldBeRevealed" && where_ == Where::itemEntry ? Slot::reveal
                                                                                  : Slot::other;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    enum class Where { start, root, itemsList, deletedList, itemEntry, deletedEntry, done };
    enum class Slot { other, items, deleted, uuid, reveal };
    struct Entry {
        std::optional<std::string> uuid;
        bool reveal = true;
    };

    bool scalar(std::string *text, const bool *flag) {
        if (skip_ > 0) return true;
        switch (where_) {
            case Where::root:
                return pending_ == Slot::other;
            case Where::itemEntry:
            case Where::deletedEntry:
                if (pending_ == Slot::uuid) {
                    if (text == nullptr) return false;
                    entry_.uuid = std::move(*text);
                } else if (pending_ == Slot::reveal) {
                    entry_.reveal = flag == nullptr || *flag;
                }
                return true;
            default:
                return false;
        }
    }
    // An object or a list as the value of an entry's key: only "uuid" cannot be one.
    bool entryContainer() {
        if (pending_ == Slot::uuid) return false;
        if (pending_ == Slot::reveal) entry_.reveal = true;
        return skipValue();
    }
    bool skipValue() {
        skip_ = 1;
        return true;
    }

    const std::string &vaultUuid_;
    SyncVaultResponse out_;
    Where where_ = Where::start;
    Slot pending_ = Slot::other;
    Entry entry_;
    std::size_t skip_ = 0;
    bool seenItems_ = false;
    bool seenDeleted_ = false;
};

}  // namespace

std::optional<SyncVaultResponse> readSyncLists(std::string_view text, const std::string &vaultUuid) {
    if (text.size() > kMaxSyncListBytes) return std::nullopt;
    SyncListsReader reader(vaultUuid);
    if (!nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, /*strict=*/true,
                                   /*ignore_comments=*/false))
        return std::nullopt;
    if (!reader.complete()) return std::nullopt;
    return reader.take();
}

}  // namespace hearthcore
