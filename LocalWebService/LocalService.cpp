#include "LocalWebService/LocalService.h"

#include <fcntl.h>
#include <httplib.h>
#include <openssl/sha.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "LocalWebService/BoundedServer.h"
#include "LocalWebService/Endpoints.h"
#include "LocalWebService/ServedUpdateFeed.h"
#include "LocalWebService/SocialGif.h"
#include "LocalWebService/SqliteStore.h"
#include "LocalWebService/SrpMath.h"
#include "LocalWebService/Transport.h"

namespace localservice {

namespace fs = std::filesystem;

namespace {

constexpr int64_t kMinuteMs = 60000;
constexpr size_t kMaxPendingLogins = 10000;  // of accounts; as many again of addresses without one
constexpr size_t kMaxPendingPerAccount = 8;
constexpr size_t kMaxRateKeys = 100000;
constexpr size_t kMaxDownloadBytes = 64 * 1024 * 1024;
constexpr int kMaxJsonDepth = 64;
constexpr int32_t kDecoyOpslimit = 1572864;
constexpr int32_t kDecoyMemlimit = 16777216;

std::string sha256_hex(std::string_view text) {
    unsigned char hash[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(text.data()), text.size(), hash);
    return hex_encode(hash, sizeof hash);
}

std::string read_file(const std::string &path, size_t max_bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::string out;
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        out.append(buf, static_cast<size_t>(in.gcount()));
        if (out.size() > max_bytes) throw std::runtime_error(path + " is larger than allowed");
    }
    return out;
}

void write_private_file(const std::string &path, const std::string &content) {
    const std::string temp = path + ".tmp";
    fs::remove(temp);
    {
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) throw std::runtime_error("cannot write " + temp);
        size_t done = 0;
        while (done < content.size()) {
            ssize_t n = ::write(fd, content.data() + done, content.size() - done);
            if (n <= 0) {
                ::close(fd);
                throw std::runtime_error("cannot write " + temp);
            }
            done += static_cast<size_t>(n);
        }
        ::fsync(fd);
        ::close(fd);
    }
    fs::rename(temp, path);
}

int64_t file_mtime_seconds(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot read " + path);
    return static_cast<int64_t>(st.st_mtime);
}

// Sliding one-minute windows of attempts per key. When the keys reach their bound, a limiter of real accounts
// refuses new keys (so that no account's count is ever dropped); one of made-up addresses forgets them all.
class RateLimiter {
public:
    RateLimiter(int per_minute, bool forget_when_full) : per_minute_(per_minute), forget_when_full_(forget_when_full) {}

    bool allow(const std::string &key, int64_t now) {
        std::lock_guard lock(mutex_);
        if (attempts_.size() >= kMaxRateKeys) {
            for (auto it = attempts_.begin(); it != attempts_.end();)
                it = it->second.back() <= now - kMinuteMs ? attempts_.erase(it) : std::next(it);
            if (attempts_.size() >= kMaxRateKeys) {
                if (!forget_when_full_) return false;
                attempts_.clear();
            }
        }
        auto &times = attempts_[key];
        while (!times.empty() && times.front() <= now - kMinuteMs) times.pop_front();
        if (static_cast<int>(times.size()) >= per_minute_) return false;
        times.push_back(now);
        return true;
    }

private:
    int per_minute_;
    bool forget_when_full_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::deque<int64_t>> attempts_;
};

// Step one of a login, waiting for step two under the device id it handed out.
struct PendingLogin {
    int64_t account_id = 0;  // 0: an address without an account, whose proof never passes
    std::string email;       // lower case, for the rate limit
    std::string identity;    // as the client sent it in step one
    std::string salt_srp;
    SrpExchange exchange;
    int64_t created_ms = 0;
};

// Challenges waiting for their proof: at most `per_address` for one address and `capacity` in all. A new one takes
// the place of its address's oldest, or of the oldest of all; none is ever refused, so a flood of challenges can
// only push out other challenges, never stop a login from starting.
class PendingLogins {
public:
    PendingLogins(size_t capacity, size_t per_address) : capacity_(capacity), per_address_(per_address) {}

