// The account session's reply reader: a flat object of plain texts is read in one pass, and every body, of that
// form or not, comes out exactly as the general JSON reader gives it.
#include <gtest/gtest.h>

#include <string>

#include "Hearthcore/Core/WebService/EnvelopeReplySerializer.h"

using namespace hearthcore;

namespace {

mwhttp::Data bytesOf(const std::string &text) {
    return mwhttp::Data(text.begin(), text.end());
}

TEST(EnvelopeReply, EveryBodyReadsAsTheJsonReaderReadsItAndOnlyFlatTextObjectsTakeTheShortWay) {
    const std::string longText(300000, 'Q');
    struct Case {
        std::string body;
        bool flat;  // read in one pass
    } cases[] = {
        {R"({"ciphertext":"AAEC+/==","nonce":"MTIAAA=="})", true},
        {" \r\n\t{ \"nonce\" : \"x\" ,\n\"ciphertext\":\"" + longText + "\" }\n ", true},
        {R"({"only":""})", true},
        {R"({"a":"1","a":"2"})", false},       // a name twice: the general reader decides
        {R"({"a":"with \"quote\""})", false},  // an escape
        {R"({"a":"caf\u00e9"})", false},
        {"{\"a\":\"caf\xc3\xa9\"}", false},  // beyond ASCII
        {"{\"a\":\"tab\there\"}", false},    // a control character: the general reader refuses it
        {R"({"a":1})", false},               // not a text
        {R"({"a":"1","b":{"c":"d"}})", false},
        {R"({})", false},
        {R"(["a","b"])", false},
        {R"("text")", false},
        {R"({"a":"1"} {"b":"2"})", false},  // more after the object
        {R"({"a":"1",})", false},           // a trailing comma
        {R"({"a":"1")", false},             // cut short
        {R"({"a" "1"})", false},
        {"", false},
        {"<html>", false},
    };
    const auto fast = EnvelopeReplySerializer::serializer();
    const auto general = mwhttp::MWJSONResponseSerializer::serializer();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.substr(0, 60));
        const mwhttp::Data data = bytesOf(c.body);
        EXPECT_EQ(readFlatTextObject(data.data(), data.size()).has_value(), c.flat);
        std::optional<mwhttp::Error> fastError, generalError;
        std::optional<mwhttp::ResponseObject> read =
            fast->serializedResponseFromURLResponse(std::nullopt, data, fastError);
        std::optional<mwhttp::ResponseObject> expected =
            general->serializedResponseFromURLResponse(std::nullopt, data, generalError);
        EXPECT_EQ(read, expected);
        EXPECT_EQ(fastError.has_value(), generalError.has_value());
    }
}

}  // namespace
