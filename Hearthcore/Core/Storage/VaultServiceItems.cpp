// The items: reads, revision writes and their change events, trash and deletion with the pending deletes, and
// the writes of the sync (downloaded items, server identities).
//
// Where the change events are raised:
//   newItem, syncNewItem, updateItem of updateVaultItem: a callback attached when the call is made (the main
//     queue when called on the main thread, a background queue otherwise);
//   newItem of bulkInsertVaultItems, syncedDelete, syncNewItem of insertIfNotPresent, vaultItemSyncedEvent: the
//     work queue's thread, after the commit;
//   deleteItem, syncedLocalItem: the main queue.
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Model/ModelSupport.h"
#include "Hearthcore/Core/Storage/VaultServiceImpl.h"

namespace hearthcore {

namespace {

constexpr const char *kItemByUuid = "SELECT * FROM vault_items WHERE uuid = ?";
constexpr const char *kItemByUuidAnyCase = "SELECT * FROM vault_items WHERE uuid = ? COLLATE NOCASE";
constexpr const char *kUnsyncedItems = "SELECT * FROM vault_items WHERE date_synced = ''";

SharedError sqlQueryError() {
    return SharedError::vaultError(VaultError::sqlQuery);
}
SharedError otherError() {
    return SharedError::vaultError(VaultError::other);
}
SharedError unknownItemError() {
    return SharedError::vaultError(VaultError::unknownVaultItem);
}

// A transaction rolled back unless committed.
class Transaction {
public:
    explicit Transaction(db::Connection &connection) : connection_(connection), open_(connection.beginTransaction()) {}
    ~Transaction() {
        if (open_) connection_.rollback();
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    bool isOpen() const { return open_; }
    bool commit() {
        if (!open_) return false;
        open_ = false;
        if (connection_.commit()) return true;
        if (connection_.isInTransaction()) connection_.rollback();
        return false;
    }

private:
    db::Connection &connection_;
    bool open_;
};

bool isTrashed(const VaultItemPtr &item) {
    return item->metadata() && item->metadata()->trash();
}
bool isOutsideTrash(const VaultItemPtr &item) {
    return item->metadata() && !item->metadata()->trash();
}

// No content, empty content, or content: how a stored item is compared with a downloaded one.
int contentState(const VaultItem &item) {
    if (!item.content()) return 0;
    return item.content()->isContentEmpty() ? 1 : 2;
}

bool insertVaultItem(db::Connection &connection, const VaultItem &item, const std::string &metadata,
                     const std::string &content) {
    return connection.executeUpdate(
        "INSERT INTO vault_items VALUES (?,?,?,?,?,?,?,?)",
        {item.uuid(), item.vaultUuid(), item.itemUuid(), item.previousUuid().value_or(std::string()),
         item.keyGenerator(), DateHelpers::stringFromDate(item.dateSynced()).value_or(std::string()), metadata,
         content});
}

}  // namespace

std::shared_ptr<VaultServiceImpl> VaultServiceImpl::create(std::shared_ptr<PersistenceService> persistenceService,
                                                           std::shared_ptr<VaultItemRowCodec> itemCodec,
                                                           Environment environment) {
    std::shared_ptr<VaultServiceImpl> service = create(std::move(persistenceService), std::move(environment));
    // Set before the service is handed out; the schema check started by create() does not use it.
    service->itemCodec_ = std::move(itemCodec);
    return service;
}

void VaultServiceImpl::triggerVaultItemChange(const LocalVaultItemChange &change) {
    vaultItemChangedEvent_.raise(change);
}

void VaultServiceImpl::bumpWriteGeneration() {
    std::lock_guard lock(readMutex_);
    ++writeGeneration_;
}

// ---- decoding and reading

Result<VaultItemPtr> VaultServiceImpl::vaultItemFromResultSet(const db::ResultSet &row) {
    QL_LOG_VERBOSE("here ------> vaultItemFromResultSet");
    if (!itemCodec_) return otherError();
    if (row.columnIsNull("key_generator") || row.columnIsNull("metadata")) return otherError();
    return itemCodec_->itemFromRow(row.resultDictionary());
}

Result<VaultItemPtr> VaultServiceImpl::readItem(db::Connection &connection, const std::string &sql,
                                                const std::string &uuid) {
    std::optional<db::ResultSet> rows = connection.executeQuery(sql, {uuid});
    if (!rows) {
        QL_LOG_ERROR("{}", connection.lastErrorDescription());
        return sqlQueryError();
    }
    if (!rows->next()) {
        if (rows->failed()) {
            QL_LOG_ERROR("{}", connection.lastErrorDescription());
            return sqlQueryError();
        }
        return VaultItemPtr();
    }
    Result<VaultItemPtr> item = vaultItemFromResultSet(*rows);
    rows->close();
    return item;
}

namespace {

// The rows of a whole read are made into items in batches of this many, by at most kReadWorkers threads at once
// (each batch while the following rows are stepped through); a read of one batch or less stays on its thread.
constexpr std::size_t kReadBatch = 512;
constexpr unsigned kMaxReadWorkers = 8;
// A batch of downloads of this many or more lets go of the connection's page cache once it is committed.
constexpr std::size_t kLargeDownloadBatch = 256;
constexpr const char *kAllItems = "SELECT * FROM vault_items";
constexpr const char *kItemsInRowRange = "SELECT * FROM vault_items WHERE rowid BETWEEN ? AND ?";
// A read over ranges cuts the rows into this many ranges per connection, so that a connection that is slow to
// open or to step leaves its share to the others.
constexpr std::size_t kRangesPerReader = 4;

unsigned readWorkers() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxReadWorkers);
}

// Rows made into items, in row order, with the uuids of the rows that could not be (for the log).
struct Decoded {
    std::vector<Result<VaultItemPtr>> items;
    std::vector<std::pair<std::size_t, std::optional<std::string>>> unreadable;

    // Makes the row into an item; nothing: a row without its key generator or metadata. False when the item's
    // failure fails the whole read.
    bool add(VaultItemRowCodec &codec, const std::optional<Json> &row) {
        Result<VaultItemPtr> item = row ? codec.itemFromRow(*row) : otherError();
        if (item.hasError()) {
            unreadable.emplace_back(items.size(), row ? model::textMember(*row, "uuid") : std::nullopt);
        }
        const bool fatal = item.hasError() && item.error().errorCase() != SharedErrorCase::vaultError;
        items.push_back(std::move(item));
        return !fatal;
    }
};

// A row without its key generator or metadata makes no item.
bool makesItem(const db::ResultSet &rows) {
    return !rows.columnIsNull("key_generator") && !rows.columnIsNull("metadata");
}

std::optional<Json> rowOf(const db::ResultSet &rows) {
    if (!makesItem(rows)) return std::nullopt;
    return rows.resultDictionary();
}

// The rows of a batch wait in one buffer while the batches before it are made into items on other threads; each
// becomes a dictionary only when its item is made, and that dictionary is gone before the next row's is made.
struct RowBatch {
    db::CopiedRows rows{kReadBatch};  // nothing: a row that makes no item

