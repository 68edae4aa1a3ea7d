#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Hearthcore/Core/Engagement/FeedbackService.h"
#include "Hearthcore/Core/Foundation/Utf8.h"
#include "Hearthcore/Core/Platform/XdgPaths.h"

namespace {

using hearthcore::ApiError;
using hearthcore::FeedbackServiceImpl;
using hearthcore::Future;
using hearthcore::SharedError;

// Records every body it is asked to post, as JSON text, and answers with the next queued result.
class FakeFeedbackPoster final : public hearthcore::FeedbackPoster {
public:
    Future<bool> submitFeedback(const std::string &feedback) override {
        bodies.push_back(hearthcore::feedbackRequestBody(feedback).dump());
        texts.push_back(feedback);
        if (!failures.empty()) {
            auto error = failures.front();
            failures.erase(failures.begin());
            return Future<bool>::failed(error);
        }
        return Future<bool>::succeeded(true);
    }
    std::vector<std::string> bodies;
    std::vector<std::string> texts;
    std::vector<SharedError> failures;
};

class FeedbackTest : public ::testing::Test {
protected:
    static std::filesystem::path makeFolder() {
        auto path =
            std::filesystem::temp_directory_path() / ("ql-feedback-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(path);
        return path;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    void writeLog(const std::string &name, const std::string &text) { std::ofstream(folder / name) << text; }
    bool send(const std::string &feedback, bool logs) {
        auto result = service.submitFeedback(feedback, logs).result();
        EXPECT_TRUE(result.has_value());
        return result && result->isSuccess();
    }

    std::filesystem::path folder = makeFolder();
    std::shared_ptr<FakeFeedbackPoster> poster = std::make_shared<FakeFeedbackPoster>();
    FeedbackServiceImpl service{poster, folder};
};

TEST_F(FeedbackTest, WithoutLogsTheTextGoesUnchanged) {
    EXPECT_TRUE(send("it crashed", true));  // neither log exists
    writeLog("quenlock.txt", "app log\n");
    EXPECT_TRUE(send("it crashed", false));
    EXPECT_TRUE(service.submitFeedback("plain").result()->isSuccess());
    EXPECT_EQ(poster->texts, (std::vector<std::string>{"it crashed", "it crashed", "plain"}));
    EXPECT_EQ(poster->bodies[0], R"({"feedback":"it crashed"})");
}

TEST_F(FeedbackTest, AppendsEachReadableLogAfterItsSeparator) {
    writeLog("helper.txt", "helper started\n");
    EXPECT_TRUE(send("hi", true));
    writeLog("quenlock.txt", "");  // empty but readable: still its separator
    EXPECT_TRUE(send("hi", true));
    EXPECT_EQ(poster->texts[0], "hi\n\nQuenlockHelper:\n\nhelper started\n");
    EXPECT_EQ(poster->texts[1], "hi\n\nQuenlock:\n\n\n\nQuenlockHelper:\n\nhelper started\n");
}

TEST_F(FeedbackTest, LogsAreRedactedBeforeTheyLeave) {
    writeLog("quenlock.txt",
             "login for jane.doe+vault@example.co.uk done.\n"
             "Set-Cookie: session=s3cr3tC00kie; Path=/\n"
             "GET https://accounts.example.com/reset?token=abc123&u=jane done\n"
             "addException: shop.example.org/checkout/step2\n"
             "favicon for /api/items?uuid=9f2c failed\n"
             "vault opened in 12 ms at /home/u/.local/state/Quenlock\n");
    EXPECT_TRUE(send("broken sync", true));
    const std::string &body = poster->bodies.back();
    for (const char *secret : {"jane.doe", "example.co.uk", "s3cr3tC00kie", "session=", "accounts.example.com",
                               "token=abc123", "shop.example.org", "uuid=9f2c"}) {
        EXPECT_EQ(body.find(secret), std::string::npos) << secret;
    }
    for (const char *kept :
         {"broken sync", "login for [email] done.", "Set-Cookie [cookie]", "GET [url] done", "addException: [url]",
          "/api/items?[query] failed", "vault opened in 12 ms at /home/[user]/"}) {
        EXPECT_NE(body.find(kept), std::string::npos) << kept;
    }
}

TEST(FeedbackRedaction, CredentialsAddressesAndTheUsersNameBecomeMarkers) {
    const std::string home = hearthcore::xdg::homeDirectory().string();
    struct Case {
        std::string line;
        std::string redacted;
    } cases[] = {
        {"Authorization: Bearer eyJhbGciOi.J9.sig", "Authorization: Bearer [token]"},
        {"sent with bearer abc123 to sync", "sent with bearer [token] to sync"},
        {"x-api-key: 9f8e7d6c5b4a", "x-api-key [key]"},
        {"header X-API-Key=abc, then more", "header X-API-Key [key]"},
        {"login password=hunter2 failed", "login password=[secret] failed"},
        {"refresh token=abc.def&device=7", "refresh token=[secret]&device=7"},
        {"body {access_token=zz; newPassword=p@ss}", "body {access_token=[secret]; newPassword=[secret]}"},
        {"pwd=1234 count=3", "pwd=[secret] count=3"},
        {"connected to 192.168.1.20:8443 and 10.0.0.1.", "connected to [ip]:8443 and [ip]."},
        {"peer [fe80::1%eth0] and ::1 and 2001:db8:0:0:0:0:2:1", "peer [[ip]%eth0] and [ip] and [ip]"},
        {"opened /home/ann/.local/share/Quenlock/vault.db", "opened /home/[user]/.local/share/Quenlock/vault.db"},
        {"log in " + home + "/.local/state", "log in ~/.local/state"},
        // Password, passphrase, secret, key and code fields in their common spellings and forms.
        {"pwd: x1 then", "pwd: [secret] then"},
        {"secret: s3 then", "secret: [secret] then"},
        {"PASSWORD = hunter2", "PASSWORD = [secret]"},
        {R"({"password":"a \"b\" c","user":"ann"})", R"({"password":"[secret]","user":"ann"})"},
        {R"({"otpCode": 123456, "pin":"4321"})", R"({"otpCode": [secret], "pin":"[secret]"})"},
        {"passphrase=correct-horse", "passphrase=[secret]"},
        {"apikey=abc123 sent", "apikey=[secret] sent"},
        {"'api_key': 'zz9'", "'api_key': '[secret]'"},
        {"privateKey: MIIEvQ== (pem)", "privateKey: [secret] (pem)"},
        {"otp=123456&verificationCode=998877", "otp=[secret]&verificationCode=[secret]"},
        {"Passwd:hunter2", "Passwd:[secret]"},
        // What is no secret stays.
        {"13:08:38.714 std::string v1.2.3.4 count=3 add:: ok", "13:08:38.714 std::string v1.2.3.4 count=3 add:: ok"},
        {"token expired after 3 tries", "token expired after 3 tries"},
        {"failed getting key: account_email, with error code: -25300",
         "failed getting key: account_email, with error code: -25300"},
        {"Failed api call GET /sync with statusCode: 404", "Failed api call GET /sync with statusCode: 404"},
        {"keychain: not found; monkey=3", "keychain: not found; monkey=3"},
        {"cleared password=", "cleared password="},
    };
    for (const auto &c : cases) EXPECT_EQ(hearthcore::redactLogText(c.line), c.redacted) << c.line;
}

TEST_F(FeedbackTest, SendsOnlyTheEndOfALongLogAsValidText) {
    std::string log;
    for (int i = 0; i < 20000; ++i) log += "line " + std::to_string(i) + " \xff\xfe ok\n";
    const std::string lastLine = "line 19999 \xEF\xBF\xBD\xEF\xBF\xBD ok\n";
    writeLog("helper.txt", log);
    const auto tail = hearthcore::readLogTail(folder / "helper.txt");
    ASSERT_TRUE(tail);
    EXPECT_LE(tail->size(), hearthcore::kFeedbackLogTailBytes * 2);
    EXPECT_TRUE(hearthcore::utf8::isValid(*tail));
    EXPECT_EQ(tail->rfind("line ", 0), 0u);  // starts at a whole line
    EXPECT_EQ(tail->substr(tail->size() - lastLine.size()), lastLine);
    EXPECT_FALSE(hearthcore::readLogTail(folder / "missing.txt"));
    EXPECT_FALSE(hearthcore::readLogTail(folder));  // a folder is not a log
}

TEST_F(FeedbackTest, AReportTooLargeIsSentAgainWithoutTheLogs) {
    writeLog("helper.txt", "helper log\n");
    poster->failures = {SharedError::apiError(ApiError::requestTooLarge)};
    EXPECT_TRUE(send("please help", true));
    EXPECT_EQ(poster->texts,
              (std::vector<std::string>{"please help\n\nQuenlockHelper:\n\nhelper log\n", "please help"}));

    // Other failures are reported as they are, without a second request.
    poster->texts.clear();
    poster->failures = {SharedError::apiError(ApiError::rateLimited)};
    auto result = service.submitFeedback("again", true).result();
    ASSERT_TRUE(result && result->hasError());
    EXPECT_EQ(result->error().area<ApiError>(), ApiError::rateLimited);
    EXPECT_EQ(poster->texts.size(), 1u);
}

}  // namespace
