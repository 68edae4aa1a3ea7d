#include "Core/Foundation/DictionaryHelpers.h"
#include "Core/Foundation/JsonHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace hearthcore {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(JsonHelpersTest, DictionaryReaderAcceptsOnlyObjects) {
  auto empty = JsonHelpers::jsonObjFrom(std::string_view("{}"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->is_object());
  EXPECT_TRUE(empty->empty());

  for (std::string_view text : {"[1,2]", "\"text\"", "42", "null", "", "{", "{\"a\":1} x", "{\"a\":\"\xff\"}"}) {
    EXPECT_FALSE(JsonHelpers::jsonObjFrom(text)) << text;
  }
}

TEST(JsonHelpersTest, BytesReaderReturnsAnyTopLevelValue) {
  auto text = JsonHelpers::jsonObjFrom(std::span<const std::uint8_t>(bytes("\"hi\"")));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "hi");
  auto number = JsonHelpers::jsonObjFrom(std::span<const std::uint8_t>(bytes(" 2.5 ")));
  ASSERT_TRUE(number);
  EXPECT_EQ(*number, 2.5);
  EXPECT_FALSE(JsonHelpers::jsonObjFrom(std::span<const std::uint8_t>(bytes(""))));
  EXPECT_FALSE(JsonHelpers::jsonObjFrom(std::span<const std::uint8_t>(bytes("[1,"))));
}

TEST(JsonHelpersTest, WritersAreCompactAndKeepKeyOrder) {
  EXPECT_EQ(JsonHelpers::stringFromJson(Json::object()), "{}");
  auto read = JsonHelpers::jsonObjFrom(std::string_view(R"({ "z": 1, "a": [true, null], "m": {"é": "ü/"} })"));
  ASSERT_TRUE(read);
  const std::string expected = R"({"z":1,"a":[true,null],"m":{"é":"ü/"}})";
  EXPECT_EQ(JsonHelpers::stringFromJson(*read), expected);
  EXPECT_EQ(JsonHelpers::dataFromJson(*read), bytes(expected));
  EXPECT_EQ(JsonHelpers::stringFromJsonObj(*read), expected);
  EXPECT_EQ(JsonHelpers::stringFromJsonObj(Json::array({1, "a"})), R"([1,"a"])");
}

// The writers' own escaping gives the JSON library's text exactly, for texts long and short, with every character
// that needs an escape, near the ends of eight-byte runs too; and a text that is not UTF-8 anywhere is refused.
TEST(JsonHelpersTest, WrittenTextsAreTheLibrarysTexts) {
  std::string everyControl;
  for (int c = 0; c < 0x20; ++c) everyControl.push_back(static_cast<char>(c));
  const std::string run(61, 'x');
  const std::vector<std::string> texts = {
      "", "plain", everyControl, "quote\" and back\\slash", "\x7f del, é, 𝄞, \u00e9 ü/", run + "\"", run + "\n" + run,
      "\"" + run, run + "\x01", std::string(70000, 'a') + "\t" + std::string(9, '\\'),
  };
  for (const std::string& text : texts) {
    const Json value = {{"k" + text, text}, {"list", Json::array({text, 1, -2.5, 1e300, true, nullptr})},
                        {"nested", {{"t", text}}}};
    EXPECT_EQ(JsonHelpers::stringFromJson(value), value.dump()) << value.dump();
  }
  for (std::size_t at : {std::size_t{0}, std::size_t{7}, std::size_t{8}, std::size_t{63}})
    EXPECT_FALSE(JsonHelpers::stringFromJson(Json{{"s", run.substr(0, at) + "\xff" + run}})) << at;
  EXPECT_FALSE(JsonHelpers::stringFromJson(Json{{run + "\xc3", 1}}));
}

TEST(JsonHelpersTest, WritersRefuseValuesJsonCannotCarry) {
  const std::vector<Json> unwritable = {
      Json{{"n", {{"deep", std::numeric_limits<double>::quiet_NaN()}}}},
      Json{{"n", std::numeric_limits<double>::infinity()}},
      Json{{"b", Json::binary({1, 2, 3})}},
      Json{{"s", std::string("\xc3")}},
  };
  for (const auto& value : unwritable) {
    EXPECT_FALSE(JsonHelpers::stringFromJson(value));
    EXPECT_FALSE(JsonHelpers::dataFromJson(value));
    EXPECT_FALSE(JsonHelpers::stringFromJsonObj(value));
  }
  // Only dictionaries for the dictionary writers; dictionaries and arrays for the value writer.
  EXPECT_FALSE(JsonHelpers::stringFromJson(Json::array()));
  EXPECT_FALSE(JsonHelpers::stringFromJsonObj(Json("text")));
  EXPECT_FALSE(JsonHelpers::stringFromJsonObj(Json(nullptr)));
}

