// The sync at 10,000 items through the real vault store, web service client and sync, against the local web
// service: device A's first upload pass, device B's first sync, a pass with no change, one edit pushed by A and
// pulled by B; the envelope's sealing of a call (through the account information store the programs use) beside
// the raw secret boxes of the call's two parts (and one box of its body alone); and the resident memory of the
// QuenlockHelper program itself, driven over the process link as the app drives it, after its first sync of 10,000
// items, after the app disconnects and after the vault locks.
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Core/Account/Sync/sync_device.h"
#include "Core/ProcessLink/LinkConnection.h"
#include "Core/ProcessLink/LinkModels.h"
#include "Core/ProcessLink/LinkSchema.h"
#include "Core/ProcessLink/LinkValues.h"
#include "support/desktop_session.h"
#include "support/goals.h"
#include "support/heap_calls.h"
#include "support/helper_process.h"
#include "support/private_memory.h"

using namespace hearthcore;
using synctest::SyncDevice;

namespace {

// One size per run (a smoke run measures 1,000): every world's devices share the process's one keyring, which holds
// the keys of the account that logged in last.
const int64_t kItems = qlbench::smoke() ? 1000 : 10000;

constexpr const char *kEmail = "bench@example.com";
constexpr const char *kPass = "correct horse battery";

// A pass of 10,000 uploads on a loaded machine can take minutes.
template <class T>
Result<T> run(const Future<T> &future) {
    return synctest::run(future, std::chrono::seconds(1200));
}

std::string describe(const SharedError &e) {
    return std::string(e.name()) + " " + e.toDescriptiveString().value_or("") + " " + e.message().value_or("");
}

// One account on a local web service with device A holding `items` items; B joins on demand.
struct World {
    explicit World(int items) : count(items) {}
    bool start(std::string &why) {
        if (!service.settings()) return (why = "the local web service did not start"), false;
        a = std::make_unique<SyncDevice>(*service.settings());
        for (auto step : {run(a->device.vault->prepareDB()), run(a->device.account->createAccount(kEmail, kPass)),
                          run(a->device.account->login(kEmail, kPass, std::nullopt)), run(a->sync->sync())}) {
            if (step.hasError()) return (why = describe(step.error())), false;
        }
        Result<std::string> k = run(a->device.account->getNewDeviceKey());
        if (k.hasError()) return (why = describe(k.error())), false;
        key = k.value();
        auto added = a->addMany(count);
        if (added.hasError()) return (why = describe(added.error())), false;
        return true;
    }
    bool joinB(std::string &why) {
        if (b) return true;
        b = std::make_unique<SyncDevice>(*service.settings());
        for (auto step : {run(b->device.vault->prepareDB()), run(b->device.account->login(kEmail, kPass, key))}) {
            if (step.hasError()) return (why = describe(step.error())), false;
        }
        return true;
    }
    const int count;
    testsupport::LocalServiceProcess service;
    std::unique_ptr<SyncDevice> a, b;
    std::string key;
    bool uploaded = false, pulled = false;
    int edits = 0;
};

World *world(benchmark::State &state) {
    static std::map<int64_t, std::unique_ptr<World>> worlds;
    auto &w = worlds[state.range(0)];
    if (!w) {
        w = std::make_unique<World>(static_cast<int>(state.range(0)));
        std::string why;
        if (!w->start(why)) {
            state.SkipWithError(("setting up failed: " + why).c_str());
            w.reset();
            return nullptr;
        }
    }
    return w.get();
}

// Runs a sync pass and reports its wall time as the iteration's.
bool timedPass(benchmark::State &state, SyncDevice &device) {
    const auto begin = std::chrono::steady_clock::now();
    Result<Unit> passed = run(device.sync->sync());
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    if (passed.hasError()) {
        state.SkipWithError(("the pass failed: " + describe(passed.error())).c_str());
        return false;
    }
    return true;
}

bool untimedPass(benchmark::State &state, SyncDevice &device) {
    Result<Unit> passed = run(device.sync->sync());
    if (passed.hasError()) state.SkipWithError(("a pass failed: " + describe(passed.error())).c_str());
    return passed.isSuccess();
}

bool ensureUploaded(benchmark::State &state, World &w) {
    if (w.uploaded) return true;
    w.uploaded = untimedPass(state, *w.a);
    return w.uploaded;
}

bool ensurePulled(benchmark::State &state, World &w) {
    std::string why;
    if (!ensureUploaded(state, w)) return false;
    if (!w.joinB(why)) {
        state.SkipWithError(why.c_str());
        return false;
    }
    if (w.pulled) return true;
    w.pulled = untimedPass(state, *w.b);
    return w.pulled;
}

void BM_FirstUpload(benchmark::State &state) {
    World *w = world(state);
    if (!w) return;
    for (auto _ : state) {
        if (w->uploaded) {
            state.SkipWithError("the first upload runs once per world");
            break;
        }
        w->uploaded = timedPass(state, *w->a);
        auto left = run(w->a->device.vault->getUnsyncedVaultItems());
        if (left.hasError() || !left.value().empty()) state.SkipWithError("items were left unsynced");
    }
}

void BM_FirstSyncOtherDevice(benchmark::State &state) {
    World *w = world(state);
    std::string why;
    if (!w || !ensureUploaded(state, *w)) return;
    if (!w->joinB(why)) return state.SkipWithError(why.c_str());
    for (auto _ : state) {
        if (w->pulled) {
            state.SkipWithError("the first sync runs once per world");
            break;
        }
        w->pulled = timedPass(state, *w->b);
        auto items = run(w->b->device.vault->getVaultItemUuids());
        std::size_t stored = 0;
        if (items.isSuccess())
            for (const auto &vault : items.value()) stored += vault.items.size();
        if (stored != static_cast<std::size_t>(w->count)) state.SkipWithError("device B did not get every item");
    }
}

void BM_PassWithNoChange(benchmark::State &state) {
    World *w = world(state);
    if (!w || !ensurePulled(state, *w)) return;
    for (auto _ : state)
        if (!timedPass(state, *w->b)) break;
}

// One edit on A; the iteration times A's pass that pushes it (and, untimed, B's pass that pulls it).
void BM_OneEditPush(benchmark::State &state) {
    World *w = world(state);
    if (!w || !ensurePulled(state, *w)) return;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string from = w->edits == 0 ? "item 0" : "edited " + std::to_string(w->edits - 1);
        auto edited = w->a->rename(from, "edited " + std::to_string(w->edits));
        state.ResumeTiming();
        if (edited.hasError()) return state.SkipWithError(("the edit failed: " + describe(edited.error())).c_str());
        ++w->edits;
        if (!timedPass(state, *w->a)) break;
        if (!untimedPass(state, *w->b)) break;
    }
}

