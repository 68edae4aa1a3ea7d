// The local web service: the account and sync server that the client talks to, over HTTPS on 127.0.0.1.
// `start` prepares the data folder (certificates, database, service file) and serves on a pool of threads until
// `stop`; the connections themselves are bounded by `BoundedServer`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "LocalWebService/Certificates.h"

namespace localservice {

struct ServiceOptions {
    std::string data_dir;                      // made 0700 when missing
    int port = 0;                              // 0: a free port, written to the service file
    int threads = 64;                          // connections served at once
    size_t max_body_bytes = 16 * 1024 * 1024;  // larger requests get 413, whatever their transfer encoding
    int handshake_ms = 10000;                  // a connection's TLS handshake must end within this
    int request_head_ms = 10000;               // and each request's line and headers arrive within this
    bool lenient_counters = false;  // record replayed or out-of-window client counters instead of refusing them
    std::string public_suffix_file = "/usr/share/publicsuffix/public_suffix_list.dat";
    std::string favicon_dir;             // index.json and the icons it names
    std::string update_feed_file;        // the update feed text served, signed, at /update/feed; with the key
    std::string update_feed_key_file;    // the Base64 of the Ed25519 seed that signs it
    int login_attempts_per_minute = 10;  // per account and SRP step; more get 429
    int64_t pending_login_ms = 120000;   // how long step two may follow step one
    int64_t session_lifetime_ms = 30LL * 24 * 3600 * 1000;
    int sessions_per_account = 20;  // older sessions of an account end
    bool log_requests = false;      // method, path and status of each request to stderr; nothing else
};

// The service file's path in a data folder, and the default data folder ($XDG_DATA_HOME/QuenlockLocalService).
std::string service_file_path(const std::string &data_dir);
std::string default_data_dir();

class LocalService {
public:
    explicit LocalService(ServiceOptions options);
    ~LocalService();
    LocalService(const LocalService &) = delete;
    LocalService &operator=(const LocalService &) = delete;

    // Throws std::runtime_error when the folder, certificates, database or port cannot be had.
    void start();
    void stop();

    int port() const;
    std::string root() const;  // "https://127.0.0.1:<port>"
    const ServiceCertificates &certificates() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace localservice
