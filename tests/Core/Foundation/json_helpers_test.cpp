#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/DictionaryHelpers.h"
#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "tests/support/log_capture.h"

namespace hearthcore {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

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
        "",
        "plain",
        everyControl,
        "quote\" and back\\slash",
        "\x7f del, é, 𝄞, \u00e9 ü/",
        run + "\"",
        run + "\n" + run,
        "\"" + run,
        run + "\x01",
        std::string(70000, 'a') + "\t" + std::string(9, '\\'),
    };
    for (const std::string &text : texts) {
        const Json value = {{"k" + text, text},
                            {"list", Json::array({text, 1, -2.5, 1e300, true, nullptr})},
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
    for (const auto &value : unwritable) {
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
    Json &result = merge(receiver, other);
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

// A number is read exactly or kept as its text, never rounded: a kept number is no number to typed reads and
// is written back as it came, from a plain text and a secret one alike.
TEST(JsonHelpersTest, NumbersBeyond64BitsKeepTheirTextAndTheEdgesThatFitStayExact) {
    struct Case {
        const char *number;
        bool kept;
    };
    const Case cases[] = {
        {"9223372036854775807", false},
        {"9223372036854775808", false},
        {"18446744073709551615", false},
        {"18446744073709551616", true},
        {"-9223372036854775808", false},
        {"-9223372036854775809", true},
        {"1e400", true},
        {"-1E+400", true},
        {"123456789012345678901234567890", true},
        {"1.5e300", false},
        {"1e-400", true},
        {"0.0e-400", false},
        // Digits a double would round away are a number of their own; the forms writers give doubles are not.
        {"9007199254740993.0", true},
        {"3.141592653589793238462643", true},
        {"-1234567890.12345678", true},
        {"0.10000000000000001", false},
        {"1.7976931348623157e308", false},
        {"9007199254740992.0", false},
        {"0.30000000000000004", false},
        {"2.2250738585072014e-308", false},
    };
    for (const Case &c : cases) {
        const std::string array = std::string("[") + c.number + "]";
        const std::string object = std::string("{\"n\":") + c.number + "}";
        const auto value = JsonHelpers::jsonValueFrom(array);
        const auto dictionary = JsonHelpers::jsonObjFrom(object);
        SecretString secret(object.begin(), object.end());
        const auto fromSecret = JsonHelpers::jsonObjFromSecret(secret);
        ASSERT_TRUE(value && dictionary && fromSecret) << c.number;
        EXPECT_EQ(rawJsonNumberText((*value)[0]), c.kept ? std::optional<std::string_view>(c.number) : std::nullopt);
        EXPECT_EQ(rawJsonNumberText((*fromSecret)["n"]), rawJsonNumberText((*dictionary)["n"])) << c.number;
        EXPECT_EQ((*dictionary)["n"].is_number(), !c.kept) << c.number;
        if (c.kept) {
            EXPECT_THROW((void)(*dictionary)["n"].get<double>(), Json::type_error) << c.number;
        }
        const bool exactText = c.kept || std::string_view(c.number).find_first_of(".e") == std::string_view::npos;
        if (exactText) {
            EXPECT_EQ(JsonHelpers::stringFromJsonObj(*value), array);
            EXPECT_EQ(JsonHelpers::stringFromJson(*dictionary), object);
            EXPECT_EQ(JsonHelpers::stringFromJson(*fromSecret), object);
            const auto sealedForm = JsonHelpers::secretStringFromJsonObj(*dictionary);
            ASSERT_TRUE(sealedForm) << c.number;
            EXPECT_EQ(std::string(sealedForm->data(), sealedForm->size()), object);
        }
    }
}

// A secret text is read as a plain one is: the same values from the same texts, and the same refusals, also of
// texts that would make whole JSON only together with what the secret reader puts around them.
TEST(JsonHelpersTest, SecretTextsReadAsPlainOnesDo) {
    const char *texts[] = {
        R"({"a":"x"})",
        R"({"p":"\u00e9\"\\ \t","n":[1,2.5,{"b":null,"c":true}],"k":9007199254740993.0})",
        R"( {"spaced" : "out" } )",
        R"({"a":1},{"b":2})",
        R"({"a":"x"}],["y")",
        R"("x"],[")",
        "]",
        "",
        R"({"a":"x"} trailing)",
        R"({"a":"unclosed)",
        "{\"a\":\"bad \xFF byte\"}",
        "{\"a\":\"raw\nline\"}",
    };
    for (const char *text : texts) {
        const std::optional<Json> plain = JsonHelpers::jsonObjFrom(std::string_view(text));
        const std::optional<Json> secret = JsonHelpers::jsonObjFromSecret(SecretString(text));
        ASSERT_EQ(plain.has_value(), secret.has_value()) << text;
        if (plain) {
            EXPECT_EQ(JsonHelpers::stringFromJsonObj(*plain), JsonHelpers::stringFromJsonObj(*secret)) << text;
        }
        const std::optional<SecretJson> value = JsonHelpers::secretJsonValueFrom(text);
        EXPECT_EQ(value.has_value() && value->is_object(), plain.has_value()) << text;
    }
    const std::optional<SecretJson> word = JsonHelpers::secretJsonValueFrom(R"("say \"hi\"")");
    ASSERT_TRUE(word && word->is_string());
    EXPECT_EQ(std::string_view(word->get_ref<const SecretString &>()), "say \"hi\"");
}

