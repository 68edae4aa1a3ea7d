/*
 * keyloom: the crypto core of Quenlock.
 *
 * Every function but initialise_library, free_string and update_vault_lock_callback returns an
 * ExternalResult by value: status is 200 on success and 403 on failure (no other value), and body is a
 * NUL-terminated UTF-8 text allocated with malloc and owned by the caller, who releases it once with
 * free() or free_string(). Text arguments are NUL-terminated and never null; an empty optional text
 * (the new-device key) means the argument is absent. Call initialise_library() before anything else.
 */
#ifndef KEYLOOM_H
#define KEYLOOM_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define KEYLOOM_EXPORT __attribute__((visibility("default")))
#else
#define KEYLOOM_EXPORT
#endif

/* No function of this interface throws: every failure, running out of memory included, is a 403 result. */
#ifdef __cplusplus
#define KEYLOOM_NOEXCEPT noexcept
#else
#define KEYLOOM_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ExternalResult {
    int32_t status;
    char *body;
} ExternalResult;

/* Process and results */
KEYLOOM_EXPORT void initialise_library(void) KEYLOOM_NOEXCEPT;
KEYLOOM_EXPORT void free_string(char *body) KEYLOOM_NOEXCEPT;
KEYLOOM_EXPORT ExternalResult check_initialised(void) KEYLOOM_NOEXCEPT;

/* Keyring and key derivation */
KEYLOOM_EXPORT ExternalResult generate_keys(const char *passphrase, const char *secondary_password, int32_t opslimit,
                                            int32_t memlimit) KEYLOOM_NOEXCEPT;
KEYLOOM_EXPORT ExternalResult verify_passphrase(const char *keyring_json, const char *passphrase,
                                                const char *secondary_password) KEYLOOM_NOEXCEPT;
KEYLOOM_EXPORT ExternalResult change_passphrase(const char *keyring_json, const char *passphrase,
                                                const char *secondary_password, const char *new_passphrase,
                                                const char *new_secondary_password, int32_t opslimit,
                                                int32_t memlimit) KEYLOOM_NOEXCEPT;

/* Open keyring and timeout */
/* The vault-lock function: called without arguments on a thread of the core's own after an open keyring was
 * wiped; its result is ignored. */
typedef int32_t (*VaultLockCallback)(void);
KEYLOOM_EXPORT ExternalResult init(const char *keyring_json, const char *passphrase,
                                   const char *secondary_password) KEYLOOM_NOEXCEPT;
/* seconds > 0: the keyring lives that long from now; 0: it is never wiped by the timer; < 0: 403, empty body. */
KEYLOOM_EXPORT ExternalResult change_keyring_timeout(int32_t seconds) KEYLOOM_NOEXCEPT;
KEYLOOM_EXPORT ExternalResult wipe_keyring(void) KEYLOOM_NOEXCEPT;
/* Null clears the vault-lock function. */
KEYLOOM_EXPORT void update_vault_lock_callback(VaultLockCallback callback) KEYLOOM_NOEXCEPT;

/* Item encryption */
KEYLOOM_EXPORT ExternalResult encrypt_data(const char *plain_text, const char *key_generator) KEYLOOM_NOEXCEPT;
KEYLOOM_EXPORT ExternalResult decrypt_data(const char *ciphertext_json, const char *key_generator) KEYLOOM_NOEXCEPT;
/* decrypt_data of texts given by their length (neither needs a NUL after it; a NUL inside is read as a byte): a
 * caller that holds the ciphertext text inside a larger buffer passes it where it stands. */
KEYLOOM_EXPORT ExternalResult decrypt_data_of_length(const char *ciphertext_json, size_t ciphertext_length,
                                                     const char *key_generator,
                                                     size_t key_generator_length) KEYLOOM_NOEXCEPT;
/* decrypt_data_of_length whose result is the plain bytes themselves, with no Base64 or JSON made of them: they are
 * opened straight into the caller's buffer `plain`, which has room for `capacity` bytes (it may be null when
 * `capacity` is 0), and their count is stored in *plain_length. The core keeps no copy of them. On success the
 * status is 200 and the body null (nothing to free); a failure is a 403 whose body is the message decrypt_data
 * gives. KEYLOOM_DECRYPTED_CAPACITY of the ciphertext's length is always room enough; with less room than the
 * plain bytes need, the status is 403, nothing is written and *plain_length is the count they need. */
