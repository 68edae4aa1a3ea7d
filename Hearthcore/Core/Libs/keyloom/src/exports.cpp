// The exported C functions of the crypto core. Each reads its arguments, calls its body and builds the result.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include "keyloom.h"
#include "lib_helpers.h"
#include "storage.h"
#include "utils.h"

using namespace keyloom;

namespace {
std::string_view arg(const char *s) { return s == nullptr ? std::string_view() : std::string_view(s); }
}  // namespace

extern "C" {

// ---- process and results ----

void initialise_library(void) {
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0) {
            // libsodium could not start (no random source); the functions below would be unsafe to run.
            std::abort();
        }
        // OpenSSL 3 is thread-safe by itself; its old locking callbacks do nothing, so none are installed.
        OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
        OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    });
}

void free_string(char *body) {
    if (body == nullptr) return;
    body[0] = '\0';
    std::free(body);
}

ExternalResult check_initialised(void) {
    bool open = unencrypted_keyring().with([](std::optional<UnencryptedKeyRing> &k) {
        if (!k) return false;
        UnencryptedKeyRing copy = *k;  // copy is wiped when it leaves scope
        return true;
    });
    return make_result(open ? 200 : 403, "");
}

// ---- keyring and key derivation ----

ExternalResult generate_keys(const char *passphrase, const char *secondary_password, int32_t opslimit,
                             int32_t memlimit) {
    return external_wrapper(generate_keys_impl(arg(passphrase), arg(secondary_password), opslimit, memlimit));
}

ExternalResult verify_passphrase(const char *keyring_json, const char *passphrase, const char *secondary_password) {
    return external_wrapper(verify_passphrase_impl(arg(keyring_json), arg(passphrase), arg(secondary_password)));
}

ExternalResult change_passphrase(const char *keyring_json, const char *passphrase, const char *secondary_password,
                                 const char *new_passphrase, const char *new_secondary_password, int32_t opslimit,
                                 int32_t memlimit) {
    return external_wrapper(change_passphrase_impl(arg(keyring_json), arg(passphrase), arg(secondary_password),
                                                   arg(new_passphrase), arg(new_secondary_password), opslimit,
                                                   memlimit));
}

}  // extern "C"
