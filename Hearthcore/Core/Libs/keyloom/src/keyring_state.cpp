// The open keyring: opening, the lifetime values, the wipe and the timer that wipes once the deadline passes.
#include "keyring_state.h"

#include <time.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "lib_helpers.h"
#include "structs.h"
#include "transport.h"

namespace keyloom {

namespace {

int64_t boottime_seconds() {
    struct timespec ts {};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec);
}

std::atomic<int64_t (*)()> &clock_hook() {
    static std::atomic<int64_t (*)()> now{&boottime_seconds};
    return now;
}

struct WipeTimer {
    std::mutex mutex;
    std::condition_variable wake;
    std::chrono::milliseconds interval = kWipeTimerInterval;
    uint64_t interval_changes = 0;
    std::atomic<uint64_t> passes{0};
};

WipeTimer &wipe_timer() {
    static auto *timer = new WipeTimer();  // lives until the process ends, like its thread
    return *timer;
}

[[noreturn]] void run_wipe_timer() {
    WipeTimer &t = wipe_timer();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(t.mutex);
            const uint64_t seen = t.interval_changes;
            const auto until = std::chrono::steady_clock::now() + t.interval;
            // A spurious wake-up sleeps on until the same instant; a new interval ends the sleep at once.
            t.wake.wait_until(lock, until, [&] { return t.interval_changes != seen; });
        }
        wipe_timer_pass();
        t.passes.fetch_add(1);
    }
}

void start_wipe_timer() {
    static std::once_flag once;
    std::call_once(once, [] { std::thread(run_wipe_timer).detach(); });
}

bool deadline_passed() {
    return keyring_keep_until_timestamp().load() < keyring_clock_now() && !keyring_no_timeout().load();
}

// The callback step: runs on a thread of its own, holding the callback lock for the whole call.
void run_vault_lock_callback() {
    vault_lock_callback().with([](std::optional<VaultLockCallback> &callback) {
        if (callback && *callback != nullptr) (void)(*callback)();
    });
}

// Wipes the open keyring when should_wipe() holds, tested under the keyring lock.
template <class Pred>
bool wipe_where(Pred &&should_wipe) {
    bool run_here = false;
    bool wiped = unencrypted_keyring().with([&](std::optional<UnencryptedKeyRing> &k) {
        if (!k || !should_wipe()) return false;
        // The keys go first, so nothing below can leave them behind.
        k->sk.clear();
        k->vault_key.clear();
        k.reset();
        try {
            std::thread(run_vault_lock_callback).detach();
        } catch (const std::system_error &) {
            run_here = true;  // no thread to be had: run the callback here, once the lock is released
        }
        return true;
    });
    if (run_here) run_vault_lock_callback();
    // A locked vault keeps no decoded transport key either, however it locked (asked for or timed out).
    if (wiped) forget_transport_key();
    return wiped;
}

// Steps 1 to 4 of opening: the keyring, its secret key and its vault key.
Outcome<UnencryptedKeyRing> open_keyring(std::string_view keyring_json, std::string_view passphrase,
                                         std::string_view secondary_password) {
    auto keyring = parse_keyring(keyring_json);
    if (!keyring) return keyring.failure();
    auto sk = open_secret_key(*keyring, passphrase, secondary_password);
    if (!sk) return sk.failure();

    const Bytes &sealed = keyring->symencrypted.data;
    if (sealed.size() < crypto_box_MACBYTES) return fail("Could not decrypt symmetric key");
    const size_t opened_len = sealed.size() - crypto_box_MACBYTES;
    SecretBytes vault_key(opened_len == 0 ? 1 : opened_len);
    if (crypto_box_open_easy(vault_key.data(), sealed.data(), sealed.size(), keyring->symencrypted.nonce.data(),
                             keyring->pk.data(), sk->data()) != 0) {
        return fail("Could not decrypt symmetric key");
    }
    if (opened_len != 32) return fail("Error decrypting symmetric key");
    return UnencryptedKeyRing{SecretBytes(keyring->pk.data(), keyring->pk.size()), std::move(*sk),
                              std::move(vault_key)};
}

}  // namespace

int64_t keyring_clock_now() {
    return clock_hook().load()();
}

std::optional<UnencryptedKeyRing> get_keyring() {
    return unencrypted_keyring().with([](std::optional<UnencryptedKeyRing> &k) { return k; });
}

void wipe_keyring() {
    wipe_where([] { return true; });
}

bool wipe_keyring_if_expired() {
    return wipe_where(deadline_passed);
}

void wipe_timer_pass() {
    // A first test without the lock; wipe_keyring_if_expired tests again under it, so a keyring opened in
    // between keeps its new deadline.
    if (deadline_passed()) wipe_keyring_if_expired();
}

void reset_wipe_timer() {
    start_wipe_timer();
    int64_t lifetime = keyring_wipe_timeout().load();
    if (lifetime == 0) lifetime = kDefaultKeyringLifetime;
    keyring_keep_until_timestamp().exchange(keyring_clock_now() + lifetime);
}

Outcome<std::string> init_impl(std::string_view keyring_json, std::string_view passphrase,
                               std::string_view secondary_password) {
    auto opened = open_keyring(keyring_json, passphrase, secondary_password);
    if (!opened) {
        wipe_keyring();
        return opened.failure();
    }
    unencrypted_keyring().with([&](std::optional<UnencryptedKeyRing> &k) {
        if (k) {
            k->sk.clear();
            k->vault_key.clear();
        }
        k = std::move(*opened);
        reset_wipe_timer();
    });
    return std::string();
}

bool change_keyring_timeout_impl(int32_t seconds) {
    if (seconds < 0) return false;
    if (seconds == 0) {
        keyring_no_timeout().exchange(true);
        return true;
    }
    // The new deadline is in place before the flag is cleared, so the timer never sees the flag cleared
    // together with a deadline that has already passed.
    keyring_wipe_timeout().exchange(seconds);
    reset_wipe_timer();
    keyring_no_timeout().exchange(false);
    return true;
}

void set_vault_lock_callback(VaultLockCallback callback) {
    vault_lock_callback().with([&](std::optional<VaultLockCallback> &cell) {
        if (callback == nullptr)
            cell.reset();
        else
            cell = callback;
    });
}

void set_keyring_clock(int64_t (*now_seconds)()) {
    clock_hook().store(now_seconds ? now_seconds : &boottime_seconds);
}

void set_wipe_timer_interval(std::chrono::milliseconds interval) {
    WipeTimer &t = wipe_timer();
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        t.interval = interval;
        ++t.interval_changes;
    }
    t.wake.notify_all();
}

uint64_t wipe_timer_passes() {
    return wipe_timer().passes.load();
}

}  // namespace keyloom
