// Stand-ins for the item model's vault record, local change and browser certificate until those types are part
// of the library. Each has the shape of the real type, so that switching to it is an include in place of this
// file. They live in a namespace of their own: should the real types appear beside them, the names clash at
// compile time instead of meeting in the link.
#pragma once

#include "Core/Common/Export.h"
#include "Core/Extensions/DateHelpers.h"
#include "Core/Extensions/Json.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace hearthcore {
namespace standin {

// One vault, a named container of items.
class HEARTHCORE_EXPORT Vault {
 public:
  Vault(std::string name, std::string uuid, std::optional<Date> dateSynced)
      : name_(std::move(name)), uuid_(std::move(uuid)), dateSynced_(dateSynced) {}
  virtual ~Vault() = default;
  Vault(const Vault&) = delete;
  Vault& operator=(const Vault&) = delete;

  // From a row of the vaults table as a dictionary (SQL NULL as JSON null): "name" (null gives the empty
  // name), "uuid" (text, required) and "date_synced" (database date text). nullptr without a text "uuid".
  static std::shared_ptr<Vault> instanceFromResultSet(const Json& row) {
    auto uuid = row.find("uuid");
    if (uuid == row.end() || !uuid->is_string()) return nullptr;
    auto name = row.find("name");
    auto date = row.find("date_synced");
    std::optional<Date> dateSynced;
    if (date != row.end() && date->is_string()) dateSynced = DateHelpers::dateFromString(date->get<std::string>());
    return std::make_shared<Vault>(name != row.end() && name->is_string() ? name->get<std::string>() : std::string(),
                                   uuid->get<std::string>(), dateSynced);
  }

  const std::string& name() const { return name_; }
  const std::string& uuid() const { return uuid_; }
  const std::optional<Date>& dateSynced() const { return dateSynced_; }

 private:
  const std::string name_;
  const std::string uuid_;
  const std::optional<Date> dateSynced_;
};

// What the vault service raises after a change it made to the stored items. Only the case this store raises
// itself so far.
struct HEARTHCORE_EXPORT LocalVaultItemChange {
  // The whole vault database deleted.
  struct ClearItems {};
  using Case = std::variant<ClearItems>;
  Case change;

  static LocalVaultItemChange clearItems() { return {ClearItems{}}; }
};

// A paired browser's certificate: the browser's name and the certificate in PEM text.
struct HEARTHCORE_EXPORT BrowserCertificate {
  std::string browser;
  std::string pem;
};

}  // namespace standin

using Vault = standin::Vault;
using LocalVaultItemChange = standin::LocalVaultItemChange;
using BrowserCertificate = standin::BrowserCertificate;

}  // namespace hearthcore
