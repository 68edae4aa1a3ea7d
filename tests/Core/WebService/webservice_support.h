// Fakes and fixtures of the web service client's tests: a persistence service over an in-memory keychain, an
// encryption service whose item encryption is a fake (it can be made to fail, as with a locked vault) and whose
// transport functions are the crypto core's, the server's side of the transport (sealed here with libsodium, as
// the web service does), a health monitor that records events, and a fake secure enclave.
#pragma once

#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Hearthcore/Core/Encryption/EncryptionServiceImpl.h"
#include "Hearthcore/Core/Storage/PersistenceServiceImpl.h"
#include "Hearthcore/Core/WebService/HealthMonitorService.h"
#include "Hearthcore/Core/WebService/SecureEnclave.h"
#include "tests/Core/Storage/storage_support.h"
#include "tests/support/fake_encryption_service.h"

namespace wstest {

using namespace hearthcore;

inline std::string base64(const std::uint8_t *bytes, size_t size) {
    std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}
inline std::string base64(const std::string &text) {
    return base64(reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
}
inline std::vector<std::uint8_t> unbase64(const std::string &text) {
    std::vector<std::uint8_t> out(text.size());
    size_t length = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return {};
    }
    out.resize(length);
    return out;
}

// Item encryption as the support fake does it; transport messages through the crypto core.
class TestEncryption final : public fakes::FakeEncryptionService {
public:
    void initializeTransportNonces(const std::string &nonces) override {
        ++nonceLoads;
        core.initializeTransportNonces(nonces);
    }
    Result<Json> encryptTransportMessage(const std::string &key, const std::string &message,
                                         RequestSection section) override {
        if (failTransport) return SharedError::encryptionError(EncryptionError::other);
        return core.encryptTransportMessage(key, message, section);
    }
    Result<Json> decryptTransportMessage(const std::string &key, const std::string &message,
                                         RequestSection section) override {
        return core.decryptTransportMessage(key, message, section);
    }

    std::atomic<int> nonceLoads{0};
    std::atomic<bool> failTransport{false};
    EncryptionServiceImpl core;
};

// A persistence service over an in-memory keychain and preference files in a scratch folder.
struct Store {
    storagetest::ScratchFolder folder;
    std::shared_ptr<storagetest::FakeKeychainBackend> keychain = std::make_shared<storagetest::FakeKeychainBackend>();
    std::shared_ptr<TestEncryption> encryption = std::make_shared<TestEncryption>();
    std::shared_ptr<PersistenceServiceImpl> persistence = std::make_shared<PersistenceServiceImpl>(
        encryption, std::make_shared<KeychainWrapper>(keychain), storagetest::sharedSuite(folder.path()),
        storagetest::standardSuite(folder.path()));

    std::optional<std::string> rawKeychain(const std::string &key) const { return keychain->text(key); }
};

// The server's side of the transport under one key: seals FROM_SERVER parts with its own counter and opens the
// client's parts, recording every counter it sees.
class ServerPeer {
public:
    ServerPeer() {
        [[maybe_unused]] int rc = sodium_init();
        randombytes_buf(key_.data(), key_.size());
    }
    explicit ServerPeer(const std::vector<std::uint8_t> &key) { std::copy_n(key.begin(), key_.size(), key_.begin()); }
    std::string transportKey() const { return base64(key_.data(), key_.size()); }

    Json seal(const std::string &label, const std::string &message, std::optional<int64_t> counter = std::nullopt,
              const std::string &direction = "FROM_SERVER") {
        const int64_t c = counter ? *counter : ++sent_;
        std::vector<std::uint8_t> nonce(crypto_secretbox_NONCEBYTES, 0);
        const std::string digits = std::to_string(c);
        std::copy(digits.begin(), digits.end(), nonce.begin());
        const std::string plain = Json{{"label", label}, {"direction", direction}, {"message", message}}.dump();
        std::vector<std::uint8_t> box(plain.size() + crypto_secretbox_MACBYTES);
        crypto_secretbox_easy(box.data(), reinterpret_cast<const std::uint8_t *>(plain.data()), plain.size(),
                              nonce.data(), key_.data());
        return Json{{"ciphertext", base64(box.data(), box.size())}, {"nonce", base64(nonce.data(), nonce.size())}};
    }

