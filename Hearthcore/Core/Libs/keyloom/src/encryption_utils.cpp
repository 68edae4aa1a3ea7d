#include "encryption_utils.h"

#include <cstring>

namespace keyloom {

SecretBytes calculate_extended_passphrase(std::string_view passphrase, std::string_view secondary_password) {
    SecretBytes out(secondary_password.empty() ? passphrase.size() : secondary_password.size() + 1 + passphrase.size());
    uint8_t *p = out.data();
    if (!secondary_password.empty()) {
        std::memcpy(p, secondary_password.data(), secondary_password.size());
        p += secondary_password.size();
        *p++ = ':';
    }
    if (!passphrase.empty()) std::memcpy(p, passphrase.data(), passphrase.size());
    return out;
}

Outcome<EncryptedSecretKey> encrypt_secret_key(const SecretBytes &sk, std::string_view passphrase,
                                               std::string_view secondary_password, int64_t opslimit,
                                               int64_t memlimit) {
    EncryptedSecretKey out;
    out.nonce.resize(crypto_secretbox_NONCEBYTES);
    randombytes_buf(out.nonce.data(), out.nonce.size());
    SecretBytes extended = calculate_extended_passphrase(passphrase, secondary_password);
    out.salt.resize(32);
    randombytes_buf(out.salt.data(), out.salt.size());
    auto key = scrypt_derive(extended.data(), extended.size(), out.salt.data(), opslimit, memlimit);
    if (!key) return key.failure();
    out.data.resize(sk.size() + crypto_secretbox_MACBYTES);
    crypto_secretbox_easy(out.data.data(), sk.data(), sk.size(), out.nonce.data(), key->data());
    return out;
}

Outcome<SecretBytes> decrypt_secret_key(const EncryptedSecretKey &encrypted, std::string_view passphrase,
                                        std::string_view secondary_password, int64_t opslimit, int64_t memlimit) {
    SecretBytes extended = calculate_extended_passphrase(passphrase, secondary_password);
    auto key = scrypt_derive(extended.data(), extended.size(), encrypted.salt.data(), opslimit, memlimit);
    if (!key) return key.failure();
    if (encrypted.data.size() < crypto_secretbox_MACBYTES) return fail("Could not decrypt secret key");
    SecretBytes sk(encrypted.data.size() - crypto_secretbox_MACBYTES);
    uint8_t none = 0;  // a box of nothing still needs somewhere to open to
    if (crypto_secretbox_open_easy(sk.empty() ? &none : sk.data(), encrypted.data.data(), encrypted.data.size(),
                                   encrypted.nonce.data(), key->data()) != 0) {
        return fail("Could not decrypt secret key");
    }
    if (sk.size() != 32) return fail("Invalid secret key length");
    return sk;
}

bool public_key_matches(const Bytes &pk, const SecretBytes &sk) {
    if (pk.size() != crypto_box_PUBLICKEYBYTES || sk.size() != crypto_box_SECRETKEYBYTES) return false;
    uint8_t derived[crypto_box_PUBLICKEYBYTES];
    crypto_scalarmult_base(derived, sk.data());
    bool same = sodium_memcmp(derived, pk.data(), sizeof derived) == 0;
    sodium_memzero(derived, sizeof derived);
    return same;
}

}  // namespace keyloom
