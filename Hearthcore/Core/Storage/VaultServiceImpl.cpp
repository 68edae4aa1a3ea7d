// The database file, its key, its creation, preparation and deletion, and the query frame.
#include "Hearthcore/Core/Storage/VaultServiceImpl.h"

#include <unistd.h>

#include <cstring>
#include <system_error>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/SecretMemory.h"
#include "Hearthcore/Core/Model/UserDefaultKey.h"
#include "Hearthcore/Core/Platform/StoredValueFiles.h"
#include "Hearthcore/Core/Platform/Utils.h"
#include "Hearthcore/Core/Storage/VaultServiceSupport.h"

namespace hearthcore {

namespace fs = std::filesystem;

namespace {

// The look-ups of single rows: uuid exact (writes, pending deletes) and ignoring letter case (reads), the later
// revisions of an uploaded one (previous_uuid) and the rows not synced yet (date_synced), so that no step of a
// sync scans the table; and the columns a pass reads of every row. Files without them take them; a release
// without them ignores them.
constexpr const char *kIndexes =
    "CREATE INDEX IF NOT EXISTS vault_items_uuid ON vault_items (uuid);"
    "CREATE INDEX IF NOT EXISTS vault_items_uuid_nocase ON vault_items (uuid COLLATE NOCASE);"
    "CREATE INDEX IF NOT EXISTS vault_items_previous_uuid ON vault_items (previous_uuid);"
    // The unsynced rows and every row's sync date; it replaces the index of the sync date alone.
    "CREATE INDEX IF NOT EXISTS vault_items_sync_dates ON vault_items (date_synced, vault_uuid, item_uuid);"
    "DROP INDEX IF EXISTS vault_items_date_synced;"
    // What a pass compares with the web service's lists, read from these two alone: a pass that finds no change
    // decrypts the indexes' pages, not the items'.
    "CREATE INDEX IF NOT EXISTS vault_items_listing ON vault_items (vault_uuid, uuid);"
    "CREATE INDEX IF NOT EXISTS vault_items_without_content ON vault_items (vault_uuid, uuid) "
    "WHERE content IS NULL OR content = '';"
    "CREATE INDEX IF NOT EXISTS pending_deletes_uuid ON pending_deletes (uuid);";

std::string errnoText(int error) {
    return std::strerror(error);
}

bool isKeyNotFound(const SharedError &error) {
    return error.area<PersistenceError>() == PersistenceError::keyNotFound;
}

}  // namespace

const std::string &VaultServiceImpl::getFilePPKey() {
    static const std::string key(kDatabasePassphraseKey);
    return key;
}

const std::string &VaultServiceImpl::getDBName() {
    static const std::string name = "db";
    return name;
}

const std::string &VaultServiceImpl::getConversionKey() {
    static const std::string key = getFilePPKey() + ".conversion";
    return key;
}

const std::string &VaultServiceImpl::schemaStatements() {
    static const std::string schema =
        "CREATE TABLE vaults (uuid TEXT,name TEXT,date_synced TEXT);"
        "CREATE TABLE vault_items (uuid TEXT,vault_uuid TEXT,item_uuid TEXT,previous_uuid TEXT,key_generator TEXT,"
        "date_synced TEXT,metadata TEXT,content TEXT);"
        "CREATE TABLE pending_deletes (uuid TEXT,vault_uuid TEXT);"
        "CREATE TABLE general (key TEXT,value TEXT,date_modified TEXT);"
        "CREATE TABLE certificates (browser TEXT,pem TEXT);";
    return schema;
}

VaultServiceImpl::VaultServiceImpl(std::shared_ptr<PersistenceService> persistenceService, Environment environment)
    : persistenceService_(std::move(persistenceService)),
      environment_(std::move(environment)),
      workQueue_(SerialQueue::create("VaultService.queue")) {
    if (environment_.directory.empty()) environment_.directory = Utils::getApplicationSupportDir();
    if (!environment_.now) environment_.now = [] { return Date(std::chrono::system_clock::now()); };
    if (!environment_.statFile) environment_.statFile = vaultstore::systemStat();
}

VaultServiceImpl::~VaultServiceImpl() {
    if (lockStateHandler_) lockStateHandler_->dispose();
}

std::shared_ptr<VaultServiceImpl> VaultServiceImpl::create(std::shared_ptr<PersistenceService> persistenceService,
                                                           Environment environment) {
    std::shared_ptr<VaultServiceImpl> service(
        new VaultServiceImpl(std::move(persistenceService), std::move(environment)));
    std::weak_ptr<VaultServiceImpl> weak = service;
    // What a logout could not remove from the keychain is removed now, if the keychain lets it.
    service->workQueue_->async([weak] {
        if (auto self = weak.lock()) self->removeLeftPassphrases(self->isDBPresent());
    });
    service->verifyDBSchema().onComplete([weak](const Result<Unit> &result) {
        if (result.isSuccess()) {
            QL_LOG_INFO("verified DB");
            return;
        }
        if (result.error().errorCase() != SharedErrorCase::vaultError) return;
        if (auto self = weak.lock()) self->waitingForActivation_.store(true);
    });
    return service;
}

void VaultServiceImpl::verifyDbOnAppBecameActive() {
    // The check is retried once, at the first activation after it failed.
    if (!waitingForActivation_.exchange(false)) return;
    verifyDBSchema().onSuccess([](Unit) { QL_LOG_INFO("verified DB"); });
}

std::string VaultServiceImpl::nowText() const {
    return DateHelpers::stringFromDate(now()).value_or(std::string());
}

fs::path VaultServiceImpl::getDBPath() const {
    return environment_.directory / getDBName();
}

std::shared_ptr<db::DatabaseQueue> VaultServiceImpl::dbQueue() const {
    std::lock_guard lock(dbQueueMutex_);
    return dbQueue_;
}

vaultstore::FileLook VaultServiceImpl::lookAtDB() const {
    return vaultstore::lookAtFile(getDBPath(), environment_.statFile);
}

std::shared_ptr<db::DatabaseQueue> VaultServiceImpl::openDatabaseQueue() {
    if (const int failed = vaultstore::makePrivateFolder(environment_.directory)) {
        QL_LOG_WARNING("couldn't make the db folder private: {}", errnoText(failed));
    }
    // Created here rather than by the library, so that it never exists with a wider mode; its journal takes
    // its mode.
    if (const int failed = vaultstore::makePrivateFile(getDBPath())) {
        QL_LOG_WARNING("couldn't make the db file private: {}", errnoText(failed));
    }
    db::DatabaseError error;
    std::shared_ptr<db::DatabaseQueue> queue = db::DatabaseQueue::open(getDBPath(), &error);
    if (!queue) {
        QL_LOG_ERROR("couldn't open the db: {}", error.description());
        return nullptr;
    }
    std::shared_ptr<db::DatabaseQueue> previous;
    {
        std::lock_guard lock(dbQueueMutex_);
        previous = std::exchange(dbQueue_, queue);
    }
    return queue;
}

Result<std::shared_ptr<db::DatabaseQueue>> VaultServiceImpl::keyedDatabaseQueue() {
    const vaultstore::FileLook file = lookAtDB();
    // A file that cannot be looked at for a moment gives no reason to think it changed.
    const bool sameFile = file.isSameFile(keptFile_) || file.state == vaultstore::FileLook::State::unknown;
    // The kept connection carries its key: no keychain read (a round trip to the desktop's keyring) per step.
    if (keptQueue_ && sameFile) return keptQueue_;
    closeKeptConnection();
    Result<SecretString> read = persistenceService_->getSecret(getFilePPKey(), false);
    std::shared_ptr<db::DatabaseQueue> queue = openDatabaseQueue();
    if (!queue) return SharedError::vaultError(VaultError::sqlQuery);
    if (read.hasError()) return read.error();
    const std::string_view passphrase = read.value();
    Result<Unit> keyed =
        queue->inDatabase([&](db::Connection &connection) { return keyConnection(connection, passphrase); });
    if (keyed.isSuccess()) keepConnection(queue, passphrase);
    if (keyed.hasError()) return keyed.error();
    return queue;
}

void VaultServiceImpl::forgetPassphrase() {
    workQueue_->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->closeKeptConnection();
    });
}

