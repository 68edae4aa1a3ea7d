#include "QuenlockHelper/Bridge/BridgePorts.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Platform/XdgPaths.h"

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
    const std::string text = "{\"webSocket\":" + std::to_string(webSocket) + ",\"tls\":" + std::to_string(tls) + "}\n";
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

std::optional<BridgePorts> BridgePorts::read(const std::filesystem::path &path) {
    // A record is some 30 bytes; anything much larger is not one.
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) > 4096 || ec) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto record = hearthcore::JsonHelpers::jsonObjFrom(std::string_view(text));
    if (!record) return std::nullopt;
    auto port = [&](const char *name) -> std::optional<std::uint16_t> {
        const auto found = record->find(name);
        if (found == record->end() || !found->is_number_unsigned() || found->get<std::uint64_t>() > 65535) {
            return std::nullopt;
        }
        return static_cast<std::uint16_t>(found->get<std::uint64_t>());
    };
    const auto webSocket = port("webSocket");
    const auto tls = port("tls");
    if (!webSocket || !tls) return std::nullopt;
    return BridgePorts{*webSocket, *tls};
}

}  // namespace quenlockhelper::bridge