    void add(const std::string &device_id, PendingLogin login) {
        std::lock_guard lock(mutex_);
        auto &mine = by_address_[login.email];
        while (mine.size() >= per_address_) {
            logins_.erase(mine.front());
            mine.pop_front();
        }
        while (logins_.size() >= capacity_ && !order_.empty()) {
            remove(order_.front());
            order_.pop_front();
        }
        by_address_[login.email].push_back(device_id);
        logins_.emplace(device_id, std::move(login));
        order_.push_back(device_id);
        if (order_.size() > 2 * capacity_) {  // drop the ids already taken
            std::deque<std::string> live;
            for (const std::string &id : order_)
                if (logins_.count(id)) live.push_back(id);
            order_.swap(live);
        }
    }

    // The challenge handed out under `device_id`, taken away: one proof per challenge, right or wrong.
    std::optional<PendingLogin> take(const std::string &device_id) {
        std::lock_guard lock(mutex_);
        auto it = logins_.find(device_id);
        if (it == logins_.end()) return std::nullopt;
        PendingLogin login = std::move(it->second);
        remove(device_id);
        return login;
    }

private:
    void remove(const std::string &device_id) {
        auto it = logins_.find(device_id);
        if (it == logins_.end()) return;
        auto address = by_address_.find(it->second.email);
        if (address != by_address_.end()) {
            auto &ids = address->second;
            ids.erase(std::remove(ids.begin(), ids.end(), device_id), ids.end());
            if (ids.empty()) by_address_.erase(address);
        }
        logins_.erase(it);
    }

    size_t capacity_, per_address_;
    std::mutex mutex_;
    std::unordered_map<std::string, PendingLogin> logins_;
    std::unordered_map<std::string, std::deque<std::string>> by_address_;
    std::deque<std::string> order_;  // device ids, oldest first; some already taken
};

// Minimal upper-case hex of a big-endian number, as OpenSSL writes it (whole bytes, no leading zero bytes).
std::string number_hex(std::string_view bytes) {
    size_t skip = 0;
    while (skip + 1 < bytes.size() && bytes[skip] == '\0') ++skip;
    std::string hex = hex_encode(reinterpret_cast<const uint8_t *>(bytes.data()) + skip, bytes.size() - skip);
    for (char &c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

// A ZIP holding favicons/index.json and the icons it names, made from the icon folder.
struct FaviconArchive {
    std::string bytes;
    int64_t modified = 0;  // the newest file of the folder, seconds since 1970
};

FaviconArchive build_favicon_archive(const std::string &folder) {
    FaviconArchive out;
    if (folder.empty() || !fs::is_directory(folder)) return out;
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto &entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        files.emplace_back(entry.path().filename().string(), read_file(entry.path().string(), kMaxDownloadBytes));
        out.modified = std::max(out.modified, file_mtime_seconds(entry.path().string()));
    }
    std::sort(files.begin(), files.end());
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t *zip = source ? zip_open_from_source(source, ZIP_TRUNCATE, &error) : nullptr;
    if (!zip) {
        if (source) zip_source_free(source);
        zip_error_fini(&error);
        throw std::runtime_error("cannot make the favicon archive");
    }
    zip_source_keep(source);
    zip_dir_add(zip, "favicons/", ZIP_FL_ENC_UTF_8);
    for (const auto &[name, data] : files) {
        zip_source_t *file = zip_source_buffer(zip, data.data(), data.size(), 0);
        if (!file || zip_file_add(zip, ("favicons/" + name).c_str(), file, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(file);
            zip_discard(zip);
            zip_source_free(source);
            throw std::runtime_error("cannot make the favicon archive");
        }
    }
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        zip_source_free(source);
        throw std::runtime_error("cannot make the favicon archive");
    }
    zip_source_open(source);
    zip_source_seek(source, 0, SEEK_END);
    zip_int64_t size = zip_source_tell(source);
    zip_source_seek(source, 0, SEEK_SET);
    out.bytes.resize(static_cast<size_t>(size));
    zip_source_read(source, out.bytes.data(), static_cast<zip_uint64_t>(size));
    zip_source_close(source);
    zip_source_free(source);
    zip_error_fini(&error);
    return out;
}

// The sealed plain-text headers of an enveloped request.
std::map<std::string, std::string> header_block(const Json &block) {
    std::map<std::string, std::string> out;
    for (auto it = block.begin(); it != block.end(); ++it)
        if (it->is_string()) out[it.key()] = it->get<std::string>();
    return out;
}

struct SealedBody {
    std::string ciphertext, nonce;
};

// The outer body of an enveloped request: {"ciphertext","nonce"} as JSON or as a form.
std::optional<SealedBody> outer_body(const httplib::Request &req) {
    if (req.body.empty()) return SealedBody{};
    const std::string type = req.get_header_value("Content-Type");
    if (type.rfind("application/json", 0) == 0) {
        auto json = parse_json(req.body, 2);
        if (!json || !json->is_object() || !json->contains("ciphertext") || !json->contains("nonce") ||
            !(*json)["ciphertext"].is_string() || !(*json)["nonce"].is_string())
            return std::nullopt;
        return SealedBody{(*json)["ciphertext"].get<std::string>(), (*json)["nonce"].get<std::string>()};
    }
    auto pairs = parse_pairs(req.body, true);
    if (!pairs.count("ciphertext") || !pairs.count("nonce")) return std::nullopt;
    return SealedBody{pairs["ciphertext"], pairs["nonce"]};
}

}  // namespace

