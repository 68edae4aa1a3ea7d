#include "secret_messages.h"

#include <optional>

#include "base64.h"
#include "storage.h"

namespace keyloom::secret_messages {

namespace {

constexpr char kNotInitialised[] = "Keyring not initialised";

// A curve25519 public key given as standard Base64 text.
Outcome<Bytes> read_public_key(std::string_view text, const char *wrong_length) {
    if (auto e = utf8_error(text)) return fail(*e);
    auto key = base64_decode(text, Base64Alphabet::Standard);
    if (!key) return key.failure();
    if (key->size() != crypto_box_PUBLICKEYBYTES) return fail(wrong_length);
    return key;
}

// Seals the bytes in a curve25519 box under a fresh nonce; fails for a public key that yields no shared key.
std::optional<EncryptedSymmetricKey> seal_box(const SecretBytes &plain, const uint8_t *public_key,
                                              const SecretBytes &secret_key) {
    EncryptedSymmetricKey out;
    out.nonce.resize(crypto_box_NONCEBYTES);
    randombytes_buf(out.nonce.data(), out.nonce.size());
    out.data.resize(plain.size() + crypto_box_MACBYTES);
    if (crypto_box_easy(out.data.data(), plain.data(), plain.size(), out.nonce.data(), public_key, secret_key.data()) !=
        0) {
        return std::nullopt;
    }
    return out;
}

}  // namespace

void SealedMessage::write_json(JsonWriter &w) const {
    w.field_object("ciphertext",
                   [&](JsonWriter &n) { n.field_base64("ciphertext", ciphertext).field_base64("nonce", nonce); });
    w.field_base64("key", key.data(), key.size());
}

Outcome<SealedMessage> encrypt(std::string_view message) {
    SealedMessage out;
    out.key = SecretBytes(crypto_secretbox_KEYBYTES);
    randombytes_buf(out.key.data(), out.key.size());
    out.nonce.resize(crypto_secretbox_NONCEBYTES);
    randombytes_buf(out.nonce.data(), out.nonce.size());
    out.ciphertext.resize(message.size() + crypto_secretbox_MACBYTES);
    crypto_secretbox_easy(out.ciphertext.data(), reinterpret_cast<const uint8_t *>(message.data()), message.size(),
                          out.nonce.data(), out.key.data());
    return out;
}

Outcome<OpenedMessage> decrypt(std::string_view key_base64, std::string_view sealed_json) {
    auto key = parse_symmetric_encryption_key(key_base64);
    if (!key) return key.failure();
    auto sealed = parse_sym_encrypted_data_json(sealed_json);
    if (!sealed) return sealed.failure();
    auto opened = decrypt_sym(*key, sealed->nonce, sealed->ciphertext);
    if (!opened) return opened.failure();
    return OpenedMessage{std::move(*opened)};
}

Outcome<EncryptedSymmetricKey> export_vault_key(std::string_view recipient_public_key) {
    std::optional<UnencryptedKeyRing> keyring = get_keyring();
    if (!keyring) return fail(kNotInitialised);
    auto recipient = read_public_key(recipient_public_key, "Invalid recipient public key");
    if (!recipient) return recipient.failure();
    auto sealed = seal_box(keyring->vault_key, recipient->data(), keyring->sk);
    if (!sealed) return fail("Invalid recipient public key");
    return std::move(*sealed);
}

Outcome<EncryptedSymmetricKey> import_vault_key(std::string_view sender_public_key, std::string_view sealed_key_json) {
    std::optional<UnencryptedKeyRing> keyring = get_keyring();
    if (!keyring) return fail(kNotInitialised);

    auto parsed = json_parse(sealed_key_json);
    if (!parsed) return parsed.failure();
    if (!parsed->is_object()) return fail("Error parsing json");
    auto data = json_base64_to_vec(*parsed, "data");
    if (!data) return data.failure();
    auto nonce = json_base64_to_vec(*parsed, "nonce");
    if (!nonce) return nonce.failure();
    if (nonce->size() != crypto_box_NONCEBYTES) return fail("Invalid nonce length");

    auto sender = read_public_key(sender_public_key, "Invalid sender public key");
    if (!sender) return sender.failure();

    if (data->size() < crypto_box_MACBYTES) return fail("Could not decrypt vault key");
    SecretBytes vault_key(data->size() - crypto_box_MACBYTES);
    uint8_t none = 0;  // a box of nothing still needs somewhere to open to
    if (crypto_box_open_easy(vault_key.empty() ? &none : vault_key.data(), data->data(), data->size(), nonce->data(),
                             sender->data(), keyring->sk.data()) != 0) {
        return fail("Could not decrypt vault key");
    }
    // Only a whole vault key may become a keyring's sealed vault key: anything else could never be opened again.
    if (vault_key.size() != 32) return fail("Invalid vault key length");

    auto sealed = seal_box(vault_key, keyring->pk.data(), keyring->sk);
    if (!sealed) return fail("Could not encrypt vault key");
    return std::move(*sealed);
}

}  // namespace keyloom::secret_messages
