// The exported C functions of the crypto core. Each reads its arguments, calls its body and builds the result.
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>

#include "item_encryption.h"
#include "json.h"
#include "keyloom.h"
#include "keyring_state.h"
#include "lib_helpers.h"
#include "otp.h"
#include "password_generators.h"
#include "public_suffix.h"
#include "storage.h"
#include "strength.h"
#include "transport.h"
#include "utils.h"

using namespace keyloom;

namespace {
std::string_view arg(const char *s) {
    return s == nullptr ? std::string_view() : std::string_view(s);
}
std::string_view arg(const char *s, size_t length) {
    return s == nullptr ? std::string_view() : std::string_view(s, length);
}

}  // namespace

extern "C" {

// ---- process and results ----

void initialise_library(void) noexcept {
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

void free_string(char *body) noexcept {
    if (body == nullptr) return;
    // The whole text, not only its first byte: a body may hold a key, a password or a decrypted item.
    sodium_memzero(body, std::strlen(body));
    std::free(body);
}

ExternalResult check_initialised(void) noexcept {
    return guarded([&] {
        bool open = unencrypted_keyring().with([](std::optional<UnencryptedKeyRing> &k) {
            if (!k) return false;
            UnencryptedKeyRing copy = *k;  // copy is wiped when it leaves scope
            return true;
        });
        return make_result(open ? 200 : 403, "");
    });
}

// ---- keyring and key derivation ----

ExternalResult generate_keys(const char *passphrase, const char *secondary_password, int32_t opslimit,
                             int32_t memlimit) noexcept {
    return guarded([&] {
        return external_wrapper(generate_keys_impl(arg(passphrase), arg(secondary_password), opslimit, memlimit));
    });
}

ExternalResult verify_passphrase(const char *keyring_json, const char *passphrase,
                                 const char *secondary_password) noexcept {
    return guarded([&] {
        return external_wrapper(verify_passphrase_impl(arg(keyring_json), arg(passphrase), arg(secondary_password)));
    });
}

ExternalResult change_passphrase(const char *keyring_json, const char *passphrase, const char *secondary_password,
                                 const char *new_passphrase, const char *new_secondary_password, int32_t opslimit,
                                 int32_t memlimit) noexcept {
    return guarded([&] {
        return external_wrapper(change_passphrase_impl(arg(keyring_json), arg(passphrase), arg(secondary_password),
                                                       arg(new_passphrase), arg(new_secondary_password), opslimit,
                                                       memlimit));
    });
}

// ---- open keyring and timeout ----

ExternalResult init(const char *keyring_json, const char *passphrase, const char *secondary_password) noexcept {
    return guarded(
        [&] { return external_wrapper(init_impl(arg(keyring_json), arg(passphrase), arg(secondary_password))); });
}

ExternalResult change_keyring_timeout(int32_t seconds) noexcept {
    return guarded([&] { return make_result(change_keyring_timeout_impl(seconds) ? 200 : 403, ""); });
}

ExternalResult wipe_keyring(void) noexcept {
    return guarded([&] {
        keyloom::wipe_keyring();
        keyloom::forget_transport_key();
        return make_result(200, "");
    });
}

void update_vault_lock_callback(VaultLockCallback callback) noexcept {
    set_vault_lock_callback(callback);
}

// ---- item encryption ----

ExternalResult encrypt_data(const char *plain_text, const char *key_generator) noexcept {
    return guarded([&] { return encrypt_data_result(arg(plain_text), arg(key_generator)); });
}

ExternalResult decrypt_data(const char *ciphertext_json, const char *key_generator) noexcept {
    return guarded([&] { return decrypt_data_result(arg(ciphertext_json), arg(key_generator)); });
}

ExternalResult decrypt_data_of_length(const char *ciphertext_json, size_t ciphertext_length, const char *key_generator,
                                      size_t key_generator_length) noexcept {
    return guarded([&] {
        return decrypt_data_result(arg(ciphertext_json, ciphertext_length), arg(key_generator, key_generator_length));
    });
}

ExternalResult decrypt_data_into(const char *ciphertext_json, size_t ciphertext_length, const char *key_generator,
                                 size_t key_generator_length, uint8_t *plain, size_t capacity,
                                 size_t *plain_length) noexcept {
    size_t ignored = 0;
    size_t &length = plain_length == nullptr ? ignored : *plain_length;
    length = 0;
    return guarded([&] {
        return decrypt_data_into_result(arg(ciphertext_json, ciphertext_length),
                                        arg(key_generator, key_generator_length), plain,
                                        plain == nullptr ? 0 : capacity, length);
    });
}

// ---- transport messages ----

ExternalResult initialise_transport_nonces(const char *nonces_json) noexcept {
    return guarded([&] { return external_wrapper(initialise_transport_nonces_impl(arg(nonces_json))); });
}

ExternalResult encrypt_transport_message(const char *transport_key, const char *message, const char *label) noexcept {
    return guarded([&] {
        return external_wrapper_json(encrypt_transport_message_impl(arg(transport_key), arg(message), arg(label)));
    });
}

ExternalResult decrypt_transport_message(const char *transport_key, const char *sealed_message,
                                         const char *label) noexcept {
    return guarded([&] {
        return external_wrapper_json(
            decrypt_transport_message_impl(arg(transport_key), arg(sealed_message), arg(label)));
    });
}

ExternalResult seal_transport_part(const char *transport_key, const char *message, const char *label) noexcept {
    return guarded([&] { return seal_transport_part_result(arg(transport_key), arg(message), arg(label)); });
}

ExternalResult open_transport_part(const char *transport_key, const char *ciphertext, const char *nonce,
                                   const char *label) noexcept {
    return guarded(
        [&] { return open_transport_part_result(arg(transport_key), arg(ciphertext), arg(nonce), arg(label)); });
}

ExternalResult seal_transport_part_into(const char *transport_key, size_t transport_key_length, const char *message,
                                        size_t message_length, const char *label, char *box_base64,
                                        size_t box_base64_capacity, size_t *box_base64_length, uint8_t *nonce,
                                        char *counters, size_t counters_capacity, size_t *counters_length) noexcept {
    return guarded([&] {
        if (box_base64_length == nullptr || nonce == nullptr || counters_length == nullptr ||
            (box_base64 == nullptr && box_base64_capacity > 0) || (counters == nullptr && counters_capacity > 0))
            return make_result(403, "Missing output buffer");
        return seal_transport_part_into_result(
            arg(transport_key, transport_key_length), arg(message, message_length), arg(label),
            TransportPartBuffers{box_base64, box_base64_capacity, box_base64_length, nonce, counters, counters_capacity,
                                 counters_length});
    });
}

// ---- generators ----

ExternalResult generate_password(int32_t length, int32_t digits, int32_t capitals, int32_t symbols) noexcept {
    return guarded([&] { return external_wrapper_json(generate_password_impl(length, digits, capitals, symbols)); });
}

ExternalResult generate_passphrase(int32_t words, const char *separator) noexcept {
    return guarded([&] { return external_wrapper_json(generate_passphrase_impl(words, arg(separator))); });
}

ExternalResult generate_secondary_password(void) noexcept {
    return guarded([&] { return external_wrapper(_generate_secondary_password()); });
}

ExternalResult verify_secondary_password(const char *secondary_password) noexcept {
    return guarded([&] { return external_wrapper(_verify_secondary_password(arg(secondary_password))); });
}

// ---- one-time passwords ----

ExternalResult generate_otp(const char *url) noexcept {
    return guarded([&] { return external_wrapper_json(_generate_otp(arg(url), current_unix_time())); });
}

ExternalResult generate_otp_from_secret(const char *secret) noexcept {
    return guarded([&] { return external_wrapper_json(_generate_otp_from_secret(arg(secret), current_unix_time())); });
}

// ---- public suffix list ----

ExternalResult initialise_public_suffix_list(const char *path) noexcept {
    return guarded([&] { return external_wrapper(initialise_public_suffix_list_impl(arg(path))); });
}

ExternalResult get_host_root(const char *host) noexcept {
    return guarded([&] { return external_wrapper(get_host_root_impl(arg(host))); });
}

ExternalResult get_host_suffix(const char *host) noexcept {
    return guarded([&] { return external_wrapper(get_host_suffix_impl(arg(host))); });
}

ExternalResult check_hosts_match(const char *host, const char *other_host) noexcept {
    return guarded([&] { return external_wrapper(check_hosts_match_impl(arg(host), arg(other_host))); });
}

ExternalResult normalise_host(const char *host) noexcept {
    return guarded([&] { return external_wrapper(normalise_host_impl(arg(host))); });
}

// ---- strength and e-mail ----

ExternalResult get_password_strength(const char *password) noexcept {
    return guarded([&] { return external_wrapper_json(get_password_strength_impl(arg(password))); });
}

ExternalResult validate_email(const char *address) noexcept {
    return guarded([&] {
        auto outcome = validate_email_impl(arg(address));
        if (!outcome) return make_result(403, outcome.error());
        std::string quoted;
        json_escape_into(quoted, *outcome);
        return make_result(200, quoted);
    });
}

}  // extern "C"

/* SRP-6a client */
#include "srp.h"

extern "C" ExternalResult srp_calculate_verifier(const char *identity, const char *passphrase,
                                                 const char *secondary_password, int32_t opslimit,
                                                 int32_t memlimit) noexcept {
    return guarded([&] {
        return external_wrapper_json(
            srp::calculate_verifier(arg(identity), arg(passphrase), arg(secondary_password), opslimit, memlimit));
    });
}

extern "C" ExternalResult srp_calculate_A(void) noexcept {
    return guarded([&] { return external_wrapper(srp::calculate_A()); });
}

extern "C" ExternalResult srp_calculate_m1(const char *identity, const char *passphrase, const char *secondary_password,
                                           const char *salt_srp, const char *salt_slow_hash, const char *server_b,
                                           int32_t opslimit, int32_t memlimit) noexcept {
    return guarded([&] {
        return external_wrapper_json(srp::calculate_m1(arg(identity), arg(passphrase), arg(secondary_password),
                                                       arg(salt_srp), arg(salt_slow_hash), arg(server_b), opslimit,
                                                       memlimit));
    });
}

extern "C" ExternalResult srp_verifiy_m2(const char *server_m2) noexcept {
    return guarded([&] { return external_wrapper(srp::verify_m2(arg(server_m2))); });
}

/* Secret messages and vault-key export */
#include "secret_messages.h"

extern "C" ExternalResult encrypt_secret_message(const char *message) noexcept {
    return guarded([&] { return external_wrapper_json(secret_messages::encrypt(arg(message))); });
}

extern "C" ExternalResult decrypt_secret_message(const char *key, const char *sealed_json) noexcept {
    return guarded([&] { return external_wrapper_json(secret_messages::decrypt(arg(key), arg(sealed_json))); });
}

extern "C" ExternalResult export_vault_key(const char *recipient_public_key) noexcept {
    return guarded([&] { return external_wrapper_json(secret_messages::export_vault_key(arg(recipient_public_key))); });
}

extern "C" ExternalResult import_vault_key(const char *sender_public_key, const char *sealed_key_json) noexcept {
    return guarded([&] {
        return external_wrapper_json(secret_messages::import_vault_key(arg(sender_public_key), arg(sealed_key_json)));
    });
}

/* RSA keys and certificates */
#include "certificates.h"

extern "C" ExternalResult generate_rsa_keys(int32_t bits) noexcept {
    return guarded([&] { return external_wrapper_json(certificates::generate_rsa_keys(bits)); });
}

extern "C" ExternalResult generate_pkcs12_keys(int32_t bits) noexcept {
    return guarded([&] { return external_wrapper_json(certificates::generate_pkcs12_keys(bits)); });
}

extern "C" ExternalResult convert_pem_pkcs12(const char *private_key_pem, const char *certificates_pem) noexcept {
    return guarded([&] {
        return external_wrapper_json(certificates::convert_pem_pkcs12(arg(private_key_pem), arg(certificates_pem)));
    });
}

/* Chrome passwords */
#include "chrome.h"

extern "C" ExternalResult chrome_decrypt(const char *storage_password, const char *encrypted_value) noexcept {
    return guarded([&] {
        auto literal = chrome::decrypt(arg(storage_password), arg(encrypted_value));
        ExternalResult result = external_wrapper(literal);
        if (literal) wipe(*literal);
        return result;
    });
}

extern "C" ExternalResult chrome_decrypt_with_iterations(const char *storage_password, const char *encrypted_value,
                                                         int32_t iterations) noexcept {
    return guarded([&] {
        auto literal = chrome::decrypt(arg(storage_password), arg(encrypted_value), iterations);
        ExternalResult result = external_wrapper(literal);
        if (literal) wipe(*literal);
        return result;
    });
}
