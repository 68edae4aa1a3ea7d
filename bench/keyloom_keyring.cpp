// Key derivation through the C interface beside libsodium's scrypt of the same parameters, as making an account
// (generate_keys) and unlocking the vault (verify_passphrase) run it: the interface should add no more than a few
// percent to the raw derivation. The goals are measured side by side, one derivation of each taking turns, so that
// both meet the same load.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <cstdlib>
#include <string>

#include "bench/support/goals.h"
#include "keyloom.h"

namespace {
constexpr int kOps = 1572864;  // the work factors the account service uses
constexpr int kMem = 16777216;

std::string make_keyring() {
    initialise_library();
    ExternalResult r = generate_keys("correct horse battery", "NDK-ABCD-1234", kOps, kMem);
    std::string k(r.body);
    std::free(r.body);
    return k;
}

void BM_RawScrypt(benchmark::State &state) {
    if (sodium_init() < 0) state.SkipWithError("sodium_init failed");
    unsigned char salt[32] = {1}, out[32];
    const char pass[] = "NDK-ABCD-1234:correct horse battery";
    for (auto _ : state) {
        int rc = crypto_pwhash_scryptsalsa208sha256(out, sizeof out, pass, sizeof pass - 1, salt, kOps, kMem);
        benchmark::DoNotOptimize(rc);
    }
}

void BM_GenerateKeys(benchmark::State &state) {
    initialise_library();
    for (auto _ : state) {
        ExternalResult r = generate_keys("correct horse battery", "NDK-ABCD-1234", kOps, kMem);
        benchmark::DoNotOptimize(r.status);
        std::free(r.body);
    }
}

void BM_VerifyPassphrase(benchmark::State &state) {
    std::string keyring = make_keyring();
    for (auto _ : state) {
        ExternalResult r = verify_passphrase(keyring.c_str(), "correct horse battery", "NDK-ABCD-1234");
        benchmark::DoNotOptimize(r.status);
        std::free(r.body);
    }
}
bool raw_scrypt() {
    unsigned char salt[32] = {1}, out[32];
    const char pass[] = "NDK-ABCD-1234:correct horse battery";
    const int rc = crypto_pwhash_scryptsalsa208sha256(out, sizeof out, pass, sizeof pass - 1, salt, kOps, kMem);
    benchmark::DoNotOptimize(out);
    return rc == 0;
}

void BM_GenerateKeysBesideRaw(benchmark::State &state) {
    initialise_library();
    qlbench::sideBySide(
        state, 1,
        [] {
            ExternalResult r = generate_keys("correct horse battery", "NDK-ABCD-1234", kOps, kMem);
            std::free(r.body);
            return r.status == 200;
        },
        raw_scrypt);
}

void BM_VerifyPassphraseBesideRaw(benchmark::State &state) {
    const std::string keyring = make_keyring();
    qlbench::sideBySide(
        state, 1,
        [&] {
            ExternalResult r = verify_passphrase(keyring.c_str(), "correct horse battery", "NDK-ABCD-1234");
            std::free(r.body);
            return r.status == 200;
        },
        raw_scrypt);
}
}  // namespace

BENCHMARK(BM_RawScrypt)->Unit(benchmark::kMillisecond)->MinTime(qlbench::minTime(2.0));
BENCHMARK(BM_GenerateKeys)->Unit(benchmark::kMillisecond)->MinTime(qlbench::minTime(2.0));
BENCHMARK(BM_VerifyPassphrase)->Unit(benchmark::kMillisecond)->MinTime(qlbench::minTime(2.0));
BENCHMARK(BM_GenerateKeysBesideRaw)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(qlbench::smoke() ? 1 : 7);
BENCHMARK(BM_VerifyPassphraseBesideRaw)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(qlbench::smoke() ? 1 : 7);

QLBENCH_SIDE_BY_SIDE_GOAL("generate_keys vs crypto_pwhash_scryptsalsa208sha256",
                          "BM_GenerateKeysBesideRaw/iterations:7/manual_time", 1.1);
QLBENCH_SIDE_BY_SIDE_GOAL("verify_passphrase (unlock) vs crypto_pwhash_scryptsalsa208sha256",
                          "BM_VerifyPassphraseBesideRaw/iterations:7/manual_time", 1.1);
QLBENCH_MAIN();
