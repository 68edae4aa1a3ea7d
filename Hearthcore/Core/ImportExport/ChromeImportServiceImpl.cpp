#include <fcntl.h>
#include <sqlcipher/sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "Hearthcore/Core/Foundation/Base64.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Foundation/StringHelpers.h"
#include "Hearthcore/Core/ImportExport/ChromeImportService.h"
#include "Hearthcore/Core/Model/CreditCardType.h"
#include "Hearthcore/Core/Platform/SecretServiceKeychain.h"
#include "Hearthcore/Core/Platform/XdgPaths.h"

namespace hearthcore {

const std::vector<ChromeBrowser> &ChromeBrowser::all() {
    static const std::vector<ChromeBrowser> browsers = {
        {"google-chrome", "Chrome Safe Storage", "chrome"},
        {"chromium", "Chromium Safe Storage", "chromium"},
    };
    return browsers;
}

namespace {

constexpr const char *kBasicStorePassword = "peanuts";  // Chrome's key for "v10" values on Linux
constexpr int kLinuxIterations = 1;

// The work one query of a database may take, in SQLite's virtual machine steps: many times what reading every
// row of a file of its size costs, so a file of the browser's never comes near it. A view or virtual table in
// place of the browser's table can make rows without end (a recursive view never finishes); the limit stops it.
constexpr uint64_t kStepsPerByte = 64;
constexpr uint64_t kMinimumSteps = 100'000;
constexpr int kStepsPerCheck = 1000;

// A folder of our own for the copies of one request, removed with them on every path.
class PrivateFolder {
public:
    PrivateFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quenlock-chrome-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~PrivateFolder() {
        if (path_.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        if (ec) QL_LOG_WARNING("Could not delete temp copy of db: {}", ec.message());
    }
    PrivateFolder(const PrivateFolder &) = delete;
    PrivateFolder &operator=(const PrivateFolder &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Copies `source` to the new file `target` (created 0600, refused if anything is there already, links not
// followed), counting its bytes in `copied`. False, with the reason in `error`, when the source is missing, not a
// regular file or too large.
bool copyFile(const std::string &source, const std::string &target, uint64_t &copied, std::string &error) {
    Fd in{::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (in.fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "not a regular file";
        return false;
    }
    if (static_cast<uint64_t>(st.st_size) > ChromeImportServiceImpl::kMaxDatabaseBytes) {
        error = "larger than the import takes";
        return false;
    }
    Fd out{::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (out.fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    char buffer[64 * 1024];
    copied = 0;
    while (true) {
        ssize_t r = ::read(in.fd, buffer, sizeof buffer);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (r == 0) break;
        copied += static_cast<uint64_t>(r);
        if (copied > ChromeImportServiceImpl::kMaxDatabaseBytes) {
            error = "larger than the import takes";
            return false;
        }
        for (ssize_t done = 0; done < r;) {
            ssize_t w = ::write(out.fd, buffer + done, static_cast<size_t>(r - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                error = std::strerror(errno);
                return false;
            }
            done += w;
        }
    }
    return true;
}

struct Database {
    sqlite3 *db = nullptr;
    uint64_t checksLeft = 0;  // of kStepsPerCheck steps, for the query running now
    ~Database() {
        if (db && sqlite3_close_v2(db) != SQLITE_OK) QL_LOG_WARNING("error closing db");
    }
};
struct Statement {
    sqlite3_stmt *stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

// What one of a profile's databases is called in errors ("Chrome's saved logins").
struct Source {
    std::string file;  // the database in the profile
    std::string what;
};

SharedError failure(const Source &source, std::string_view problem, std::string_view cause) {
    std::string message = source.what + " " + std::string(problem);
    if (!cause.empty()) message += ": " + std::string(cause);
    QL_LOG_ERROR("Chrome import: {}", message);
    return SharedError::generalError(message);
}

// The failure SQLite reports for the database, by its kind: damaged, locked, or of a form we do not know.
SharedError sqliteFailure(const Source &source, sqlite3 *db, int code) {
    const char *message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    switch (code & 0xff) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
        case SQLITE_FORMAT:
        case SQLITE_RANGE:
            return failure(source, "are damaged", message);
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return failure(source, "are locked by another program; close the browser and try again", message);
        case SQLITE_ERROR:
        case SQLITE_SCHEMA:
        case SQLITE_MISMATCH:
            return failure(source, "are in a form this import does not know", message);
        case SQLITE_INTERRUPT:
            return failure(source, "are damaged", "reading them takes more work than their size allows");
        default:
            return failure(source, "cannot be read", message);
    }
}

// A private copy of the profile's database, with its write-ahead log and rollback journal where they exist (the
// rows a running browser wrote last may be in them), opened read-write so that SQLite can bring them in; the
// copy is ours, the profile's files are never written. Nothing, and no error, when the profile has no such
// database.
std::optional<SharedError> openCopy(const Source &source, const PrivateFolder &folder, const std::string &copyName,
                                    bool &present, Database &out) {
    present = false;
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(source.file, ec))) return std::nullopt;
    present = true;
    if (folder.path().empty()) return failure(source, "cannot be read", "no private folder for the copy");
    std::string copy = folder.path() + "/" + copyName;
    std::string error;
    uint64_t bytes = 0;
    if (!copyFile(source.file, copy, bytes, error)) return failure(source, "cannot be read", error);
    for (const char *companion : {"-wal", "-journal"}) {
        std::string file = source.file + companion;
        if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) continue;
        uint64_t more = 0;
        if (!copyFile(file, copy + companion, more, error)) return failure(source, "cannot be read", error);
        bytes += more;
    }
    int opened = sqlite3_open_v2(copy.c_str(), &out.db, SQLITE_OPEN_READWRITE, nullptr);
    if (opened != SQLITE_OK) return sqliteFailure(source, out.db, opened);
    out.checksLeft = (kMinimumSteps + kStepsPerByte * bytes) / kStepsPerCheck;
    sqlite3_progress_handler(
        out.db, kStepsPerCheck,
        [](void *left) {
            auto &checks = *static_cast<uint64_t *>(left);
            if (checks == 0) return 1;  // interrupts the query
            --checks;
            return 0;
        },
        &out.checksLeft);
    return std::nullopt;
}

std::optional<SharedError> prepare(const Source &source, const Database &db, const char *query, Statement &out) {
    int prepared = sqlite3_prepare_v2(db.db, query, -1, &out.stmt, nullptr);
    if (prepared != SQLITE_OK) return sqliteFailure(source, db.db, prepared);
    return std::nullopt;
}

std::optional<std::string> columnText(sqlite3_stmt *stmt, int column) {
    const unsigned char *text = sqlite3_column_text(stmt, column);
    if (text == nullptr) return std::nullopt;
    return std::string(reinterpret_cast<const char *>(text), static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
}

// Every word (delimited by spaces, tabs and line ends) with its first character upper-cased and the rest
// lower-cased.
std::string capitalized(const std::string &text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find_first_of(" \t\r\n", i);
        if (end == std::string::npos) end = text.size();
        std::string word = strings::lowercased(std::string_view(text).substr(i, end - i));
        out += strings::capitalizingFirstLetter(word);
        if (end < text.size()) out.push_back(text[end]);
        i = end + 1;
    }
    return out;
}

class ValueDecrypter {
public:
    ValueDecrypter(EncryptionService &encryption, const SecretString *keyringPassword)
        : encryption_(encryption), keyringPassword_(keyringPassword) {}

    // A value with its three version bytes: "v10" under the fixed password, anything else under the keyring's;
    // `keyless` is set when the keyring holds no password for it.
    std::optional<std::string> decrypt(const void *bytes, int size, bool &keyless) const {
        if (bytes == nullptr || size <= 3) return std::nullopt;
        const auto *data = static_cast<const unsigned char *>(bytes);
        std::string password;
        if (std::memcmp(data, "v10", 3) == 0) {
            password = kBasicStorePassword;
        } else if (keyringPassword_) {
            password.assign(keyringPassword_->data(), keyringPassword_->size());
        } else {
            keyless = true;
            return std::nullopt;
        }
        size_t length = static_cast<size_t>(size) - 3;
        const std::string encoded = base64::encode(data + 3, length);
        Result<std::string> text = encryption_.chromeDecrypt(password, encoded, kLinuxIterations);
        wipe(password);
        if (text.hasError()) return std::nullopt;
        // Copied once at its size, and the decrypted text wiped where it stands.
        std::string &&plain = std::move(text).value();
        std::optional<std::string> out(plain);
        wipe(plain);
        return out;
    }

private:
    EncryptionService &encryption_;
    const SecretString *keyringPassword_;
};

// The values of a database that could not be decrypted: an error that counts them and says why, since a
// user's secrets must never be dropped quietly.
struct Undecrypted {
    size_t count = 0;
    size_t keyless = 0;
    void add(bool withoutKey) {
        ++count;
        if (withoutKey) ++keyless;
    }
    std::optional<SharedError> failure(const Source &source, size_t rows) const {
        if (count == 0) return std::nullopt;
        std::string counted = std::to_string(count) + " of " + std::to_string(rows);
        if (keyless == count) {
            return hearthcore::failure(source, "cannot be decrypted",
                                       counted +
                                           " are locked with a storage password that the Secret Service "
                                           "does not hold");
        }
        return hearthcore::failure(source, "cannot be decrypted",
                                   counted +
                                       " do not open with the browser's storage password (a wrong key, or "
                                       "a form this import does not know)");
    }
};

// The end of a query's rows: done, or the error that stopped it (nothing read from that database counts then).
std::optional<SharedError> finished(const Source &source, const Database &db, int step) {
    if (step == SQLITE_DONE) return std::nullopt;
    return sqliteFailure(source, db.db, step);
}

Result<std::vector<UnimportedItemPtr>> readLogins(const Source &source, const PrivateFolder &folder,
                                                  const ValueDecrypter &decrypter, HostResolverService &hosts) {
    std::vector<UnimportedItemPtr> rows;
    Database db;
    bool present = false;
    if (auto error = openCopy(source, folder, "logins.db", present, db)) return *error;
    if (!present) return rows;
    Statement st;
    if (auto error = prepare(source, db,
                             "SELECT origin_url, username_value, password_value, signon_realm FROM logins WHERE "
                             "blacklisted_by_user == 0",
                             st))
        return *error;
    int step = SQLITE_DONE;
    size_t seen = 0;
    Undecrypted undecrypted;
    while ((step = sqlite3_step(st.stmt)) == SQLITE_ROW) {
        ++seen;
        if (sqlite3_column_bytes(st.stmt, 2) == 0) {
            // A login with no password value holds no secret to lose.
            QL_LOG_WARNING("Error retrieving login item from Chrome.");
            continue;
        }
        bool keyless = false;
        auto password = decrypter.decrypt(sqlite3_column_blob(st.stmt, 2), sqlite3_column_bytes(st.stmt, 2), keyless);
        if (!password) {
            QL_LOG_WARNING("Error retrieving login item from Chrome.");
            undecrypted.add(keyless);
            continue;
        }
        // A password is never dropped for what is missing around it: a login saved without a user name (the
        // browser stores NULL there) has an empty one; without its realm, it is named after its address.
        auto address = columnText(st.stmt, 0);
        auto username = columnText(st.stmt, 1);
        auto realm = columnText(st.stmt, 3);
        const std::string site = realm ? *realm : address.value_or(std::string());
        std::string name = capitalized(hosts.getNameOfTopLevelHost(site).value_or(site));
        rows.push_back(UnimportedItem::login(std::move(name), username.value_or(std::string()), address, std::string(),
                                             std::move(*password), std::nullopt, ImportSource::Chrome, false));
        wipe(*password);
    }
    if (auto error = finished(source, db, step)) return *error;
    if (auto error = undecrypted.failure(source, seen)) return *error;
    return rows;
}

Result<std::vector<UnimportedItemPtr>> readCards(const Source &source, const PrivateFolder &folder,
                                                 const ValueDecrypter &decrypter) {
    std::vector<UnimportedItemPtr> rows;
    Database db;
    bool present = false;
    if (auto error = openCopy(source, folder, "cards.db", present, db)) return *error;
    if (!present) return rows;
    Statement st;
    if (auto error = prepare(source, db,
                             "SELECT name_on_card, expiration_month, expiration_year, card_number_encrypted FROM "
                             "credit_cards",
                             st))
        return *error;
    int step = SQLITE_DONE;
    size_t seen = 0;
    Undecrypted undecrypted;
    while ((step = sqlite3_step(st.stmt)) == SQLITE_ROW) {
        ++seen;
        if (sqlite3_column_bytes(st.stmt, 3) == 0) {
            QL_LOG_WARNING("Error retrieving CC item from Chrome.");
            continue;
        }
        // A card saved without the holder's name (NULL) keeps its number, with an empty holder.
        auto holder = columnText(st.stmt, 0);
        bool keyless = false;
        auto decrypted = decrypter.decrypt(sqlite3_column_blob(st.stmt, 3), sqlite3_column_bytes(st.stmt, 3), keyless);
        if (!decrypted) {
            QL_LOG_WARNING("Error retrieving CC item from Chrome.");
            undecrypted.add(keyless);
            continue;
        }
        int64_t month = sqlite3_column_int(st.stmt, 1);
        int64_t year = sqlite3_column_int(st.stmt, 2);
        // Without white space: the tab and the space separators (Zs).
        std::string number;
        number.reserve(decrypted->size());
        for (size_t i = 0; i < decrypted->size();) {
            unsigned char c = static_cast<unsigned char>((*decrypted)[i]);
            size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            std::string_view ch = std::string_view(*decrypted).substr(i, len);
            bool space = ch == " " || ch == "\t" || ch == "\xC2\xA0" || ch == "\xE1\x9A\x80" || ch == "\xE3\x80\x80" ||
                         ch == "\xE2\x80\xAF" || ch == "\xE2\x81\x9F" ||
                         (ch.size() == 3 && ch[0] == '\xE2' && ch[1] == '\x80' &&
                          static_cast<unsigned char>(ch[2]) >= 0x80 && static_cast<unsigned char>(ch[2]) <= 0x8A);
            if (!space) number.append(ch);
            i += len;
        }
        wipe(*decrypted);
        std::string type(creditcard::rawValue(creditcard::getCardType(number)));
        std::string name = type + " " + strings::substringTo(number, 4);
        rows.push_back(UnimportedItem::card(std::move(name), holder.value_or(std::string()), number, year, month,
                                            std::string(), std::string(), std::string(), std::string(), type,
                                            std::string(), ImportSource::Chrome, false));
        wipe(number);
    }
    if (auto error = finished(source, db, step)) return *error;
    if (auto error = undecrypted.failure(source, seen)) return *error;
    return rows;
}

}  // namespace

KeychainStatus ChromeImportServiceImpl::secretServicePassword(const ChromeBrowser &browser, SecretString &password) {
    std::vector<secretservice::ItemInfo> items;
    const std::map<std::string, std::string> match = {{"application", browser.application}};
    KeychainStatus status = secretservice::findItems(match, false, 16, items);
    if (status != KeychainStatus::success) return status;
    // The item labelled as the browser labels it, else the first with its attribute.
    const secretservice::ItemInfo *chosen = &items.front();
    for (const auto &item : items) {
        if (item.label == browser.safeStorageLabel) chosen = &item;
    }
    return secretservice::readSecret(match, chosen->path, password);
}

ChromeImportServiceImpl::ChromeImportServiceImpl(std::shared_ptr<VaultItemFactoryService> vaultItemFactoryService,
                                                 std::shared_ptr<VaultItemStore> vaultService,
                                                 std::shared_ptr<EncryptionService> encryptionService,
                                                 std::shared_ptr<HostResolverService> hostResolverService,
                                                 std::optional<std::string> configRoot, SafeStorage safeStorage)
    : vaultItemFactoryService_(std::move(vaultItemFactoryService)),
      vaultService_(std::move(vaultService)),
      encryptionService_(std::move(encryptionService)),
      hostResolverService_(std::move(hostResolverService)),
      configRoot_(configRoot ? *configRoot : xdg::configHome().string()),
      safeStorage_(safeStorage ? std::move(safeStorage) : SafeStorage(&secretServicePassword)) {
    UnimportedItem::registerClass();
}

Result<std::vector<UnimportedItemPtr>> ChromeImportServiceImpl::readAll(const std::string &configRoot,
                                                                        const SafeStorage &safeStorage,
                                                                        EncryptionService &encryption,
                                                                        HostResolverService &hosts) {
    std::vector<UnimportedItemPtr> logins, cards;
    for (const auto &browser : ChromeBrowser::all()) {
        std::string profile = configRoot + "/" + browser.folder;
        std::error_code ec;
        if (!std::filesystem::is_directory(profile + "/Default", ec)) continue;
        SecretString password;
        KeychainStatus status = safeStorage(browser, password);
        if (status == KeychainStatus::itemNotFound) {
            QL_LOG_WARNING("Cannot find {} password, maybe Chrome isn't installed?", browser.safeStorageLabel);
        } else if (status != KeychainStatus::success) {
            return SharedError::generalError(std::string("Cannot access Chrome Safe Storage password"));
        }
        ValueDecrypter decrypter(encryption, status == KeychainStatus::success ? &password : nullptr);
        PrivateFolder folder;
        std::string name = browser.safeStorageLabel.substr(0, browser.safeStorageLabel.find(' '));
        auto l = readLogins({profile + "/" + kLoginsDbPath, name + "'s saved logins"}, folder, decrypter, hosts);
        if (l.hasError()) return l.error();
        auto c = readCards({profile + "/" + kCreditCardsDbPath, name + "'s saved cards"}, folder, decrypter);
        if (c.hasError()) return c.error();
        logins.insert(logins.end(), l.value().begin(), l.value().end());
        cards.insert(cards.end(), c.value().begin(), c.value().end());
    }
    logins.insert(logins.end(), cards.begin(), cards.end());
    return logins;
}

Future<std::vector<UnimportedItemPtr>> ChromeImportServiceImpl::getUnimportedItems(const std::any &) {
    Promise<std::vector<UnimportedItemPtr>> promise;
    // The request holds what it reads through, so it may outlive the service.
    Queue::background()->async([promise, configRoot = configRoot_, safeStorage = safeStorage_,
                                encryption = encryptionService_, hosts = hostResolverService_]() mutable {
        promise.complete(readAll(configRoot, safeStorage, *encryption, *hosts));
    });
    return promise.future();
}

Future<std::optional<std::vector<VaultItemPtr>>> ChromeImportServiceImpl::importItems(
    const std::vector<UnimportedItemPtr> &rows) {
    return importIntoMainVault(rows, *vaultService_, ImportSource::Chrome, vaultItemFactoryService_);
}

}  // namespace hearthcore
