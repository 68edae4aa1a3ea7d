#include "support/srp_server.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>

namespace testsupport {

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

using Bytes = std::vector<uint8_t>;

Bn bn() {
    return Bn(BN_new());
}

Bn from_hex(const std::string &hex) {
    if (hex.empty() || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return nullptr;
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

Bytes digest(const EVP_MD *md, const std::vector<Bytes> &parts) {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, md, nullptr);
    for (const Bytes &p : parts) EVP_DigestUpdate(ctx, p.data(), p.size());
    Bytes out(static_cast<size_t>(EVP_MD_get_size(md)));
    EVP_DigestFinal_ex(ctx, out.data(), nullptr);
    EVP_MD_CTX_free(ctx);
    return out;
}

Bytes sha1(const std::vector<Bytes> &parts) {
    return digest(EVP_sha1(), parts);
}

Bytes text(const std::string &s) {
    return Bytes(s.begin(), s.end());
}

Bn number(const Bytes &b) {
    return Bn(BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr));
}

}  // namespace

struct SrpServer::Impl {
    Bn N, g;
    size_t width = 0;
    std::map<std::string, Account> accounts;

    struct Pending {
        Bn A, B, S;
        Bytes K;  // minimal form of H(S)
    };
    std::map<std::string, Pending> pending;
    std::map<std::string, Bytes> transport_keys;

    Impl(const std::string &prime_hex, unsigned long generator) : N(from_hex(prime_hex)), g(bn()) {
        BN_set_word(g.get(), generator);
        width = static_cast<size_t>(BN_num_bytes(N.get()));
    }
};

SrpServer::SrpServer() : SrpServer(kPrime2048, 2) {}

SrpServer::SrpServer(const std::string &prime_hex, unsigned long generator)
    : impl_(std::make_unique<Impl>(prime_hex, generator)) {}

SrpServer::~SrpServer() = default;

void SrpServer::add_account(Account account) {
    std::string email = account.email;
    impl_->accounts[email] = std::move(account);
}

std::optional<SrpServer::Challenge> SrpServer::start_login(const std::string &email, const std::string &A_hex,
                                                           const std::string &b_hex) {
    Impl &s = *impl_;
    auto it = s.accounts.find(email);
    if (it == s.accounts.end()) return std::nullopt;
    const Account &account = it->second;
    std::unique_ptr<BN_CTX, CtxDeleter> ctx(BN_CTX_new());

    Bn A = from_hex(A_hex);
    Bn v = from_hex(account.verifier);
    if (!A || !v) return std::nullopt;
    Bn A_mod = bn();
    BN_nnmod(A_mod.get(), A.get(), s.N.get(), ctx.get());
    if (BN_is_zero(A_mod.get()) || BN_cmp(A.get(), s.N.get()) >= 0) return std::nullopt;

    Bn b;
    if (!b_hex.empty()) {
        b = from_hex(b_hex);
    } else {
        uint8_t raw[32];
        RAND_bytes(raw, sizeof raw);
        b = number(Bytes(raw, raw + sizeof raw));
    }

    // B = k v + g^b
    Bn k = number(sha1({minimal(s.N.get()), padded(s.g.get(), s.width)}));
    Bn B = bn(), gb = bn();
    BN_mod_mul(B.get(), k.get(), v.get(), s.N.get(), ctx.get());
    BN_mod_exp(gb.get(), s.g.get(), b.get(), s.N.get(), ctx.get());
    BN_mod_add(B.get(), B.get(), gb.get(), s.N.get(), ctx.get());

    // u = H(PAD(A) | PAD(B)); S = (A v^u)^b
    Bn u = number(sha1({padded(A.get(), s.width), padded(B.get(), s.width)}));
    Bn S = bn();
    BN_mod_exp(S.get(), v.get(), u.get(), s.N.get(), ctx.get());
    BN_mod_mul(S.get(), A.get(), S.get(), s.N.get(), ctx.get());
    BN_mod_exp(S.get(), S.get(), b.get(), s.N.get(), ctx.get());

    Bn K = number(sha1({minimal(S.get())}));
    Challenge challenge{account.salt_srp, account.salt_slow_hash, account.opslimit, account.memlimit, to_hex(B.get())};
    s.pending[email] = Impl::Pending{std::move(A), std::move(B), std::move(S), minimal(K.get())};
    return challenge;
}

std::optional<std::string> SrpServer::finish_login(const std::string &email, const std::string &m1_hex) {
    Impl &s = *impl_;
    auto it = s.pending.find(email);
    if (it == s.pending.end()) return std::nullopt;
    Impl::Pending login = std::move(it->second);
    s.pending.erase(it);
    Bn received = from_hex(m1_hex);
    if (!received) return std::nullopt;

    const Account &account = s.accounts.at(email);
    Bn salt = from_hex(account.salt_srp);
    Bytes hN = sha1({minimal(s.N.get())});
    Bytes hg = sha1({minimal(s.g.get())});
    for (size_t i = 0; i < hN.size(); ++i) hN[i] ^= hg[i];
    Bytes m1 = minimal(number(sha1({hN, sha1({text(email)}), minimal(salt.get()), minimal(login.A.get()),
                                    minimal(login.B.get()), login.K}))
                           .get());
    Bytes got = minimal(received.get());
    if (got.size() != m1.size() || CRYPTO_memcmp(got.data(), m1.data(), m1.size()) != 0) return std::nullopt;

    Bn K = number(login.K);
    s.transport_keys[email] = digest(EVP_sha256(), {text(to_hex(K.get()))});
    Bn M2 = number(sha1({minimal(login.A.get()), m1, login.K}));
    return to_hex(M2.get());
}

std::optional<std::vector<uint8_t>> SrpServer::transport_key(const std::string &email) const {
    auto it = impl_->transport_keys.find(email);
    if (it == impl_->transport_keys.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> SrpServer::pending_premaster(const std::string &email) const {
    auto it = impl_->pending.find(email);
    if (it == impl_->pending.end()) return std::nullopt;
    return to_hex(it->second.S.get());
}

}  // namespace testsupport
