// The file logger of a program.
#pragma once

#include <spdlog/logger.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Log.h"

namespace hearthcore {

// The programs' log file names, both in Utils::getLogDirectory().
inline constexpr std::string_view mainAppLogFileName = "quenlock.txt";
inline constexpr std::string_view helperLogFileName = "helper.txt";

// Makes a file logger writing to Utils::getLogFilePath(fileName) the shared logger (see makeFileLogger for
// its settings) and returns that path. Called once at launch by each program. When the file cannot be opened
// the shared logger stays as it was, an error line says so, and the empty path is returned.
HEARTHCORE_EXPORT std::filesystem::path setupProcessLogger(std::string_view fileName);

// Names of the extra rotating file destinations a logger can be given.
enum class LogDestinationID { iOSMainApp, iOSSafariExtension, iOSProvider };
HEARTHCORE_EXPORT std::string_view rawValue(LogDestinationID id);
// Exactly the three raw values; anything else yields nothing.
HEARTHCORE_EXPORT std::optional<LogDestinationID> logDestinationIDFromRawValue(std::string_view rawValue);

// Adds to `logger` a destination at `level` that writes "quenlock.txt" in the log folder with the lines of the
// process loggers, rotated at 500,000 bytes with four files kept, then writes a line of 38 asterisks and a
// header with the program's version. When the file cannot be opened an error line says so and nothing is added.
HEARTHCORE_EXPORT void addLogDestination(spdlog::logger &logger, LogDestinationID id, LogLevel level);

}  // namespace hearthcore
