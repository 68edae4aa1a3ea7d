// Where the vault database's passphrase is kept: the part of the persistence service's keychain access that
// the vault store uses, with the same calls and the same errors (keyNotFound when the keychain answered and
// holds no such item, keychainInteractionNotAllowed when it refuses access or cannot be reached now,
// keychainError for any other failure).
#pragma once

#include "Core/Common/Export.h"
#include "Core/Common/Result.h"

#include <memory>
#include <string>

namespace hearthcore {

class KeychainWrapper;

class HEARTHCORE_EXPORT DatabaseKeyStore {
 public:
  virtual ~DatabaseKeyStore();

  // The keychain text under `key`. The vault store only ever reads and writes it unencrypted.
  virtual Result<std::string> getString(const std::string& key, bool encrypted) = 0;
  // Stores the text under `key`, replacing what was there in one step.
  virtual Result<Unit> persist(const std::string& key, const std::string& value, bool encrypted) = 0;
  // Removes the item under `key`; removing a missing item succeeds.
  virtual Result<Unit> deleteValue(const std::string& key) = 0;
};

// The key store straight over the keychain, for unencrypted texts only (an `encrypted` request fails with
// persistFailed on a write and keychainError on a read).
class HEARTHCORE_EXPORT KeychainDatabaseKeyStore final : public DatabaseKeyStore {
 public:
  explicit KeychainDatabaseKeyStore(std::shared_ptr<KeychainWrapper> keychain);
  ~KeychainDatabaseKeyStore() override;

  Result<std::string> getString(const std::string& key, bool encrypted) override;
  Result<Unit> persist(const std::string& key, const std::string& value, bool encrypted) override;
  Result<Unit> deleteValue(const std::string& key) override;

 private:
  std::shared_ptr<KeychainWrapper> keychain_;
};

}  // namespace hearthcore
