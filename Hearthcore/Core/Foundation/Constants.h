// Identifiers and deployment settings both programs share.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore {

// The helper's identifier in reverse-domain form. The helper's systemd user unit is named after it.
inline constexpr std::string_view helperBundleID = "com.marrowind.quenlock.QuenlockHelper";
// The service under which the product's secrets are kept in the Secret Service.
inline constexpr std::string_view keychainService = "com.marrowind.quenlock";
// The identifier of the preferences that both programs share.
inline constexpr std::string_view appGroupID = "group.com.marrowind.macos.Quenlock";

// Built-in values of the deployment settings below.
inline constexpr std::string_view defaultApiRootProd = "https://api.quenlock.com";
inline constexpr std::string_view defaultHelpCentreRoot = "https://help.quenlock.com";

// Environment variables that override the deployment settings.
inline constexpr const char *apiRootEnvironmentVariable = "QUENLOCK_API_ROOT";
inline constexpr const char *helpCentreRootEnvironmentVariable = "QUENLOCK_HELP_CENTRE_ROOT";

// The root address of the production web-service API: "https://" and the host, optionally with a port, no
// path and no trailing slash. The environment variable QUENLOCK_API_ROOT overrides the built-in value; an
// override that is not of that form is refused with an error line and the built-in value is used. Read once
// per process.
HEARTHCORE_EXPORT const std::string &APIROOT_PROD();

// The root address of the help centre, of the same form, overridden by QUENLOCK_HELP_CENTRE_ROOT.
HEARTHCORE_EXPORT const std::string &helpCentreRoot();

// The value when it is an https root address ("https://" and a host with an optional port, nothing after),
// else nothing.
HEARTHCORE_EXPORT std::optional<std::string> validatedServiceRoot(std::string_view value);

}  // namespace hearthcore