void VaultServiceImpl::followLockState(AccountService &account) {
    lockStateHandler_ =
        account.vaultLockEvent().addHandler(shared_from_this(), [](VaultServiceImpl &self, const VaultStatus &status) {
            const bool hold = status == VaultStatus::unlocked || status == VaultStatus::undetermined;
            self.holdPassphrase_.store(hold);
            if (!hold) self.forgetPassphrase();
        });
}

void VaultServiceImpl::endStep() {
    // While the vault is locked (or there is no account) a step keys a connection for itself only.
    if (!holdPassphrase_.load()) closeKeptConnection();
}

void VaultServiceImpl::keepConnection(const std::shared_ptr<db::DatabaseQueue> &queue, std::string_view passphrase) {
    queue->inDatabase([](db::Connection &connection) {
        // Without the tables (a file whose schema is not made yet) there is nothing to index.
        if (!connection.executeStatements(kIndexes)) {
            QL_LOG_DEBUG("uuid indexes not made: {}", connection.lastErrorDescription());
        }
    });
    keptQueue_ = queue;
    keptKey_.assign(passphrase);
    readerKey_.clear();
    keptFile_ = lookAtDB();
    conversionChecked_ = false;
}

void VaultServiceImpl::closeKeptConnection() {
    if (keptQueue_) {
        // The queue's last owner closes the connection, and SQLCipher wipes the key it derived.
        std::lock_guard lock(dbQueueMutex_);
        if (dbQueue_ == keptQueue_) dbQueue_.reset();
    }
    keptQueue_.reset();
    keptKey_.clear();
    readerKey_.clear();
    keptFile_ = {};
}

