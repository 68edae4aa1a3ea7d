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

#ifdef __cplusplus
}
#endif

#endif /* KEYLOOM_H */
