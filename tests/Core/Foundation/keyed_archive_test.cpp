// The keyed archive: plain values keep their kinds, objects decode only under allowed classes, bad input fails.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Foundation/KeyedArchive.h"

using namespace hearthcore::archive;
using hearthcore::kMaxRawJsonNumber;
using hearthcore::rawJsonNumber;

namespace {

struct Point : Codable {
    int64_t x = 0;
    std::string label;
    std::string archiveClassName() const override { return "Test.Point"; }
    void encode(KeyedEncoder &c) const override {
        c.encode("x", x);
        c.encode("label", label);
    }
};

struct Holder : Codable {
    std::shared_ptr<Point> child;
    Dictionary extra;
    std::string archiveClassName() const override { return "Test.Holder"; }
    void encode(KeyedEncoder &c) const override {
        c.encodeObject("child", child);
        c.encode("extra", extra);
    }
};

struct Registered {
    Registered() {
        registerClass("Test.Point", [](KeyedDecoder &d) -> std::shared_ptr<Codable> {
            auto label = d.decodeString("label");
            auto x = d.decodePropertyList("x");
            if (!label || !x || !x->get<int64_t>()) {
                d.failWith("Test.Point needs x and label");
                return nullptr;
            }
            auto p = std::make_shared<Point>();
            p->x = *x->get<int64_t>();
            p->label = *label;
            return p;
        });
        registerClass("Test.Holder", [](KeyedDecoder &d) -> std::shared_ptr<Codable> {
            auto h = std::make_shared<Holder>();
            h->child = d.decodeObject<Point>("child", {"Test.Point"});
            h->extra = d.decodeDictionary("extra").value_or(Dictionary{});
            return d.failed() ? nullptr : h;
        });
    }
};
const Registered registered;

std::shared_ptr<Holder> sampleHolder() {
    auto h = std::make_shared<Holder>();
    h->child = std::make_shared<Point>();
    h->child->x = 7;
    h->child->label = "seven";
    h->extra = {{"int", Value(int64_t(3))},
                {"float", Value(3.0)},
                {"text", Value("ünï\"code")},
                {"flag", Value(true)},
                {"nothing", Value(Null{})},
                {"list", Value(Array{Value(1), Value("two"), Value(Array{}), Value(Dictionary{{"k", Value(2.5)}})})},
                {"when", Value(Date(std::chrono::duration<double>(1546300800.25)))},
                {"bytes", Value(Bytes{0, 1, 2, 255})}};
    return h;
}

}  // namespace

TEST(KeyedArchive, PlainValuesKeepTheirKindsThroughARoundTrip) {
    auto h = sampleHolder();
    auto back = unarchive<Holder>(archive(h), {"Test.Holder"});
    ASSERT_TRUE(back.ok()) << back.error;
    ASSERT_TRUE(back.value->child);
    EXPECT_EQ(back.value->child->x, 7);
    EXPECT_EQ(back.value->child->label, "seven");
    EXPECT_EQ(back.value->extra, h->extra);
    EXPECT_TRUE(find(back.value->extra, "int")->get<int64_t>());
    EXPECT_TRUE(find(back.value->extra, "float")->get<double>());
}

TEST(KeyedArchive, NullObjectDecodesAsAbsent) {
    auto h = std::make_shared<Holder>();
    auto back = unarchive<Holder>(archive(h), {"Test.Holder"});
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_FALSE(back.value->child);
}

TEST(KeyedArchive, RefusesClassesOutsideTheAllowedSet) {
    auto data = archive(sampleHolder());
    auto root = unarchive<Holder>(data, {"Test.Point"});
    EXPECT_FALSE(root.ok());
    EXPECT_NE(root.error.find("Test.Holder"), std::string::npos);

    // A nested object of a class its owner does not allow fails the whole decoding.
    auto evil = std::make_shared<Holder>();
    std::string text = archive(evil);
    auto pos = text.find("\"child\",null");
    ASSERT_NE(pos, std::string::npos);
    text.replace(pos, 12, R"("child",{"$o":"Test.Holder","$f":[]})");
    auto nested = unarchive<Holder>(text, {"Test.Holder"});
    EXPECT_FALSE(nested.ok());

    // Known to the process but not registered as decodable.
    std::string unknown = R"({"$archive":1,"root":{"$o":"Other.Thing","$f":[]}})";
    EXPECT_FALSE(unarchiveObject(unknown, {"Other.Thing"}).ok());
}

