// The envelope's sealing of a call (header block and body) and opening of a reply (header block and body) for a
// 1 KiB and a 64 KiB body, beside crypto_secretbox_easy / crypto_secretbox_open_easy of the same bytes. The
// envelope adds the JSON texts, Base64 and the nonce state on top of the cipher; the target is three times the
// raw calls, measured side by side with the raw boxes of the call's (or the reply's) two parts. The account
// information is kept in memory here: what the keychain costs is not the envelope's.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "Hearthcore/Core/Encryption/EncryptionServiceImpl.h"
#include "Hearthcore/Core/WebService/TLEApiServiceImpl.h"
#include "bench/support/goals.h"
#include "bench/support/heap_calls.h"

using namespace hearthcore;

namespace {

class MemoryAccountInfo final : public InternalAccountInfoService {
public:
    explicit MemoryAccountInfo(std::string key) : key_(std::move(key)) {}
    Future<bool> hasAccount() override { return Future<bool>::succeeded(true); }
    Future<std::optional<std::string>> currentAccount() override {
        return Future<std::optional<std::string>>::succeeded(std::string("me@example.com"));
    }
    Result<std::string> currentAccountForced() override { return std::string("me@example.com"); }
    std::optional<std::string> getNewDeviceKey() override { return std::nullopt; }
    std::optional<std::string> getCookie() override { return std::string("cookie"); }
    std::optional<std::string> getDeviceId() override { return std::string("device"); }
    std::string getDeviceName() override { return "NAME"; }
    std::optional<std::string> getTransportKey() override { return key_; }
    std::optional<std::string> getTransportNonces() override { return nonces_; }
    Result<Json> getKeyPair() override { return SharedError::generalError(); }
    Result<Unit> persistAccountInfo(const std::string &, const std::string &, const std::string &, const std::string &,
                                    const std::optional<Json> &, const std::optional<std::string> &) override {
        return Unit{};
    }
    Result<Unit> persistEmail(const std::string &) override { return Unit{}; }
    Result<Unit> persistTransportNonces(const std::string &nonces) override {
        nonces_ = nonces;
        return Unit{};
    }
    Result<Unit> persistCookie(const std::string &) override { return Unit{}; }
    void persistKeyPair(const Json &) override {}
    Result<Unit> persistNewDeviceKey(const std::string &) override { return Unit{}; }
    void wipeInfo() override {}
    void softWipeInfo() override {}
    Future<std::string> tryAccountRestore() override {
        return Future<std::string>::failed(SharedError::generalError());
    }
    Result<std::map<std::string, bool>> getPersistedValuesStatusForDiagnosing() override {
        return std::map<std::string, bool>{};
    }

private:
    std::string key_;
    std::string nonces_;
};

struct Fixture {
    std::array<std::uint8_t, crypto_secretbox_KEYBYTES> key{};
    std::string keyText;
    int serverCounter = 0;
    std::shared_ptr<EncryptionServiceImpl> core = std::make_shared<EncryptionServiceImpl>();
    std::shared_ptr<TLEApiServiceImpl> tle = TLEApiServiceImpl::create(SerialQueue::create("bench"));

