#include "Hearthcore/Core/Platform/AppInfo.h"

#include <sys/utsname.h>

#include <cctype>
#include <cstdlib>
#include <regex>

#include "Hearthcore/Core/Foundation/Log.h"

#ifndef QL_APP_VERSION
#define QL_APP_VERSION "0.0.0"
#endif
#ifndef QL_BUILD_NUMBER
#define QL_BUILD_NUMBER "0"
#endif

namespace hearthcore {
namespace {

std::string checked(std::string version) {
    if (!AppInfo::validateQLItemAPIVersion(version)) QL_LOG_ERROR("{}", AppInfo::kVersionFormatError);
    return version;
}

std::string textValue(const Json &info, const char *key) {
    const auto found = info.find(key);
    return found != info.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

std::string AppInfo::getClientVersion() {
    return clientVersion(mainBundleInfo(), getOSVersion());
}

std::string AppInfo::clientVersion(const Json &bundleInfo, std::string_view osVersion) {
    return checked("m" + textValue(bundleInfo, "CFBundleShortVersionString") + "/" + std::string(osVersion));
}

std::string AppInfo::getOSVersion() {
    utsname name{};
    if (uname(&name) != 0) return "0.0";
    return osVersionFromRelease(name.release);
}

std::string AppInfo::formatOSVersion(long major, long minor, long patch) {
    std::string text = std::to_string(major) + "." + std::to_string(minor);
    if (patch > 0) text += "." + std::to_string(patch);
    return text;
}

std::string AppInfo::osVersionFromRelease(std::string_view release) {
    long parts[3] = {0, 0, 0};
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        long value = 0;
        bool any = false;
        // At most nine digits a number, so that no release text can overflow it.
        for (int digits = 0; at < release.size() && std::isdigit(static_cast<unsigned char>(release[at])) && digits < 9;
             ++at, ++digits) {
            value = value * 10 + (release[at] - '0');
            any = true;
        }
        if (!any) break;
        parts[i] = value;
        if (at >= release.size() || release[at] != '.') break;
        ++at;
    }
    return formatOSVersion(parts[0], parts[1], parts[2]);
}

std::string AppInfo::get2FACutoffVersion() {
    return checked("m1.4.0");
}

bool AppInfo::validateQLItemAPIVersion(std::string_view version) {
    static const std::regex pattern(kVersionPattern);
    return std::regex_search(version.begin(), version.end(), pattern);
}

const Json &mainBundleInfo() {
    static const Json info = {{"CFBundleName", "Quenlock"},
                              {"CFBundleShortVersionString", QL_APP_VERSION},
                              {"CFBundleVersion", QL_BUILD_NUMBER}};
    return info;
}

std::string getAppVersion() {
    return textValue(mainBundleInfo(), "CFBundleShortVersionString");
}

std::string getBuildNumber() {
    return textValue(mainBundleInfo(), "CFBundleVersion");
}

std::string getLongVersion() {
    return getAppVersion() + " (" + getBuildNumber() + ")";
}

std::optional<Json> getInfoPlistVar(std::string_view key) {
    const auto &info = mainBundleInfo();
    const auto found = info.find(std::string(key));
    if (found == info.end()) return std::nullopt;
    return *found;
}

std::optional<std::string> getEnv(const std::string &name) {
    const char *value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace hearthcore
