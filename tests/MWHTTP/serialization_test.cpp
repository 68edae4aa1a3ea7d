// Request and response serializers: query and form strings, multipart and JSON bodies, header precedence,
// unsupported uses and the two response readers.
#include "MWHTTP/Serialization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <stdexcept>

#include "tests/support/test_pki.h"

using namespace mwhttp;

namespace {

std::string text(const Data &bytes) {
    return std::string(bytes.begin(), bytes.end());
}

URLRequest build(const MWURLRequestSerialization &serializer, const std::string &method,
                 const std::optional<Parameters> &parameters, const std::optional<HeaderFields> &headers = {}) {
    std::optional<Error> error;
    auto request = serializer.requestWithURL("https://api.example.test/v1/items", method, parameters, headers, error);
    EXPECT_FALSE(error);
    EXPECT_TRUE(request);
    return request.value_or(URLRequest{});
}

}  // namespace

TEST(PercentEscape, EscapesTheReservedSetAndEveryNonASCIIByte) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a b", "a%20b"},
        {"x&y=z", "x%26y%3Dz"},
        {"\xC3\xA9", "%C3%A9"},
        {":/=,!$&'()*+;[]@#?^%\"`<>{}\\|~ ",
         "%3A%2F%3D%2C%21%24%26%27%28%29%2A%2B%3B%5B%5D%40%23%3F%5E%25%22%60%3C%3E%7B%7D%5C%7C%7E%20"},
        {"AZaz09-._", "AZaz09-._"},
    };
    for (const auto &c : cases) EXPECT_EQ(MWHTTPRequestSerializer::percentEscape(c.in), c.out) << c.in;
}

TEST(ParameterString, EscapesValuesNotKeysAndDropsOtherValues) {
    Parameters p = Parameters::object();
    p["na me"] = "J\xC3\xA9r\xC3\xB4me & co";
    p["count"] = 3;
    p["ratio"] = 1.5;
    p["flag"] = true;
    p["list"] = Parameters::array({1, 2});
    p["nested"] = Parameters{{"a", 1}};
    EXPECT_EQ(MWHTTPRequestSerializer::parameterStringFromDictionary(p),
              "na me=J%C3%A9r%C3%B4me%20%26%20co&count=3&ratio=1.5&flag=1");
}

TEST(HTTPRequestSerializer, GETAppendsTheQueryOnlyForANonEmptyDictionary) {
    auto s = MWHTTPRequestSerializer::serializer();
    EXPECT_EQ(build(*s, "GET", std::nullopt).url, "https://api.example.test/v1/items");
    EXPECT_EQ(build(*s, "GET", Parameters::object()).url, "https://api.example.test/v1/items");
    auto request = build(*s, "GET", Parameters{{"q", "a b"}, {"n", 2}});
    EXPECT_EQ(request.url, "https://api.example.test/v1/items?q=a%20b&n=2");
    EXPECT_FALSE(request.httpBody);
    EXPECT_FALSE(request.httpShouldHandleCookies);
}

