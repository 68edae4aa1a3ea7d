#include "LocalWebService/SrpMath.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <vector>

namespace localservice {

namespace {

constexpr char kPrime2048[] =
    "AC6BDB41324A9A9BF166DE5E1389582FAF72B6651987EE07FC3192943DB56050A37329CBB4A099ED8193E0757767A13DD52312AB"
    "4B03310DCD7F48A9DA04FD50E8083969EDB767B0CF6095179A163AB3661A05FBD5FAAAE82918A9962F0B93B855F97993EC975EEA"
    "A80D740ADBF4FF747359D041D5C33EA71D281E446B14773BCA97B43A23FB801676BD207A436C6481F1D2B9078717461A5B9D32E6"
    "88F87748544523B524B0D57D5EA77A2775D2ECFA032CFBDBF52FB3786160279004E57AE6AF874E7303CE53299CCC041C7BC308D8"
    "2A5698F3A8D0C38271AE35F8E9DBFBB694B5C803D89F7AE435DE236D525F54759B65E372FCD68EF20FA7111F9E4AFF73";

struct BnDeleter {
    void operator()(BIGNUM *b) const { BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;

struct CtxDeleter {
    void operator()(BN_CTX *c) const { BN_CTX_free(c); }
};
using Ctx = std::unique_ptr<BN_CTX, CtxDeleter>;

// Byte buffers of this file hold intermediate secrets (K, S); they are wiped when released.
struct Bytes : std::vector<uint8_t> {
    using std::vector<uint8_t>::vector;
    Bytes(const Bytes &) = default;
    Bytes(Bytes &&) noexcept = default;
    Bytes &operator=(const Bytes &) = default;
    Bytes &operator=(Bytes &&) noexcept = default;
    ~Bytes() {
        if (!empty()) OPENSSL_cleanse(data(), size());
    }
};

Bn bn() {
    return Bn(BN_new());
}

Bn from_hex(const std::string &hex) {
    if (hex.empty() || hex.size() > 2048 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return nullptr;
    BIGNUM *n = nullptr;
    if (BN_hex2bn(&n, hex.c_str()) != static_cast<int>(hex.size())) {
        BN_free(n);
        return nullptr;
    }
    return Bn(n);
}

std::string to_hex(const BIGNUM *n) {
    char *h = BN_bn2hex(n);
    std::string out(h);
    OPENSSL_free(h);
    return out;
}

Bytes minimal(const BIGNUM *n) {
    Bytes b(static_cast<size_t>(BN_num_bytes(n)));
    BN_bn2bin(n, b.data());
    return b;
}

Bytes padded(const BIGNUM *n, size_t len) {
    Bytes b(len);
    BN_bn2binpad(n, b.data(), static_cast<int>(len));
    return b;
}

Bytes digest(const EVP_MD *md, const std::vector<const Bytes *> &parts) {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, md, nullptr);
    for (const Bytes *p : parts) EVP_DigestUpdate(ctx, p->data(), p->size());
    Bytes out(static_cast<size_t>(EVP_MD_get_size(md)));
    EVP_DigestFinal_ex(ctx, out.data(), nullptr);
    EVP_MD_CTX_free(ctx);
    return out;
}

Bytes sha1(std::initializer_list<Bytes> parts) {
    std::vector<const Bytes *> ptrs;
    for (const Bytes &p : parts) ptrs.push_back(&p);
    return digest(EVP_sha1(), ptrs);
}

Bytes text(const std::string &s) {
    return Bytes(s.begin(), s.end());
}

Bn number(const Bytes &b) {
    return Bn(BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr));
}

Bn random_number(size_t bytes) {
    Bytes raw(bytes);
    RAND_bytes(raw.data(), static_cast<int>(raw.size()));
    return number(raw);
}

}  // namespace

TransportKey::TransportKey(const uint8_t *bytes) {
    std::memcpy(bytes_.data(), bytes, bytes_.size());
}

TransportKey::~TransportKey() {
    wipe();
}

TransportKey::TransportKey(const TransportKey &other) : bytes_(other.bytes_) {}

TransportKey &TransportKey::operator=(const TransportKey &other) {
    bytes_ = other.bytes_;
    return *this;
}

void TransportKey::wipe() {
    OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

struct SrpGroup::Impl {
    Bn N, g;
    size_t width = 0;
};

SrpGroup::SrpGroup(const std::string &prime_hex, unsigned long generator) : impl_(std::make_unique<Impl>()) {
    impl_->N = from_hex(prime_hex);
    impl_->g = bn();
    BN_set_word(impl_->g.get(), generator);
    impl_->width = static_cast<size_t>(BN_num_bytes(impl_->N.get()));
}

SrpGroup::~SrpGroup() = default;
SrpGroup::SrpGroup(SrpGroup &&) noexcept = default;

const SrpGroup &SrpGroup::standard() {
    static const SrpGroup group(kPrime2048, 2);
    return group;
}

struct SrpExchange::State {
    const SrpGroup::Impl *group = nullptr;
    Bn A, B, S;
    Bytes K;  // minimal form of H(S)
    bool decoy = false;
};

SrpExchange::SrpExchange(std::unique_ptr<State> state) : state_(std::move(state)) {}
SrpExchange::~SrpExchange() = default;
SrpExchange::SrpExchange(SrpExchange &&) noexcept = default;
SrpExchange &SrpExchange::operator=(SrpExchange &&) noexcept = default;

std::optional<SrpExchange> SrpExchange::start(const SrpGroup &group, const std::string &verifier_hex,
                                              const std::string &A_hex, const std::string &b_hex) {
    const SrpGroup::Impl &g = group.impl();
    Ctx ctx(BN_CTX_new());
    Bn A = from_hex(A_hex);
    Bn v = from_hex(verifier_hex);
    if (!A || !v) return std::nullopt;
    Bn A_mod = bn();
    BN_nnmod(A_mod.get(), A.get(), g.N.get(), ctx.get());
    if (BN_is_zero(A_mod.get()) || BN_cmp(A.get(), g.N.get()) >= 0) return std::nullopt;

    Bn b = b_hex.empty() ? random_number(32) : from_hex(b_hex);
    if (!b) return std::nullopt;

    // B = k v + g^b
    Bn k = number(sha1({minimal(g.N.get()), padded(g.g.get(), g.width)}));
    Bn B = bn(), gb = bn();
    BN_mod_mul(B.get(), k.get(), v.get(), g.N.get(), ctx.get());
    BN_mod_exp(gb.get(), g.g.get(), b.get(), g.N.get(), ctx.get());
    BN_mod_add(B.get(), B.get(), gb.get(), g.N.get(), ctx.get());
    if (BN_is_zero(B.get())) return std::nullopt;

    // u = H(PAD(A) | PAD(B)); S = (A v^u)^b
    Bn u = number(sha1({padded(A.get(), g.width), padded(B.get(), g.width)}));
    if (BN_is_zero(u.get())) return std::nullopt;
    Bn S = bn();
    BN_mod_exp(S.get(), v.get(), u.get(), g.N.get(), ctx.get());
    BN_mod_mul(S.get(), A.get(), S.get(), g.N.get(), ctx.get());
    BN_mod_exp(S.get(), S.get(), b.get(), g.N.get(), ctx.get());

    auto state = std::make_unique<State>();
    state->group = &g;
    state->K = minimal(number(sha1({minimal(S.get())})).get());
    state->A = std::move(A);
    state->B = std::move(B);
    state->S = std::move(S);
    return SrpExchange(std::move(state));
}

SrpExchange SrpExchange::decoy(const SrpGroup &group) {
    const SrpGroup::Impl &g = group.impl();
    auto state = std::make_unique<State>();
    state->group = &g;
    state->decoy = true;
    state->B = bn();
    while (BN_is_zero(state->B.get())) BN_rand_range(state->B.get(), g.N.get());
    state->A = bn();
    state->S = bn();
    return SrpExchange(std::move(state));
}

std::string SrpExchange::B_hex() const {
    return to_hex(state_->B.get());
}

std::string SrpExchange::premaster_hex() const {
    return to_hex(state_->S.get());
}

std::optional<SrpExchange::Proof> SrpExchange::verify(const std::string &identity, const std::string &salt_hex,
                                                      const std::string &m1_hex) const {
    if (state_->decoy) return std::nullopt;
    const SrpGroup::Impl &g = *state_->group;
    Bn received = from_hex(m1_hex);
    Bn salt = from_hex(salt_hex);
    if (!received || !salt) return std::nullopt;

    Bytes hN = sha1({minimal(g.N.get())});
    Bytes hg = sha1({minimal(g.g.get())});
    for (size_t i = 0; i < hN.size(); ++i) hN[i] ^= hg[i];
    Bytes m1 = minimal(number(sha1({hN, sha1({text(identity)}), minimal(salt.get()), minimal(state_->A.get()),
                                    minimal(state_->B.get()), state_->K}))
                           .get());
    // Both sides as 20 bytes, so the comparison takes the same time whatever the received value is.
    Bytes got = padded(received.get(), 20), want = padded(number(m1).get(), 20);
    if (BN_num_bytes(received.get()) > 20 || CRYPTO_memcmp(got.data(), want.data(), want.size()) != 0)
        return std::nullopt;

    Bn K = number(state_->K);
    const Bytes hex_K = text(to_hex(K.get()));
    Bytes key = digest(EVP_sha256(), {&hex_K});
    Bn M2 = number(sha1({minimal(state_->A.get()), m1, state_->K}));
    return Proof{to_hex(M2.get()), TransportKey(key.data())};
}

}  // namespace localservice