// Kept numbers take their own places among the others, wherever they stand; digits inside texts are no numbers;
// a token that is no JSON number is refused as before, not kept.
TEST(JsonHelpersTest, KeptNumbersStandWhereTheyWereAndMalformedOnesAreStillRefused) {
    const std::string text =
        R"({"a":1,"b":[2,-3,1e400,4.5,-1e400],"c":18446744073709551616,"t":"18446744073709551616\"1e400","d":0.5})";
    const auto read = JsonHelpers::jsonObjFrom(text);
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)["a"], 1);
    EXPECT_EQ((*read)["b"][1], -3);
    EXPECT_EQ(rawJsonNumberText((*read)["b"][2]), "1e400");
    EXPECT_EQ((*read)["b"][3], 4.5);
    EXPECT_EQ(rawJsonNumberText((*read)["b"][4]), "-1e400");
    EXPECT_EQ(rawJsonNumberText((*read)["c"]), "18446744073709551616");
    EXPECT_EQ((*read)["t"], "18446744073709551616\"1e400");
    EXPECT_EQ((*read)["d"], 0.5);
    EXPECT_EQ(JsonHelpers::stringFromJson(*read), text);

    for (std::string_view malformed :
         {"[01e400]", "[1e400.]", "[1.e400]", "[-e400]", "[1e400 2]", "[1e400", "[+1e400]"}) {
        EXPECT_FALSE(JsonHelpers::jsonValueFrom(malformed)) << malformed;
    }
    // Binary data that is no kept number has no JSON form.
    EXPECT_FALSE(JsonHelpers::stringFromJsonObj(Json::array({Json::binary({1, 2}, kRawJsonNumberSubtype + 1)})));
}

// A kept number is bounded: one longer than the limit refuses the text, and the log names its offset, never
// the number.
TEST(JsonHelpersTest, AKeptNumberLongerThanTheLimitRefusesTheTextWithoutLoggingIt) {
    const std::string longest(kMaxRawJsonNumber, '7');
    const auto kept = JsonHelpers::jsonValueFrom("[" + longest + "]");
    ASSERT_TRUE(kept);
    EXPECT_EQ(rawJsonNumberText((*kept)[0]), longest);

    LogCapture log;
    const std::string tooLong = longest + "3";
    EXPECT_FALSE(JsonHelpers::jsonObjFrom(R"({"ok":1,"n":)" + tooLong + "}"));
    const SecretString secret = R"({"n":)" + SecretString(tooLong.begin(), tooLong.end()) + "}";
    EXPECT_FALSE(JsonHelpers::jsonObjFromSecret(secret));
    EXPECT_NE(log.text().find("offset 12"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("777"), std::string::npos) << log.text();
}

}  // namespace
}  // namespace hearthcore
