// The shared logger of the library. Every service and screen writes its diagnostics through the QL_LOG_*
// macros; each program replaces the shared logger at launch with its own file logger (setupProcessLogger).
//
// Messages are built only when a line is written: the macros check the level first, so the format arguments
// of a line below the logger's level are never evaluated.
//
// Never log a secret: no passwords, keys, tokens, cookies, new-device keys, decrypted item fields or whole
// request and response bodies. Log what happened and an identifier at most.
#pragma once

#include <fmt/format.h>
#include <spdlog/logger.h>

#include <filesystem>
#include <memory>
#include <string_view>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/SecretMemory.h"

namespace hearthcore {

// The levels call sites use, from lowest to highest.
enum class LogLevel { verbose, debug, info, warning, error };

HEARTHCORE_EXPORT spdlog::level::level_enum toSpdlogLevel(LogLevel level) noexcept;

// The current shared logger. Its first use creates, once, a logger with an empty name that writes to standard
// error at info level.
HEARTHCORE_EXPORT std::shared_ptr<spdlog::logger> log();

// Replaces the shared logger for every later call in this process. A null logger is ignored.
HEARTHCORE_EXPORT void setLog(std::shared_ptr<spdlog::logger> logger);

// Builds a process file logger, writing to `path`: info level; every line shows the date, level, thread, file
// name, line number and function; the file is appended to and rotated at 500,000 bytes, four files kept.
// Throws spdlog::spdlog_ex when the file cannot be opened. (setupProcessLogger in Platform/ProcessLogger.h
// builds the one each program uses.)
HEARTHCORE_EXPORT std::shared_ptr<spdlog::logger> makeFileLogger(const std::filesystem::path &path);

// The destination of makeFileLogger alone: the line layout above, appended to and rotated at 500,000 bytes with
// four files kept. Throws spdlog::spdlog_ex when the file cannot be opened.
HEARTHCORE_EXPORT std::shared_ptr<spdlog::sinks::sink> makeRotatingFileSink(const std::filesystem::path &path);

// What a secret text shows wherever it is formatted, a log line included.
inline constexpr std::string_view kRedactedSecret = "<secret>";

}  // namespace hearthcore

// A secret text passed to a log line (or any other formatting) never shows its content. fmt formats every
// standard string as text without asking for a formatter; this takes the secret text out of that rule.
template <>
struct fmt::detail::is_string<hearthcore::SecretString> : std::false_type {};
template <>
struct fmt::formatter<hearthcore::SecretString> : fmt::formatter<std::string_view> {
    template <class FormatContext>
    auto format(const hearthcore::SecretString &, FormatContext &ctx) const {
        return fmt::formatter<std::string_view>::format(hearthcore::kRedactedSecret, ctx);
    }
};

#define QL_LOG_AT(level, ...)                                                                                  \
    do {                                                                                                       \
        const auto ql_log_logger_ = ::hearthcore::log();                                                       \
        const auto ql_log_level_ = ::hearthcore::toSpdlogLevel(level);                                         \
        if (ql_log_logger_->should_log(ql_log_level_)) {                                                       \
            ql_log_logger_->log(::spdlog::source_loc{__FILE__, __LINE__, static_cast<const char *>(__func__)}, \
                                ql_log_level_, __VA_ARGS__);                                                   \
        }                                                                                                      \
    } while (false)

#define QL_LOG_VERBOSE(...) QL_LOG_AT(::hearthcore::LogLevel::verbose, __VA_ARGS__)
#define QL_LOG_DEBUG(...) QL_LOG_AT(::hearthcore::LogLevel::debug, __VA_ARGS__)
#define QL_LOG_INFO(...) QL_LOG_AT(::hearthcore::LogLevel::info, __VA_ARGS__)
#define QL_LOG_WARNING(...) QL_LOG_AT(::hearthcore::LogLevel::warning, __VA_ARGS__)
#define QL_LOG_ERROR(...) QL_LOG_AT(::hearthcore::LogLevel::error, __VA_ARGS__)
