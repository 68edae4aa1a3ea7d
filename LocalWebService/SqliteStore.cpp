#include "LocalWebService/SqliteStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "LocalWebService/Text.h"

namespace localservice {

namespace {

constexpr const char *kSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  identity TEXT NOT NULL,
  verifier TEXT NOT NULL,
  salt_srp TEXT NOT NULL,
  salt_slow_hash TEXT NOT NULL,
  opslimit INTEGER NOT NULL,
  memlimit INTEGER NOT NULL,
  keypair TEXT NOT NULL,
  login_changed_ms INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS vaults (
  position INTEGER PRIMARY KEY,
  uuid TEXT NOT NULL UNIQUE,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  date_synced INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS vaults_by_account ON vaults(account_id);
CREATE TABLE IF NOT EXISTS items (
  position INTEGER PRIMARY KEY,
  uuid TEXT NOT NULL UNIQUE,
  vault_uuid TEXT NOT NULL REFERENCES vaults(uuid) ON DELETE CASCADE,
  item_uuid TEXT NOT NULL,
  key_generator TEXT NOT NULL,
  metadata TEXT NOT NULL,
  encrypted_content TEXT,
  previous_uuid TEXT,
  version_minimum TEXT,
  date_synced INTEGER NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS items_by_vault ON items(vault_uuid, deleted);
CREATE INDEX IF NOT EXISTS items_by_item ON items(vault_uuid, item_uuid, deleted);
CREATE TABLE IF NOT EXISTS upload_requests (
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  request_id TEXT NOT NULL,
  item_uuid TEXT NOT NULL,
  body_hash TEXT NOT NULL,
  created_ms INTEGER NOT NULL,
  PRIMARY KEY (account_id, request_id)
);
CREATE INDEX IF NOT EXISTS upload_requests_by_age ON upload_requests(account_id, created_ms);
CREATE TABLE IF NOT EXISTS sessions (
  device_id TEXT PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  transport_key BLOB NOT NULL,
  cookie_hash TEXT NOT NULL,
  login_ms INTEGER NOT NULL,
  expires_ms INTEGER NOT NULL,
  sent_counter INTEGER NOT NULL,
  received TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS sessions_by_account ON sessions(account_id, login_ms);
CREATE TABLE IF NOT EXISTS achievements (
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  achievement_id TEXT NOT NULL,
  completed INTEGER NOT NULL,
  seen INTEGER NOT NULL,
  timestamp_ms INTEGER NOT NULL,
  PRIMARY KEY (account_id, achievement_id)
);
CREATE TABLE IF NOT EXISTS records (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  account_id INTEGER REFERENCES accounts(id) ON DELETE CASCADE,
  body TEXT NOT NULL,
  created_ms INTEGER NOT NULL
);
)sql";

[[noreturn]] void fail(sqlite3 *db, const std::string &what) {
    throw StorageError(what + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

void exec(sqlite3 *db, const char *sql) {
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw StorageError(std::string("storage: ") + message);
    }
}

// One prepared statement in use: binds by position, steps, reads columns, and resets itself when done.
class Query {
public:
    Query(sqlite3 *db, sqlite3_stmt *stmt) : db_(db), stmt_(stmt) {}
    ~Query() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    Query &bind(const std::string &v) {
        check(sqlite3_bind_text(stmt_, ++index_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Query &bind(const std::optional<std::string> &v) {
        if (!v) {
            check(sqlite3_bind_null(stmt_, ++index_));
            return *this;
        }
        return bind(*v);
    }
    Query &bind(int64_t v) {
        check(sqlite3_bind_int64(stmt_, ++index_, v));
        return *this;
    }
    Query &bind_blob(const uint8_t *data, size_t size) {
        check(sqlite3_bind_blob(stmt_, ++index_, data, static_cast<int>(size), SQLITE_TRANSIENT));
        return *this;
    }
    // true while there is a row.
    bool step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        fail(db_, "storage");
    }
    void run() {
        while (step()) {
        }
    }
    // The first row read by `read`, or nothing; every row read by `read`.
    template <typename Read>
    auto one(Read read) -> std::optional<decltype(read(*this))> {
        if (!step()) return std::nullopt;
        return read(*this);
    }
    template <typename Read>
    auto all(Read read) -> std::vector<decltype(read(*this))> {
        std::vector<decltype(read(*this))> out;
        while (step()) out.push_back(read(*this));
        return out;
    }
    std::string text(int col) const {
        const auto *p = sqlite3_column_text(stmt_, col);
        return p ? std::string(reinterpret_cast<const char *>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, col)))
                 : std::string();
    }
    std::optional<std::string> optional_text(int col) const {
        if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::nullopt;
        return text(col);
    }
    int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
    TransportKey key(int col) const {
        if (sqlite3_column_bytes(stmt_, col) != static_cast<int>(TransportKey::size())) fail(db_, "bad stored key");
        return TransportKey(static_cast<const uint8_t *>(sqlite3_column_blob(stmt_, col)));
    }

private:
    void check(int rc) {
        if (rc != SQLITE_OK) fail(db_, "storage");
    }
    sqlite3 *db_;
    sqlite3_stmt *stmt_;
    int index_ = 0;
};

std::string counters_text(const std::vector<int64_t> &counters) {
    std::string out;
    for (int64_t c : counters) {
        if (!out.empty()) out.push_back(',');
        out += std::to_string(c);
    }
    return out;
}

std::vector<int64_t> counters_from(const std::string &text) {
    std::vector<int64_t> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t comma = text.find(',', start);
        out.push_back(std::stoll(text.substr(start, comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

constexpr const char *kItemColumns =
    "uuid, vault_uuid, item_uuid, key_generator, metadata, encrypted_content, previous_uuid, version_minimum, "
    "date_synced, deleted";

ItemRecord read_item(const Query &q) {
    ItemRecord r;
    r.uuid = q.text(0);
    r.vault_uuid = q.text(1);
    r.item_uuid = q.text(2);
    r.key_generator = q.text(3);
    r.metadata = q.text(4);
    r.encrypted_content = q.optional_text(5);
    r.previous_uuid = q.optional_text(6);
    r.version_minimum = q.optional_text(7);
    r.date_synced = q.integer(8);
    r.deleted = q.integer(9) != 0;
    return r;
}

constexpr const char *kAccountColumns =
    "id, email, identity, verifier, salt_srp, salt_slow_hash, opslimit, memlimit, keypair, login_changed_ms";

// The account's columns in the order of kAccountColumns, without the id.
Query &bind_account(Query &q, const AccountRecord &a) {
    q.bind(a.email).bind(a.identity).bind(a.verifier).bind(a.salt_srp).bind(a.salt_slow_hash);
    return q.bind(a.opslimit).bind(a.memlimit).bind(a.keypair).bind(a.login_changed_ms);
}

AccountRecord read_account(const Query &q) {
    AccountRecord a;
    a.id = q.integer(0);
    a.email = q.text(1);
    a.identity = q.text(2);
    a.verifier = q.text(3);
    a.salt_srp = q.text(4);
    a.salt_slow_hash = q.text(5);
    a.opslimit = q.integer(6);
    a.memlimit = q.integer(7);
    a.keypair = q.text(8);
    a.login_changed_ms = q.integer(9);
    return a;
}

}  // namespace

struct SqliteStore::Statements {
    sqlite3 *db = nullptr;
    std::map<std::string, sqlite3_stmt *> cache;

    ~Statements() {
        for (auto &[sql, stmt] : cache) sqlite3_finalize(stmt);
    }
    Query operator()(const std::string &sql) {
        auto it = cache.find(sql);
        if (it == cache.end()) {
            sqlite3_stmt *stmt = nullptr;
            if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
                fail(db, "storage");
            it = cache.emplace(sql, stmt).first;
        }
        return Query(db, it->second);
    }
};

namespace {

class SqliteTransaction final : public StoreTransaction {
public:
    explicit SqliteTransaction(SqliteStore::Statements &sql) : sql_(sql) {}

    std::optional<AccountRecord> account_by_email(const std::string &email) override {
        Query q = sql_(std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE email = ?");
        return q.bind(email).one(read_account);
    }
    std::optional<AccountRecord> account_by_id(int64_t id) override {
        Query q = sql_(std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE id = ?");
        return q.bind(id).one(read_account);
    }
    int64_t insert_account(const AccountRecord &a) override {
        Query q = sql_(
            "INSERT INTO accounts (email, identity, verifier, salt_srp, salt_slow_hash, opslimit, memlimit, "
            "keypair, login_changed_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        bind_account(q, a).run();
        return sqlite3_last_insert_rowid(sql_.db);
    }
    void update_account(const AccountRecord &a) override {
        Query q = sql_(
            "UPDATE accounts SET email = ?, identity = ?, verifier = ?, salt_srp = ?, salt_slow_hash = ?, "
            "opslimit = ?, memlimit = ?, keypair = ?, login_changed_ms = ? WHERE id = ?");
        bind_account(q, a).bind(a.id).run();
    }

    void insert_vault(int64_t account_id, const VaultRecord &v) override {
        Query q = sql_("INSERT INTO vaults (uuid, account_id, name, date_synced) VALUES (?, ?, ?, ?)");
        q.bind(v.uuid).bind(account_id).bind(v.name).bind(v.date_synced).run();
    }
    std::vector<VaultRecord> vaults(int64_t account_id) override {
        Query q = sql_("SELECT uuid, name, date_synced FROM vaults WHERE account_id = ? ORDER BY position");
        return q.bind(account_id).all([](const Query &r) { return VaultRecord{r.text(0), r.text(1), r.integer(2)}; });
    }
    std::optional<int64_t> vault_owner(const std::string &vault_uuid) override {
        Query q = sql_("SELECT account_id FROM vaults WHERE uuid = ?");
        return q.bind(vault_uuid).one([](const Query &r) { return r.integer(0); });
    }
    void touch_vault(const std::string &vault_uuid, int64_t ms) override {
        Query q = sql_("UPDATE vaults SET date_synced = max(date_synced, ?) WHERE uuid = ?");
        q.bind(ms).bind(vault_uuid).run();
    }

    std::optional<ItemRecord> item(const std::string &uuid) override {
        Query q = sql_(std::string("SELECT ") + kItemColumns + " FROM items WHERE uuid = ?");
        return q.bind(uuid).one(read_item);
    }
    void insert_item(const ItemRecord &i) override {
        Query q = sql_(
            "INSERT INTO items (uuid, vault_uuid, item_uuid, key_generator, metadata, encrypted_content, "
            "previous_uuid, version_minimum, date_synced, deleted) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        q.bind(i.uuid).bind(i.vault_uuid).bind(i.item_uuid).bind(i.key_generator).bind(i.metadata);
        q.bind(i.encrypted_content).bind(i.previous_uuid).bind(i.version_minimum).bind(i.date_synced);
        q.bind(int64_t{i.deleted ? 1 : 0}).run();
    }
    void mark_deleted(const std::string &uuid) override {
        Query q = sql_("UPDATE items SET deleted = 1 WHERE uuid = ?");
        q.bind(uuid).run();
    }
    std::vector<ItemRecord> current_items(const std::string &vault_uuid) override {
        Query q = sql_(std::string("SELECT ") + kItemColumns +
                       " FROM items WHERE vault_uuid = ? AND deleted = 0 ORDER BY position");
        return q.bind(vault_uuid).all(read_item);
    }
    std::vector<ItemRecord> current_revisions(const std::string &vault_uuid, const std::string &item_uuid) override {
        Query q = sql_(std::string("SELECT ") + kItemColumns +
                       " FROM items WHERE vault_uuid = ? AND item_uuid = ? AND deleted = 0 ORDER BY position");
        return q.bind(vault_uuid).bind(item_uuid).all(read_item);
    }
    std::vector<std::pair<std::string, bool>> current_item_states(const std::string &vault_uuid) override {
        Query q = sql_(
            "SELECT uuid, encrypted_content IS NOT NULL FROM items WHERE vault_uuid = ? AND deleted = 0 ORDER BY "
            "position");
        return q.bind(vault_uuid).all([](const Query &r) { return std::make_pair(r.text(0), r.integer(1) != 0); });
    }
    std::vector<std::string> deleted_items(const std::string &vault_uuid) override {
        Query q = sql_("SELECT uuid FROM items WHERE vault_uuid = ? AND deleted = 1 ORDER BY position");
        return q.bind(vault_uuid).all([](const Query &r) { return r.text(0); });
    }

    std::optional<UploadRecord> uploaded_item(int64_t account_id, const std::string &request_id) override {
        Query q = sql_("SELECT item_uuid, body_hash FROM upload_requests WHERE account_id = ? AND request_id = ?");
        return q.bind(account_id).bind(request_id).one([](const Query &r) {
            return UploadRecord{r.text(0), r.text(1)};
        });
    }
    void record_upload(int64_t account_id, const std::string &request_id, const UploadRecord &upload, int64_t now_ms,
                       int64_t keep_ms) override {
        {
            Query q = sql_("DELETE FROM upload_requests WHERE account_id = ? AND created_ms < ?");
            q.bind(account_id).bind(now_ms - keep_ms).run();
        }
        Query q = sql_(
            "INSERT OR REPLACE INTO upload_requests (account_id, request_id, item_uuid, body_hash, created_ms) "
            "VALUES (?, ?, ?, ?, ?)");
        q.bind(account_id).bind(request_id).bind(upload.item_uuid).bind(upload.body_hash).bind(now_ms).run();
    }

    std::optional<SessionRecord> session(const std::string &device_id) override {
        Query q = sql_(
            "SELECT device_id, account_id, transport_key, cookie_hash, login_ms, expires_ms, sent_counter, "
            "received FROM sessions WHERE device_id = ?");
        q.bind(device_id);
        if (!q.step()) return std::nullopt;
        SessionRecord s;
        s.device_id = q.text(0);
        s.account_id = q.integer(1);
        s.transport_key = q.key(2);
        s.cookie_hash = q.text(3);
        s.login_ms = q.integer(4);
        s.expires_ms = q.integer(5);
        s.sent_counter = q.integer(6);
        s.received = counters_from(q.text(7));
        return s;
    }
    void insert_session(const SessionRecord &s) override {
        Query q = sql_(
            "INSERT INTO sessions (device_id, account_id, transport_key, cookie_hash, login_ms, expires_ms, "
            "sent_counter, received) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        q.bind(s.device_id).bind(s.account_id).bind_blob(s.transport_key.data(), TransportKey::size());
        q.bind(s.cookie_hash).bind(s.login_ms).bind(s.expires_ms).bind(s.sent_counter);
        q.bind(counters_text(s.received)).run();
    }
    void update_session_counters(const SessionRecord &s) override {
        Query q = sql_("UPDATE sessions SET sent_counter = ?, received = ? WHERE device_id = ?");
        q.bind(s.sent_counter).bind(counters_text(s.received)).bind(s.device_id).run();
    }
    void update_session_login(const std::string &device_id, int64_t login_ms) override {
        Query q = sql_("UPDATE sessions SET login_ms = ? WHERE device_id = ?");
        q.bind(login_ms).bind(device_id).run();
    }
    void prune_sessions(int64_t account_id, int keep) override {
        Query q = sql_(
            "DELETE FROM sessions WHERE account_id = ? AND device_id NOT IN (SELECT device_id FROM sessions "
            "WHERE account_id = ? ORDER BY login_ms DESC LIMIT ?)");
        q.bind(account_id).bind(account_id).bind(int64_t{keep}).run();
    }

    std::vector<AchievementRecord> achievements(int64_t account_id) override {
        Query q = sql_(
            "SELECT achievement_id, completed, seen, timestamp_ms FROM achievements WHERE account_id = ? "
            "ORDER BY achievement_id");
        return q.bind(account_id).all([](const Query &r) {
            return AchievementRecord{r.text(0), r.integer(1) != 0, r.integer(2) != 0, r.integer(3)};
        });
    }
    void put_achievement(int64_t account_id, const AchievementRecord &a) override {
        Query q = sql_(
            "INSERT OR REPLACE INTO achievements (account_id, achievement_id, completed, seen, timestamp_ms) "
            "VALUES (?, ?, ?, ?, ?)");
        q.bind(account_id).bind(a.id).bind(int64_t{a.completed}).bind(int64_t{a.seen}).bind(a.timestamp_ms).run();
    }

    void add_record(const std::string &kind, std::optional<int64_t> account_id, const std::string &body) override {
        Query q = sql_("INSERT INTO records (kind, account_id, body, created_ms) VALUES (?, ?, ?, ?)");
        q.bind(kind);
        if (account_id)
            q.bind(*account_id);
        else
            q.bind(std::optional<std::string>());
        q.bind(body).bind(now_ms()).run();
    }
    std::vector<std::string> records(const std::string &kind) override {
        Query q = sql_("SELECT body FROM records WHERE kind = ? ORDER BY id");
        return q.bind(kind).all([](const Query &r) { return r.text(0); });
    }

private:
    SqliteStore::Statements &sql_;
};

}  // namespace

SqliteStore::SqliteStore(const std::string &path) : statements_(std::make_unique<Statements>()) {
    // Made 0600 before SQLite opens it, so the file is never readable by others; a file that was left open to
    // others is closed again, with the journal files SQLite keeps beside it.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw StorageError("storage: cannot open " + path);
    const bool restricted = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!restricted) throw StorageError("storage: cannot restrict " + path);
    for (const char *suffix : {"-wal", "-shm"}) {
        const std::string journal = path + suffix;
        if (::chmod(journal.c_str(), 0600) != 0 && errno != ENOENT)
            throw StorageError("storage: cannot restrict " + journal);
    }
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : "cannot open";
        sqlite3_close(db_);
        throw StorageError("storage: " + message);
    }
    sqlite3_busy_timeout(db_, 10000);
    try {
        exec(db_, "PRAGMA journal_mode = WAL");
        exec(db_, "PRAGMA synchronous = NORMAL");
        exec(db_, "PRAGMA foreign_keys = ON");
        exec(db_, kSchema);
    } catch (...) {
        sqlite3_close(db_);
        throw;
    }
    statements_->db = db_;
}

SqliteStore::~SqliteStore() {
    statements_.reset();
    sqlite3_close(db_);
}

void SqliteStore::transact(const std::function<void(StoreTransaction &)> &work) {
    std::lock_guard lock(mutex_);
    exec(db_, "BEGIN IMMEDIATE");
    try {
        SqliteTransaction tx(*statements_);
        work(tx);
        exec(db_, "COMMIT");
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

}  // namespace localservice
