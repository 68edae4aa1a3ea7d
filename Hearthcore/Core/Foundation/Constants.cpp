#include "Hearthcore/Core/Foundation/Constants.h"

#include <cstdlib>

#include "Hearthcore/Core/Foundation/Log.h"

namespace hearthcore {
namespace {

bool isHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

std::string settingFromEnvironment(const char *variable, std::string_view builtIn) {
    const char *value = std::getenv(variable);
    if (value == nullptr || *value == '\0') return std::string(builtIn);
    if (auto root = validatedServiceRoot(value)) return *root;
    QL_LOG_ERROR("Ignoring {}: not an https root address without a path", variable);
    return std::string(builtIn);
}

}  // namespace

std::optional<std::string> validatedServiceRoot(std::string_view value) {
    constexpr std::string_view scheme = "https://";
    if (!value.starts_with(scheme)) return std::nullopt;
    std::string_view rest = value.substr(scheme.size());
    std::string_view host = rest.substr(0, rest.find(':'));
    if (host.empty() || host.front() == '.' || host.front() == '-' || host.back() == '.') return std::nullopt;
    for (char c : host) {
        if (!isHostCharacter(c)) return std::nullopt;
    }
    if (host.size() < rest.size()) {
        std::string_view port = rest.substr(host.size() + 1);
        if (port.empty() || port.size() > 5) return std::nullopt;
        unsigned number = 0;
        for (char c : port) {
            if (c < '0' || c > '9') return std::nullopt;
            number = number * 10 + static_cast<unsigned>(c - '0');
        }
        if (number == 0 || number > 65535) return std::nullopt;
    }
    return std::string(value);
}

const std::string &APIROOT_PROD() {
    static const std::string root = settingFromEnvironment(apiRootEnvironmentVariable, defaultApiRootProd);
    return root;
}

const std::string &helpCentreRoot() {
    static const std::string root = settingFromEnvironment(helpCentreRootEnvironmentVariable, defaultHelpCentreRoot);
    return root;
}

}  // namespace hearthcore
