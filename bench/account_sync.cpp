// The sync at 10,000 items through two QuenlockHelper programs, each driven over the process link as the app drives
// it, against the local web service, on the file keychain and on a desktop session's Secret Service (a private
// session bus with gnome-keyring): device A's first upload pass (the one its import of the items starts), device
// B's first sync, a pass with no change, one edit pushed by A and pulled by B. Beside them the envelope's sealing of
// a call (through the account information store the programs use) beside the raw secret boxes of the call's two
// parts (and one box of its body alone), and the resident memory of the helper after its first sync of 10,000
// items, after the app disconnects and after the vault locks (its items uploaded by a device in this process).
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/ProcessLink/LinkConnection.h"
#include "Hearthcore/Core/ProcessLink/LinkModels.h"
#include "Hearthcore/Core/ProcessLink/LinkSchema.h"
#include "Hearthcore/Core/ProcessLink/LinkValues.h"
#include "bench/support/desktop_session.h"
#include "bench/support/goals.h"
#include "bench/support/heap_calls.h"
#include "bench/support/helper_process.h"
#include "bench/support/private_memory.h"
#include "tests/Core/Account/Sync/sync_device.h"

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
    const int count;
    testsupport::LocalServiceProcess service;
    std::unique_ptr<SyncDevice> a;
    std::string key;
    bool uploaded = false;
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

// ---- the sync through the helper program

using namespace hearthcore::link;
using archive::Value;
using SteadyClock = std::chrono::steady_clock;

// The statuses the helper reports to the app (syncStatusChanged:date:), each with the moment it arrived.
class SyncStatusWatch {
public:
    void record(std::int64_t status) {
        std::lock_guard lock(mutex_);
        seen_.emplace_back(status, SteadyClock::now());
        changed_.notify_all();
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return seen_.size();
    }
    // The first report of `status` from report `from` on, waited for at most `limit`, and only while `linked`
    // holds (asked every second: a helper that went away reports nothing more).
    std::optional<SteadyClock::time_point> waitFor(std::int64_t status, std::size_t from, std::chrono::seconds limit,
                                                   const std::function<bool()> &linked) {
        std::unique_lock lock(mutex_);
        std::optional<SteadyClock::time_point> at;
        const auto deadline = SteadyClock::now() + limit;
        const auto seen = [&] {
            for (std::size_t i = from; i < seen_.size(); ++i) {
                if (seen_[i].first == status) {
                    at = seen_[i].second;
                    return true;
                }
            }
            return false;
        };
        while (!seen() && SteadyClock::now() < deadline) {
            changed_.wait_for(lock, std::chrono::seconds(1));
            if (!seen() && !linked()) return std::nullopt;
        }
        return at;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::int64_t, SteadyClock::time_point>> seen_;
};

constexpr std::int64_t kStatusSuccess = static_cast<std::int64_t>(SyncStatus::success);
constexpr std::int64_t kStatusSyncing = static_cast<std::int64_t>(SyncStatus::syncing);

enum class Keychain { file, secretService };

const char *keychainName(Keychain k) {
    return k == Keychain::file ? "file_keychain" : "secret_service";
}

// One helper program as a device: its own home (and with the Secret Service its own desktop session), linked as the
// app links it; the app's callbacks are taken, the sync statuses recorded.
struct HelperDevice {
    explicit HelperDevice(Keychain keychain) {
        if (keychain == Keychain::secretService) session = std::make_unique<qlbench::SecretServiceSession>(home);
    }

