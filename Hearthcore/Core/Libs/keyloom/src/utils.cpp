#include "utils.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace keyloom {

ExternalResult make_result(int32_t status, std::string_view body) {
    char *p = static_cast<char *>(std::malloc(body.size() + 1));
    if (p == nullptr) throw std::bad_alloc();
    if (!body.empty()) std::memcpy(p, body.data(), body.size());
    p[body.size()] = '\0';
    return ExternalResult{status, p};
}

char *result_block(size_t size) {
    char *p = static_cast<char *>(std::malloc(size + 1));
    if (p == nullptr) throw std::bad_alloc();
    p[size] = '\0';
    return p;
}

ExternalResult last_resort_result(std::string_view message) noexcept {
    char *p = static_cast<char *>(std::malloc(message.size() + 1));
    if (p == nullptr) std::abort();
    std::memcpy(p, message.data(), message.size());
    p[message.size()] = '\0';
    return ExternalResult{403, p};
}

ExternalResult external_wrapper(const Outcome<std::string> &outcome) {
    return outcome.ok() ? make_result(200, outcome.value()) : make_result(403, outcome.error());
}

ExternalResult external_wrapper(const Outcome<SecretString> &outcome) {
    return outcome.ok() ? make_result(200, outcome.value()) : make_result(403, outcome.error());
}

Outcome<SecretBytes> scrypt_derive(const uint8_t *password, size_t password_len, const uint8_t *salt, int64_t opslimit,
                                   int64_t memlimit) {
    if (opslimit < kMinOpslimit || opslimit > kMaxOpslimit) return fail("Invalid opslimit value");
    if (memlimit < kMinMemlimit || memlimit > kMaxMemlimit) return fail("Invalid memlimit value");
    SecretBytes key(32);
    // An empty passphrase still needs a valid pointer: libsodium's contract forbids null.
    static const uint8_t kNothing = 0;
    if (password_len == 0) password = &kNothing;
    if (crypto_pwhash_scryptsalsa208sha256(key.data(), key.size(), reinterpret_cast<const char *>(password),
                                           password_len, salt, static_cast<unsigned long long>(opslimit),
                                           static_cast<size_t>(memlimit)) != 0) {
        return fail("Key derivation failed");
    }
    return key;
}

}  // namespace keyloom
