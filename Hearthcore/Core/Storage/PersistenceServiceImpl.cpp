#include "Hearthcore/Core/Storage/PersistenceServiceImpl.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Utf8.h"

namespace hearthcore {
namespace {

// Dates the preference files can hold: the range of the system clock, which ends in 2262.
constexpr double kLatestPreferenceSeconds = 9.0e9;
constexpr const char *kDateSecondsKey = "seconds";

SharedError persistenceError(PersistenceError error) {
    return SharedError::persistenceError(error);
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

// Property-list values as preference JSON: dates and byte strings become the suites' tagged objects. Nothing
// for an object, a number that is not finite or a date out of range.
std::optional<nlohmann::json> preferenceFromValue(const PropertyList &value) {
    return std::visit(
        [](const auto &v) -> std::optional<nlohmann::json> {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, archive::Null>) {
                return nlohmann::json(nullptr);
            } else if constexpr (std::is_same_v<V, bool> || std::is_same_v<V, std::int64_t> ||
                                 std::is_same_v<V, std::uint64_t> || std::is_same_v<V, std::string>) {
                return nlohmann::json(v);
            } else if constexpr (std::is_same_v<V, double>) {
                if (!std::isfinite(v)) return std::nullopt;
                return nlohmann::json(v);
            } else if constexpr (std::is_same_v<V, archive::Date>) {
                const double seconds = v.time_since_epoch().count();
                if (!std::isfinite(seconds) || std::fabs(seconds) > kLatestPreferenceSeconds) return std::nullopt;
                // The suites' tagged date, holding the seconds exactly as given (the clock's nanoseconds would
                // round them).
                nlohmann::json tagged = preferenceDate(std::chrono::system_clock::time_point());
                tagged[kDateSecondsKey] = seconds;
                return tagged;
            } else if constexpr (std::is_same_v<V, archive::Bytes>) {
                return preferenceData(v);
            } else if constexpr (std::is_same_v<V, archive::Array>) {
                nlohmann::json out = nlohmann::json::array();
                for (const auto &element : v) {
                    auto converted = preferenceFromValue(element);
                    if (!converted) return std::nullopt;
                    out.push_back(std::move(*converted));
                }
                return out;
            } else if constexpr (std::is_same_v<V, archive::Dictionary>) {
                nlohmann::json out = nlohmann::json::object();
                for (const auto &[name, element] : v) {
                    auto converted = preferenceFromValue(element);
                    if (!converted) return std::nullopt;
                    out[name] = std::move(*converted);
                }
                return out;
            } else {
                return std::nullopt;  // objects are not property-list values
            }
        },
        value.v);
}

PropertyList valueFromPreference(const nlohmann::json &j) {
    switch (j.type()) {
        case nlohmann::json::value_t::boolean:
            return j.get<bool>();
        case nlohmann::json::value_t::number_integer:
            return j.get<std::int64_t>();
        case nlohmann::json::value_t::number_unsigned: {
            const auto n = j.get<std::uint64_t>();
            if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return static_cast<std::int64_t>(n);
            return static_cast<double>(n);
        }
        case nlohmann::json::value_t::number_float:
            return j.get<double>();
        case nlohmann::json::value_t::string:
            return j.get<std::string>();
        case nlohmann::json::value_t::array: {
            archive::Array out;
            out.reserve(j.size());
            for (const auto &element : j) out.push_back(valueFromPreference(element));
            return out;
        }
        case nlohmann::json::value_t::object: {
            if (auto bytes = dataFromPreference(j)) return archive::Bytes(std::move(*bytes));
            if (dateFromPreference(j))
                return archive::Date(std::chrono::duration<double>(j[kDateSecondsKey].get<double>()));
            archive::Dictionary out;
            for (const auto &[name, element] : j.items()) out.emplace_back(name, valueFromPreference(element));
            return out;
        }
        default:
            return archive::Null{};
    }
}

// Keychain dictionaries are JSON objects; the archive keeps their key order and number kinds.
std::optional<archive::Value> archiveFromJson(const Json &j) {
    switch (j.type()) {
        case Json::value_t::null:
            return archive::Value(archive::Null{});
        case Json::value_t::boolean:
            return archive::Value(j.get<bool>());
        case Json::value_t::number_integer:
            return archive::Value(j.get<std::int64_t>());
        case Json::value_t::number_unsigned: {
            const auto n = j.get<std::uint64_t>();
            if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return archive::Value(static_cast<std::int64_t>(n));
            return archive::Value(static_cast<double>(n));
        }
        case Json::value_t::number_float:
            return archive::Value(j.get<double>());
        case Json::value_t::string:
            return archive::Value(j.get<std::string>());
        case Json::value_t::array: {
            archive::Array out;
            out.reserve(j.size());
            for (const auto &element : j) {
                auto converted = archiveFromJson(element);
                if (!converted) return std::nullopt;
                out.push_back(std::move(*converted));
            }
            return archive::Value(std::move(out));
        }
        case Json::value_t::object: {
            archive::Dictionary out;
            for (const auto &[name, element] : j.items()) {
                auto converted = archiveFromJson(element);
                if (!converted) return std::nullopt;
                out.emplace_back(name, std::move(*converted));
            }
            return archive::Value(std::move(out));
        }
        default:
            return std::nullopt;  // binary values have no archived form here
    }
}

std::optional<Json> jsonFromArchive(const archive::Value &value) {
    return std::visit(
        [](const auto &v) -> std::optional<Json> {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, archive::Null>) {
                return Json(nullptr);
            } else if constexpr (std::is_same_v<V, bool> || std::is_same_v<V, std::int64_t> ||
                                 std::is_same_v<V, std::uint64_t> || std::is_same_v<V, double> ||
                                 std::is_same_v<V, std::string>) {
                return Json(v);
            } else if constexpr (std::is_same_v<V, archive::Array>) {
                Json out = Json::array();
                for (const auto &element : v) {
                    auto converted = jsonFromArchive(element);
                    if (!converted) return std::nullopt;
                    out.push_back(std::move(*converted));
                }
                return out;
            } else if constexpr (std::is_same_v<V, archive::Dictionary>) {
                Json out = Json::object();
                for (const auto &[name, element] : v) {
                    auto converted = jsonFromArchive(element);
                    if (!converted) return std::nullopt;
                    out[name] = std::move(*converted);
                }
                return out;
            } else {
                return std::nullopt;  // dates, byte strings and objects are no part of a JSON dictionary
            }
        },
        value.v);
}

Result<Unit> writeErrorMapping(const std::string &key, KeychainStatus status) {
    QL_LOG_WARNING("failed persisting keychain key: {}, with error code: {}", key, keychainStatusCode(status));
    switch (status) {
        case KeychainStatus::authFailed:
            return persistenceError(PersistenceError::keychainError);
        case KeychainStatus::missingEntitlement:
            // The item was not stored: a failure like any other.
            QL_LOG_WARNING("Keychain error errSecMissingEntitlement");
            return persistenceError(PersistenceError::persistFailed);
        default:
            return persistenceError(PersistenceError::persistFailed);
    }
}

SharedError readErrorMapping(const std::string &key, KeychainStatus status) {
    // An item that is not there yet (no account, a first start) is an answer, not a failure.
    if (status == KeychainStatus::itemNotFound) {
        QL_LOG_INFO("no keychain item {}", key);
        return persistenceError(PersistenceError::keyNotFound);
    }
    QL_LOG_WARNING("failed getting key: {}, with error code: {}", key, keychainStatusCode(status));
    switch (status) {
        case KeychainStatus::authFailed:
            return persistenceError(PersistenceError::keychainError);
        case KeychainStatus::interactionNotAllowed:
            return persistenceError(PersistenceError::keychainInteractionNotAllowed);
        case KeychainStatus::itemNotFound:
            return persistenceError(PersistenceError::keyNotFound);
        default:
            return persistenceError(PersistenceError::keychainError);
    }
}

std::string browserName(const std::string &key) {
    return std::string(kBrowserStoragePrefix) + key;
}

std::shared_ptr<KeychainWrapper> defaultKeychain() {
    auto keychain = std::make_shared<KeychainWrapper>(openKeychainBackend());
    keychain->setServiceName(std::string(kKeychainServiceName));
    return keychain;
}

}  // namespace