    bool start(const std::string &serviceFile, std::string &why) {
        home.useService(serviceFile);
        if (session && !session->start(why)) return false;
        if (!home.start(why)) return false;
        registerLinkClasses();
        auto exports = std::make_shared<Exports>(clientAgentProtocol(), Queue::background());
        auto watch = status;
        exports->on("syncStatusChanged:date:", [watch](const Values &args) {
            if (auto s = integerAt(args, 0)) watch->record(*s);
            return Future<Values>::succeeded({});
        });
        for (const char *callback :
             {"appCommandReceivedWithAppCommand:", "achievementsChanged",
              "updateStatusChanged:", "vaultItemChangedNewItem:", "vaultItemChangedSyncedNewItem:",
              "vaultItemChangedUpdateItem:new:", "vaultItemChangedDeleteItem:",
              "vaultItemChangedSyncedLocalItem:oldUuid:", "vaultItemChangedSyncedDelete:", "vaultItemChangedClearItems",
              "vaultItemSynced:oldUuid:", "vaultStatusChanged:", "browserExtensionInstalled:"})
            exports->on(callback, [](const Values &) { return Future<Values>::succeeded({}); });
        client = std::make_unique<LinkClient>(home.socket(), companionPeerCheck(), exports, agentProtocol());
        return client->connect(why);
    }

    // The reply of a call that succeeds within 20 minutes (a first sync of 10,000 items on a loaded machine).
    std::optional<Values> call(std::string_view selector, Values arguments, std::string &why) {
        const auto r = client->call(selector, std::move(arguments), 1200.0).wait(std::chrono::seconds(1260));
        if (!r) {
            why = std::string(selector) + " got no reply";
            return std::nullopt;
        }
        if (r->hasError()) {
            why = std::string(selector) + ": " + describe(r->error());
            return std::nullopt;
        }
        return r->value();
    }

    // A pass asked for as the app asks for one: the time from the request to the reply. A pass the helper began on
    // its own (its timer, a change) is waited out first.
    std::optional<double> timedPass(std::string &why) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::size_t before = status->count();
            const auto begin = SteadyClock::now();
            const auto r = client->call("sync:", {}, 1200.0).wait(std::chrono::seconds(1260));
            const auto end = SteadyClock::now();
            if (r && r->isSuccess()) return std::chrono::duration<double>(end - begin).count();
            if (!r || r->error().area<SyncError>() != SyncError::inProgress) {
                why = r ? "the pass failed: " + describe(r->error()) : "the pass got no reply";
                return std::nullopt;
            }
            if (!status->waitFor(kStatusSuccess, before, std::chrono::seconds(1200), linked())) break;
        }
        why = "the helper was syncing on its own all along";
        return std::nullopt;
    }

    std::function<bool()> linked() const {
        return [client = client.get()] { return client != nullptr && client->isConnected(); };
    }

    std::optional<std::int64_t> unsynced(std::string &why) {
        auto r = call("getUnsyncedVaultItemsCount:", {}, why);
        return r ? integerAt(*r, 0) : std::nullopt;
    }
    std::optional<std::vector<VaultItemPtr>> items(std::string &why) {
        auto r = call("getVaultItems:", {}, why);
        if (!r) return std::nullopt;
        return objectsAt<VaultItem>(*r, 0);
    }

    qlbench::HelperHome home;
    std::unique_ptr<qlbench::SecretServiceSession> session;
    std::shared_ptr<SyncStatusWatch> status = std::make_shared<SyncStatusWatch>();
    std::unique_ptr<LinkClient> client;
};

// A CSV export of `count` logins, as an import reads it.
std::filesystem::path writeLoginsCsv(const std::filesystem::path &folder, int count) {
    const std::filesystem::path file = folder / "logins.csv";
    std::ofstream out(file);
    out << "name,url,username,password\n";
    for (int i = 0; i < count; ++i)
        out << "item " << i << ",https://site" << i << ".example.com/login,user" << i << "@example.com,pw-" << i
            << "-correct-horse\n";
    return file;
}

// Two helpers on one account of the local web service, on one kind of keychain: A makes the account and imports the
// items, which its first upload pass sends; B joins with A's new-device key.
struct HelperWorld {
    HelperWorld(Keychain k, int items) : keychain(k), count(items), a(k), b(k) {}

