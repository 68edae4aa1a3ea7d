#include "srp.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "base64.h"
#include "storage.h"
#include "structs.h"

namespace keyloom::srp {

namespace {

// RFC 5054, appendix A: the 2048-bit prime.
constexpr char kPrime2048[] =
    "AC6BDB41324A9A9BF166DE5E1389582FAF72B6651987EE07FC3192943DB56050A37329CBB4A099ED8193E0757767A13DD52312AB"
    "4B03310DCD7F48A9DA04FD50E8083969EDB767B0CF6095179A163AB3661A05FBD5FAAAE82918A9962F0B93B855F97993EC975EEA"
    "A80D740ADBF4FF747359D041D5C33EA71D281E446B14773BCA97B43A23FB801676BD207A436C6481F1D2B9078717461A5B9D32E6"
    "88F87748544523B524B0D57D5EA77A2775D2ECFA032CFBDBF52FB3786160279004E57AE6AF874E7303CE53299CCC041C7BC308D8"
    "2A5698F3A8D0C38271AE35F8E9DBFBB694B5C803D89F7AE435DE236D525F54759B65E372FCD68EF20FA7111F9E4AFF73";

constexpr char kNeedA[] = "Need to call srp_calculate_A before srp_calculate_m1.";
constexpr char kNeedM1[] = "Need to call srp_calculate_m1 before srp_calculate_m2";
constexpr char kComputeFailed[] = "SRP computation failed";

// One running digest; a failed OpenSSL call makes finish() return no bytes.
class Hasher {
public:
    explicit Hasher(const EVP_MD *md) : ctx_(EVP_MD_CTX_new()) {
        ok_ = ctx_ != nullptr && EVP_DigestInit_ex(ctx_, md, nullptr) == 1;
    }
    ~Hasher() { EVP_MD_CTX_free(ctx_); }
    Hasher(const Hasher &) = delete;
    Hasher &operator=(const Hasher &) = delete;

    Hasher &add(const uint8_t *p, size_t n) {
        if (ok_ && n > 0) ok_ = EVP_DigestUpdate(ctx_, p, n) == 1;
        return *this;
    }
    Hasher &add(std::string_view s) { return add(reinterpret_cast<const uint8_t *>(s.data()), s.size()); }
    Hasher &add(const SecretBytes &b) { return add(b.data(), b.size()); }
    // The number in minimal big-endian form.
    Hasher &add(const BIGNUM *n) {
        SecretBytes b(static_cast<size_t>(BN_num_bytes(n)));
        BN_bn2bin(n, b.data());
        return add(b);
    }
    // The number left-padded with zero bytes to `len`.
    Hasher &add_padded(const BIGNUM *n, size_t len) {
        SecretBytes b(len);
        if (BN_bn2binpad(n, b.data(), static_cast<int>(len)) < 0) ok_ = false;
        return add(b);
    }
    SecretBytes finish() {
        SecretBytes out(static_cast<size_t>(EVP_MAX_MD_SIZE));
        unsigned int len = 0;
        if (!ok_ || EVP_DigestFinal_ex(ctx_, out.data(), &len) != 1) return SecretBytes();
        return SecretBytes(out.data(), len);
    }

private:
    EVP_MD_CTX *ctx_;
    bool ok_ = false;
};

BnPtr digest_to_bn(const SecretBytes &digest) {
    if (digest.empty()) return nullptr;
    return BnPtr(BN_bin2bn(digest.data(), static_cast<int>(digest.size()), nullptr));
}

BnPtr new_bn() {
    return BnPtr(BN_new());
}

size_t width(const Group &group) {
    return static_cast<size_t>(BN_num_bytes(group.N.get()));
}

// Constant-time comparison of two non-negative numbers.
bool numbers_equal(const BIGNUM *a, const BIGNUM *b) {
    int n = std::max(BN_num_bytes(a), BN_num_bytes(b));
    if (n == 0) return true;
    SecretBytes x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
    if (BN_bn2binpad(a, x.data(), n) < 0 || BN_bn2binpad(b, y.data(), n) < 0) return false;
    return CRYPTO_memcmp(x.data(), y.data(), x.size()) == 0;
}

std::string_view text_of(const SecretBytes &b) {
    return std::string_view(reinterpret_cast<const char *>(b.data()), b.size());
}

}  // namespace

const Group &default_group() {
    static const Group *group = new Group(make_group(kPrime2048, 2));
    return *group;
}

Group make_group(std::string_view n_hex, unsigned long g) {
    Group group{from_hex(n_hex), new_bn()};
    if (group.g) BN_set_word(group.g.get(), g);
    return group;
}

Bytes to_bytes(const BIGNUM *n) {
    Bytes b(static_cast<size_t>(BN_num_bytes(n)));
    BN_bn2bin(n, b.data());
    return b;
}

std::string to_hex(const BIGNUM *n) {
    char *h = BN_bn2hex(n);
    if (h == nullptr) return std::string();
    std::string out(h);
    OPENSSL_clear_free(h, out.size());
    return out;
}

BnPtr from_hex(std::string_view hex) {
    if (hex.empty()) return nullptr;
    for (char c : hex) {
        bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit) return nullptr;
    }
    std::string text(hex);
    BIGNUM *n = nullptr;
    int used = BN_hex2bn(&n, text.c_str());
    wipe(text);
    BnPtr out(n);
    if (used != static_cast<int>(hex.size())) return nullptr;
    return out;
}

