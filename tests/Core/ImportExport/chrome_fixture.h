// Chrome profiles made by the tests: "Login Data" and "Web Data" SQLite files whose values the test encrypts
// the way Chrome does on Linux (a version prefix, AES-128-CBC under a key from one PBKDF2-SHA1 round of the
// storage password with the salt "saltysalt", and an IV of 16 spaces).
#pragma once

#include <openssl/evp.h>
#include <sqlcipher/sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace hearthcore::testing {

inline std::string chromeEncrypt(const std::string &version, const std::string &password, const std::string &plain) {
    unsigned char key[16];
    PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()),
                           reinterpret_cast<const unsigned char *>("saltysalt"), 9, 1, sizeof key, key);
    unsigned char iv[16];
    std::memset(iv, ' ', sizeof iv);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    std::vector<unsigned char> out(plain.size() + 32);
    int n = 0, m = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv);
    EVP_EncryptUpdate(ctx, out.data(), &n, reinterpret_cast<const unsigned char *>(plain.data()),
                      static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    return version + std::string(reinterpret_cast<const char *>(out.data()), static_cast<size_t>(n + m));
}

class ChromeDatabase {
public:
    ChromeDatabase(const std::filesystem::path &file, const char *schema) {
        std::filesystem::create_directories(file.parent_path());
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open");
        exec(schema);
    }
    ~ChromeDatabase() { sqlite3_close(db_); }
    void exec(const char *sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }
    // Binds the values in order: texts, blobs (std::vector<char> is a blob), integers and nulls.
    struct Blob {
        std::string bytes;
    };
    struct Null {};
    template <class... Values>
    void insert(const char *sql, const Values &...values) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
        int i = 0;
        (bind(st, ++i, values), ...);
        if (sqlite3_step(st) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
        sqlite3_finalize(st);
    }

private:
    static void bind(sqlite3_stmt *st, int i, const std::string &text) {
        sqlite3_bind_text(st, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    static void bind(sqlite3_stmt *st, int i, const char *text) {
        sqlite3_bind_text(st, i, text, -1, SQLITE_TRANSIENT);
    }
    static void bind(sqlite3_stmt *st, int i, const Blob &blob) {
        sqlite3_bind_blob(st, i, blob.bytes.data(), static_cast<int>(blob.bytes.size()), SQLITE_TRANSIENT);
    }
    static void bind(sqlite3_stmt *st, int i, int value) { sqlite3_bind_int(st, i, value); }
    static void bind(sqlite3_stmt *st, int i, Null) { sqlite3_bind_null(st, i); }
    sqlite3 *db_ = nullptr;
};

inline constexpr const char *kLoginsSchema =
    "CREATE TABLE logins (origin_url VARCHAR NOT NULL, username_value VARCHAR, password_value BLOB, "
    "signon_realm VARCHAR NOT NULL, blacklisted_by_user INTEGER NOT NULL)";
inline constexpr const char *kCardsSchema =
    "CREATE TABLE credit_cards (guid VARCHAR PRIMARY KEY, name_on_card VARCHAR, expiration_month INTEGER, "
    "expiration_year INTEGER, card_number_encrypted BLOB)";
inline constexpr const char *kInsertLogin =
    "INSERT INTO logins (origin_url, username_value, password_value, signon_realm, blacklisted_by_user) "
    "VALUES (?, ?, ?, ?, ?)";
inline constexpr const char *kInsertCard =
    "INSERT INTO credit_cards (guid, name_on_card, expiration_month, expiration_year, card_number_encrypted) "
    "VALUES (?, ?, ?, ?, ?)";

}  // namespace hearthcore::testing
