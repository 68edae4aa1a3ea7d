// A thin access layer over SQLCipher: one connection on a database file, statements that only ever take their
// values as bound parameters, result sets read by column name, and a queue that runs blocks on the connection
// one at a time.
//
// Every object here belongs to the thread that uses its connection: a connection, its result sets and its
// queue are used from one work queue. A result set must not outlive its connection.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Hearthcore/Core/Foundation/DateHelpers.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/Foundation/SecretMemory.h"

struct sqlite3;
struct sqlite3_stmt;

namespace hearthcore::db {

// A value bound to a statement parameter: NULL, text, a 64-bit integer or a floating-point number.
using SqlValue = std::variant<std::monostate, std::string, std::int64_t, double>;
using Arguments = std::vector<SqlValue>;

inline SqlValue sqlNull() {
    return std::monostate{};
}
// Text, or NULL when there is none.
inline SqlValue sqlText(std::optional<std::string> text) {
    if (!text) return std::monostate{};
    return std::move(*text);
}

// What the connection reported for its last failed call.
struct HEARTHCORE_EXPORT DatabaseError {
    int code = 0;          // primary result code (SQLITE_*)
    int extendedCode = 0;  // extended result code
    std::string message;   // the library's message

    // "<message> (code <n>)".
    std::string description() const;
    // The file is not a database under the key given (or under no key): SQLITE_NOTADB.
    bool isNotADatabase() const;
    // Another connection holds a lock the statement needed: SQLITE_BUSY or SQLITE_LOCKED.
    bool isBusy() const;
};

class StatementCache;

// A statement owned for its lifetime; finalized when destroyed, or handed back (reset, its bindings cleared) to
// the cache of the connection that prepared it.
class HEARTHCORE_EXPORT Statement {
public:
    Statement() = default;
    explicit Statement(sqlite3_stmt *statement) : statement_(statement) {}
    Statement(sqlite3_stmt *statement, std::weak_ptr<StatementCache> cache, std::string sql)
        : statement_(statement), cache_(std::move(cache)), sql_(std::move(sql)) {}
    Statement(Statement &&other) noexcept
        : statement_(std::exchange(other.statement_, nullptr)),
          cache_(std::move(other.cache_)),
          sql_(std::move(other.sql_)) {}
    Statement &operator=(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement();

    sqlite3_stmt *get() const { return statement_; }
    explicit operator bool() const { return statement_ != nullptr; }
    void reset();

private:
    sqlite3_stmt *statement_ = nullptr;
    std::weak_ptr<StatementCache> cache_;
    std::string sql_;
};

// The rows of a query, read one at a time by column name. Closed (its statement finalized) by close() or when
// destroyed; reading a closed set gives NULL everywhere.
class HEARTHCORE_EXPORT ResultSet {
public:
    explicit ResultSet(Statement statement);
    ResultSet(ResultSet &&) noexcept = default;
    ResultSet &operator=(ResultSet &&) noexcept = default;

    // Moves to the next row; false after the last row, on an error (kept as the connection's last error) and
    // once closed.
    bool next();
    void close();
    bool isClosed() const { return !statement_; }
    // Whether next() stopped on an error rather than after the last row.
    bool failed() const { return failed_; }

    // The index of the column with this name (ASCII case-insensitive, as SQL names are), or -1.
    int columnIndex(std::string_view name) const;
    // True for a NULL column and for a column the result does not have.
    bool columnIsNull(std::string_view name) const;
    // The column as text (numbers in their text form); nothing when NULL or missing.
    std::optional<std::string> stringForColumn(std::string_view name) const;
    // The same by the column's position, for a read of many rows that knows its columns (no search by name a row).
    std::optional<std::string> stringAt(int index) const;
    // The column read as a 32-bit integer (0 when NULL or missing).
    std::int32_t intForColumn(std::string_view name) const;
    // The current row as a dictionary from column name to value: text, integer, floating-point number or null
    // (a blob is read as text).
    Json resultDictionary() const;

    // Nothing when the column is NULL, gives no text, or its text is "nil" or empty; otherwise the text.
    std::optional<std::string> nullableStringForColumn(std::string_view name) const;
    // Nothing when the column is NULL or gives no text; otherwise the database date its text names (nothing when
    // it does not parse).
    std::optional<Date> nullableDateForColumn(std::string_view name) const;
    // Nothing when the column is NULL; otherwise the column read as a 32-bit integer, widened.
    std::optional<std::int64_t> nullableIntForColumn(std::string_view name) const;
    std::optional<std::int64_t> nullableIntAt(int index) const;

private:
    friend class CopiedRows;
    Statement statement_;
    bool onRow_ = false;
    bool failed_ = false;
};

// Rows of a result set copied as they stand, all into one buffer, and made into dictionaries later (on another
// thread, say): a batch of rows waiting to be read takes one block instead of a dictionary and its texts a row,
// so that what is made from them meanwhile does not land among those many small blocks, which would leave holes
// once they are let go.
class HEARTHCORE_EXPORT CopiedRows {
public:
    // Room is made at once for `expectedRows` rows the size of the first one (up to a bound).
    explicit CopiedRows(std::size_t expectedRows = 1) : expectedRows_(std::max<std::size_t>(expectedRows, 1)) {}