SecretBytes calculate_extended_passphrase(std::string_view identity, std::string_view passphrase,
                                          std::string_view secondary_password) {
    size_t prefix = secondary_password.empty() ? 0 : secondary_password.size() + 1;
    SecretBytes out(prefix + identity.size() + 1 + passphrase.size());
    uint8_t *p = out.data();
    auto put = [&p](std::string_view s) {
        if (!s.empty()) std::memcpy(p, s.data(), s.size());
        p += s.size();
    };
    if (prefix > 0) {
        put(secondary_password);
        put(":");
    }
    put(identity);
    put(":");
    put(passphrase);
    return out;
}

Outcome<SecretBytes> slow_hash_password(std::string_view identity, std::string_view passphrase,
                                        std::string_view secondary_password, const Bytes &salt_slow_hash,
                                        int64_t opslimit, int64_t memlimit) {
    if (salt_slow_hash.size() != 32) return fail("Invalid slow-hash salt");
    SecretBytes extended = calculate_extended_passphrase(identity, passphrase, secondary_password);
    auto hash = scrypt_derive(extended.data(), extended.size(), salt_slow_hash.data(), opslimit, memlimit);
    if (!hash) return hash.failure();
    std::string text = base64_encode(hash->data(), hash->size());
    SecretBytes password(reinterpret_cast<const uint8_t *>(text.data()), text.size());
    wipe(text);
    return password;
}

BnPtr calc_k(const Group &group) {
    return digest_to_bn(Hasher(EVP_sha1()).add(group.N.get()).add_padded(group.g.get(), width(group)).finish());
}

BnPtr calc_x(const BIGNUM *s, std::string_view identity, const SecretBytes &password) {
    SecretBytes inner = Hasher(EVP_sha1()).add(identity).add(":").add(password).finish();
    if (inner.empty()) return nullptr;
    return digest_to_bn(Hasher(EVP_sha1()).add(s).add(inner).finish());
}

BnPtr calc_v(const Group &group, const BIGNUM *x) {
    return calc_A(group, x);
}

BnPtr calc_A(const Group &group, const BIGNUM *a) {
    BnCtxPtr ctx(BN_CTX_new());
    BnPtr exponent(BN_dup(a));
    BnPtr out = new_bn();
    if (!ctx || !exponent || !out) return nullptr;
    BN_set_flags(exponent.get(), BN_FLG_CONSTTIME);
    if (BN_mod_exp(out.get(), group.g.get(), exponent.get(), group.N.get(), ctx.get()) != 1) return nullptr;
    return out;
}

BnPtr calc_u(const Group &group, const BIGNUM *A, const BIGNUM *B) {
    size_t n = width(group);
    return digest_to_bn(Hasher(EVP_sha1()).add_padded(A, n).add_padded(B, n).finish());
}