std::string service_file_path(const std::string &data_dir) {
    return data_dir + "/service.json";
}

std::string default_data_dir() {
    const char *xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/') return std::string(xdg) + "/QuenlockLocalService";
    const char *home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/QuenlockLocalService";
}

struct LocalService::Impl {
    ServiceOptions options;
    ServiceCertificates certificates;
    std::unique_ptr<SqliteStore> store;
    std::unique_ptr<BoundedServer> server;
    std::thread thread;
    int port = 0;
    std::string decoy_key;  // 32 bytes: salts for addresses without an account
    std::string public_suffix_list;
    int64_t public_suffix_modified = 0;
    FaviconArchive favicons;
    std::optional<SignedUpdateFeed> update_feed;

    // Accounts and made-up addresses are counted and kept apart, so that addresses without an account, which
    // cost nothing to invent, never take a real account's place.
    RateLimiter initialise_limit, evidence_limit, decoy_initialise_limit, decoy_evidence_limit;
    PendingLogins pending, pending_decoys;

    explicit Impl(ServiceOptions o)
        : options(std::move(o)),
          initialise_limit(options.login_attempts_per_minute, false),
          evidence_limit(options.login_attempts_per_minute, false),
          decoy_initialise_limit(options.login_attempts_per_minute, true),
          decoy_evidence_limit(options.login_attempts_per_minute, true),
          pending(kMaxPendingLogins, kMaxPendingPerAccount),
          pending_decoys(kMaxPendingLogins, kMaxPendingPerAccount) {}

    ~Impl() {
        if (!decoy_key.empty()) sodium_memzero(decoy_key.data(), decoy_key.size());
        if (folder_lock >= 0) ::close(folder_lock);
    }

