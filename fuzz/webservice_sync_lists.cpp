// The reader of a vault's sync lists, fed what a server could send. What it accepts must hold every entry of
// both lists, each with its item's identifier.
#include "Core/Foundation/JsonHelpers.h"
#include "Core/WebService/SyncListsReply.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace hearthcore;
    auto json = JsonHelpers::jsonValueFrom(fuzzing::view(data, size));
    if (!json) return 0;
    const nlohmann::json reply = nlohmann::json::parse(json->dump(), nullptr, false);
    const auto lists = readSyncLists(reply, "vault");
    if (lists) {
        if (lists->itemsList.size() != reply["vaultItems"].size() ||
            lists->deleteList.size() != reply["deletedVaultItems"].size()) {
            __builtin_trap();  // an entry vanished without a trace
        }
    }
    return 0;
}
