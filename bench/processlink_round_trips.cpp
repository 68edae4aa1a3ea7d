// Round trips over the process link's socket between two ends in this process: `getVaultStatus:` (a small call;
// target under 100 µs) and `getVaultItems:` answered with 1,000 logins, each with its metadata and encrypted
// content, decoded under the app's classes.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Core/Foundation/Constants.h"
#include "Core/Model/LoginItem.h"
#include "Core/ProcessLink/LinkConnection.h"
#include "Core/ProcessLink/LinkModels.h"
#include "support/goals.h"

namespace {

using namespace hearthcore;
using namespace hearthcore::link;
using archive::Value;

struct Fixture {
    Fixture() {
        registerLinkClasses();
        std::string pattern = (std::filesystem::temp_directory_path() / "ql-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        archive::Array items;
        for (int i = 0; i < 1000; ++i) {
            const std::string n = std::to_string(i);
            auto metadata =
                std::make_shared<LoginItemMetadata>("Site " + n, "user" + n + "@mail.example", "site" + n + ".example",
                                                    "https://site" + n + ".example/login");
            auto content = std::make_shared<EncryptedContent>(
                R"({"ciphertext":"Q2lwaGVydGV4dCBvZiBhIGxvZ2luIGl0ZW0gb2Ygc29tZSBsZW5ndGg=","nonce":"bm9uY2Vub25jZW5vbmNlbm9uY2U="})");
            items.emplace_back(std::make_shared<LoginItem>("V", "I" + n, "K", nullptr, metadata, content));
        }
        vault = Value(std::move(items));
        auto exports = std::make_shared<Exports>(agentProtocol());
        exports->on("getVaultStatus:", [](const Values &) { return Future<Values>::succeeded({int64_t(2)}); });
        exports->on("getVaultItems:", [this](const Values &) { return Future<Values>::succeeded({vault}); });
        auto self = std::filesystem::read_symlink("/proc/self/exe");
        LinkListener::Config config;
        config.path = socketPath(folder, helperBundleID);
        config.check = peerRunning(::getuid(), {self});
        config.exports = exports;
        config.remote = &clientAgentProtocol();
        std::string error;
        listener = LinkListener::start(std::move(config), error);
        auto callbacks = std::make_shared<Exports>(clientAgentProtocol(), SerialQueue::create("callbacks"));
        client = std::make_unique<LinkClient>(socketPath(folder, helperBundleID), peerRunning(::getuid(), {self}),
                                              callbacks, agentProtocol());
        if (!listener || !client->connect(error)) throw std::runtime_error(error);
    }
    ~Fixture() {
        client.reset();
        listener.reset();
        std::filesystem::remove_all(folder);
    }

    std::filesystem::path folder;
    Value vault;
    std::unique_ptr<LinkListener> listener;
    std::unique_ptr<LinkClient> client;
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

void roundTrip(benchmark::State &state, const char *selector) {
    auto &f = fixture();
    for (auto _ : state) {
        auto result = f.client->call(selector, {}).wait(std::chrono::seconds(60));
        if (!result || !result->isSuccess()) {
            state.SkipWithError("the call failed");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
}

void BM_GetVaultStatus(benchmark::State &state) {
    roundTrip(state, "getVaultStatus:");
}
void BM_GetVaultItems1000(benchmark::State &state) {
    roundTrip(state, "getVaultItems:");
}

BENCHMARK(BM_GetVaultStatus)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetVaultItems1000)->Unit(benchmark::kMillisecond);

}  // namespace

QLBENCH_MAIN();
