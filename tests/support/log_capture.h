// Sends the shared log to a text for the life of the object.
#pragma once

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <sstream>
#include <string>

#include "Core/Foundation/Log.h"

namespace hearthcore {

class LogCapture {
public:
    LogCapture() : previous_(log()) {
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(text_);
        setLog(std::make_shared<spdlog::logger>("capture", sink));
    }
    ~LogCapture() { setLog(previous_); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;
    std::string text() const { return text_.str(); }

private:
    std::shared_ptr<spdlog::logger> previous_;
    std::ostringstream text_;
};

}  // namespace hearthcore
