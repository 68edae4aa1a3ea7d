#include "Hearthcore/Core/WebService/AccountReplies.h"

#include "Hearthcore/Core/Foundation/Log.h"

namespace hearthcore {

namespace {

std::optional<std::string> textOf(const nlohmann::json &object, const char *name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::int32_t> boundedInt(const nlohmann::json &object, const char *name, std::int32_t lowest,
                                       std::int32_t highest) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(highest)) return std::nullopt;
    const auto value = it->get<std::int64_t>();
    if (value < lowest || value > highest) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::optional<Json> readKeySet(const nlohmann::json &reply) {
    if (!reply.is_object()) return std::nullopt;
    auto has = [&](const char *name, bool text) {
        auto it = reply.find(name);
        return it != reply.end() && (text ? it->is_string() : it->is_object());
    };
    if (!has("pk", true) || !has("skencrypted", false) || !has("symencrypted", false) || !has("work_factors", false))
        return std::nullopt;
    return Json(reply);
}

std::optional<SecretText> readLoginToken(const nlohmann::json &reply) {
    if (!reply.is_string()) return std::nullopt;
    return SecretText(reply.get_ref<const std::string &>());
}

std::optional<std::vector<std::shared_ptr<Vault>>> readVaultList(const nlohmann::json &reply, std::size_t maxVaults) {
    if (!reply.is_array() || reply.empty() || !reply.front().is_object()) return std::nullopt;
    auto it = reply.front().find("vaults");
    if (it == reply.front().end() || !it->is_array() || it->size() > maxVaults) return std::nullopt;
    std::vector<std::shared_ptr<Vault>> out;
    out.reserve(it->size());
    for (const auto &entry : *it) {
        auto vault = Vault::instanceFromDictionary(Json(entry));
        if (!vault) return std::nullopt;
        out.push_back(std::move(vault));
    }
    return out;
}

std::optional<SrpChallenge> readSrpChallenge(const nlohmann::json &reply, const SrpWorkBounds &bounds) {
    if (!reply.is_object()) return std::nullopt;
    auto b = textOf(reply, "B");
    auto salt = textOf(reply, "salt_srp");
    auto deviceId = textOf(reply, "device_id");
    auto saltSlowHash = textOf(reply, "salt_slow_hash");
    auto factors = reply.find("work_factors");
    if (!b || !salt || !deviceId || !saltSlowHash || factors == reply.end() || !factors->is_object()) {
        QL_LOG_ERROR("loginInit response invalid");
        return std::nullopt;
    }
    auto ops = boundedInt(*factors, "opslimit", bounds.lowestOps, bounds.highestOps);
    auto mem = boundedInt(*factors, "memlimit", bounds.lowestMem, bounds.highestMem);
    if (!ops || !mem) {
        QL_LOG_ERROR("loginInit work factors out of bounds");
        return std::nullopt;
    }
    return SrpChallenge{std::move(*b), std::move(*salt), std::move(*deviceId), std::move(*saltSlowHash), *ops, *mem};
}

}  // namespace hearthcore