TEST(HTTPRequestSerializer, FormBodyReplacesTheCallersContentType) {
    auto s = MWHTTPRequestSerializer::serializer();
    HeaderFields headers{{"content-type", "text/csv"}, {"quenlock-device-id", "D1"}};
    auto request = build(*s, "POST", Parameters{{"a", "1 2"}, {"b", 7}}, headers);
    EXPECT_EQ(text(*request.httpBody), "a=1%202&b=7");
    EXPECT_EQ(request.valueForHTTPHeaderField("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.valueForHTTPHeaderField("Quenlock-Device-Id"), "D1");
    EXPECT_FALSE(request.valueForHTTPHeaderField("Content-Length"));
}

TEST(HTTPRequestSerializer, NoParametersMeansNoBodyWhateverTheMethod) {
    auto s = MWHTTPRequestSerializer::serializer();
    for (const char *method : {"POST", "PUT", "DELETE"}) {
        auto request = build(*s, method, std::nullopt, HeaderFields{{"X-A", "1"}});
        EXPECT_FALSE(request.httpBody) << method;
        EXPECT_EQ(request.valueForHTTPHeaderField("X-A"), "1");
    }
}

TEST(HTTPRequestSerializer, UnsupportedUsesThrowInvalidArgument) {
    std::optional<Error> error;
    auto form = MWHTTPRequestSerializer::serializer();
    auto json = MWJSONRequestSerializer::serializer();
    struct Case {
        const MWURLRequestSerialization *serializer;
        std::string method;
        Parameters parameters;
        std::string message;
    } cases[] = {
        {form.get(), "GET", Parameters::array({1}), "GET parameters must be provided as NSDictionary."},
        {form.get(), "PUT", Parameters{{"a", 1}}, "Content type PUT is currently unimplemented in MWHTTP"},
        {json.get(), "GET", Parameters{{"a", 1}}, "Content type GET is currently unimplemented in MWHTTP"},
        {json.get(), "DELETE", Parameters{{"a", 1}}, "Content type DELETE is currently unimplemented in MWHTTP"},
    };
    for (const auto &c : cases) {
        try {
            c.serializer->requestWithURL("https://h.test/", c.method, c.parameters, std::nullopt, error);
            ADD_FAILURE() << c.method << " did not throw";
        } catch (const std::invalid_argument &e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // GET without parameters is fine on the JSON serializer.
    EXPECT_NO_THROW(build(*json, "GET", std::nullopt));
}

TEST(JSONRequestSerializer, WritesPrettyJSONWithItsThreeHeaders) {
    auto s = MWJSONRequestSerializer::serializer();
    HeaderFields headers{{"Content-Type", "text/plain"}, {"Accept", "*/*"}, {"quenlock-client-version", "1.2"}};
    Parameters body{{"email", "a@b.test"}, {"n", 1}, {"list", {1, 2}}};
    auto request = build(*s, "POST", body, headers);
    ASSERT_TRUE(request.httpBody);
    std::string written = text(*request.httpBody);
    EXPECT_NE(written.find('\n'), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(written), nlohmann::json::parse(R"({"email":"a@b.test","n":1,"list":[1,2]})"));
    EXPECT_EQ(request.valueForHTTPHeaderField("Content-Type"), "application/json");
    EXPECT_EQ(request.valueForHTTPHeaderField("Accept"), "application/json");
    EXPECT_EQ(request.valueForHTTPHeaderField("Content-Length"), std::to_string(written.size()));
    EXPECT_EQ(request.valueForHTTPHeaderField("quenlock-client-version"), "1.2");
}

TEST(JSONRequestSerializer, AValueWithoutJSONFormLeavesTheRequestWithoutBody) {
    auto s = MWJSONRequestSerializer::serializer();
    for (const Parameters &bad : {Parameters{{"file", dataParameter({1, 2})}}, Parameters{{"x", std::nan("")}},
                                  Parameters{{"s", "\xFF\xFE"}}}) {
        auto request = build(*s, "POST", bad, HeaderFields{{"X-Keep", "1"}});
        EXPECT_FALSE(request.httpBody);
        EXPECT_FALSE(request.valueForHTTPHeaderField("Content-Length"));
        EXPECT_FALSE(request.valueForHTTPHeaderField("Content-Type"));
        EXPECT_EQ(request.valueForHTTPHeaderField("X-Keep"), "1");
    }
}

TEST(Multipart, APNGBufferAloneMakesOnePartWithoutSeparator) {
    auto s = MWHTTPRequestSerializer::serializer();
    Data png = {0x89, 'P', 'N', 'G'};
    auto request = build(*s, "POST", Parameters{{"image", dataParameter(png)}});
    EXPECT_EQ(request.valueForHTTPHeaderField("Content-Type"),
              "multipart/form-data; boundary=MWHTTPMultipartFormBoundary");
    std::string expected =
        "--MWHTTPMultipartFormBoundary\r\n"
        "Content-Disposition: attachment; name=\"image\"; filename=\"MWHTTPUserFile.png\"\r\n"
        "Content-Type: image/png\r\n\r\n"
        "\x89PNG"
        "\r\n--MWHTTPMultipartFormBoundary--\r\n";
    EXPECT_EQ(text(*request.httpBody), expected);
    EXPECT_FALSE(request.valueForHTTPHeaderField("Content-Length"));
}

TEST(Multipart, TextNumberBufferAndFilePartsInOrder) {
    testsupport::TempDir dir;
    std::string path = dir.file("report.txt");
    std::ofstream(path) << "log line";
    auto s = MWHTTPRequestSerializer::serializer();
    Parameters p = Parameters::object();
    p["subject"] = "Hi \xC3\xA9";
    p["count"] = 2;
    p["blob"] = dataParameter({'F', 'o', 'o'});
    p["raw"] = dataParameter({0x00, 0x01});
    p["attachment"] = fileParameter(path);
    auto request = build(*s, "POST", p);
    std::string sep = "\r\n--MWHTTPMultipartFormBoundary\r\n";
    std::string expected =
        "--MWHTTPMultipartFormBoundary\r\n"
        "Content-Disposition: form-data; name=\"subject\"\r\n\r\nHi \xC3\xA9" +
        sep + "Content-Disposition: form-data; name=\"count\"\r\n\r\n2" + sep +
        "Content-Disposition: attachment; name=\"blob\"; filename=\"MWHTTPUserFile.plain\"\r\n"
        "Content-Type: text/plain\r\n\r\nFoo" +
        sep +
        "Content-Disposition: attachment; name=\"raw\"; filename=\"MWHTTPUserFile\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n" +
        std::string("\x00\x01", 2) + sep +
        "Content-Disposition: attachment; name=\"attachment\"; filename=\"report.txt\"\r\n"
        "Content-Type: text/plain\r\n\r\nlog line"
        "\r\n--MWHTTPMultipartFormBoundary--\r\n";
    EXPECT_EQ(text(*request.httpBody), expected);
}

TEST(Multipart, MIMETypeFromTheFirstByte) {
    struct Case {
        std::uint8_t first;
        const char *type;
    } cases[] = {{0xFF, "image/jpeg"}, {0x89, "image/png"},      {'G', "image/gif"},
                 {'I', "image/tiff"},  {'M', "image/tiff"},      {'%', "application/pdf"},
                 {'F', "text/plain"},  {'P', "application/zip"}, {'x', "application/octet-stream"}};
    for (const auto &c : cases) EXPECT_EQ(MWHTTPRequestSerializer::mimeTypeForData({c.first, 0}), c.type);
    EXPECT_EQ(MWHTTPRequestSerializer::mimeTypeForData({}), "application/octet-stream");
    EXPECT_EQ(MWHTTPRequestSerializer::mimeTypeForPathExtension("unknownext"), "application/octet-stream");
}

TEST(ResponseSerializers, JSONReadsFragmentsAndReportsTheReadersError) {
    auto json = MWJSONResponseSerializer::serializer();
    EXPECT_EQ(json->MIMETypes(), std::vector<std::string>{"application/json"});
    std::optional<Error> error;
    auto value = json->serializedResponseFromURLResponse(std::nullopt, dataFromString("true"), error);
    ASSERT_TRUE(value);
    EXPECT_EQ(std::get<nlohmann::json>(*value), nlohmann::json(true));
    EXPECT_FALSE(error);

    auto bad = json->serializedResponseFromURLResponse(std::nullopt, dataFromString("<html>"), error);
    EXPECT_FALSE(bad);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, kJSONErrorDomain);
}

TEST(ResponseSerializers, ANumberBeyondWhatTheReaderHoldsIsAReadErrorNotACrash) {
    // Found by the fuzzer: the reader throws out_of_range, not parse_error, for such a number.
    auto json = MWJSONResponseSerializer::serializer();
    std::optional<Error> error;
    auto value = json->serializedResponseFromURLResponse(std::nullopt, dataFromString("{\"n\":8e999999}"), error);
    EXPECT_FALSE(value);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, kJSONErrorDomain);
}

TEST(ResponseSerializers, TextReadsUTF8OnlyAndNeverReportsAnError) {
    auto textSerializer = MWHTTPResponseSerializer::serializer();
    EXPECT_EQ(textSerializer->MIMETypes(), (std::vector<std::string>{"text/html", "text/plain"}));
    std::optional<Error> error;
    auto value = textSerializer->serializedResponseFromURLResponse(std::nullopt, dataFromString("caf\xC3\xA9"), error);
    ASSERT_TRUE(value);
    EXPECT_EQ(std::get<std::string>(*value), "caf\xC3\xA9");
    for (const char *invalid : {"\xC3", "\xFF", "\xED\xA0\x80", "\xC0\xAF"}) {
        EXPECT_FALSE(textSerializer->serializedResponseFromURLResponse(std::nullopt, dataFromString(invalid), error));
    }
    EXPECT_FALSE(error);
}
