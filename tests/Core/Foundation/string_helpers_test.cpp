#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <memory>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/StringHelpers.h"

namespace hearthcore::strings {
namespace {

// U+1F600 (four UTF-8 bytes, two UTF-16 code units), "e" with a combining acute accent, a flag.
constexpr const char *kGrin = "\xF0\x9F\x98\x80";
constexpr const char *kCombinedE = "e\xCC\x81";
constexpr const char *kFlag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
constexpr const char *kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";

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
    for (const auto &c : cases) {
        EXPECT_EQ(length(c.text), c.characters) << c.text;
        EXPECT_EQ(utf16Length(c.text), c.utf16) << c.text;
    }
}

// The characters of a text as ICU's character break rules give them, each walk with a new iterator.
std::vector<std::string> charactersByTheRules(const std::string &text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    UText utext = UTEXT_INITIALIZER;
    utext_openUTF8(&utext, text.data(), static_cast<int32_t>(text.size()), &status);
    iterator->setText(&utext, status);
    std::vector<std::string> characters;
    for (int32_t start = iterator->first(), end = iterator->next(); end != icu::BreakIterator::DONE;
         start = end, end = iterator->next()) {
        characters.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    }
    utext_close(&utext);
    return characters;
}

std::string joined(const std::vector<std::string> &characters, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to && i < characters.size(); ++i) out += characters[i];
    return out;
}

// Every text of up to three pieces: ASCII letters, digits, controls, CR and LF in both orders, and the characters
// that join onto an ASCII one or stand before it (combining marks, a joiner, a variation selector, a keycap, a
// prepended mark, a Hangul lead, regional indicators, an emoji, a byte that is not UTF-8).
std::vector<std::string> piecedTexts() {
    const std::vector<std::string> pieces = {"a",
                                             "Z",
                                             "1",
                                             "#",
                                             " ",
                                             "\t",
                                             "\r",
                                             "\n",
                                             "\x01",
                                             "\x7F",
                                             "\xCC\x81",
                                             "\xE2\x80\x8D",
                                             "\xEF\xB8\x8F",
                                             "\xE2\x83\xA3",
                                             "\xD8\x80",
                                             "\xE1\x84\x80",
                                             "\xF0\x9F\x87\xAB",
                                             kGrin,
                                             "\xC3\xA9",
                                             "\xFF"};
    std::vector<std::string> texts = {""};
    for (const auto &a : pieces) {
        texts.push_back(a);
        for (const auto &b : pieces) {
            texts.push_back(a + b);
            for (const auto &c : pieces) texts.push_back(a + b + c);
        }
    }
    for (const char *text : {"\r\n\r\n", "\n\r\n\r", "ab\r\ncd\r", "plain ASCII text, with punctuation!",
                             "\xE2\x80\x8D\xE2\x80\x8D"
                             "ab",
                             "a\r\n\xCC\x81"}) {
        texts.emplace_back(text);
    }
    return texts;
}

// The walks take ASCII characters without the break rules; every result must still be the rules' own.
TEST(StringHelpersTest, CharacterWalksGiveTheBreakRulesCharacters) {
    for (const std::string &text : piecedTexts()) {
        const std::vector<std::string> expected = charactersByTheRules(text);
        const long count = static_cast<long>(expected.size());
        ASSERT_EQ(length(text), expected.size()) << testing::PrintToString(text);
        for (long from = -1; from <= count + 1; ++from) {
            const std::size_t clampedFrom = static_cast<std::size_t>(std::max(from, 0L));
            EXPECT_EQ(characterAt(text, from), from < 0 || from >= count ? "" : expected[clampedFrom])
                << testing::PrintToString(text) << " " << from;
            EXPECT_EQ(substringTo(text, from), joined(expected, 0, clampedFrom)) << testing::PrintToString(text);
            EXPECT_EQ(substringFrom(text, from), joined(expected, clampedFrom, expected.size()))
                << testing::PrintToString(text);
            for (long to = from; to <= count + 1; ++to) {
                EXPECT_EQ(substring(text, from, to),
                          joined(expected, clampedFrom, static_cast<std::size_t>(std::max(to, 0L))))
                    << testing::PrintToString(text) << " " << from << " " << to;
            }
        }
        for (std::size_t limit = 0; limit <= 4; ++limit) {
            std::string kept;
            std::size_t units = 0;
            for (const std::string &character : expected) {
                units += utf16Length(character);
                if (units > limit) break;
                kept += character;
            }
            EXPECT_EQ(trimmingToFitUTF16ByteCount(text, limit), utf16Length(text) <= limit ? text : kept)
                << testing::PrintToString(text) << " " << limit;
        }
    }
}

// Case mapping and blank trimming take ASCII texts without ICU; they must give ICU's default mapping and the
// space separators of the character database.
TEST(StringHelpersTest, ASCIIMappingsAreTheUnicodeOnes) {
    std::vector<std::string> texts = {"",
                                      "Device Key ab-12",
                                      "\xC3\x9F"
                                      "ab",
                                      "i\xCC\x87",
                                      "\xEF\xAC\x81"
                                      "x",
                                      "\xC3\xA9t\xC3\xA9",
                                      "\xCE\xA3\xCE\x91\xCE\xA3"};
    std::string everyASCII;
    for (int c = 0; c < 0x80; ++c) everyASCII.push_back(static_cast<char>(c));
    texts.push_back(everyASCII);
    for (const std::string &text : texts) {
        icu::UnicodeString upper = icu::UnicodeString::fromUTF8(text);
        upper.toUpper(icu::Locale::getRoot());
        icu::UnicodeString lower = icu::UnicodeString::fromUTF8(text);
        lower.toLower(icu::Locale::getRoot());
        std::string expectedUpper, expectedLower;
        upper.toUTF8String(expectedUpper);
        lower.toUTF8String(expectedLower);
        EXPECT_EQ(uppercased(text), expectedUpper) << testing::PrintToString(text);
        EXPECT_EQ(lowercased(text), expectedLower) << testing::PrintToString(text);
    }
    for (int c = 0; c < 0x80; ++c) {
        const bool blank = c == 0x09 || (c >= 0x0A && c <= 0x0D) || u_charType(c) == U_SPACE_SEPARATOR;
        const std::string text = std::string("x") + static_cast<char>(c);
        EXPECT_EQ(trimOffBlank(text), blank ? "x" : text) << c;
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
    EXPECT_EQ(trimOffBlank("\xE2\x80\x8B"
                           "a"),
              "\xE2\x80\x8B"
              "a");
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
    EXPECT_EQ(capitalizingFirstLetter("\xC7\x86"
                                      "a"),
              "\xC7\x85"
              "a");  // dž takes its title case, Dž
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
    EXPECT_EQ(lowerCasingFirstLetter("E\xCC\x81"
                                     "COLE"),
              "e\xCC\x81"
              "COLE");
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
