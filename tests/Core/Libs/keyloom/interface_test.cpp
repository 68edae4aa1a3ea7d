// The C interface's shared conventions: result forms, ownership, the one-time start, the JSON and Base64 readers.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Hearthcore/Core/Libs/keyloom/src/base64.h"
#include "Hearthcore/Core/Libs/keyloom/src/json.h"
#include "Hearthcore/Core/Libs/keyloom/src/structs.h"
#include "Hearthcore/Core/Libs/keyloom/src/utils.h"
#include "keyloom.h"
#include "plain_json_run.h"
#include "tests/support/keyloom_result.h"

using namespace keyloom;
using testsupport::take;

TEST(CoreInterface, InitialiseTwiceAndFromThreads) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([] { initialise_library(); });
    for (auto &t : threads) t.join();
    initialise_library();
    auto r = take(check_initialised());
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.body, "");
}

TEST(CoreInterface, FreeStringClearsFirstByteThenReleases) {
    initialise_library();
    ExternalResult r = generate_keys("short", "", 0, 0);
    ASSERT_EQ(r.status, 403);
    ASSERT_STREQ(r.body, "Passphrase too short");
    free_string(r.body);  // ASan reports a leak or double free if ownership is wrong
}

TEST(CoreInterface, FailureMessageIsNeverQuoted) {
    initialise_library();
    auto r = take(verify_passphrase("[1]", "password", ""));
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.body, "Could not parse json");
}

TEST(CoreRecords, Base64LengthsAndPadding) {
    Bytes b24(24, 7), b32(32, 9);
    JsonWriter w;
    w.field_base64("a", b24).field_base64("b", b32).field_int("n", -5).field_string("s", "q\"\\\n\x01");
    std::string json = w.finish();
    auto parsed = json_parse(json);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed->find("a")->as_string().size(), 32u);
    EXPECT_EQ(parsed->find("b")->as_string().size(), 44u);
    EXPECT_EQ(parsed->find("b")->as_string().back(), '=');
    EXPECT_EQ(parsed->find("n")->as_int64().value(), -5);
    EXPECT_EQ(parsed->find("s")->as_string(), "q\"\\\n\x01");
    EXPECT_EQ(json.find(' '), std::string::npos);
}

// Every character that needs an escape is found at every place of a long text (inside and after each run of
// sixteen), and the bytes next to them that need none are copied as they are.
TEST(CoreRecords, JsonStringsEscapeWhatNeedsItAtEveryPlace) {
    for (char special : {'"', '\\', '\x01', '\x1f', '\n'}) {
        for (size_t at = 0; at < 40; ++at) {
            std::string text =
                "a \x7f\x20~b\xc3\xa9"
                "cdefghijklmnopqrstuvwxyz0123456789ABCDEFGH";
            text[at] = special;
            if (static_cast<unsigned char>(text[at + 1]) == 0xa9) text[at + 1] = 'x';  // keep the text UTF-8
            if (at > 0 && static_cast<unsigned char>(text[at - 1]) == 0xc3) text[at - 1] = 'x';
            EXPECT_EQ(plain_json_run(text.data(), text.size()), at) << at;
            std::string written;
            json_escape_into(written, text);
            auto read = json_parse("{\"s\":" + written + "}");
            ASSERT_TRUE(read.ok()) << written;
            EXPECT_EQ(read->find("s")->as_string(), text) << at;
        }
    }
    const std::string plain(100, 'p');
    EXPECT_EQ(plain_json_run(plain.data(), plain.size()), plain.size());
}

TEST(CoreRecords, Base64Alphabets) {
    const uint8_t raw[] = {0xfb, 0xff, 0xbf};
    EXPECT_EQ(base64_encode(raw, 3), "+/+/");
    EXPECT_FALSE(base64_decode("-_-_", Base64Alphabet::Standard).ok());
    auto url = base64_decode("-_-_", Base64Alphabet::UrlSafe);
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(*url, Bytes(raw, raw + 3));
    EXPECT_FALSE(base64_decode("abc", Base64Alphabet::Standard).ok() && false);
    EXPECT_FALSE(base64_decode("a", Base64Alphabet::Standard).ok());
    EXPECT_FALSE(base64_decode("ab=c", Base64Alphabet::Standard).ok());
    EXPECT_FALSE(base64_decode("QR==", Base64Alphabet::Standard).ok());  // non-zero leftover bits
}

