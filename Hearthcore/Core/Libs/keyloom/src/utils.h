// Outcomes, result builders and key derivation shared by every module of the core.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "keyloom.h"
#include "secret.h"

namespace keyloom {

// A failure message: the text that becomes the body of a 403 result.
struct Failure {
    std::string message;
};

inline Failure fail(std::string message) {
    return Failure{std::move(message)};
}

// Either a value or a failure message.
template <class T>
class Outcome {
public:
    Outcome(T value) : v_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
    Outcome(Failure f) : v_(std::move(f)) {}    // NOLINT(google-explicit-constructor)

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T &value() { return std::get<0>(v_); }
    const T &value() const { return std::get<0>(v_); }
    T &operator*() { return value(); }
    const T &operator*() const { return value(); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }
    const std::string &error() const { return std::get<1>(v_).message; }
    Failure failure() const { return std::get<1>(v_); }

private:
    std::variant<T, Failure> v_;
};

// Builds a result whose body is a malloc'd copy of the text.
ExternalResult make_result(int32_t status, std::string_view body);

// One block of `size` characters and a terminating NUL, for a result body written in place.
char *result_block(size_t size);
// Copies the text to o; the position after it.
inline char *put(char *o, std::string_view s) {
    std::memcpy(o, s.data(), s.size());
    return o + s.size();
}

// A 403 result with the message that never throws: when even its small body cannot be allocated there is no way
// left to report anything, and the process stops.
ExternalResult last_resort_result(std::string_view message) noexcept;

// Runs the body of an exported function; nothing it throws crosses the C interface. Running out of memory is a
// failure like any other.
template <class F>
ExternalResult guarded(F &&body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return last_resort_result("Out of memory");
    } catch (...) {
        return last_resort_result("Internal error");
    }
}

// Plain-text and empty bodies: success text as it is, failure message as it is.
ExternalResult external_wrapper(const Outcome<std::string> &outcome);
ExternalResult external_wrapper(const Outcome<SecretString> &outcome);

// JSON object bodies: T must provide `void write_json(JsonWriter&) const`.
class JsonWriter;
template <class T>
ExternalResult external_wrapper_json(const Outcome<T> &outcome);

// scrypt (scryptsalsa208sha256) of the password under the 32-byte salt, after the work-factor bounds.
Outcome<SecretBytes> scrypt_derive(const uint8_t *password, size_t password_len, const uint8_t *salt, int64_t opslimit,
                                   int64_t memlimit);

inline constexpr int64_t kMinOpslimit = 524288;
inline constexpr int64_t kMaxOpslimit = 52428800;
inline constexpr int64_t kMinMemlimit = 16777216;
inline constexpr int64_t kMaxMemlimit = 1677721600;

}  // namespace keyloom
