// What the service keeps, behind a small interface so that another database can take SQLite's place. Every
// request runs its reads and writes in one transaction (`Store::transact`); a storage failure throws
// `StorageError` and the request answers 500.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "LocalWebService/SrpMath.h"

namespace localservice {

struct StorageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct AccountRecord {
    int64_t id = 0;
    std::string email;     // lower case: the address's key
    std::string identity;  // the SRP identity, exactly as the client gave it
    std::string verifier, salt_srp, salt_slow_hash;
    int64_t opslimit = 0, memlimit = 0;
    std::string keypair;  // the key set's JSON text, returned unchanged
    int64_t login_changed_ms = 0;
};

struct VaultRecord {
    std::string uuid, name;
    int64_t date_synced = 0;
};

struct ItemRecord {
    std::string uuid, vault_uuid, item_uuid, key_generator, metadata;
    std::optional<std::string> encrypted_content, previous_uuid, version_minimum;
    int64_t date_synced = 0;
    bool deleted = false;
};

struct UploadRecord {
    std::string item_uuid;  // the revision the upload stored
    std::string body_hash;  // hex of SHA-256 of the upload's parameters as compact JSON
};

struct SessionRecord {
    std::string device_id;
    int64_t account_id = 0;
    TransportKey transport_key;
    std::string cookie_hash;  // hex of SHA-256 of the cookie
    int64_t login_ms = 0, expires_ms = 0;
    int64_t sent_counter = 0;             // the last counter the service sealed with
    std::vector<int64_t> received = {0};  // the client counters of the window
};

struct AchievementRecord {
    std::string id;
    bool completed = false, seen = false;
    int64_t timestamp_ms = 0;
};

class StoreTransaction {
public:
    virtual ~StoreTransaction() = default;

    virtual std::optional<AccountRecord> account_by_email(const std::string &email) = 0;
    virtual std::optional<AccountRecord> account_by_id(int64_t id) = 0;
    virtual int64_t insert_account(const AccountRecord &account) = 0;  // the new id
    virtual void update_account(const AccountRecord &account) = 0;

    virtual void insert_vault(int64_t account_id, const VaultRecord &vault) = 0;
    virtual std::vector<VaultRecord> vaults(int64_t account_id) = 0;  // the default (first made) first
    virtual std::optional<int64_t> vault_owner(const std::string &vault_uuid) = 0;
    virtual void touch_vault(const std::string &vault_uuid, int64_t ms) = 0;

    virtual std::optional<ItemRecord> item(const std::string &uuid) = 0;
    virtual void insert_item(const ItemRecord &item) = 0;
    virtual void mark_deleted(const std::string &uuid) = 0;
    // The current (not deleted) revisions of a vault, or of one item of it.
    virtual std::vector<ItemRecord> current_items(const std::string &vault_uuid) = 0;
    virtual std::vector<ItemRecord> current_revisions(const std::string &vault_uuid, const std::string &item_uuid) = 0;
    // The uuids of a vault's current revisions and whether each has content, without reading the rest of them.
    virtual std::vector<std::pair<std::string, bool>> current_item_states(const std::string &vault_uuid) = 0;
    virtual std::vector<std::string> deleted_items(const std::string &vault_uuid) = 0;

    // Uploads by the client's request id: what an upload with this id stored for the account, and the record of
    // one. Records older than `keep_ms` before `now_ms` are dropped as one is added.
    virtual std::optional<UploadRecord> uploaded_item(int64_t account_id, const std::string &request_id) = 0;
    virtual void record_upload(int64_t account_id, const std::string &request_id, const UploadRecord &upload,
                               int64_t now_ms, int64_t keep_ms) = 0;

    virtual std::optional<SessionRecord> session(const std::string &device_id) = 0;
    virtual void insert_session(const SessionRecord &session) = 0;
    virtual void update_session_counters(const SessionRecord &session) = 0;
    virtual void update_session_login(const std::string &device_id, int64_t login_ms) = 0;
    // Keeps the `keep` newest sessions of the account.
    virtual void prune_sessions(int64_t account_id, int keep) = 0;

    virtual std::vector<AchievementRecord> achievements(int64_t account_id) = 0;
    virtual void put_achievement(int64_t account_id, const AchievementRecord &achievement) = 0;

    // Feedback, events, analytics, browser keys and the like: kept as received.
    virtual void add_record(const std::string &kind, std::optional<int64_t> account_id, const std::string &body) = 0;
    virtual std::vector<std::string> records(const std::string &kind) = 0;
};

class Store {
public:
    virtual ~Store() = default;
    // Runs `work` in one transaction: committed when it returns, rolled back when it throws (the exception goes
    // on). Transactions do not overlap.
    virtual void transact(const std::function<void(StoreTransaction &)> &work) = 0;
};

}  // namespace localservice