    // Copies the current row of `rows` (of the same query as those copied before); a set on no row copies an
    // empty row.
    void append(const ResultSet &rows);
    // Keeps a place for a row that is not copied: its dictionary is nothing.
    void appendNothing();
    std::size_t size() const { return rows_.size(); }
    // The row as resultDictionary() gave it while the set was on it; nothing for a place kept by appendNothing().
    std::optional<Json> dictionary(std::size_t row) const;

private:
    static constexpr std::size_t kNothing = static_cast<std::size_t>(-1);
    std::size_t expectedRows_;
    std::vector<std::optional<std::string>> names_;  // nothing: a column without a name, left out
    std::vector<std::size_t> rows_;                  // where each row begins in bytes_, or kNothing
    std::string bytes_;
};

// One connection on a database file.
//
// A statement waiting for a lock another connection holds retries for up to busyTimeoutMilliseconds before it
// fails as busy. Prepared statements are kept by their text and used again.
class HEARTHCORE_EXPORT Connection {
public:
    static constexpr int busyTimeoutMilliseconds = 8000;
    // The cipher settings every keyed database is read and written with, set explicitly so that a newer library
    // with other defaults opens the files this one wrote. `schema`: the database they apply to ("main", or the
    // name of an attached one).
    static std::string cipherSettingsStatements(std::string_view schema);

    // Opens (creating when missing) the file for reading and writing. Nothing when it cannot be opened, with
    // the reason in `error` when given.
    static std::unique_ptr<Connection> open(const std::filesystem::path &path, DatabaseError *error = nullptr);
    // Opens an existing file for reading only.
    static std::unique_ptr<Connection> openForReading(const std::filesystem::path &path);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Sets the SQLCipher key and the cipher settings, then reads the schema to learn whether the key opens the file:
    // the library takes any key silently and only the first read tells. Nothing when the key was set and the read
    // succeeded, otherwise the error of the call that failed.
    std::optional<DatabaseError> setKey(std::string_view key);
    // The key the cipher settings derive from `passphrase` for the file at `path` (whose first 16 bytes are its
    // salt), in the raw form setKey takes: "x'" and 64 hexadecimal digits. A connection keyed with it skips the
    // derivation, slow by design, that keying with the passphrase repeats on every connection. Nothing when the
    // salt cannot be read; a key for a file that changed since does not open it, and setKey says so.
    static std::optional<SecretString> rawKey(std::string_view passphrase, const std::filesystem::path &path);

    // One statement with its parameters bound in order (missing ones are NULL, surplus ones ignored). Nothing
    // when it cannot be prepared or bound; the reason is the last error.
    std::optional<ResultSet> executeQuery(std::string_view sql, const Arguments &arguments = {});
    // One statement run to its end. True when it ran.
    bool executeUpdate(std::string_view sql, const Arguments &arguments = {});
    // Every statement of the text, without parameters. True when all ran.
    bool executeStatements(std::string_view sql);

    // Begins a transaction that takes the write lock at once (BEGIN IMMEDIATE): a writer waits for another
    // connection's write to end instead of failing half-way through its own.
    bool beginTransaction();
    bool commit();
    bool rollback();
    bool isInTransaction() const;

    // Rows changed by the most recent INSERT, UPDATE or DELETE.
    int changes() const;
    DatabaseError lastError() const;
    std::string lastErrorDescription() const { return lastError().description(); }

    sqlite3 *handle() const { return db_; }

private:
    explicit Connection(sqlite3 *db);
    static std::unique_ptr<Connection> openWithFlags(const std::filesystem::path &path, int flags,
                                                     DatabaseError *error);
    Statement prepare(std::string_view sql, const Arguments &arguments);
    void recordError(int code, std::string message);

    sqlite3 *db_;
    std::shared_ptr<StatementCache> cache_;
    // An error that is not the library's own (a text with an embedded NUL, a parameter that cannot be bound).
    std::optional<DatabaseError> ownError_;
};

// A connection whose blocks run one at a time: a block runs synchronously on the calling thread while no other
// block of the same queue runs.
class HEARTHCORE_EXPORT DatabaseQueue {
public:
    // Nothing when the file cannot be opened, with the reason in `error` when given.
    static std::shared_ptr<DatabaseQueue> open(const std::filesystem::path &path, DatabaseError *error = nullptr);

    template <class Block>
    decltype(auto) inDatabase(Block &&block) {
        std::lock_guard lock(mutex_);
        return std::forward<Block>(block)(*connection_);
    }

    const std::filesystem::path &path() const { return path_; }

private:
    DatabaseQueue(std::filesystem::path path, std::unique_ptr<Connection> connection)
        : path_(std::move(path)), connection_(std::move(connection)) {}

    std::filesystem::path path_;
    std::recursive_mutex mutex_;
    std::unique_ptr<Connection> connection_;
};

}  // namespace hearthcore::db
