// SRP-6a client: sign-up verifier, the client's public value A, the proof M1 with the transport key, and the
// check of the server's proof M2. SHA-1 and the 2048-bit group of RFC 5054 (g = 2); the transport key is
// SHA-256 of the upper-case hex text of K.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json.h"
#include "openssl_helpers.h"
#include "utils.h"

namespace keyloom::srp {

struct Group {
    BnPtr N;
    BnPtr g;
};

// The 2048-bit group of RFC 5054, appendix A, with g = 2.
const Group &default_group();
// A group from the prime in hex and a small generator (tests use the 1024-bit group of the published vectors).
Group make_group(std::string_view n_hex, unsigned long g);

// Minimal big-endian bytes (leading zero bytes dropped; zero gives no bytes).
Bytes to_bytes(const BIGNUM *n);
// Upper-case hex, two digits per byte of the minimal form, "0" for zero.
std::string to_hex(const BIGNUM *n);
// Reads hex text in either case; null when the text is empty or holds anything but hex digits.
BnPtr from_hex(std::string_view hex);

// The new-device key and ":" when one is given, then the identity, ":" and the master password.
SecretBytes calculate_extended_passphrase(std::string_view identity, std::string_view passphrase,
                                          std::string_view secondary_password);

// The SRP password: Base64 text of the scrypt hash of the extended passphrase under the 32-byte slow-hash salt.
Outcome<SecretBytes> slow_hash_password(std::string_view identity, std::string_view passphrase,
                                        std::string_view secondary_password, const Bytes &salt_slow_hash,
                                        int64_t opslimit, int64_t memlimit);

// The formulas. Each returns null only when OpenSSL cannot allocate.
BnPtr calc_k(const Group &group);                                                       // H(N | PAD(g))
BnPtr calc_x(const BIGNUM *s, std::string_view identity, const SecretBytes &password);  // H(s | H(I | ":" | P))
BnPtr calc_v(const Group &group, const BIGNUM *x);                                      // g^x
BnPtr calc_A(const Group &group, const BIGNUM *a);                                      // g^a
BnPtr calc_u(const Group &group, const BIGNUM *A, const BIGNUM *B);                     // H(PAD(A) | PAD(B))
// (B - k g^x)^(a + u x)
BnPtr calc_client_S(const Group &group, const BIGNUM *B, const BIGNUM *x, const BIGNUM *a, const BIGNUM *u);
BnPtr calc_K(const BIGNUM *S);  // H(S)
// H((H(N) xor H(g)) | H(I) | s | A | B | K)
BnPtr calc_M1(const Group &group, std::string_view identity, const BIGNUM *s, const BIGNUM *A, const BIGNUM *B,
              const BIGNUM *K);
BnPtr calc_M2(const BIGNUM *A, const BIGNUM *M1, const BIGNUM *K);  // H(A | M1 | K)
// SHA-256 of the ASCII hex text of K.
SecretBytes transport_key(const BIGNUM *K);
// B is usable when 0 < B < N, so B mod N is never 0.
bool valid_B(const Group &group, const BIGNUM *B);

// Keeps a for the next srp_calculate_m1, replacing any earlier value.
void set_srp_a(const BIGNUM *a);

struct Verifier {
    std::string email;
    std::string verifier;
    std::string salt_srp;
    Bytes salt_slow_hash;
    int32_t opslimit = 0;
    int32_t memlimit = 0;
    void write_json(JsonWriter &w) const;
};

struct ClientProof {
    std::string m1;
    SecretBytes transport_key;
    void write_json(JsonWriter &w) const;
};

Outcome<Verifier> calculate_verifier(std::string_view identity, std::string_view passphrase,
                                     std::string_view secondary_password, int32_t opslimit, int32_t memlimit);
Outcome<std::string> calculate_A();
Outcome<ClientProof> calculate_m1(std::string_view identity, std::string_view passphrase,
                                  std::string_view secondary_password, std::string_view salt_srp_hex,
                                  std::string_view salt_slow_hash_base64, std::string_view B_hex, int32_t opslimit,
                                  int32_t memlimit);
Outcome<std::string> verify_m2(std::string_view m2_hex);

}  // namespace keyloom::srp
