// The helper program itself, run as a child process over a vault of 1,000 or 10,000 logins in a private set of XDG
// folders (the file keychain; the web service on a loopback port where nothing answers):
//   BM_HelperIdleAfterUnlock    its resident memory (counter rss_MB; peak_MB, and anon_MB apart from file_MB) once
//                               the vault is unlocked over the process link, its items listed once, the sync
//                               attempt over and the helper settled; goal below 40 MB at 10,000
//   BM_CallsWithAStalledPeer    getVaultStatus: calls per second (counter calls_per_s) over seven connections
//                               while an eighth connection sends calls and never reads a byte of the replies
//
// The helper admits only the app program beside its own, so this program copies the helper into a folder of its
// own and runs itself from that folder under the app's name.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Hearthcore/Core/Catalogue/ServiceCatalogue.h"
#include "Hearthcore/Core/Encryption/EncryptionService.h"
#include "Hearthcore/Core/Foundation/Constants.h"
#include "Hearthcore/Core/ProcessLink/LinkConnection.h"
#include "Hearthcore/Core/ProcessLink/LinkFrame.h"
#include "Hearthcore/Core/ProcessLink/LinkModels.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Core/Storage/VaultService.h"
#include "Hearthcore/Core/Storage/VaultServiceImpl.h"
#include "Hearthcore/Core/WebService/AccountInfoService.h"
#include "bench/support/goals.h"
#include "bench/support/helper_process.h"
#include "bench/support/synthetic_logins.h"

