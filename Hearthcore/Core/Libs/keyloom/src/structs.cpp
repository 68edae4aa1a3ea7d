#include "structs.h"

#include <cstring>

#include "base64.h"

namespace keyloom {

void EncryptedSecretKey::write_json(JsonWriter &w) const {
    w.field_base64("data", data).field_base64("salt", salt).field_base64("nonce", nonce);
}

void EncryptedSymmetricKey::write_json(JsonWriter &w) const {
    w.field_base64("data", data).field_base64("nonce", nonce);
}

void WorkFactors::write_json(JsonWriter &w) const {
    w.field_int("opslimit", opslimit).field_int("memlimit", memlimit);
}

void KeyRing::write_json(JsonWriter &w) const {
    w.field_base64("pk", pk);
    w.field_object("skencrypted", [&](JsonWriter &n) { skencrypted.write_json(n); });
    w.field_object("symencrypted", [&](JsonWriter &n) { symencrypted.write_json(n); });
    w.field_object("work_factors", [&](JsonWriter &n) { work_factors.write_json(n); });
}

std::string KeyRing::to_json() const {
    JsonWriter w;
    write_json(w);
    return w.finish();
}

Outcome<Bytes> json_base64_to_vec(const JsonValue &object, std::string_view key) {
    const JsonValue *v = object.find(key);
    if (v == nullptr) return fail("Could not find " + std::string(key) + " in json");
    if (!v->is_string()) return fail("Could not parse to string json: " + std::string(key));
    auto standard = base64_decode(v->as_string(), Base64Alphabet::Standard);
    if (standard) return standard;
    auto url = base64_decode(v->as_string(), Base64Alphabet::UrlSafe);
    if (url) return url;
    return url.failure();
}

namespace {
// A non-negative JSON integer (no fraction, no exponent) that fits in 64 bits.
std::optional<int64_t> work_factor(const JsonValue &wf, std::string_view key) {
    const JsonValue *v = wf.find(key);
    if (v == nullptr || !v->is_unsigned_integer()) return std::nullopt;
    auto n = v->as_int64();
    if (!n || *n < 0) return std::nullopt;
    return n;
}
}  // namespace

Outcome<KeyRing> parse_keyring(std::string_view json) {
    auto parsed = json_parse(json);
    if (!parsed) return parsed.failure();
    const JsonValue &root = *parsed;
    if (!root.is_object()) return fail("Could not parse json");

    KeyRing k;
    auto pk = json_base64_to_vec(root, "pk");
    if (!pk) return pk.failure();
    if (pk->size() != 32) return fail("Error parsing pk");
    k.pk = std::move(*pk);

    const JsonValue *sk = root.find("skencrypted");
    if (sk == nullptr || !sk->is_object()) return fail("Error parsing skencrypted");
    auto salt = json_base64_to_vec(*sk, "salt");
    if (!salt) return salt.failure();
    if (salt->size() != 32) return fail("Error parsing skencrypted -> salt");
    auto sknonce = json_base64_to_vec(*sk, "nonce");
    if (!sknonce) return sknonce.failure();
    if (sknonce->size() != 24) return fail("Error parsing skencrypted -> nonce");
    auto skdata = json_base64_to_vec(*sk, "data");
    if (!skdata) return skdata.failure();
    k.skencrypted = {std::move(*skdata), std::move(*salt), std::move(*sknonce)};

    const JsonValue *sym = root.find("symencrypted");
    if (sym == nullptr || !sym->is_object()) return fail("Error parsing symencrypted");
    auto symnonce = json_base64_to_vec(*sym, "nonce");
    if (!symnonce) return symnonce.failure();
    if (symnonce->size() != 24) return fail("Error parsing symencrypted -> nonce");
    auto symdata = json_base64_to_vec(*sym, "data");
    if (!symdata) return symdata.failure();
    k.symencrypted = {std::move(*symdata), std::move(*symnonce)};

    const JsonValue *wf = root.find("work_factors");
    if (wf == nullptr || !wf->is_object()) return fail("Error parsing work_factors");
    auto ops = work_factor(*wf, "opslimit");
    if (!ops) return fail("Error parsing work_factors -> opslimit");
    auto mem = work_factor(*wf, "memlimit");
    if (!mem) return fail("Error parsing work_factors -> memlimit");
    k.work_factors = {*ops, *mem};
    return k;
}

std::optional<std::string> utf8_error(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        // Eight ASCII bytes at a time.
        if (i + 8 <= s.size()) {
            uint64_t word;
            std::memcpy(&word, s.data() + i, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return "invalid utf-8 sequence of 1 bytes from index " + std::to_string(i);
        }
        if (i + n >= s.size()) {
            return "incomplete utf-8 byte sequence from index " + std::to_string(i);
        }
        for (size_t j = 1; j <= n; ++j) {
            unsigned char cc = static_cast<unsigned char>(s[i + j]);
            if ((cc & 0xC0) != 0x80) return "invalid utf-8 sequence of 1 bytes from index " + std::to_string(i);
            cp = (cp << 6) | (cc & 0x3F);
        }
        bool overlong = (n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return "invalid utf-8 sequence of " + std::to_string(n + 1) + " bytes from index " + std::to_string(i);
        i += n + 1;
    }
    return std::nullopt;
}

Outcome<SecretBytes> parse_symmetric_encryption_key(std::string_view text) {
    if (auto e = utf8_error(text)) return fail(*e);
    auto decoded = base64_decode(text, Base64Alphabet::Standard);
    if (!decoded) return decoded.failure();
    SecretBytes key(std::move(*decoded));
    if (key.size() != 32) return fail("Invalid symmetric key length");
    return key;
}

}  // namespace keyloom
