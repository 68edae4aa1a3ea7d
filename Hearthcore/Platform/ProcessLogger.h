// The file logger of a program.
#pragma once

#include "Core/Foundation/Export.h"

#include <filesystem>
#include <string_view>

namespace hearthcore {

// The programs' log file names, both in Utils::getLogDirectory().
inline constexpr std::string_view mainAppLogFileName = "quenlock.txt";
inline constexpr std::string_view helperLogFileName = "helper.txt";

// Makes a file logger writing to Utils::getLogFilePath(fileName) the shared logger (see makeFileLogger for
// its settings) and returns that path. Called once at launch by each program. When the file cannot be opened
// the shared logger stays as it was, an error line says so, and the empty path is returned.
HEARTHCORE_EXPORT std::filesystem::path setupProcessLogger(std::string_view fileName);

}  // namespace hearthcore
