// The open keyring's lifetime: the deadline, the no-timeout flag, the wipe timer on a fake clock, the wipe and
// the vault-lock function on its own thread.
#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "Hearthcore/Core/Libs/keyloom/src/encryption_utils.h"
#include "Hearthcore/Core/Libs/keyloom/src/keyring_state.h"
#include "Hearthcore/Core/Libs/keyloom/src/storage.h"
#include "Hearthcore/Core/Libs/keyloom/src/structs.h"
#include "keyloom.h"
#include "tests/Core/Libs/keyloom/open_keyring_support.h"
#include "tests/support/keyloom_result.h"

using namespace keyloom;
using keyringtest::eventually;
using keyringtest::open_test_keyring;
using testsupport::take;

namespace {

std::atomic<int64_t> g_now{1000};
int64_t fake_now() {
    return g_now.load();
}

// What the vault-lock function saw each time it ran.
std::atomic<int> g_calls{0};
std::atomic<int> g_sink_calls{0};
std::mutex g_seen_mutex;
std::thread::id g_callback_thread;
int g_status_in_callback = 0;

int32_t on_vault_lock() {
    int status = take(check_initialised()).status;
    {
        std::lock_guard<std::mutex> lock(g_seen_mutex);
        g_callback_thread = std::this_thread::get_id();
        g_status_in_callback = status;
    }
    g_calls.fetch_add(1);
    return 0;
}

int32_t sink() {
    g_sink_calls.fetch_add(1);
    return 0;
}

class KeyringLifetime : public ::testing::Test {
protected:
    void SetUp() override {
        initialise_library();
        keyringtest::test_keyring();
        set_keyring_clock(&fake_now);
        set_wipe_timer_interval(std::chrono::milliseconds(1));
        close_keyring_quietly();
        keyring_wipe_timeout().store(0);
        keyring_no_timeout().store(false);
        keyring_keep_until_timestamp().store(0);
        g_now = 1000;
        g_calls = 0;
        update_vault_lock_callback(&on_vault_lock);
    }

    void TearDown() override {
        close_keyring_quietly();
        update_vault_lock_callback(nullptr);
        set_keyring_clock(nullptr);
        set_wipe_timer_interval(kWipeTimerInterval);
    }

    // Wipes a keyring left open and waits for its callback thread, so no callback leaks into the next test.
    static void close_keyring_quietly() {
        if (take(check_initialised()).status != 200) return;
        int before = g_sink_calls.load();
        update_vault_lock_callback(&sink);
        take(::wipe_keyring());
        EXPECT_TRUE(eventually([&] { return g_sink_calls.load() > before; }));
    }

    static void open() {
        auto r = open_test_keyring();
        ASSERT_EQ(r.status, 200) << r.body;
        ASSERT_EQ(r.body, "");
    }

    static bool is_open() { return take(check_initialised()).status == 200; }

    // Lets the timer finish two more wakes, so it has tested the deadline against the clock as it is now.
    static void let_timer_run() {
        uint64_t start = wipe_timer_passes();
        ASSERT_TRUE(eventually([&] { return wipe_timer_passes() >= start + 2; }));
    }

