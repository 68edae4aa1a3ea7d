#include "Hearthcore/Core/Model/CreditCardType.h"

#include <algorithm>
#include <utility>

#include "Hearthcore/Core/Foundation/StringHelpers.h"

namespace hearthcore::creditcard {

namespace {

constexpr std::pair<CreditCardType, std::string_view> kNames[] = {
    {CreditCardType::visa, "Visa"},
    {CreditCardType::masterCard, "MasterCard"},
    {CreditCardType::masterCardMaestro, "MasterCard Maestro"},
    {CreditCardType::amex, "American Express"},
    {CreditCardType::discover, "Discover"},
    {CreditCardType::dinersClub, "Diner's Club"},
    {CreditCardType::unionPay, "UnionPay"},
    {CreditCardType::jcb, "JCB"},
    {CreditCardType::other, "Other"},
};

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// The prefix tables by prefix length; ranges are inclusive.
CreditCardType table(int digits, long p) {
    auto in = [p](long lo, long hi) { return p >= lo && p <= hi; };
    switch (digits) {
        case 4:
            if (p == 1800 || p == 2131 || in(3528, 3589)) return CreditCardType::jcb;
            if (in(2221, 2720)) return CreditCardType::masterCard;
            if (p == 3095) return CreditCardType::dinersClub;
            if (p == 6011) return CreditCardType::discover;
            return CreditCardType::other;
        case 3:
            if (in(300, 305)) return CreditCardType::dinersClub;
            if (in(644, 649)) return CreditCardType::discover;
            return CreditCardType::other;
        case 2:
            if (p == 34 || p == 37) return CreditCardType::amex;
            if (p == 36 || p == 38 || p == 39) return CreditCardType::dinersClub;
            if (p == 50 || in(56, 58)) return CreditCardType::masterCardMaestro;
            if (in(51, 55)) return CreditCardType::masterCard;
            if (p == 62) return CreditCardType::unionPay;
            if (p == 65) return CreditCardType::discover;
            return CreditCardType::other;
        case 1:
            if (p == 4) return CreditCardType::visa;
            if (p == 6) return CreditCardType::masterCardMaestro;
            return CreditCardType::other;
        default:
            return CreditCardType::other;
    }
}

long pow10(int e) {
    long r = 1;
    while (e-- > 0) r *= 10;
    return r;
}

}  // namespace

std::string_view rawValue(CreditCardType type) {
    return kNames[static_cast<size_t>(type)].second;
}

std::optional<CreditCardType> fromRawValue(std::string_view text) {
    for (const auto &[t, name] : kNames)
        if (name == text) return t;
    return std::nullopt;
}

CreditCardType getCardType(std::string_view number) {
    if (!std::all_of(number.begin(), number.end(), isAsciiDigit)) return CreditCardType::other;
    const size_t n = number.size();
    if (n == 0 || n >= 20) return CreditCardType::other;
    const int m = static_cast<int>(std::min<size_t>(n, 4));
    long p = 0;
    for (int i = 0; i < m; ++i) p = p * 10 + (number[i] - '0');

    auto lookup = [&](int k) {
        long v = k == m ? p : k < m ? p / pow10(m - k) : p * pow10(k - m);
        return table(k, v);
    };
    std::vector<int> order;
    switch (n) {
        case 1:
            order = {1, 2, 3, 4};
            break;
        case 2:
            order = {2, 3, 4, 1};
            break;
        case 3:
            order = {3, 4, 2, 1};
            break;
        default:
            order = {4, 3, 2, 1};
            break;
    }
    for (int k : order) {
        CreditCardType t = lookup(k);
        if (t != CreditCardType::other) return t;
    }
    return CreditCardType::other;
}

std::vector<int> getNumberSpacing(CreditCardType type, size_t length) {
    switch (type) {
        case CreditCardType::masterCardMaestro:
            if (length == 13) return {4, 4, 5};
            if (length == 15) return {4, 6, 5};
            if (length >= 17 && length <= 19) return {4, 4, 4, 4, 3};
            break;
        case CreditCardType::amex:
            if (length >= 1 && length <= 15) return {4, 6, 5};
            break;
        case CreditCardType::dinersClub:
            if (length == 14) return {4, 6, 4};
            break;
        case CreditCardType::unionPay:
            if (length >= 17 && length <= 19) return {6, 13};
            break;
        default:
            break;
    }
    if (length >= 1 && length <= 16) return {4, 4, 4, 4};
    return std::vector<int>(100, 4);
}

std::string getNumberStringWithSpacing(std::string_view number, std::optional<CreditCardType> cardType) {
    std::string s;
    for (char c : number)
        if (c != ' ') s.push_back(c);
    CreditCardType type = cardType.value_or(getCardType(s));
    if (!std::all_of(s.begin(), s.end(), isAsciiDigit)) return std::string(number);
    std::string out;
    size_t pos = 0;
    for (int group : getNumberSpacing(type, s.size())) {
        size_t take = std::min<size_t>(group, s.size() - pos);
        out.append(s, pos, take);
        pos += take;
        if (pos >= s.size()) break;
        out.push_back(' ');
    }
    if (pos < s.size()) out.append(s, pos, std::string::npos);
    return out;
}

std::string generateHint(std::string_view number) {
    const long n = static_cast<long>(strings::length(number));
    if (n >= 13) return strings::substringTo(number, 4) + " **** " + strings::substringFrom(number, n - 4);
    if (n >= 7) return strings::substringTo(number, 2) + " **** " + strings::substringFrom(number, n - 2);
    return "";
}

}  // namespace hearthcore::creditcard
