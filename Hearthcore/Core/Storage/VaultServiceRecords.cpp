// The small tables: vault records, the general key-value settings and the browser certificates.
#include <vector>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Storage/VaultServiceImpl.h"
#include "Hearthcore/Core/Storage/VaultServiceSupport.h"

namespace hearthcore {

namespace {

constexpr const char *kDateSyncedKey = "date_synced";
constexpr const char *kPublicKeyKey = "public_key";
constexpr const char *kPrivateKeyKey = "private_key";
constexpr const char *kLastModifiedPSLKey = "last_modified_psl";
constexpr const char *kPSLChecksumKey = "psl_checksum";

// The date text of a general value: nothing when NULL or without text, else the date it names.
std::optional<Date> generalDate(const db::ResultSet &row) {
    return row.nullableDateForColumn("value");
}

}  // namespace

// ---- vault records

Future<VaultPtr> VaultServiceImpl::writeVault(std::string sql, db::Arguments arguments, std::string uuid) {
    return queryDB<VaultPtr>([sql = std::move(sql), arguments = std::move(arguments), uuid = std::move(uuid)](
                                 db::Connection &connection, Promise<VaultPtr> &promise) {
        // The row is read back by its uuid: names need not be unique.
        if (connection.executeUpdate(sql, arguments)) {
            std::optional<db::ResultSet> rows = connection.executeQuery("SELECT * FROM vaults WHERE uuid = ?", {uuid});
            if (rows && rows->next()) {
                VaultPtr vault = Vault::instanceFromResultSet(rows->resultDictionary());
                rows->close();
                if (vault) {
                    promise.success(std::move(vault));
                    return;
                }
            }
        } else {
            QL_LOG_ERROR("couldn't write a vault: {}", connection.lastErrorDescription());
        }
        promise.failure(SharedError::vaultError(VaultError::other));
    });
}

Future<VaultPtr> VaultServiceImpl::createVault(const std::string &name) {
    std::string uuid = vaultstore::newUuid();
    return writeVault("INSERT INTO vaults VALUES (?,?,?)", {uuid, name, std::string()}, uuid);
}

Future<VaultPtr> VaultServiceImpl::insertVault(const VaultPtr &vault) {
    return writeVault("INSERT INTO vaults VALUES (?,?,?)",
                      {vault->uuid(), vault->name(), DateHelpers::stringFromDate(vault->dateSynced()).value_or("")},
                      vault->uuid());
}

Future<VaultPtr> VaultServiceImpl::updateVault(const VaultPtr &vault) {
    return writeVault("UPDATE vaults SET name=?, date_synced=? WHERE uuid=?",
                      {vault->name(), db::sqlText(DateHelpers::stringFromDate(vault->dateSynced())), vault->uuid()},
                      vault->uuid());
}

Future<VaultPtr> VaultServiceImpl::updateOrInsertVault(const VaultPtr &vault) {
    Promise<VaultPtr> promise;
    Future<VaultPtr> future = promise.future();
    getVaults().onComplete(
        [self = shared_from_this(), vault, promise](const Result<std::vector<VaultPtr>> &vaults) mutable {
            VaultPtr known;
            if (vaults.isSuccess()) {
                for (const VaultPtr &stored : vaults.value())
                    if (!known && stored->uuid() == vault->uuid()) known = stored;
            }
            // Every full pass stores the vaults it fetched: one stored as it stands is not written again (a write is a
            // commit to the disk).
            if (known && known->name() == vault->name() &&
                DateHelpers::stringFromDate(known->dateSynced()) == DateHelpers::stringFromDate(vault->dateSynced())) {
                promise.success(known);
                return;
            }
            promise.completeWith(known ? self->updateVault(vault) : self->insertVault(vault));
        });
    return future;
}

Future<std::vector<VaultPtr>> VaultServiceImpl::getVaults() {
    return queryDB<std::vector<VaultPtr>>([](db::Connection &connection, Promise<std::vector<VaultPtr>> &promise) {
        // In insertion order: the main vault is the first one stored.
        std::optional<db::ResultSet> rows = connection.executeQuery("SELECT * FROM vaults ORDER BY rowid");
        if (!rows) {
            QL_LOG_ERROR("{}", connection.lastErrorDescription());
            promise.failure(SharedError::vaultError(VaultError::sqlQuery));
            return;
        }
        std::vector<VaultPtr> vaults;
        while (rows->next()) {
            if (VaultPtr vault = Vault::instanceFromResultSet(rows->resultDictionary())) {
                vaults.push_back(std::move(vault));
            } else {
                QL_LOG_WARNING("skipping a vault row without uuid");
            }
        }
        if (rows->failed()) {
            QL_LOG_ERROR("{}", connection.lastErrorDescription());
            promise.failure(SharedError::vaultError(VaultError::sqlQuery));
            return;
        }
        promise.success(std::move(vaults));
    });
}

Future<VaultPtr> VaultServiceImpl::getMainVault() {
    return getVaults().flatMap([](const std::vector<VaultPtr> &vaults) {
        if (vaults.empty()) return Future<VaultPtr>::failed(SharedError::vaultError(VaultError::vaultNotFound));
        return Future<VaultPtr>::succeeded(vaults.front());
    });
}

Future<std::string> VaultServiceImpl::getMainVaultUuid(const std::optional<std::string> &vaultUuid) {
    if (vaultUuid) return Future<std::string>::succeeded(*vaultUuid);
    return getMainVault().map([](const VaultPtr &vault) { return vault->uuid(); });
}

// ---- general values

bool VaultServiceImpl::writeGeneral(db::Connection &connection, const std::string &key, const std::string &value) {
    if (connection.executeUpdate("UPDATE general SET value=?, date_modified=? WHERE key=?", {value, nowText(), key}) &&
        connection.changes() > 0) {
        return true;
    }
    return connection.executeUpdate("INSERT INTO general (key,value,date_modified) VALUES (?,?,?)",
                                    {key, value, nowText()});
}

Future<Unit> VaultServiceImpl::updateIfNotInsertIntoGenerals(const std::string &key, const std::string &value) {
    auto self = shared_from_this();
    return queryDB<Unit>([self, key, value](db::Connection &connection, Promise<Unit> &promise) {
        if (self->writeGeneral(connection, key, value)) {
            promise.success(Unit{});
        } else {
            promise.failure(SharedError::vaultError(VaultError::sqlQuery));
        }
    });
}

template <class T, class Read>
Future<T> VaultServiceImpl::readGeneral(const std::string &key, Read read) {
    return queryDB<T>([key, read = std::move(read)](db::Connection &connection, Promise<T> &promise) {
        std::optional<db::ResultSet> rows = connection.executeQuery("SELECT * FROM general WHERE key=?", {key});
        if (!rows) {
            QL_LOG_ERROR("{}", connection.lastErrorDescription());
            promise.failure(SharedError::vaultError(VaultError::sqlQuery));
            return;
        }
        const bool hasRow = rows->next();
        if (rows->failed()) {
            QL_LOG_ERROR("{}", connection.lastErrorDescription());
            promise.failure(SharedError::vaultError(VaultError::sqlQuery));
            return;
        }
        Result<T> value = read(hasRow ? &*rows : nullptr);
        rows->close();
        promise.complete(std::move(value));
    });
}

Future<Date> VaultServiceImpl::getLastSyncDate() {
    return readGeneral<Date>(kDateSyncedKey, [](const db::ResultSet *row) -> Result<Date> {
        std::optional<Date> date = row ? generalDate(*row) : std::nullopt;
        if (!date) return SharedError::expectedError();
        return *date;
    });
}

Future<Unit> VaultServiceImpl::updateSyncDate() {
    return updateIfNotInsertIntoGenerals(kDateSyncedKey, nowText());
}

Future<std::optional<Date>> VaultServiceImpl::getLastModifiedPSLDate() {
    return readGeneral<std::optional<Date>>(kLastModifiedPSLKey,
                                            [](const db::ResultSet *row) -> Result<std::optional<Date>> {
                                                if (!row) return std::optional<Date>();
                                                return generalDate(*row);
                                            });
}

Future<Unit> VaultServiceImpl::updateLastModifiedPSLDate(Date date) {
    return updateIfNotInsertIntoGenerals(kLastModifiedPSLKey, DateHelpers::stringFromDate(date).value_or(""));
}

Future<std::optional<std::string>> VaultServiceImpl::getPSLCheckSum() {
    return readGeneral<std::optional<std::string>>(kPSLChecksumKey,
                                                   [](const db::ResultSet *row) -> Result<std::optional<std::string>> {
                                                       if (!row) return std::optional<std::string>();
                                                       return row->nullableStringForColumn("value");
                                                   });
}

Future<Unit> VaultServiceImpl::setPSLCheckSum(const std::string &checksum) {
    return updateIfNotInsertIntoGenerals(kPSLChecksumKey, checksum);
}

Future<Unit> VaultServiceImpl::setBrowserServerKeys(const std::string &publicKey, const std::string &privateKey) {
    auto self = shared_from_this();
    // Both keys in one transaction: a pair is only ever stored whole.
    return queryDB<Unit>([self, publicKey, privateKey](db::Connection &connection, Promise<Unit> &promise) {
        const bool written = connection.beginTransaction() &&
                             self->writeGeneral(connection, kPrivateKeyKey, privateKey) &&
                             self->writeGeneral(connection, kPublicKeyKey, publicKey) && connection.commit();
        if (written) {
            promise.success(Unit{});
            return;
        }
        QL_LOG_ERROR("couldn't store the browser server keys: {}", connection.lastErrorDescription());
        if (connection.isInTransaction()) connection.rollback();
        promise.failure(SharedError::vaultError(VaultError::sqlQuery));
    });
}

Future<BrowserServerKeys> VaultServiceImpl::getBrowserServerKeys() {
    return queryDB<BrowserServerKeys>([](db::Connection &connection, Promise<BrowserServerKeys> &promise) {
        std::optional<db::ResultSet> rows =
            connection.executeQuery("SELECT * FROM general where key=? OR key=?", {kPrivateKeyKey, kPublicKeyKey});
        if (!rows) {
            const std::string description = connection.lastErrorDescription();
            if (description.find("no such column: key") != std::string::npos) {
                QL_LOG_WARNING("Still didn't migrate - try again later");
                promise.failure(SharedError::vaultError(VaultError::migrationInProgress));
            } else {
                // Not "no keys yet": a caller would make and store a new pair over the one the browsers know.
                QL_LOG_ERROR("{}", description);
                promise.failure(SharedError::vaultError(VaultError::sqlQuery));
            }
            return;
        }
        std::optional<std::string> publicKey;
        std::optional<std::string> privateKey;
        while ((!publicKey || !privateKey) && rows->next()) {
            std::optional<std::string> key = rows->nullableStringForColumn("key");
            std::optional<std::string> value = rows->nullableStringForColumn("value");
            if (key == kPublicKeyKey) publicKey = value;
            if (key == kPrivateKeyKey) privateKey = value;
        }
        const bool failed = rows->failed();
        rows->close();
        if (failed) {
            QL_LOG_ERROR("{}", connection.lastErrorDescription());
            promise.failure(SharedError::vaultError(VaultError::sqlQuery));
        } else if (publicKey && privateKey) {
            promise.success(BrowserServerKeys{*publicKey, *privateKey});
        } else {
            promise.failure(SharedError::expectedError());
        }
    });
}

// ---- browser certificates

Future<Unit> VaultServiceImpl::addCertificate(const BrowserCertificate &certificate) {
    return queryDB<Unit>([certificate](db::Connection &connection, Promise<Unit> &promise) {
        if (connection.executeUpdate("INSERT INTO certificates VALUES (?,?)", {certificate.browser, certificate.pem})) {
            promise.success(Unit{});
        } else {
            promise.failure(SharedError::vaultError(VaultError::sqlQuery));
        }
    });
}

Future<std::vector<BrowserCertificate>> VaultServiceImpl::getAllowedCertificates() {
    return queryDB<std::vector<BrowserCertificate>>(
        [](db::Connection &connection, Promise<std::vector<BrowserCertificate>> &promise) {
            std::optional<db::ResultSet> rows = connection.executeQuery("SELECT * FROM certificates");
            if (!rows) {
                QL_LOG_ERROR("{}", connection.lastErrorDescription());
                promise.failure(SharedError::vaultError(VaultError::sqlQuery));
                return;
            }
            std::vector<BrowserCertificate> certificates;
            while (rows->next()) {
                BrowserCertificate certificate{rows->stringForColumn("browser").value_or(""),
                                               rows->stringForColumn("pem").value_or("")};
                if (!certificate.pem.empty()) certificates.push_back(std::move(certificate));
            }
            if (rows->failed()) {
                QL_LOG_ERROR("{}", connection.lastErrorDescription());
                promise.failure(SharedError::vaultError(VaultError::sqlQuery));
                return;
            }
            promise.success(std::move(certificates));
        });
}

Future<std::vector<std::string>> VaultServiceImpl::getBrowsers() {
    return queryDB<std::vector<std::string>>(
        [](db::Connection &connection, Promise<std::vector<std::string>> &promise) {
            std::optional<db::ResultSet> rows = connection.executeQuery("SELECT * FROM certificates");
            if (!rows) {
                QL_LOG_ERROR("{}", connection.lastErrorDescription());
                promise.failure(SharedError::vaultError(VaultError::sqlQuery));
                return;
            }
            std::vector<std::string> browsers;
            while (rows->next()) browsers.push_back(rows->stringForColumn("browser").value_or(""));
            if (rows->failed()) {
                QL_LOG_ERROR("{}", connection.lastErrorDescription());
                promise.failure(SharedError::vaultError(VaultError::sqlQuery));
                return;
            }
            promise.success(std::move(browsers));
        });
}

}  // namespace hearthcore
