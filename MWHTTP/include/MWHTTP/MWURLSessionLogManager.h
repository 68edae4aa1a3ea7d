// Formats the library's log lines and hands each to the application's logger. Writes nothing by itself.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "MWHTTP/Export.h"
#include "MWHTTP/Types.h"

namespace mwhttp {

using Logger = std::function<void(const std::string &line)>;

// The header block of a request or response line. Headers that carry credentials (any name containing
// "authorization" or "cookie", the product's own cookie headers included) are listed with an empty value.
MWHTTP_EXPORT std::string logHeaders(const HeaderFields &headers);
// True for a header name whose value is never written to a log.
MWHTTP_EXPORT bool isCredentialHeader(std::string_view name);
// The text with line breaks and other control characters written as escapes ("\r", "\n", "\x00"), so that no
// value can start a log line of its own.
MWHTTP_EXPORT std::string printableLogText(std::string_view text);
// The URL without its user information, query and fragment: what request and response lines show below the
// full-body level, since those parts may carry secrets.
MWHTTP_EXPORT std::string redactedURL(std::string_view url);

class MWHTTP_EXPORT MWURLSessionLogManager {
public:
    // 0: nothing; any other value: info and error lines; exactly 2: verbose lines and the detailed forms too.
    unsigned logLevel() const { return logLevel_; }
    void setLogLevel(unsigned level) { logLevel_ = level; }
    const Logger &logger() const { return logger_; }
    void setLogger(Logger logger) { logger_ = std::move(logger); }

    void logInfo(const std::string &line) const;
    void logVerbose(const std::string &line) const;
    // Writes "MWHTTPError: " and the line.
    void logErrorStr(const std::string &line) const;
    // Writes "MWHTTPError: " and the error's description; nothing without an error.
    void logError(const std::optional<Error> &error) const;
    void logRequest(const std::optional<URLRequest> &request) const;
    void logRequest(const URLRequest &request) const;
    void logResponse(const std::optional<HTTPURLResponse> &response,
                     const std::optional<ResponseObject> &responseObject) const;

private:
    bool enabled() const { return logLevel_ != 0 && logger_ != nullptr; }
    // The whole URL at level 2, else its redacted form; always printable.
    std::string loggedURL(const std::string &url) const;

    unsigned logLevel_ = 0;
    Logger logger_;
};

}  // namespace mwhttp