Result<Unit> VaultServiceImpl::keyConnection(db::Connection &connection, std::string_view passphrase) {
    std::optional<db::DatabaseError> refused = connection.setKey(passphrase);
    if (!refused) return Unit{};
    if (refused->isNotADatabase()) return SharedError::vaultError(VaultError::wrongKeychainDBKey);
    QL_LOG_ERROR("couldn't read the db: {}", refused->description());
    return SharedError::vaultError(VaultError::sqlQuery);
}

Result<Unit> VaultServiceImpl::setEncryptedDB(db::Connection &connection) {
    Result<SecretString> passphrase = persistenceService_->getSecret(getFilePPKey(), false);
    if (passphrase.hasError()) return passphrase.error();
    return keyConnection(connection, passphrase.value());
}

bool VaultServiceImpl::isDBPresent() const {
    return isPresent(lookAtDB());
}

bool VaultServiceImpl::isPresent(const vaultstore::FileLook &look) {
    if (look.state == vaultstore::FileLook::State::present) return true;
    if (look.state == vaultstore::FileLook::State::missing) return false;
    if (look.state == vaultstore::FileLook::State::unknown) {
        QL_LOG_WARNING("couldn't look at the db file: {}", errnoText(look.error));
    }
    QL_LOG_WARNING("DB file exists but something's wrong with it - Should re-create DB");
    return false;
}

Future<int> VaultServiceImpl::getDBSchemaVersion() {
    return queryDB<int>([](db::Connection &connection, Promise<int> &promise) {
        std::optional<db::ResultSet> rows = connection.executeQuery("PRAGMA user_version;");
        if (rows && rows->next() && !rows->columnIsNull("user_version")) {
            const int version = rows->intForColumn("user_version");
            rows->close();
            promise.success(version);
            return;
        }
        promise.failure(SharedError::expectedError());
    });
}

