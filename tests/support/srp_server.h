// An SRP-6a login server for the crypto core's tests, over the local web service's SRP maths. Accounts are
// registered with the members of the client's verifier object; each login is a challenge (A in, B out) and then
// a proof check (M1 in, M2 out).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class SrpServer {
public:
    struct Account {
        std::string email;
        std::string verifier;        // hex of v
        std::string salt_srp;        // hex of s
        std::string salt_slow_hash;  // Base64
        int32_t opslimit = 0;
        int32_t memlimit = 0;
    };

    // What the server sends back for a login request.
    struct Challenge {
        std::string salt_srp;
        std::string salt_slow_hash;
        int32_t opslimit = 0;
        int32_t memlimit = 0;
        std::string B;  // hex
    };

    // The 2048-bit group by default; another prime (hex) and generator for published test vectors.
    SrpServer();
    SrpServer(const std::string &prime_hex, unsigned long generator);
    ~SrpServer();
    SrpServer(const SrpServer &) = delete;
    SrpServer &operator=(const SrpServer &) = delete;

    void add_account(Account account);

    // Starts a login: refuses an unknown account or A with A mod N = 0. `b_hex` fixes the server secret
    // (tests with published vectors); otherwise it is 32 random bytes. A new login replaces a pending one.
    std::optional<Challenge> start_login(const std::string &email, const std::string &A_hex,
                                         const std::string &b_hex = "");

    // Checks the client's M1 for the pending login; on success returns M2 in hex and keeps the transport key.
    // The pending login ends either way.
    std::optional<std::string> finish_login(const std::string &email, const std::string &m1_hex);

    // The transport key of the last completed login of the account.
    std::optional<std::vector<uint8_t>> transport_key(const std::string &email) const;

    // The premaster secret S of the pending login (hex), for comparison with published vectors.
    std::optional<std::string> pending_premaster(const std::string &email) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace testsupport