    // The data folder is one service's: a second one would serve the same database and rewrite the service file.
    // The lock ends with the process, however it ends.
    int folder_lock = -1;
    void lock_folder(const std::string &dir) {
        const std::string path = dir + "/service.lock";
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int cause = errno;
            ::close(fd);
            if (cause == EWOULDBLOCK) throw std::runtime_error("another QuenlockLocalService runs on " + dir);
            throw std::runtime_error("cannot lock " + path + ": " + std::strerror(cause));
        }
        folder_lock = fd;
    }

    void log(const httplib::Request &req, int status, const std::string &inner = "") const {
        if (!options.log_requests) return;
        std::ostringstream line;
        line << req.method << ' ' << req.path;
        if (!inner.empty()) line << " (" << inner << ')';
        line << ' ' << status << '\n';
        std::cerr << line.str();
    }

    void prepare_folder() {
        const std::string &dir = options.data_dir;
        fs::create_directories(dir);
        if (::chmod(dir.c_str(), 0700) != 0) throw std::runtime_error("cannot restrict " + dir);
        if (folder_lock < 0) lock_folder(dir);
        certificates = load_or_make_certificates(dir);
        const std::string key_file = dir + "/decoy.key";
        if (!fs::exists(key_file)) write_private_file(key_file, random_hex(32));
        if (::chmod(key_file.c_str(), 0600) != 0) throw std::runtime_error("cannot restrict " + key_file);
        decoy_key = read_file(key_file, 256);
        store = std::make_unique<SqliteStore>(dir + "/service.sqlite");
        if (!options.public_suffix_file.empty() && fs::exists(options.public_suffix_file)) {
            public_suffix_list = read_file(options.public_suffix_file, kMaxDownloadBytes);
            public_suffix_modified = file_mtime_seconds(options.public_suffix_file);
        }
        favicons = build_favicon_archive(options.favicon_dir);
        if (options.update_feed_file.empty() != options.update_feed_key_file.empty())
            throw std::runtime_error("the update feed and its key come together");
        if (!options.update_feed_file.empty()) {
            FeedSigningKey key;
            load_feed_signing_key(options.update_feed_key_file, key);
            update_feed = sign_update_feed(read_file(options.update_feed_file, kMaxUpdateFeedBytes), key);
        }
    }

    void write_service_file() const {
        const std::string root = "https://127.0.0.1:" + std::to_string(port);
        Json file{{"api_root", root},
                  {"site_root", root},
                  {"public_suffix_list_url", root + "/list/public_suffix_list.dat"},
                  {"favicon_archive_url", root + "/favicons/v1.4/favicons.zip"},
                  {"ca_file", fs::absolute(certificates.ca_file).string()},
                  {"spki_pins", certificates.spki_pins},
                  {"update_feed_url", root + "/update/feed"}};
        if (update_feed) file["update_feed_public_key"] = update_feed->public_key;
        write_private_file(service_file_path(options.data_dir), file.dump(2) + "\n");
    }

    // --- direct calls ---

    static void reply_json(httplib::Response &res, int status, const Json &body) {
        res.status = status;
        res.set_content(body.dump(), "application/json");
    }

    std::optional<Json> json_body(const httplib::Request &req) const { return parse_json(req.body, kMaxJsonDepth); }

    // Runs `work` in a transaction; a storage failure answers 500 and never a success.
    bool run(httplib::Response &res, const std::function<void(StoreTransaction &)> &work) {
        try {
            store->transact(work);
            return true;
        } catch (const std::exception &e) {
            std::cerr << "local service: storage failure: " << e.what() << '\n';
            res = httplib::Response();
            res.status = 500;
            return false;
        }
    }

    void create_user(const httplib::Request &req, httplib::Response &res) {
        auto body = json_body(req);
        auto fields = body ? account_from_request(*body) : std::nullopt;
        if (!fields) return reply_json(res, 400, {{"error", "invalid account"}});
        run(res, [&](StoreTransaction &tx) {
            if (tx.account_by_email(fields->email)) return reply_json(res, 409, {{"error", "account already exists"}});
            fields->login_changed_ms = 0;
            int64_t id = tx.insert_account(*fields);
            tx.insert_vault(id, VaultRecord{random_uuid(), "Default", now_ms()});
            reply_json(res, 201, Json::object());
        });
    }

    // `bytes` bytes derived from the address, the same on every attempt.
    std::string decoy_value(const std::string &email, const char *what, size_t bytes) const {
        std::string out;
        for (uint8_t block = 0; out.size() < bytes; ++block) {
            unsigned char mac[crypto_auth_hmacsha256_BYTES];
            std::string input = std::string(what) + '\0' + static_cast<char>(block) + email;
            crypto_auth_hmacsha256(mac, reinterpret_cast<const unsigned char *>(input.data()), input.size(),
                                   reinterpret_cast<const unsigned char *>(decoy_key.data()));
            out.append(reinterpret_cast<const char *>(mac), std::min(sizeof mac, bytes - out.size()));
        }
        return out;
    }

    void login_initialise(const httplib::Request &req, httplib::Response &res) {
        auto body = json_body(req);
        if (!body || !body->is_object() || !(*body)["email"].is_string() || !(*body)["A"].is_string() ||
            !valid_identity((*body)["email"].get<std::string>()))
            return reply_json(res, 400, {{"error", "email and A are required"}});
        const std::string identity = (*body)["email"].get<std::string>();
        const std::string email = lower_email(identity);
        const int64_t now = now_ms();
        std::optional<AccountRecord> account;
        if (!run(res, [&](StoreTransaction &tx) { account = tx.account_by_email(email); })) return;
        if (!(account ? initialise_limit : decoy_initialise_limit).allow(email, now)) {
            res.status = 429;
            return;
        }

        // An address without an account gets what an account would: its A checked the same way, against a
        // verifier, salts in the client's forms and work factors that stay the same on every attempt.
        std::string verifier, salt_srp, salt_slow_hash;
        if (account) {
            verifier = account->verifier;
            salt_srp = account->salt_srp;
            salt_slow_hash = account->salt_slow_hash;
        } else {
            verifier = number_hex(decoy_value(email, "verifier", 255));
            salt_srp = number_hex(decoy_value(email, "salt_srp", 20));
            salt_slow_hash = base64_encode(decoy_value(email, "salt_slow_hash", 32));
        }
        auto exchange = SrpExchange::start(SrpGroup::standard(), verifier, (*body)["A"].get<std::string>());
        if (!exchange) return reply_json(res, 400, {{"error", "A is not acceptable"}});
        PendingLogin login{account ? account->id : 0, email, identity, salt_srp, std::move(*exchange), now};
        Json reply{{"salt_srp", salt_srp},
                   {"salt_slow_hash", salt_slow_hash},
                   {"work_factors",
                    {{"opslimit", account ? account->opslimit : kDecoyOpslimit},
                     {"memlimit", account ? account->memlimit : kDecoyMemlimit}}}};
        reply["B"] = login.exchange.B_hex();
        const std::string device_id = random_uuid();
        reply["device_id"] = device_id;
        (account ? pending : pending_decoys).add(device_id, std::move(login));
        reply_json(res, 200, reply);
    }

    void login_evidence(const httplib::Request &req, httplib::Response &res) {
        const std::string device_id = req.get_header_value("quenlock-device-id");
        auto body = json_body(req);
        std::optional<PendingLogin> login = pending.take(device_id);
        if (!login) login = pending_decoys.take(device_id);
        const int64_t now = now_ms();
        if (!login || login->created_ms + options.pending_login_ms < now) {
            res.status = 401;
            return;
        }
        if (!(login->account_id != 0 ? evidence_limit : decoy_evidence_limit).allow(login->email, now)) {
            res.status = 429;
            return;
        }
        if (!body || !body->is_object() || !(*body)["m1"].is_string()) {
            res.status = 401;
            return;
        }
        auto proof = login->exchange.verify(login->identity, login->salt_srp, (*body)["m1"].get<std::string>());
        if (!proof || login->account_id == 0) {
            res.status = 401;
            return;
        }
        const std::string cookie = random_hex(32);
        SessionRecord session;
        session.device_id = device_id;
        session.account_id = login->account_id;
        session.transport_key = proof->transport_key;
        session.cookie_hash = sha256_hex(cookie);
        session.login_ms = now;
        session.expires_ms = now + options.session_lifetime_ms;
        if (!run(res, [&](StoreTransaction &tx) {
                tx.insert_session(session);
                tx.prune_sessions(session.account_id, options.sessions_per_account);
            }))
            return;
        res.set_header("set-quenlock-cookie", cookie);
        reply_json(res, 200, {{"m2", proof->m2}});
    }

    void login_changed(const httplib::Request &req, httplib::Response &res) {
        const std::string device_id = req.get_header_value("quenlock-device-id");
        bool changed = false;
        if (!run(res, [&](StoreTransaction &tx) {
                auto session = tx.session(device_id);
                if (!session) return;
                auto account = tx.account_by_id(session->account_id);
                changed = account && session->login_ms < account->login_changed_ms;
            }))
            return;
        reply_json(res, changed ? 201 : 200, Json::object());
    }

    void keep_direct(const httplib::Request &req, httplib::Response &res, const char *kind, int status) {
        auto body = json_body(req);
        if (!body || !body->is_object()) return reply_json(res, 400, {{"error", "a JSON object is required"}});
        if (!run(res, [&](StoreTransaction &tx) { tx.add_record(kind, std::nullopt, body->dump()); })) return;
        reply_json(res, status, Json::object());
    }

    void secret_message(const httplib::Request &req, httplib::Response &res) {
        auto body = json_body(req);
        if (!body || !body->is_object() || !(*body)["encryptedContent"].is_string() ||
            !(*body)["destroyOnView"].is_boolean())
            return reply_json(res, 400, {{"error", "encryptedContent and destroyOnView are required"}});
        const std::string id = random_uuid();
        Json kept{
            {"id", id}, {"encryptedContent", (*body)["encryptedContent"]}, {"destroyOnView", (*body)["destroyOnView"]}};
        if (!run(res, [&](StoreTransaction &tx) { tx.add_record("secret_message", std::nullopt, kept.dump()); }))
            return;
        reply_json(res, 201, Json(id));
    }

    // --- the envelope ---

    enum class CounterCheck { fresh, replayed };

    // How far below the highest client counter received a counter may still come. The client seals a request just
    // before sending it, but several are in flight at once and one that is slow to arrive (a connection set up
    // again, a busy machine) is overtaken by every request of the other slots meanwhile; a window as narrow as
    // the client's own (30) refused such requests. Every counter inside the window is still accepted only once.
    static constexpr int64_t kClientCounterWindow = 256;

    CounterCheck accept_counter(SessionRecord &session, int64_t counter) const {
        const int64_t highest = *std::max_element(session.received.begin(), session.received.end());
        const bool seen =
            std::find(session.received.begin(), session.received.end(), counter) != session.received.end();
        if (seen || counter <= highest - kClientCounterWindow) {
            if (!options.lenient_counters) return CounterCheck::replayed;
            if (seen) return CounterCheck::fresh;
        }
        session.received.push_back(counter);
        const int64_t floor = std::max(highest, counter) - kClientCounterWindow;
        session.received.erase(
            std::remove_if(session.received.begin(), session.received.end(), [&](int64_t c) { return c < floor; }),
            session.received.end());
        return CounterCheck::fresh;
    }

    void encrypted(const httplib::Request &req, httplib::Response &res) {
        const std::string device_id = req.get_header_value("device-id");
        const std::string sealed_headers = req.get_header_value("encrypted-headers");
        auto body = outer_body(req);
        if (!body) {
            res.status = 400;
            return log(req, 400);
        }
        int plain_status = 0;
        Reply reply;
        std::string uri, request_id, inner;
        TransportKey key;
        int64_t first_counter = 0;
        try {
            store->transact([&](StoreTransaction &tx) {
                auto session = device_id.empty() ? std::nullopt : tx.session(device_id);
                const int64_t now = now_ms();
                if (!session || session->expires_ms < now) return void(plain_status = 401);
                auto header = open_part(session->transport_key, sealed_headers, kLabelHeader, kFromClient);
                auto block = header ? parse_json(header->message, 2) : std::nullopt;
                if (!block || !block->is_object()) return void(plain_status = 401);
                auto headers = header_block(*block);
                const std::string cookie = headers["Quenlock-Cookie"];
                if (!equal_constant_time(sha256_hex(cookie), session->cookie_hash)) return void(plain_status = 401);
                if (headers.count("quenlock-device-id") && headers["quenlock-device-id"] != device_id)
                    return void(plain_status = 401);
                if (accept_counter(*session, header->counter) == CounterCheck::replayed)
                    return void(plain_status = 400);

                std::optional<Json> params;
                if (!body->ciphertext.empty()) {
                    auto part =
                        open_part(session->transport_key, body->ciphertext, body->nonce, kLabelBody, kFromClient);
                    if (!part) return void(plain_status = 400);
                    if (accept_counter(*session, part->counter) == CounterCheck::replayed)
                        return void(plain_status = 400);
                    if (!part->message.empty()) {
                        params = parse_json(part->message, kMaxJsonDepth);
                        if (!params) return void(plain_status = 400);
                    }
                }
                auto account = tx.account_by_id(session->account_id);
                if (!account) return void(plain_status = 401);

                uri = headers["uri"];
                request_id = headers["quenlock-request-id"];
                const size_t q = uri.find('?');
                Call call{tx,
                          *account,
                          *session,
                          headers["method"],
                          uri.substr(0, q),
                          q == std::string::npos ? std::map<std::string, std::string>{}
                                                 : parse_pairs(std::string_view(uri).substr(q + 1), false),
                          std::move(params),
                          headers["quenlock-client-version"],
                          request_id};
                inner = call.method + ' ' + call.path;
                reply = route_enveloped(call);
                if (!reply.plain) {
                    // Two counters for the response, taken now and stored with the request's writes, so a
                    // counter is never used twice under this key, across restarts too.
                    first_counter = session->sent_counter + 1;
                    session->sent_counter += 2;
                    key = session->transport_key;
                }
                tx.update_session_counters(*session);
            });
        } catch (const std::exception &e) {
            std::cerr << "local service: request failed: " << e.what() << '\n';
            res.status = 500;
            return log(req, 500, inner);
        }
        if (plain_status != 0 || reply.plain) {
            res.status = plain_status != 0 ? plain_status : reply.status;
            return log(req, res.status, inner);
        }
        Json sealed{{"status", std::to_string(reply.status)}, {"path", uri}};
        if (reply.echo_request_id && !request_id.empty()) sealed["quenlock-request-id"] = request_id;
        res.status = 200;
        res.set_header("encrypted-headers", seal_part(key, first_counter, kLabelHeader, kFromServer, sealed.dump()));
        res.set_content(seal_part(key, first_counter + 1, kLabelBody, kFromServer, base64_encode(reply.body)),
                        "application/json");
        log(req, reply.status, inner);
    }

    // --- downloads ---

    void public_suffixes(const httplib::Request &, httplib::Response &res) const {
        if (public_suffix_list.empty()) {
            res.status = 404;
            return;
        }
        res.set_header("Last-Modified", http_date(public_suffix_modified));
        res.set_content(public_suffix_list, "text/plain; charset=utf-8");
    }

    void favicon_archive(const httplib::Request &req, httplib::Response &res) const {
        if (favicons.bytes.empty()) {
            res.status = 404;
            return;
        }
        res.set_header("Last-Modified", http_date(favicons.modified));
        if (req.has_header("If-Modified-Since")) {
            auto since = parse_http_date(req.get_header_value("If-Modified-Since"));
            if (since && favicons.modified <= *since) {
                res.status = 304;
                return;
            }
        }
        res.set_content(favicons.bytes, "application/zip");
    }

    static void social_gif_file(const httplib::Request &req, httplib::Response &res) {
        auto gif = social_gif(req.matches[1].str());
        if (!gif) {
            res.status = 404;
            return;
        }
        res.set_content(*gif, "image/gif");
    }

    void signed_update_feed(const httplib::Request &, httplib::Response &res) const {
        if (!update_feed) {
            res.status = 404;
            return;
        }
        res.set_content(update_feed->body, "application/json");
    }

    void routes() {
        BoundedServer &s = *server;
        using Req = const httplib::Request &;
        using Res = httplib::Response &;
        auto logged = [this](auto handler) {
            return [this, handler](Req req, Res res) {
                handler(req, res);
                log(req, res.status == -1 ? 200 : res.status);
            };
        };
        s.post("/user/create", logged([this](Req q, Res r) { create_user(q, r); }));
        s.post("/user/login/initialise", logged([this](Req q, Res r) { login_initialise(q, r); }));
        s.post("/user/login/evidence", logged([this](Req q, Res r) { login_evidence(q, r); }));
        s.Get("/user/loginChanged", logged([this](Req q, Res r) { login_changed(q, r); }));
        s.post("/feedback/limited", logged([this](Req q, Res r) { keep_direct(q, r, "feedback", 200); }));
        s.post("/events/add_unauth", logged([this](Req q, Res r) { keep_direct(q, r, "event", 200); }));
        s.post("/analytics/noauth", logged([this](Req q, Res r) { keep_direct(q, r, "analytics", 200); }));
        s.Get("/training/exceptions", logged([](Req, Res r) { reply_json(r, 200, Json::object()); }));
        s.Get("/training/weights", logged([](Req, Res r) { reply_json(r, 200, Json::object()); }));
        s.post("/training/add", logged([this](Req q, Res r) { keep_direct(q, r, "training", 200); }));
        s.post("/secretmessage", logged([this](Req q, Res r) { secret_message(q, r); }));
        s.post("/encrypted", [this](Req q, Res r) { encrypted(q, r); });
        s.Get("/list/public_suffix_list.dat", logged([this](Req q, Res r) { public_suffixes(q, r); }));
        s.Get("/favicons/v1.4/favicons.zip", logged([this](Req q, Res r) { favicon_archive(q, r); }));
        s.Get("/update/feed", logged([this](Req q, Res r) { signed_update_feed(q, r); }));
        s.Get(R"(/static/images/social-gifs/([A-Za-z]{1,64}\.gif))",
              logged([](Req q, Res r) { social_gif_file(q, r); }));
    }
};