TEST(KeyedArchive, ArrayRootsNeedTheArrayClass) {
    std::shared_ptr<const Codable> point = sampleHolder()->child;
    Array items{Value(point), Value(point)};
    std::string data = archiveValue(Value(items));
    EXPECT_FALSE(unarchiveValue(data, {"Test.Point"}).ok());
    EXPECT_FALSE(unarchiveValue(data, {std::string(kArrayClass)}).ok());
    auto ok = unarchiveValue(data, {std::string(kArrayClass), "Test.Point"});
    ASSERT_TRUE(ok.ok()) << ok.error;
    const Array *arr = ok.value->get<Array>();
    ASSERT_TRUE(arr);
    ASSERT_EQ(arr->size(), 2u);
    auto first = std::dynamic_pointer_cast<const Point>(*(*arr)[0].get<std::shared_ptr<const Codable>>());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->label, "seven");
}

TEST(KeyedArchive, MalformedArchivesFailWithAClearError) {
    std::string deep = R"({"$archive":1,"root":)";
    for (int i = 0; i <= kMaxNesting; ++i) deep += "[";
    for (int i = 0; i <= kMaxNesting; ++i) deep += "]";
    deep += "}";
    const char *cases[] = {
        "",
        "not json",
        R"({"root":1})",
        R"({"$archive":1})",
        R"({"$archive":1,"root":{"plain":"object"}})",
        R"({"$archive":1,"root":{"$b":"***"}})",
        R"({"$archive":1,"root":{"$o":"Test.Point","$f":[["x"]]}})",
        R"({"$archive":1,"root":{"$o":"Test.Point","$f":[["x","1"],["label","l"]]}})",
        R"({"$archive":1,"root":{"$o":"Test.Point","$f":{}}})",
    };
    for (const char *c : cases) {
        auto r = unarchiveObject(c, {"Test.Point", std::string(kArrayClass)});
        EXPECT_FALSE(r.ok()) << c;
        EXPECT_FALSE(r.error.empty()) << c;
    }
    EXPECT_FALSE(unarchiveValue(deep, {std::string(kArrayClass)}).ok());
}

TEST(KeyedArchive, JsonConversionsKeepNumbersAndArrays) {
    auto j = nlohmann::json::parse(R"({"a":1,"b":1.0,"c":[1,"x",null,{"d":false}],"e":"t"})");
    Value v = fromJson(j);
    auto back = toJson(v);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->dump(), j.dump());
    EXPECT_FALSE(toJson(Value(Bytes{1})));
    EXPECT_FALSE(toJson(Value(Array{Value(Date{})})));
}

// The header is exact; a damaged one (a text, a fraction, a truth value, another version) is no archive and
// fails with a message instead of an exception.
TEST(KeyedArchive, HeaderIsExact) {
    const std::string point = R"({"$o":"Test.Point","$f":[["x",1],["label","l"]]})";
    EXPECT_TRUE(unarchiveObject(R"({"$archive":1,"root":)" + point + "}", {"Test.Point"}).ok());
    for (const char *version : {R"("1")", "1.9", "1.0", "true", "2", "0", "-1", "null", "[1]"}) {
        auto r =
            unarchiveObject(std::string(R"({"$archive":)") + version + R"(,"root":)" + point + "}", {"Test.Point"});
        EXPECT_FALSE(r.ok()) << version;
        EXPECT_EQ(r.error, "not an archive") << version;
    }
    EXPECT_FALSE(unarchiveObject(R"({"$archive":1,"root":)" + point + R"(,"more":0})", {"Test.Point"}).ok());
    EXPECT_FALSE(unarchiveValue(R"({"$archive":"x","root":[]})", {std::string(kArrayClass)}).ok());
}

