// What the running program is: its client version, the operating system's version, the version and build
// number it was built with, and its environment. The program's information table (the values a desktop
// program's metadata carries: "CFBundleShortVersionString", "CFBundleVersion", "CFBundleName") is fixed at
// build time from the project's version.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Json.h"

namespace hearthcore {

class HEARTHCORE_EXPORT AppInfo {
public:
    AppInfo() = delete;

    // The version pattern, searched for anywhere in a text.
    static constexpr const char *kVersionPattern = R"([im]\d+\.\d+\.\d+)";
    static constexpr const char *kVersionFormatError =
        "Error! - please set version to correct format (e.g. i1.9.8 for ios, m1.9.8 for macOS)";

    // "m", the program's short version, "/", the OS version (m0.1.0/6.18.44). A result without the version
    // pattern logs kVersionFormatError and is returned all the same.
    static std::string getClientVersion();
    // The same over a given information table and OS version.
    static std::string clientVersion(const Json &bundleInfo, std::string_view osVersion);

    // The running kernel's version as major.minor, or major.minor.patch when the patch number is above 0.
    static std::string getOSVersion();
    static std::string formatOSVersion(long major, long minor, long patch);
    // The numbers at the start of a release text such as "6.1.0-18-amd64" (missing ones are 0).
    static std::string osVersionFromRelease(std::string_view release);

    // The minimum client version recorded with two-factor items: "m1.4.0".
    static std::string get2FACutoffVersion();

    // True when the version pattern occurs in `version`.
    static bool validateQLItemAPIVersion(std::string_view version);
};

// The program's information table.
HEARTHCORE_EXPORT const Json &mainBundleInfo();
HEARTHCORE_EXPORT std::string getAppVersion();   // "CFBundleShortVersionString"
HEARTHCORE_EXPORT std::string getBuildNumber();  // "CFBundleVersion"
// App version, a blank and the build number in parentheses: "2.1.0 (345)".
HEARTHCORE_EXPORT std::string getLongVersion();
// A value of the information table; nothing when the key is missing.
HEARTHCORE_EXPORT std::optional<Json> getInfoPlistVar(std::string_view key);
// The value of an environment variable; nothing when it is not set.
HEARTHCORE_EXPORT std::optional<std::string> getEnv(const std::string &name);

}  // namespace hearthcore
