#include "Core/Foundation/StringHelpers.h"

#include <gtest/gtest.h>

namespace hearthcore::strings {
namespace {

// U+1F600 (four UTF-8 bytes, two UTF-16 code units), "e" with a combining acute accent, a flag.
constexpr const char* kGrin = "\xF0\x9F\x98\x80";
constexpr const char* kCombinedE = "e\xCC\x81";
constexpr const char* kFlag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
constexpr const char* kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";

TEST(StringHelpersTest, LengthCountsUserPerceivedCharacters) {
  struct Case {
    std::string text;
    std::size_t characters;
    std::size_t utf16;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"abc", 3, 3},
      {std::string("a") + kGrin, 2, 3},
      {std::string(kCombinedE) + "x", 2, 3},
      {kFlag, 1, 4},
      {std::string(kFamily) + kFlag, 2, 12},
      {"\r\n", 1, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(length(c.text), c.characters) << c.text;
    EXPECT_EQ(utf16Length(c.text), c.utf16) << c.text;
  }
}

TEST(StringHelpersTest, TrimmingToUTF16CountNeverSplitsACharacter) {
  EXPECT_EQ(trimmingToFitUTF16ByteCount("abcdef", 5), "abcde");
  EXPECT_EQ(trimmingToFitUTF16ByteCount("abcde", 5), "abcde");
  // The fifth and sixth code units form one character outside the basic plane.
  EXPECT_EQ(trimmingToFitUTF16ByteCount(std::string("abcd") + kGrin, 5), "abcd");
  EXPECT_EQ(trimmingToFitUTF16ByteCount(std::string("abc") + kGrin, 5), std::string("abc") + kGrin);
  // A combined sequence goes whole too, and the limit counts code units, not UTF-8 bytes.
  EXPECT_EQ(trimmingToFitUTF16ByteCount(std::string("abcd") + kCombinedE, 5), "abcd");
  EXPECT_EQ(trimmingToFitUTF16ByteCount("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(trimmingToFitUTF16ByteCount(kGrin, 1), "");
}

TEST(StringHelpersTest, WhitespaceHandling) {
  EXPECT_EQ(withoutWhitespace(" ab cd\t"), "abcd");
  EXPECT_EQ(withoutWhitespace("ab\tcd"), "ab\tcd");
  // No-break space (Zs), next line, line separator, and the ASCII line breaks go at both ends only.
  EXPECT_EQ(trimOffBlank("\xC2\xA0\n\r\t a b\xC2\x85\xE2\x80\xA8\v\f"), "a b");
  EXPECT_EQ(trimOffBlank(" \t "), "");
  // A zero-width space is not white space.
  EXPECT_EQ(trimOffBlank("\xE2\x80\x8B" "a"), "\xE2\x80\x8B" "a");
}

TEST(StringHelpersTest, SubstringsClampPositions) {
  const std::string text = std::string("a") + kGrin + kCombinedE + "z";  // four characters
  EXPECT_EQ(substringTo(text, -2), "");
  EXPECT_EQ(substringTo(text, 0), "");
  EXPECT_EQ(substringTo(text, 2), std::string("a") + kGrin);
  EXPECT_EQ(substringTo(text, 99), text);
  EXPECT_EQ(substringFrom(text, -1), text);
  EXPECT_EQ(substringFrom(text, 2), std::string(kCombinedE) + "z");
  EXPECT_EQ(substringFrom(text, 99), "");
  EXPECT_EQ(characterAt("", 0), "");
  EXPECT_EQ(characterAt("ab", 1), "b");
  EXPECT_EQ(characterAt(text, 2), kCombinedE);
  EXPECT_EQ(characterAt("ab", -1), "");
  EXPECT_EQ(characterAt("ab", 2), "");
  EXPECT_EQ(substring(text, -5, 2), std::string("a") + kGrin);
  EXPECT_EQ(substring(text, 1, 3), std::string(kGrin) + kCombinedE);
  EXPECT_EQ(substring(text, 3, 99), "z");
  EXPECT_EQ(substring(text, 4, 9), "");
  EXPECT_EQ(substring(text, 2, 1), "");
}

TEST(StringHelpersTest, FirstLetterCase) {
  EXPECT_EQ(capitalizingFirstLetter("\xC3\xA9t\xC3\xA9"), "\xC3\x89t\xC3\xA9");  // été -> Été
  EXPECT_EQ(capitalizingFirstLetter(std::string(kCombinedE) + "cole"), std::string("E\xCC\x81") + "cole");
  EXPECT_EQ(capitalizingFirstLetter("\xC7\x86" "a"), "\xC7\x85" "a");  // dž takes its title case, Dž
  EXPECT_EQ(capitalizingFirstLetter("hELLO"), "HELLO");
  EXPECT_EQ(capitalizingFirstLetter(""), "");
  EXPECT_EQ(capitalizingFirstLetter("1a"), "1a");
  EXPECT_EQ(lowerCasingFirstLetter("HELLO"), "hELLO");
  EXPECT_EQ(lowerCasingFirstLetter("\xC3\x89T\xC3\x89"), "\xC3\xA9T\xC3\x89");
  EXPECT_EQ(lowerCasingFirstLetter(""), "");
  // One ASCII byte, a first letter that a combining mark extends, and CR LF as one character.
  EXPECT_EQ(lowerCasingFirstLetter("L"), "l");
  EXPECT_EQ(capitalizingFirstLetter("z"), "Z");
  EXPECT_EQ(lowerCasingFirstLetter("LoginItem"), "loginItem");
  EXPECT_EQ(lowerCasingFirstLetter("E\xCC\x81" "COLE"), "e\xCC\x81" "COLE");
  EXPECT_EQ(capitalizingFirstLetter("i\xCC\x87x"), "I\xCC\x87x");
  EXPECT_EQ(capitalizingFirstLetter("\r\nab"), "\r\nab");
}

TEST(StringHelpersTest, OptionalStrings) {
  const Json values = {{"empty", ""}, {"number", 1}, {"null", nullptr}, {"letter", "x"}};
  EXPECT_FALSE(asOptionalString(values, "empty"));
  EXPECT_FALSE(asOptionalString(values, "number"));
  EXPECT_FALSE(asOptionalString(values, "null"));
  EXPECT_FALSE(asOptionalString(values, "missing"));
  EXPECT_FALSE(asOptionalString(nullptr));
  EXPECT_EQ(asOptionalString(values, "letter"), "x");
  EXPECT_EQ(asOptionalString(values["letter"]), "x");

  EXPECT_EQ(useNonEmpty(std::string(), std::string("B")), "B");
  EXPECT_EQ(useNonEmpty(std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(useNonEmpty(std::string("A"), std::nullopt), "A");
  EXPECT_EQ(useNonEmpty(std::nullopt, std::string()), "");
}

}  // namespace
}  // namespace hearthcore::strings