    void add(const db::ResultSet &set) {
        if (makesItem(set)) {
            rows.append(set);
        } else {
            rows.appendNothing();
        }
    }
};

// The result of a read's rows as they are taken in row order: the items, or the failure that ends the read.
class ReadItems {
public:
    explicit ReadItems(std::atomic<std::uint64_t> &undecodable) : undecodable_(undecodable) {}

    // A row this version cannot read as an item (a kind from a newer client, values that form no item) is left
    // out of the list; a decryption failure (the keyring may be closed) fails the read.
    void take(Decoded decoded) {
        auto unreadable = decoded.unreadable.begin();
        for (std::size_t i = 0; i < decoded.items.size() && !failure; ++i) {
            Result<VaultItemPtr> &item = decoded.items[i];
            if (item.isSuccess()) {
                items.push_back(std::move(item.value()));
                continue;
            }
            if (item.error().errorCase() != SharedErrorCase::vaultError) {
                failure = item.error();
                return;
            }
            undecodable_.fetch_add(1);
            while (unreadable != decoded.unreadable.end() && unreadable->first < i) ++unreadable;
            const bool known = unreadable != decoded.unreadable.end() && unreadable->first == i;
            QL_LOG_WARNING("skipping vault item {} that cannot be decoded ({})",
                           (known ? unreadable->second : std::nullopt).value_or("<no uuid>"), item.error().name());
        }
    }

    std::vector<VaultItemPtr> items;
    std::optional<SharedError> failure;

private:
    std::atomic<std::uint64_t> &undecodable_;
};

// One range of rows read by one of the connections of a read over ranges.
struct RangeRead {
    Decoded decoded;
    std::optional<std::string> stepError;  // the connection's error when a step failed
    bool done = false;
};

}  // namespace

std::shared_ptr<SerialQueue> VaultServiceImpl::heapTrimQueue() {
    std::lock_guard lock(heapTrimMutex_);
    if (!heapTrimQueue_) heapTrimQueue_ = SerialQueue::create("VaultService.heapTrim");
    return heapTrimQueue_;
}

void VaultServiceImpl::trimHeapsAfterThisStep() {
    // The heaps of the threads that made items keep the pages of the rows and texts they let go. Giving them
    // back takes a while (tens of milliseconds at 100,000 items): done beside the store's next steps.
    // Handed over once the current step is over (with what it still frees); the tasks hold the flag and the
    // queue, not the store, whose last owner must not be let go on a queue it owns.
    if (heapTrimWaiting_->exchange(true)) return;
    workQueue_->async([waiting = heapTrimWaiting_, queue = heapTrimQueue()] {
        queue->async([waiting] {
            waiting->store(false);
            ::malloc_trim(0);
        });
    });
}

namespace {

// SQLite's own default: 2,000 KiB of pages.
constexpr std::int64_t kDefaultCacheSize = -2000;

// One integer of a one-row query, read as 64 bits.
std::optional<std::int64_t> integerOf(db::Connection &connection, const char *sql, const char *column) {
    auto rows = connection.executeQuery(sql);
    if (!rows || !rows->next()) return std::nullopt;
    const Json row = rows->resultDictionary();
    rows->close();
    const auto value = row.find(column);
    if (value == row.end() || !value->is_number_integer()) return std::nullopt;
    return value->get<std::int64_t>();
}

// A whole read steps through each page of the rows once, and the pages are not read again before the next whole
// read: while this lives, the connection caches a few pages only (its cache filled with them would sit among the
// items made meanwhile) and has let go of what it cached before, which the steps after read again as they need.
// Its own cache size comes back after.
class FewCachedPages {
public:
    explicit FewCachedPages(db::Connection &connection)
        : connection_(connection), size_(integerOf(connection, "PRAGMA cache_size", "cache_size")) {
        (void)connection_.executeStatements("PRAGMA shrink_memory; PRAGMA cache_size = 32;");
    }
    ~FewCachedPages() {
        (void)connection_.executeStatements(
            "PRAGMA shrink_memory; PRAGMA cache_size = " + std::to_string(size_.value_or(kDefaultCacheSize)) + ";");
    }
    FewCachedPages(const FewCachedPages &) = delete;
    FewCachedPages &operator=(const FewCachedPages &) = delete;

private:
    db::Connection &connection_;
    std::optional<std::int64_t> size_;
};

}  // namespace

Result<std::vector<VaultItemPtr>> VaultServiceImpl::readAllItems(db::Connection &connection, const char *sql) {
    if (!itemCodec_) return otherError();
    std::optional<FewCachedPages> fewCachedPages;
    if (std::string_view(sql) == kAllItems) {
        if (auto read = readAllItemsInRanges(connection)) return std::move(*read);
        // Inside a caller's transaction the cache holds its uncommitted pages: it stays as it is.
        if (!connection.isInTransaction()) fewCachedPages.emplace(connection);
    }
    std::optional<db::ResultSet> rows = connection.executeQuery(sql);
    if (!rows) {
        QL_LOG_ERROR("{}", connection.lastErrorDescription());
        return sqlQueryError();
    }
    // Decrypting and parsing each row's metadata is most of a read: the codec may run on several threads at once.
    auto decode = [codec = itemCodec_](const RowBatch &batch) {
        Decoded out;
        out.items.reserve(batch.rows.size());
        for (std::size_t i = 0; i < batch.rows.size(); ++i) (void)out.add(*codec, batch.rows.dictionary(i));
        return out;
    };
    ReadItems read(undecodableRows_);
    const unsigned workers = readWorkers();
    std::deque<std::future<Decoded>> inFlight;
    bool pooled = false;
    auto next = std::make_shared<RowBatch>();
    bool more = rows->next();
    while (more && !read.failure) {
        next->add(*rows);
        more = rows->next();
        if (next->rows.size() < kReadBatch && more) continue;
        if (!more && inFlight.empty()) {
            read.take(decode(*next));  // the whole read in one batch: made here
            break;
        }
        if (inFlight.size() >= workers) {
            read.take(inFlight.front().get());
            inFlight.pop_front();
        }
        auto batch = std::exchange(next, std::make_shared<RowBatch>());
        try {
            inFlight.push_back(std::async(std::launch::async, [decode, batch] { return decode(*batch); }));
            pooled = true;
        } catch (const std::system_error &) {
            read.take(decode(*batch));  // no thread to be had: made here
        }
    }
    // In row order; after a failure the batches still running are waited for and dropped.
    for (auto &f : inFlight) {
        auto decoded = f.get();
        if (!read.failure) read.take(std::move(decoded));
    }
    inFlight.clear();
    if (pooled) trimHeapsAfterThisStep();
    if (read.failure) return *read.failure;
    if (rows->failed()) {
        QL_LOG_ERROR("{}", connection.lastErrorDescription());
        return sqlQueryError();
    }
    return std::move(read.items);
}

