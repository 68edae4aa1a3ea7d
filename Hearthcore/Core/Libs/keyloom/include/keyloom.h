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

#include <stdint.h>

#if defined(__GNUC__)
#define KEYLOOM_EXPORT __attribute__((visibility("default")))
#else
#define KEYLOOM_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ExternalResult {
    int32_t status;
    char *body;
} ExternalResult;

/* Process and results */
KEYLOOM_EXPORT void initialise_library(void);
KEYLOOM_EXPORT void free_string(char *body);
KEYLOOM_EXPORT ExternalResult check_initialised(void);

/* Keyring and key derivation */
KEYLOOM_EXPORT ExternalResult generate_keys(const char *passphrase, const char *secondary_password, int32_t opslimit,
                                            int32_t memlimit);
KEYLOOM_EXPORT ExternalResult verify_passphrase(const char *keyring_json, const char *passphrase,
                                                const char *secondary_password);
KEYLOOM_EXPORT ExternalResult change_passphrase(const char *keyring_json, const char *passphrase,
                                                const char *secondary_password, const char *new_passphrase,
                                                const char *new_secondary_password, int32_t opslimit,
                                                int32_t memlimit);

/* SRP-6a client */
KEYLOOM_EXPORT ExternalResult srp_calculate_verifier(const char *identity, const char *passphrase,
                                                     const char *secondary_password, int32_t opslimit,
                                                     int32_t memlimit);
KEYLOOM_EXPORT ExternalResult srp_calculate_A(void);
KEYLOOM_EXPORT ExternalResult srp_calculate_m1(const char *identity, const char *passphrase,
                                               const char *secondary_password, const char *salt_srp,
                                               const char *salt_slow_hash, const char *server_b, int32_t opslimit,
                                               int32_t memlimit);
KEYLOOM_EXPORT ExternalResult srp_verifiy_m2(const char *server_m2);

/* Secret messages and vault-key export */
KEYLOOM_EXPORT ExternalResult encrypt_secret_message(const char *message);
KEYLOOM_EXPORT ExternalResult decrypt_secret_message(const char *key, const char *sealed_json);
KEYLOOM_EXPORT ExternalResult export_vault_key(const char *recipient_public_key);
KEYLOOM_EXPORT ExternalResult import_vault_key(const char *sender_public_key, const char *sealed_key_json);

/* RSA keys and certificates */
KEYLOOM_EXPORT ExternalResult generate_rsa_keys(int32_t bits);
KEYLOOM_EXPORT ExternalResult generate_pkcs12_keys(int32_t bits);
KEYLOOM_EXPORT ExternalResult convert_pem_pkcs12(const char *private_key_pem, const char *certificates_pem);

/* Chrome passwords */
KEYLOOM_EXPORT ExternalResult chrome_decrypt(const char *storage_password, const char *encrypted_value);

#ifdef __cplusplus
}
#endif

#endif /* KEYLOOM_H */
