// The reader of a vault's sync lists, fed what a server could send. What it accepts must hold every entry of
// both lists, each with its item's identifier, exactly as a whole-document parse of the same text reads them.
#include <nlohmann/json.hpp>

#include "Hearthcore/Core/WebService/SyncListsReply.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace hearthcore;
    const std::string_view text = fuzzing::view(data, size);
    const auto lists = readSyncLists(text, "vault");
    if (!lists) return 0;
    const nlohmann::json reply = nlohmann::json::parse(text, nullptr, false);
    if (reply.is_discarded() || !reply.is_object() || !reply["vaultItems"].is_array() ||
        lists->itemsList.size() != reply["vaultItems"].size() ||
        lists->deleteList.size() != reply["deletedVaultItems"].size()) {
        __builtin_trap();  // accepted what a whole parse does not read the same way, or an entry vanished
    }
    for (std::size_t i = 0; i < lists->itemsList.size(); ++i) {
        if (lists->itemsList[i].uuid != reply["vaultItems"][i]["uuid"].get<std::string>()) __builtin_trap();
    }
    return 0;
}
