#include "Hearthcore/Core/Platform/ProcessLogger.h"

#include <spdlog/sinks/sink.h>

#include <array>
#include <utility>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Platform/AppInfo.h"
#include "Hearthcore/Core/Platform/Utils.h"

namespace hearthcore {
namespace {

constexpr std::array<std::pair<LogDestinationID, std::string_view>, 3> kDestinationNames{{
    {LogDestinationID::iOSMainApp, "quenlock_iOS_app_log_fileDestination"},
    {LogDestinationID::iOSSafariExtension, "quenlock_iOS_Safari_extension_log_fileDestination"},
    {LogDestinationID::iOSProvider, "quenlock_iOS_provider_log_fileDestination"},
}};

}  // namespace

std::filesystem::path setupProcessLogger(std::string_view fileName) {
    const std::filesystem::path path = Utils::getLogFilePath(fileName);
    try {
        setLog(makeFileLogger(path));
        return path;
    } catch (const std::exception &e) {
        QL_LOG_ERROR("Unable to open the log file {}: {}", path.string(), e.what());
        return {};
    }
}

std::string_view rawValue(LogDestinationID id) {
    for (const auto &[value, name] : kDestinationNames)
        if (value == id) return name;
    return {};
}

std::optional<LogDestinationID> logDestinationIDFromRawValue(std::string_view rawValue) {
    for (const auto &[value, name] : kDestinationNames)
        if (name == rawValue) return value;
    return std::nullopt;
}

void addLogDestination(spdlog::logger &logger, LogDestinationID id, LogLevel level) {
    const std::filesystem::path path = Utils::getLogFilePath(mainAppLogFileName);
    std::shared_ptr<spdlog::sinks::sink> sink;
    try {
        sink = makeRotatingFileSink(path);
    } catch (const std::exception &e) {
        QL_LOG_ERROR("Unable to open the log destination {} at {}: {}", rawValue(id), path.string(), e.what());
        return;
    }
    sink->set_level(toSpdlogLevel(level));
    logger.sinks().push_back(std::move(sink));
    const spdlog::source_loc here{__FILE__, __LINE__, static_cast<const char *>(__func__)};
    logger.log(here, spdlog::level::info, "**************************************");
    logger.log(here, spdlog::level::info, "Quenlock {} ({}), client {}", getLongVersion(), rawValue(id),
               AppInfo::getClientVersion());
}

}  // namespace hearthcore