TEST(JsonHelpersTest, Sha1IsLowerCaseHex) {
  EXPECT_EQ(sha1({}), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(sha1(bytes("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  const std::vector<std::uint8_t> zeros(1000, 0);
  EXPECT_EQ(sha1(zeros).size(), 40u);
}

TEST(DictionaryHelpersTest, MergeReplacesWholeValuesAndAddsMissingKeys) {
  Json receiver = {{"a", 1}, {"b", {{"c", 2}}}};
  const Json other = {{"b", {{"d", 3}}}, {"e", nullptr}};
  Json& result = merge(receiver, other);
  EXPECT_EQ(&result, &receiver);
  EXPECT_EQ(receiver, (Json{{"a", 1}, {"b", {{"d", 3}}}, {"e", nullptr}}));
  EXPECT_TRUE(receiver.contains("e"));

  Json array = Json::array({1});
  merge(array, other);
  EXPECT_EQ(array, Json::array({1}));
}

}  // namespace

// JSON nesting deeper than kMaxJsonNesting is refused like text that is not JSON, before anything recurses.
TEST(JsonHelpersTest, ReadersRefuseDeeperNestingThanTheLimit) {
  auto nested = [](int depth, char open, char close) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open == '{' ? std::string("{\"k\":") : std::string(1, open);
    text += "0";
    for (int i = 0; i < depth; ++i) text += close;
    return text;
  };
  EXPECT_TRUE(JsonHelpers::jsonObjFrom(nested(kMaxJsonNesting, '{', '}')));
  EXPECT_FALSE(JsonHelpers::jsonObjFrom(nested(kMaxJsonNesting + 1, '{', '}')));
  EXPECT_TRUE(JsonHelpers::jsonValueFrom(nested(kMaxJsonNesting, '[', ']')));
  EXPECT_FALSE(JsonHelpers::jsonValueFrom(nested(kMaxJsonNesting + 1, '[', ']')));
  const std::string bomb = "{\"k\":" + std::string(200000, '[') + std::string(200000, ']') + "}";
  EXPECT_FALSE(JsonHelpers::jsonObjFrom(bomb));
  const std::vector<std::uint8_t> raw(bomb.begin(), bomb.end());
  EXPECT_FALSE(JsonHelpers::jsonObjFrom(std::span<const std::uint8_t>(raw)));
  // Brackets inside texts are no nesting.
  EXPECT_TRUE(JsonHelpers::jsonObjFrom("{\"k\":\"" + std::string(2000, '[') + "\\\"\"}"));
}

}  // namespace hearthcore

namespace hearthcore {
namespace {

// A number is read exactly or the text is refused; the library would otherwise round it to a double.
TEST(JsonHelpersTest, NumbersBeyond64BitsAreRefusedAndTheEdgesThatFitStayExact) {
  struct Case {
    const char* number;
    bool fits;
  };
  const Case cases[] = {
      {"9223372036854775807", true},   {"9223372036854775808", true},  {"18446744073709551615", true},
      {"18446744073709551616", false}, {"-9223372036854775808", true}, {"-9223372036854775809", false},
      {"1e400", false},                {"-1e400", false},              {"123456789012345678901234567890", false},
      {"1.5e300", true},
  };
  for (const Case& c : cases) {
    const std::string array = std::string("[") + c.number + "]";
    const std::string object = std::string("{\"n\":") + c.number + "}";
    EXPECT_EQ(jsonNumberBeyond64Bits(array).has_value(), !c.fits) << c.number;
    const auto value = JsonHelpers::jsonValueFrom(array);
    const auto dictionary = JsonHelpers::jsonObjFrom(object);
    SecretString secret(object.begin(), object.end());
    const auto fromSecret = JsonHelpers::jsonObjFromSecret(secret);
    EXPECT_EQ(value.has_value(), c.fits) << c.number;
    EXPECT_EQ(dictionary.has_value(), c.fits) << c.number;
    EXPECT_EQ(fromSecret.has_value(), c.fits) << c.number;
    const bool integral = std::string_view(c.number).find_first_of(".e") == std::string_view::npos;
    if (c.fits && integral) {
      EXPECT_EQ(JsonHelpers::stringFromJsonObj(*value), array);
      EXPECT_EQ(JsonHelpers::stringFromJson(*dictionary), object);
      EXPECT_EQ(JsonHelpers::stringFromJson(*fromSecret), object);
    }
  }
  EXPECT_EQ(jsonNumberBeyond64Bits(R"({"a":1,"b":[2,-3],"c":18446744073709551616})"), std::optional<std::size_t>(22));
  // Digits inside texts, escaped quotes included, are no numbers.
  EXPECT_TRUE(JsonHelpers::jsonObjFrom(R"({"n":"18446744073709551616\"1e400"})"));
}

}  // namespace
}  // namespace hearthcore