BnPtr calc_client_S(const Group &group, const BIGNUM *B, const BIGNUM *x, const BIGNUM *a, const BIGNUM *u) {
    BnCtxPtr ctx(BN_CTX_new());
    BnPtr k = calc_k(group);
    BnPtr gx = calc_v(group, x);
    BnPtr base = new_bn(), exponent = new_bn(), out = new_bn();
    if (!ctx || !k || !gx || !base || !exponent || !out) return nullptr;
    const BIGNUM *N = group.N.get();
    if (BN_mod_mul(base.get(), k.get(), gx.get(), N, ctx.get()) != 1) return nullptr;
    if (BN_mod_sub(base.get(), B, base.get(), N, ctx.get()) != 1) return nullptr;
    if (BN_mul(exponent.get(), u, x, ctx.get()) != 1) return nullptr;
    if (BN_add(exponent.get(), exponent.get(), a) != 1) return nullptr;
    BN_set_flags(exponent.get(), BN_FLG_CONSTTIME);
    if (BN_mod_exp(out.get(), base.get(), exponent.get(), N, ctx.get()) != 1) return nullptr;
    return out;
}

BnPtr calc_K(const BIGNUM *S) {
    return digest_to_bn(Hasher(EVP_sha1()).add(S).finish());
}

BnPtr calc_M1(const Group &group, std::string_view identity, const BIGNUM *s, const BIGNUM *A, const BIGNUM *B,
              const BIGNUM *K) {
    SecretBytes hN = Hasher(EVP_sha1()).add(group.N.get()).finish();
    SecretBytes hg = Hasher(EVP_sha1()).add(group.g.get()).finish();
    SecretBytes hI = Hasher(EVP_sha1()).add(identity).finish();
    if (hN.empty() || hg.size() != hN.size() || hI.empty()) return nullptr;
    for (size_t i = 0; i < hN.size(); ++i) hN.data()[i] ^= hg.data()[i];
    return digest_to_bn(Hasher(EVP_sha1()).add(hN).add(hI).add(s).add(A).add(B).add(K).finish());
}

BnPtr calc_M2(const BIGNUM *A, const BIGNUM *M1, const BIGNUM *K) {
    return digest_to_bn(Hasher(EVP_sha1()).add(A).add(M1).add(K).finish());
}

SecretBytes transport_key(const BIGNUM *K) {
    std::string hex = to_hex(K);
    SecretBytes key = Hasher(EVP_sha256()).add(hex).finish();
    wipe(hex);
    return key;
}

bool valid_B(const Group &group, const BIGNUM *B) {
    return !BN_is_negative(B) && !BN_is_zero(B) && BN_cmp(B, group.N.get()) < 0;
}

void set_srp_a(const BIGNUM *a) {
    std::string hex = to_hex(a);
    SecretBytes value(reinterpret_cast<const uint8_t *>(hex.data()), hex.size());
    wipe(hex);
    srp_a().with([&](std::optional<SecretBytes> &cell) { cell = std::move(value); });
}

void Verifier::write_json(JsonWriter &w) const {
    w.field_string("email", email)
        .field_string("verifier", verifier)
        .field_string("salt_srp", salt_srp)
        .field_base64("salt_slow_hash", salt_slow_hash)
        .field_object("work_factors",
                      [&](JsonWriter &n) { n.field_int("opslimit", opslimit).field_int("memlimit", memlimit); });
}

void ClientProof::write_json(JsonWriter &w) const {
    w.field_string("m1", m1).field_base64("transport_key", transport_key.data(), transport_key.size());
}

Outcome<Verifier> calculate_verifier(std::string_view identity, std::string_view passphrase,
                                     std::string_view secondary_password, int32_t opslimit, int32_t memlimit) {
    ERR_clear_error();
    Bytes salt_slow_hash(32);
    randombytes_buf(salt_slow_hash.data(), salt_slow_hash.size());
    auto password = slow_hash_password(identity, passphrase, secondary_password, salt_slow_hash, opslimit, memlimit);
    if (!password) return password.failure();
    if (auto e = utf8_error(identity)) return fail(*e);

    uint8_t raw_salt[20];
    if (RAND_bytes(raw_salt, sizeof raw_salt) != 1) return openssl_failure("Could not draw random bytes");
    BnPtr s(BN_bin2bn(raw_salt, sizeof raw_salt, nullptr));
    if (!s) return openssl_failure(kComputeFailed);
    BnPtr x = calc_x(s.get(), identity, *password);
    BnPtr v = x ? calc_v(default_group(), x.get()) : nullptr;
    if (!v) return openssl_failure(kComputeFailed);

    Verifier out;
    out.email = std::string(identity);
    out.verifier = to_hex(v.get());
    out.salt_srp = to_hex(s.get());
    out.salt_slow_hash = std::move(salt_slow_hash);
    out.opslimit = opslimit;
    out.memlimit = memlimit;
    return out;
}