// One edit on A pushed untimed; the iteration times B's pass that pulls it.
void BM_OneEditPull(benchmark::State &state) {
    World *w = world(state);
    if (!w || !ensurePulled(state, *w)) return;
    for (auto _ : state) {
        const std::string from = w->edits == 0 ? "item 0" : "edited " + std::to_string(w->edits - 1);
        auto edited = w->a->rename(from, "edited " + std::to_string(w->edits));
        if (edited.hasError()) return state.SkipWithError(("the edit failed: " + describe(edited.error())).c_str());
        ++w->edits;
        if (!untimedPass(state, *w->a)) break;
        if (!timedPass(state, *w->b)) break;
        if (!w->b->named("edited " + std::to_string(w->edits - 1))) state.SkipWithError("the edit did not arrive");
    }
}

// ---- sealing

std::string payload(std::size_t size) {
    std::string text;
    while (text.size() < size) text += "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+/=-_.";
    text.resize(size);
    return text;
}

// A logged-in device's envelope: its nonce state is stored through the account information, as in the programs.
SyncDevice *sealingDevice(benchmark::State &state) {
    static testsupport::LocalServiceProcess service;
    static std::unique_ptr<SyncDevice> device;
    if (!device) {
        if (!service.settings()) return state.SkipWithError("the local web service did not start"), nullptr;
        device = std::make_unique<SyncDevice>(*service.settings());
        for (auto step : {run(device->device.vault->prepareDB()),
                          run(device->device.account->createAccount("seal@example.com", kPass)),
                          run(device->device.account->login("seal@example.com", kPass, std::nullopt))}) {
            if (step.hasError()) {
                device.reset();
                return state.SkipWithError(describe(step.error()).c_str()), nullptr;
            }
        }
    }
    return device.get();
}