    bool start(std::string &why) {
        if (!service.settings()) return (why = "the local web service did not start"), false;
        const std::string file = service.serviceFile();
        // As the app makes an account: the account, its login on this device, the vault, and its first pass, which
        // brings the account's vaults.
        if (!a.start(file, why) ||
            !a.call("createAccount:vaultPass:reply:", {Value(std::string(kEmail)), Value(std::string(kPass))}, why) ||
            !a.call("login:vaultPass:newDeviceKey:reply:",
                    {Value(std::string(kEmail)), Value(std::string(kPass)), Value(archive::Null{})}, why) ||
            !a.call("createDB:", {}, why) || !a.timedPass(why))
            return false;
        auto key = a.call("getNewDeviceKey:", {}, why);
        if (!key || !textAt(*key, 0)) return (why = "no new-device key: " + why), false;
        newDeviceKey = *textAt(*key, 0);
        return b.start(file, why);
    }

    const Keychain keychain;
    const int count;
    testsupport::LocalServiceProcess service;
    HelperDevice a, b;
    std::string newDeviceKey;
    bool uploaded = false, joined = false;
    LoginItemPtr edited;  // the login the edits rename, as A stores it now
    int edits = 0;
};

std::map<std::int64_t, std::unique_ptr<HelperWorld>> &helperWorlds() {
    static std::map<std::int64_t, std::unique_ptr<HelperWorld>> worlds;
    return worlds;
}

HelperWorld *helperWorld(benchmark::State &state) {
    auto &w = helperWorlds()[state.range(1)];
    if (!w) {
        w = std::make_unique<HelperWorld>(static_cast<Keychain>(state.range(1)), static_cast<int>(state.range(0)));
        std::string why;
        if (!w->start(why)) {
            state.SkipWithError(("setting up the helpers failed: " + why).c_str());
            w.reset();
            return nullptr;
        }
    }
    return w.get();
}

// The login named so, as A stores it now (a pass gives an uploaded revision the web service's identifier).
LoginItemPtr loginNamed(HelperDevice &device, const std::string &name, std::string &why) {
    const auto items = device.items(why);
    if (!items) return nullptr;
    for (const VaultItemPtr &item : *items)
        if (item->metadata() && item->metadata()->name() == name) return std::dynamic_pointer_cast<LoginItem>(item);
    why = "no login named " + name;
    return nullptr;
}

// The processor time of a helper and of the web service over one step, beside its wall time: on a shared machine
// the wall time also holds the waits for a processor, the processor time only the work.
struct StepCpu {
    double helper = 0, service = 0;
};

class CpuMeter {
public:
    CpuMeter(pid_t helper, pid_t service)
        : helper_(helper),
          service_(service),
          helperStart_(qlbench::cpuSeconds(helper)),
          serviceStart_(qlbench::cpuSeconds(service)) {}
    StepCpu used() const {
        return {qlbench::cpuSeconds(helper_) - helperStart_, qlbench::cpuSeconds(service_) - serviceStart_};
    }

private:
    pid_t helper_, service_;
    double helperStart_, serviceStart_;
};

// The counters of the processor time a benchmark's iterations used, per iteration, in ms.
void reportCpu(benchmark::State &state, const StepCpu &total) {
    const double n = std::max<double>(1, static_cast<double>(state.iterations()));
    state.counters["helper_cpu_ms"] = total.helper * 1000 / n;
    state.counters["service_cpu_ms"] = total.service * 1000 / n;
}

