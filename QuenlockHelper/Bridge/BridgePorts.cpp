#include "BridgePorts.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>

#include "Platform/XdgPaths.h"

namespace quenlockhelper::bridge {

namespace {

bool parsePort(std::string_view text, std::uint16_t &port) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

}  // namespace

std::optional<BridgePorts> BridgePorts::parse(std::string_view text, std::string &error) {
    BridgePorts ports;
    if (text.empty()) return ports;
    const auto comma = text.find(',');
    if (comma == std::string_view::npos || !parsePort(text.substr(0, comma), ports.webSocket) ||
        !parsePort(text.substr(comma + 1), ports.tls)) {
        error = "QUENLOCK_BRIDGE_PORTS must be two ports as WEBSOCKET,TLS (0 for a free one)";
        return std::nullopt;
    }
    return ports;
}

std::optional<BridgePorts> BridgePorts::fromEnvironment(std::string &error) {
    const char *value = std::getenv("QUENLOCK_BRIDGE_PORTS");
    return parse(value ? std::string_view(value) : std::string_view(), error);
}

std::optional<std::filesystem::path> BridgePorts::recordPath() {
    const auto runtime = hearthcore::xdg::runtimeDirectory();
    if (!runtime) return std::nullopt;
    return *runtime / "quenlock" / "bridge.json";
}

bool BridgePorts::write(const std::filesystem::path &path) const {
    if (!hearthcore::xdg::createPrivateDirectories(path.parent_path())) return false;
    const std::string text =
        "{\"webSocket\":" + std::to_string(webSocket) + ",\"tls\":" + std::to_string(tls) + "}\n";
    const auto temporary = path.string() + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace quenlockhelper::bridge
