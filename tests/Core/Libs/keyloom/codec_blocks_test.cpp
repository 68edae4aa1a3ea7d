// The Base64 codec and the JSON string reader work on blocks of several bytes; every length and every position
// of a special character must come out as with one byte at a time.
#include <gtest/gtest.h>

#include <string>

#include "Hearthcore/Core/Libs/keyloom/src/base64.h"
#include "Hearthcore/Core/Libs/keyloom/src/json.h"

using namespace keyloom;

namespace {

// One byte at a time, for comparison.
std::string reference_base64(const Bytes &b) {
    static const char a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (uint8_t c : b) {
        acc = (acc << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out.push_back(a[(acc >> bits) & 63]);
        }
    }
    if (bits > 0) out.push_back(a[(acc << (6 - bits)) & 63]);
    while (out.size() % 4 != 0) out.push_back('=');
    return out;
}

// One character at a time, for comparison: the bytes of a text of the standard alphabet without padding.
Bytes reference_decode(const std::string &text) {
    static const std::string a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Bytes out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        acc = (acc << 6) | static_cast<uint32_t>(a.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(acc >> bits));
        }
    }
    return out;
}

// Lengths past several blocks of the widest step (24 bytes, 32 characters) and every tail after them.
TEST(CodecBlocks, Base64EveryLengthRoundTrips) {
    for (size_t len = 0; len <= 200; ++len) {
        Bytes b(len);
        for (size_t i = 0; i < len; ++i) b[i] = static_cast<uint8_t>(i * 37 + len * 11 + 0xA5);
        std::string text = base64_encode(b);
        ASSERT_EQ(text, reference_base64(b)) << len;
        auto back = base64_decode(text);
        ASSERT_TRUE(back.ok()) << len << ": " << back.error();
        EXPECT_EQ(*back, b) << len;
        std::string unpadded = text.substr(0, text.find('='));
        auto url = base64_decode(unpadded, Base64Alphabet::UrlSafe);
        if (text.find_first_of("+/") == std::string::npos) {
            ASSERT_TRUE(url.ok()) << len;
            EXPECT_EQ(*url, b) << len;
        }
    }
}

TEST(CodecBlocks, Base64OfLongBuffersGivesEveryCharacterAtEveryPlace) {
    // Every byte value at each of the three places of a group, then a run of each 6-bit value at each of the
    // four places of a group's characters, at lengths around the sixteen bytes a wide step reads.
    Bytes bytes;
    for (int shift = 0; shift < 3; ++shift) {
        for (int v = 0; v < 256; ++v) bytes.push_back(static_cast<uint8_t>(v * 7 + shift));
    }
    for (int v = 0; v < 64; ++v) {
        const uint32_t spread = uint32_t(v) << 18 | uint32_t(v) << 12 | uint32_t(v) << 6 | uint32_t(v);
        for (int k = 0; k < 6; ++k) {
            bytes.push_back(static_cast<uint8_t>(spread >> 16));
            bytes.push_back(static_cast<uint8_t>(spread >> 8));
            bytes.push_back(static_cast<uint8_t>(spread));
        }
    }
    for (size_t len : {bytes.size(), bytes.size() - 1, bytes.size() - 2, size_t(100), size_t(31), size_t(27)}) {
        for (size_t start : {size_t(0), size_t(1), size_t(5)}) {
            const Bytes part(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                             bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), start + len)));
            const std::string text = base64_encode(part);
            ASSERT_EQ(text, reference_base64(part)) << len << " from " << start;
            auto back = base64_decode(text);
            ASSERT_TRUE(back.ok());
            EXPECT_EQ(*back, part);
        }
    }
}

TEST(CodecBlocks, Base64FirstBadCharacterIsNamedWherever) {
    std::string good = base64_encode(Bytes(45, 0x5A));  // 60 characters, no padding
    for (size_t pos = 0; pos < good.size(); ++pos) {
        std::string bad = good;
        bad[pos] = '*';
        if (pos + 5 < bad.size()) bad[pos + 5] = '!';  // a later bad character is not the one named
        auto r = base64_decode(bad);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "Invalid byte 42, offset " + std::to_string(pos) + ".");
    }
    EXPECT_EQ(base64_decode(good.substr(0, 20) + "=" + good.substr(21)).error(), "Invalid padding");
}

// Every byte value at positions in the first, a middle and the last block of a long text (short of its final character,
// where "=" is padding): a character of the alphabet decodes as one character at a time decodes it, any other fails
// naming it.
TEST(CodecBlocks, Base64EveryCharacterIsJudgedAlikeInEveryBlock) {
    Bytes bytes(120);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 53 + 7);
    const std::string good = base64_encode(bytes);  // 160 characters, no padding
    ASSERT_EQ(good.find('='), std::string::npos);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t pos :
         {size_t(0), size_t(13), size_t(31), size_t(32), size_t(63), size_t(95), size_t(117), size_t(158)}) {
        for (int value = 0; value < 256; ++value) {
            const char c = static_cast<char>(value);
            std::string text = good;
            text[pos] = c;
            SCOPED_TRACE("offset " + std::to_string(pos) + ", byte " + std::to_string(value));
            auto r = base64_decode(text);
            if (alphabet.find(c) != std::string::npos) {
                ASSERT_TRUE(r.ok()) << r.error();
                EXPECT_EQ(*r, reference_decode(text));
            } else if (c == '=') {
                ASSERT_FALSE(r.ok());
                EXPECT_EQ(r.error(), "Invalid padding");
            } else {
                ASSERT_FALSE(r.ok());
                EXPECT_EQ(r.error(), "Invalid byte " + std::to_string(value) + ", offset " + std::to_string(pos) + ".");
            }
        }
    }
}

TEST(CodecBlocks, JsonStringsWithSpecialCharactersAtEveryPosition) {
    for (size_t pos = 0; pos < 40; ++pos) {
        std::string body(40, 'x');
        std::string escaped = body;
        escaped.replace(pos, 1, "\\\"");
        body[pos] = '"';
        auto r = json_parse("\"" + escaped + "\"");
        ASSERT_TRUE(r.ok()) << pos << ": " << r.error();
        EXPECT_EQ(r->as_string(), body) << pos;

        std::string control(40, 'y');
        control[pos] = '\x01';
        auto c = json_parse("\"" + control + "\"");
        ASSERT_FALSE(c.ok()) << pos;
        EXPECT_NE(c.error().find("column " + std::to_string(pos + 2)), std::string::npos) << c.error();

        std::string high(40, 'z');
        high[pos] = '\xc3';
        if (pos + 1 < high.size()) high[pos + 1] = '\xa9';
        auto h = json_parse("\"" + high + "\"");
        if (pos + 1 == high.size()) {
            // A sequence cut short by the closing quote is no UTF-8.
            EXPECT_FALSE(h.ok()) << pos;
            continue;
        }
        ASSERT_TRUE(h.ok()) << pos;
        EXPECT_EQ(h->as_string(), high);
    }
    auto unterminated = json_parse("\"" + std::string(33, 'q'));
    ASSERT_FALSE(unterminated.ok());
    EXPECT_NE(unterminated.error().find("EOF while parsing a string"), std::string::npos);
}

}  // namespace
