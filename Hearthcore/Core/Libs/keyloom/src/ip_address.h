// Strict IPv4 (dotted decimal) and IPv6 text forms.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace keyloom {

struct IpAddress {
    bool v6 = false;
    std::array<uint8_t, 16> bytes{};  // IPv4 uses the first four
    bool operator==(const IpAddress &o) const {
        return v6 == o.v6 && (v6 ? bytes == o.bytes : std::equal(bytes.begin(), bytes.begin() + 4, o.bytes.begin()));
    }
};

// Four decimal numbers of 0 to 255 without leading zeros, separated by ".".
std::optional<IpAddress> parse_ipv4(std::string_view text);
// Eight groups of one to four hexadecimal digits, one "::" for a run of zero groups, an IPv4 tail allowed;
// no zone.
std::optional<IpAddress> parse_ipv6(std::string_view text);
std::optional<IpAddress> parse_ip(std::string_view text);
// Dotted decimal for IPv4; for IPv6 lower-case groups without leading zeros, the longest run of two or more zero
// groups (the first of equal runs) written "::".
std::string format_ip(const IpAddress &ip);

}  // namespace keyloom
