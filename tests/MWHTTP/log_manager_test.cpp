// The request log: which lines each level lets through, the line formats and the redaction of credentials.
#include <gtest/gtest.h>

#include "MWHTTP/MWURLSessionLogManager.h"

using namespace mwhttp;

namespace {

struct Capture {
    std::vector<std::string> lines;
    Logger logger() {
        return [this](const std::string &line) { lines.push_back(line); };
    }
};

void writeOneOfEach(const MWURLSessionLogManager &log) {
    log.logInfo("info");
    log.logVerbose("verbose");
    log.logErrorStr("/tmp/x.cer is not a valid file path");
    log.logError(Error{"libcurl", 7, "Couldn't connect"});
    log.logError(std::nullopt);
    URLRequest request{"https://h.test/a", "POST", {{"X-A", "1"}}, std::nullopt};
    log.logRequest(request);
    log.logRequest(std::nullopt);
    log.logResponse(HTTPURLResponse{"https://h.test/a", 201, {{"Content-Type", "application/json"}}},
                    ResponseObject(std::string("done")));
    log.logResponse(std::nullopt, std::nullopt);
}

}  // namespace

TEST(LogManager, EachLevelLetsThroughItsLines) {
    const std::vector<std::string> level1 = {
        "info",
        "MWHTTPError: /tmp/x.cer is not a valid file path",
        "MWHTTPError: Error Domain=libcurl Code=7 \"Couldn't connect\"",
        " Request: POST https://h.test/a",
        " Response: https://h.test/a Status: 201",
    };
    const std::vector<std::string> level2 = {
        "info",
        "verbose",
        "MWHTTPError: /tmp/x.cer is not a valid file path",
        "MWHTTPError: Error Domain=libcurl Code=7 \"Couldn't connect\"",
        " Request: POST https://h.test/a\n\nHeaders: [\nX-A : 1 ]",
        " Response: https://h.test/a Status: 201\n\nHeaders: [\nContent-Type : application/json ]\n"
        "Response Object: done\n",
    };
    struct Case {
        unsigned level;
        bool withLogger;
        std::vector<std::string> expected;
    } cases[] = {
        {0, true, {}}, {1, true, level1}, {2, true, level2}, {3, true, level1}, {2, false, {}},
    };
    for (const auto &c : cases) {
        Capture capture;
        MWURLSessionLogManager log;
        log.setLogLevel(c.level);
        if (c.withLogger) log.setLogger(capture.logger());
        writeOneOfEach(log);
        EXPECT_EQ(capture.lines, c.expected) << "level " << c.level;
    }
}

TEST(LogManager, ResponseWithoutObjectSaysNil) {
    Capture capture;
    MWURLSessionLogManager log;
    log.setLogLevel(2);
    log.setLogger(capture.logger());
    log.logResponse(HTTPURLResponse{"https://h.test/", 204, {}}, std::nullopt);
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0], " Response: https://h.test/ Status: 204\n\nHeaders: [\n ]\nResponse Object: nil\n");
}

TEST(LogHeaders, CredentialHeadersKeepTheirNameAndLoseTheirValue) {
    HeaderFields headers{
        {"Authorization", "Basic dXNlcjpwYXNz"},
        {"Cookie", "a=b"},
        {"Set-Cookie", "sid=1"},
        {"Proxy-Authorization", "Basic eA=="},
        {"set-quenlock-cookie", "secret-session"},
        {"Set-Cookie2", "legacy=1"},
        {"Quenlock-Cookie", "secret-3"},
        {"quenlock-device-id", "D-1"},
    };
    std::string block = logHeaders(headers);
    for (const char *secret : {"dXNlcjpwYXNz", "a=b", "sid=1", "eA==", "secret-session", "secret-3", "legacy=1"}) {
        EXPECT_EQ(block.find(secret), std::string::npos) << secret;
    }
    EXPECT_NE(block.find("Authorization : \n"), std::string::npos);
    EXPECT_NE(block.find("quenlock-device-id : D-1\n"), std::string::npos);
    // The last line loses its line end.
    EXPECT_NE(block.find("\nset-quenlock-cookie :  ]"), std::string::npos);
    EXPECT_EQ(logHeaders({}), "\n\nHeaders: [\n ]");
}