namespace {

namespace fs = std::filesystem;
using namespace hearthcore;
using namespace hearthcore::link;
using archive::Value;

constexpr const char *kPassword = "correct horse battery";

template <class T>
bool settle(const Future<T> &f, int seconds = 300) {
    const auto r = f.wait(std::chrono::seconds(seconds));
    return r && r->isSuccess();
}

// A vault of `count` logins in the XDG folders of this process's environment, written by the catalogue's own
// services (locked again and closed when done).
bool prepareVault(int count, std::string &error) {
    auto settings = ServiceSettings::fromEnvironment();
    if (settings.hasError()) return error = "no service settings", false;
    CatalogueOptions options;
    options.settings = settings.value();
    auto container = ServiceCatalogue::setupContainer(std::make_shared<ServiceContainer>(), options);
    auto info = container->resolve<InternalAccountInfoService>();
    auto encryption = container->resolve<EncryptionService>();
    auto account = container->resolve<AccountService>();
    auto vault = container->resolve<VaultService>();
    if (!info || !encryption || !account || !vault) return error = "the catalogue lacks a service", false;
    const std::string key = encryption->generateNewDeviceKey().value();
    auto keys = encryption->generate(kPassword, key, 524288, 16777216);
    if (keys.hasError() || info->persistEmail("bench@example.com").hasError() ||
        info->persistNewDeviceKey(key).hasError())
        return error = "cannot store the account", false;
    info->persistKeyPair(keys.value());
    if (!settle(account->getVaultStatus()) || !settle(account->loginVault(kPassword, false)))
        return error = "cannot open the keyring", false;
    if (!settle(vault->createDB())) return error = "cannot create the vault", false;
    auto sealed = encryption->encrypt(Json{{"password", "pw"}, {"notes", "n"}}, "BENCH-KEYGEN");
    if (sealed.hasError()) return error = "cannot encrypt", false;
    auto content = std::make_shared<EncryptedContent>(sealed.value().dump());
    if (!settle(vault->bulkInsertVaultItems(qlbench::syntheticLogins(count, content).items)))
        return error = "cannot insert the items", false;
    if (!settle(account->lockVaultConfirmed())) return error = "cannot lock", false;
    if (auto impl = std::dynamic_pointer_cast<VaultServiceImpl>(container->resolve<InternalVaultService>()))
        (void)impl->closeDB().wait(std::chrono::seconds(60));
    return true;
}

// One helper process over one vault, with the connections the benchmarks use.
class RunningHelper {
public:
    explicit RunningHelper(int items) {
        std::ofstream(home_.path() / "service.json")
            << R"({"api_root":"https://127.0.0.1:9","favicon_archive_url":"http://127.0.0.1:9/favicons.zip",)"
            << R"("spki_pins":["AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="]})";
        home_.useService(home_.path() / "service.json");
        if (!prepareVault(items, error_)) return;
        if (!home_.start(error_)) return;
        const fs::path socket = home_.socket();
        registerLinkClasses();
        for (int i = 0; i < 7; ++i) {
            auto client = std::make_unique<LinkClient>(
                socket, companionPeerCheck(), std::make_shared<Exports>(clientAgentProtocol(), Queue::background()),
                agentProtocol());
            if (!client->connect(error_)) return;
            clients_.push_back(std::move(client));
        }
        auto &app = *clients_.front();
        if (!settle(app.call("loginVault:triggerSync:reply:", {Value(std::string(kPassword)), Value(true)}))) {
            error_ = "the helper did not unlock the vault";
            return;
        }
        // The app lists the vault once it is open.
        auto listed = app.call("getVaultItems:", {});
        const auto r = listed.wait(std::chrono::seconds(300));
        if (!r || r->hasError()) {
            error_ = "the helper did not list the items";
            return;
        }
        // The sync started by the unlock fails against the silent address; the helper is idle once it has.
        for (int i = 0; i < 600; ++i) {
            auto status = app.call("getSyncStatus:", {}).wait(std::chrono::seconds(30));
            if (status && status->isSuccess() && *status->value()[0].get<int64_t>() != 3) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ready_ = true;
    }
    ~RunningHelper() {
        stalled_.reset();
        clients_.clear();
        home_.stop();
    }
    bool ready() const { return ready_; }
    const std::string &error() const { return error_; }
    pid_t pid() const { return home_.pid(); }
    std::vector<std::unique_ptr<LinkClient>> &clients() { return clients_; }

    // An eighth connection that sends calls and never reads (its replies fill the socket, then its queue).
    bool stallOne() {
        if (stalled_) return true;  // the benchmark runs more than once over one helper
        std::string error;
        const int fd = connectTo(home_.socket(), error);
        if (fd < 0) return false;
        stalled_ = std::make_unique<FrameChannel>(fd, kDefaultMaxFrameBytes);
        for (int64_t id = 1; id <= 20000; ++id) {
            Frame f;
            f.kind = FrameKind::call;
            f.id = id;
            f.selector = "getVaultStatus:";
            if (!stalled_->write(encodeFrame(f))) return false;
        }
        return true;
    }

private:
    qlbench::HelperHome home_;
    bool ready_ = false;
    std::string error_;
    std::vector<std::unique_ptr<LinkClient>> clients_;
    std::unique_ptr<FrameChannel> stalled_;
};

// One helper at a time (the lock beside its vault admits one), for the size asked for last.
std::unique_ptr<RunningHelper> gHelper;
int gHelperItems = 0;

std::unique_ptr<RunningHelper> &helperOf(int items) {
    if (!gHelper || gHelperItems != items) {
        gHelper.reset();
        gHelper = std::make_unique<RunningHelper>(items);
        gHelperItems = items;
    }
    return gHelper;
}

void BM_HelperIdleAfterUnlock(benchmark::State &state) {
    auto &helper = helperOf(int(state.range(0)));
    if (!helper->ready()) {
        state.SkipWithError(helper->error().c_str());
        return;
    }
    qlbench::ProcessMemory memory;
    for (auto _ : state) memory = qlbench::settledMemory(helper->pid());
    state.counters["rss_MB"] = memory.rss;
    state.counters["peak_MB"] = memory.peak;
    state.counters["anon_MB"] = memory.anonymous;
    state.counters["file_MB"] = memory.fileBacked;
}
BENCHMARK(BM_HelperIdleAfterUnlock)->Apply(qlbench::sizes<1000, 10000>)->Iterations(1);

void BM_CallsWithAStalledPeer(benchmark::State &state) {
    auto &helper = helperOf(int(state.range(0)));
    if (!helper->ready() || !helper->stallOne()) {
        state.SkipWithError(helper->ready() ? "the stalled connection failed" : helper->error().c_str());
        return;
    }
    constexpr int kPerClient = 50;
    int64_t calls = 0;
    for (auto _ : state) {
        std::vector<Future<Values>> futures;
        for (auto &client : helper->clients())
            for (int i = 0; i < kPerClient; ++i) futures.push_back(client->call("getVaultStatus:", {}));
        for (auto &f : futures) {
            const auto r = f.wait(std::chrono::seconds(30));
            if (!r || r->hasError()) {
                state.SkipWithError("a call was not answered while one peer did not read");
                return;
            }
        }
        calls += int64_t(futures.size());
    }
    state.counters["calls_per_s"] = benchmark::Counter(double(calls), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CallsWithAStalledPeer)->Apply(qlbench::sizes<1000, 10000>)->UseRealTime()->MinTime(qlbench::minTime(2.0));

}  // namespace

QLBENCH_COUNTER_GOAL("helper RSS idle after unlocking 10k, MB", "BM_HelperIdleAfterUnlock/10000/iterations:1", "rss_MB",
                     40.0);

// Runs the benchmarks as the app beside a copy of the helper, the one program the helper admits.
int main(int argc, char **argv) {
    if (const int relaunched = qlbench::runAsAppBesideHelper(argc, argv); relaunched >= 0) return relaunched;
    const int result = qlbench::runMain(argc, argv);
    gHelper.reset();
    return result;
}