// A's first upload: the import of the items starts the pass (the store announces them once they are stored), and
// the iteration is the time from the pass's start to its end as the helper reports them to the app.
bool firstUpload(HelperWorld &w, std::string &why, double *seconds = nullptr, StepCpu *cpu = nullptr) {
    if (w.uploaded) return true;
    const std::size_t before = w.a.status->count();
    const CpuMeter meter(w.a.home.pid(), w.service.pid());
    const std::filesystem::path csv = writeLoginsCsv(w.a.home.path(), w.count);
    auto imported = w.a.call("importCsvItemsFromPath:reply:", {Value(csv.string())}, why);
    if (!imported) return false;
    const auto began = w.a.status->waitFor(kStatusSyncing, before, std::chrono::seconds(60), w.a.linked());
    if (!began) return (why = "the import started no pass"), false;
    const auto ended = w.a.status->waitFor(kStatusSuccess, before, std::chrono::seconds(1200), w.a.linked());
    if (!ended) return (why = "the pass did not end in success (or the helper went away)"), false;
    if (seconds) *seconds = std::chrono::duration<double>(*ended - *began).count();
    if (cpu) *cpu = meter.used();
    const auto left = w.a.unsynced(why);
    if (!left || *left != 0) return (why = "items were left unsynced " + why), false;
    w.edited = loginNamed(w.a, "item 0", why);
    if (!w.edited) return false;
    w.uploaded = true;
    return true;
}

// B's first sync: its login, then the pass the app asks for once the new device is in.
bool firstSync(HelperWorld &w, std::string &why, double *seconds = nullptr, StepCpu *cpu = nullptr) {
    if (!firstUpload(w, why)) return false;
    if (w.joined) return true;
    const CpuMeter meter(w.b.home.pid(), w.service.pid());
    if (!w.b.call("login:vaultPass:newDeviceKey:reply:",
                  {Value(std::string(kEmail)), Value(std::string(kPass)), Value(w.newDeviceKey)}, why))
        return false;
    const auto passed = w.b.timedPass(why);
    if (!passed) return false;
    if (seconds) *seconds = *passed;
    if (cpu) *cpu = meter.used();
    const auto items = w.b.items(why);
    if (!items || items->size() != static_cast<std::size_t>(w.count))
        return (why = "device B did not get every item " + why), false;
    w.joined = true;
    return true;
}

// One edit of A's login, stored as the app stores one (the new revision beside the one it replaces).
bool editOnA(HelperWorld &w, std::string &why) {
    w.edited = loginNamed(w.a, w.edited->metadata()->name(), why);
    if (!w.edited) return false;
    if (!w.edited->metadata()) return (why = "the login has no metadata"), false;
    Json fields = w.edited->metadata()->toDictionary();
    fields["name"] = "edited " + std::to_string(w.edits);
    auto metadata = LoginItemMetadata::fromDictionary(fields);
    if (!metadata) return (why = "the edited metadata does not read"), false;
    auto revision = std::make_shared<LoginItem>(*w.edited, metadata, w.edited->content());
    auto stored = w.a.call("updateVaultItem:oldItem:notifyChange:reply:",
                           {objectValue(revision), objectValue(w.edited), Value(false)}, why);
    if (!stored) return false;
    auto item = objectAt<LoginItem>(*stored, 0);
    if (!item) return (why = "the edit was not stored"), false;
    w.edited = item;
    ++w.edits;
    return true;
}

void BM_HelperFirstUpload(benchmark::State &state) {
    HelperWorld *w = helperWorld(state);
    if (!w) return;
    for (auto _ : state) {
        std::string why;
        if (w->uploaded) return state.SkipWithError("the first upload runs once per world");
        double seconds = 0;
        StepCpu cpu;
        if (!firstUpload(*w, why, &seconds, &cpu)) return state.SkipWithError(why.c_str());
        state.SetIterationTime(seconds);
        reportCpu(state, cpu);
    }
}

void BM_HelperFirstSyncOtherDevice(benchmark::State &state) {
    HelperWorld *w = helperWorld(state);
    std::string why;
    if (!w) return;
    if (!firstUpload(*w, why)) return state.SkipWithError(why.c_str());
    for (auto _ : state) {
        if (w->joined) return state.SkipWithError("the first sync runs once per world");
        double seconds = 0;
        StepCpu cpu;
        if (!firstSync(*w, why, &seconds, &cpu)) return state.SkipWithError(why.c_str());
        state.SetIterationTime(seconds);
        reportCpu(state, cpu);
    }
}