    struct Opened {
        int64_t counter = -1;
        std::string label;
        std::string direction;
        std::string message;
    };
    // Opens a client part; the counter is -1 when it does not open.
    Opened open(const Json &sealed) {
        Opened out;
        if (!sealed.is_object() || !sealed.contains("ciphertext") || !sealed.contains("nonce")) return out;
        const auto box = unbase64(sealed["ciphertext"].get<std::string>());
        const auto nonce = unbase64(sealed["nonce"].get<std::string>());
        if (nonce.size() != crypto_secretbox_NONCEBYTES || box.size() < crypto_secretbox_MACBYTES) return out;
        std::string plain(box.size() - crypto_secretbox_MACBYTES, '\0');
        if (crypto_secretbox_open_easy(reinterpret_cast<std::uint8_t *>(plain.data()), box.data(), box.size(),
                                       nonce.data(), key_.data()) != 0) {
            return out;
        }
        Json part = Json::parse(plain);
        out.counter = std::stoll(std::string(reinterpret_cast<const char *>(nonce.data())));
        out.label = part["label"].get<std::string>();
        out.direction = part["direction"].get<std::string>();
        out.message = part["message"].get<std::string>();
        std::lock_guard lock(mutex_);
        if (!seen_.insert(out.counter).second) ++reused_;
        return out;
    }
    int reusedCounters() const {
        std::lock_guard lock(mutex_);
        return reused_;
    }
    size_t countersSeen() const {
        std::lock_guard lock(mutex_);
        return seen_.size();
    }

private:
    std::array<std::uint8_t, crypto_secretbox_KEYBYTES> key_{};
    std::atomic<int64_t> sent_{0};
    mutable std::mutex mutex_;
    std::set<int64_t> seen_;
    int reused_ = 0;
};

class RecordingHealthMonitor final : public HealthMonitorService {
public:
    Future<Unit> postEvent(const std::string &, const std::optional<std::string> &) override {
        return Future<Unit>::succeeded(Unit{});
    }
    Future<Unit> postUnauthenticatedEvent(const std::string &title, const std::optional<std::string> &body) override {
        std::lock_guard lock(mutex);
        events.emplace_back(title, body.value_or(""));
        return Future<Unit>::succeeded(Unit{});
    }
    size_t count(const std::string &title) {
        std::lock_guard lock(mutex);
        return static_cast<size_t>(
            std::count_if(events.begin(), events.end(), [&](const auto &e) { return e.first == title; }));
    }
    void clear() {
        std::lock_guard lock(mutex);
        events.clear();
    }
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> events;
};

// Keys by tag; "encryption" is a reversible scramble bound to the key's serial, so a new key cannot open what an
// older one sealed.
class FakeEnclave final : public SecureEnclave {
public:
    bool isAvailable() const override { return available; }
    Result<Unit> findKey(const std::string &tag) override {
        if (keys.count(tag) == 0) return SharedError::enclaveError(EnclaveError::keypairNotFound);
        return Unit{};
    }
    Result<Unit> createKey(const std::string &tag) override {
        ++created;
        if (failCreate) return SharedError::enclaveError(EnclaveError::notSupported);
        keys[tag] = ++serial;
        return Unit{};
    }
    Result<std::vector<std::uint8_t>> encrypt(const std::string &tag, const std::vector<std::uint8_t> &plain) override {
        if (keys.count(tag) == 0) return SharedError::enclaveError(EnclaveError::encryption);
        std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(keys[tag])};
        for (auto b : plain) out.push_back(static_cast<std::uint8_t>(b ^ 0x5A));
        return out;
    }
    Result<std::vector<std::uint8_t>> decrypt(const std::string &tag,
                                              const std::vector<std::uint8_t> &sealed) override {
        if (keys.count(tag) == 0 || sealed.empty() || sealed[0] != keys[tag]) {
            return SharedError::enclaveError(EnclaveError::decryption);
        }
        std::vector<std::uint8_t> out;
        for (size_t i = 1; i < sealed.size(); ++i) out.push_back(static_cast<std::uint8_t>(sealed[i] ^ 0x5A));
        return out;
    }

    bool available = true;
    bool failCreate = false;
    int created = 0;
    int serial = 0;
    std::map<std::string, int> keys;
};

}  // namespace wstest
