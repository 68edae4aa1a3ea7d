// Item encryption through the C interface beside the raw work of the same sizes: the secret box (sealing and
// opening), SHA-256, and the two together. From 4 KiB to 64 KiB the interface (the item key, Base64 and JSON, the
// wiping of the opened bytes) costs at most twice the raw secret box, and so does opening the plain bytes straight
// into the caller's buffer: the goals are measured side by side (BM_*BesideRaw), batches of the interface's calls
// and of the raw calls taking turns, so that both meet the same load.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/goals.h"
#include "keyloom.h"

namespace {
constexpr int kOps = 524288;  // the lowest factors: opening the keyring is not what is measured
constexpr int kMem = 16777216;
constexpr const char *kKeyGenerator = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";

void open_keyring() {
    static bool opened = [] {
        initialise_library();
        ExternalResult k = generate_keys("correct horse battery", "", kOps, kMem);
        ExternalResult r = init(k.body, "correct horse battery", "");
        bool ok = r.status == 200;
        std::free(k.body);
        std::free(r.body);
        std::free(change_keyring_timeout(0).body);  // the keyring stays open however long the run takes
        return ok;
    }();
    (void)opened;
}

// A printable text of n bytes, like the JSON of an item.
std::string plain_text(size_t n) {
    std::string s(n, 'a');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(' ' + (i * 7) % 90);
    return s;
}

void BM_EncryptData(benchmark::State &state) {
    open_keyring();
    std::string text = plain_text(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        ExternalResult r = encrypt_data(text.c_str(), kKeyGenerator);
        if (r.status != 200) state.SkipWithError("encrypt_data failed");
        benchmark::DoNotOptimize(r.body);
        std::free(r.body);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_DecryptData(benchmark::State &state) {
    open_keyring();
    std::string text = plain_text(static_cast<size_t>(state.range(0)));
    ExternalResult sealed = encrypt_data(text.c_str(), kKeyGenerator);
    for (auto _ : state) {
        ExternalResult r = decrypt_data(sealed.body, kKeyGenerator);
        if (r.status != 200) state.SkipWithError("decrypt_data failed");
        benchmark::DoNotOptimize(r.body);
        std::free(r.body);
    }
    std::free(sealed.body);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The plain bytes straight into a buffer the caller keeps, as the store's read opens its rows.
void BM_DecryptDataInto(benchmark::State &state) {
    open_keyring();
    std::string text = plain_text(static_cast<size_t>(state.range(0)));
    ExternalResult sealed = encrypt_data(text.c_str(), kKeyGenerator);
    const size_t sealed_length = std::strlen(sealed.body);
    std::vector<uint8_t> plain(KEYLOOM_DECRYPTED_CAPACITY(sealed_length));
    const size_t generator_length = std::strlen(kKeyGenerator);
    for (auto _ : state) {
        size_t length = 0;
        ExternalResult r = decrypt_data_into(sealed.body, sealed_length, kKeyGenerator, generator_length, plain.data(),
                                             plain.size(), &length);
        if (r.status != 200 || length != text.size()) state.SkipWithError("decrypt_data_into failed");
        benchmark::DoNotOptimize(plain.data());
        std::free(r.body);
    }
    sodium_memzero(plain.data(), plain.size());
    std::free(sealed.body);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_RawSecretbox(benchmark::State &state) {
    if (sodium_init() < 0) state.SkipWithError("sodium_init failed");
    std::string text = plain_text(static_cast<size_t>(state.range(0)));
    std::vector<unsigned char> box(text.size() + crypto_secretbox_MACBYTES);
    unsigned char key[crypto_secretbox_KEYBYTES] = {1}, nonce[crypto_secretbox_NONCEBYTES] = {2};
    for (auto _ : state) {
        crypto_secretbox_easy(box.data(), reinterpret_cast<const unsigned char *>(text.data()), text.size(), nonce,
                              key);
        benchmark::DoNotOptimize(box.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_RawSecretboxOpen(benchmark::State &state) {
    if (sodium_init() < 0) state.SkipWithError("sodium_init failed");
    std::string text = plain_text(static_cast<size_t>(state.range(0)));
    std::vector<unsigned char> box(text.size() + crypto_secretbox_MACBYTES), out(text.size() + 1);
    unsigned char key[crypto_secretbox_KEYBYTES] = {1}, nonce[crypto_secretbox_NONCEBYTES] = {2};
    crypto_secretbox_easy(box.data(), reinterpret_cast<const unsigned char *>(text.data()), text.size(), nonce, key);
    for (auto _ : state) {
        int rc = crypto_secretbox_open_easy(out.data(), box.data(), box.size(), nonce, key);
        benchmark::DoNotOptimize(rc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Sha256(benchmark::State &state) {
    std::string text = plain_text(static_cast<size_t>(state.range(0)));
    unsigned char digest[32];
    unsigned int len = 0;
    for (auto _ : state) {
        EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
void BM_RawSecretboxPlusSha256(benchmark::State &state) {
    if (sodium_init() < 0) state.SkipWithError("sodium_init failed");
    std::string text = plain_text(static_cast<size_t>(state.range(0)));
    std::vector<unsigned char> box(text.size() + crypto_secretbox_MACBYTES);
    unsigned char key[crypto_secretbox_KEYBYTES] = {1}, nonce[crypto_secretbox_NONCEBYTES] = {2}, digest[32];
    unsigned int len = 0;
    for (auto _ : state) {
        crypto_secretbox_easy(box.data(), reinterpret_cast<const unsigned char *>(text.data()), text.size(), nonce,
                              key);
        EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(box.data());
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
// The interface's calls and the raw secret box of the same text, side by side.
struct SideBySideTexts {
    explicit SideBySideTexts(size_t n)
        : text(plain_text(n)), box(text.size() + crypto_secretbox_MACBYTES), out(text.size() + 1) {
        open_keyring();
        sealed = encrypt_data(text.c_str(), kKeyGenerator);
        sealed_length = std::strlen(sealed.body);
        plain.resize(KEYLOOM_DECRYPTED_CAPACITY(sealed_length));
        crypto_secretbox_easy(box.data(), reinterpret_cast<const unsigned char *>(text.data()), text.size(), nonce,
                              key);
    }
    ~SideBySideTexts() {
        sodium_memzero(plain.data(), plain.size());
        std::free(sealed.body);
    }
    bool encrypt() {
        ExternalResult r = encrypt_data(text.c_str(), kKeyGenerator);
        benchmark::DoNotOptimize(r.body);
        std::free(r.body);
        return r.status == 200;
    }
    bool decrypt() {
        ExternalResult r = decrypt_data(sealed.body, kKeyGenerator);
        benchmark::DoNotOptimize(r.body);
        std::free(r.body);
        return r.status == 200;
    }
    bool decryptInto() {
        size_t length = 0;
        ExternalResult r = decrypt_data_into(sealed.body, sealed_length, kKeyGenerator, std::strlen(kKeyGenerator),
                                             plain.data(), plain.size(), &length);
        benchmark::DoNotOptimize(plain.data());
        std::free(r.body);
        return r.status == 200 && length == text.size();
    }
    bool rawSeal() {
        crypto_secretbox_easy(box.data(), reinterpret_cast<const unsigned char *>(text.data()), text.size(), nonce,
                              key);
        benchmark::DoNotOptimize(box.data());
        return true;
    }
    bool rawOpen() {
        const int rc = crypto_secretbox_open_easy(out.data(), box.data(), box.size(), nonce, key);
        benchmark::DoNotOptimize(out.data());
        return rc == 0;
    }
    std::string text;
    std::vector<unsigned char> box, out;
    std::vector<uint8_t> plain;
    unsigned char key[crypto_secretbox_KEYBYTES] = {1}, nonce[crypto_secretbox_NONCEBYTES] = {2};
    ExternalResult sealed{};
    size_t sealed_length = 0;
};

// Batches of about a millisecond each.
int batchFor(int64_t size) {
    return size >= 65536 ? 16 : 256;
}

void BM_EncryptDataBesideRaw(benchmark::State &state) {
    SideBySideTexts t(static_cast<size_t>(state.range(0)));
    qlbench::sideBySide(
        state, batchFor(state.range(0)), [&] { return t.encrypt(); }, [&] { return t.rawSeal(); });
}
void BM_DecryptDataBesideRaw(benchmark::State &state) {
    SideBySideTexts t(static_cast<size_t>(state.range(0)));
    qlbench::sideBySide(
        state, batchFor(state.range(0)), [&] { return t.decrypt(); }, [&] { return t.rawOpen(); });
}
void BM_DecryptDataIntoBesideRaw(benchmark::State &state) {
    SideBySideTexts t(static_cast<size_t>(state.range(0)));
    qlbench::sideBySide(
        state, batchFor(state.range(0)), [&] { return t.decryptInto(); }, [&] { return t.rawOpen(); });
}

}  // namespace

BENCHMARK(BM_RawSecretbox)->Apply(qlbench::sizes<256, 4096, 65536>);
BENCHMARK(BM_RawSecretboxOpen)->Apply(qlbench::sizes<256, 4096, 65536>);
BENCHMARK(BM_Sha256)->Apply(qlbench::sizes<256, 4096, 65536>);
BENCHMARK(BM_RawSecretboxPlusSha256)->Apply(qlbench::sizes<256, 4096, 65536>);
BENCHMARK(BM_EncryptData)->Apply(qlbench::sizes<256, 4096, 65536>);
BENCHMARK(BM_DecryptData)->Apply(qlbench::sizes<256, 4096, 65536>);
BENCHMARK(BM_DecryptDataInto)->Apply(qlbench::sizes<256, 4096, 65536>);

BENCHMARK(BM_EncryptDataBesideRaw)->Apply(qlbench::sizes<4096, 65536>)->UseManualTime()->MinTime(qlbench::minTime(1.0));
BENCHMARK(BM_DecryptDataBesideRaw)->Apply(qlbench::sizes<4096, 65536>)->UseManualTime()->MinTime(qlbench::minTime(1.0));
BENCHMARK(BM_DecryptDataIntoBesideRaw)
    ->Apply(qlbench::sizes<4096, 65536>)
    ->UseManualTime()
    ->MinTime(qlbench::minTime(1.0));

QLBENCH_SIDE_BY_SIDE_GOAL("encrypt_data 4 KiB vs crypto_secretbox_easy",
                          "BM_EncryptDataBesideRaw/4096/min_time:1.000/manual_time", 2.0);
QLBENCH_SIDE_BY_SIDE_GOAL("encrypt_data 64 KiB vs crypto_secretbox_easy",
                          "BM_EncryptDataBesideRaw/65536/min_time:1.000/manual_time", 2.0);
QLBENCH_SIDE_BY_SIDE_GOAL("decrypt_data 4 KiB vs crypto_secretbox_open_easy",
                          "BM_DecryptDataBesideRaw/4096/min_time:1.000/manual_time", 2.0);
QLBENCH_SIDE_BY_SIDE_GOAL("decrypt_data 64 KiB vs crypto_secretbox_open_easy",
                          "BM_DecryptDataBesideRaw/65536/min_time:1.000/manual_time", 2.0);
QLBENCH_SIDE_BY_SIDE_GOAL("decrypt_data_into 4 KiB vs crypto_secretbox_open_easy",
                          "BM_DecryptDataIntoBesideRaw/4096/min_time:1.000/manual_time", 2.0);
QLBENCH_SIDE_BY_SIDE_GOAL("decrypt_data_into 64 KiB vs crypto_secretbox_open_easy",
                          "BM_DecryptDataIntoBesideRaw/65536/min_time:1.000/manual_time", 2.0);
QLBENCH_MAIN();