// A class's decoding that throws (here as the JSON library would) fails the decoding with a message.
TEST(KeyedArchive, ExceptionsInsideTheDecodingFailIt) {
    registerClass("Test.Throwing", [](KeyedDecoder &) -> std::shared_ptr<Codable> {
        (void)nlohmann::json::parse("{}").at("missing");  // throws out_of_range
        return nullptr;
    });
    registerClass("Test.Failing", [](KeyedDecoder &) -> std::shared_ptr<Codable> { throw std::runtime_error("no"); });
    for (const char *name : {"Test.Throwing", "Test.Failing"}) {
        const std::string data = std::string(R"({"$archive":1,"root":{"$o":")") + name + R"(","$f":[]}})";
        auto r = unarchiveObject(data, {name});
        EXPECT_FALSE(r.ok()) << name;
        EXPECT_FALSE(r.error.empty()) << name;
    }
}

TEST(KeyedArchive, UnsignedIntegersStayExact) {
    const uint64_t big = UINT64_MAX - 1;
    Dictionary d{{"big", Value(big)}, {"small", Value(uint64_t(5))}};
    ASSERT_TRUE(find(d, "small")->get<int64_t>());  // small unsigned values are ordinary integers
    auto back = unarchiveValue(archiveValue(Value(d)), {});
    ASSERT_TRUE(back.ok()) << back.error;
    const Dictionary *read = back.value->get<Dictionary>();
    ASSERT_TRUE(read);
    ASSERT_TRUE(find(*read, "big")->get<uint64_t>());
    EXPECT_EQ(*find(*read, "big")->get<uint64_t>(), big);
    EXPECT_EQ(*read, d);

    auto j = nlohmann::json::parse(R"({"n":18446744073709551614})");
    auto json = toJson(fromJson(j));
    ASSERT_TRUE(json);
    EXPECT_EQ(json->dump(), j.dump());
}

// Values may nest kMaxNesting levels deep and no deeper, whichever kind of container nests.
TEST(KeyedArchive, NestingIsBoundedAtTheSharedLimit) {
    auto nested = [](int depth, bool dictionaries) {
        Value v(int64_t(0));
        for (int i = 0; i < depth; ++i) v = dictionaries ? Value(Dictionary{{"k", v}}) : Value(Array{v});
        return v;
    };
    for (bool dictionaries : {false, true}) {
        const ClassList allowed{std::string(kArrayClass)};
        auto fits = unarchiveValue(archiveValue(nested(kMaxNesting, dictionaries)), allowed);
        EXPECT_TRUE(fits.ok()) << fits.error;
        auto deeper = unarchiveValue(archiveValue(nested(kMaxNesting + 1, dictionaries)), allowed);
        EXPECT_FALSE(deeper.ok());
        EXPECT_EQ(deeper.error, "archive nests too deeply");
    }
    // Brackets far beyond any limit are refused before they are parsed.
    EXPECT_FALSE(
        unarchiveValue(R"({"$archive":1,"root":)" + std::string(200000, '['), {std::string(kArrayClass)}).ok());
}

// A text that is not UTF-8 cannot be written: the archive is empty, which no decoding takes.
TEST(KeyedArchive, AnUnwritableValueGivesAnEmptyArchive) {
    EXPECT_EQ(archiveValue(Value(Dictionary{{"k", Value(std::string("\xff"))}})), "");
    EXPECT_FALSE(unarchiveValue("", {}).ok());
}

namespace {

// An archive holding a number that no 64-bit integer or double carries keeps it as its text, which typed reads
// refuse and the archive writes back unchanged; the edges that fit decode to the very integer written.
TEST(KeyedArchive, NumbersBeyond64BitsKeepTheirTextAndTheEdgesThatFitStayExact) {
    struct Case {
        const char *number;
        Value exact;
    };
    const Case cases[] = {
        {"9223372036854775807", Value(int64_t(INT64_MAX))},
        {"9223372036854775808", Value(uint64_t(INT64_MAX) + 1)},
        {"18446744073709551615", Value(uint64_t(UINT64_MAX))},
        {"18446744073709551616", Value(RawNumber{"18446744073709551616"})},
        {"-9223372036854775808", Value(int64_t(INT64_MIN))},
        {"-9223372036854775809", Value(RawNumber{"-9223372036854775809"})},
        {"1e400", Value(RawNumber{"1e400"})},
        {"123456789012345678901234567890", Value(RawNumber{"123456789012345678901234567890"})},
    };
    for (const Case &c : cases) {
        const std::string archive = std::string(R"({"$archive":1,"root":[)") + c.number + "]}";
        auto r = unarchiveValue(archive, {std::string(kArrayClass)});
        ASSERT_TRUE(r.ok()) << c.number << ": " << r.error;
        const Array *read = r.value->get<Array>();
        ASSERT_TRUE(read && read->size() == 1) << c.number;
        EXPECT_EQ(read->front(), c.exact) << c.number;
        EXPECT_EQ(archiveValue(*r.value), archive) << c.number;
    }

    // Between JSON and archive values a kept number stays itself.
    const auto json = nlohmann::ordered_json::parse(R"({"n":1})");
    auto kept = json;
    kept["n"] = rawJsonNumber<nlohmann::ordered_json>("1e400");
    const Value value = fromJson(kept);
    EXPECT_EQ(*find(*value.get<Dictionary>(), "n"), Value(RawNumber{"1e400"}));
    EXPECT_EQ(toOrderedJson(value), kept);

    // A typed read of the number fails the decoding and names the key.
    const Dictionary fields{{"n", Value(RawNumber{"1e400"})}};
    KeyedDecoder decoder(fields, std::make_shared<std::string>(), 0);
    EXPECT_FALSE(decoder.decodeNumber("n"));
    EXPECT_NE(decoder.error().find("\"n\" does not fit 64 bits"), std::string::npos) << decoder.error();

    // A number too long to keep fails the decoding with the reason, never the number.
    const std::string tooLong = R"({"$archive":1,"root":[)" + std::string(kMaxRawJsonNumber + 1, '9') + "]}";
    auto refused = unarchiveValue(tooLong, {std::string(kArrayClass)});
    EXPECT_FALSE(refused.ok());
    EXPECT_NE(refused.error.find("offset 22 is longer than"), std::string::npos) << refused.error;
}

}  // namespace

namespace {

// The text written for a value of every kind is the wire form byte for byte (the peer reads it as JSON, and
// a text of the same meaning in another form would still be a change of the format): tags, the members of an
// object in their order, numbers as the JSON library writes them, and escapes.
TEST(KeyedArchive, EveryKindOfValueIsWrittenInItsWireForm) {
    auto archived = std::make_shared<ArchivedObject>();
    archived->className = "Test.Kept";
    archived->fields = {{"z", Value(1)}, {"a", Value(Array{Value(Null{})})}};
    struct Case {
        const char *name;
        Value value;
        std::string root;
    };
    const Case cases[] = {
        {"null", Value(Null{}), "null"},
        {"true", Value(true), "true"},
        {"false", Value(false), "false"},
        {"negative integer", Value(int64_t(-3)), "-3"},
        {"smallest integer", Value(int64_t(INT64_MIN)), "-9223372036854775808"},
        {"largest unsigned", Value(uint64_t(UINT64_MAX)), "18446744073709551615"},
        {"whole double", Value(3.0), "3.0"},
        {"fraction", Value(0.1), "0.1"},
        {"large double", Value(1e100), "1e+100"},
        {"tiny double", Value(-2.5e-300), "-2.5e-300"},
        {"negative zero", Value(-0.0), "-0.0"},
        {"not a number", Value(std::nan("")), "null"},
        {"infinity", Value(HUGE_VAL), "null"},
        {"escapes", Value(std::string("q\"b\\s/\n\t\r\b\f\x01\x1f\x7f é€😀")),
         R"("q\"b\\s/\n\t\r\b\f\u0001\u001f)"
         "\x7f"
         R"( é€😀")"},
        {"long plain text", Value(std::string(40, 'x') + "\"" + std::string(20, 'y')),
         R"("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"yyyyyyyyyyyyyyyyyyyy")"},
        {"date", Value(Date(std::chrono::duration<double>(1546300800.25))), R"({"$t":1546300800.25})"},
        {"date before 1970", Value(Date(std::chrono::duration<double>(-1.5))), R"({"$t":-1.5})"},
        {"date without an instant", Value(Date(std::chrono::duration<double>(HUGE_VAL))), "null"},
        {"bytes", Value(Bytes{0, 1, 2, 255}), R"({"$b":"AAEC/w=="})"},
        {"no bytes", Value(Bytes{}), R"({"$b":""})"},
        {"empty array", Value(Array{}), "[]"},
        {"nested arrays", Value(Array{Value(1), Value(Array{Value("two"), Value(Array{})})}), R"([1,["two",[]]])"},
        {"empty dictionary", Value(Dictionary{}), R"({"$d":[]})"},
        {"dictionary in its order", Value(Dictionary{{"b", Value(1)}, {"a", Value(Dictionary{{"k\"", Value(2.5)}})}}),
         R"({"$d":[["b",1],["a",{"$d":[["k\"",2.5]]}]]})"},
        {"kept number", Value(RawNumber{"1e400"}), "1e400"},
        {"object", Value(std::static_pointer_cast<const Codable>(sampleHolder())),
         R"({"$f":[["child",{"$f":[["x",7],["label","seven"]],"$o":"Test.Point"}],["extra",{"$d":[["int",3],["float",3.0],)"
         R"(["text","ünï\"code"],["flag",true],["nothing",null],["list",[1,"two",[],{"$d":[["k",2.5]]}]],)"
         R"(["when",{"$t":1546300800.25}],["bytes",{"$b":"AAEC/w=="}]]}]],"$o":"Test.Holder"})"},
        {"archived object", Value(std::shared_ptr<const ArchivedObject>(archived)),
         R"({"$f":[["z",1],["a",[null]]],"$o":"Test.Kept"})"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(archiveValue(c.value), R"({"$archive":1,"root":)" + c.root + "}") << c.name;
    }
}

// A text that is not UTF-8 anywhere in the value (a text, a key, a class name) gives no archive at all.
TEST(KeyedArchive, TextThatIsNotUtf8AnywhereGivesAnEmptyArchive) {
    auto archived = std::make_shared<ArchivedObject>();
    archived->className = "Test.\xc3";
    const Value cases[] = {
        Value(Array{Value(1), Value(std::string("ok\xff"))}),
        Value(Dictionary{{"\xfe", Value(1)}}),
        Value(std::shared_ptr<const ArchivedObject>(archived)),
    };
    for (const Value &v : cases) EXPECT_EQ(archiveValue(v), "");
}

}  // namespace
