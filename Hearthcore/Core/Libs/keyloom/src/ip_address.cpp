#include "ip_address.h"

#include <algorithm>

namespace keyloom {

std::optional<IpAddress> parse_ipv4(std::string_view text) {
    IpAddress ip;
    size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.') return std::nullopt;
            ++pos;
        }
        size_t start = pos;
        unsigned value = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3) {
            value = value * 10 + static_cast<unsigned>(text[pos] - '0');
            ++pos;
        }
        const size_t len = pos - start;
        if (len == 0 || value > 255 || (len > 1 && text[start] == '0')) return std::nullopt;
        ip.bytes[static_cast<size_t>(part)] = static_cast<uint8_t>(value);
    }
    if (pos != text.size()) return std::nullopt;
    return ip;
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<IpAddress> parse_ipv6(std::string_view text) {
    std::array<uint16_t, 8> head{}, tail{};
    size_t head_count = 0, tail_count = 0;
    bool compressed = false;
    size_t pos = 0;
    if (text.substr(0, 2) == "::") {
        compressed = true;
        pos = 2;
    } else if (!text.empty() && text[0] == ':') {
        return std::nullopt;
    }
    auto groups = [&]() -> size_t { return head_count + tail_count; };
    while (pos < text.size()) {
        // An IPv4 tail: the rest holds a "." before the next ":".
        size_t next_colon = text.find(':', pos);
        std::string_view piece =
            text.substr(pos, next_colon == std::string_view::npos ? text.size() - pos : next_colon - pos);
        if (piece.find('.') != std::string_view::npos) {
            if (next_colon != std::string_view::npos || groups() > 6) return std::nullopt;
            auto v4 = parse_ipv4(piece);
            if (!v4) return std::nullopt;
            uint16_t a = static_cast<uint16_t>((v4->bytes[0] << 8) | v4->bytes[1]);
            uint16_t b = static_cast<uint16_t>((v4->bytes[2] << 8) | v4->bytes[3]);
            auto &dest = compressed ? tail : head;
            auto &count = compressed ? tail_count : head_count;
            dest[count++] = a;
            dest[count++] = b;
            pos = text.size();
            break;
        }
        if (piece.empty() || piece.size() > 4 || groups() >= 8) return std::nullopt;
        uint16_t value = 0;
        for (char c : piece) {
            int h = hex_value(c);
            if (h < 0) return std::nullopt;
            value = static_cast<uint16_t>((value << 4) | h);
        }
        (compressed ? tail[tail_count++] : head[head_count++]) = value;
        pos += piece.size();
        if (pos == text.size()) break;
        // pos is at a ":".
        ++pos;
        if (pos < text.size() && text[pos] == ':') {
            if (compressed) return std::nullopt;
            compressed = true;
            ++pos;
        } else if (pos == text.size()) {
            return std::nullopt;  // trailing single ":"
        }
    }
    if (compressed ? groups() > 7 : groups() != 8) return std::nullopt;
    std::array<uint16_t, 8> all{};
    std::copy(head.begin(), head.begin() + static_cast<long>(head_count), all.begin());
    std::copy(tail.begin(), tail.begin() + static_cast<long>(tail_count), all.end() - static_cast<long>(tail_count));
    IpAddress ip;
    ip.v6 = true;
    for (size_t i = 0; i < 8; ++i) {
        ip.bytes[2 * i] = static_cast<uint8_t>(all[i] >> 8);
        ip.bytes[2 * i + 1] = static_cast<uint8_t>(all[i] & 0xFF);
    }
    return ip;
}

std::optional<IpAddress> parse_ip(std::string_view text) {
    if (auto v4 = parse_ipv4(text)) return v4;
    return parse_ipv6(text);
}

std::string format_ip(const IpAddress &ip) {
    std::string out;
    if (!ip.v6) {
        for (size_t i = 0; i < 4; ++i) {
            if (i > 0) out.push_back('.');
            out += std::to_string(ip.bytes[i]);
        }
        return out;
    }
    uint16_t groups[8];
    for (size_t i = 0; i < 8; ++i) groups[i] = static_cast<uint16_t>(ip.bytes[2 * i] << 8 | ip.bytes[2 * i + 1]);
    size_t best = 8, bestLength = 1;
    for (size_t i = 0; i < 8;) {
        size_t j = i;
        while (j < 8 && groups[j] == 0) ++j;
        if (j - i > bestLength) {
            best = i;
            bestLength = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < 8; ++i) {
        if (i == best) {
            out += "::";
            i += bestLength - 1;
            continue;
        }
        if (!out.empty() && out.back() != ':') out.push_back(':');
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (groups[i] >> shift) & 0xF;
            if (digit != 0 || started || shift == 0) {
                out.push_back(kHex[digit]);
                started = true;
            }
        }
    }
    return out;
}

}  // namespace keyloom
