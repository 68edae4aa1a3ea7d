#include "Hearthcore/Core/WebService/AccountInfoServiceImpl.h"

#include <array>

#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Model/ModelSupport.h"

namespace hearthcore {

namespace key = accountinfokey;

AccountInfoService::~AccountInfoService() = default;

Result<Unit> InternalAccountInfoService::persistReceivedTransportNonces(const std::string &) {
    return SharedError::persistenceError(PersistenceError::persistFailed);
}

namespace {

bool isNotFound(const SharedError &error) {
    return error.area<PersistenceError>() == PersistenceError::keyNotFound;
}

// The last failure among the results, in their order; success when none failed.
Result<Unit> lastFailure(std::initializer_list<const Result<Unit> *> results) {
    Result<Unit> out = Unit{};
    for (const Result<Unit> *r : results) {
        if (r != nullptr && r->hasError()) out = r->error();
    }
    return out;
}

std::optional<std::string> textOf(const Json &dict, const char *name) {
    auto it = dict.find(name);
    if (it == dict.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

InternalAccountInfoServiceImpl::InternalAccountInfoServiceImpl(std::shared_ptr<PersistenceService> persistenceService,
                                                               std::shared_ptr<SecureEnclave> enclave,
                                                               std::optional<std::filesystem::path> receiptsFile)
    : persistence_(std::move(persistenceService)), enclave_(std::move(enclave)) {
    if (receiptsFile) receipts_ = std::make_unique<TransportReceiptsFile>(std::move(*receiptsFile));
}

void InternalAccountInfoServiceImpl::forgetIdentity() {
    std::lock_guard lock(identityLock_);
    deviceId_.reset();
    deviceName_.reset();
}

Future<bool> InternalAccountInfoServiceImpl::hasAccount() {
    Result<std::string> email = persistence_->getString(key::email);
    if (email.isSuccess()) return Future<bool>::succeeded(true);
    // Only a keychain that answers "no such item" means there is no account; a keychain that cannot be read now
    // says nothing about the account, and reading it as "none" would make the caller start over and wipe.
    if (isNotFound(email.error())) return Future<bool>::succeeded(false);
    return Future<bool>::failed(email.error());
}

Future<std::optional<std::string>> InternalAccountInfoServiceImpl::currentAccount() {
    Result<std::string> email = persistence_->getString(key::email);
    if (email.hasError()) return Future<std::optional<std::string>>::failed(email.error());
    return Future<std::optional<std::string>>::succeeded(std::move(email).value());
}

Result<std::string> InternalAccountInfoServiceImpl::currentAccountForced() {
    return persistence_->getString(key::email);
}

std::optional<std::string> InternalAccountInfoServiceImpl::optionalRead(const char *name, bool encrypted) {
    if (!encrypted) {
        Result<std::string> value = persistence_->getString(name);
        if (value.hasError()) return std::nullopt;
        return std::move(value).value();
    }
    // The getters hand out plain texts: the caller's copy is the one left.
    Result<SecretString> secret = persistence_->getSecret(name, true);
    if (secret.hasError()) return std::nullopt;
    return std::string(secret.value().data(), secret.value().size());
}

std::optional<std::string> InternalAccountInfoServiceImpl::getNewDeviceKey() {
    return optionalRead(key::newDeviceKey, false);
}
std::optional<std::string> InternalAccountInfoServiceImpl::getCookie() {
    return optionalRead(key::cookie, true);
}
std::optional<std::string> InternalAccountInfoServiceImpl::getDeviceId() {
    {
        std::lock_guard lock(identityLock_);
        if (deviceId_) return *deviceId_;
    }
    Result<std::string> read = persistence_->getString(key::deviceId);
    std::optional<std::string> id;
    if (read.isSuccess()) id = std::move(read).value();
    // Only what the store answered is kept: a keychain that cannot be read now is asked again the next time.
    if (id || isNotFound(read.error())) {
        std::lock_guard lock(identityLock_);
        deviceId_ = id;
    }
    return id;
}
std::optional<std::string> InternalAccountInfoServiceImpl::getTransportKey() {
    return optionalRead(key::transportKey, true);
}
std::optional<std::string> InternalAccountInfoServiceImpl::getTransportNonces() {
    return optionalRead(key::transportNonces, false);
}

std::string InternalAccountInfoServiceImpl::getDeviceName() {
    {
        std::lock_guard lock(identityLock_);
        if (deviceName_) return *deviceName_;
    }
    std::string name = readDeviceName();
    std::lock_guard lock(identityLock_);
    deviceName_ = name;
    return name;
}

std::string InternalAccountInfoServiceImpl::readDeviceName() {
    std::optional<std::string> stored = optionalRead(key::deviceName, false);
    Result<PropertyList> preferred = persistence_->getFromDefaults(UserDefaultKey::accountDeviceName);
    const std::string *preferredText = preferred.isSuccess() ? preferred.value().get<std::string>() : nullptr;
    if (stored) {
        if (preferredText == nullptr) {
            QL_LOG_INFO("persisting account_device_name in user defaults");
            (void)persistence_->persistToDefaults(UserDefaultKey::accountDeviceName, PropertyList(*stored));
        }
        return *stored;
    }
    if (preferredText != nullptr) {
        QL_LOG_WARNING(
            "retrieving value from keychain failed for account_device_name but retrieved it from User Defaults");
        return *preferredText;
    }
    // The first start of a device: it has no name yet.
    QL_LOG_INFO("couldn't find  account_device_name - generating a new one");
    std::string name = model::newUuid();
    (void)persistence_->persist(key::deviceName, name, false);
    (void)persistence_->persistToDefaults(UserDefaultKey::accountDeviceName, PropertyList(name));
    return name;
}

Result<Json> InternalAccountInfoServiceImpl::getKeyPair() {
    return persistence_->getDictionary(key::keypair);
}

Result<Unit> InternalAccountInfoServiceImpl::persistAccountInfo(const std::string &email, const std::string &deviceId,
                                                                const std::string &cookie,
                                                                const std::string &transportKey,
                                                                const std::optional<Json> &keypair,
                                                                const std::optional<std::string> &newDeviceKey) {
    Json backup = {
        {key::email, email}, {key::cookie, cookie}, {key::deviceId, deviceId}, {key::transportKey, transportKey}};
    std::optional<Result<Unit>> keypairResult;
    if (keypair) {
        backup[key::keypair] = *keypair;
        keypairResult = persistence_->persist(key::keypair, *keypair);
    }
    std::optional<Result<Unit>> newDeviceKeyResult;
    if (newDeviceKey) {
        backup[key::newDeviceKey] = *newDeviceKey;
        newDeviceKeyResult = persistence_->persist(key::newDeviceKey, *newDeviceKey, false);
    }
    if (enclave_ && enclave_->isAvailable()) {
        Result<Unit> merged = mergeAccountInfoInUserDefaults(backup);
        if (merged.isSuccess()) {
            QL_LOG_DEBUG("saved account info into enclave");
        } else {
            QL_LOG_WARNING("couldn't save acount info in enclave {}",
                           merged.error().toDescriptiveString().value_or("no descriptive string for error"));
        }
    }
    // Each write replaces its entry only once the new value is ready: with the vault locked, the encrypted
    // writes fail and the cookie and transport key already stored stay as they were.
    const Result<Unit> cookieResult = persistence_->persist(key::cookie, cookie, true);
    const Result<Unit> emailResult = persistence_->persist(key::email, email, false);
    const Result<Unit> deviceIdResult = persistence_->persist(key::deviceId, deviceId, false);
    const Result<Unit> transportKeyResult = persistence_->persist(key::transportKey, transportKey, true);
    forgetIdentity();  // after the write: a read made meanwhile keeps nothing older
    return lastFailure({keypairResult ? &*keypairResult : nullptr, newDeviceKeyResult ? &*newDeviceKeyResult : nullptr,
                        &cookieResult, &emailResult, &deviceIdResult, &transportKeyResult});
}

Result<Unit> InternalAccountInfoServiceImpl::persistEmail(const std::string &email) {
    return persistence_->persist(key::email, email, false);
}

Result<Unit> InternalAccountInfoServiceImpl::persistTransportNonces(const std::string &nonces) {
    return persistence_->persist(key::transportNonces, nonces, false);
}

Result<Unit> InternalAccountInfoServiceImpl::persistReceivedTransportNonces(const std::string &nonces) {
    if (!receipts_) return InternalAccountInfoService::persistReceivedTransportNonces(nonces);
    return receipts_->write(nonces);
}

void InternalAccountInfoServiceImpl::syncReceivedTransportNonces() {
    if (receipts_) (void)receipts_->sync();
}

std::optional<std::string> InternalAccountInfoServiceImpl::getReceivedTransportNonces() {
    return receipts_ ? receipts_->read() : std::nullopt;
}

Result<Unit> InternalAccountInfoServiceImpl::persistCookie(const std::string &cookie) {
    return persistence_->persist(key::cookie, cookie, true);
}

void InternalAccountInfoServiceImpl::persistKeyPair(const Json &keypair) {
    (void)persistence_->persist(key::keypair, keypair);
}

Result<Unit> InternalAccountInfoServiceImpl::persistNewDeviceKey(const std::string &newDeviceKey) {
    return persistence_->persist(key::newDeviceKey, newDeviceKey, false);
}

void InternalAccountInfoServiceImpl::wipeInfo() {
    if (receipts_) receipts_->remove();
    for (const char *name : {key::deviceId, key::newDeviceKey, key::email, key::cookie, key::keypair, key::pass,
                             key::transportKey, key::transportNonces}) {
        (void)persistence_->deleteValue(name);
    }
    (void)persistence_->deleteFromDefaults(UserDefaultKey::transportNonces);
    (void)persistence_->deleteFromDefaults(UserDefaultKey::accountEncryptedBackup);
    forgetIdentity();
}

void InternalAccountInfoServiceImpl::softWipeInfo() {
    if (receipts_) receipts_->remove();
    for (const char *name : {key::keypair, key::pass, key::cookie, key::transportNonces}) {
        (void)persistence_->deleteValue(name);
    }
    (void)persistence_->deleteFromDefaults(UserDefaultKey::transportNonces);
    (void)persistence_->deleteFromDefaults(UserDefaultKey::accountEncryptedBackup);
}

Future<std::string> InternalAccountInfoServiceImpl::tryAccountRestore() {
    if (!enclave_ || !enclave_->isAvailable()) {
        return Future<std::string>::failed(SharedError::enclaveError(EnclaveError::notSupported));
    }
    return restoreAccountFromEnclave();
}

Result<std::map<std::string, bool>> InternalAccountInfoServiceImpl::getPersistedValuesStatusForDiagnosing() {
    std::map<std::string, bool> out;
    for (const char *name : {key::deviceName, key::deviceId, key::newDeviceKey, key::email, key::cookie, key::keypair,
                             key::transportKey}) {
        out[name] = persistence_->hasAccessibleValueInKeychain(name);
    }
    return out;
}

// --- The backup ---

Result<Json> InternalAccountInfoServiceImpl::grabAccountFromEnclave() {
    Result<PropertyList> stored = persistence_->getFromDefaults(UserDefaultKey::accountEncryptedBackup);
    const archive::Bytes *sealed = stored.isSuccess() ? stored.value().get<archive::Bytes>() : nullptr;
    if (sealed == nullptr) return SharedError::enclaveError(EnclaveError::notFound);
    if (enclave_->findKey(kEnclaveTag).hasError()) return SharedError::enclaveError(EnclaveError::keypairNotFound);
    Result<std::vector<std::uint8_t>> plain = enclave_->decrypt(kEnclaveTag, *sealed);
    if (plain.hasError()) return SharedError::enclaveError(EnclaveError::decryption);
    std::optional<Json> parsed = JsonHelpers::jsonObjFrom(std::span<const std::uint8_t>(plain.value()));
    if (!parsed || !parsed->is_object()) {
        return SharedError::generalError(std::string("Couldn't read account info from backedup info"));
    }
    return *parsed;
}

Result<Unit> InternalAccountInfoServiceImpl::mergeAccountInfoInUserDefaults(const Json &values) {
    Result<Json> old = grabAccountFromEnclave();
    // An old backup that cannot be read for any reason is replaced by the new values alone.
    Json merged = old.isSuccess() ? old.value() : Json::object();
    for (const auto &[name, value] : values.items()) merged[name] = value;
    std::optional<std::vector<std::uint8_t>> data = JsonHelpers::dataFromJson(merged);
    if (!data) return SharedError::generalError(std::string("Couldn't get data from json"));
    if (enclave_->findKey(kEnclaveTag).hasError()) {
        QL_LOG_INFO("no existing enclave key, creating one");
        Result<Unit> created = enclave_->createKey(kEnclaveTag);
        if (created.hasError()) return created.error();
    }
    Result<std::vector<std::uint8_t>> sealed = enclave_->encrypt(kEnclaveTag, *data);
    if (sealed.hasError()) return SharedError::enclaveError(EnclaveError::encryption);
    return persistence_->persistToDefaults(UserDefaultKey::accountEncryptedBackup,
                                           PropertyList(archive::Bytes(sealed.value())));
}

Future<std::string> InternalAccountInfoServiceImpl::restoreAccountFromEnclave() {
    Result<Json> backup = grabAccountFromEnclave();
    if (backup.hasError()) return Future<std::string>::failed(backup.error());
    const Json &values = backup.value();
    const auto email = textOf(values, key::email);
    const auto deviceId = textOf(values, key::deviceId);
    const auto newDeviceKey = textOf(values, key::newDeviceKey);
    if (!email || !deviceId || !newDeviceKey) {
        return Future<std::string>::failed(
            SharedError::generalError(std::string("missing account info while restoring account info")));
    }
    std::optional<Json> keypair;
    if (auto it = values.find(key::keypair); it != values.end() && it->is_object()) keypair = *it;
    Result<Unit> written = persistAccountInfoFromEnclave(*email, *deviceId, keypair, *newDeviceKey);
    if (written.hasError()) return Future<std::string>::failed(written.error());
    return Future<std::string>::succeeded(*email);
}

Result<Unit> InternalAccountInfoServiceImpl::persistAccountInfoFromEnclave(const std::string &email,
                                                                           const std::string &deviceId,
                                                                           const std::optional<Json> &keypair,
                                                                           const std::string &newDeviceKey) {
    // The session cookie and the transport key are left out: the keychain holds them only in their encrypted
    // form, which needs the open vault key, so a restored copy could only be written in the clear, where no read
    // would use it (and where it would lie readable). The next login stores new ones.
    std::optional<Result<Unit>> keypairResult;
    if (keypair) keypairResult = persistence_->persist(key::keypair, *keypair);
    const Result<Unit> emailResult = persistence_->persist(key::email, email, false);
    const Result<Unit> deviceIdResult = persistence_->persist(key::deviceId, deviceId, false);
    forgetIdentity();
    const Result<Unit> newDeviceKeyResult = persistence_->persist(key::newDeviceKey, newDeviceKey, false);
    return lastFailure({keypairResult ? &*keypairResult : nullptr, &emailResult, &deviceIdResult, &newDeviceKeyResult});
}

}  // namespace hearthcore
