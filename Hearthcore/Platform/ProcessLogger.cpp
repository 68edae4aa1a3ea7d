#include "Platform/ProcessLogger.h"

#include "Core/Foundation/Log.h"
#include "Platform/Utils.h"

namespace hearthcore {

std::filesystem::path setupProcessLogger(std::string_view fileName) {
  const std::filesystem::path path = Utils::getLogFilePath(fileName);
  try {
    setLog(makeFileLogger(path));
    return path;
  } catch (const std::exception& e) {
    QL_LOG_ERROR("Unable to open the log file {}: {}", path.string(), e.what());
    return {};
  }
}

}  // namespace hearthcore