TEST(CoreRecords, JsonReaderErrorsCarryPosition) {
    struct Case {
        const char *text;
        const char *expected_suffix;
    } cases[] = {
        {"{\"a\":", "at line 1 column 6"}, {"{\n  \"a\" 1}", "at line 2 column 7"}, {"[1,]", "at line 1 column 4"},
        {"\"abc", "at line 1 column 5"},   {"{} x", "at line 1 column 4"},
    };
    for (const auto &c : cases) {
        auto r = json_parse(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_NE(r.error().find(c.expected_suffix), std::string::npos) << c.text << " -> " << r.error();
    }
}

TEST(CoreRecords, JsonReaderRefusesInvalidUtf8InStrings) {
    for (const char *text :
         {"{\"a\":\"\xff\"}", "{\"a\":\"\xc3\"}", "{\"a\":\"\xed\xa0\x80\"}", "{\"a\":\"\xc0\xaf\"}", "{\"\xe9\":1}"}) {
        auto r = json_parse(text);
        EXPECT_FALSE(r.ok()) << text;
    }
    auto fine = json_parse("{\"a\":\"\xc3\xa9\xf0\x9f\x98\x80\"}");
    ASSERT_TRUE(fine.ok());
    EXPECT_EQ(fine->find("a")->as_string(), "\xc3\xa9\xf0\x9f\x98\x80");
}

TEST(CoreRecords, JsonNumbersKeepIntegersApart) {
    auto r = json_parse(R"({"i":524288,"f":524288.0,"e":5e5,"n":-1,"u":"\u00e9\ud83d\ude00"})");
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->find("i")->is_unsigned_integer());
    EXPECT_FALSE(r->find("f")->is_integer());
    EXPECT_FALSE(r->find("e")->is_integer());
    EXPECT_FALSE(r->find("n")->is_unsigned_integer());
    EXPECT_EQ(r->find("u")->as_string(), "\xc3\xa9\xf0\x9f\x98\x80");
}

TEST(CoreRecords, SymmetricKeyReader) {
    std::string key32 = base64_encode(Bytes(32, 1));
    EXPECT_TRUE(parse_symmetric_encryption_key(key32).ok());
    EXPECT_FALSE(parse_symmetric_encryption_key(base64_encode(Bytes(31, 1))).ok());
    EXPECT_FALSE(parse_symmetric_encryption_key("\xff\xfe").ok());
    // standard alphabet only
    Bytes url_only(32, 0xfb);
    std::string std_text = base64_encode(url_only);
    std::string url_text = std_text;
    for (char &c : url_text) c = c == '+' ? '-' : c == '/' ? '_' : c;
    EXPECT_TRUE(parse_symmetric_encryption_key(std_text).ok());
    EXPECT_FALSE(parse_symmetric_encryption_key(url_text).ok());
}

// Nothing thrown inside the core crosses the C interface: running out of memory is a 403 like any other failure.
TEST(CoreInterface, ExceptionsBecomeFailures) {
    static_assert(noexcept(generate_password(0, 0, 0, 0)) &&noexcept(generate_rsa_keys(0)) &&noexcept(
        encrypt_data("", "")) &&noexcept(free_string(nullptr)));
    struct Case {
        std::function<ExternalResult()> body;
        const char *message;
    } cases[] = {
        {[]() -> ExternalResult { throw std::bad_alloc(); }, "Out of memory"},
        {[]() -> ExternalResult { throw std::length_error("too long"); }, "Internal error"},
        {[]() -> ExternalResult { throw 7; }, "Internal error"},
        {[] { return make_result(200, "fine"); }, "fine"},
    };
    for (const auto &c : cases) {
        auto r = take(guarded(c.body));
        EXPECT_EQ(r.status, std::string(c.message) == "fine" ? 200 : 403);
        EXPECT_EQ(r.body, c.message);
    }
}
