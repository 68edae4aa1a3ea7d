#include "Core/Services/DatabaseKeyStore.h"

#include "Core/Common/Log.h"
#include "Platform/KeychainWrapper.h"

namespace hearthcore {

namespace {

SharedError readError(const std::string& key, KeychainStatus status) {
  if (status == KeychainStatus::itemNotFound) return SharedError::persistenceError(PersistenceError::keyNotFound);
  QL_LOG_WARNING("couldn't read {} from the keychain, status {}", key, keychainStatusCode(status));
  if (status == KeychainStatus::interactionNotAllowed) {
    return SharedError::persistenceError(PersistenceError::keychainInteractionNotAllowed);
  }
  return SharedError::persistenceError(PersistenceError::keychainError);
}

SharedError writeError(const std::string& key, KeychainStatus status, PersistenceError otherwise) {
  QL_LOG_WARNING("couldn't write {} to the keychain, status {}", key, keychainStatusCode(status));
  if (status == KeychainStatus::interactionNotAllowed) {
    return SharedError::persistenceError(PersistenceError::keychainInteractionNotAllowed);
  }
  return SharedError::persistenceError(otherwise);
}

}  // namespace

DatabaseKeyStore::~DatabaseKeyStore() = default;

KeychainDatabaseKeyStore::KeychainDatabaseKeyStore(std::shared_ptr<KeychainWrapper> keychain)
    : keychain_(std::move(keychain)) {}

KeychainDatabaseKeyStore::~KeychainDatabaseKeyStore() = default;

Result<std::string> KeychainDatabaseKeyStore::getString(const std::string& key, bool encrypted) {
  if (encrypted) return SharedError::persistenceError(PersistenceError::keychainError);
  std::optional<std::string> text = keychain_->text(key);
  if (text) return std::move(*text);
  const KeychainStatus status = keychain_->lastStatus();
  // Bytes that are not UTF-8 text: the item is there but unusable as a passphrase.
  if (status == KeychainStatus::success) return SharedError::persistenceError(PersistenceError::malformedData);
  return readError(key, status);
}

Result<Unit> KeychainDatabaseKeyStore::persist(const std::string& key, const std::string& value, bool encrypted) {
  if (encrypted) return SharedError::persistenceError(PersistenceError::persistFailed);
  const KeychainStatus status = keychain_->setText(value, key);
  if (status == KeychainStatus::success) return Unit{};
  return writeError(key, status, PersistenceError::persistFailed);
}

Result<Unit> KeychainDatabaseKeyStore::deleteValue(const std::string& key) {
  const KeychainStatus status = keychain_->remove(key);
  if (status == KeychainStatus::success || status == KeychainStatus::itemNotFound) return Unit{};
  return writeError(key, status, PersistenceError::deleteFailed);
}

}  // namespace hearthcore
