// The store in one SQLite database: WAL journal, foreign keys on, one connection whose transactions take turns.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "LocalWebService/Storage.h"

struct sqlite3;

namespace localservice {

class SqliteStore final : public Store {
public:
    // Opens (and on first use creates) the database file, mode 0600. Throws StorageError.
    explicit SqliteStore(const std::string &path);
    ~SqliteStore() override;
    SqliteStore(const SqliteStore &) = delete;
    SqliteStore &operator=(const SqliteStore &) = delete;

    void transact(const std::function<void(StoreTransaction &)> &work) override;

    struct Statements;

private:
    std::mutex mutex_;
    sqlite3 *db_ = nullptr;
    std::unique_ptr<Statements> statements_;
};

}  // namespace localservice