// Stepping through the rows (SQLCipher decrypts every page) costs about as much as making the items, and one
// cursor steps on one thread; so a large file is read over ranges of row ids, each connection (this one and
// readers opened for the read with the kept passphrase) taking the next range until none is left, and the ranges
// are joined in row order: the list is the one a single cursor gives. The store's own writes wait on its queue;
// a commit by any other connection meanwhile shows in the file's data version, and the read is then done again on
// `connection` alone.
std::optional<Result<std::vector<VaultItemPtr>>> VaultServiceImpl::readAllItemsInRanges(db::Connection &connection) {
    if (keptKey_.empty() || connection.isInTransaction()) return std::nullopt;
    auto integer = [&connection](const char *sql, const char *column) { return integerOf(connection, sql, column); };
    auto dataVersion = [&] { return integer("PRAGMA data_version", "data_version"); };
    const std::optional<std::int64_t> versionBefore = dataVersion();
    const std::optional<std::int64_t> lowest = integer("SELECT min(rowid) AS first FROM vault_items", "first");
    const std::optional<std::int64_t> highest = integer("SELECT max(rowid) AS last FROM vault_items", "last");
    if (!versionBefore || !lowest || !highest || *highest < *lowest) return std::nullopt;
    const std::int64_t first = *lowest;
    const std::int64_t last = *highest;
    const std::uint64_t span = static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first) + 1;
    const std::size_t readers =
        static_cast<std::size_t>(std::min<std::uint64_t>(readWorkers(), span / rowsPerReader_.load()));
    if (readers < 2) return std::nullopt;

    const std::size_t rangeCount = readers * kRangesPerReader;
    const std::uint64_t rangeSpan = (span + rangeCount - 1) / rangeCount;
    std::vector<RangeRead> ranges(rangeCount);
    std::atomic<std::size_t> nextRange{0};
    // The first range whose rows fail the read: the ranges after it are not needed.
    std::atomic<std::size_t> firstFailed{rangeCount};
    auto readRanges = [&, codec = itemCodec_](db::Connection &reader) {
        for (std::size_t r = nextRange.fetch_add(1); r < rangeCount && r < firstFailed.load();
             r = nextRange.fetch_add(1)) {
            RangeRead &range = ranges[r];
            const auto low = static_cast<std::int64_t>(static_cast<std::uint64_t>(first) + r * rangeSpan);
            const auto high = static_cast<std::int64_t>(std::min<std::uint64_t>(
                static_cast<std::uint64_t>(first) + (r + 1) * rangeSpan - 1, static_cast<std::uint64_t>(last)));
            std::optional<db::ResultSet> rows = reader.executeQuery(kItemsInRowRange, {low, high});
            bool ok = rows.has_value();
            while (ok && rows->next()) {
                ok = range.decoded.add(*codec, rowOf(*rows));
                if (!ok || firstFailed.load() < r) break;
            }
            if (!rows || rows->failed()) range.stepError = reader.lastErrorDescription();
            range.done = true;
            if (!ok || range.stepError) {
                std::size_t seen = firstFailed.load();
                while (r < seen && !firstFailed.compare_exchange_weak(seen, r)) {
                }
            }
        }
    };
    const std::filesystem::path path = getDBPath();
    // Keying with the passphrase derives the key, slowly by design. The readers key with the raw key it gives:
    // the first read's first reader derives it once while the others wait for it (each would take as long for
    // its own), and the reads after it use it as it is. A reader that it does not open keys with the passphrase,
    // and the next read derives it again.
    std::promise<void> rawKeyMade;
    std::shared_future<void> rawKeyReady = rawKeyMade.get_future().share();
    const bool makesRawKey = readerKey_.empty();
    if (!makesRawKey) rawKeyMade.set_value();
    std::atomic<bool> rawKeyRefused{false};
    auto openReader = [&](bool makesKey) -> std::unique_ptr<db::Connection> {
        if (makesKey && makesRawKey) {
            try {
                if (std::optional<SecretString> raw = db::Connection::rawKey(keptKey_.view(), path)) {
                    readerKey_.assign(std::string_view(raw->data(), raw->size()));
                }
            } catch (const std::bad_alloc &) {
                readerKey_.clear();  // the others key with the passphrase
            }
            rawKeyMade.set_value();
        } else {
            rawKeyReady.wait();
        }
        if (!readerKey_.empty()) {
            auto reader = db::Connection::openForReading(path);
            if (reader && !reader->setKey(readerKey_.view())) return reader;
            rawKeyRefused.store(true);
        }
        auto reader = db::Connection::openForReading(path);
        if (reader && !reader->setKey(keptKey_.view())) return reader;
        return nullptr;
    };
    std::vector<std::future<void>> helpers;
    for (std::size_t i = 1; i < readers; ++i) {
        try {
            helpers.push_back(std::async(std::launch::async, [&, makesKey = i == 1] {
                auto reader = openReader(makesKey);
                if (!reader) {
                    QL_LOG_DEBUG("a reader of the whole read could not open the file");
                    return;
                }
                // Each page of a range is read once: a few pages of cache do (the default holds 2,000).
                (void)reader->executeStatements("PRAGMA cache_size = 32;");
                readRanges(*reader);
            }));
        } catch (const std::system_error &) {
            // No more threads to be had: the others read what is left. Without the first, nobody makes the key.
            if (i == 1 && makesRawKey) rawKeyMade.set_value();
            break;
        }
    }
    // The kept connection caches as few pages as the readers do.
    {
        FewCachedPages fewCachedPages(connection);
        readRanges(connection);
        for (auto &helper : helpers) helper.get();
        helpers.clear();
    }
    if (rawKeyRefused.load()) readerKey_.clear();
    trimHeapsAfterThisStep();

    if (dataVersion() != versionBefore) {
        QL_LOG_DEBUG("the file changed during a read over ranges: read again");
        return std::nullopt;
    }
    ReadItems read(undecodableRows_);
    for (RangeRead &range : ranges) {
        if (!range.done) return std::nullopt;  // cannot be: this connection takes every range left
        read.take(std::move(range.decoded));
        if (read.failure) break;
        if (range.stepError) {
            QL_LOG_ERROR("{}", *range.stepError);
            return Result<std::vector<VaultItemPtr>>(sqlQueryError());
        }
    }
    if (read.failure) return Result<std::vector<VaultItemPtr>>(*read.failure);
    return Result<std::vector<VaultItemPtr>>(std::move(read.items));
}