void BM_HelperPassWithNoChange(benchmark::State &state) {
    HelperWorld *w = helperWorld(state);
    std::string why;
    if (!w) return;
    if (!firstSync(*w, why)) return state.SkipWithError(why.c_str());
    StepCpu total;
    for (auto _ : state) {
        const CpuMeter meter(w->b.home.pid(), w->service.pid());
        const auto passed = w->b.timedPass(why);
        if (!passed) return state.SkipWithError(why.c_str());
        state.SetIterationTime(*passed);
        const StepCpu used = meter.used();
        total.helper += used.helper;
        total.service += used.service;
    }
    reportCpu(state, total);
}

// One edit on A; the iteration times A's pass that pushes it (and, untimed, B's pass that pulls it).
void BM_HelperOneEditPush(benchmark::State &state) {
    HelperWorld *w = helperWorld(state);
    std::string why;
    if (!w) return;
    if (!firstSync(*w, why)) return state.SkipWithError(why.c_str());
    StepCpu total;
    for (auto _ : state) {
        if (!editOnA(*w, why)) return state.SkipWithError(why.c_str());
        const CpuMeter meter(w->a.home.pid(), w->service.pid());
        const auto pushed = w->a.timedPass(why);
        if (!pushed) return state.SkipWithError(why.c_str());
        state.SetIterationTime(*pushed);
        const StepCpu used = meter.used();
        total.helper += used.helper;
        total.service += used.service;
        if (!w->b.timedPass(why)) return state.SkipWithError(why.c_str());
    }
    reportCpu(state, total);
}

// One edit on A pushed untimed; the iteration times B's pass that pulls it.
void BM_HelperOneEditPull(benchmark::State &state) {
    HelperWorld *w = helperWorld(state);
    std::string why;
    if (!w) return;
    if (!firstSync(*w, why)) return state.SkipWithError(why.c_str());
    StepCpu total;
    for (auto _ : state) {
        if (!editOnA(*w, why) || !w->a.timedPass(why)) return state.SkipWithError(why.c_str());
        const CpuMeter meter(w->b.home.pid(), w->service.pid());
        const auto pulled = w->b.timedPass(why);
        if (!pulled) return state.SkipWithError(why.c_str());
        state.SetIterationTime(*pulled);
        const StepCpu used = meter.used();
        total.helper += used.helper;
        total.service += used.service;
        if (!loginNamed(w->b, w->edited->metadata()->name(), why))
            return state.SkipWithError(("the edit did not arrive: " + why).c_str());
    }
    reportCpu(state, total);
    // The world's last benchmark: its helpers and service go, so that they load nothing the next world measures.
    helperWorlds().erase(state.range(1));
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
    SteadyClock::duration sealing{}, raw{};
    for (auto _ : state) {
        const SteadyClock::time_point start = SteadyClock::now();
        for (int i = 0; i < kBatch; ++i) {
            auto prepared = device->device.tle->prepareRequest(callHeaders, "/vaultitem", "POST", parameters);
            if (prepared.hasError()) return state.SkipWithError("sealing failed");
            benchmark::DoNotOptimize(prepared);
        }
        const SteadyClock::time_point sealed = SteadyClock::now();
        for (int i = 0; i < kBatch; ++i) {
            header.seal();
            body.seal();
        }
        const SteadyClock::time_point boxed = SteadyClock::now();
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
            home.socket(), companionPeerCheck(), std::make_shared<Exports>(clientAgentProtocol(), Queue::background()),
            agentProtocol());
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

BENCHMARK(BM_HelperMemory)->Arg(kItems)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HelperMemoryOnADesktop)->Arg(kItems)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SealCall)->Arg(1024)->Arg(65536);
BENCHMARK(BM_RawBox)->Arg(1024)->Arg(65536);
BENCHMARK(BM_RawCallBoxes)->Arg(1024)->Arg(65536);
BENCHMARK(BM_SealCallBesideRawBoxes)->Arg(1024)->Arg(65536)->UseManualTime();