PersistenceService::~PersistenceService() = default;

PersistenceServiceImpl::PersistenceServiceImpl(std::shared_ptr<EncryptionService> encryptionService)
    : PersistenceServiceImpl(std::move(encryptionService), defaultKeychain(), PreferencesSuite::appGroup(),
                             PreferencesSuite::standard()) {}

PersistenceServiceImpl::PersistenceServiceImpl(std::shared_ptr<EncryptionService> encryptionService,
                                               std::shared_ptr<KeychainWrapper> keychain, PreferencesSuite appGroup,
                                               PreferencesSuite standard)
    : encryptionService_(std::move(encryptionService)),
      keychain_(std::move(keychain)),
      appGroup_(std::move(appGroup)),
      standard_(std::move(standard)) {}

PersistenceServiceImpl::~PersistenceServiceImpl() = default;

std::shared_ptr<KeychainWrapper> PersistenceServiceImpl::keychain() const {
    std::lock_guard lock(accessLock_);
    return keychain_;
}

void PersistenceServiceImpl::setKeychain(std::shared_ptr<KeychainWrapper> keychain) {
    std::lock_guard lock(accessLock_);
    keychain_ = std::move(keychain);
}

std::shared_ptr<EncryptionService> PersistenceServiceImpl::getEncryptionService() const {
    return encryptionService_;
}