Future<Unit> VaultServiceImpl::verifyDBSchema() {
    // One look decides: a second one could see another file.
    const vaultstore::FileLook look = lookAtDB();
    const bool present = isPresent(look);
    if (look.state == vaultstore::FileLook::State::unknown) {
        // Not known to be missing: a vault error, so that the check runs again at the next activation.
        return Future<Unit>::failed(SharedError::vaultError(VaultError::other));
    }
    if (!present) return Future<Unit>::failed(SharedError::expectedError());
    auto self = shared_from_this();
    return getDBSchemaVersion().flatMap([self](const int &version) {
        if (version != 0) return Future<Unit>::succeeded(Unit{});
        return self->checkGeneralsTable();
    });
}

Future<Unit> VaultServiceImpl::prepareDB() {
    const vaultstore::FileLook look = lookAtDB();
    switch (look.state) {
        case vaultstore::FileLook::State::missing:
            QL_LOG_WARNING("DB file doesn't exist");
            return createDB();
        case vaultstore::FileLook::State::empty:
            QL_LOG_WARNING("DB file exists but is size is zero, re-create DB");
            return createDB();
        case vaultstore::FileLook::State::unknown:
            // Perhaps there and unreadable for a moment: nothing is created or replaced.
            QL_LOG_ERROR("couldn't look at the db file, leaving it as it is: {}", errnoText(look.error));
            return Future<Unit>::failed(SharedError::vaultError(VaultError::other));
        case vaultstore::FileLook::State::present:
            break;
    }
    sealDownloadBatch();
    Promise<Unit> promise;
    Future<Unit> future = promise.future();
    workQueue_->async([self = shared_from_this(), promise = std::move(promise)]() mutable {
        // The kept connection already opens this file with the passphrase it was keyed with: every pass prepares
        // the store, and the keychain (a round trip to the desktop's keyring) is read again only once the file or
        // the connection changed. The passphrase is written only with a new file, and the connection goes when
        // the vault locks.
        const vaultstore::FileLook file = self->lookAtDB();
        if (self->keptQueue_ && file.isSameFile(self->keptFile_)) {
            if (!self->conversionChecked_) {
                self->forgetFinishedConversion(self->keptKey_.view());
                self->conversionChecked_ = true;
            }
            promise.success(Unit{});
            return;
        }
        self->closeKeptConnection();
        std::shared_ptr<db::DatabaseQueue> queue = self->openDatabaseQueue();
        if (!queue) {
            promise.failure(SharedError::vaultError(VaultError::sqlQuery));
            return;
        }
        queue->inDatabase([&](db::Connection &connection) { self->prepareOpenDB(queue, connection, promise); });
        self->endStep();
    });
    return future;
}

void VaultServiceImpl::prepareOpenDB(const std::shared_ptr<db::DatabaseQueue> &queue, db::Connection &connection,
                                     Promise<Unit> &promise) {
    Result<SecretString> passphrase = persistenceService_->getSecret(getFilePPKey(), false);
    if (passphrase.isSuccess()) {
        std::optional<db::DatabaseError> refused = connection.setKey(passphrase.value());
        if (!refused) {
            forgetFinishedConversion(passphrase.value());
            keepConnection(queue, passphrase.value());
            promise.success(Unit{});
        } else if (refused->isNotADatabase() && vaultstore::isDefinitelyNotADatabase(getDBPath())) {
            QL_LOG_WARNING("DB file is not a database - moving it aside and creating a new one");
            if (moveDBAside()) {
                promise.completeWith(createDB());
            } else {
                promise.failure(SharedError::vaultError(VaultError::wrongKeychainDBKey));
            }
        } else if (refused->isNotADatabase()) {
            // Possibly a database under another key: the only copy of unsynced items. Leave it as it is.
            QL_LOG_WARNING("wrong keychain db key, leaving the db as it is");
            promise.failure(SharedError::vaultError(VaultError::wrongKeychainDBKey));
        } else {
            QL_LOG_ERROR("couldn't read the db, leaving it as it is: {}", refused->description());
            promise.failure(SharedError::vaultError(VaultError::sqlQuery));
        }
        return;
    }
    const SharedError &error = passphrase.error();
    if (error.area<PersistenceError>() == PersistenceError::keychainInteractionNotAllowed) {
        QL_LOG_WARNING("keychain interaction not allowed, can't prepare db");
        promise.failure(SharedError::vaultError(VaultError::keychainInteractionNotAllowed));
        return;
    }
    if (error.area<PersistenceError>() != PersistenceError::keyNotFound) {
        // The keychain could not tell whether a passphrase exists: nothing is converted or replaced.
        QL_LOG_WARNING("keychain can't be read, can't prepare db: {}",
                       error.toDescriptiveString().value_or(error.name()));
        promise.failure(error);
        return;
    }
    // The keychain holds no passphrase: the file is taken for a database without encryption.
    promise.completeWith(migrateDB(connection));
}