    // Waits for the callbacks expected so far, then a little longer for any that should not come.
    static void expect_calls(int n) {
        EXPECT_TRUE(eventually([&] { return g_calls.load() >= n; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(g_calls.load(), n);
    }
};

TEST_F(KeyringLifetime, DefaultLifetimeIsSixtySecondsAndTheCallbackRunsOnceOnItsOwnThread) {
    open();
    EXPECT_EQ(keyring_keep_until_timestamp().load(), 1060);

    g_now = 1060;  // the deadline itself is not yet past
    let_timer_run();
    EXPECT_TRUE(is_open());
    EXPECT_EQ(g_calls.load(), 0);

    g_now = 1061;
    ASSERT_TRUE(eventually([] { return g_calls.load() == 1; }));
    EXPECT_FALSE(is_open());
    {
        std::lock_guard<std::mutex> lock(g_seen_mutex);
        EXPECT_NE(g_callback_thread, std::this_thread::get_id());
        EXPECT_EQ(g_status_in_callback, 403);  // the keys were gone before the callback ran
    }
    // The timer keeps testing; a passed deadline with nothing open runs no further callback.
    let_timer_run();
    expect_calls(1);
}

TEST_F(KeyringLifetime, ZeroTimeoutStopsWipingUntilAPositiveOneIsSet) {
    open();
    auto zero = take(change_keyring_timeout(0));
    EXPECT_EQ(zero.status, 200);
    EXPECT_EQ(zero.body, "");
    EXPECT_EQ(keyring_keep_until_timestamp().load(), 1060);  // the deadline stays where it was

    g_now = 5000;
    let_timer_run();
    EXPECT_TRUE(is_open());

    EXPECT_EQ(take(change_keyring_timeout(30)).status, 200);
    EXPECT_EQ(keyring_keep_until_timestamp().load(), 5030);
    g_now = 5030;
    let_timer_run();
    EXPECT_TRUE(is_open());
    g_now = 5031;
    ASSERT_TRUE(eventually([] { return !is_open(); }));
    expect_calls(1);
}

TEST_F(KeyringLifetime, ZeroTimeoutSetBeforeOpeningAlsoHolds) {
    EXPECT_EQ(take(change_keyring_timeout(0)).status, 200);
    open();
    EXPECT_EQ(keyring_keep_until_timestamp().load(), 1060);
    g_now = 100000;
    let_timer_run();
    EXPECT_TRUE(is_open());
    EXPECT_EQ(g_calls.load(), 0);
}

TEST_F(KeyringLifetime, NegativeTimeoutFailsWithEmptyBodyAndChangesNothing) {
    open();
    ASSERT_EQ(take(change_keyring_timeout(45)).status, 200);
    for (int32_t seconds : {-1, INT32_MIN}) {
        auto r = take(change_keyring_timeout(seconds));
        EXPECT_EQ(r.status, 403);
        EXPECT_EQ(r.body, "");
        EXPECT_EQ(keyring_wipe_timeout().load(), 45);
        EXPECT_FALSE(keyring_no_timeout().load());
        EXPECT_EQ(keyring_keep_until_timestamp().load(), 1045);
    }
    ASSERT_EQ(take(change_keyring_timeout(0)).status, 200);
    EXPECT_EQ(take(change_keyring_timeout(-1)).status, 403);
    EXPECT_TRUE(keyring_no_timeout().load());  // still off
}

TEST_F(KeyringLifetime, UseNeverRenewsTheDeadline) {
    open();
    ASSERT_EQ(take(change_keyring_timeout(30)).status, 200);
    auto sealed = take(encrypt_data("note", "item-1"));
    ASSERT_EQ(sealed.status, 200);
    for (int64_t t = 1001; t <= 1030; ++t) {
        g_now = t;
        EXPECT_EQ(take(encrypt_data("note", "item-1")).status, 200);
        EXPECT_EQ(take(decrypt_data(sealed.body.c_str(), "item-1")).status, 200);
        EXPECT_EQ(take(decrypt_data(sealed.body.c_str(), "other item")).status, 403);
        EXPECT_EQ(take(check_initialised()).status, 200);
        EXPECT_EQ(take(verify_passphrase(keyringtest::test_keyring().c_str(), "wrong", "")).status, 403);
        ASSERT_EQ(keyring_keep_until_timestamp().load(), 1030);
    }
    g_now = 1031;
    ASSERT_TRUE(eventually([] { return !is_open(); }));
    EXPECT_EQ(take(encrypt_data("note", "item-1")).body, "Keyring not initialised");
    expect_calls(1);
}

TEST_F(KeyringLifetime, FailedInitWipesAnOpenKeyringAndRunsTheCallback) {
    open();
    auto r = take(init(keyringtest::test_keyring().c_str(), "wrong password", keyringtest::kSecondary));
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.body, "Could not decrypt secret key");
    EXPECT_FALSE(is_open());
    expect_calls(1);

    // With nothing open, a failed init has nothing to wipe and runs no callback.
    EXPECT_EQ(take(init("{}", "x", "")).status, 403);
    expect_calls(1);

    open();
    EXPECT_EQ(take(init("not json", "x", "")).status, 403);
    EXPECT_FALSE(is_open());
    expect_calls(2);
}

TEST_F(KeyringLifetime, WipeWithNothingOpenRunsNoCallback) {
    auto r = take(::wipe_keyring());
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "");
    expect_calls(0);

    open();
    r = take(::wipe_keyring());
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "");
    EXPECT_FALSE(is_open());
    expect_calls(1);
}

TEST_F(KeyringLifetime, ClearedCallbackIsNotRun) {
    update_vault_lock_callback(nullptr);
    open();
    EXPECT_EQ(take(::wipe_keyring()).status, 200);
    EXPECT_FALSE(is_open());
    expect_calls(0);
}

TEST_F(KeyringLifetime, SecondInitReplacesTheOpenKeyringWithoutACallback) {
    open();
    auto first = take(encrypt_data("secret", "item"));
    ASSERT_EQ(first.status, 200);

    auto other = take(generate_keys("another pass", "", testsupport::kTestOpslimit, testsupport::kTestMemlimit));
    ASSERT_EQ(other.status, 200);
    ASSERT_EQ(take(change_keyring_timeout(0)).status, 200);  // the first keyring stays open while the clock moves
    g_now = 1500;
    ASSERT_EQ(take(init(other.body.c_str(), "another pass", "")).status, 200);
    EXPECT_EQ(keyring_keep_until_timestamp().load(), 1560);
    EXPECT_EQ(take(decrypt_data(first.body.c_str(), "item")).body, "Error decrypting ciphertext");
    expect_calls(0);
}

TEST_F(KeyringLifetime, TimerTestsTheDeadlineAgainUnderTheLock) {
    // The timer's first test saw a deadline that had passed; a keyring opened before it takes the lock keeps
    // its new deadline.
    keyring_keep_until_timestamp().store(0);
    set_wipe_timer_interval(kWipeTimerInterval);  // keep the timer itself out of the way
    open();
    EXPECT_FALSE(wipe_keyring_if_expired());
    EXPECT_TRUE(is_open());
    g_now = 1061;
    EXPECT_TRUE(wipe_keyring_if_expired());
    EXPECT_FALSE(is_open());
    expect_calls(1);
}

TEST_F(KeyringLifetime, DeadlineIsMeasuredOnTheBootClock) {
    set_keyring_clock(nullptr);
    timespec before{}, after{};
    clock_gettime(CLOCK_BOOTTIME, &before);
    ASSERT_EQ(take(change_keyring_timeout(30)).status, 200);
    clock_gettime(CLOCK_BOOTTIME, &after);
    int64_t deadline = keyring_keep_until_timestamp().load();
    EXPECT_GE(deadline, before.tv_sec + 30);
    EXPECT_LE(deadline, after.tv_sec + 30);
}

// Keyrings whose vault-key box is damaged or holds a key of the wrong length.
enum class Damage { None, FlipBit, Truncate };
std::string keyring_sealing(size_t vault_key_len, Damage damage) {
    KeyRing k;
    k.pk.resize(crypto_box_PUBLICKEYBYTES);
    SecretBytes sk(crypto_box_SECRETKEYBYTES);
    crypto_box_keypair(k.pk.data(), sk.data());
    auto sealed_sk = encrypt_secret_key(sk, "pass phrase", "", testsupport::kTestOpslimit, testsupport::kTestMemlimit);
    EXPECT_TRUE(sealed_sk.ok());
    k.skencrypted = *sealed_sk;
    Bytes vault_key(vault_key_len, 7);
    k.symencrypted.nonce.assign(crypto_box_NONCEBYTES, 3);
    k.symencrypted.data.resize(vault_key_len + crypto_box_MACBYTES);
    EXPECT_EQ(crypto_box_easy(k.symencrypted.data.data(), vault_key.data(), vault_key.size(),
                              k.symencrypted.nonce.data(), k.pk.data(), sk.data()),
              0);
    if (damage == Damage::FlipBit) k.symencrypted.data[5] ^= 1;
    if (damage == Damage::Truncate) k.symencrypted.data.resize(crypto_box_MACBYTES - 1);
    k.work_factors = {testsupport::kTestOpslimit, testsupport::kTestMemlimit};
    return k.to_json();
}

TEST_F(KeyringLifetime, VaultKeyFailuresOfInit) {
    struct Case {
        std::string keyring;
        const char *message;
    } cases[] = {
        {keyring_sealing(32, Damage::FlipBit), "Could not decrypt symmetric key"},
        {keyring_sealing(32, Damage::Truncate), "Could not decrypt symmetric key"},
        {keyring_sealing(31, Damage::None), "Error decrypting symmetric key"},
        {keyring_sealing(33, Damage::None), "Error decrypting symmetric key"},
    };
    int expected_calls = 0;
    for (const auto &c : cases) {
        open();
        auto r = take(init(c.keyring.c_str(), "pass phrase", ""));
        EXPECT_EQ(r.status, 403);
        EXPECT_EQ(r.body, c.message);
        EXPECT_FALSE(is_open());
        expect_calls(++expected_calls);
    }
    EXPECT_EQ(take(init(keyring_sealing(32, Damage::None).c_str(), "pass phrase", "")).status, 200);
}

}  // namespace
