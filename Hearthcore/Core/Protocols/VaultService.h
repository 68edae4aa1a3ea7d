// The doors to the vault store. VaultService is what the main app reaches through the helper's agent;
// InternalVaultService adds what the helper's own services use. Every operation that touches the database
// returns at once a future that completes once, with its value or a SharedError.
#pragma once

#include "Core/Common/Event.h"
#include "Core/Common/Export.h"
#include "Core/Common/Future.h"
#include "Core/Extensions/DateHelpers.h"
#include "Core/Models/BrowserCertificate.h"
#include "Core/Models/Vault.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hearthcore {

using VaultPtr = std::shared_ptr<Vault>;

// The browser bridge server's key pair, as stored texts.
struct BrowserServerKeys {
  std::string publicKey;
  std::string privateKey;
  friend bool operator==(const BrowserServerKeys&, const BrowserServerKeys&) = default;
};

class HEARTHCORE_EXPORT VaultService {
 public:
  virtual ~VaultService();

  // The name under which the store answers in-app message conditions.
  virtual std::string getName() const = 0;

  // The given vault uuid, unchecked, or the main vault's.
  virtual Future<std::string> getMainVaultUuid(const std::optional<std::string>& vaultUuid) = 0;
  // Makes sure a usable database exists.
  virtual Future<Unit> createDB() = 0;
  // The browser names of every stored certificate, in stored order, duplicates included.
  virtual Future<std::vector<std::string>> getBrowsers() = 0;

  // Every change the store makes to the stored items.
  virtual Event<LocalVaultItemChange>& vaultItemChangedEvent() = 0;
};

class HEARTHCORE_EXPORT InternalVaultService : public VaultService {
 public:
  ~InternalVaultService() override;

  virtual Future<Unit> verifyDBSchema() = 0;

  virtual Future<VaultPtr> createVault(const std::string& name) = 0;
  virtual Future<VaultPtr> updateOrInsertVault(const VaultPtr& vault) = 0;
  virtual Future<std::vector<VaultPtr>> getVaults() = 0;
  virtual Future<VaultPtr> getMainVault() = 0;

  virtual bool isDBPresent() const = 0;
  virtual Future<Unit> prepareDB() = 0;
  // Removes the database file and its passphrase; the argument has no effect.
  virtual Future<Unit> deleteDB(const std::optional<std::string>& unused) = 0;

  virtual Future<Date> getLastSyncDate() = 0;
  virtual Future<Unit> updateSyncDate() = 0;
  virtual Future<Unit> addCertificate(const BrowserCertificate& certificate) = 0;
  virtual Future<std::vector<BrowserCertificate>> getAllowedCertificates() = 0;
  virtual Future<BrowserServerKeys> getBrowserServerKeys() = 0;
  virtual Future<Unit> setBrowserServerKeys(const std::string& publicKey, const std::string& privateKey) = 0;
  virtual Future<std::optional<Date>> getLastModifiedPSLDate() = 0;
  virtual Future<Unit> updateLastModifiedPSLDate(Date date) = 0;
  virtual Future<std::optional<std::string>> getPSLCheckSum() = 0;
  virtual Future<Unit> setPSLCheckSum(const std::string& checksum) = 0;

  // Raised once the schema of a new database has been run.
  virtual Event<Unit>& vaultCreatedEvent() = 0;
};

}  // namespace hearthcore
