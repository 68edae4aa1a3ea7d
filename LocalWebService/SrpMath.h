// The server side of an SRP-6a login: SHA-1 over the 2048-bit group of RFC 5054 (g = 2), numbers hashed in
// minimal big-endian form except PAD(g), PAD(A), PAD(B) in k and u, and the transport key as SHA-256 of the
// upper-case hex text of K. One `SrpExchange` is one login: it is started from the account's verifier and the
// client's A (giving B), and then checks the client's proof M1 (giving M2 and the transport key).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace localservice {

// 32 bytes that are wiped when they go out of scope.
class TransportKey {
public:
    TransportKey() = default;
    explicit TransportKey(const uint8_t *bytes);
    ~TransportKey();
    TransportKey(const TransportKey &other);
    TransportKey &operator=(const TransportKey &other);
    const uint8_t *data() const { return bytes_.data(); }
    static constexpr size_t size() { return 32; }
    void wipe();

private:
    std::array<uint8_t, 32> bytes_{};
};

class SrpGroup {
public:
    // The 2048-bit group of RFC 5054 with g = 2.
    static const SrpGroup &standard();
    // Another prime (hex) and generator, for published test vectors.
    SrpGroup(const std::string &prime_hex, unsigned long generator);
    ~SrpGroup();
    SrpGroup(SrpGroup &&) noexcept;
    SrpGroup(const SrpGroup &) = delete;
    SrpGroup &operator=(const SrpGroup &) = delete;

    struct Impl;
    const Impl &impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

class SrpExchange {
public:
    struct Proof {
        std::string m2;  // upper-case hex
        TransportKey transport_key;
    };

    // Refuses an unparsable verifier or A, A mod N = 0, A >= N and u = 0. `b_hex` fixes the server secret (for
    // published vectors); otherwise it is 32 random bytes.
    static std::optional<SrpExchange> start(const SrpGroup &group, const std::string &verifier_hex,
                                            const std::string &A_hex, const std::string &b_hex = "");
    // A challenge that no proof can pass, for an address with no account: B is a random number below N.
    static SrpExchange decoy(const SrpGroup &group);

    ~SrpExchange();
    SrpExchange(SrpExchange &&) noexcept;
    SrpExchange &operator=(SrpExchange &&) noexcept;

    std::string B_hex() const;
    // The premaster secret S in hex, for comparison with published vectors.
    std::string premaster_hex() const;
    // Checks M1 = H((H(N) xor H(g)) | H(I) | s | A | B | K) in constant time; on success gives M2 = H(A | M1 | K).
    std::optional<Proof> verify(const std::string &identity, const std::string &salt_hex,
                                const std::string &m1_hex) const;

private:
    struct State;
    explicit SrpExchange(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace localservice