Future<VaultItemPtr> VaultServiceImpl::getVaultItem(const std::string &uuid) {
    auto self = shared_from_this();
    return queryDB<VaultItemPtr>([self, uuid](db::Connection &connection, Promise<VaultItemPtr> &promise) {
        promise.complete(self->readItem(connection, kItemByUuidAnyCase, uuid));
    });
}

Future<VaultItemPtr> VaultServiceImpl::getVaultItemOnlyIfUniqueKeyGenerator(const std::string &keyGenerator) {
    auto self = shared_from_this();
    return queryDB<VaultItemPtr>([self, keyGenerator](db::Connection &connection, Promise<VaultItemPtr> &promise) {
        std::optional<db::ResultSet> rows =
            connection.executeQuery("SELECT * FROM vault_items WHERE key_generator = ? COLLATE NOCASE", {keyGenerator});
        if (!rows) {
            QL_LOG_ERROR("{}", connection.lastErrorDescription());
            promise.failure(sqlQueryError());
            return;
        }
        if (!rows->next()) {
            promise.success(VaultItemPtr());
            return;
        }
        Result<VaultItemPtr> first = self->vaultItemFromResultSet(*rows);
        const bool several = rows->next();
        rows->close();
        if (several) {
            promise.success(VaultItemPtr());
        } else {
            promise.complete(std::move(first));
        }
    });
}

Future<std::vector<VaultItemPtr>> VaultServiceImpl::getAllVaultItems() {
    auto self = shared_from_this();
    return queryDB<std::vector<VaultItemPtr>>(
        [self](db::Connection &connection, Promise<std::vector<VaultItemPtr>> &promise) {
            promise.complete(self->readAllItems(connection));
        });
}

Future<std::vector<VaultItemPtr>> VaultServiceImpl::getTrashedItems() {
    auto self = shared_from_this();
    return queryDB<std::vector<VaultItemPtr>>(
        [self](db::Connection &connection, Promise<std::vector<VaultItemPtr>> &promise) {
            Result<std::vector<VaultItemPtr>> all = self->readAllItems(connection);
            if (all.hasError()) {
                promise.failure(all.error());
                return;
            }
            std::vector<VaultItemPtr> trashed;
            for (const VaultItemPtr &item : all.value()) {
                if (isTrashed(item)) trashed.push_back(item);
            }
            promise.success(std::move(trashed));
        });
}

Future<std::vector<VaultItemPtr>> VaultServiceImpl::getVaultItems() {
    std::uint64_t id = 0;
    std::optional<Future<std::vector<VaultItemPtr>>> started;
    {
        std::lock_guard lock(readMutex_);
        // A read in flight is shared only with callers that came before any later write: a caller after a save
        // must get a list with the saved item.
        if (currentDBQueryFuture_ && currentDBQueryFuture_->generation == writeGeneration_) {
            return currentDBQueryFuture_->future;
        }
        auto self = shared_from_this();
        started = queryDB<std::vector<VaultItemPtr>>(
            [self](db::Connection &connection, Promise<std::vector<VaultItemPtr>> &promise) {
                Result<std::vector<VaultItemPtr>> all = self->readAllItems(connection);
                if (all.hasError()) {
                    promise.failure(all.error());
                    return;
                }
                std::vector<VaultItemPtr> items;
                items.reserve(all.value().size());
                for (const VaultItemPtr &item : all.value()) {
                    if (isOutsideTrash(item)) items.push_back(item);
                }
                // The store keeps no list of its own: a large vault is in memory once, the callers'.
                promise.success(std::move(items));
            });
        id = ++nextReadId_;
        currentDBQueryFuture_ = SharedRead{*started, writeGeneration_, id};
    }
    Future<std::vector<VaultItemPtr>> future = *started;
    // Attached outside the lock: a read already done runs this at once, here.
    std::weak_ptr<VaultServiceImpl> weak = shared_from_this();
    future.onComplete(ExecutionContext::immediate(), [weak, id](const Result<std::vector<VaultItemPtr>> &) {
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard lock(self->readMutex_);
        if (self->currentDBQueryFuture_ && self->currentDBQueryFuture_->id == id) self->currentDBQueryFuture_.reset();
    });
    return future;
}

Future<std::vector<VaultItemPtr>> VaultServiceImpl::getSyncedVaultItems() {
    return getVaultItems().map(ExecutionContext::immediate(), [](const std::vector<VaultItemPtr> &items) {
        std::vector<VaultItemPtr> synced;
        for (const VaultItemPtr &item : items) {
            if (item->dateSynced()) synced.push_back(item);
        }
        return synced;
    });
}

Future<std::vector<VaultItemPtr>> VaultServiceImpl::getUnsyncedVaultItems() {
    auto self = shared_from_this();
    return queryDB<std::vector<VaultItemPtr>>(
        [self](db::Connection &connection, Promise<std::vector<VaultItemPtr>> &promise) {
            // Rows are written with an empty text for "not synced" (a row with NULL there does not decode).
            Result<std::vector<VaultItemPtr>> rows = self->readAllItems(connection, kUnsyncedItems);
            if (rows.hasError()) {
                promise.failure(rows.error());
                return;
            }
            std::vector<VaultItemPtr> out;
            for (bool trashed : {false, true})
                for (const VaultItemPtr &item : rows.value())
                    if (!item->dateSynced() && (trashed ? isTrashed(item) : isOutsideTrash(item))) out.push_back(item);
            promise.success(std::move(out));
        });
}

