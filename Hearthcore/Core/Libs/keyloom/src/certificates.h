// RSA key pairs with a self-signed certificate, as PEM texts or as a PKCS#12 bundle.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json.h"
#include "utils.h"

namespace keyloom::certificates {

inline constexpr char kCommonName[] = "Quenlock";
// Friendly name of the PKCS#12 bundles: the product's web domain.
inline constexpr char kFriendlyName[] = "quenlock.com";
inline constexpr long kValidityDays = 10000;  // 864,000,000 seconds
inline constexpr int kPkcs12Iterations = 2048;
// Key sizes a caller may ask for. Below 2048 bits a key is too weak; above 4096 generation may run for minutes
// and cannot be cancelled.
inline constexpr int32_t kMinRsaBits = 2048;
inline constexpr int32_t kMaxRsaBits = 4096;

// {"public_key": SubjectPublicKeyInfo PEM, "private_key": PKCS#1 PEM, "public_cert": certificate PEM}
struct RsaKeys {
    std::string public_key;
    std::string private_key;
    std::string public_cert;
    RsaKeys() = default;
    RsaKeys(const RsaKeys &) = default;
    RsaKeys &operator=(const RsaKeys &) = default;
    ~RsaKeys() { wipe(private_key); }
    void write_json(JsonWriter &w) const;
};

// {"public_cert": Base64 of the DER bundle}
struct Pkcs12Bundle {
    SecretBytes der;
    void write_json(JsonWriter &w) const;
};

// Both generators refuse a size outside kMinRsaBits to kMaxRsaBits.
Outcome<RsaKeys> generate_rsa_keys(int32_t bits);
Outcome<Pkcs12Bundle> generate_pkcs12_keys(int32_t bits);
Outcome<Pkcs12Bundle> convert_pem_pkcs12(std::string_view private_key_pem, std::string_view certificates_pem);

}  // namespace keyloom::certificates
