// The vault store of the helper app: one SQLCipher database file, keyed with a passphrase kept in the keychain.
//
// All database work runs on one serial work queue ("VaultService.queue"), one step at a time in the order
// queued; a step that needs more database work afterwards queues another step behind everything already
// queued, and nothing ever waits on the work queue. Operations made of several steps are not atomic.
//
// Keying a connection derives the key from the passphrase, which is slow by design, so the store keeps one
// keyed connection on the file, with a copy of its passphrase in a buffer that is wiped when it goes, and hands
// it to each step in turn: a step reads nothing from the keychain (on the desktop a round trip to the keyring
// daemon). A file that was replaced, removed or is no longer the one opened makes the step read the passphrase
// and key a new connection. Creating, converting, moving aside and deleting the file (the store's own
// passphrase changes and the logout) close the kept connection, and so does a lock: once the store follows the
// account's lock state (followLockState), it keeps a connection only while the vault is unlocked.
//
// The store holds the only copy of items not yet synced and of deletions not yet confirmed, so it never
// deletes or replaces a database file because its key was refused, the keychain could not be read, the file
// could not be looked at or was busy: it reports the error. A file that definitely is not a database is moved
// aside under a time-stamped name, its passphrase kept under a name of its own, before a new one is made. The
// database file, its journal and the conversion file are readable by the user only (0600), and so is their
// folder (0700).
//
// The operations are split by concern over VaultServiceImpl*.cpp: the file, its key and the query frame; the
// schema migrations and the passphrase conversion; the vault records, general values and certificates; the
// items (VaultServiceItems.cpp).
//
// Every item write that replaces or removes rows (an edit, a deletion with its pending-delete records, a
// downloaded item replacing a stored one, an upload taking the server's identity) is one transaction in one
// step: a reader never sees neither revision and a failure never loses the item. An edit or a deletion of a
// revision that is no longer stored (the sync renamed it meanwhile) changes nothing and fails with
// vaultError(.unknownVaultItem).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Hearthcore/Core/Foundation/Event.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Core/Storage/Database.h"
#include "Hearthcore/Core/Storage/PersistenceService.h"
#include "Hearthcore/Core/Storage/VaultItemRowCodec.h"
#include "Hearthcore/Core/Storage/VaultService.h"
#include "Hearthcore/Core/Storage/VaultServiceSupport.h"

