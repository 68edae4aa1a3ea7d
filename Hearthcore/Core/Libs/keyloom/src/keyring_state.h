// Opening the keyring into memory, its lifetime and the wipe timer.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "storage.h"
#include "utils.h"

namespace keyloom {

// Opens the keyring and keeps it as the open keyring, with a new deadline. A keyring that fails to open wipes
// the one that was open (and runs the vault-lock function).
Outcome<std::string> init_impl(std::string_view keyring_json, std::string_view passphrase,
                               std::string_view secondary_password);

// Negative: nothing changes, false. 0: the timer stops wiping. Positive: the new lifetime, and a new deadline.
bool change_keyring_timeout_impl(int32_t seconds);

// Stores the vault-lock function (null clears it); waits while a vault-lock function is running.
void set_vault_lock_callback(VaultLockCallback callback);

// One wake of the timer: wipes when the deadline lies in the past and the no-timeout flag is not set.
void wipe_timer_pass();

// Tests the deadline and the flag again under the keyring lock and wipes only if they still call for it.
// Returns whether a keyring was wiped.
bool wipe_keyring_if_expired();

inline constexpr int64_t kDefaultKeyringLifetime = 60;  // seconds, while no lifetime has been set
inline constexpr std::chrono::milliseconds kWipeTimerInterval{10000};

// Test hooks, reachable only from inside the core: the clock the deadline is measured on (null restores
// CLOCK_BOOTTIME), the pause between the timer's wakes, and the number of wakes the timer has finished.
void set_keyring_clock(int64_t (*now_seconds)());
void set_wipe_timer_interval(std::chrono::milliseconds interval);
uint64_t wipe_timer_passes();

}  // namespace keyloom