Future<std::vector<VaultItemUuids>> VaultServiceImpl::getVaultItemUuids() {
    struct Row {
        std::string uuid;
        std::string vaultUuid;
        bool hasContent;
    };
    // The identifiers and content state are read from their columns: no row needs decrypting, and a row this
    // version cannot decode is still reported as stored.
    Future<std::vector<VaultPtr>> vaults = getVaults();
    Future<std::vector<Row>> rows =
        queryDB<std::vector<Row>>([](db::Connection &connection, Promise<std::vector<Row>> &promise) {
            // Two reads that each find their columns in an index: the rows, and those without content (few). The
            // rows come in the order of the index, and are given in the order stored.
            auto readRows = [&](const char *sql, const std::function<void(std::int64_t, Row)> &take) {
                std::optional<db::ResultSet> result = connection.executeQuery(sql);
                if (!result) return false;
                // Read by position: the columns are those of the statements below, in their order.
                while (result->next()) {
                    std::optional<std::int64_t> rowid = result->nullableIntAt(0);
                    std::optional<std::string> uuid = result->stringAt(1);
                    std::optional<std::string> vaultUuid = result->stringAt(2);
                    if (rowid && uuid && vaultUuid) take(*rowid, Row{std::move(*uuid), std::move(*vaultUuid), true});
                }
                return !result->failed();
            };
            std::unordered_set<std::int64_t> withoutContent;
            std::vector<std::pair<std::int64_t, Row>> stored;
            const bool read =
                readRows("SELECT rowid, uuid, vault_uuid FROM vault_items WHERE content IS NULL OR content = ''",
                         [&](std::int64_t rowid, Row) { withoutContent.insert(rowid); }) &&
                readRows("SELECT rowid, uuid, vault_uuid FROM vault_items", [&](std::int64_t rowid, Row row) {
                    row.hasContent = !withoutContent.count(rowid);
                    stored.emplace_back(rowid, std::move(row));
                });
            std::sort(stored.begin(), stored.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
            std::vector<Row> out;
            out.reserve(stored.size());
            for (auto &entry : stored) out.push_back(std::move(entry.second));
            if (!read) {
                QL_LOG_ERROR("{}", connection.lastErrorDescription());
                promise.failure(sqlQueryError());
                return;
            }
            promise.success(std::move(out));
        });
    return vaults.flatMap(ExecutionContext::immediate(), [rows](const std::vector<VaultPtr> &stored) {
        return rows.map(ExecutionContext::immediate(), [stored](const std::vector<Row> &items) {
            std::vector<VaultItemUuids> out;
            out.reserve(stored.size());
            for (const VaultPtr &vault : stored) {
                VaultItemUuids entry;
                entry.vaultUUID = vault->uuid();
                for (const Row &row : items) {
                    if (row.vaultUuid == vault->uuid()) entry.items.push_back({row.uuid, row.hasContent});
                }
                out.push_back(std::move(entry));
            }
            return out;
        });
    });
}

Future<std::shared_ptr<const NewestSyncDates>> VaultServiceImpl::getNewestSyncDates() {
    // From the columns alone: nothing is decrypted, and a row this version cannot decode still counts.
    return queryDB<std::shared_ptr<const NewestSyncDates>>(
        [](db::Connection &connection, Promise<std::shared_ptr<const NewestSyncDates>> &promise) {
            // The stored texts carry their time zone's offset, so the newest is found by date, not by text.
            std::optional<db::ResultSet> result = connection.executeQuery(
                "SELECT vault_uuid, item_uuid, date_synced FROM vault_items WHERE date_synced != ''");
            if (!result) {
                QL_LOG_ERROR("{}", connection.lastErrorDescription());
                promise.failure(sqlQueryError());
                return;
            }
            auto out = std::make_shared<NewestSyncDates>();
            while (result->next()) {
                std::optional<std::string> vaultUuid = result->stringForColumn("vault_uuid");
                std::optional<std::string> itemUuid = result->stringForColumn("item_uuid");
                std::optional<std::string> synced = result->stringForColumn("date_synced");
                if (!vaultUuid || !itemUuid || !synced) continue;
                std::optional<Date> date = DateHelpers::dateFromString(*synced);
                if (!date) continue;
                auto [it, added] = out->emplace(syncedItemKey(*vaultUuid, *itemUuid), *date);
                if (!added && it->second < *date) it->second = *date;
            }
            if (result->failed()) {
                QL_LOG_ERROR("{}", connection.lastErrorDescription());
                promise.failure(sqlQueryError());
                return;
            }
            promise.success(std::move(out));
        });
}

Future<std::int64_t> VaultServiceImpl::getUnsyncedVaultItemsCount() {
    return queryDB<std::int64_t>([](db::Connection &connection, Promise<std::int64_t> &promise) {
        // The unsynced rows are found in the sync date index; a row without metadata is neither in the trash nor
        // outside it, as the unsynced list has it.
        std::optional<db::ResultSet> result = connection.executeQuery(
            "SELECT COUNT(*) AS unsynced FROM vault_items WHERE date_synced = '' "
            "AND metadata IS NOT NULL AND metadata != ''");
        std::optional<std::int64_t> count;
        if (result && result->next()) count = result->nullableIntForColumn("unsynced");
        if (!count || result->failed()) {
            QL_LOG_ERROR("{}", connection.lastErrorDescription());
            promise.failure(sqlQueryError());
            return;
        }
        promise.success(*count);
    });
}

// ---- writing

Result<VaultServiceImpl::PreparedRow> VaultServiceImpl::prepareRow(const VaultItemPtr &item) {
    if (!item || !item->metadata() || !item->content() || !itemCodec_) return otherError();
    Result<std::string> metadata =
        itemCodec_->toEncryptedString(item->metadata()->toDictionary(), item->keyGenerator());
    if (metadata.hasError()) return metadata.error();
    return PreparedRow{item, std::move(metadata.value()), item->content()->content()};
}

Result<VaultItemPtr> VaultServiceImpl::insertAndReadBack(db::Connection &connection, const PreparedRow &row) {
    if (!insertVaultItem(connection, *row.item, row.metadata, row.content)) {
        QL_LOG_ERROR("couldn't insert a vault item: {}", connection.lastErrorDescription());
        return sqlQueryError();
    }
    Result<VaultItemPtr> saved = readItem(connection, kItemByUuid, row.item->uuid());
    if (saved.isSuccess() && !saved.value()) return otherError();
    return saved;
}

Future<VaultItemPtr> VaultServiceImpl::updateVaultItem(const VaultItemPtr &item, const VaultItemPtr &oldItem,
                                                       bool notifyChange) {
    return updateVaultItem(item, oldItem, notifyChange, false);
}

Future<VaultItemPtr> VaultServiceImpl::updateVaultItem(const VaultItemPtr &item, const VaultItemPtr &oldItem,
                                                       bool notifyChange, bool isSourceServer) {
    if (!item || !item->metadata() || !item->content()) return Future<VaultItemPtr>::failed(otherError());
    bumpWriteGeneration();
    auto self = shared_from_this();
    Future<VaultItemPtr> saved =
        queryDB<VaultItemPtr>([self, item, oldItem](db::Connection &connection, Promise<VaultItemPtr> &promise) {
            Result<PreparedRow> row = self->prepareRow(item);
            if (row.hasError()) {
                promise.failure(row.error());
                return;
            }
            // The old revision goes and the new one comes in one transaction: a failure keeps the old one.
            Transaction transaction(connection);
            if (!transaction.isOpen()) {
                QL_LOG_ERROR("couldn't begin a transaction: {}", connection.lastErrorDescription());
                promise.failure(sqlQueryError());
                return;
            }
            if (oldItem && !connection.executeUpdate("DELETE FROM vault_items WHERE uuid = ?", {oldItem->uuid()})) {
                QL_LOG_ERROR("couldn't replace DB item: {}", connection.lastErrorDescription());
                promise.failure(sqlQueryError());
                return;
            }
            // The revision edited is no longer stored (the sync gave it the server's uuid meanwhile): storing the
            // edit would make a second live revision of the item.
            if (oldItem && connection.changes() == 0) {
                QL_LOG_WARNING("the revision {} to replace is not stored", oldItem->uuid());
                promise.failure(unknownItemError());
                return;  // rolled back
            }
            Result<VaultItemPtr> stored = self->insertAndReadBack(connection, row.value());
            if (stored.hasError()) {
                promise.failure(stored.error());
                return;
            }
            if (!transaction.commit()) {
                QL_LOG_ERROR("couldn't commit a vault item: {}", connection.lastErrorDescription());
                promise.failure(sqlQueryError());
                return;
            }
            promise.success(std::move(stored.value()));
        });
    if (notifyChange) {
        saved.onSuccess([self, oldItem, isSourceServer](const VaultItemPtr &stored) {
            self->triggerVaultItemChange(LocalVaultItemChange::forStoredRevision(oldItem, stored, isSourceServer));
        });
    }
    return saved;
}

Future<std::vector<VaultItemPtr>> VaultServiceImpl::bulkInsertVaultItems(const std::vector<VaultItemPtr> &items) {
    bumpWriteGeneration();
    auto self = shared_from_this();
    // One step: the encryption and the whole batch hold the store's turn until the commit.
    return queryDB<std::vector<VaultItemPtr>>(
        [self, items](db::Connection &connection, Promise<std::vector<VaultItemPtr>> &promise) {
            std::vector<PreparedRow> rows;
            rows.reserve(items.size());
            for (const VaultItemPtr &item : items) {
                Result<PreparedRow> row = self->prepareRow(item);
                if (row.hasError()) {
                    promise.failure(row.error());
                    return;
                }
                rows.push_back(std::move(row.value()));
            }
            Transaction transaction(connection);
            if (!transaction.isOpen()) {
                QL_LOG_ERROR("couldn't begin a transaction: {}", connection.lastErrorDescription());
                promise.failure(sqlQueryError());
                return;
            }
            for (const PreparedRow &row : rows) {
                if (!insertVaultItem(connection, *row.item, row.metadata, row.content)) {
                    QL_LOG_ERROR("couldn't insert a vault item: {}", connection.lastErrorDescription());
                    promise.failure(sqlQueryError());
                    return;  // rolled back
                }
            }
            if (!transaction.commit()) {
                QL_LOG_ERROR("couldn't commit the vault items: {}", connection.lastErrorDescription());
                promise.failure(sqlQueryError());
                return;
            }
            for (const VaultItemPtr &item : items) self->triggerVaultItemChange(LocalVaultItemChange::newItem(item));
            promise.success(items);
        });
}

Future<Unit> VaultServiceImpl::removeVaultItem(const VaultItemPtr &item) {
    bumpWriteGeneration();
    return queryDB<Unit>([uuid = item->uuid()](db::Connection &connection, Promise<Unit> &promise) {
        if (connection.executeUpdate("DELETE FROM vault_items WHERE uuid = ?", {uuid})) {
            promise.success(Unit{});
        } else {
            promise.failure(sqlQueryError());
        }
    });
}

// ---- trash, deletion and pending deletes

Future<VaultItemPtr> VaultServiceImpl::setTrash(const VaultItemPtr &item, bool trash, bool notifyChange) {
    if (!item || !item->metadata()) return Future<VaultItemPtr>::failed(otherError());
    item->metadata()->setTrash(trash);
    // A new revision with the item's metadata and content; read back as the class its metadata names.
    auto revision = std::make_shared<VaultItem>(*item, nullptr, nullptr);
    return updateVaultItem(revision, item, notifyChange, false);
}

Future<VaultItemPtr> VaultServiceImpl::trashVaultItem(const VaultItemPtr &item, bool notifyChange) {
    return setTrash(item, true, notifyChange);
}

Future<VaultItemPtr> VaultServiceImpl::restoreVaultItem(const VaultItemPtr &item, bool notifyChange) {
    return setTrash(item, false, notifyChange);
}

Future<Unit> VaultServiceImpl::deleteVaultItem(const VaultItemPtr &item, bool) {
    if (!item) return Future<Unit>::failed(otherError());
    bumpWriteGeneration();
    // The records for the web service and the removal are one transaction: an item is never gone without its
    // deletion recorded, nor recorded and kept.
    Future<Unit> removed = queryDB<Unit>([item](db::Connection &connection, Promise<Unit> &promise) {
        Transaction transaction(connection);
        if (!transaction.isOpen()) {
            QL_LOG_ERROR("couldn't begin a transaction: {}", connection.lastErrorDescription());
            promise.failure(sqlQueryError());
            return;
        }
        constexpr const char *kRecord = "INSERT INTO pending_deletes VALUES (?,?)";
        bool ran = connection.executeUpdate(kRecord, {item->uuid(), item->vaultUuid()});
        // A revision never uploaded: the web service may know the one it was made from.
        if (ran && item->previousUuid() && !item->dateSynced()) {
            ran = connection.executeUpdate(kRecord, {*item->previousUuid(), item->vaultUuid()});
        }
        ran = ran && connection.executeUpdate("DELETE FROM vault_items WHERE uuid = ?", {item->uuid()});
        if (!ran) {
            QL_LOG_ERROR("couldn't delete a vault item: {}", connection.lastErrorDescription());
            promise.failure(sqlQueryError());
            return;
        }
        // Nothing was deleted (the sync renamed the revision meanwhile): reporting success would leave the item
        // stored and recorded as deleted.
        if (connection.changes() == 0) {
            QL_LOG_WARNING("the revision {} to delete is not stored", item->uuid());
            promise.failure(unknownItemError());
            return;  // rolled back
        }
        if (!transaction.commit()) {
            QL_LOG_ERROR("couldn't commit a deletion: {}", connection.lastErrorDescription());
            promise.failure(sqlQueryError());
            return;
        }
        promise.success(Unit{});
    });
    // Announced on the main queue before the caller's own callbacks there see the outcome.
    Promise<Unit> done;
    Future<Unit> future = done.future();
    auto self = shared_from_this();
    removed.onComplete(ExecutionContext(Queue::main()), [self, item, done](const Result<Unit> &result) mutable {
        if (result.isSuccess()) self->triggerVaultItemChange(LocalVaultItemChange::deleteItem(item));
        done.complete(result);
    });
    return future;
}

Future<Unit> VaultServiceImpl::deleteVaultItemFromUuid(const std::string &uuid, const std::string &vaultUuid) {
    bumpWriteGeneration();
    auto self = shared_from_this();
    return queryDB<Unit>([self, uuid, vaultUuid](db::Connection &connection, Promise<Unit> &promise) {
        Result<VaultItemPtr> found = self->readItem(connection, kItemByUuidAnyCase, uuid);
        if (found.hasError()) {
            promise.failure(found.error());
            return;
        }
        if (!connection.executeUpdate("DELETE FROM vault_items WHERE uuid = ? AND vault_uuid = ?", {uuid, vaultUuid})) {
            QL_LOG_ERROR("couldn't delete a vault item: {}", connection.lastErrorDescription());
            promise.failure(sqlQueryError());
            return;
        }
        if (found.value() && connection.changes() > 0) {
            self->triggerVaultItemChange(LocalVaultItemChange::syncedDelete(found.value()));
        }
        promise.success(Unit{});
    });
}

Future<bool> VaultServiceImpl::isPendingDelete(const std::string &uuid) {
    return queryDB<bool>([uuid](db::Connection &connection, Promise<bool> &promise) {
        std::optional<db::ResultSet> rows =
            connection.executeQuery("SELECT COUNT(*) AS pending FROM pending_deletes WHERE uuid = ?", {uuid});
        if (!rows) {
            QL_LOG_ERROR("{}", connection.lastErrorDescription());
            promise.failure(sqlQueryError());
            return;
        }
        promise.success(rows->next() && rows->intForColumn("pending") != 0);
    });
}

Future<std::vector<PendingDelete>> VaultServiceImpl::getPendingDelete() {
    return queryDB<std::vector<PendingDelete>>(
        [](db::Connection &connection, Promise<std::vector<PendingDelete>> &promise) {
            std::optional<db::ResultSet> rows = connection.executeQuery("SELECT * FROM pending_deletes");
            if (!rows) {
                QL_LOG_ERROR("{}", connection.lastErrorDescription());
                promise.failure(sqlQueryError());
                return;
            }
            std::vector<PendingDelete> pending;
            while (rows->next()) {
                std::optional<std::string> uuid = rows->stringForColumn("uuid");
                std::optional<std::string> vaultUuid = rows->stringForColumn("vault_uuid");
                if (uuid && vaultUuid) pending.push_back({std::move(*uuid), std::move(*vaultUuid)});
            }
            if (rows->failed()) {
                QL_LOG_ERROR("{}", connection.lastErrorDescription());
                promise.failure(sqlQueryError());
                return;
            }
            promise.success(std::move(pending));
        });
}

Future<Unit> VaultServiceImpl::deleteFromPendingDelete(const std::string &uuid, const std::string &vaultUuid) {
    return queryDB<Unit>([uuid, vaultUuid](db::Connection &connection, Promise<Unit> &promise) {
        if (connection.executeUpdate("DELETE FROM pending_deletes WHERE uuid = ? AND vault_uuid = ?",
                                     {uuid, vaultUuid})) {
            promise.success(Unit{});
        } else {
            promise.failure(sqlQueryError());
        }
    });
}

// ---- downloaded items and server identities

Future<VaultItemPtr> VaultServiceImpl::updateVaultItemSyncDate(const VaultItemPtr &item, const std::string &oldUuid) {
    // Without a sync date there is nothing to record.
    const std::optional<std::string> synced = item ? DateHelpers::stringFromDate(item->dateSynced()) : std::nullopt;
    if (!synced) return Future<VaultItemPtr>::failed(otherError());
    bumpWriteGeneration();
    Promise<VaultItemPtr> promise;
    Future<VaultItemPtr> future = promise.future();
    std::lock_guard lock(batchMutex_);
    openBatch_.reset();  // a download queued before stays before
    // Identities queued one after another (the uploads of a pass complete in a stream) share one step and one
    // commit; each keeps its own statements, checks and announcements, in the order queued.
    if (openIdentityBatch_) {
        openIdentityBatch_->push_back({item, oldUuid, *synced, std::move(promise)});
        return future;
    }
    auto batch = std::make_shared<std::vector<PendingIdentity>>();
    batch->push_back({item, oldUuid, *synced, std::move(promise)});
    openIdentityBatch_ = batch;
    auto self = shared_from_this();
    auto takeBatch = [self, batch] {
        std::lock_guard batchLock(self->batchMutex_);
        if (self->openIdentityBatch_ == batch) self->openIdentityBatch_.reset();
        return std::exchange(*batch, {});
    };
    queueKeyedStep<Unit>([self, takeBatch](db::Connection &connection, Promise<Unit> &done) {
        std::vector<PendingIdentity> identities = takeBatch();
        self->storeIdentities(connection, identities);
        done.success(Unit{});
    }).onFailure(ExecutionContext::immediate(), [takeBatch](const SharedError &error) {
        for (PendingIdentity &identity : takeBatch()) identity.promise.failure(error);
    });
    return future;
}

void VaultServiceImpl::storeIdentities(db::Connection &connection, std::vector<PendingIdentity> &identities) {
    Transaction transaction(connection);
    if (!transaction.isOpen()) {
        QL_LOG_ERROR("couldn't begin a transaction: {}", connection.lastErrorDescription());
        for (PendingIdentity &identity : identities) identity.promise.failure(sqlQueryError());
        return;
    }
    std::vector<std::optional<SharedError>> failed(identities.size());
    for (std::size_t i = 0; i < identities.size(); ++i) {
        const PendingIdentity &identity = identities[i];
        const VaultItemPtr &item = identity.item;
        if (!connection.executeStatements("SAVEPOINT identity;")) {
            QL_LOG_ERROR("couldn't begin a savepoint: {}", connection.lastErrorDescription());
            failed[i] = sqlQueryError();
            continue;
        }
        auto refuse = [&](SharedError error) {
            (void)connection.executeStatements("ROLLBACK TO identity; RELEASE identity;");
            failed[i] = std::move(error);
        };
        if (!connection.executeUpdate("UPDATE vault_items SET uuid=?, date_synced=?, item_uuid=? WHERE uuid=?",
                                      {item->uuid(), identity.synced, item->itemUuid(), identity.oldUuid})) {
            refuse(otherError());
            continue;
        }
        // No stored revision took the identity: saying it did would lose the server's uuid and upload the
        // revision again.
        if (connection.changes() == 0) {
            QL_LOG_WARNING("no stored revision {} to take the server's uuid {}", identity.oldUuid, item->uuid());
            refuse(otherError());
            continue;
        }
        // Later local revisions and a recorded deletion follow the new uuid.
        if (!connection.executeUpdate("UPDATE vault_items SET previous_uuid=? WHERE previous_uuid=?",
                                      {item->uuid(), identity.oldUuid}) ||
            !connection.executeUpdate("UPDATE pending_deletes SET uuid=? WHERE uuid=?",
                                      {item->uuid(), identity.oldUuid})) {
            QL_LOG_WARNING("couldn't move references to {}: {}", identity.oldUuid, connection.lastErrorDescription());
        }
        (void)connection.executeStatements("RELEASE identity;");
    }
    if (!transaction.commit()) {
        QL_LOG_ERROR("couldn't commit a server uuid: {}", connection.lastErrorDescription());
        for (PendingIdentity &identity : identities) identity.promise.failure(sqlQueryError());
        return;
    }
    auto self = shared_from_this();
    for (std::size_t i = 0; i < identities.size(); ++i) {
        PendingIdentity &identity = identities[i];
        if (failed[i]) {
            identity.promise.failure(*failed[i]);
            continue;
        }
        Queue::main()->async([self, item = identity.item, oldUuid = identity.oldUuid] {
            self->triggerVaultItemChange(LocalVaultItemChange::syncedLocalItem(item, oldUuid));
        });
        Result<VaultItemPtr> stored = readItem(connection, kItemByUuid, identity.item->uuid());
        if (stored.hasError() || !stored.value()) {
            identity.promise.complete(std::move(stored));
            continue;
        }
        VaultItemPtr revision = stored.value();
        identity.promise.success(revision);
        vaultItemSyncedEvent_.raise(VaultItemSynced(revision, identity.oldUuid));
    }
}

Future<VaultItemPtr> VaultServiceImpl::insertIfNotPresent(const VaultItemPtr &item) {
    if (!item) return Future<VaultItemPtr>::failed(otherError());
    bumpWriteGeneration();
    Promise<VaultItemPtr> promise;
    Future<VaultItemPtr> future = promise.future();
    std::lock_guard lock(batchMutex_);
    openIdentityBatch_.reset();  // an identity queued before stays before
    // Downloads queued one after another, with nothing queued between them, share one step and one commit (the
    // sync queues a whole download at once); each keeps its own checks and writes, in the order queued.
    if (openBatch_) {
        openBatch_->push_back({item, std::move(promise)});
        return future;
    }
    auto batch = std::make_shared<std::vector<PendingDownload>>();
    batch->push_back({item, std::move(promise)});
    openBatch_ = batch;
    auto self = shared_from_this();
    auto takeBatch = [self, batch] {
        std::lock_guard batchLock(self->batchMutex_);
        if (self->openBatch_ == batch) self->openBatch_.reset();
        return std::exchange(*batch, {});
    };
    queueKeyedStep<Unit>([self, takeBatch](db::Connection &connection, Promise<Unit> &done) {
        std::vector<PendingDownload> downloads = takeBatch();
        self->storeDownloads(connection, downloads);
        done.success(Unit{});
    }).onFailure(ExecutionContext::immediate(), [takeBatch](const SharedError &error) {
        // The file could not be opened or keyed: the step did not run.
        for (PendingDownload &download : takeBatch()) download.promise.failure(error);
    });
    return future;
}

void VaultServiceImpl::sealDownloadBatch() {
    std::lock_guard lock(batchMutex_);
    openBatch_.reset();
    openIdentityBatch_.reset();
}

Result<VaultItemPtr> VaultServiceImpl::storeDownload(db::Connection &connection, const VaultItemPtr &item,
                                                     VaultItemPtr &replaced) {
    std::optional<db::ResultSet> pending =
        connection.executeQuery("SELECT COUNT(*) AS pending FROM pending_deletes WHERE uuid = ?", {item->uuid()});
    if (!pending) {
        QL_LOG_ERROR("{}", connection.lastErrorDescription());
        return sqlQueryError();
    }
    const bool isPending = pending->next() && pending->intForColumn("pending") != 0;
    pending->close();
    if (isPending) {
        QL_LOG_DEBUG("item already exists or in pending_deletes so no need to persist");
        return item;
    }
    Result<VaultItemPtr> stored = readItem(connection, kItemByUuidAnyCase, item->uuid());
    if (stored.hasError()) return stored.error();
    // Stored already in the same state: the stored row stays.
    if (stored.value() && contentState(*stored.value()) == contentState(*item)) {
        QL_LOG_DEBUG("item already exists or in pending_deletes so no need to persist");
        return item;
    }
    Result<PreparedRow> row = prepareRow(item);
    if (row.hasError()) return row.error();
    if (const VaultItemPtr &old = stored.value()) {
        if (!connection.executeUpdate("DELETE FROM vault_items WHERE uuid = ? AND vault_uuid = ?",
                                      {old->uuid(), old->vaultUuid()})) {
            QL_LOG_ERROR("couldn't delete a vault item: {}", connection.lastErrorDescription());
            return sqlQueryError();
        }
        if (connection.changes() > 0) replaced = old;
    }
    Result<VaultItemPtr> saved = insertAndReadBack(connection, row.value());
    if (saved.hasError()) replaced.reset();
    return saved;
}

void VaultServiceImpl::storeDownloads(db::Connection &connection, std::vector<PendingDownload> &downloads) {
    // The checks and the writes of each download are one savepoint of the batch's transaction: nothing can
    // record a deletion or store the uuid between them, a failed one leaves no trace and a replaced row is never
    // lost.
    struct Outcome {
        Result<VaultItemPtr> saved = SharedError::vaultError(VaultError::other);
        VaultItemPtr replaced;
        bool written = false;
    };
    std::vector<Outcome> outcomes(downloads.size());
    Transaction transaction(connection);
    if (!transaction.isOpen()) {
        QL_LOG_ERROR("couldn't begin a transaction: {}", connection.lastErrorDescription());
        for (PendingDownload &download : downloads) download.promise.failure(sqlQueryError());
        return;
    }
    for (std::size_t i = 0; i < downloads.size(); ++i) {
        Outcome &outcome = outcomes[i];
        if (!connection.executeStatements("SAVEPOINT download;")) {
            QL_LOG_ERROR("couldn't begin a savepoint: {}", connection.lastErrorDescription());
            outcome.saved = sqlQueryError();
            continue;
        }
        outcome.saved = storeDownload(connection, downloads[i].item, outcome.replaced);
        if (outcome.saved.hasError()) {
            (void)connection.executeStatements("ROLLBACK TO download; RELEASE download;");
            continue;
        }
        (void)connection.executeStatements("RELEASE download;");
        outcome.written = outcome.saved.value() != downloads[i].item;
    }
    if (!transaction.commit()) {
        QL_LOG_ERROR("couldn't commit downloaded items: {}", connection.lastErrorDescription());
        for (PendingDownload &download : downloads) download.promise.failure(sqlQueryError());
        return;
    }
    // A large batch (a first sync's) fills the connection's page cache with the pages it wrote, which the steps
    // after it do not read again: they go now, and whatever is read later comes back as it is needed.
    if (downloads.size() >= kLargeDownloadBatch) (void)connection.executeStatements("PRAGMA shrink_memory;");
    for (std::size_t i = 0; i < downloads.size(); ++i) {
        Outcome &outcome = outcomes[i];
        if (outcome.written) {
            if (outcome.replaced) triggerVaultItemChange(LocalVaultItemChange::syncedDelete(outcome.replaced));
            triggerVaultItemChange(LocalVaultItemChange::syncNewItem(outcome.saved.value()));
        }
        downloads[i].promise.complete(std::move(outcome.saved));
    }
}

}  // namespace hearthcore
