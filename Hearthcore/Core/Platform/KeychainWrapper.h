// The keychain as the persistence layer uses it: generic-password items of one service name, addressed by account
// name (the key), written from text or bytes, read as UTF-8 text or bytes, with the status of the last operation.
// Both programs run as the same user and reach the same items by service name; there are no access groups.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Hearthcore/Core/Foundation/Constants.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Platform/KeychainBackend.h"

namespace hearthcore {

inline constexpr std::string_view kKeychainServiceName = keychainService;

class HEARTHCORE_EXPORT KeychainWrapper {
public:
    // The service name starts as "com.marrowind.quenlock".
    explicit KeychainWrapper(std::shared_ptr<KeychainBackend> backend);
    virtual ~KeychainWrapper();

    KeychainWrapper(const KeychainWrapper &) = delete;
    KeychainWrapper &operator=(const KeychainWrapper &) = delete;

    const std::string &serviceName() const { return serviceName_; }
    void setServiceName(std::string serviceName) { serviceName_ = std::move(serviceName); }

    // Writes replace the item under `key` in one step; there is no need to delete it first. Text goes through
    // setData, so a variant overriding setData handles both.
    KeychainStatus setText(std::string_view value, const std::string &key);
    virtual KeychainStatus setData(std::span<const std::uint8_t> data, const std::string &key);

    // Nothing when the item is missing (lastStatus itemNotFound), the store could not be read (another status),
    // or, for text, when the bytes are not UTF-8 (lastStatus success).
    std::optional<std::string> text(const std::string &key);
    std::optional<KeychainBytes> data(const std::string &key);

    KeychainStatus remove(const std::string &key);
    // Removes every item of the service name; itemNotFound when there was none.
    KeychainStatus removeAll();

    KeychainStatus lastStatus() const { return lastStatus_.load(); }

protected:
    KeychainBackend &backend() { return *backend_; }
    KeychainStatus record(KeychainStatus status) {
        lastStatus_.store(status);
        return status;
    }

private:
    std::shared_ptr<KeychainBackend> backend_;
    std::string serviceName_{kKeychainServiceName};
    std::atomic<KeychainStatus> lastStatus_{KeychainStatus::success};
};

}  // namespace hearthcore