// --- Keychain ---

Result<Unit> PersistenceServiceImpl::writeKeychain(const std::string &key, std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(accessLock_);
    // The backends replace an item in one step; the old value is never removed ahead of the new one.
    const KeychainStatus status = keychain_->setData(bytes, key);
    if (status == KeychainStatus::success) return Unit{};
    return writeErrorMapping(key, status);
}

Result<Unit> PersistenceServiceImpl::persist(const std::string &key, const std::string &value, bool encrypted) {
    if (!encrypted) return writeKeychain(key, bytesOf(value));

    // Encrypt first: until the ciphertext is ready, the old item stays as it is.
    if (!encryptionService_) return SharedError::encryptionError(EncryptionError::other);
    Result<Json> sealed = encryptionService_->encrypt(value, std::string());
    if (sealed.hasError() || !sealed.value().is_object()) return SharedError::encryptionError(EncryptionError::other);
    return persist(key, sealed.value());
}

Result<Unit> PersistenceServiceImpl::persist(const std::string &key, const Json &dict) {
    std::optional<archive::Value> value = dict.is_object() ? archiveFromJson(dict) : std::nullopt;
    if (!value) {
        QL_LOG_WARNING("failed persisting keychain key: {}, the value is not a dictionary that can be archived", key);
        return persistenceError(PersistenceError::persistFailed);
    }
    const std::string archived = archive::archiveValue(*value);
    if (archived.empty()) {
        QL_LOG_WARNING("failed persisting keychain key: {}, the dictionary holds a text that is not UTF-8", key);
        return persistenceError(PersistenceError::persistFailed);
    }
    return writeKeychain(key, bytesOf(archived));
}

Result<Unit> PersistenceServiceImpl::persistData(const std::string &key, std::span<const std::uint8_t> data) {
    return writeKeychain(key, data);
}

Result<KeychainBytes> PersistenceServiceImpl::getData(const std::string &key) {
    std::lock_guard lock(accessLock_);
    std::optional<KeychainBytes> data = keychain_->data(key);
    if (!data) return readErrorMapping(key, keychain_->lastStatus());
    return std::move(*data);
}

Result<std::string> PersistenceServiceImpl::getString(const std::string &key) {
    std::lock_guard lock(accessLock_);
    std::optional<std::string> text = keychain_->text(key);
    if (!text) return readErrorMapping(key, keychain_->lastStatus());
    return std::move(*text);
}

Result<SecretString> PersistenceServiceImpl::getSecret(const std::string &key, bool encrypted) {
    if (encrypted) {
        Result<Json> sealed = getDictionary(key);
        if (sealed.hasError()) return sealed.error();
        if (!encryptionService_) return SharedError::encryptionError(EncryptionError::other);
        Result<SecretString> text = encryptionService_->decrypt(sealed.value(), std::string());
        if (text.hasError()) return SharedError::encryptionError(EncryptionError::other);
        return text;
    }
    std::lock_guard lock(accessLock_);
    std::optional<KeychainBytes> data = keychain_->data(key);
    if (!data) return readErrorMapping(key, keychain_->lastStatus());
    const std::string_view bytes(reinterpret_cast<const char *>(data->data()), data->size());
    std::optional<SecretString> text;
    if (utf8::isValid(bytes)) text.emplace(bytes);
    wipeBytes(data->data(), data->capacity());
    // Bytes that are not UTF-8 were read with success: the status is that of the read.
    if (!text) return readErrorMapping(key, keychain_->lastStatus());
    return std::move(*text);
}

Result<Json> PersistenceServiceImpl::getDictionary(const std::string &key) {
    std::lock_guard lock(accessLock_);
    std::optional<KeychainBytes> data = keychain_->data(key);
    if (!data) return readErrorMapping(key, keychain_->lastStatus());
    const std::string_view archived(reinterpret_cast<const char *>(data->data()), data->size());
    archive::Unarchived<archive::Value> value = archive::unarchiveValue(archived, {std::string(archive::kArrayClass)});
    if (value.ok() && value.value && value.value->get<archive::Dictionary>()) {
        if (std::optional<Json> dict = jsonFromArchive(*value.value)) return std::move(*dict);
    }
    // The item was read but holds no archived dictionary: the status is that of the successful read.
    return readErrorMapping(key, keychain_->lastStatus());
}

