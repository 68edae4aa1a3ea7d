// An encryption service for tests of the services above the crypto core. Item encryption is a keyed scramble:
// a ciphertext opens only under the key generator it was made with, and its text never shows the plaintext.
// Each call is counted, and encryption or decryption can be made to fail. One-time codes and secret messages
// come from the crypto core itself, through the real service; every other operation fails.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "Hearthcore/Core/Encryption/EncryptionServiceImpl.h"
#include "tests/support/stub_encryption_service.h"

namespace hearthcore::fakes {

class FakeEncryptionService : public fakes::StubEncryptionService {
public:
    using fakes::StubEncryptionService::encrypt;

    Result<Json> encrypt(const Json &content, const std::string &keyGenerator) override {
        return encrypt(content.dump(), keyGenerator);
    }

    Result<Json> encrypt(const std::string &text, const std::string &keyGenerator) override {
        ++encryptCalls;
        if (failEncrypt) return SharedError::encryptionError(EncryptionError::other);
        const std::string nonce = std::to_string(++nonceCounter_);
        std::string sealed = tag(keyGenerator) + ":" + hex(scramble(text, keyGenerator, nonce));
        return Json{{"ciphertext", sealed}, {"nonce", nonce}};
    }

    Result<SecretString> decrypt(const Json &ciphertext, const std::string &keyGenerator) override {
        ++decryptCalls;
        const auto failure = SharedError::encryptionError(EncryptionError::other);
        if (failDecrypt || !ciphertext.is_object()) return failure;
        auto text = ciphertext.find("ciphertext");
        auto nonce = ciphertext.find("nonce");
        if (text == ciphertext.end() || !text->is_string() || nonce == ciphertext.end() || !nonce->is_string())
            return failure;
        const std::string sealed = text->get<std::string>();
        const std::string prefix = tag(keyGenerator) + ":";
        if (sealed.compare(0, prefix.size(), prefix) != 0) return failure;
        std::string bytes;
        if (!unhex(sealed.substr(prefix.size()), bytes)) return failure;
        const std::string plain = scramble(bytes, keyGenerator, nonce->get<std::string>());
        return SecretString(plain.data(), plain.size());
    }

    Result<Json> generateOTP(const std::string &value) override { return core_.generateOTP(value); }

    Result<Json> encryptSecretMessage(const std::string &message) override {
        ++sealCalls;
        if (failSeal) return SharedError::encryptionError(EncryptionError::uninitialized);
        return core_.encryptSecretMessage(message);
    }

    std::atomic<bool> failSeal{false};
    std::atomic<int> sealCalls{0};
    std::atomic<bool> failEncrypt{false};
    std::atomic<bool> failDecrypt{false};
    std::atomic<int> encryptCalls{0};
    std::atomic<int> decryptCalls{0};

private:
    static std::string tag(const std::string &keyGenerator) {
        return hex(std::to_string(std::hash<std::string>{}("tag|" + keyGenerator))).substr(0, 16);
    }
    static std::string scramble(const std::string &text, const std::string &keyGenerator, const std::string &nonce) {
        std::string out = text;
        uint64_t state = std::hash<std::string>{}(keyGenerator + "|" + nonce) | 1;
        for (char &c : out) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            c = static_cast<char>(c ^ static_cast<char>(state & 0xff));
        }
        return out;
    }
    static std::string hex(const std::string &bytes) {
        static const char *digits = "0123456789abcdef";
        std::string out;
        for (unsigned char c : bytes) {
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
        return out;
    }
    static bool unhex(const std::string &text, std::string &out) {
        auto value = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            return -1;
        };
        if (text.size() % 2 != 0) return false;
        for (size_t i = 0; i < text.size(); i += 2) {
            int hi = value(text[i]), lo = value(text[i + 1]);
            if (hi < 0 || lo < 0) return false;
            out.push_back(static_cast<char>(hi * 16 + lo));
        }
        return true;
    }

    std::atomic<uint64_t> nonceCounter_{0};
    EncryptionServiceImpl core_;
};

}  // namespace hearthcore::fakes