// The sync through two helper programs, on each keychain: run after the benchmarks above, world by world.
void registerHelperSync() {
    for (Keychain k : {Keychain::file, Keychain::secretService}) {
        const std::string on = std::string("/") + keychainName(k);
        const std::vector<std::int64_t> args = {kItems, static_cast<std::int64_t>(k)};
        const auto once = [&](const char *name, void (*fn)(benchmark::State &), int iterations) {
            benchmark::RegisterBenchmark((name + on).c_str(), fn)
                ->Args(args)
                ->Iterations(iterations)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        };
        once("BM_HelperFirstUpload", BM_HelperFirstUpload, 1);
        once("BM_HelperFirstSyncOtherDevice", BM_HelperFirstSyncOtherDevice, 1);
        once("BM_HelperPassWithNoChange", BM_HelperPassWithNoChange, 9);
        once("BM_HelperOneEditPush", BM_HelperOneEditPush, 9);
        once("BM_HelperOneEditPull", BM_HelperOneEditPull, 9);
    }
}

QLBENCH_TIME_GOAL("first upload of 10k through the helper, file keychain, s",
                  "BM_HelperFirstUpload/file_keychain/10000/0/iterations:1/manual_time", 15.0);
QLBENCH_TIME_GOAL("device B's first sync of 10k through the helper, file keychain, s",
                  "BM_HelperFirstSyncOtherDevice/file_keychain/10000/0/iterations:1/manual_time", 10.0);
QLBENCH_TIME_GOAL("pass with no change at 10k through the helper, file keychain, s",
                  "BM_HelperPassWithNoChange/file_keychain/10000/0/iterations:9/manual_time", 0.1);
QLBENCH_TIME_GOAL("one edit at 10k through the helper, push, file keychain, s",
                  "BM_HelperOneEditPush/file_keychain/10000/0/iterations:9/manual_time", 0.3);
QLBENCH_TIME_GOAL("one edit at 10k through the helper, pull, file keychain, s",
                  "BM_HelperOneEditPull/file_keychain/10000/0/iterations:9/manual_time", 0.3);
QLBENCH_TIME_GOAL("the pass after one edit (the web service client's goal), file keychain, s",
                  "BM_HelperOneEditPull/file_keychain/10000/0/iterations:9/manual_time", 0.2);
QLBENCH_TIME_GOAL("first upload of 10k through the helper, Secret Service, s",
                  "BM_HelperFirstUpload/secret_service/10000/1/iterations:1/manual_time", 15.0);
QLBENCH_TIME_GOAL("device B's first sync of 10k through the helper, Secret Service, s",
                  "BM_HelperFirstSyncOtherDevice/secret_service/10000/1/iterations:1/manual_time", 10.0);
QLBENCH_TIME_GOAL("pass with no change at 10k through the helper, Secret Service, s",
                  "BM_HelperPassWithNoChange/secret_service/10000/1/iterations:9/manual_time", 0.1);
QLBENCH_TIME_GOAL("one edit at 10k through the helper, push, Secret Service, s",
                  "BM_HelperOneEditPush/secret_service/10000/1/iterations:9/manual_time", 0.3);
QLBENCH_TIME_GOAL("one edit at 10k through the helper, pull, Secret Service, s",
                  "BM_HelperOneEditPull/secret_service/10000/1/iterations:9/manual_time", 0.3);
QLBENCH_TIME_GOAL("the pass after one edit (the web service client's goal), Secret Service, s",
                  "BM_HelperOneEditPull/secret_service/10000/1/iterations:9/manual_time", 0.2);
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
    return qlbench::runMain(argc, argv, registerHelperSync);
}
