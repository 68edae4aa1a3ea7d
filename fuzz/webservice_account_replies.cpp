// The account replies a server could send, the first byte choosing the reader and the rest the reply's JSON:
// the key set, the login token, the list of vaults and the challenge of a login's first step. What a reader
// takes holds what it promises.
#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/WebService/AccountReplies.h"
#include "Hearthcore/Core/WebService/SRPAuthService.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace hearthcore;
    static const bool quiet = (log()->set_level(spdlog::level::off), true);
    (void)quiet;
    if (size == 0) return 0;
    auto json = JsonHelpers::jsonValueFrom(fuzzing::view(data + 1, size - 1));
    if (!json) return 0;
    const nlohmann::json reply(*json);
    switch (data[0] % 4) {
        case 0:
            if (auto keys = readKeySet(reply); keys && !(*keys)["pk"].is_string()) __builtin_trap();
            break;
        case 1:
            if (auto token = readLoginToken(reply); token && !reply.is_string()) __builtin_trap();
            break;
        case 2:
            if (auto vaults = readVaultList(reply, 1024); vaults && vaults->size() != reply[0]["vaults"].size())
                __builtin_trap();
            break;
        default: {
            constexpr SrpWorkBounds bounds{SRPAuthServiceImpl::kSignUpOpsLimit, SRPAuthServiceImpl::kMaxOpsLimit,
                                           SRPAuthServiceImpl::kSignUpMemLimit, SRPAuthServiceImpl::kMaxMemLimit};
            auto challenge = readSrpChallenge(reply, bounds);
            if (challenge && (challenge->opsLimit < bounds.lowestOps || challenge->opsLimit > bounds.highestOps ||
                              challenge->memLimit < bounds.lowestMem || challenge->memLimit > bounds.highestMem))
                __builtin_trap();
        }
    }
    return 0;
}
