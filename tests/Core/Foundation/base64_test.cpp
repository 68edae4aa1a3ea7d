#include "Hearthcore/Core/Foundation/Base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Hearthcore/Core/Foundation/SecretMemory.h"

namespace hearthcore {
namespace {

// Only the canonical form decodes, so that one text has one meaning.
TEST(Base64Test, OnlyTheCanonicalPaddedFormDecodes) {
    struct Case {
        std::string_view text;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"", std::string()},
        {"Zg==", std::string("f")},
        {"Zm8=", std::string("fo")},
        {"Zm9v", std::string("foo")},
        {"AP8A/w==", std::string("\x00\xff\x00\xff", 4)},
        {"Zh==", std::nullopt},      // bits left over in the last character
        {"Zm9=", std::nullopt},      // the same with one "="
        {"Zg", std::nullopt},        // unpadded
        {"Zg=", std::nullopt},       // not a multiple of four
        {"Z===", std::nullopt},      // too much padding
        {"Zg==Zg==", std::nullopt},  // padding inside
        {"Zm9v\n", std::nullopt},    // a line break
        {"Zm 9v", std::nullopt},     // a blank
        {"-_-_", std::nullopt},      // the URL-safe alphabet
        {"\xda\xa1\xc2"
         "f",
         std::nullopt},                                       // bytes above 0x7f, which the codec underneath would take
        {std::string_view("Zm9v\0\0\0\0", 8), std::nullopt},  // NULs after a whole text
    };
    for (const Case &c : cases) {
        std::string out = "left over";
        const bool ok = base64::decode(c.text, out);
        EXPECT_EQ(ok, c.bytes.has_value()) << '"' << c.text << '"';
        EXPECT_EQ(out, c.bytes.value_or("")) << '"' << c.text << '"';
        EXPECT_EQ(base64::isValid(c.text), c.bytes.has_value()) << '"' << c.text << '"';
    }
}

// Every length's encoding decodes back, into each kind of buffer, and appends after what a text holds.
TEST(Base64Test, EncodingsOfEveryLengthComeBackIntoEachBuffer) {
    std::string bytes;
    for (int n = 0; n < 40; ++n) {
        const std::string text = base64::encode(bytes);
        EXPECT_EQ(text.size() % 4, 0u);
        std::vector<uint8_t> asVector;
        SecretString asSecret;
        ASSERT_TRUE(base64::decode(text, asVector)) << text;
        ASSERT_TRUE(base64::decode(text, asSecret)) << text;
        EXPECT_EQ(std::string(asVector.begin(), asVector.end()), bytes);
        EXPECT_EQ(std::string(asSecret.begin(), asSecret.end()), bytes);
        std::string appended = "head:";
        base64::encodeAppend(appended, bytes.data(), bytes.size());
        EXPECT_EQ(appended, "head:" + text);
        bytes.push_back(static_cast<char>(n * 37 + 11));
    }
}

}  // namespace
}  // namespace hearthcore
