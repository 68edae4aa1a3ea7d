// Fakes and fixtures of the storage tests: an in-memory keychain backend that can be told to fail, a reversible
// stand-in for the encryption service, a private folder for preference suites and keychain files, and a log
// capture.
#pragma once

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Hearthcore/Core/Encryption/EncryptionService.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/SharedError.h"
#include "Hearthcore/Core/Platform/KeychainBackend.h"
#include "Hearthcore/Core/Platform/KeychainWrapper.h"
#include "Hearthcore/Core/Platform/Preferences.h"
#include "Hearthcore/Core/Storage/PersistenceServiceImpl.h"
#include "tests/support/log_capture.h"
#include "tests/support/stub_encryption_service.h"

namespace hearthcore {
inline void PrintTo(KeychainStatus status, std::ostream *os) {
    *os << keychainStatusCode(status);
}
inline void PrintTo(const SharedError &error, std::ostream *os) {
    *os << error.name() << "(" << error.toDescriptiveString().value_or(error.message().value_or("")) << ")";
}
namespace archive {
inline void PrintTo(const Value &value, std::ostream *os) {
    *os << archiveValue(value);
}
}  // namespace archive
}  // namespace hearthcore

namespace storagetest {

using namespace hearthcore;

inline std::span<const std::uint8_t> bytesOf(const std::string &text) {
    return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

// Items by (service, account). An operation given a forced status returns it and changes nothing.
class FakeKeychainBackend final : public KeychainBackend {
public:
    KeychainBackendKind kind() const override { return KeychainBackendKind::file; }

    KeychainStatus store(const std::string &service, const std::string &account,
                         std::span<const std::uint8_t> secret) override {
        std::lock_guard lock(mutex);
        operations.push_back("store " + account);
        if (storeStatus) return *storeStatus;
        items[{service, account}] = KeychainBytes(secret.begin(), secret.end());
        return KeychainStatus::success;
    }
    KeychainStatus load(const std::string &service, const std::string &account, KeychainBytes &secret) override {
        std::lock_guard lock(mutex);
        operations.push_back("load " + account);
        if (loadStatus) return *loadStatus;
        auto it = items.find({service, account});
        if (it == items.end()) return KeychainStatus::itemNotFound;
        secret = it->second;
        return KeychainStatus::success;
    }
    KeychainStatus remove(const std::string &service, const std::string &account) override {
        std::lock_guard lock(mutex);
        operations.push_back("remove " + account);
        if (removeStatus) return *removeStatus;
        if (keptOnRemove.count(account)) return KeychainStatus::interactionNotAllowed;
        return items.erase({service, account}) ? KeychainStatus::success : KeychainStatus::itemNotFound;
    }
    KeychainStatus removeAll(const std::string &service) override {
        std::lock_guard lock(mutex);
        operations.push_back("removeAll " + service);
        if (removeStatus) return *removeStatus;
        const auto removed = std::erase_if(items, [&](const auto &item) { return item.first.first == service; });
        return removed ? KeychainStatus::success : KeychainStatus::itemNotFound;
    }

    std::optional<std::string> text(const std::string &account,
                                    const std::string &service = "com.marrowind.quenlock") const {
        std::lock_guard lock(mutex);
        auto it = items.find({service, account});
        if (it == items.end()) return std::nullopt;
        return std::string(it->second.begin(), it->second.end());
    }

    mutable std::mutex mutex;
    std::map<std::pair<std::string, std::string>, KeychainBytes> items;
    std::vector<std::string> operations;
    std::optional<KeychainStatus> storeStatus;
    std::optional<KeychainStatus> loadStatus;
    std::optional<KeychainStatus> removeStatus;
    std::set<std::string> keptOnRemove;  // accounts whose removal is refused
};

// Seals a text as {"ciphertext": "sealed:" + the text in hexadecimal, "nonce": a counter}; opens only what it
// sealed.
class FakeEncryptionService final : public hearthcore::fakes::StubEncryptionService {
public:
    Result<Json> encrypt(const Json &content, const std::string &keyGenerator) override {
        return encrypt(content.dump(), keyGenerator);
    }
    Result<Json> encrypt(const std::string &text, const std::string &keyGenerator) override {
        keyGenerators.push_back(keyGenerator);
        if (failEncrypt) return SharedError::encryptionError(EncryptionError::other);
        Json sealed = Json::object();
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string hex = "sealed:";
        for (unsigned char c : text) hex.append({kDigits[c >> 4], kDigits[c & 15]});
        sealed["ciphertext"] = hex;
        sealed["nonce"] = "nonce-" + std::to_string(++count);
        return sealed;
    }
    Result<SecretString> decrypt(const Json &ciphertext, const std::string &keyGenerator) override {
        keyGenerators.push_back(keyGenerator);
        if (failDecrypt || !ciphertext.is_object() || !ciphertext.contains("ciphertext") ||
            !ciphertext["ciphertext"].is_string() || !ciphertext.contains("nonce"))
            return SharedError::encryptionError(EncryptionError::other);
        const std::string text = ciphertext["ciphertext"].get<std::string>();
        if (text.rfind("sealed:", 0) != 0 || text.size() % 2 == 0)
            return SharedError::encryptionError(EncryptionError::other);
        SecretString plain;
        for (std::size_t i = 7; i + 1 < text.size(); i += 2)
            plain.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
        return plain;
    }

    bool failEncrypt = false;
    bool failDecrypt = false;
    int count = 0;
    std::vector<std::string> keyGenerators;
};

// A private folder, removed afterwards.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ql-storage-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() {
        std::error_code error;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, error);
        std::filesystem::remove_all(path_, error);
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;
    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline PreferencesSuite sharedSuite(const std::filesystem::path &folder) {
    return PreferencesSuite("group.com.marrowind.macos.Quenlock", folder);
}
inline PreferencesSuite standardSuite(const std::filesystem::path &folder) {
    return PreferencesSuite("Quenlock", folder);
}

using hearthcore::LogCapture;

inline std::optional<PersistenceError> persistenceErrorOf(const SharedError &error) {
    return error.area<PersistenceError>();
}

}  // namespace storagetest