// A call as the envelope seals it on its way out: the call's own headers and its parameters as the API client holds
// them (an optional JSON value: a plain one would be copied into one for every call).
void BM_SealCall(benchmark::State &state) {
    SyncDevice *device = sealingDevice(state);
    if (!device) return;
    const std::optional<Json> parameters = Json{{"data", payload(static_cast<std::size_t>(state.range(0)))}};
    const mwhttp::HeaderFields callHeaders = {{"quenlock-client-version", "m0.1.0/12"},
                                              {"quenlock-device-name", "NAME"}};
    const std::uint64_t heapCallsBefore = qlbench::heapCalls();
    for (auto _ : state) {
        auto prepared = device->device.tle->prepareRequest(callHeaders, "/vaultitem", "POST", parameters);
        if (prepared.hasError()) return state.SkipWithError("sealing failed");
        benchmark::DoNotOptimize(prepared);
    }
    state.counters["allocations"] =
        static_cast<double>(qlbench::heapCalls() - heapCallsBefore) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The sizes of the two boxes a call of `size` bytes seals (its header block and its body, each in its part's
// text), read from a call the device prepares.
std::pair<std::size_t, std::size_t> callBoxSizes(SyncDevice &device, std::size_t size) {
    auto boxBytes = [](const std::string &base64) {
        const std::size_t padding = base64.size() >= 2 ? (base64.end()[-1] == '=') + (base64.end()[-2] == '=') : 0;
        return base64.size() / 4 * 3 - padding - crypto_secretbox_MACBYTES;
    };
    auto manager = mwhttp::MWHTTPSessionManager::create(std::string("https://127.0.0.1:1"));
    manager->setSessionHeaderFields({{"quenlock-client-version", "m0.1.0/12"}, {"quenlock-device-name", "NAME"}});
    auto prepared = device.device.tle->prepareRequest(*manager, "/vaultitem", "POST", Json{{"data", payload(size)}});
    if (prepared.hasError() || !prepared.value().body) return {0, 0};
    const Json header = Json::parse(manager->SessionHeaderFields().at("encrypted-headers"));
    return {boxBytes(header.at("ciphertext").get<std::string>()),
            boxBytes(prepared.value().body->at("ciphertext").get<std::string>())};
}

// A plain text of `size` bytes sealed with crypto_secretbox_easy into its own buffer, under a random key.
struct RawBoxOf {
    explicit RawBoxOf(std::size_t size) : plain(payload(size)), box(size + crypto_secretbox_MACBYTES) {
        randombytes_buf(key.data(), key.size());
    }
    void seal() {
        crypto_secretbox_easy(box.data(), reinterpret_cast<const std::uint8_t *>(plain.data()), plain.size(),
                              nonce.data(), key.data());
        benchmark::DoNotOptimize(box.data());
    }
    std::string plain;
    std::vector<std::uint8_t> box;
    std::array<std::uint8_t, crypto_secretbox_NONCEBYTES> nonce{};
    std::array<std::uint8_t, crypto_secretbox_KEYBYTES> key{};
};

// The raw twin of a sealed call: by its format a call is two boxes, its header block and its body, so the twin
// seals two boxes of the same sizes (the header block of these calls is about 250 bytes).
void BM_RawCallBoxes(benchmark::State &state) {
    SyncDevice *device = sealingDevice(state);
    if (!device) return;
    const auto [headerSize, bodySize] = callBoxSizes(*device, static_cast<std::size_t>(state.range(0)));
    if (headerSize == 0) return state.SkipWithError("the call's sizes could not be read");
    RawBoxOf header(headerSize), body(bodySize);
    for (auto _ : state) {
        header.seal();
        body.seal();
    }
    state.counters["header_box_bytes"] = static_cast<double>(headerSize);
    state.counters["body_box_bytes"] = static_cast<double>(bodySize);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The call and its raw twin measured side by side: batches of calls sealed and of the two raw boxes alternate in
// every iteration, so that both meet the same load of a shared machine (the two runs above are measured seconds
// apart, and a change of load between them moves their ratio by a third). The iteration's time is one call's;
// the counter is the ratio of the two batches' times over the whole run.
void BM_SealCallBesideRawBoxes(benchmark::State &state) {
    SyncDevice *device = sealingDevice(state);
    if (!device) return;
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::optional<Json> parameters = Json{{"data", payload(size)}};
    const mwhttp::HeaderFields callHeaders = {{"quenlock-client-version", "m0.1.0/12"},
                                              {"quenlock-device-name", "NAME"}};
    const auto [headerSize, bodySize] = callBoxSizes(*device, size);
    if (headerSize == 0) return state.SkipWithError("the call's sizes could not be read");
    RawBoxOf header(headerSize), body(bodySize);
    constexpr int kBatch = 16;
    using Clock = std::chrono::steady_clock;
    Clock::duration sealing{}, raw{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            auto prepared = device->device.tle->prepareRequest(callHeaders, "/vaultitem", "POST", parameters);
            if (prepared.hasError()) return state.SkipWithError("sealing failed");
            benchmark::DoNotOptimize(prepared);
        }
        const Clock::time_point sealed = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            header.seal();
            body.seal();
        }
        const Clock::time_point boxed = Clock::now();
        sealing += sealed - start;
        raw += boxed - sealed;
        state.SetIterationTime(std::chrono::duration<double>(sealed - start).count() / kBatch);
    }
    state.counters["vs_raw_boxes"] = std::chrono::duration<double>(sealing) / std::chrono::duration<double>(raw);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_RawBox(benchmark::State &state) {
    RawBoxOf box(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) box.seal();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// ---- the helper's memory

std::string selfPath;

constexpr int kMemoryFigures = 17;

// The child, run as the app beside a copy of the helper: starts QuenlockHelper in a home of its own, joins the
// account over the process link, asks for its first sync and waits for that to end, lists the vault and
// searches it as the app does, then disconnects, and last connects again and locks the vault. Prints the helper's
// settled memory at its start, after the sync, after the disconnect and after the lock: resident, and its
// proportional share and private part. On a desktop (`onDesktop`) the helper has a session bus with the real
// gnome-keyring, where it keeps its secrets, and an X display, so that it loads its display module.
int helperDriver(const std::string &serviceFile, const std::string &key, std::size_t items, bool onDesktop) {
    using namespace hearthcore::link;
    using archive::Value;
    qlbench::HelperHome home;
    home.useService(serviceFile);
    std::optional<qlbench::DesktopSession> desktop;
    if (onDesktop) {
        desktop.emplace(home.path());
        if (!desktop->error().empty() ||
            !desktop->actAsTheAppOnTheDisplay(qlbench::helperdetail::selfPath().parent_path()))
            return std::fprintf(stderr, "%s\n", desktop->error().c_str()), 9;
    }
    std::string error;
    if (!home.start(error)) return std::fprintf(stderr, "%s\n", error.c_str()), 2;
    registerLinkClasses();
    const qlbench::ProcessMemory atStart = qlbench::settledMemory(home.pid());
    const qlbench::PrivateMemory privateAtStart = qlbench::privateMemory(home.pid());
    qlbench::dumpProcess(home.pid(), "start");
    const auto connect = [&] {
        auto client = std::make_unique<LinkClient>(
            home.socket(), companionPeerCheck(),
            std::make_shared<Exports>(clientAgentProtocol(), Queue::background()), agentProtocol());
        if (!client->connect(error)) client.reset();
        return client;
    };
    const auto answered = [](LinkClient &client, std::string_view selector, Values arguments) {
        const auto r = client.call(selector, std::move(arguments)).wait(std::chrono::seconds(1200));
        return r && r->isSuccess() ? std::optional<Values>(r->value()) : std::nullopt;
    };
    auto app = connect();
    if (!app) return std::fprintf(stderr, "%s\n", error.c_str()), 3;
    if (!answered(*app, "login:vaultPass:newDeviceKey:reply:",
                  {Value(std::string(kEmail)), Value(std::string(kPass)), Value(key)}))
        return 4;
    // The app asks for the first sync once the new device is in; the reply comes when the pass has ended.
    if (!answered(*app, "sync:", {})) return 5;
    const auto listed = answered(*app, "getVaultItems:", {});
    const auto *list = listed ? valueAt(*listed, 0) : nullptr;
    if (list == nullptr || list->get<archive::Array>() == nullptr || list->get<archive::Array>()->size() != items)
        return 6;
    if (!answered(*app, "search:isUserInitiated:type:reply:", {Value(std::string("item")), Value(true), Value()}))
        return 7;
    const qlbench::ProcessMemory afterSync = qlbench::settledMemory(home.pid());
    const qlbench::PrivateMemory privateAfterSync = qlbench::privateMemory(home.pid());
    qlbench::dumpProcess(home.pid(), "sync");
    app->disconnect();
    const qlbench::ProcessMemory afterDisconnect = qlbench::settledMemory(home.pid());
    const qlbench::PrivateMemory privateAfterDisconnect = qlbench::privateMemory(home.pid());
    qlbench::dumpProcess(home.pid(), "disconnect");
    app = connect();
    if (!app || !answered(*app, "lockVault:", {})) return 8;
    const qlbench::ProcessMemory afterLock = qlbench::settledMemory(home.pid());
    const qlbench::PrivateMemory privateAfterLock = qlbench::privateMemory(home.pid());
    qlbench::dumpProcess(home.pid(), "lock");
    std::printf("%f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f\n", atStart.rss, afterSync.rss, afterSync.peak,
                afterSync.anonymous, afterSync.fileBacked, afterDisconnect.rss, afterDisconnect.anonymous,
                afterLock.rss, afterLock.anonymous, privateAtStart.pss, privateAtStart.uss, privateAfterSync.pss,
                privateAfterSync.uss, privateAfterDisconnect.pss, privateAfterDisconnect.uss, privateAfterLock.pss,
                privateAfterLock.uss);
    app.reset();
    home.stop();
    return 0;
}

void helperMemory(benchmark::State &state, bool onDesktop) {
    World *w = world(state);
    if (!w || !ensureUploaded(state, *w)) return;
    for (auto _ : state) {
        int out[2];
        if (::pipe(out) != 0) return state.SkipWithError("no pipe");
        const std::string file = w->service.serviceFile();
        const std::string items = std::to_string(w->count);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::execl(selfPath.c_str(), selfPath.c_str(), "--helper-driver", file.c_str(), w->key.c_str(), items.c_str(),
                    onDesktop ? "desktop" : "bare", nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        std::string text;
        char buffer[512];
        for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
        ::close(out[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        std::array<double, kMemoryFigures> f{};
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
            std::sscanf(text.c_str(), "%lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", &f[0],
                        &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &f[9], &f[10], &f[11], &f[12], &f[13],
                        &f[14], &f[15], &f[16]) != kMemoryFigures) {
            return state.SkipWithError(("the helper run failed: " + std::to_string(status)).c_str());
        }
        state.counters["rss_at_start_MB"] = f[0];
        state.counters["rss_MB"] = f[1];
        state.counters["peak_MB"] = f[2];
        state.counters["anon_MB"] = f[3];
        state.counters["file_MB"] = f[4];
        state.counters["rss_after_disconnect_MB"] = f[5];
        state.counters["anon_after_disconnect_MB"] = f[6];
        state.counters["rss_after_lock_MB"] = f[7];
        state.counters["anon_after_lock_MB"] = f[8];
        state.counters["pss_at_start_MB"] = f[9];
        state.counters["uss_at_start_MB"] = f[10];
        state.counters["pss_MB"] = f[11];
        state.counters["uss_MB"] = f[12];
        state.counters["pss_after_disconnect_MB"] = f[13];
        state.counters["uss_after_disconnect_MB"] = f[14];
        state.counters["pss_after_lock_MB"] = f[15];
        state.counters["uss_after_lock_MB"] = f[16];
    }
}

// Without a bus or a display, as on a server: the file keychain, no display module.
void BM_HelperMemory(benchmark::State &state) {
    helperMemory(state, false);
}

// As on a desktop: a session bus with the real gnome-keyring, and an X display.
void BM_HelperMemoryOnADesktop(benchmark::State &state) {
    helperMemory(state, true);
}

}  // namespace

BENCHMARK(BM_FirstUpload)->Arg(kItems)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstSyncOtherDevice)
    ->Arg(kItems)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassWithNoChange)->Arg(kItems)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneEditPush)->Arg(kItems)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneEditPull)->Arg(kItems)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HelperMemory)->Arg(kItems)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HelperMemoryOnADesktop)->Arg(kItems)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SealCall)->Arg(1024)->Arg(65536);
