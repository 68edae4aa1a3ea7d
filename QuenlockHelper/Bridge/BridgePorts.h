// The loopback ports of the browser bridge: the WebSocket port the extensions dial and the TLS message server's.
// QUENLOCK_BRIDGE_PORTS="WEBSOCKET,TLS" replaces the defaults (tests run many helpers at once); 0 asks for a
// free port, and the ports in use are written to $XDG_RUNTIME_DIR/quenlock/bridge.json for whoever must find
// them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quenlockhelper::bridge {

struct BridgePorts {
    std::uint16_t webSocket = 8734;
    std::uint16_t tls = 8735;

    // The defaults when `text` is empty; nothing (with the reason) when it is not two ports.
    static std::optional<BridgePorts> parse(std::string_view text, std::string &error);
    static std::optional<BridgePorts> fromEnvironment(std::string &error);

    static std::optional<std::filesystem::path> recordPath();
    // Writes {"webSocket": N, "tls": N} (0600, replaced atomically) to `path`; false when it cannot.
    bool write(const std::filesystem::path &path) const;
    // The ports a record names; nothing when there is none or it is not one.
    static std::optional<BridgePorts> read(const std::filesystem::path &path);
};

}  // namespace quenlockhelper::bridge
