#include "Hearthcore/Core/Storage/Database.h"

#include <openssl/evp.h>
#include <sqlcipher/sqlite3.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

namespace hearthcore::db {

// The idle prepared statements of one connection, by their text.
class StatementCache {
public:
    // At most this many statements are kept idle; further ones are finalized when handed back.
    static constexpr std::size_t capacity = 48;

    ~StatementCache() {
        for (auto &[sql, statements] : idle_) {
            for (sqlite3_stmt *statement : statements) sqlite3_finalize(statement);
        }
    }

    sqlite3_stmt *take(const std::string &sql) {
        std::lock_guard lock(mutex_);
        auto it = idle_.find(sql);
        if (it == idle_.end() || it->second.empty()) return nullptr;
        sqlite3_stmt *statement = it->second.back();
        it->second.pop_back();
        --count_;
        return statement;
    }

    // Takes back a statement that was reset; false when it is not kept (the caller finalizes it).
    bool give(const std::string &sql, sqlite3_stmt *statement) {
        std::lock_guard lock(mutex_);
        if (count_ >= capacity) return false;
        idle_[sql].push_back(statement);
        ++count_;
        return true;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::vector<sqlite3_stmt *>, std::less<>> idle_;
    std::size_t count_ = 0;
};

namespace {

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::optional<std::string> columnText(sqlite3_stmt *statement, int index) {
    const unsigned char *text = sqlite3_column_text(statement, index);
    if (!text) return std::nullopt;
    const int bytes = sqlite3_column_bytes(statement, index);
    return std::string(reinterpret_cast<const char *>(text), static_cast<std::size_t>(bytes));
}

}  // namespace

// ---- DatabaseError

std::string DatabaseError::description() const {
    return message + " (code " + std::to_string(extendedCode ? extendedCode : code) + ")";
}

bool DatabaseError::isNotADatabase() const {
    return code == SQLITE_NOTADB;
}

bool DatabaseError::isBusy() const {
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// ---- Statement

Statement &Statement::operator=(Statement &&other) noexcept {
    if (this != &other) {
        reset();
        statement_ = std::exchange(other.statement_, nullptr);
        cache_ = std::move(other.cache_);
        sql_ = std::move(other.sql_);
    }
    return *this;
}

Statement::~Statement() {
    reset();
}

void Statement::reset() {
    sqlite3_stmt *statement = std::exchange(statement_, nullptr);
    if (!statement) return;
    std::shared_ptr<StatementCache> cache = std::exchange(cache_, {}).lock();
    // Resetting leaves the outcome of its last step on the connection, as finalizing does.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (!cache || !cache->give(sql_, statement)) sqlite3_finalize(statement);
}

// ---- ResultSet

ResultSet::ResultSet(Statement statement) : statement_(std::move(statement)) {}

bool ResultSet::next() {
    if (!statement_) return false;
    const int rc = sqlite3_step(statement_.get());
    onRow_ = rc == SQLITE_ROW;
    failed_ = rc != SQLITE_ROW && rc != SQLITE_DONE;
    // After the last row or an error there is nothing more to read; finalizing keeps the error on the
    // connection for lastError().
    if (!onRow_) close();
    return onRow_;
}

void ResultSet::close() {
    onRow_ = false;
    statement_.reset();
}

int ResultSet::columnIndex(std::string_view name) const {
    if (!statement_) return -1;
    const int count = sqlite3_column_count(statement_.get());
    for (int i = 0; i < count; ++i) {
        const char *column = sqlite3_column_name(statement_.get(), i);
        if (column && equalsIgnoringAsciiCase(column, name)) return i;
    }
    return -1;
}

bool ResultSet::columnIsNull(std::string_view name) const {
    const int index = columnIndex(name);
    if (index < 0 || !onRow_) return true;
    return sqlite3_column_type(statement_.get(), index) == SQLITE_NULL;
}

std::optional<std::string> ResultSet::stringForColumn(std::string_view name) const {
    return stringAt(columnIndex(name));
}

std::optional<std::string> ResultSet::stringAt(int index) const {
    if (index < 0 || !onRow_ || index >= sqlite3_column_count(statement_.get())) return std::nullopt;
    if (sqlite3_column_type(statement_.get(), index) == SQLITE_NULL) return std::nullopt;
    return columnText(statement_.get(), index);
}

std::int32_t ResultSet::intForColumn(std::string_view name) const {
    const int index = columnIndex(name);
    if (index < 0 || !onRow_) return 0;
    return sqlite3_column_int(statement_.get(), index);
}

Json ResultSet::resultDictionary() const {
    Json row = Json::object();
    if (!statement_ || !onRow_) return row;
    const int count = sqlite3_column_count(statement_.get());
    for (int i = 0; i < count; ++i) {
        const char *column = sqlite3_column_name(statement_.get(), i);
        if (!column) continue;
        switch (sqlite3_column_type(statement_.get(), i)) {
            case SQLITE_INTEGER:
                row[column] = static_cast<std::int64_t>(sqlite3_column_int64(statement_.get(), i));
                break;
            case SQLITE_FLOAT:
                row[column] = sqlite3_column_double(statement_.get(), i);
                break;
            case SQLITE_NULL:
                row[column] = nullptr;
                break;
            default: {
                auto text = columnText(statement_.get(), i);
                row[column] = text ? Json(*text) : Json(nullptr);
            }
        }
    }
    return row;
}

// ---- CopiedRows

namespace {

template <class Number>
void putNumber(std::string &bytes, Number n) {
    char raw[sizeof n];
    std::memcpy(raw, &n, sizeof n);
    bytes.append(raw, sizeof n);
}

template <class Number>
Number takeNumber(const char *&p) {
    Number n;
    std::memcpy(&n, p, sizeof n);
    p += sizeof n;
    return n;
}

}  // namespace

void CopiedRows::append(const ResultSet &rows) {
    sqlite3_stmt *statement = rows.statement_.get();
    const int count = statement && rows.onRow_ ? sqlite3_column_count(statement) : 0;
    if (names_.empty() && count > 0) {
        names_.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const char *name = sqlite3_column_name(statement, i);
            names_.push_back(name ? std::optional<std::string>(name) : std::nullopt);
        }
    }
    const std::size_t start = bytes_.size();
    rows_.push_back(start);
    putNumber(bytes_, static_cast<std::uint32_t>(count));
    for (int i = 0; i < count; ++i) {
        const int type = sqlite3_column_type(statement, i);
        bytes_.push_back(static_cast<char>(type));
        switch (type) {
            case SQLITE_INTEGER:
                putNumber(bytes_, static_cast<std::int64_t>(sqlite3_column_int64(statement, i)));
                break;
            case SQLITE_FLOAT:
                putNumber(bytes_, sqlite3_column_double(statement, i));
                break;
            case SQLITE_NULL:
                break;
            default: {
                const unsigned char *text = sqlite3_column_text(statement, i);
                bytes_.push_back(text ? 1 : 0);
                if (!text) break;
                const auto length = static_cast<std::size_t>(sqlite3_column_bytes(statement, i));
                putNumber(bytes_, length);
                bytes_.append(reinterpret_cast<const char *>(text), length);
            }
        }
    }
    // Room for the rows expected is made at once, so that the buffer does not grow through smaller blocks among
    // the others; never more than a few megabytes on the strength of one large row.
    constexpr std::size_t kReservedAtMost = std::size_t(4) << 20;
    if (start == 0) bytes_.reserve(std::max(bytes_.size(), std::min(bytes_.size() * expectedRows_, kReservedAtMost)));
}

void CopiedRows::appendNothing() {
    rows_.push_back(kNothing);
}

std::optional<Json> CopiedRows::dictionary(std::size_t row) const {
    if (row >= rows_.size() || rows_[row] == kNothing) return std::nullopt;
    Json out = Json::object();
    const char *p = bytes_.data() + rows_[row];
    const auto count = takeNumber<std::uint32_t>(p);
    for (std::uint32_t i = 0; i < count; ++i) {
        const int type = static_cast<unsigned char>(*p++);
        Json value;
        switch (type) {
            case SQLITE_INTEGER:
                value = takeNumber<std::int64_t>(p);
                break;
            case SQLITE_FLOAT:
                value = takeNumber<double>(p);
                break;
            case SQLITE_NULL:
                value = nullptr;
                break;
            default: {
                if (*p++ == 0) {
                    value = nullptr;
                    break;
                }
                const auto length = takeNumber<std::size_t>(p);
                value = Json(std::string(p, length));
                p += length;
            }
        }
        // Placed as resultDictionary() places it: a column without a name is left out, a repeated name keeps
        // its first place and the last value.
        if (i < names_.size() && names_[i]) out[*names_[i]] = std::move(value);
    }
    return out;
}

std::optional<std::string> ResultSet::nullableStringForColumn(std::string_view name) const {
    auto text = stringForColumn(name);
    if (!text || text->empty() || *text == "nil") return std::nullopt;
    return text;
}

std::optional<Date> ResultSet::nullableDateForColumn(std::string_view name) const {
    auto text = stringForColumn(name);
    if (!text) return std::nullopt;
    return DateHelpers::dateFromString(*text);
}

std::optional<std::int64_t> ResultSet::nullableIntForColumn(std::string_view name) const {
    return nullableIntAt(columnIndex(name));
}

std::optional<std::int64_t> ResultSet::nullableIntAt(int index) const {
    if (index < 0 || !onRow_ || index >= sqlite3_column_count(statement_.get())) return std::nullopt;
    if (sqlite3_column_type(statement_.get(), index) == SQLITE_NULL) return std::nullopt;
    return static_cast<std::int64_t>(sqlite3_column_int64(statement_.get(), index));
}

// ---- Connection

std::unique_ptr<Connection> Connection::open(const std::filesystem::path &path, DatabaseError *error) {
    return openWithFlags(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
}

std::unique_ptr<Connection> Connection::openForReading(const std::filesystem::path &path) {
    return openWithFlags(path, SQLITE_OPEN_READONLY, nullptr);
}

std::unique_ptr<Connection> Connection::openWithFlags(const std::filesystem::path &path, int flags,
                                                      DatabaseError *error) {
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        if (error) {
            error->code = rc & 0xff;
            error->extendedCode = db ? sqlite3_extended_errcode(db) : rc;
            error->message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        }
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busyTimeoutMilliseconds);
    return std::unique_ptr<Connection>(new Connection(db));
}

Connection::Connection(sqlite3 *db) : db_(db), cache_(std::make_shared<StatementCache>()) {}

Connection::~Connection() {
    cache_.reset();
    sqlite3_close_v2(db_);
}

namespace {
// The key derivation of cipherSettingsStatements, and the salt SQLCipher keeps at the head of the file.
constexpr int kKdfIterations = 64000;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kKeyBytes = 32;
}  // namespace

std::string Connection::cipherSettingsStatements(std::string_view schema) {
    // The settings the files of this system have always been written with (those of the SQLCipher 3 format);
    // the algorithm names are those of the libraries that made them choosable.
    const std::string prefix = "PRAGMA " + std::string(schema) + ".";
    return prefix + "cipher_page_size = 1024;" + prefix + "kdf_iter = " + std::to_string(kKdfIterations) + ";" +
           prefix + "cipher_use_hmac = ON;" + prefix + "cipher_hmac_algorithm = HMAC_SHA1;" + prefix +
           "cipher_kdf_algorithm = PBKDF2_HMAC_SHA1;";
}

std::optional<SecretString> Connection::rawKey(std::string_view passphrase, const std::filesystem::path &path) {
    unsigned char salt[kSaltBytes];
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    const bool read = std::fread(salt, 1, sizeof salt, file) == sizeof salt;
    std::fclose(file);
    if (!read || passphrase.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
    unsigned char key[kKeyBytes];
    if (PKCS5_PBKDF2_HMAC_SHA1(passphrase.data(), static_cast<int>(passphrase.size()), salt, sizeof salt,
                               kKdfIterations, sizeof key, key) != 1) {
        return std::nullopt;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    SecretString out;
    out.reserve(3 + 2 * kKeyBytes);
    out += "x'";
    for (unsigned char byte : key) {
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0x0f]);
    }
    out.push_back('\'');
    wipeBytes(key, sizeof key);
    return out;
}

void Connection::recordError(int code, std::string message) {
    ownError_ = DatabaseError{code, code, std::move(message)};
}

std::optional<DatabaseError> Connection::setKey(std::string_view key) {
    ownError_.reset();
    if (key.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        sqlite3_key(db_, key.data(), static_cast<int>(key.size())) != SQLITE_OK) {
        return lastError();
    }
    if (!executeStatements(cipherSettingsStatements("main"))) return lastError();
    // The first read of the file decides: under a wrong key (or a key for a file without encryption) the page
    // does not decrypt and the read fails with SQLITE_NOTADB.
    auto probe = executeQuery("SELECT count(*) FROM sqlite_master;");
    if (!probe || !probe->next()) return lastError();
    return std::nullopt;
}

Statement Connection::prepare(std::string_view sql, const Arguments &arguments) {
    ownError_.reset();
    if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        recordError(SQLITE_TOOBIG, "statement too long");
        return {};
    }
    std::string cacheKey(sql);
    sqlite3_stmt *raw = cache_->take(cacheKey);
    if (!raw && sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return {};
    }
    Statement statement(raw, cache_, std::move(cacheKey));
    if (!statement) {
        // Only white space or a comment: nothing to run.
        recordError(SQLITE_MISUSE, "empty statement");
        return {};
    }
    const int count = sqlite3_bind_parameter_count(raw);
    for (int i = 0; i < count && static_cast<std::size_t>(i) < arguments.size(); ++i) {
        const SqlValue &value = arguments[static_cast<std::size_t>(i)];
        int rc = SQLITE_OK;
        if (const auto *text = std::get_if<std::string>(&value)) {
            if (text->size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
                recordError(SQLITE_TOOBIG, "bound text too long");
                return {};
            }
            rc = sqlite3_bind_text(raw, i + 1, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
        } else if (const auto *integer = std::get_if<std::int64_t>(&value)) {
            rc = sqlite3_bind_int64(raw, i + 1, *integer);
        } else if (const auto *number = std::get_if<double>(&value)) {
            rc = sqlite3_bind_double(raw, i + 1, *number);
        } else {
            rc = sqlite3_bind_null(raw, i + 1);
        }
        if (rc != SQLITE_OK) return {};
    }
    return statement;
}

std::optional<ResultSet> Connection::executeQuery(std::string_view sql, const Arguments &arguments) {
    Statement statement = prepare(sql, arguments);
    if (!statement) return std::nullopt;
    return ResultSet(std::move(statement));
}

bool Connection::executeUpdate(std::string_view sql, const Arguments &arguments) {
    Statement statement = prepare(sql, arguments);
    if (!statement) return false;
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW) rc = sqlite3_step(statement.get());
    return rc == SQLITE_DONE;
}

bool Connection::executeStatements(std::string_view sql) {
    ownError_.reset();
    if (std::memchr(sql.data(), '\0', sql.size()) != nullptr) {
        recordError(SQLITE_MISUSE, "statement text holds a NUL character");
        return false;
    }
    const std::string text(sql);
    char *message = nullptr;
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

bool Connection::beginTransaction() {
    return executeStatements("BEGIN IMMEDIATE TRANSACTION;");
}
bool Connection::commit() {
    return executeStatements("COMMIT TRANSACTION;");
}
bool Connection::rollback() {
    return executeStatements("ROLLBACK TRANSACTION;");
}
bool Connection::isInTransaction() const {
    return sqlite3_get_autocommit(db_) == 0;
}

int Connection::changes() const {
    return sqlite3_changes(db_);
}

DatabaseError Connection::lastError() const {
    if (ownError_) return *ownError_;
    return DatabaseError{sqlite3_errcode(db_), sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)};
}

// ---- DatabaseQueue

std::shared_ptr<DatabaseQueue> DatabaseQueue::open(const std::filesystem::path &path, DatabaseError *error) {
    auto connection = Connection::open(path, error);
    if (!connection) return nullptr;
    return std::shared_ptr<DatabaseQueue>(new DatabaseQueue(path, std::move(connection)));
}

}  // namespace hearthcore::db