void VaultServiceImpl::forgetFinishedConversion(std::string_view passphrase) {
    // A conversion stopped after it stored the passphrase and before it removed the temporary copy.
    Result<SecretString> pending = persistenceService_->getSecret(getConversionKey(), false);
    if (pending.isSuccess() && pending.value() == passphrase)
        (void)persistenceService_->deleteValue(getConversionKey());
}

Future<Unit> VaultServiceImpl::createDB() {
    QL_LOG_INFO("creating db");
    const vaultstore::FileLook look = lookAtDB();
    if (look.state == vaultstore::FileLook::State::unknown) {
        QL_LOG_ERROR("couldn't look at the db file, leaving it as it is: {}", errnoText(look.error));
        return Future<Unit>::failed(SharedError::vaultError(VaultError::other));
    }
    // The look above decides; a second one could disagree with it.
    if (!isPresent(look)) return setupDB();
    QL_LOG_WARNING("DB already present - testing if we have the key");
    Promise<Unit> promise;
    Future<Unit> future = promise.future();
    getLastSyncDate().onComplete([self = shared_from_this(), promise](const Result<Date> &result) mutable {
        if (result.isSuccess() || result.error() == SharedError::expectedError()) {
            QL_LOG_INFO("DB already present and we can read");
            promise.success(Unit{});
            return;
        }
        promise.completeWith(self->recoverUnreadableDB(result.error()));
    });
    return future;
}

Future<Unit> VaultServiceImpl::recoverUnreadableDB(const SharedError &error) {
    if (error.area<VaultError>() != VaultError::wrongKeychainDBKey) {
        QL_LOG_WARNING("DB already present and can't read - leaving it as it is");
        return Future<Unit>::failed(error);
    }
    auto self = shared_from_this();
    return onWorkQueue<bool>([self] {
               if (!vaultstore::isDefinitelyNotADatabase(self->getDBPath())) {
                   QL_LOG_WARNING("DB already present and can't read with the keychain db key - leaving it as it is");
                   return Result<bool>(SharedError::vaultError(VaultError::wrongKeychainDBKey));
               }
               QL_LOG_WARNING("DB already present and is not a database - moving it aside before creating");
               if (!self->moveDBAside()) return Result<bool>(SharedError::vaultError(VaultError::wrongKeychainDBKey));
               return Result<bool>(true);
           })
        .flatMap([self](const bool &) { return self->setupDB(); });
}