#define KEYLOOM_DECRYPTED_CAPACITY(ciphertext_length) ((ciphertext_length) / 4 * 3 + 3)
KEYLOOM_EXPORT ExternalResult decrypt_data_into(const char *ciphertext_json, size_t ciphertext_length,
                                                const char *key_generator, size_t key_generator_length, uint8_t *plain,
                                                size_t capacity, size_t *plain_length) KEYLOOM_NOEXCEPT;

/* Transport messages */
/* An empty text starts fresh counters (for a new transport key); a stored state goes on from where it stood. The
 * counters belong to the transport key of the next seal or open, and counters reset under a key already used in
 * this process are refused (403) rather than repeat its nonces. */
KEYLOOM_EXPORT ExternalResult initialise_transport_nonces(const char *nonces_json) KEYLOOM_NOEXCEPT;
KEYLOOM_EXPORT ExternalResult encrypt_transport_message(const char *transport_key, const char *message,
                                                        const char *label) KEYLOOM_NOEXCEPT;
KEYLOOM_EXPORT ExternalResult decrypt_transport_message(const char *transport_key, const char *sealed_message,
                                                        const char *label) KEYLOOM_NOEXCEPT;
/* The same two as plain texts, for a caller that writes the parts itself: a seal's body is the Base64 of the box,
 * a line break, the Base64 of the nonce, a line break and the counters' JSON ({"rec_nonces","sent_nonce"}); an open
 * takes the two Base64 texts of a received part, and its body is the counters' JSON, a line break and the message.
 * Counters and failures are those of the JSON forms. */
KEYLOOM_EXPORT ExternalResult seal_transport_part(const char *transport_key, const char *message,
                                                  const char *label) KEYLOOM_NOEXCEPT;
KEYLOOM_EXPORT ExternalResult open_transport_part(const char *transport_key, const char *ciphertext, const char *nonce,
                                                  const char *label) KEYLOOM_NOEXCEPT;
/* The seal of seal_transport_part straight into the caller's buffers, for a caller that writes the part's texts
 * where they travel: the Base64 of the box goes to box_base64, the nonce's 24 bytes to nonce and the counters' JSON
 * to counters (neither text NUL-terminated), their lengths to *box_base64_length and *counters_length. The key and
 * the message are taken by their lengths. On success the status is 200 and the body null: nothing is allocated
 * for the result. When a buffer is too small nothing is sealed and no counter used: the status is 403, the body is
 * null and the two lengths give the room needed. Other failures are those of seal_transport_part. */
KEYLOOM_EXPORT ExternalResult seal_transport_part_into(const char *transport_key, size_t transport_key_length,
                                                       const char *message, size_t message_length, const char *label,
                                                       char *box_base64, size_t box_base64_capacity,
                                                       size_t *box_base64_length, uint8_t *nonce, char *counters,
                                                       size_t counters_capacity,
                                                       size_t *counters_length) KEYLOOM_NOEXCEPT;

/* SRP-6a client */
KEYLOOM_EXPORT ExternalResult srp_calculate_verifier(const char *identity, const char *passphrase,
                                                     const char *secondary_password, int32_t opslimit,
                                                     int32_t memlimit) KEYLOOM_NOEXCEPT;
KEYLOOM_EXPORT ExternalResult srp_calculate_A(void) KEYLOOM_NOEXCEPT;
KEYLOOM_EXPORT ExternalResult srp_calculate_m1(const char *identity, const char *passphrase,
                                               const char *secondary_password, const char *salt_srp,
                                               const char *salt_slow_hash, const char *server_b, int32_t opslimit,
                                               int32_t memlimit) KEYLOOM_NOEXCEPT;
KEYLOOM_EXPORT ExternalResult srp_verifiy_m2(const char *server_m2) KEYLOOM_NOEXCEPT;

/* Secret messages and vault-key export */
KEYLOOM_EXPORT ExternalResult encrypt_secret_message(const char *message) KEYLOOM_NOEXCEPT;
KEYLOOM_EXPORT ExternalResult decrypt_secret_message(const char *key, const char *sealed_json) KEYLOOM_NOEXCEPT;
KEYLOOM_EXPORT ExternalResult export_vault_key(const char *recipient_public_key) KEYLOOM_NOEXCEPT;
KEYLOOM_EXPORT ExternalResult import_vault_key(const char *sender_public_key,
                                               const char *sealed_key_json) KEYLOOM_NOEXCEPT;

