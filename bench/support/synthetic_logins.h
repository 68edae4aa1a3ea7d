// A synthetic vault of logins for the benchmarks: varied titles of one to three words, sites on several suffixes and
// sub-domains, usernames of names and numbers, some with a login address of their own; from a fixed seed, so every
// program measures the same items.
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/Model/LoginItem.h"

namespace qlbench {

using namespace hearthcore;

inline const std::vector<std::string> kWords{
    "north", "river",  "stone",  "maple",  "cedar",  "harbor", "pixel",  "orbit",  "lumen",  "quartz", "willow",
    "ember", "summit", "nova",   "falcon", "meadow", "copper", "atlas",  "zephyr", "tundra", "coral",  "echo",
    "delta", "sierra", "aurora", "bistro", "garden", "market", "travel", "bank",   "mail",   "cloud",  "photo",
    "music", "games",  "news",   "forum",  "shop",   "school", "health", "energy", "design", "studio", "labs",
    "works", "media",  "café",   "bücher", "straße", "crédit", "öko",    "zürich", "kyoto",  "oslo",   "lima"};
inline const std::vector<std::string> kSuffixes{"com", "org",    "net", "io", "de", "co.uk",
                                                "fr",  "com.au", "nl",  "es", "ch"};
inline const std::vector<std::string> kSubdomains{"www.", "", "login.", "accounts.", "my.", "secure."};
inline const std::vector<std::string> kFirstNames{"ana",  "ben", "chloe", "dmitri", "emma",  "farid", "grace", "hiro",
                                                  "ines", "jon", "kai",   "lena",   "mateo", "nora",  "omar",  "priya"};
inline const std::vector<std::string> kMailHosts{"mail.example", "post.example.org", "inbox.example.net"};

inline std::string ascii(const std::string &word) {
    std::string out;
    for (unsigned char c : word) out.push_back(c < 0x80 ? static_cast<char>(c) : 'x');
    return out;
}

inline std::string capitalised(std::string word) {
    if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
    return word;
}

struct Synthetic {
    std::vector<VaultItemPtr> items;
    std::vector<std::string> hosts;  // the website host of each item
};

// `count` logins from a fixed seed: titles of one to three words, sites on several suffixes and sub-domains,
// usernames of names and numbers; some with a login address of their own.
inline Synthetic syntheticLogins(int count, const EncryptedContentPtr &content) {
    std::mt19937 random(20261219);
    auto pick = [&](const std::vector<std::string> &from) -> const std::string & {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    };
    Synthetic out;
    out.items.reserve(static_cast<std::size_t>(count));
    char uuid[40];
    for (int i = 0; i < count; ++i) {
        const std::string &a = pick(kWords);
        const std::string &b = pick(kWords);
        std::string name = capitalised(a) + " " + capitalised(b);
        if (i % 3 == 0) name.append(" ").append(std::to_string(i % 977));
        if (i % 11 == 0) name = capitalised(pick(kWords)) + " " + name;
        const std::string domain =
            ascii(a) + ascii(b) + (i % 4 == 0 ? std::to_string(i % 1000) : "") + "." + pick(kSuffixes);
        const std::string host = pick(kSubdomains) + domain;
        const std::string user =
            pick(kFirstNames) + "." + ascii(pick(kWords)) + std::to_string(i % 100) + "@" + pick(kMailHosts);
        std::optional<std::string> loginUrl;
        if (i % 5 == 0) loginUrl = "https://login." + domain + "/signin?next=%2Faccount";
        const Date created(
            std::chrono::duration<double>(1.6e9 + std::uniform_int_distribution<int>(0, 1 << 26)(random)));
        const Date updated =
            created + std::chrono::duration<double>(std::uniform_int_distribution<int>(0, 1 << 20)(random));
        std::optional<Date> filled;
        if (i % 4 == 1) filled = updated + std::chrono::duration<double>(i % 7919);
        auto metadata = std::make_shared<LoginItemMetadata>(name, user, "https://" + host + "/", loginUrl, created,
                                                            updated, filled);
        std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012d", i);
        Json dict = {{"uuid", uuid},
                     {"vaultUuid", "BENCH-VAULT"},
                     {"itemUuid", std::string(uuid) + "-I"},
                     {"keyGenerator", std::string(uuid) + "-KG"}};
        out.items.push_back(LoginItem::fromDictionary(metadata, content, dict));
        out.hosts.push_back(host);
    }
    return out;
}

}  // namespace qlbench