Result<Unit> PersistenceServiceImpl::deleteValue(const std::string &key) {
    std::lock_guard lock(accessLock_);
    const KeychainStatus status = keychain_->remove(key);
    // A missing item is what a delete asks for.
    if (status == KeychainStatus::success || status == KeychainStatus::itemNotFound) return Unit{};
    return writeErrorMapping(key, status);
}

bool PersistenceServiceImpl::clearKeychain() {
    std::lock_guard lock(accessLock_);
    const KeychainStatus status = keychain_->removeAll();
    return status == KeychainStatus::success || status == KeychainStatus::itemNotFound;
}

bool PersistenceServiceImpl::hasAccessibleValueInKeychain(const std::string &key) {
    // Under the lock too, so that no other operation reads this one's status as its own. An item readable as
    // text is readable as bytes, so one read answers.
    std::lock_guard lock(accessLock_);
    return keychain_->data(key).has_value();
}

// --- Preferences ---

Result<Unit> PersistenceServiceImpl::writeDefault(const std::string &name, const std::optional<PropertyList> &value) {
    if (!value) return removeDefault(name);
    std::optional<nlohmann::json> stored = preferenceFromValue(*value);
    if (!stored) {
        QL_LOG_WARNING("failed persisting preference: {}, the value is not a property-list value", name);
        return persistenceError(PersistenceError::persistFailed);
    }
    const PreferencesStatus status = appGroup_.set(name, *stored);
    if (status != PreferencesStatus::success) {
        QL_LOG_WARNING("failed persisting preference: {}, with status: {}", name, static_cast<int>(status));
        return persistenceError(PersistenceError::persistFailed);
    }
    return Unit{};
}

Result<PropertyList> PersistenceServiceImpl::readDefault(const std::string &name) {
    PreferenceRead shared = appGroup_.get(name);
    if (shared.status == PreferencesStatus::success) return valueFromPreference(shared.value);
    if (shared.status != PreferencesStatus::notFound) {
        // An unreadable suite is not an empty one: nothing is moved over, and the caller learns it failed.
        QL_LOG_WARNING("failed getting preference: {}, the shared suite cannot be read", name);
        return persistenceError(PersistenceError::persistFailed);
    }

    PreferenceRead own = standard_.get(name);
    if (own.status == PreferencesStatus::success) {
        // Move it over; it leaves the standard preferences only once the shared suite holds it.
        if (appGroup_.set(name, own.value) == PreferencesStatus::success) {
            standard_.remove(name);
        } else {
            QL_LOG_WARNING("failed moving preference: {} into the shared suite", name);
        }
        return valueFromPreference(own.value);
    }
    if (own.status != PreferencesStatus::notFound) {
        // The value may well be there: a setting that decides on a lock must not read as "not stored".
        QL_LOG_WARNING("failed getting preference: {}, the standard suite cannot be read", name);
        return persistenceError(PersistenceError::persistFailed);
    }
    return persistenceError(PersistenceError::keyNotFound);
}

Result<Unit> PersistenceServiceImpl::removeDefault(const std::string &name) {
    const PreferencesStatus shared = appGroup_.remove(name);
    const PreferencesStatus own = standard_.remove(name);
    if (shared != PreferencesStatus::success || own != PreferencesStatus::success) {
        QL_LOG_WARNING("failed deleting preference: {}", name);
        return persistenceError(PersistenceError::deleteFailed);
    }
    return Unit{};
}

Result<Unit> PersistenceServiceImpl::persistToDefaults(UserDefaultKey key, const std::optional<PropertyList> &value) {
    return writeDefault(std::string(rawValue(key)), value);
}

Result<Unit> PersistenceServiceImpl::persistToDefaultsForBrowserAppExtension(const std::string &key,
                                                                             const std::optional<PropertyList> &value) {
    return writeDefault(browserName(key), value);
}

Result<PropertyList> PersistenceServiceImpl::getFromDefaults(UserDefaultKey key) {
    return readDefault(std::string(rawValue(key)));
}

Result<PropertyList> PersistenceServiceImpl::getFromDefaultsForBrowserAppExtension(const std::string &key) {
    return readDefault(browserName(key));
}

Result<Unit> PersistenceServiceImpl::deleteFromDefaults(UserDefaultKey key) {
    return removeDefault(std::string(rawValue(key)));
}

Result<Unit> PersistenceServiceImpl::deleteFromDefaultsForBrowserAppExtension(const std::string &key) {
    return removeDefault(browserName(key));
}

}  // namespace hearthcore