namespace hearthcore {

class HEARTHCORE_EXPORT VaultServiceImpl : public InternalVaultService,
                                           public std::enable_shared_from_this<VaultServiceImpl> {
public:
    struct Environment {
        // The folder of the database file; empty: Utils::getApplicationSupportDir().
        std::filesystem::path directory;
        // The current time; empty: the system clock.
        std::function<Date()> now;
        // Looks at a file (stat(2)): 0 or the errno of the failure; empty: the system's.
        vaultstore::StatFunction statFile;
    };

    // The schema version this build writes.
    static constexpr int currentDBVersion = 1;
    // The keychain key of the database passphrase.
    static const std::string &getFilePPKey();
    // The file name of the database.
    static const std::string &getDBName();
    // The keychain key under which a conversion keeps the new passphrase until the converted file is in place.
    static const std::string &getConversionKey();
    // The batch that makes the schema of a new database (without its version).
    static const std::string &schemaStatements();

    // Builds the store and starts the schema check. A check that fails with a vault error is tried once more
    // at the next verifyDbOnAppBecameActive().
    static std::shared_ptr<VaultServiceImpl> create(std::shared_ptr<PersistenceService> persistenceService,
                                                    Environment environment = {});
    // The same, with the codec that turns items into rows and back (the item reads and writes need it).
    static std::shared_ptr<VaultServiceImpl> create(std::shared_ptr<PersistenceService> persistenceService,
                                                    std::shared_ptr<VaultItemRowCodec> itemCodec,
                                                    Environment environment = {});
    ~VaultServiceImpl() override;
    VaultServiceImpl(const VaultServiceImpl &) = delete;
    VaultServiceImpl &operator=(const VaultServiceImpl &) = delete;

    // The program calls this whenever the app becomes active: after a failed schema check it runs the check
    // once more (logging "verified DB" when it succeeds); otherwise it does nothing.
    void verifyDbOnAppBecameActive();
    // Whether a failed schema check waits for the next activation.
    bool isWaitingForActivation() const { return waitingForActivation_.load(); }

    std::string getName() const override { return "VaultService"; }

    // ---- the database file, its key and the query frame
    std::filesystem::path getDBPath() const;
    bool isDBPresent() const override;
    Future<Unit> verifyDBSchema() override;
    Future<Unit> prepareDB() override;
    Future<Unit> createDB() override;
    Future<Unit> deleteDB(const std::optional<std::string> &unused) override;
    // Closes the kept connection after every step queued before it (the program's stop); a later step opens and
    // keys a new one.
    Future<Unit> closeDB();
    // Closes the kept connection and wipes its passphrase after the steps queued before it; the next step reads
    // the passphrase from the keychain again.
    void forgetPassphrase();
    // Follows the account's lock state: on a lock (or a logout) the kept connection and its passphrase go, and
    // until the vault is unlocked again each step keys a connection for itself only.
    void followLockState(AccountService &account);

    // Runs `step` as one database step: queued on the work queue, where the keyed connection is made ready
    // (the kept one, or a new one opened on the file and keyed); the step then receives the connection and the
    // promise it must complete. When the file cannot be opened or keyed, the promise fails and the step does
    // not run.
    //   step: void(db::Connection&, Promise<T>&)
    template <class T, class Step>
    Future<T> queryDB(Step step);
    // queryDB without ending a batch of downloads that is still open for more.
    template <class T, class Step>
    Future<T> queueKeyedStep(Step step);

    // Sets the passphrase from the keychain as the connection's key. The keychain's error unchanged when there
    // is no passphrase; wrongKeychainDBKey when the key does not open the file; sqlQuery (logged) when the file
    // could not be read for another reason (busy, I/O).
    Result<Unit> setEncryptedDB(db::Connection &connection);

    // ---- vault records
    Future<VaultPtr> createVault(const std::string &name) override;
    Future<VaultPtr> insertVault(const VaultPtr &vault);
    Future<VaultPtr> updateVault(const VaultPtr &vault);
    Future<VaultPtr> updateOrInsertVault(const VaultPtr &vault) override;
    Future<std::vector<VaultPtr>> getVaults() override;
    Future<VaultPtr> getMainVault() override;
    Future<std::string> getMainVaultUuid(const std::optional<std::string> &vaultUuid) override;

    // ---- general values
    Future<Date> getLastSyncDate() override;
    Future<Unit> updateSyncDate() override;
    Future<Unit> setBrowserServerKeys(const std::string &publicKey, const std::string &privateKey) override;
    Future<BrowserServerKeys> getBrowserServerKeys() override;
    Future<std::optional<Date>> getLastModifiedPSLDate() override;
    Future<Unit> updateLastModifiedPSLDate(Date date) override;
    Future<std::optional<std::string>> getPSLCheckSum() override;
    Future<Unit> setPSLCheckSum(const std::string &checksum) override;

    // ---- browser certificates
    Future<Unit> addCertificate(const BrowserCertificate &certificate) override;
    Future<std::vector<BrowserCertificate>> getAllowedCertificates() override;
    Future<std::vector<std::string>> getBrowsers() override;

    // ---- reading items
    Future<VaultItemPtr> getVaultItem(const std::string &uuid) override;
    Future<VaultItemPtr> getVaultItemOnlyIfUniqueKeyGenerator(const std::string &keyGenerator) override;
    // Every stored item. A row that cannot be decoded as an item of a known kind is skipped (logged with its
    // uuid and counted in undecodableRowCount()); a metadata decryption failure fails the read.
    Future<std::vector<VaultItemPtr>> getAllVaultItems();
    Future<std::vector<VaultItemPtr>> getVaultItems() override;
    Future<std::vector<VaultItemPtr>> getTrashedItems() override;
    Future<std::vector<VaultItemPtr>> getSyncedVaultItems() override;
    // Reads only the rows without a sync date (an indexed look-up), so a pass with nothing to upload decrypts
    // nothing.
    Future<std::vector<VaultItemPtr>> getUnsyncedVaultItems() override;
    Future<std::vector<VaultItemUuids>> getVaultItemUuids() override;
    Future<std::shared_ptr<const NewestSyncDates>> getNewestSyncDates() override;
    // From the sync date and metadata columns alone (no item is decrypted, so a locked vault is counted too, and
    // a row this version cannot decode still counts). Fails with the keychain's or the file's error when the store
    // itself cannot be opened.
    Future<std::int64_t> getUnsyncedVaultItemsCount() override;
    // Rows skipped by list reads because they could not be decoded, since construction.
    std::uint64_t undecodableRowCount() const { return undecodableRows_.load(); }
    // A whole read of a large file steps through ranges of its rows on several connections at once, one more
    // connection for about this many rows (tests lower it to read small files that way).
    static constexpr std::size_t kRowsPerReader = 8192;
    void setRowsPerReader(std::size_t rows) { rowsPerReader_.store(std::max<std::size_t>(rows, 1)); }

    // ---- writing items
    Future<VaultItemPtr> updateVaultItem(const VaultItemPtr &item, const VaultItemPtr &oldItem,
                                         bool notifyChange) override;
    // `isSourceServer`: a new item downloaded by the sync, announced as syncNewItem.
    Future<VaultItemPtr> updateVaultItem(const VaultItemPtr &item, const VaultItemPtr &oldItem, bool notifyChange,
                                         bool isSourceServer);
    Future<std::vector<VaultItemPtr>> bulkInsertVaultItems(const std::vector<VaultItemPtr> &items) override;
    // Deletes every row with the item's uuid.
    Future<Unit> removeVaultItem(const VaultItemPtr &item);
    // Raises vaultItemChangedEvent with the change, on the calling thread.
    void triggerVaultItemChange(const LocalVaultItemChange &change);

    // ---- trash, deletion and pending deletes
    Future<VaultItemPtr> trashVaultItem(const VaultItemPtr &item, bool notifyChange) override;
    Future<VaultItemPtr> restoreVaultItem(const VaultItemPtr &item, bool notifyChange) override;
    Future<Unit> deleteVaultItem(const VaultItemPtr &item, bool notifyChange) override;
    Future<Unit> deleteVaultItemFromUuid(const std::string &uuid, const std::string &vaultUuid) override;
    Future<bool> isPendingDelete(const std::string &uuid);
    Future<std::vector<PendingDelete>> getPendingDelete() override;
    Future<Unit> deleteFromPendingDelete(const std::string &uuid, const std::string &vaultUuid) override;

    // ---- downloaded items and server identities
    Future<VaultItemPtr> updateVaultItemSyncDate(const VaultItemPtr &item, const std::string &oldUuid) override;
    Future<VaultItemPtr> insertIfNotPresent(const VaultItemPtr &item) override;

    // ---- events
    Event<Unit> &vaultCreatedEvent() override { return vaultCreatedEvent_; }
    Event<LocalVaultItemChange> &vaultItemChangedEvent() override { return vaultItemChangedEvent_; }
    Event<VaultItemSynced> &vaultItemSyncedEvent() override { return vaultItemSyncedEvent_; }

    // The database queue opened last: after a keyed step, the kept one.
    std::shared_ptr<db::DatabaseQueue> dbQueue() const;
    // The serial database order: every database step runs on it.
    const std::shared_ptr<SerialQueue> &workQueue() const { return workQueue_; }
    // The queue that gives the pages freed by a whole read back to the system, apart from workQueue() so that the
    // store's next step does not wait for it. A read's trim is queued here once its step is over: a task queued
    // here after workQueue() has run past the read runs once that trim is done.
    std::shared_ptr<SerialQueue> heapTrimQueue();
    // The passphrase kept for the connection between steps and the raw key derived from it, for the test that
    // shows a lock overwrites them (read only while no step runs).
    const vaultstore::KeptSecret &keptPassphrase() const { return keptKey_; }
    const vaultstore::KeptSecret &keptReaderKey() const { return readerKey_; }

protected:
    VaultServiceImpl(std::shared_ptr<PersistenceService> persistenceService, Environment environment);

    Date now() const { return environment_.now(); }
    // The current time as database date text.
    std::string nowText() const;
    // Opens a new database queue on the file (created 0600 when missing) and keeps it as dbQueue(); nothing
    // (logged) when it cannot.
    std::shared_ptr<db::DatabaseQueue> openDatabaseQueue();
    // The kept connection when it still fits the stored passphrase and the file, otherwise a new one opened and
    // keyed (and kept); the error of the frame otherwise. Work queue only.
    Result<std::shared_ptr<db::DatabaseQueue>> keyedDatabaseQueue();
    // Closes the kept connection. Work queue only.
    void closeKeptConnection();
    // After each keyed step: closes the connection again while the vault is not unlocked. Work queue only.
    void endStep();
    // Keeps a connection just keyed with `passphrase` for the following steps, with the uuid indexes in place.
    // Work queue only.
    void keepConnection(const std::shared_ptr<db::DatabaseQueue> &queue, std::string_view passphrase);
    vaultstore::FileLook lookAtDB() const;
    // Whether a look found a database (a file of some size); a look that found something wrong is logged.
    static bool isPresent(const vaultstore::FileLook &look);
    // Runs `work` on the work queue, without opening the database; its result completes the future.
    template <class T, class Work>
    Future<T> onWorkQueue(Work work);

    const std::shared_ptr<PersistenceService> &persistenceService() const { return persistenceService_; }

private:
    // The file and its key.
    Future<int> getDBSchemaVersion();
    Future<Unit> setupDB();
    // After a test read of a present file failed: a file that definitely is not a database is moved aside and
    // a new one made; any other failure is reported as it is, the file left in place.
    Future<Unit> recoverUnreadableDB(const SharedError &error);
    // Moves the file aside under "db.unreadable-<UTC time>"; false (logged) when it cannot.
    bool moveDBAside();
    // Removes the files moved aside, and their passphrases through `removeKey` (the logout). Work queue only.
    void removeFilesMovedAside(const std::function<void(const std::string &)> &removeKey);
    // The keychain entries of passphrases a logout could not remove, kept by key in a file beside the database
    // until they are removed: at the next start, and before a new database is made. Work queue only.
    std::filesystem::path passphrasesToRemovePath() const;
    std::vector<std::string> passphrasesToRemove() const;
    void setPassphrasesToRemove(const std::vector<std::string> &keys) const;
    // Removes what the record names; with `databasePresent`, the passphrases of the database file there now
    // are its key and stay (only a new database takes a stored passphrase, and then it is no longer left over).
    void removeLeftPassphrases(bool databasePresent);
    // Removes the temporary passphrase of a conversion that stopped after storing `passphrase` as "FilePP".
    void forgetFinishedConversion(std::string_view passphrase);
    void prepareOpenDB(const std::shared_ptr<db::DatabaseQueue> &queue, db::Connection &connection,
                       Promise<Unit> &promise);

    // Schema migrations and the passphrase conversion.
    Future<Unit> checkGeneralsTable();
    Future<bool> verifyGeneralsIsV1Already();
    Future<Unit> migrateDBToV1();
    struct OldGeneralValues {
        std::optional<Date> syncDate;
        std::pair<std::string, std::string> browserKeys;  // public key, private key
    };
    Future<OldGeneralValues> getValuesForOldGeneralsTable();
    Future<Unit> alterGeneralsV1(std::optional<Date> syncDate,
                                 std::optional<std::pair<std::string, std::string>> browserKeys);
    Future<Unit> migrateDB(db::Connection &connection);
    // After the converted file took the place of the readable one: its passphrase stored under "FilePP", the
    // temporary one removed, the schema checked and a test read.
    Future<Unit> finishConversion(const std::string &newKey);
    // Keys `connection` with `passphrase`: wrongKeychainDBKey when it does not open the file, sqlQuery (logged)
    // when the file could not be read for another reason.
    static Result<Unit> keyConnection(db::Connection &connection, std::string_view passphrase);

    // General values.
    Future<Unit> updateIfNotInsertIntoGenerals(const std::string &key, const std::string &value);
    // The write of one general value on an open connection: true when it ran.
    bool writeGeneral(db::Connection &connection, const std::string &key, const std::string &value);
    // The first row of `key` in the general table, read by `read`; nothing without a row. sqlQuery (logged)
    // when the query cannot run.
    template <class T, class Read>
    Future<T> readGeneral(const std::string &key, Read read);
    // One vault write followed by the read of its row by uuid, in one step.
    Future<VaultPtr> writeVault(std::string sql, db::Arguments arguments, std::string uuid);

    // Items (VaultServiceItems.cpp).
    struct PreparedRow {
        VaultItemPtr item;
        std::string metadata;  // encrypted
        std::string content;
    };
    // The row of an item: vaultError(.other) without metadata or content; the encryption's error.
    Result<PreparedRow> prepareRow(const VaultItemPtr &item);
    // The item of the cursor's row.
    Result<VaultItemPtr> vaultItemFromResultSet(const db::ResultSet &row);
    // The first row of a query by uuid, decoded; nullptr without a row.
    Result<VaultItemPtr> readItem(db::Connection &connection, const std::string &sql, const std::string &uuid);
    Result<std::vector<VaultItemPtr>> readAllItems(db::Connection &connection,
                                                   const char *sql = "SELECT * FROM vault_items");
    // The whole read over ranges of rows on several connections; nothing when it is not worth it or the file
    // changed under it (the caller then reads on `connection` alone).
    std::optional<Result<std::vector<VaultItemPtr>>> readAllItemsInRanges(db::Connection &connection);
    // Queues the return of the read threads' freed heap pages to the system on heapTrimQueue(); a trim already
    // waiting there covers this one.
    void trimHeapsAfterThisStep();
    // Inserts the row and reads it back decoded.
    Result<VaultItemPtr> insertAndReadBack(db::Connection &connection, const PreparedRow &row);
    Future<VaultItemPtr> setTrash(const VaultItemPtr &item, bool trash, bool notifyChange);
    struct PendingDownload {
        VaultItemPtr item;
        Promise<VaultItemPtr> promise;
    };
    struct PendingIdentity {
        VaultItemPtr item;
        std::string oldUuid;
        std::string synced;  // the item's sync date as stored
        Promise<VaultItemPtr> promise;
    };
    // Ends the batches of downloads and of server identities open for more: the next one queues a step of its
    // own. Every step queued other than one of the batch's kind calls this first, so that no batched write ever
    // moves past another step.
    void sealDownloadBatch();
    // The server identities of one step (uploads accepted one after another), in one transaction, each with its
    // own savepoint, completed and announced after the commit.
    void storeIdentities(db::Connection &connection, std::vector<PendingIdentity> &identities);
    // One download on an open transaction: the stored row it replaced in `replaced`; the given item itself when
    // nothing was to be stored.
    Result<VaultItemPtr> storeDownload(db::Connection &connection, const VaultItemPtr &item, VaultItemPtr &replaced);
    // The downloads of one step, in one transaction, each completed (and announced) after the commit.
    void storeDownloads(db::Connection &connection, std::vector<PendingDownload> &downloads);
    // Every item write calls this before it queues its step: a shared whole-vault read started earlier is then
    // no longer handed out.
    void bumpWriteGeneration();

    std::shared_ptr<PersistenceService> persistenceService_;
    Environment environment_;
    std::shared_ptr<SerialQueue> workQueue_;
    Event<Unit> vaultCreatedEvent_;
    Event<LocalVaultItemChange> vaultItemChangedEvent_;
    Event<VaultItemSynced> vaultItemSyncedEvent_;
    std::shared_ptr<VaultItemRowCodec> itemCodec_;
    // The whole-vault read in flight, shared by getVaultItems() calls while no write came after its start.
    struct SharedRead {
        Future<std::vector<VaultItemPtr>> future;
        std::uint64_t generation = 0;
        std::uint64_t id = 0;
    };
    mutable std::mutex readMutex_;
    std::uint64_t writeGeneration_ = 0;               // under readMutex_
    std::uint64_t nextReadId_ = 0;                    // under readMutex_
    std::optional<SharedRead> currentDBQueryFuture_;  // under readMutex_
    std::atomic<std::uint64_t> undecodableRows_{0};
    std::atomic<std::size_t> rowsPerReader_{kRowsPerReader};
    std::mutex heapTrimMutex_;
    std::shared_ptr<SerialQueue> heapTrimQueue_;  // under heapTrimMutex_
    const std::shared_ptr<std::atomic<bool>> heapTrimWaiting_ = std::make_shared<std::atomic<bool>>(false);
    mutable std::mutex dbQueueMutex_;
    std::shared_ptr<db::DatabaseQueue> dbQueue_;
    // The connection kept between steps, the passphrase it was keyed with and the file it was opened on (work
    // queue only).
    std::shared_ptr<db::DatabaseQueue> keptQueue_;
    vaultstore::KeptSecret keptKey_;
    // The raw key that keptKey_ derives for the file, made by the first ranged read for the readers of the reads
    // after it (work queue, or the one reader that makes it while the others wait for it).
    vaultstore::KeptSecret readerKey_;
    vaultstore::FileLook keptFile_;
    // Whether a conversion left unfinished was looked for since the connection was kept (work queue only).
    bool conversionChecked_ = false;
    std::atomic<bool> waitingForActivation_{false};
    // Whether a keyed connection is kept between steps (not while the followed vault is locked).
    std::atomic<bool> holdPassphrase_{true};
    std::shared_ptr<Disposable> lockStateHandler_;
    std::mutex batchMutex_;
    std::shared_ptr<std::vector<PendingDownload>> openBatch_;          // under batchMutex_
    std::shared_ptr<std::vector<PendingIdentity>> openIdentityBatch_;  // under batchMutex_
};

// ---- templates

template <class T, class Work>
Future<T> VaultServiceImpl::onWorkQueue(Work work) {
    sealDownloadBatch();
    Promise<T> promise;
    Future<T> future = promise.future();
    workQueue_->async([self = shared_from_this(), promise = std::move(promise), work = std::move(work)]() mutable {
        (void)self;
        promise.complete(work());
    });
    return future;
}

template <class T, class Step>
Future<T> VaultServiceImpl::queryDB(Step step) {
    sealDownloadBatch();
    return queueKeyedStep<T>(std::move(step));
}

template <class T, class Step>
Future<T> VaultServiceImpl::queueKeyedStep(Step step) {
    Promise<T> promise;
    Future<T> future = promise.future();
    workQueue_->async([self = shared_from_this(), promise = std::move(promise), step = std::move(step)]() mutable {
        Result<std::shared_ptr<db::DatabaseQueue>> queue = self->keyedDatabaseQueue();
        if (queue.hasError()) {
            promise.failure(queue.error());
            return;
        }
        queue.value()->inDatabase([&](db::Connection &connection) { step(connection, promise); });
        self->endStep();
    });
    return future;
}

}  // namespace hearthcore
