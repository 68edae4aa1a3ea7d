#include "Hearthcore/Core/Foundation/Log.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <mutex>

namespace hearthcore {
namespace {

constexpr std::size_t kMaxLogFileSize = 500'000;
constexpr std::size_t kKeptLogFiles = 4;
// Date, level, thread, file name, line number, function, message; no logger name.
constexpr const char *kLinePattern = "%Y-%m-%d %H:%M:%S.%e %z [%l] [%t] %s:%# %! - %v";

struct SharedLogger {
    std::mutex mutex;
    std::shared_ptr<spdlog::logger> logger;
};

SharedLogger &shared() {
    // Created on first use, safely under concurrent first use, and never destroyed, so that lines logged while
    // the process shuts down still find a logger.
    static auto *instance = [] {
        auto *s = new SharedLogger;
        s->logger = std::make_shared<spdlog::logger>("", std::make_shared<spdlog::sinks::stderr_sink_mt>());
        s->logger->set_level(spdlog::level::info);
        s->logger->set_pattern(kLinePattern);
        return s;
    }();
    return *instance;
}

}  // namespace

spdlog::level::level_enum toSpdlogLevel(LogLevel level) noexcept {
    switch (level) {
        case LogLevel::verbose:
            return spdlog::level::trace;
        case LogLevel::debug:
            return spdlog::level::debug;
        case LogLevel::info:
            return spdlog::level::info;
        case LogLevel::warning:
            return spdlog::level::warn;
        case LogLevel::error:
            return spdlog::level::err;
    }
    return spdlog::level::err;
}

std::shared_ptr<spdlog::logger> log() {
    auto &s = shared();
    std::lock_guard lock(s.mutex);
    return s.logger;
}

void setLog(std::shared_ptr<spdlog::logger> logger) {
    if (!logger) return;
    auto &s = shared();
    std::lock_guard lock(s.mutex);
    s.logger = std::move(logger);
}

std::shared_ptr<spdlog::sinks::sink> makeRotatingFileSink(const std::filesystem::path &path) {
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path.string(), kMaxLogFileSize, kKeptLogFiles);
    sink->set_pattern(kLinePattern);
    return sink;
}

std::shared_ptr<spdlog::logger> makeFileLogger(const std::filesystem::path &path) {
    auto sink = makeRotatingFileSink(path);
    auto logger = std::make_shared<spdlog::logger>("", std::move(sink));
    logger->set_level(spdlog::level::info);
    logger->set_pattern(kLinePattern);
    // A line that is written reaches the file at once: the feedback report reads the file while we run.
    logger->flush_on(spdlog::level::info);
    return logger;
}

}  // namespace hearthcore
