#include "item_encryption.h"

#include <openssl/evp.h>

#include "storage.h"
#include "structs.h"

namespace keyloom {

void SymEncrypted::write_json(JsonWriter &w) const {
    w.reserve((ciphertext.size() + 2) / 3 * 4 + (nonce.size() + 2) / 3 * 4 + 32);
    w.field_base64("ciphertext", ciphertext).field_base64("nonce", nonce);
}

std::string SymEncrypted::to_json() const {
    JsonWriter w;
    write_json(w);
    return w.finish();
}

void OpenedMessage::write_json(JsonWriter &w) const {
    w.field_base64("message", message.data(), message.size());
}

Outcome<SecretBytes> generate_item_specific_key(const SecretBytes &vault_key, std::string_view key_generator) {
    SecretBytes key(32);
    unsigned int len = 0;
    // Fetched once: the implicit lookup behind EVP_sha256() takes the provider lock on every call.
    static EVP_MD *const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();  // freed with its state cleansed
    bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, sha256 != nullptr ? sha256 : EVP_sha256(), nullptr) == 1 &&
              EVP_DigestUpdate(ctx, key_generator.data(), key_generator.size()) == 1 &&
              EVP_DigestUpdate(ctx, vault_key.data(), vault_key.size()) == 1 &&
              EVP_DigestFinal_ex(ctx, key.data(), &len) == 1 && len == key.size();
    EVP_MD_CTX_free(ctx);
    if (!ok) return fail("Could not derive item key");  // SHA-256 in memory does not fail in practice
    return key;
}

Outcome<SymEncrypted> parse_sym_encrypted_data_json(std::string_view json) {
    auto parsed = json_parse(json);
    if (!parsed) return parsed.failure();
    const JsonValue &root = *parsed;
    if (!root.is_object()) return fail("Error parsing json");

    auto ciphertext = json_base64_to_vec(root, "ciphertext");
    if (!ciphertext) {
        ciphertext = json_base64_to_vec(root, "data");
        if (!ciphertext) return ciphertext.failure();
    }
    auto nonce = json_base64_to_vec(root, "nonce");
    if (!nonce) return nonce.failure();
    if (nonce->size() != crypto_secretbox_NONCEBYTES) return fail("Invalid nonce length");
    return SymEncrypted{std::move(*ciphertext), std::move(*nonce)};
}

Outcome<SecretBytes> decrypt_sym(const SecretBytes &key, const Bytes &nonce, const Bytes &ciphertext) {
    if (ciphertext.size() < crypto_secretbox_MACBYTES || nonce.size() != crypto_secretbox_NONCEBYTES ||
        key.size() != crypto_secretbox_KEYBYTES) {
        return fail("Error decrypting ciphertext");
    }
    const size_t len = ciphertext.size() - crypto_secretbox_MACBYTES;
    SecretBytes plain(len);
    uint8_t none = 0;  // an empty plain text still needs somewhere to point
    if (crypto_secretbox_open_easy(len == 0 ? &none : plain.data(), ciphertext.data(), ciphertext.size(), nonce.data(),
                                   key.data()) != 0) {
        return fail("Error decrypting ciphertext");
    }
    return plain;
}

Bytes encrypt_sym(const SecretBytes &key, const Bytes &nonce, const uint8_t *plain, size_t len) {
    Bytes out(len + crypto_secretbox_MACBYTES);
    static const uint8_t none = 0;
    crypto_secretbox_easy(out.data(), len == 0 ? &none : plain, len, nonce.data(), key.data());
    return out;
}

Outcome<SymEncrypted> encrypt_data_impl(std::string_view plain_text, std::string_view key_generator) {
    auto keyring = get_keyring();
    if (!keyring) return fail("Keyring not initialised");
    auto item_key = generate_item_specific_key(keyring->vault_key, key_generator);
    keyring.reset();  // wipes the copy
    if (!item_key) return item_key.failure();

    SymEncrypted out;
    out.nonce.resize(crypto_secretbox_NONCEBYTES);
    randombytes_buf(out.nonce.data(), out.nonce.size());
    out.ciphertext =
        encrypt_sym(*item_key, out.nonce, reinterpret_cast<const uint8_t *>(plain_text.data()), plain_text.size());
    return out;
}

Outcome<OpenedMessage> decrypt_data_impl(std::string_view ciphertext_json, std::string_view key_generator) {
    auto sealed = parse_sym_encrypted_data_json(ciphertext_json);
    if (!sealed) return sealed.failure();
    auto keyring = get_keyring();
    if (!keyring) return fail("Keyring not initialised");
    auto item_key = generate_item_specific_key(keyring->vault_key, key_generator);
    keyring.reset();
    if (!item_key) return item_key.failure();

    auto plain = decrypt_sym(*item_key, sealed->nonce, sealed->ciphertext);
    if (!plain) return plain.failure();
    return OpenedMessage{std::move(*plain)};
}

}  // namespace keyloom
