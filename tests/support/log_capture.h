// Sends the shared logger's lines to a text for the life of the object, as "<level> <message>".
#pragma once

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <sstream>
#include <string>

#include "Hearthcore/Core/Foundation/Log.h"

namespace hearthcore {

class LogCapture {
public:
    LogCapture() : previous_(log()) {
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_);
        sink->set_pattern("%l %v");
        auto logger = std::make_shared<spdlog::logger>("capture", sink);
        logger->set_level(spdlog::level::trace);
        setLog(logger);
    }
    ~LogCapture() { setLog(previous_); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::string text() {
        log()->flush();
        return stream_.str();
    }
    void clear() { stream_.str(""); }

private:
    std::shared_ptr<spdlog::logger> previous_;
    std::ostringstream stream_;
};

}  // namespace hearthcore
