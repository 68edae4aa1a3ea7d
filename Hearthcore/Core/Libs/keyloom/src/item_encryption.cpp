#include "item_encryption.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "base64.h"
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

namespace {
// Fetched once: the implicit lookup behind EVP_sha256() takes the provider lock on every call.
const EVP_MD *sha256() {
    static EVP_MD *const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched != nullptr ? fetched : EVP_sha256();
}

// SHA-256 of the generator and the vault key into `out` (32 bytes). The hashing state is kept by the thread (a new
// one for every item costs more than the hash) and started afresh after each use, so that it keeps nothing of
// either key.
bool hash_item_key(std::string_view key_generator, const uint8_t *vault_key, size_t vault_key_size, uint8_t *out) {
    struct Hasher {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        Hasher() = default;
        Hasher(const Hasher &) = delete;
        Hasher &operator=(const Hasher &) = delete;
        ~Hasher() { EVP_MD_CTX_free(ctx); }
    };
    thread_local Hasher hasher;
    EVP_MD_CTX *const ctx = hasher.ctx;
    unsigned int len = 0;
    const bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, sha256(), nullptr) == 1 &&
                    EVP_DigestUpdate(ctx, key_generator.data(), key_generator.size()) == 1 &&
                    EVP_DigestUpdate(ctx, vault_key, vault_key_size) == 1 && EVP_DigestFinal_ex(ctx, out, &len) == 1 &&
                    len == 32;
    if (ctx != nullptr) (void)EVP_DigestInit_ex(ctx, sha256(), nullptr);
    return ok;
}
}  // namespace

