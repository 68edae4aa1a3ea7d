#include "Core/WebService/SyncListsReply.h"

namespace hearthcore {

namespace {

const nlohmann::json *listOf(const nlohmann::json &reply, const char *name) {
    auto it = reply.find(name);
    return it != reply.end() && it->is_array() && it->size() <= kMaxSyncEntries ? &*it : nullptr;
}

const std::string *uuidOf(const nlohmann::json &entry) {
    if (!entry.is_object()) return nullptr;
    auto it = entry.find("uuid");
    return it != entry.end() && it->is_string() ? it->get_ptr<const std::string *>() : nullptr;
}

}  // namespace

std::optional<SyncVaultResponse> readSyncLists(const nlohmann::json &reply, const std::string &vaultUuid) {
    if (!reply.is_object()) return std::nullopt;
    const nlohmann::json *items = listOf(reply, "vaultItems");
    const nlohmann::json *deleted = listOf(reply, "deletedVaultItems");
    if (items == nullptr || deleted == nullptr) return std::nullopt;
    SyncVaultResponse out;
    out.itemsList.reserve(items->size());
    for (const auto &entry : *items) {
        const std::string *uuid = uuidOf(entry);
        if (uuid == nullptr) return std::nullopt;
        auto reveal = entry.find("shouldBeRevealed");
        out.itemsList.push_back({*uuid, reveal == entry.end() || !reveal->is_boolean() || reveal->get<bool>()});
    }
    out.deleteList.reserve(deleted->size());
    for (const auto &entry : *deleted) {
        const std::string *uuid = uuidOf(entry);
        if (uuid == nullptr) return std::nullopt;
        out.deleteList.push_back({*uuid, vaultUuid});
    }
    return out;
}

}  // namespace hearthcore