Outcome<std::string> calculate_A() {
    ERR_clear_error();
    SecretBytes raw(32);
    if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) {
        return openssl_failure("Could not draw random bytes");
    }
    BnPtr a(BN_bin2bn(raw.data(), static_cast<int>(raw.size()), nullptr));
    if (!a) return openssl_failure(kComputeFailed);
    set_srp_a(a.get());
    BnPtr A = calc_A(default_group(), a.get());
    if (!A) return openssl_failure(kComputeFailed);
    return to_hex(A.get());
}

Outcome<ClientProof> calculate_m1(std::string_view identity, std::string_view passphrase,
                                  std::string_view secondary_password, std::string_view salt_srp_hex,
                                  std::string_view salt_slow_hash_base64, std::string_view B_hex, int32_t opslimit,
                                  int32_t memlimit) {
    ERR_clear_error();
    for (std::string_view text :
         {identity, passphrase, secondary_password, salt_srp_hex, salt_slow_hash_base64, B_hex}) {
        if (auto e = utf8_error(text)) return fail(*e);
    }
    auto salt_slow_hash = base64_decode(salt_slow_hash_base64, Base64Alphabet::Standard);
    if (!salt_slow_hash || salt_slow_hash->size() != 32) return fail("Invalid slow-hash salt");
    BnPtr s = from_hex(salt_srp_hex);
    if (!s) return fail("Invalid SRP salt");
    BnPtr B = from_hex(B_hex);
    if (!B) return fail("Invalid B");

    auto password = slow_hash_password(identity, passphrase, secondary_password, *salt_slow_hash, opslimit, memlimit);
    if (!password) return password.failure();

    std::optional<SecretBytes> a_hex = srp_a().with([](std::optional<SecretBytes> &cell) {
        std::optional<SecretBytes> taken;
        taken.swap(cell);  // the cell is left empty
        return taken;
    });
    if (!a_hex) return fail(kNeedA);
    BnPtr a = from_hex(text_of(*a_hex));
    if (!a) return fail(kNeedA);

    const Group &group = default_group();
    BnPtr A = calc_A(group, a.get());
    if (!A) return openssl_failure(kComputeFailed);
    if (!valid_B(group, B.get())) return fail("Invalid B");
    BnPtr u = calc_u(group, A.get(), B.get());
    BnPtr x = calc_x(s.get(), identity, *password);
    if (!u || !x) return openssl_failure(kComputeFailed);
    BnPtr S = calc_client_S(group, B.get(), x.get(), a.get(), u.get());
    BnPtr K = S ? calc_K(S.get()) : nullptr;
    BnPtr M1 = K ? calc_M1(group, identity, s.get(), A.get(), B.get(), K.get()) : nullptr;
    BnPtr M2 = M1 ? calc_M2(A.get(), M1.get(), K.get()) : nullptr;
    if (!M2) return openssl_failure(kComputeFailed);

    std::string m2_hex = to_hex(M2.get());
    srp_m2().with([&](std::optional<std::string> &cell) { cell = std::move(m2_hex); });
    ClientProof out;
    out.m1 = to_hex(M1.get());
    out.transport_key = transport_key(K.get());
    if (out.transport_key.empty()) return openssl_failure(kComputeFailed);
    return out;
}

Outcome<std::string> verify_m2(std::string_view m2_hex) {
    BnPtr received = from_hex(m2_hex);
    if (!received) return fail("Invalid m2");
    std::optional<std::string> expected_hex = srp_m2().with([](std::optional<std::string> &cell) { return cell; });
    if (!expected_hex) return fail(kNeedM1);
    BnPtr expected = from_hex(*expected_hex);
    if (!expected || !numbers_equal(received.get(), expected.get())) return fail("Incorrect m2");
    return std::string();
}

}  // namespace keyloom::srp