LocalService::LocalService(ServiceOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
    if (impl_->options.data_dir.empty()) impl_->options.data_dir = default_data_dir();
}

LocalService::~LocalService() {
    stop();
}

void LocalService::start() {
    if (sodium_init() < 0) throw std::runtime_error("cannot start libsodium");
    Impl &s = *impl_;
    s.prepare_folder();
    ServerLimits limits;
    limits.max_body_bytes = s.options.max_body_bytes;
    limits.handshake_ms = s.options.handshake_ms;
    limits.head_ms = s.options.request_head_ms;
    limits.workers = static_cast<size_t>(std::max(1, s.options.threads));
    s.server = std::make_unique<BoundedServer>(s.certificates.leaf_file, s.certificates.key_file, limits);
    if (!s.server->is_valid()) throw std::runtime_error("cannot load the service certificate");
    const int threads = std::max(1, s.options.threads);
    s.server->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    s.routes();
    s.port = s.server->bind_loopback(s.options.port);
    if (s.port <= 0) throw std::runtime_error("cannot listen on 127.0.0.1");
    s.write_service_file();
    s.thread = std::thread([&s] { s.server->listen_after_bind(); });
    for (int i = 0; i < 10000 && !s.server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LocalService::stop() {
    Impl &s = *impl_;
    if (s.thread.joinable()) {
        s.server->shutdown();
        s.thread.join();
    }
}

int LocalService::port() const {
    return impl_->port;
}

std::string LocalService::root() const {
    return "https://127.0.0.1:" + std::to_string(impl_->port);
}

const ServiceCertificates &LocalService::certificates() const {
    return impl_->certificates;
}

}  // namespace localservice
