#include "Hearthcore/Core/Hosts/Punycode.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace hearthcore {

namespace {

constexpr int64_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700, kInitialBias = 72, kInitialN = 128;

// Code points of a UTF-8 text; a byte that starts no well-formed sequence stands for U+FFFD. Overlong forms,
// surrogates and values above U+10FFFF are not characters: an overlong full stop must not split a label.
std::u32string decodeUtf8(std::string_view s) {
    static constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    std::u32string out;
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = len != 0 && i + len <= s.size();
        for (size_t j = 1; ok && j < len; ++j) {
            unsigned char cc = static_cast<unsigned char>(s[i + j]);
            if ((cc & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (ok && (cp < kShortest[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)) ok = false;
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

void appendUtf8(std::string &out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

int64_t adapt(int64_t delta, int64_t numPoints, bool firstTime) {
    delta = firstTime ? delta / kDamp : delta / 2;
    delta += delta / numPoints;
    int64_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
        delta /= kBase - kTMin;
        k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

char digit(int64_t d) {
    return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

bool isSeparator(char32_t c) {
    return c == 0x2E || c == 0x3002 || c == 0xFF0E || c == 0xFF61;
}

}  // namespace

std::string Punycode::encode(const std::u32string &label) {
    std::string out;
    std::vector<char32_t> others;
    for (char32_t c : label) {
        if (c < 0x80)
            out.push_back(static_cast<char>(c));
        else
            others.push_back(c);
    }
    if (others.empty()) return out;
    const int64_t b = static_cast<int64_t>(out.size());
    if (!out.empty()) out.push_back('-');
    std::sort(others.begin(), others.end());
    int64_t n = kInitialN, delta = 0, bias = kInitialBias, h = b;
    const int64_t total = static_cast<int64_t>(label.size());
    while (h < total) {
        int64_t m = *std::lower_bound(others.begin(), others.end(), static_cast<char32_t>(n));
        delta += (m - n) * (h + 1);
        n = m;
        for (char32_t c : label) {
            if (static_cast<int64_t>(c) < n) ++delta;
            if (static_cast<int64_t>(c) == n) {
                int64_t q = delta;
                for (int64_t k = kBase;; k += kBase) {
                    int64_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
                    if (q < t) break;
                    out.push_back(digit(t + (q - t) % (kBase - t)));
                    q = (q - t) / (kBase - t);
                }
                out.push_back(digit(q));
                bias = adapt(delta, h + 1, h == b);
                delta = 0;
                ++h;
            }
        }
        ++delta;
        ++n;
    }
    return out;
}

std::string Punycode::toASCII(std::string_view text) {
    std::string result;
    std::string_view domain = text;
    std::vector<std::string_view> pieces;
    for (size_t start = 0; start <= text.size();) {
        size_t at = text.find('@', start);
        size_t end = at == std::string_view::npos ? text.size() : at;
        if (end > start) pieces.push_back(text.substr(start, end - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    if (pieces.size() >= 2) {
        result.append(pieces[0]);
        result.push_back('@');
        domain = pieces[1];
    }

    std::u32string cps = decodeUtf8(domain);
    std::vector<std::u32string> labels(1);
    for (char32_t c : cps) {
        if (isSeparator(c))
            labels.emplace_back();
        else
            labels.back().push_back(c);
    }
    bool first = true;
    for (const auto &label : labels) {
        if (label.empty()) continue;
        if (!first) result.push_back('.');
        first = false;
        bool nonAscii = std::any_of(label.begin(), label.end(), [](char32_t c) { return c > 0x7E; });
        if (nonAscii) {
            result += "xn--";
            result += encode(label);
        } else {
            for (char32_t c : label) appendUtf8(result, c);
        }
    }
    return result;
}

}  // namespace hearthcore
