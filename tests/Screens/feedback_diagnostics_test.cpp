// The feedback form's diagnostic text and its budget: byte cuts that never split a character, a log file's
// tail stepping over a character cut by the seek, the header with and without an e-mail, small logs kept whole,
// two large logs cut behind the marker so that the marker counts in each cut, redacted logs, and the message
// cut to the user's budget.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Hearthcore/Screens/Common/FeedbackDiagnostics.h"

using namespace hearthcore::screens;
namespace fs = std::filesystem;

namespace {

TEST(FeedbackDiagnostics, CutsToWholeCharactersFromEitherEnd) {
    struct Case {
        const char *what;
        std::string text;
        std::size_t size;
        bool keepEnd;
        std::optional<std::string> cut;
    };
    const std::string e = "\xC3\xA9";              // é, two bytes
    const std::string smile = "\xF0\x9F\x98\x80";  // four bytes
    const Case cases[] = {
        {"within the size", "abc", 3, false, "abc"},
        {"plain cut", "abcdef", 4, false, "abcd"},
        {"keeps the end", "abcdef", 4, true, "cdef"},
        {"a character across the cut is left out", "ab" + e, 3, false, "ab"},
        {"the same from the end", e + "ab", 3, true, "ab"},
        {"four-byte character steps back three", "a" + smile, 4, false, "a"},
        {"from the end too", smile + "a", 4, true, "a"},
        {"nothing fits but the empty text", smile, 2, false, ""},
        {"no whole character within three bytes", std::string(8, '\x80'), 5, false, std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(cutToByteSize(c.text, c.size, c.keepEnd), c.cut) << c.what;
}

struct FeedbackLogFolder : ::testing::Test {
    fs::path folder = fs::temp_directory_path() / ("ql-feedback-" + std::to_string(::getpid()));
    FeedbackLogFolder() { fs::create_directories(folder); }
    ~FeedbackLogFolder() override { fs::remove_all(folder); }
    fs::path write(const std::string &name, const std::string &bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return folder / name;
    }
};

TEST_F(FeedbackLogFolder, ReadsTheTailSteppingOverACutCharacter) {
    EXPECT_EQ(readLogFileTail(write("small.txt", "ten bytes!")), "ten bytes!");
    // The last 5 bytes start in the middle of "é": its second byte is dropped.
    EXPECT_EQ(readLogFileTail(write("cut.txt",
                                    "xx\xC3\xA9"
                                    "abcd"),
                              5),
              "abcd");
    // A four-byte character cut after its first byte takes three drops.
    EXPECT_EQ(readLogFileTail(write("emoji.txt", "\xF0\x9F\x98\x80ok"), 5), "ok");
    // Four failed attempts: nothing.
    EXPECT_EQ(readLogFileTail(write("bad.txt", std::string(6, '\xFF'))), std::nullopt);
    EXPECT_EQ(readLogFileTail(folder / "missing.txt"), std::nullopt);
    EXPECT_EQ(readLogFileTail(write("empty.txt", "")), "");
    // What goes into the form is redacted.
    const auto redacted = readFeedbackLog(write("mail.txt", "signed in as ann@mail.example\n"));
    ASSERT_TRUE(redacted);
    EXPECT_EQ(redacted->find("ann@mail.example"), std::string::npos);
}

TEST(FeedbackDiagnostics, HeaderAndSmallLogsStayWhole) {
    EXPECT_EQ(diagnosticHeader("1.2.3", std::string("ann@mail.example")),
              "Quenlock (Linux) 1.2.3\nEmail: ann@mail.example\n\n");
    EXPECT_EQ(diagnosticHeader("1.2.3", std::nullopt), "Quenlock (Linux) 1.2.3\n\n");
    EXPECT_EQ(diagnosticHeader("", std::string()), "Quenlock (Linux) \n\n");

    const std::string header = diagnosticHeader("1.2.3", std::nullopt);
    EXPECT_EQ(diagnosticText(header, std::string("ten bytes!"), std::string("helper")),
              header + "Quenlock Logs:\n\nten bytes!\n\nQuenlockHelper Logs:\n\nhelper");
    // A log that could not be read leaves its section out.
    EXPECT_EQ(diagnosticText(header, std::nullopt, std::string("helper")),
              header + "\n\nQuenlockHelper Logs:\n\nhelper");
    EXPECT_EQ(diagnosticText(header, std::string("app"), std::nullopt), header + "Quenlock Logs:\n\napp\n\n");
}

TEST(FeedbackDiagnostics, TwoLargeLogsAreCutBehindTheMarkerWithinTheBudget) {
    const std::string header = diagnosticHeader("1.2.3", std::string("ann@mail.example"));
    const std::size_t budget = kMaximumUploadSize - header.size() - 80 - kMaximumFeedbackTextSize;
    std::string app(1'000'000, 'a');
    app.back() = 'A';
    std::string helper(1'000'000, 'h');
    helper.back() = 'H';
    const std::string text = diagnosticText(header, app, helper);

    const std::string appHeading = "Quenlock Logs:\n\n";
    const std::string helperHeading = "\n\nQuenlockHelper Logs:\n\n";
    const auto helperAt = text.find(helperHeading);
    ASSERT_NE(helperAt, std::string::npos);
    const std::string cutApp =
        text.substr(header.size() + appHeading.size(), helperAt - header.size() - appHeading.size());
    const std::string cutHelper = text.substr(helperAt + helperHeading.size());
    // The marker counts in each cut log's size, the newest lines are kept.
    EXPECT_EQ(cutApp.size(), budget / 2);
    EXPECT_EQ(cutApp.substr(0, kTruncatedMarker.size()), kTruncatedMarker);
    EXPECT_EQ(cutApp.back(), 'A');
    EXPECT_EQ(cutHelper.size(), budget - budget / 2);
    EXPECT_EQ(cutHelper.substr(0, kTruncatedMarker.size()), kTruncatedMarker);
    EXPECT_EQ(cutHelper.back(), 'H');
    // The whole text fits what the message leaves it, so it is sent whole.
    EXPECT_LE(text.size(), kMaximumUploadSize - kMaximumFeedbackTextSize - 32);
    const std::string message = feedbackMessage("words", text);
    EXPECT_EQ(message, "words\n\n" + text);
    EXPECT_LE(message.size(), kMaximumUploadSize);

    // One small and one large log: the small stays whole, the large takes the rest of the budget.
    const std::string mixed = diagnosticText(header, std::string("small"), std::string(2'000'000, 'h'));
    EXPECT_NE(mixed.find("Quenlock Logs:\n\nsmall\n\n"), std::string::npos);
    EXPECT_EQ(mixed.size(), header.size() + appHeading.size() + helperHeading.size() + budget);
}

TEST(FeedbackDiagnostics, TheUsersWordsAreCutToTheirBudget) {
    const std::string words(3000, 'w');
    EXPECT_EQ(feedbackMessage(words, "diag"), std::string(2000, 'w') + "\n\ndiag");
    // Byte 2,000 inside "é": the character goes.
    const std::string straddling = std::string(1999, 'w') + "\xC3\xA9" + "tail";
    EXPECT_EQ(feedbackMessage(straddling, ""), std::string(1999, 'w') + "\n\n");
    // Before the diagnostic text arrives only the words and the blank line go.
    EXPECT_EQ(feedbackMessage("hello", ""), "hello\n\n");
    // A diagnostic text over its share is cut.
    const std::string huge(kMaximumUploadSize, 'd');
    EXPECT_EQ(feedbackMessage("", huge).size(), 2 + kMaximumUploadSize - kMaximumFeedbackTextSize - 32);
}

}  // namespace
