// Upgrades of databases written by earlier releases: the general table's move to one row per setting, and the
// conversion of a database without passphrase into an encrypted one.
#include <unistd.h>

#include <cstring>
#include <system_error>
#include <vector>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Storage/VaultServiceImpl.h"
#include "Hearthcore/Core/Storage/VaultServiceSupport.h"

namespace hearthcore {

namespace fs = std::filesystem;

namespace {

constexpr const char *kGeneralV1Table = "CREATE TABLE general (key TEXT,value TEXT,date_modified TEXT);";

bool isV1GeneralColumn(const std::string &name) {
    return name == "key" || name == "value" || name == "date_modified";
}

// The statements of the passphrase conversion, in order.
enum class QueryType { update, execute };
struct ConversionStatement {
    const char *sql;
    bool takesPathAndKey;
    QueryType type;
};
constexpr ConversionStatement kConversion[] = {
    {"ATTACH DATABASE ? AS encrypted KEY ?", true, QueryType::update},
    {"SELECT sqlcipher_export('encrypted')", false, QueryType::execute},
    {"DETACH DATABASE encrypted", false, QueryType::update},
};

std::string errorText(const SharedError &error) {
    return error.toDescriptiveString().value_or(error.name());
}

// The export copies tables and rows but not the schema version; the encrypted copy takes it over here.
bool copySchemaVersion(db::Connection &connection) {
    std::optional<db::ResultSet> rows = connection.executeQuery("PRAGMA main.user_version;");
    if (!rows || !rows->next()) return false;
    const int version = rows->intForColumn("user_version");
    rows->close();
    return connection.executeUpdate("PRAGMA encrypted.user_version = " + std::to_string(version) + ";");
}

}  // namespace

// ---- the general table

Future<Unit> VaultServiceImpl::checkGeneralsTable() {
    QL_LOG_INFO("verifying generals V1");
    auto self = shared_from_this();
    return verifyGeneralsIsV1Already().flatMap([self](const bool &isV1) {
        if (isV1) return Future<Unit>::succeeded(Unit{});
        QL_LOG_INFO("migrating DB to V1");
        return self->migrateDBToV1();
    });
}

Future<bool> VaultServiceImpl::verifyGeneralsIsV1Already() {
    return queryDB<bool>([](db::Connection &connection, Promise<bool> &promise) {
        std::optional<db::ResultSet> columns = connection.executeQuery("PRAGMA table_info(general);");
        if (!columns) {
            QL_LOG_ERROR("couldn't read the general table's columns: {}", connection.lastErrorDescription());
            promise.failure(SharedError::vaultError(VaultError::sqlQuery));
            return;
        }
        const bool hasColumn = columns->next();
        std::optional<std::string> name;
        if (hasColumn) name = columns->nullableStringForColumn("name");
        columns->close();
        if (!hasColumn) {
            // No general table at all (a file of an early release): it gets the new one, and the version with it,
            // so that the sync date and the other general values can be kept.
            const std::string batch = std::string("BEGIN IMMEDIATE TRANSACTION;") + kGeneralV1Table +
                                      "PRAGMA user_version = " + std::to_string(currentDBVersion) +
                                      ";COMMIT TRANSACTION;";
            if (!connection.executeStatements(batch)) {
                QL_LOG_ERROR("couldn't make the general table: {}", connection.lastErrorDescription());
                if (connection.isInTransaction()) connection.rollback();
                promise.failure(SharedError::vaultError(VaultError::sqlQuery));
                return;
            }
            QL_LOG_INFO("made the general table");
            promise.success(true);
            return;
        }
        if (!name) {
            promise.failure(SharedError::expectedError());
            return;
        }
        if (isV1GeneralColumn(*name)) {
            // Only a table that already has the new form is marked as migrated here; the migration sets the
            // version in its own transaction, so that one that failed runs again at the next check.
            (void)connection.executeUpdate("PRAGMA user_version = " + std::to_string(currentDBVersion) + ";");
            QL_LOG_INFO("verified generals V1");
            promise.success(true);
        } else {
            QL_LOG_INFO("older generals table");
            promise.success(false);
        }
    });
}

Future<Unit> VaultServiceImpl::migrateDBToV1() {
    auto self = shared_from_this();
    return getValuesForOldGeneralsTable().flatMap(
        [self](const OldGeneralValues &values) { return self->alterGeneralsV1(values.syncDate, values.browserKeys); });
}

Future<VaultServiceImpl::OldGeneralValues> VaultServiceImpl::getValuesForOldGeneralsTable() {
    return queryDB<OldGeneralValues>([](db::Connection &connection, Promise<OldGeneralValues> &promise) {
        std::optional<db::ResultSet> rows = connection.executeQuery("SELECT * FROM general");
        if (!rows) {
            QL_LOG_ERROR("{}", connection.lastErrorDescription());
            promise.failure(SharedError::vaultError(VaultError::sqlQuery));
            return;
        }
        OldGeneralValues values;
        if (rows->next()) {
            values.syncDate = rows->nullableDateForColumn("date_synced");
            values.browserKeys.first = rows->nullableStringForColumn("public_key").value_or(std::string());
            values.browserKeys.second = rows->nullableStringForColumn("private_key").value_or(std::string());
        }
        if (rows->failed()) {
            // Rewriting the table now would lose the values it holds.
            QL_LOG_ERROR("{}", connection.lastErrorDescription());
            promise.failure(SharedError::vaultError(VaultError::sqlQuery));
            return;
        }
        rows->close();
        promise.success(std::move(values));
    });
}

Future<Unit> VaultServiceImpl::alterGeneralsV1(std::optional<Date> syncDate,
                                               std::optional<std::pair<std::string, std::string>> browserKeys) {
    auto self = shared_from_this();
    return queryDB<Unit>([self, syncDate, browserKeys](db::Connection &connection, Promise<Unit> &promise) {
        auto fail = [&](const char *what) {
            QL_LOG_ERROR("migrating the general table failed at {}: {}", what, connection.lastErrorDescription());
            if (connection.isInTransaction()) connection.rollback();
            promise.failure(SharedError::vaultError(VaultError::sqlQuery));
        };
        if (!connection.beginTransaction()) {
            QL_LOG_ERROR("migrating the general table failed at begin: {}", connection.lastErrorDescription());
            promise.failure(SharedError::vaultError(VaultError::sqlQuery));
            return;
        }
        if (!connection.executeStatements("DROP TABLE general;") || !connection.executeStatements(kGeneralV1Table)) {
            fail("the table rewrite");
            return;
        }
        struct Update {
            std::string sql;
            db::Arguments arguments;
        };
        std::vector<Update> updates;
        const std::string insert = "INSERT INTO general VALUES (?,?,?)";
        if (syncDate) {
            updates.push_back(
                {insert,
                 {std::string("date_synced"), db::sqlText(DateHelpers::stringFromDate(syncDate)), self->nowText()}});
        }
        if (browserKeys && !browserKeys->first.empty() && !browserKeys->second.empty()) {
            updates.push_back({insert, {std::string("private_key"), browserKeys->second, self->nowText()}});
            updates.push_back({insert, {std::string("public_key"), browserKeys->first, self->nowText()}});
        }
        updates.push_back({"PRAGMA user_version = " + std::to_string(currentDBVersion), {}});
        for (const Update &update : updates) {
            if (!connection.executeUpdate(update.sql, update.arguments)) {
                fail("an insert");
                return;
            }
        }
        if (!connection.commit()) {
            fail("commit");
            return;
        }
        promise.success(Unit{});
    });
}

// ---- the passphrase conversion
//
// The new passphrase is stored under a temporary name before anything is changed, and under "FilePP" only once
// the encrypted copy has taken the place of the readable file (an atomic rename). Whenever the process stops,
// the file therefore opens under a stored key: at the next preparation a file that opens under the temporary
// passphrase is finished (the passphrase stored under "FilePP"), a readable one is converted again with it.
// No readable copy of the database is left behind.

Future<Unit> VaultServiceImpl::migrateDB(db::Connection &connection) {
    const fs::path path = getDBPath();
    const fs::path encrypted = environment_.directory / "encrypted";
    std::error_code ec;

    std::string newKey;
    // The key is wiped however the conversion ends.
    struct WipedOnExit {
        std::string &text;
        ~WipedOnExit() { wipe(text); }
    } wipedKey{newKey};
    Result<SecretString> pending = persistenceService_->getSecret(getConversionKey(), false);
    if (pending.isSuccess()) {
        newKey.assign(pending.value().data(), pending.value().size());
        std::unique_ptr<db::Connection> probe = db::Connection::open(path);
        if (probe && !probe->setKey(newKey)) {
            QL_LOG_WARNING("finishing a conversion that was interrupted");
            probe.reset();
            fs::remove(encrypted, ec);
            return finishConversion(newKey);
        }
        QL_LOG_WARNING("FilePP not found - converting again with the key of an interrupted conversion");
    } else if (pending.error().area<PersistenceError>() == PersistenceError::keyNotFound) {
        QL_LOG_WARNING("FilePP not found - creating new key");
        newKey = vaultstore::newUuid();
        Result<Unit> stored = persistenceService_->persist(getConversionKey(), newKey, false);
        if (stored.hasError()) {
            QL_LOG_ERROR("Can't create keychain value for FilePP. Error: {}. The db is left as it was.",
                         errorText(stored.error()));
            return Future<Unit>::failed(stored.error());
        }
    } else {
        QL_LOG_WARNING("keychain can't be read, can't convert the db: {}", errorText(pending.error()));
        return Future<Unit>::failed(pending.error());
    }

    // A file left by a conversion that stopped half-way would be attached under the new key and refuse it.
    fs::remove(encrypted, ec);
    if (ec) {
        QL_LOG_ERROR("couldn't remove a stale encrypted db: {}", ec.message());
        return Future<Unit>::failed(SharedError::vaultError(VaultError::missingKeychainDBKey));
    }
    // Made here, private, so that the library opens an existing file and never creates a wider one.
    if (const int failed = vaultstore::makePrivateFile(encrypted)) {
        QL_LOG_ERROR("couldn't create the encrypted db: {}", std::strerror(failed));
        return Future<Unit>::failed(SharedError::vaultError(VaultError::missingKeychainDBKey));
    }
    auto giveUp = [&](const std::string &what) {
        QL_LOG_ERROR("{}", what);
        (void)connection.executeUpdate("DETACH DATABASE encrypted");
        fs::remove(encrypted, ec);
        return Future<Unit>::failed(SharedError::vaultError(VaultError::missingKeychainDBKey));
    };
    for (const ConversionStatement &statement : kConversion) {
        bool ran = statement.type == QueryType::update
                       ? connection.executeUpdate(statement.sql, statement.takesPathAndKey
                                                                     ? db::Arguments{encrypted.string(), newKey}
                                                                     : db::Arguments{})
                       : connection.executeStatements(statement.sql);
        // The copy is written with the same cipher settings as every keyed connection reads.
        if (ran && statement.takesPathAndKey) {
            ran = connection.executeStatements(db::Connection::cipherSettingsStatements("encrypted"));
        }
        if (!ran) return giveUp(std::string("failed running ") + statement.sql);
        if (statement.type == QueryType::execute && !copySchemaVersion(connection)) {
            return giveUp("failed copying the schema version");
        }
    }

    // The encrypted copy takes the place of the readable file in one step.
    closeKeptConnection();
    fs::rename(encrypted, path, ec);
    if (ec) {
        QL_LOG_ERROR("couldn't replace DB item");
        fs::remove(encrypted, ec);
        return Future<Unit>::failed(SharedError::vaultError(VaultError::missingKeychainDBKey));
    }
    return finishConversion(newKey);
}

Future<Unit> VaultServiceImpl::finishConversion(const std::string &newKey) {
    Result<Unit> stored = persistenceService_->persist(getFilePPKey(), newKey, false);
    if (stored.hasError()) {
        // The passphrase stays under its temporary name: the next preparation finishes the conversion.
        QL_LOG_ERROR("Can't create keychain value for FilePP. Error: {}. The conversion is finished at the next start.",
                     errorText(stored.error()));
        return Future<Unit>::failed(stored.error());
    }
    (void)persistenceService_->deleteValue(getConversionKey());

    // The converted file may hold the older general table: the schema check runs first, then a test read
    // through the frame, which keys a new connection with the new passphrase.
    auto self = shared_from_this();
    Promise<Unit> promise;
    Future<Unit> future = promise.future();
    verifyDBSchema()
        .flatMap(ExecutionContext::immediate(), [self](const Unit &) { return self->getLastSyncDate(); })
        .onComplete([promise](const Result<Date> &result) mutable {
            if (result.isSuccess()) {
                QL_LOG_DEBUG("last sync date {}", DateHelpers::stringFromDate(result.value()).value_or(std::string()));
                promise.success(Unit{});
            } else if (result.error() == SharedError::expectedError()) {
                // Read, and never synced yet.
                promise.success(Unit{});
            } else {
                promise.failure(result.error());
            }
        });
    return future;
}

}  // namespace hearthcore
