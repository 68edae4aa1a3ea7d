// The readers of the account replies a server sends: the key set, the login token, the list of vaults and the
// challenge of a login's first step. Each takes the reply's JSON and gives what the call hands on, or nothing
// for a reply of another form; none trusts a size, a count or a work factor the server chose beyond its bound.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/Model/Vault.h"
#include "Hearthcore/Core/WebService/SecretText.h"

namespace hearthcore {

// A key set: an object with the public key "pk" (a text) and the objects "skencrypted", "symencrypted" and
// "work_factors".
HEARTHCORE_EXPORT std::optional<Json> readKeySet(const nlohmann::json &reply);

// A login token: the reply is one JSON text.
HEARTHCORE_EXPORT std::optional<SecretText> readLoginToken(const nlohmann::json &reply);

// The vaults of a "/groups" reply: a list whose first element is an object with the list "vaults", of at most
// `maxVaults` vaults, every one of which must read (a vault the reply cannot describe is no vault to sync).
HEARTHCORE_EXPORT std::optional<std::vector<std::shared_ptr<Vault>>> readVaultList(const nlohmann::json &reply,
                                                                                   std::size_t maxVaults);

// The server's half of a login's first step.
struct HEARTHCORE_EXPORT SrpChallenge {
    std::string b;
    std::string salt;
    std::string deviceId;
    std::string saltSlowHash;
    std::int32_t opsLimit = 0;
    std::int32_t memLimit = 0;
};

// The texts "B", "salt_srp", "device_id", "salt_slow_hash" and the object "work_factors" with the integers
// "opslimit" and "memlimit", each within [lowest, highest] of its kind: the server chooses the work of the slow
// hash, but never weaker than a sign-up's nor so large that it would exhaust the machine.
struct SrpWorkBounds {
    std::int32_t lowestOps, highestOps, lowestMem, highestMem;
};
HEARTHCORE_EXPORT std::optional<SrpChallenge> readSrpChallenge(const nlohmann::json &reply,
                                                               const SrpWorkBounds &bounds);

}  // namespace hearthcore