bool VaultServiceImpl::moveDBAside() {
    const fs::path path = getDBPath();
    const fs::path aside = vaultstore::uniqueSiblingPath(path, "unreadable", now());
    // The passphrase goes with the file, under the file's path followed by "FilePP".
    const std::string asideKey = aside.string() + getFilePPKey();
    Result<SecretString> passphrase = persistenceService_->getSecret(getFilePPKey(), false);
    if (passphrase.hasError() && !isKeyNotFound(passphrase.error())) {
        QL_LOG_ERROR("couldn't read the passphrase of the db to move aside: {}", passphrase.error().name());
        return false;
    }
    if (passphrase.isSuccess()) {
        // Written from a text of its own size, wiped before it goes.
        std::string text(passphrase.value().data(), passphrase.value().size());
        Result<Unit> kept = persistenceService_->persist(asideKey, text, false);
        wipe(text);
        if (kept.hasError()) {
            QL_LOG_ERROR("couldn't keep the passphrase of the db to move aside: {}", kept.error().name());
            return false;
        }
    }
    closeKeptConnection();
    std::error_code ec;
    fs::rename(path, aside, ec);
    if (ec) {
        QL_LOG_ERROR("couldn't move the db aside: {}", ec.message());
        if (passphrase.isSuccess()) (void)persistenceService_->deleteValue(asideKey);
        return false;
    }
    if (passphrase.isSuccess()) (void)persistenceService_->deleteValue(getFilePPKey());
    QL_LOG_WARNING("moved the db aside to {}", aside.filename().string());
    return true;
}

fs::path VaultServiceImpl::passphrasesToRemovePath() const {
    return environment_.directory / (getDBName() + ".passphrases-to-remove");
}

std::vector<std::string> VaultServiceImpl::passphrasesToRemove() const {
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> keys;
    if (files::readFile(passphrasesToRemovePath(), bytes) != 0) return keys;
    std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        if (end > 0) keys.emplace_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return keys;
}

void VaultServiceImpl::setPassphrasesToRemove(const std::vector<std::string> &keys) const {
    const fs::path record = passphrasesToRemovePath();
    if (keys.empty()) {
        std::error_code ec;
        fs::remove(record, ec);
        return;
    }
    std::string text;
    for (const std::string &key : keys) {
        if (key.find('\n') == std::string::npos) text += key + "\n";
    }
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    if (const int failed = files::replaceFile(record, {bytes, text.size()})) {
        QL_LOG_ERROR("couldn't record the passphrases left in the keychain: {}", errnoText(failed));
    }
}

void VaultServiceImpl::removeLeftPassphrases(bool databasePresent) {
    const std::vector<std::string> pending = passphrasesToRemove();
    if (pending.empty()) return;
    const std::string current = getDBPath().string() + getFilePPKey();
    std::vector<std::string> left;
    for (const std::string &key : pending) {
        const bool ofPresentFile = key == getFilePPKey() || key == getConversionKey() || key == current;
        if (databasePresent && ofPresentFile) continue;
        if (persistenceService_->deleteValue(key).hasError()) left.push_back(key);
    }
    if (left.empty()) {
        QL_LOG_INFO("removed the passphrases a logout left in the keychain");
    } else {
        QL_LOG_WARNING("{} passphrases a logout left are still in the keychain", left.size());
    }
    setPassphrasesToRemove(left);
}

void VaultServiceImpl::removeFilesMovedAside(const std::function<void(const std::string &)> &removeKey) {
    const std::string prefix = getDBName() + ".unreadable-";
    std::error_code ec;
    std::vector<fs::path> aside;
    for (fs::directory_iterator it(environment_.directory, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0) aside.push_back(it->path());
    }
    if (ec) QL_LOG_WARNING("couldn't list the db folder: {}", ec.message());
    for (const fs::path &path : aside) {
        // Its passphrase went with it, under its path followed by "FilePP".
        removeKey(path.string() + getFilePPKey());
        std::error_code removed;
        if (!fs::remove(path, removed) || removed) {
            QL_LOG_WARNING("couldn't remove {}: {}", path.filename().string(), removed.message());
        }
    }
}

