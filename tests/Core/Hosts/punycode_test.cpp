// Punycode: the RFC 3492 sample strings, and the domain walk around them.
#include "Hearthcore/Core/Hosts/Punycode.h"

#include <gtest/gtest.h>

using hearthcore::Punycode;

TEST(Punycode, RfcSampleStrings) {
    struct Case {
        std::u32string label;
        const char *encoded;
    } cases[] = {
        {U"\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628\u064A\u061F",
         "egbpdaj6bu4bxfgehfvwxn"},
        {U"\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587", "ihqwcrb4cv8a8dqg056pqjye"},
        {U"\u4ED6\u5011\u7232\u4EC0\u9EBD\u4E0D\u8AAA\u4E2D\u6587", "ihqwctvzc91f659drss3x8bo0yb"},
        {U"Pro\u010Dprost\u011Bnemluv\u00ED\u010Desky", "Proprostnemluvesky-uyb24dma41a"},
        {U"\u05DC\u05DE\u05D4\u05D4\u05DD\u05E4\u05E9\u05D5\u05D8\u05DC\u05D0\u05DE\u05D3\u05D1\u05E8\u05D9\u05DD"
         U"\u05E2\u05D1\u05E8\u05D9\u05EA",
         "4dbcagdahymbxekheh6e0a7fei0b"},
        {U"Porqu\u00E9nopuedensimplementehablarenEspa\u00F1ol", "PorqunopuedensimplementehablarenEspaol-fmd56a"},
        {U"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F", "3B-ww4c5e180e575a65lsy2b"},
        {U"\u5B89\u5BA4\u5948\u7F8E\u6075-with-SUPER-MONKEYS", "-with-SUPER-MONKEYS-pc58ag80a8qai00g7n9n"},
        {U"\u305D\u306E\u30B9\u30D4\u30FC\u30C9\u3067", "d9juau41awczczp"},
    };
    for (const auto &c : cases) EXPECT_EQ(Punycode::encode(c.label), c.encoded) << c.encoded;
}

TEST(Punycode, DomainWalk) {
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"example.com", "example.com"},
        {"example.com.", "example.com"},
        {"a..b", "a.b"},
        {".Example.COM", "Example.COM"},
        {"b\xC3\xBC"
         "cher.de",
         "xn--bcher-kva.de"},                          // bücher
        {"\xC3\xBC\xC3\xA4.de", "xn--4ca1c.de"},       // only non-ASCII: no "-" after the prefix
        {"\xE4\xBE\x8B\xE3\x80\x82jp", "xn--fsq.jp"},  // ideographic full stop
        {"a\xEF\xBC\x8E"
         "b\xEF\xBD\xA1"
         "c",
         "a.b.c"},  // fullwidth and halfwidth stops
        {"J\xC3\xB6rg@B\xC3\xBC"
         "cher.de",
         "J\xC3\xB6rg@xn--Bcher-kva.de"},
        {"a@b@c", "a@b"},
        {"@example.com", "@example.com"},          // one piece: the whole text is mapped
        {"\xF0\x9F\x98\x80.com", "xn--e28h.com"},  // one code point beyond the basic plane
        {"cafe\xCC\x81.fr", "xn--cafe-yvc.fr"},    // decomposed accent
        {"a\x7F"
         "b.com",
         "xn--a\x7F"
         "b.com"},
    };
    for (const auto &c : cases) EXPECT_EQ(Punycode::toASCII(c.in), c.out) << c.in;
}

// Bytes that are not well-formed UTF-8 each stand for U+FFFD: an overlong full stop, an encoded surrogate and a
// value above U+10FFFF are never read as the characters they would spell.
TEST(Punycode, MalformedUtf8IsNoCharacter) {
    // The label a, `bytes` times U+FFFD, b.
    auto replaced = [](std::size_t bytes) {
        return "xn--" + Punycode::encode(U"a" + std::u32string(bytes, U'\uFFFD') + U"b") + ".de";
    };
    struct Case {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"overlong full stop", "\xC0\xAE"},
        {"three-byte overlong full stop", "\xE0\x80\xAE"},
        {"surrogate", "\xED\xA0\x80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Punycode::toASCII("a" + c.bytes + "b.de"), replaced(c.bytes.size())) << c.name;
    }
}
