// Sends the user's feedback to the web service, optionally followed by the end of both programs' log files.
//
// The report with logs is the feedback text, then for each log that can be read its separator and its text:
// "\n\nQuenlock:\n\n" and the main app's log, "\n\nQuenlockHelper:\n\n" and the helper's. A log contributes at
// most its last kFeedbackLogTailBytes bytes, starting at a line, and is redacted before it leaves the machine:
// e-mail addresses, cookies, page addresses, query strings, bearer tokens, API keys, the values of password,
// passphrase, secret, token, key and code fields (key=value, key: value and JSON pairs), IP addresses and the
// user's name in home-folder paths are replaced by markers.
// When the web service refuses a report as too large, the feedback text is sent once more without the logs.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Foundation/Json.h"

namespace hearthcore {

// What the feedback service needs of the web-service client: one enveloped POST of a report.
//   path "/feedback", session header "quenlock-device-id" (the stored device identifier, or the empty text),
//   body {"feedback": <report>}; true on status 200, else a SharedError (cantReachApi, forbidden, rateLimited,
//   blacklisted, requestTooLarge for 413, other).
inline constexpr std::string_view kFeedbackPath = "/feedback";
inline constexpr std::string_view kFeedbackDeviceIdHeader = "quenlock-device-id";
inline constexpr std::string_view kFeedbackKey = "feedback";

class HEARTHCORE_EXPORT FeedbackPoster {
public:
    virtual ~FeedbackPoster();
    virtual Future<bool> submitFeedback(const std::string &feedback) = 0;
};

// The request body of a report: an object whose only key "feedback" holds the text.
HEARTHCORE_EXPORT Json feedbackRequestBody(const std::string &feedback);

inline constexpr std::size_t kFeedbackLogTailBytes = 128 * 1024;
inline constexpr std::string_view kMainAppLogSeparator = "\n\nQuenlock:\n\n";
inline constexpr std::string_view kHelperLogSeparator = "\n\nQuenlockHelper:\n\n";

// The log text with the markers above in place of what could name the user or open an account.
HEARTHCORE_EXPORT std::string redactLogText(std::string_view text);
// The last `maxBytes` of the file, from the first line that starts inside them, as well-formed UTF-8 (bytes
// that are not become U+FFFD), redacted; nothing when the file cannot be read.
HEARTHCORE_EXPORT std::optional<std::string> readLogTail(const std::filesystem::path &file,
                                                         std::size_t maxBytes = kFeedbackLogTailBytes);

class HEARTHCORE_EXPORT FeedbackService {
public:
    virtual ~FeedbackService();
    virtual Future<bool> submitFeedback(const std::string &feedback) = 0;
    virtual Future<bool> submitFeedback(const std::string &feedback, bool sendLogs) = 0;
};

class HEARTHCORE_EXPORT FeedbackServiceImpl final : public FeedbackService {
public:
    // The logs are read from `logDirectory`; by default the programs' log folder.
    explicit FeedbackServiceImpl(std::shared_ptr<FeedbackPoster> apiClientService,
                                 std::filesystem::path logDirectory = {});

    Future<bool> submitFeedback(const std::string &feedback) override;
    Future<bool> submitFeedback(const std::string &feedback, bool sendLogs) override;

    // The report text as it is sent with logs.
    std::string buildReport(const std::string &feedback) const;

private:
    std::filesystem::path logDirectory() const;

    std::shared_ptr<FeedbackPoster> apiClientService_;
    std::filesystem::path logDirectory_;
};

}  // namespace hearthcore
