// Opening, wiping, encrypting, decrypting and timeout changes from several threads at once: every call answers
// 200 or 403, an item sealed while the keyring was open opens to what was sealed, and nothing races (the
// ThreadSanitizer build runs this test too).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Hearthcore/Core/Libs/keyloom/src/json.h"
#include "tests/Core/Libs/keyloom/open_keyring_support.h"

using testsupport::take;

namespace {

std::atomic<int> g_locks{0};
int32_t count_lock() {
    g_locks.fetch_add(1);
    return 0;
}

TEST(KeyringStress, OpenWipeEncryptDecryptAndTimeoutsFromSeveralThreads) {
    const std::string keyring = keyringtest::test_keyring();
    update_vault_lock_callback(count_lock);
    ASSERT_EQ(keyringtest::open_test_keyring().status, 200);
    auto sealed = take(encrypt_data("eHl6", "item-1"));  // the message is the Base64 of the text sealed
    ASSERT_EQ(sealed.status, 200) << sealed.body;

    std::atomic<int> unexpected{0}, opened{0}, sealed_count{0};
    auto judge = [&](int status) {
        if (status != 200 && status != 403) unexpected.fetch_add(1);
    };
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < 3; ++i)
            judge(take(init(keyring.c_str(), keyringtest::kPassphrase, keyringtest::kSecondary)).status);
    });
    threads.emplace_back([&] {
        for (int i = 0; i < 200; ++i) {
            judge(take(::wipe_keyring()).status);
            judge(take(check_initialised()).status);
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < 200; ++i) judge(take(change_keyring_timeout(i % 3 == 0 ? 0 : 3600 + i)).status);
    });
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                auto e = take(encrypt_data("cGxhaW4=", "item-2"));
                judge(e.status);
                if (e.status == 200) sealed_count.fetch_add(1);
                auto d = take(decrypt_data(sealed.body.c_str(), "item-1"));
                judge(d.status);
                if (d.status == 200) {
                    opened.fetch_add(1);
                    if (d.body != R"({"message":"ZUhsNg=="})") unexpected.fetch_add(1);
                } else if (d.body.empty()) {
                    unexpected.fetch_add(1);
                }
            }
        });
    }
    for (auto &t : threads) t.join();
    EXPECT_EQ(unexpected.load(), 0);

    // The keyring still works afterwards, and each wipe of an open keyring called the vault-lock function.
    ASSERT_EQ(keyringtest::open_test_keyring().status, 200);
    auto d = take(decrypt_data(sealed.body.c_str(), "item-1"));
    EXPECT_EQ(d.body, R"({"message":"ZUhsNg=="})");
    take(::wipe_keyring());
    EXPECT_TRUE(keyringtest::eventually([] { return g_locks.load() >= 1; }));
    update_vault_lock_callback(nullptr);
}

}  // namespace