BENCHMARK(BM_RawBox)->Arg(1024)->Arg(65536);
BENCHMARK(BM_RawCallBoxes)->Arg(1024)->Arg(65536);
BENCHMARK(BM_SealCallBesideRawBoxes)->Arg(1024)->Arg(65536)->UseManualTime();

QLBENCH_TIME_GOAL("first upload pass of 10k items, s", "BM_FirstUpload/10000/iterations:1/manual_time", 15.0);
QLBENCH_TIME_GOAL("device B's first sync of 10k items, s", "BM_FirstSyncOtherDevice/10000/iterations:1/manual_time",
                  10.0);
QLBENCH_TIME_GOAL("pass with no change at 10k, s", "BM_PassWithNoChange/10000/iterations:5/manual_time", 0.1);
QLBENCH_TIME_GOAL("one edit at 10k, push, s", "BM_OneEditPush/10000/iterations:5/manual_time", 0.3);
QLBENCH_TIME_GOAL("one edit at 10k, pull, s", "BM_OneEditPull/10000/iterations:5/manual_time", 0.3);
QLBENCH_TIME_GOAL("the pass after one edit at 10k (the web service client's goal), s",
                  "BM_OneEditPull/10000/iterations:5/manual_time", 0.2);
// A call is by its format two boxes (its header block and its body): the goals compare it with two raw boxes of the
// same sizes. BM_RawBox, one box of the body's bytes alone, is reported beside them.
QLBENCH_COUNTER_GOAL("sealing a 1 KiB call vs its two raw boxes, side by side",
                     "BM_SealCallBesideRawBoxes/1024/manual_time", "vs_raw_boxes", 3.0);
