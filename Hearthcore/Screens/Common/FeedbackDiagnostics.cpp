#include "Hearthcore/Screens/Common/FeedbackDiagnostics.h"

#include <algorithm>
#include <fstream>

#include "Hearthcore/Core/Engagement/FeedbackService.h"
#include "Hearthcore/Core/Foundation/Utf8.h"

namespace hearthcore::screens {

std::optional<std::string> cutToByteSize(std::string_view text, std::size_t size, bool keepEnd) {
    if (text.size() <= size) return std::string(text);
    for (std::size_t back = 0; back <= 3 && back <= size; ++back) {
        const std::size_t n = size - back;
        const std::string_view part = keepEnd ? text.substr(text.size() - n) : text.substr(0, n);
        if (utf8::isValid(part)) return std::string(part);
    }
    return std::nullopt;
}

std::optional<std::string> readLogFileTail(const std::filesystem::path &file, std::size_t limit) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const std::uintmax_t start = size > limit ? size - limit : 0;
    in.seekg(static_cast<std::streamoff>(start));
    // Never more than the limit, even when the file grew since its size was read.
    std::string bytes(static_cast<std::size_t>(std::min<std::uintmax_t>(size - start, limit)), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    std::string_view view(bytes);
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (utf8::isValid(view)) return std::string(view);
        if (view.empty()) break;
        view.remove_prefix(1);
    }
    return std::nullopt;
}

std::optional<std::string> readFeedbackLog(const std::filesystem::path &file) {
    auto tail = readLogFileTail(file);
    if (!tail) return std::nullopt;
    return redactLogText(*tail);
}

std::string diagnosticHeader(const std::string &version, const std::optional<std::string> &email) {
    std::string header = "Quenlock (Linux) " + version + "\n";
    if (email && !email->empty()) header += "Email: " + *email + "\n";
    header += "\n";
    return header;
}

namespace {

// The log's last bytes behind the marker, the marker counting in `size`; the log itself when within it.
std::optional<std::string> cutLog(const std::string &log, std::size_t size) {
    if (log.size() <= size) return log;
    if (size < kTruncatedMarker.size()) return std::nullopt;
    auto tail = cutToByteSize(log, size - kTruncatedMarker.size(), true);
    if (!tail) return std::nullopt;
    return std::string(kTruncatedMarker) + *tail;
}

}  // namespace

std::string diagnosticText(const std::string &header, std::optional<std::string> appLog,
                           std::optional<std::string> helperLog) {
    // What the upload leaves for the logs: the header, some room for the separators, and the user's words.
    const std::size_t fixed = header.size() + 80 + kMaximumFeedbackTextSize;
    std::size_t budget = kMaximumUploadSize > fixed ? kMaximumUploadSize - fixed : 0;
    const std::size_t appSize = appLog ? appLog->size() : 0;
    const std::size_t helperSize = helperLog ? helperLog->size() : 0;
    if (appSize + helperSize > budget) {
        if (appLog) appLog = cutLog(*appLog, budget / 2);
        budget -= appLog ? appLog->size() : 0;
        if (helperLog) helperLog = cutLog(*helperLog, budget);
    }
    std::string text = header;
    if (appLog) text += "Quenlock Logs:\n\n" + *appLog;
    text += "\n\n";
    if (helperLog) text += "QuenlockHelper Logs:\n\n" + *helperLog;
    return text;
}

std::string feedbackMessage(std::string_view words, std::string_view diagnostic) {
    const std::string cutWords = cutToByteSize(words, kMaximumFeedbackTextSize).value_or(std::string());
    const std::string cutDiagnostic =
        cutToByteSize(diagnostic, kMaximumUploadSize - kMaximumFeedbackTextSize - 32).value_or(std::string());
    return cutWords + "\n\n" + cutDiagnostic;
}

}  // namespace hearthcore::screens