Future<Unit> VaultServiceImpl::setupDB() {
    QL_LOG_DEBUG("Creating database");
    // A passphrase a logout could not remove goes first, if the keychain lets it now.
    removeLeftPassphrases(false);
    // A stored passphrase is never replaced: it may be the only key of a file that is there after all. The new
    // file takes it, and it is no longer left over.
    std::vector<std::string> pending = passphrasesToRemove();
    if (std::erase(pending, getFilePPKey()) > 0) setPassphrasesToRemove(pending);
    Result<SecretString> existing = persistenceService_->getSecret(getFilePPKey(), false);
    if (existing.isSuccess()) {
        QL_LOG_WARNING("a db passphrase is stored already - the new db takes it");
    } else if (!isKeyNotFound(existing.error())) {
        QL_LOG_ERROR("couldn't read the keychain, not creating the db: {}", existing.error().name());
        return Future<Unit>::failed(existing.error());
    } else {
        Result<Unit> stored = persistenceService_->persist(getFilePPKey(), vaultstore::newUuid(), false);
        if (stored.hasError()) return Future<Unit>::failed(stored.error());
    }
    auto self = shared_from_this();
    return queryDB<Unit>([self](db::Connection &connection, Promise<Unit> &promise) {
        // One transaction, so that a failed batch leaves no half-made schema behind.
        const std::string batch = "BEGIN IMMEDIATE TRANSACTION;" + schemaStatements() +
                                  "PRAGMA user_version = " + std::to_string(currentDBVersion) + ";COMMIT TRANSACTION;";
        const bool ran = connection.executeStatements(batch);
        if (!ran) {
            QL_LOG_ERROR("couldn't create the schema: {}", connection.lastErrorDescription());
            if (connection.isInTransaction()) connection.rollback();
        }
        // The next step opens the new file afresh and gives it its indexes.
        self->closeKeptConnection();
        if (ran) {
            self->vaultCreatedEvent_.raise(Unit{});
            promise.success(Unit{});
        } else {
            promise.failure(SharedError::vaultError(VaultError::sqlQuery));
        }
    });
}

Future<Unit> VaultServiceImpl::closeDB() {
    return onWorkQueue<Unit>([self = shared_from_this()]() -> Result<Unit> {
        self->closeKeptConnection();
        std::lock_guard lock(self->dbQueueMutex_);
        self->dbQueue_.reset();
        return Unit{};
    });
}

Future<Unit> VaultServiceImpl::deleteDB(const std::optional<std::string> &) {
    bumpWriteGeneration();
    vaultItemChangedEvent_.raise(LocalVaultItemChange::clearItems());
    return onWorkQueue<Unit>([self = shared_from_this()]() -> Result<Unit> {
        const fs::path path = self->getDBPath();
        self->closeKeptConnection();
        // Every passphrase of the vault goes with it. One the keychain does not let go is recorded, removed at
        // the next start, and reported: the logout must not look as if it took the key along.
        std::vector<std::string> left = self->passphrasesToRemove();
        std::optional<SharedError> keptKey;
        auto removeKey = [&](const std::string &key) {
            Result<Unit> removed = self->persistenceService_->deleteValue(key);
            if (removed.isSuccess()) {
                std::erase(left, key);
            } else {
                if (std::find(left.begin(), left.end(), key) == left.end()) left.push_back(key);
                if (!keptKey) keptKey = removed.error();
            }
        };
        removeKey(path.string() + getFilePPKey());
        removeKey(getFilePPKey());
        removeKey(getConversionKey());
        self->removeFilesMovedAside(removeKey);
        self->setPassphrasesToRemove(left);
        if (keptKey) {
            QL_LOG_ERROR(
                "couldn't remove {} passphrases of the vault from the keychain; they are removed at the "
                "next start",
                left.size());
        }
        std::error_code ec;
        const bool exists = fs::exists(fs::symlink_status(path, ec));
        if (!exists || ::access(path.parent_path().c_str(), W_OK | X_OK) != 0) {
            if (keptKey) return *keptKey;
            return SharedError::vaultError(VaultError::vaultNotFound);
        }
        if (!fs::remove(path, ec) || ec) {
            QL_LOG_ERROR("couldn't remove the db: {}", ec.message());
            return SharedError::vaultError(VaultError::other);
        }
        if (keptKey) return *keptKey;
        return Unit{};
    });
}

}  // namespace hearthcore
