// Byte buffers for key material: wiped with sodium_memzero whenever they are destroyed or cleared.
#pragma once

#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace keyloom {

using Bytes = std::vector<uint8_t>;

// Overwrites a byte container in place (its size is kept).
inline void wipe(Bytes &b) {
    sodium_memzero(b.data(), b.size());
}
inline void wipe(std::string &s) {
    sodium_memzero(s.data(), s.size());
}

// An allocator that overwrites every block with zeros before it is released, so a container that grows or
// shrinks never leaves a copy of its contents behind in freed memory.
template <class T>
struct ZeroingAllocator {
    using value_type = T;
    ZeroingAllocator() noexcept = default;
    template <class U>
    ZeroingAllocator(const ZeroingAllocator<U> &) noexcept {}  // NOLINT(google-explicit-constructor)
    T *allocate(size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T *p, size_t n) noexcept {
        sodium_memzero(p, n * sizeof(T));
        std::allocator<T>().deallocate(p, n);
    }
    friend bool operator==(const ZeroingAllocator &, const ZeroingAllocator &) noexcept { return true; }
};

// Text that holds a secret (a generated password, a code, JSON with key material). Its heap blocks are wiped by
// the allocator whenever they are released, and the object's own short-text buffer is wiped when it is destroyed.
class SecretString : public std::basic_string<char, std::char_traits<char>, ZeroingAllocator<char>> {
public:
    using Base = std::basic_string<char, std::char_traits<char>, ZeroingAllocator<char>>;
    using Base::Base;
    SecretString() = default;
    SecretString(std::string_view s) : Base(s.data(), s.size()) {}  // NOLINT(google-explicit-constructor)
    SecretString(const SecretString &) = default;
    SecretString(SecretString &&) noexcept = default;
    SecretString &operator=(const SecretString &) = default;
    SecretString &operator=(SecretString &&o) noexcept {
        wipe_buffer();
        Base::operator=(std::move(o));
        return *this;
    }
    ~SecretString() { wipe_buffer(); }

    std::string_view view() const { return std::string_view(data(), size()); }

private:
    void wipe_buffer() noexcept { sodium_memzero(data(), capacity()); }
};

inline void wipe(SecretString &s) {
    sodium_memzero(s.data(), s.size());
}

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
    const uint8_t *begin() const { return bytes_.data(); }
    const uint8_t *end() const { return bytes_.data() + bytes_.size(); }

private:
    Bytes bytes_;
};

}  // namespace keyloom