QLBENCH_COUNTER_GOAL("sealing a 64 KiB call vs its two raw boxes, side by side",
                     "BM_SealCallBesideRawBoxes/65536/manual_time", "vs_raw_boxes", 3.0);
// The helper's goal is its private memory (USS), what it alone costs the machine: the pages of its shared libraries
// are shared with every other program that maps them. RSS and PSS are reported beside it.
QLBENCH_COUNTER_GOAL("helper USS after its first sync of 10k, no bus or display, MB",
                     "BM_HelperMemory/10000/iterations:1", "uss_MB", 20.0);
QLBENCH_COUNTER_GOAL("helper USS after its first sync of 10k, on a desktop, MB",
                     "BM_HelperMemoryOnADesktop/10000/iterations:1", "uss_MB", 20.0);

// Runs as the app beside a copy of the helper, the one program the helper admits.
int main(int argc, char **argv) {
    if (const int relaunched = qlbench::runAsAppBesideHelper(argc, argv); relaunched >= 0) return relaunched;
    if (argc == 6 && std::string(argv[1]) == "--helper-driver")
        return helperDriver(argv[2], argv[3], std::stoul(argv[4]), std::string(argv[5]) == "desktop");
    selfPath = std::filesystem::read_symlink("/proc/self/exe").string();
    return qlbench::runMain(argc, argv);
}
