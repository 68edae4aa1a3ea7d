// Byte buffers for key material: wiped with sodium_memzero whenever they are destroyed or cleared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sodium.h>

namespace keyloom {

using Bytes = std::vector<uint8_t>;

// Overwrites a byte container in place (its size is kept).
inline void wipe(Bytes &b) { sodium_memzero(b.data(), b.size()); }
inline void wipe(std::string &s) { sodium_memzero(s.data(), s.size()); }

// A vector of bytes that wipes its storage when destroyed. Copies wipe independently.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(size_t n) : bytes_(n, 0) {}
    SecretBytes(const uint8_t *p, size_t n) : bytes_(p, p + n) {}
    explicit SecretBytes(Bytes b) : bytes_(std::move(b)) {}
    SecretBytes(const SecretBytes &) = default;
    SecretBytes(SecretBytes &&o) noexcept : bytes_(std::move(o.bytes_)) { o.bytes_.clear(); }
    SecretBytes &operator=(const SecretBytes &o) {
        if (this != &o) {
            clear();
            bytes_ = o.bytes_;
        }
        return *this;
    }
    SecretBytes &operator=(SecretBytes &&o) noexcept {
        if (this != &o) {
            clear();
            bytes_ = std::move(o.bytes_);
            o.bytes_.clear();
        }
        return *this;
    }
    ~SecretBytes() { clear(); }

    void clear() {
        wipe(bytes_);
        bytes_.clear();
    }
    uint8_t *data() { return bytes_.data(); }
    const uint8_t *data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    const Bytes &bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

}  // namespace keyloom
