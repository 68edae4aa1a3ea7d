// What the feedback form sends beside the user's words, and how it is kept within one message's budget: a
// header with the product's version and the account's e-mail, then the newest part of the app's and the
// helper's logs (redacted as the feedback service redacts them, so what the user sees is what leaves the machine).
//
// One message never exceeds kMaximumUploadSize bytes: the user's words are cut to kMaximumFeedbackTextSize
// bytes, the diagnostic text to what is left, and the logs inside it to what the header leaves. Every cut
// falls between whole UTF-8 characters. Display-free.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace hearthcore::screens {

inline constexpr std::size_t kMaximumUploadSize = 1'500'000;
inline constexpr std::size_t kMaximumFeedbackTextSize = 2'000;
// How much of each log file is read.
inline constexpr std::size_t kFeedbackLogReadLimit = 1'500'000;
inline constexpr std::string_view kTruncatedMarker = "... Truncated ...\n";
inline constexpr std::string_view kAppLogFileName = "quenlock.txt";
inline constexpr std::string_view kHelperLogFileName = "helper.txt";

// The text itself when its UTF-8 size is within `size`; otherwise its first (or, keeping the end, last) n bytes
// for the largest n from size down to size − 3 that are valid UTF-8; none when no such n is.
std::optional<std::string> cutToByteSize(std::string_view text, std::size_t size, bool keepEnd = false);

// The last `limit` bytes of the file as UTF-8: when they do not decode, the first byte is dropped and decoding
// tried again, four attempts in all (this steps over a character cut by the start). None when the file cannot be
// opened or read, or after four failures.
std::optional<std::string> readLogFileTail(const std::filesystem::path &file,
                                           std::size_t limit = kFeedbackLogReadLimit);

// A log's tail as it goes into the diagnostic text: readLogFileTail, then redacted.
std::optional<std::string> readFeedbackLog(const std::filesystem::path &file);

// "Quenlock (Linux) <version>\n", then "Email: <email>\n" when one is known, then a blank line.
std::string diagnosticHeader(const std::string &version, const std::optional<std::string> &email);

// The header, then "Quenlock Logs:\n\n" and the app log when there is one, "\n\n", then "QuenlockHelper
// Logs:\n\n" and the helper log when there is one. When the logs together exceed the budget (the upload size
// less the header, 80 bytes and the user's words), the app log keeps its last half-budget bytes behind the
// marker, and the helper log its last bytes up to what the cut app log leaves (the marker counts in each cut
// log's size). A log that cannot be cut to whole characters is left out.
std::string diagnosticText(const std::string &header, std::optional<std::string> appLog,
                           std::optional<std::string> helperLog);

// The user's words cut to kMaximumFeedbackTextSize bytes, "\n\n", then the diagnostic text cut to the upload
// size less the words' budget and 32 bytes; a part that cannot be cut to whole characters is left empty.
std::string feedbackMessage(std::string_view words, std::string_view diagnostic);

}  // namespace hearthcore::screens
