// Registrable domains of 10,000 real-looking hosts under the full Debian public suffix list: the crypto core's
// get_host_root beside libpsl's psl_registrable_domain, on the same hosts and the same list file. Goal: no slower than
// libpsl, measured side by side.
#include <benchmark/benchmark.h>
#include <libpsl.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/support/goals.h"
#include "keyloom.h"

namespace {

const char kList[] = "/usr/share/publicsuffix/public_suffix_list.dat";

struct ListRules {
    std::vector<std::string> icann, private_rules;
};

ListRules read_rules() {
    ListRules rules;
    std::ifstream in(kList);
    std::string line;
    int section = 0;
    while (std::getline(in, line)) {
        if (line.find("BEGIN ICANN DOMAINS") != std::string::npos) section = 1;
        if (line.find("BEGIN PRIVATE DOMAINS") != std::string::npos) section = 2;
        if (section == 0 || line.empty() || line.rfind("//", 0) == 0) continue;
        std::string rule = line.substr(0, line.find_first_of(" \t\r"));
        if (rule[0] == '!') rule.erase(0, 1);
        for (size_t p; (p = rule.find('*')) != std::string::npos;) rule.replace(p, 1, "region");
        // Hosts are given as a URL parser hands them over: ASCII, so Unicode rules are left out.
        bool ascii = true;
        for (unsigned char c : rule) ascii = ascii && c < 0x80;
        if (ascii) (section == 1 ? rules.icann : rules.private_rules).push_back(rule);
    }
    return rules;
}

// Half under the most common suffixes, the rest under any rule of the list (a fifth of them private ones),
// with one to three labels in front.
const std::vector<std::string> &hosts() {
    static const std::vector<std::string> list = [] {
        const ListRules rules = read_rules();
        const std::vector<std::string> common = {"com",    "org",   "net", "de",     "co.uk", "io",   "fr",  "nl",
                                                 "com.au", "co.jp", "ru",  "com.br", "it",    "es",   "ca",  "pl",
                                                 "in",     "edu",   "gov", "ch",     "se",    "info", "app", "dev"};
        const std::vector<std::string> front = {"www",    "mail", "login", "shop",   "app", "api",    "accounts",
                                                "secure", "m",    "cdn",   "static", "my",  "portal", "auth"};
        const std::vector<std::string> names = {"example", "acme",      "northwind", "contoso",  "fabrikam", "globex",
                                                "initech", "umbrella",  "hooli",     "vandelay", "wayne",    "stark",
                                                "tyrell",  "cyberdyne", "soylent",   "wonka"};
        std::mt19937 rng(20261218);
        auto pick = [&](const std::vector<std::string> &v) -> const std::string & {
            return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)];
        };
        std::vector<std::string> out;
        for (int i = 0; i < 10000; ++i) {
            const int kind = static_cast<int>(rng() % 10);
            const std::string &suffix = kind < 5   ? pick(common)
                                        : kind < 9 ? pick(rules.icann)
                                                   : pick(rules.private_rules);
            std::string host = pick(names) + std::to_string(rng() % 1000) + "." + suffix;
            for (unsigned extra = rng() % 3; extra > 0; --extra) host = pick(front) + "." + host;
            out.push_back(host);
        }
        return out;
    }();
    return list;
}

psl_ctx_t *libpsl_list() {
    static psl_ctx_t *ctx = psl_load_file(kList);
    return ctx;
}

void load_core_list() {
    static const bool loaded = [] {
        initialise_library();
        ExternalResult r = initialise_public_suffix_list(kList);
        const bool ok = r.status == 200;
        free_string(r.body);
        return ok;
    }();
    if (!loaded) std::abort();
}

void BM_KeyloomGetHostRoot(benchmark::State &state) {
    load_core_list();
    const auto &h = hosts();
    size_t i = 0;
    for (auto _ : state) {
        ExternalResult r = get_host_root(h[i].c_str());
        benchmark::DoNotOptimize(r.status);
        std::free(r.body);
        if (++i == h.size()) i = 0;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_KeyloomGetHostRoot);

void BM_LibpslRegistrableDomain(benchmark::State &state) {
    psl_ctx_t *psl = libpsl_list();
    if (psl == nullptr) {
        state.SkipWithError("libpsl could not load the list");
        return;
    }
    const auto &h = hosts();
    size_t i = 0;
    for (auto _ : state) {
        const char *root = psl_registrable_domain(psl, h[i].c_str());
        benchmark::DoNotOptimize(root);
        if (++i == h.size()) i = 0;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_LibpslRegistrableDomain);

// The two side by side over the same hosts, batches of a thousand taking turns: the goal's figure.
void BM_KeyloomBesideLibpsl(benchmark::State &state) {
    load_core_list();
    psl_ctx_t *psl = libpsl_list();
    if (psl == nullptr) return state.SkipWithError("libpsl could not load the list");
    const auto &h = hosts();
    size_t ours = 0, theirs = 0;
    qlbench::sideBySide(
        state, 1000,
        [&] {
            ExternalResult r = get_host_root(h[ours].c_str());
            benchmark::DoNotOptimize(r.status);
            std::free(r.body);
            if (++ours == h.size()) ours = 0;
            return true;
        },
        [&] {
            const char *root = psl_registrable_domain(psl, h[theirs].c_str());
            benchmark::DoNotOptimize(root);
            if (++theirs == h.size()) theirs = 0;
            return true;
        });
}
BENCHMARK(BM_KeyloomBesideLibpsl)->UseManualTime()->MinTime(qlbench::minTime(1.0));

// How many of the hosts get the same root (or the same absence of one) from both.
void report_agreement() {
    load_core_list();
    size_t same = 0;
    const auto &h = hosts();
    for (const auto &host : h) {
        ExternalResult r = get_host_root(host.c_str());
        const char *theirs = psl_registrable_domain(libpsl_list(), host.c_str());
        const bool equal = r.status == 200 ? (theirs != nullptr && std::string(r.body) == theirs) : theirs == nullptr;
        if (equal) {
            ++same;
        } else if (std::getenv("HOST_ROOT_SHOW_DIFFERENCES")) {
            std::fprintf(stderr, "%s: %d %s / %s\n", host.c_str(), r.status, r.body, theirs ? theirs : "(none)");
        }
        std::free(r.body);
    }
    std::printf("hosts: %zu, same root from both: %zu\n", h.size(), same);
}

}  // namespace

QLBENCH_SIDE_BY_SIDE_GOAL("get_host_root vs libpsl's psl_registrable_domain, side by side",
                          "BM_KeyloomBesideLibpsl/min_time:1.000/manual_time", 1.0);

int main(int argc, char **argv) {
    return qlbench::runMain(argc, argv, report_agreement);
}
