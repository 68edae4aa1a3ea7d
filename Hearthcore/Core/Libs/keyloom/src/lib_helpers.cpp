#include "lib_helpers.h"

#include "encryption_utils.h"

namespace keyloom {

Outcome<std::string> generate_keys_impl(std::string_view passphrase, std::string_view secondary_password,
                                        int32_t opslimit, int32_t memlimit) {
    if (passphrase.size() <= 5) return fail("Passphrase too short");

    KeyRing k;
    k.pk.resize(crypto_box_PUBLICKEYBYTES);
    SecretBytes sk(crypto_box_SECRETKEYBYTES);
    crypto_box_curve25519xsalsa20poly1305_keypair(k.pk.data(), sk.data());

    auto sealed = encrypt_secret_key(sk, passphrase, secondary_password, opslimit, memlimit);
    if (!sealed) return sealed.failure();
    k.skencrypted = std::move(*sealed);

    SecretBytes vault_key(32);
    randombytes_buf(vault_key.data(), vault_key.size());
    k.symencrypted.nonce.resize(crypto_box_NONCEBYTES);
    randombytes_buf(k.symencrypted.nonce.data(), k.symencrypted.nonce.size());
    k.symencrypted.data.resize(vault_key.size() + crypto_box_MACBYTES);
    if (crypto_box_easy(k.symencrypted.data.data(), vault_key.data(), vault_key.size(), k.symencrypted.nonce.data(),
                        k.pk.data(), sk.data()) != 0) {
        return fail("Could not encrypt vault key");
    }
    k.work_factors = {opslimit, memlimit};
    return k.to_json();
}

Outcome<SecretBytes> open_secret_key(const KeyRing &keyring, std::string_view passphrase,
                                     std::string_view secondary_password) {
    auto sk = decrypt_secret_key(keyring.skencrypted, passphrase, secondary_password, keyring.work_factors.opslimit,
                                 keyring.work_factors.memlimit);
    if (!sk) return sk;
    if (!public_key_matches(keyring.pk, *sk)) return fail("Could not decrypt secret key");
    return sk;
}

Outcome<std::string> verify_passphrase_impl(std::string_view keyring_json, std::string_view passphrase,
                                            std::string_view secondary_password) {
    auto keyring = parse_keyring(keyring_json);
    if (!keyring) return keyring.failure();
    auto sk = open_secret_key(*keyring, passphrase, secondary_password);
    if (!sk) return sk.failure();
    return std::string();
}

Outcome<std::string> change_passphrase_impl(std::string_view keyring_json, std::string_view passphrase,
                                            std::string_view secondary_password, std::string_view new_passphrase,
                                            std::string_view new_secondary_password, int32_t opslimit,
                                            int32_t memlimit) {
    auto keyring = parse_keyring(keyring_json);
    if (!keyring) return keyring.failure();
    auto sk = open_secret_key(*keyring, passphrase, secondary_password);
    if (!sk) return sk.failure();
    auto sealed = encrypt_secret_key(*sk, new_passphrase, new_secondary_password, opslimit, memlimit);
    if (!sealed) return sealed.failure();
    KeyRing k = std::move(*keyring);
    k.skencrypted = std::move(*sealed);
    k.work_factors = {opslimit, memlimit};
    return k.to_json();
}

}  // namespace keyloom