    Fixture() {
        randombytes_buf(key.data(), key.size());
        keyText = base64(key.data(), key.size());
        tle->initialize(core, std::make_shared<MemoryAccountInfo>(keyText), nullptr, keyText, "device", "cookie");
    }
    static std::string base64(const std::uint8_t *bytes, size_t size) {
        std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
        out.resize(out.size() - 1);
        return out;
    }
    // A server part with this counter, as the web service seals it.
    Json serverPart(const std::string &label, const std::string &message, int counter) const {
        std::vector<std::uint8_t> nonce(crypto_secretbox_NONCEBYTES, 0);
        const std::string digits = std::to_string(counter);
        std::copy(digits.begin(), digits.end(), nonce.begin());
        const std::string plain = Json{{"label", label}, {"direction", "FROM_SERVER"}, {"message", message}}.dump();
        std::vector<std::uint8_t> box(plain.size() + crypto_secretbox_MACBYTES);
        crypto_secretbox_easy(box.data(), reinterpret_cast<const std::uint8_t *>(plain.data()), plain.size(),
                              nonce.data(), key.data());
        return Json{{"ciphertext", base64(box.data(), box.size())}, {"nonce", base64(nonce.data(), nonce.size())}};
    }
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

std::string payload(size_t size) {
    std::string text;
    while (text.size() < size) text += "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+/=-_.";
    text.resize(size);
    return text;
}

void BM_EnvelopeSeal(benchmark::State &state) {
    Fixture &f = fixture();
    // The call's headers and parameters as the API client holds them for the envelope.
    const std::optional<Json> parameters = Json{{"data", payload(static_cast<size_t>(state.range(0)))}};
    const mwhttp::HeaderFields callHeaders = {{"quenlock-client-version", "m0.1.0/12"},
                                              {"quenlock-device-name", "NAME"}};
    const std::uint64_t heapCallsBefore = qlbench::heapCalls();
    for (auto _ : state) {
        auto prepared = f.tle->prepareRequest(callHeaders, "/vaultitem", "POST", parameters);
        if (prepared.hasError()) return state.SkipWithError("the call was not sealed");
        benchmark::DoNotOptimize(prepared);
    }
    state.counters["allocations"] =
        static_cast<double>(qlbench::heapCalls() - heapCallsBefore) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_RawSeal(benchmark::State &state) {
    Fixture &f = fixture();
    const std::string plain = payload(static_cast<size_t>(state.range(0)));
    std::vector<std::uint8_t> box(plain.size() + crypto_secretbox_MACBYTES);
    std::array<std::uint8_t, crypto_secretbox_NONCEBYTES> nonce{};
    for (auto _ : state) {
        crypto_secretbox_easy(box.data(), reinterpret_cast<const std::uint8_t *>(plain.data()), plain.size(),
                              nonce.data(), f.key.data());
        benchmark::DoNotOptimize(box.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// Each reply is sealed under the next two server counters, as the service seals them (the client refuses a counter
// it has seen); only the opening is timed, by hand: pausing the benchmark's timers for the sealing costs more than
// opening a 1 KiB reply, and that cost was counted as the envelope's.
void BM_EnvelopeOpen(benchmark::State &state) {
    Fixture &f = fixture();
    const std::string body = Json{{"data", payload(static_cast<size_t>(state.range(0)))}}.dump();
    mwhttp::HTTPURLResponse response;
    response.statusCode = 200;
    response.url = "https://127.0.0.1:1/encrypted";
    const std::string encodedBody = Fixture::base64(reinterpret_cast<const std::uint8_t *>(body.data()), body.size());
    std::uint64_t heapCalls = 0;
    for (auto _ : state) {
        response.allHeaderFields["encrypted-headers"] =
            f.serverPart("HEADER", R"({"status":"200","path":"/vaultitem"})", ++f.serverCounter).dump();
        const mwhttp::ResponseObject sealedBody = nlohmann::json(f.serverPart("BODY", encodedBody, ++f.serverCounter));
        const std::uint64_t heapCallsBefore = qlbench::heapCalls();
        const auto start = std::chrono::steady_clock::now();
        {
            auto opened = f.tle->decryptResponse(response, sealedBody);
            if (opened.hasError()) return state.SkipWithError("the reply did not open");
            benchmark::DoNotOptimize(opened);
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        heapCalls += qlbench::heapCalls() - heapCallsBefore;
    }
    state.counters["allocations"] = static_cast<double>(heapCalls) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_RawOpen(benchmark::State &state) {
    Fixture &f = fixture();
    const std::string plain = payload(static_cast<size_t>(state.range(0)));
    std::vector<std::uint8_t> box(plain.size() + crypto_secretbox_MACBYTES);
    std::array<std::uint8_t, crypto_secretbox_NONCEBYTES> nonce{};
    crypto_secretbox_easy(box.data(), reinterpret_cast<const std::uint8_t *>(plain.data()), plain.size(), nonce.data(),
                          f.key.data());
    std::vector<std::uint8_t> out(plain.size());
    for (auto _ : state) {
        if (crypto_secretbox_open_easy(out.data(), box.data(), box.size(), nonce.data(), f.key.data()) != 0) {
            state.SkipWithError("did not open");
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The sizes of the boxes of a call of `size` bytes: its header block's and its body's (each its part's text).
std::pair<std::size_t, std::size_t> callBoxSizes(Fixture &f, const mwhttp::HeaderFields &callHeaders,
                                                 const std::optional<Json> &parameters) {
    auto boxBytes = [](const std::string &base64) {
        const std::size_t padding = base64.size() >= 2 ? (base64.end()[-1] == '=') + (base64.end()[-2] == '=') : 0;
        return base64.size() / 4 * 3 - padding - crypto_secretbox_MACBYTES;
    };
    auto prepared = f.tle->prepareRequest(callHeaders, "/vaultitem", "POST", parameters);
    if (prepared.hasError() || !prepared.value().body) return {0, 0};
    const Json header = Json::parse(prepared.value().headers.at("encrypted-headers"));
    return {boxBytes(header.at("ciphertext").get<std::string>()),
            boxBytes(prepared.value().body->at("ciphertext").get<std::string>())};
}

// Raw boxes of given sizes, sealed and opened with libsodium alone.
struct RawBoxes {
    RawBoxes(const Fixture &f, std::size_t headerSize, std::size_t bodySize) : key(f.key) {
        for (std::size_t size : {headerSize, bodySize}) {
            plain.push_back(payload(size));
            box.emplace_back(size + crypto_secretbox_MACBYTES);
            opened.emplace_back(size);
            crypto_secretbox_easy(box.back().data(), reinterpret_cast<const std::uint8_t *>(plain.back().data()), size,
                                  nonce.data(), key.data());
        }
    }
    bool seal() {
        for (std::size_t i = 0; i < box.size(); ++i) {
            crypto_secretbox_easy(box[i].data(), reinterpret_cast<const std::uint8_t *>(plain[i].data()),
                                  plain[i].size(), nonce.data(), key.data());
            benchmark::DoNotOptimize(box[i].data());
        }
        return true;
    }
    bool open() {
        for (std::size_t i = 0; i < box.size(); ++i) {
            if (crypto_secretbox_open_easy(opened[i].data(), box[i].data(), box[i].size(), nonce.data(), key.data()) !=
                0)
                return false;
            benchmark::DoNotOptimize(opened[i].data());
        }
        return true;
    }
    std::array<std::uint8_t, crypto_secretbox_KEYBYTES> key;
    std::array<std::uint8_t, crypto_secretbox_NONCEBYTES> nonce{};
    std::vector<std::string> plain;
    std::vector<std::vector<std::uint8_t>> box, opened;
};

// A call sealed beside the two raw boxes of its sizes, side by side: the goal's figure.
void BM_EnvelopeSealBesideRawBoxes(benchmark::State &state) {
    Fixture &f = fixture();
    const std::optional<Json> parameters = Json{{"data", payload(static_cast<size_t>(state.range(0)))}};
    const mwhttp::HeaderFields callHeaders = {{"quenlock-client-version", "m0.1.0/12"},
                                              {"quenlock-device-name", "NAME"}};
    const auto [headerSize, bodySize] = callBoxSizes(f, callHeaders, parameters);
    if (headerSize == 0) return state.SkipWithError("the call's sizes could not be read");
    RawBoxes raw(f, headerSize, bodySize);
    qlbench::sideBySide(
        state, state.range(0) >= 65536 ? 16 : 256,
        [&] {
            auto prepared = f.tle->prepareRequest(callHeaders, "/vaultitem", "POST", parameters);
            benchmark::DoNotOptimize(prepared);
            return prepared.isSuccess();
        },
        [&] { return raw.seal(); });
}

// A reply opened beside the two raw boxes of its sizes, side by side; the replies of each batch are sealed before
// it, untimed, under the next server counters.
void BM_EnvelopeOpenBesideRawBoxes(benchmark::State &state) {
    Fixture &f = fixture();
    const std::string body = Json{{"data", payload(static_cast<size_t>(state.range(0)))}}.dump();
    const std::string encodedBody = Fixture::base64(reinterpret_cast<const std::uint8_t *>(body.data()), body.size());
    const std::string headers = R"({"status":"200","path":"/vaultitem"})";
    struct Reply {
        mwhttp::HTTPURLResponse response;
        mwhttp::ResponseObject body;
    };
    std::vector<Reply> replies;
    std::size_t next = 0;
    RawBoxes raw(f, Json{{"label", "HEADER"}, {"direction", "FROM_SERVER"}, {"message", headers}}.dump().size(),
                 Json{{"label", "BODY"}, {"direction", "FROM_SERVER"}, {"message", encodedBody}}.dump().size());
    qlbench::sideBySide(
        state, state.range(0) >= 65536 ? 16 : 256,
        [&](int batch) {
            replies.clear();
            next = 0;
            for (int i = 0; i < batch; ++i) {
                Reply r{{}, nlohmann::json()};
                r.response.statusCode = 200;
                r.response.url = "https://127.0.0.1:1/encrypted";
                r.response.allHeaderFields["encrypted-headers"] =
                    f.serverPart("HEADER", headers, ++f.serverCounter).dump();
                r.body = nlohmann::json(f.serverPart("BODY", encodedBody, ++f.serverCounter));
                replies.push_back(std::move(r));
            }
            return true;
        },
        [&] {
            const Reply &r = replies[next++];
            auto opened = f.tle->decryptResponse(r.response, r.body);
            benchmark::DoNotOptimize(opened);
            return opened.isSuccess();
        },
        [&] { return raw.open(); });
}

}  // namespace

BENCHMARK(BM_EnvelopeSeal)->Apply(qlbench::sizes<1024, 65536>);
BENCHMARK(BM_RawSeal)->Apply(qlbench::sizes<1024, 65536>);
BENCHMARK(BM_EnvelopeOpen)->Apply(qlbench::sizes<1024, 65536>)->UseManualTime();
BENCHMARK(BM_RawOpen)->Apply(qlbench::sizes<1024, 65536>);
BENCHMARK(BM_EnvelopeSealBesideRawBoxes)->Apply(qlbench::sizes<1024, 65536>)->UseManualTime();
BENCHMARK(BM_EnvelopeOpenBesideRawBoxes)->Apply(qlbench::sizes<1024, 65536>)->UseManualTime();

QLBENCH_SIDE_BY_SIDE_GOAL("sealing a 1 KiB call vs its two raw boxes, side by side",
                          "BM_EnvelopeSealBesideRawBoxes/1024/manual_time", 3.0);
QLBENCH_SIDE_BY_SIDE_GOAL("sealing a 64 KiB call vs its two raw boxes, side by side",
                          "BM_EnvelopeSealBesideRawBoxes/65536/manual_time", 3.0);
QLBENCH_SIDE_BY_SIDE_GOAL("opening a 1 KiB reply vs its two raw boxes, side by side",
                          "BM_EnvelopeOpenBesideRawBoxes/1024/manual_time", 3.0);
QLBENCH_SIDE_BY_SIDE_GOAL("opening a 64 KiB reply vs its two raw boxes, side by side",
                          "BM_EnvelopeOpenBesideRawBoxes/65536/manual_time", 3.0);
QLBENCH_MAIN();
