// Owning handles for OpenSSL objects and the text of OpenSSL's error queue.
#pragma once

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>

#include "utils.h"

namespace keyloom {

struct BnFree {
    void operator()(BIGNUM *b) const { BN_clear_free(b); }  // big numbers may hold secrets: always cleared
};
struct BnCtxFree {
    void operator()(BN_CTX *c) const { BN_CTX_free(c); }
};
struct BioFree {
    void operator()(BIO *b) const { BIO_free_all(b); }
};
struct EvpPkeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};

using BnPtr = std::unique_ptr<BIGNUM, BnFree>;
using BnCtxPtr = std::unique_ptr<BN_CTX, BnCtxFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, EvpPkeyFree>;

// Drains OpenSSL's error queue of this thread into one text ("; " between entries); `fallback` when it is empty.
std::string openssl_error(std::string_view fallback);

// A failure carrying the error queue's text.
inline Failure openssl_failure(std::string_view fallback) {
    return fail(openssl_error(fallback));
}

// The bytes written into a memory BIO so far.
std::string bio_contents(BIO *bio);

}  // namespace keyloom
