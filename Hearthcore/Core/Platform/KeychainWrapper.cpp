#include "Hearthcore/Core/Platform/KeychainWrapper.h"

#include <glib.h>

#include "Hearthcore/Core/Foundation/SecretMemory.h"

namespace hearthcore {
namespace {

bool isUtf8(const KeychainBytes &bytes) {
    return g_utf8_validate_len(reinterpret_cast<const gchar *>(bytes.data()), bytes.size(), nullptr);
}

}  // namespace

KeychainWrapper::KeychainWrapper(std::shared_ptr<KeychainBackend> backend) : backend_(std::move(backend)) {}

KeychainWrapper::~KeychainWrapper() = default;

KeychainStatus KeychainWrapper::setText(std::string_view value, const std::string &key) {
    return setData({reinterpret_cast<const std::uint8_t *>(value.data()), value.size()}, key);
}

KeychainStatus KeychainWrapper::setData(std::span<const std::uint8_t> data, const std::string &key) {
    return record(backend_->store(serviceName_, key, data));
}

std::optional<KeychainBytes> KeychainWrapper::data(const std::string &key) {
    KeychainBytes bytes;
    if (record(backend_->load(serviceName_, key, bytes)) != KeychainStatus::success) return std::nullopt;
    return bytes;
}

std::optional<std::string> KeychainWrapper::text(const std::string &key) {
    std::optional<KeychainBytes> bytes = data(key);
    if (!bytes) return std::nullopt;
    std::optional<std::string> text;
    if (isUtf8(*bytes)) text.emplace(bytes->begin(), bytes->end());
    wipeBytes(bytes->data(), bytes->capacity());  // a keychain item may be a secret
    return text;
}

KeychainStatus KeychainWrapper::remove(const std::string &key) {
    return record(backend_->remove(serviceName_, key));
}

KeychainStatus KeychainWrapper::removeAll() {
    return record(backend_->removeAll(serviceName_));
}

}  // namespace hearthcore
