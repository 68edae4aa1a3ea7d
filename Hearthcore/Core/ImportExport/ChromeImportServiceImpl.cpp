#include <fcntl.h>
#include <sodium.h>
#include <sqlcipher/sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "Core/Foundation/Log.h"
#include "Core/Foundation/Queue.h"
#include "Core/Foundation/StringHelpers.h"
#include "Core/ImportExport/ChromeImportService.h"
#include "Core/Model/CreditCardType.h"
#include "Platform/SecretServiceKeychain.h"
#include "Platform/XdgPaths.h"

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

// A private copy of the profile's database `name`, opened read-only; false when there is none to read.
bool openCopy(const std::string &profileFile, const PrivateFolder &folder, const std::string &copyName, Database &out) {
    if (folder.path().empty()) {
        QL_LOG_INFO("Could not import from Chrome, db does not exist.");
        return false;
    }
    std::string copy = folder.path() + "/" + copyName;
    std::string error;
    uint64_t bytes = 0;
    if (!copyFile(profileFile, copy, bytes, error)) {
        std::printf("Could not copy db: %s\n", error.c_str());
        return false;
    }
    if (sqlite3_open_v2(copy.c_str(), &out.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        QL_LOG_ERROR("Error opening db: {}", out.db ? sqlite3_errmsg(out.db) : "out of memory");
        return false;
    }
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
    return true;
}

// True, with the reason logged, when the query ended at its work limit: nothing of that database is taken then.
bool stoppedAtLimit(int lastStep) {
    if (lastStep != SQLITE_INTERRUPT) return false;
    QL_LOG_ERROR("Chrome db takes more work to read than its size allows, not read");
    return true;
}

bool prepare(const Database &db, const char *query, Statement &out) {
    if (sqlite3_prepare_v2(db.db, query, -1, &out.stmt, nullptr) != SQLITE_OK) {
        QL_LOG_ERROR("Error executing query: {}", sqlite3_errmsg(db.db));
        return false;
    }
    return true;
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

    // A value with its three version bytes: "v10" under the fixed password, anything else under the keyring's.
    std::optional<std::string> decrypt(const void *bytes, int size) const {
        if (bytes == nullptr || size <= 3) return std::nullopt;
        const auto *data = static_cast<const unsigned char *>(bytes);
        std::string password;
        if (std::memcmp(data, "v10", 3) == 0) {
            password = kBasicStorePassword;
        } else if (keyringPassword_) {
            password.assign(keyringPassword_->data(), keyringPassword_->size());
        } else {
            return std::nullopt;
        }
        size_t length = static_cast<size_t>(size) - 3;
        std::string encoded(sodium_base64_ENCODED_LEN(length, sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(encoded.data(), encoded.size(), data + 3, length, sodium_base64_VARIANT_ORIGINAL);
        encoded.resize(std::strlen(encoded.c_str()));
        Result<std::string> text = encryption_.chromeDecrypt(password, encoded, kLinuxIterations);
        wipe(password);
        if (text.hasError()) return std::nullopt;
        return text.value();
    }

private:
    EncryptionService &encryption_;
    const SecretString *keyringPassword_;
};

std::vector<UnimportedItemPtr> readLogins(const std::string &file, const PrivateFolder &folder,
                                          const ValueDecrypter &decrypter, HostResolverService &hosts) {
    std::vector<UnimportedItemPtr> rows;
    Database db;
    if (!openCopy(file, folder, "logins.db", db)) return rows;
    Statement st;
    if (!prepare(db,
                 "SELECT origin_url, username_value, password_value, signon_realm FROM logins WHERE "
                 "blacklisted_by_user == 0",
                 st))
        return rows;
    int step = SQLITE_DONE;
    while ((step = sqlite3_step(st.stmt)) == SQLITE_ROW) {
        auto address = columnText(st.stmt, 0);
        auto username = columnText(st.stmt, 1);
        auto realm = columnText(st.stmt, 3);
        std::optional<std::string> password;
        if (address && username && realm) {
            password = decrypter.decrypt(sqlite3_column_blob(st.stmt, 2), sqlite3_column_bytes(st.stmt, 2));
        }
        if (!password) {
            QL_LOG_WARNING("Error retrieving login item from Chrome.");
            continue;
        }
        std::string name = capitalized(hosts.getNameOfTopLevelHost(*realm).value_or(*realm));
        rows.push_back(UnimportedItem::login(std::move(name), *username, address, std::string(), *password,
                                             std::nullopt, ImportSource::Chrome, false));
        wipe(*password);
    }
    if (stoppedAtLimit(step)) rows.clear();
    return rows;
}

std::vector<UnimportedItemPtr> readCards(const std::string &file, const PrivateFolder &folder,
                                         const ValueDecrypter &decrypter) {
    std::vector<UnimportedItemPtr> rows;
    Database db;
    if (!openCopy(file, folder, "cards.db", db)) return rows;
    Statement st;
    if (!prepare(db, "SELECT name_on_card, expiration_month, expiration_year, card_number_encrypted FROM credit_cards",
                 st))
        return rows;
    int step = SQLITE_DONE;
    while ((step = sqlite3_step(st.stmt)) == SQLITE_ROW) {
        auto holder = columnText(st.stmt, 0);
        std::optional<std::string> decrypted;
        if (holder) decrypted = decrypter.decrypt(sqlite3_column_blob(st.stmt, 3), sqlite3_column_bytes(st.stmt, 3));
        if (!decrypted) {
            QL_LOG_WARNING("Error retrieving CC item from Chrome.");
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
        rows.push_back(UnimportedItem::card(std::move(name), *holder, number, year, month, std::string(), std::string(),
                                            std::string(), std::string(), type, std::string(), ImportSource::Chrome,
                                            false));
        wipe(number);
    }
    if (stoppedAtLimit(step)) rows.clear();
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
        auto l = readLogins(profile + "/" + kLoginsDbPath, folder, decrypter, hosts);
        auto c = readCards(profile + "/" + kCreditCardsDbPath, folder, decrypter);
        logins.insert(logins.end(), l.begin(), l.end());
        cards.insert(cards.end(), c.begin(), c.end());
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