Outcome<SecretBytes> generate_item_specific_key(const SecretBytes &vault_key, std::string_view key_generator) {
    SecretBytes key(32);
    if (!hash_item_key(key_generator, vault_key.data(), vault_key.size(), key.data()))
        return fail("Could not derive item key");  // SHA-256 in memory does not fail in practice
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

namespace {

constexpr std::string_view kSealedHead = "{\"ciphertext\":\"";
constexpr std::string_view kSealedMiddle = "\",\"nonce\":\"";
constexpr std::string_view kOpenedHead = "{\"message\":\"";
constexpr std::string_view kTail = "\"}";
// A per-thread buffer larger than this is given back after the call rather than kept for the next one.
constexpr size_t kKeptScratch = size_t(1) << 20;

// Keeps a per-thread buffer's storage for the next call unless it has grown past what is worth keeping.
void trim(Bytes &scratch) {
    if (scratch.capacity() > kKeptScratch) Bytes().swap(scratch);
}

// The thread's buffer for a sealed box (no secret: what the record holds), shared by every item call.
Bytes &box_scratch() {
    thread_local Bytes box;
    return box;
}

// The ciphertext and nonce texts of the record this writer makes, {"ciphertext":"…","nonce":"…"}: anything
// else (other spacing, order, keys, escapes) is left to the general reader.
bool split_compact_record(std::string_view json, std::string_view &ciphertext, std::string_view &nonce) {
    if (json.size() < kSealedHead.size() + kSealedMiddle.size() + kTail.size() || !json.starts_with(kSealedHead) ||
        !json.ends_with(kTail)) {
        return false;
    }
    const std::string_view inner = json.substr(kSealedHead.size(), json.size() - kSealedHead.size() - kTail.size());
    const size_t middle = inner.find(kSealedMiddle);
    if (middle == std::string_view::npos) return false;
    ciphertext = inner.substr(0, middle);
    nonce = inner.substr(middle + kSealedMiddle.size());
    // Base64 has no quote or backslash: a text holding one is not this record.
    auto plain = [](std::string_view t) {
        return t.find('"') == std::string_view::npos && t.find('\\') == std::string_view::npos;
    };
    return plain(ciphertext) && plain(nonce);
}

// An item key on the stack, wiped when it goes.
struct ItemKey {
    uint8_t bytes[crypto_secretbox_KEYBYTES];
    ItemKey() = default;
    ItemKey(const ItemKey &) = delete;
    ItemKey &operator=(const ItemKey &) = delete;
    ~ItemKey() { sodium_memzero(bytes, sizeof bytes); }
};

// The item key of the open keyring for the generator, as generate_item_specific_key derives it, without a copy of
// the keyring: the vault key goes into the hash under the keyring's lock.
std::optional<Failure> derive_item_key(std::string_view key_generator, ItemKey &key) {
    static_assert(sizeof key.bytes == 32);
    bool ok = false;
    const bool open = unencrypted_keyring().with([&](std::optional<UnencryptedKeyRing> &k) {
        if (!k) return false;
        ok = hash_item_key(key_generator, k->vault_key.data(), k->vault_key.size(), key.bytes);
        return true;
    });
    if (!open) return fail("Keyring not initialised");
    if (!ok) return fail("Could not derive item key");  // SHA-256 in memory does not fail in practice
    return std::nullopt;
}

}  // namespace

ExternalResult encrypt_data_result(std::string_view plain_text, std::string_view key_generator) {
    ItemKey item_key;
    if (auto failure = derive_item_key(key_generator, item_key)) return make_result(403, failure->message);

    uint8_t nonce[crypto_secretbox_NONCEBYTES];
    randombytes_buf(nonce, sizeof nonce);
    Bytes &box = box_scratch();
    box.resize(plain_text.size() + crypto_secretbox_MACBYTES);
    static const uint8_t none = 0;
    crypto_secretbox_easy(box.data(), plain_text.empty() ? &none : reinterpret_cast<const uint8_t *>(plain_text.data()),
                          plain_text.size(), nonce, item_key.bytes);

    const size_t size = kSealedHead.size() + base64_encoded_length(box.size()) + kSealedMiddle.size() +
                        base64_encoded_length(sizeof nonce) + kTail.size();
    char *body = result_block(size);
    char *o = put(body, kSealedHead);
    base64_encode_to(o, box.data(), box.size());
    o += base64_encoded_length(box.size());
    o = put(o, kSealedMiddle);
    base64_encode_to(o, nonce, sizeof nonce);
    o += base64_encoded_length(sizeof nonce);
    put(o, kTail);
    trim(box);
    return ExternalResult{200, body};
}

namespace {

// The box and the nonce of a record. The record as this core writes it is read in place, the box into the thread's
// buffer; any other form, and every failure, goes through the general reader, which gives the failure its message.
// A box too short to hold its tag is left to the opening step, which fails it after the keyring is looked at.
std::optional<Failure> read_record(std::string_view json, Bytes &box, uint8_t (&nonce)[crypto_secretbox_NONCEBYTES]) {
    std::string_view box_text, nonce_text;
    if (split_compact_record(json, box_text, nonce_text)) {
        thread_local Bytes nonce_bytes;
        if (!base64_decode_into(nonce_text, Base64Alphabet::Standard, nonce_bytes) &&
            nonce_bytes.size() == sizeof nonce && !base64_decode_into(box_text, Base64Alphabet::Standard, box) &&
            box.size() >= crypto_secretbox_MACBYTES) {
            std::memcpy(nonce, nonce_bytes.data(), sizeof nonce);
            return std::nullopt;
        }
    }
    auto sealed = parse_sym_encrypted_data_json(json);
    if (!sealed) return sealed.failure();
    box.swap(sealed->ciphertext);  // the parser has checked the nonce's length
    std::memcpy(nonce, sealed->nonce.data(), sizeof nonce);
    return std::nullopt;
}

// Opens a record's box under the item key of the generator into `plain`, which has room for the box less its tag;
// the failure's message otherwise. Nothing is written to `plain` when the box does not open.
std::optional<Failure> open_sealed(const Bytes &box, const uint8_t (&nonce)[crypto_secretbox_NONCEBYTES],
                                   std::string_view key_generator, uint8_t *plain) {
    ItemKey item_key;
    if (auto failure = derive_item_key(key_generator, item_key)) return failure;
    uint8_t none = 0;  // an empty plain text still needs somewhere to point
    if (box.size() < crypto_secretbox_MACBYTES ||
        crypto_secretbox_open_easy(box.size() == crypto_secretbox_MACBYTES ? &none : plain, box.data(), box.size(),
                                   nonce, item_key.bytes) != 0) {
        return fail("Error decrypting ciphertext");
    }
    return std::nullopt;
}

// The plain length a record's box would give, before it is opened: the box less its tag, 0 when it is shorter.
size_t plain_length_of(const Bytes &box) {
    return box.size() < crypto_secretbox_MACBYTES ? 0 : box.size() - crypto_secretbox_MACBYTES;
}

}  // namespace

ExternalResult decrypt_data_result(std::string_view ciphertext_json, std::string_view key_generator) {
    Bytes &box = box_scratch();
    thread_local Bytes opened;
    // The size of the box is known only once it is read, so the record is read first and then opened.
    uint8_t nonce[crypto_secretbox_NONCEBYTES];
    if (auto failure = read_record(ciphertext_json, box, nonce)) {
        trim(box);
        return make_result(403, failure->message);
    }
    const size_t len = plain_length_of(box);
    opened.resize(len + 1);  // never empty: an empty plain text still needs somewhere to point
    auto wipe_opened = [] {
        sodium_memzero(opened.data(), opened.size());
        if (opened.capacity() > kKeptScratch) {
            sodium_memzero(opened.data(), opened.capacity());
            Bytes().swap(opened);
        }
    };
    std::optional<Failure> failure = open_sealed(box, nonce, key_generator, opened.data());
    trim(box);
    if (failure) {
        wipe_opened();
        return make_result(403, failure->message);
    }
    char *body = nullptr;
    try {
        body = result_block(kOpenedHead.size() + base64_encoded_length(len) + kTail.size());
    } catch (...) {
        wipe_opened();
        throw;
    }
    char *o = put(body, kOpenedHead);
    base64_encode_to(o, opened.data(), len);
    o += base64_encoded_length(len);
    put(o, kTail);
    wipe_opened();
    return ExternalResult{200, body};
}

ExternalResult decrypt_data_into_result(std::string_view ciphertext_json, std::string_view key_generator,
                                        uint8_t *plain, size_t capacity, size_t &plain_length) {
    Bytes &box = box_scratch();
    uint8_t nonce[crypto_secretbox_NONCEBYTES];
    plain_length = 0;
    if (auto failure = read_record(ciphertext_json, box, nonce)) {
        trim(box);
        return make_result(403, failure->message);
    }
    const size_t len = plain_length_of(box);
    if (len > capacity) {
        trim(box);
        plain_length = len;
        return make_result(403, "Output buffer too small");
    }
    // Opened straight into the caller's buffer: the core keeps no copy of the plain bytes, so has none to wipe.
    std::optional<Failure> failure = open_sealed(box, nonce, key_generator, plain);
    trim(box);
    if (failure) return make_result(403, failure->message);
    plain_length = len;
    return ExternalResult{200, nullptr};
}

}  // namespace keyloom