/* RSA keys and certificates */
/* The modulus size must lie between 2048 and 4096 bits; any other size is a 403. */
KEYLOOM_EXPORT ExternalResult generate_rsa_keys(int32_t bits) KEYLOOM_NOEXCEPT;
KEYLOOM_EXPORT ExternalResult generate_pkcs12_keys(int32_t bits) KEYLOOM_NOEXCEPT;
KEYLOOM_EXPORT ExternalResult convert_pem_pkcs12(const char *private_key_pem,
                                                 const char *certificates_pem) KEYLOOM_NOEXCEPT;

/* Chrome passwords */
KEYLOOM_EXPORT ExternalResult chrome_decrypt(const char *storage_password,
                                             const char *encrypted_value) KEYLOOM_NOEXCEPT;
/* The same with the key derived in `iterations` rounds (Chrome on Linux uses 1; 1 to 1,000,000). */
KEYLOOM_EXPORT ExternalResult chrome_decrypt_with_iterations(const char *storage_password, const char *encrypted_value,
                                                             int32_t iterations) KEYLOOM_NOEXCEPT;

/* Generators */
/* A password of `length` characters with exactly the given numbers of digits, capitals and symbols, the rest
 * lower-case letters: {"password","strength"}. Negative counts, more required characters than the length, or a
 * length above 1024 (far beyond what a person types or a field holds) fail. */
KEYLOOM_EXPORT ExternalResult generate_password(int32_t length, int32_t digits, int32_t capitals,
                                                int32_t symbols) KEYLOOM_NOEXCEPT;
/* A passphrase of 0 to 255 words of the built-in list joined by the separator: {"password","strength"}. A count
 * outside 0 to 255 fails rather than being cut to one byte; so does a separator longer than 64 bytes. */
KEYLOOM_EXPORT ExternalResult generate_passphrase(int32_t words, const char *separator) KEYLOOM_NOEXCEPT;
/* A new-device key: 24 characters of A-Z0-9 and their parity character, as plain text. */
KEYLOOM_EXPORT ExternalResult generate_secondary_password(void) KEYLOOM_NOEXCEPT;
/* "Verified" when the key's last character is the parity character of the rest, else 403 "Not verified". */
KEYLOOM_EXPORT ExternalResult verify_secondary_password(const char *secondary_password) KEYLOOM_NOEXCEPT;

/* One-time passwords */
/* The current code of an otpauth URL ("totp" or "hotp") with its parameters, as JSON. */
KEYLOOM_EXPORT ExternalResult generate_otp(const char *url) KEYLOOM_NOEXCEPT;
/* The current time-based code (SHA-1, 6 digits, 30 s) of a bare Base32 secret, as JSON. */
KEYLOOM_EXPORT ExternalResult generate_otp_from_secret(const char *secret) KEYLOOM_NOEXCEPT;

/* Public suffix list */
/* Reads a public suffix list file and replaces the held list; a failed load keeps the old one. */
KEYLOOM_EXPORT ExternalResult initialise_public_suffix_list(const char *path) KEYLOOM_NOEXCEPT;
/* The registrable domain of a host (an IP address is returned unchanged). */
KEYLOOM_EXPORT ExternalResult get_host_root(const char *host) KEYLOOM_NOEXCEPT;
/* The public suffix of a host. */
KEYLOOM_EXPORT ExternalResult get_host_suffix(const char *host) KEYLOOM_NOEXCEPT;
/* 200 when both are the same IP address or have the same registrable domain. */
KEYLOOM_EXPORT ExternalResult check_hosts_match(const char *host, const char *other_host) KEYLOOM_NOEXCEPT;
/* The host as host comparisons read it: a domain lower-cased and IDNA-mapped (UTS #46, non-transitional) to its
   ASCII form without a trailing dot, an IP address in its canonical text; 403 for a text that is neither. */
KEYLOOM_EXPORT ExternalResult normalise_host(const char *host) KEYLOOM_NOEXCEPT;

/* Strength and e-mail */
/* {"guesses","guesses_log10","score","calc_time","strength_indicator"} of a non-empty password. */
KEYLOOM_EXPORT ExternalResult get_password_strength(const char *password) KEYLOOM_NOEXCEPT;
/* 200 with the JSON string "Valid email", or 403 "Invalid email". */
KEYLOOM_EXPORT ExternalResult validate_email(const char *address) KEYLOOM_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* KEYLOOM_H */
