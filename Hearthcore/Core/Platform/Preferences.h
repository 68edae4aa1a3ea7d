// Preference suites: named sets of JSON values, one file "<suite name>.json" each under $XDG_CONFIG_HOME/Quenlock
// (folder 0700, files 0600). Every read goes to the file, so a write by another process is seen on the next read;
// every write re-reads the file, changes one name and replaces the file atomically, under an exclusive lock on
// "<suite name>.json.lock", so concurrent writers in any process never lose each other's names.
//
// Values that JSON cannot hold are stored as tagged objects: bytes (archives included) as
// {"$type": "data", "base64": "..."} and dates as {"$type": "date", "seconds": <seconds since 1970>}; see
// preferenceData and preferenceDate.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Hearthcore/Core/Foundation/Constants.h"
#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore {

inline constexpr std::string_view kAppGroupSuiteName = appGroupID;

enum class PreferencesStatus {
    success,
    notFound,
    // The file or its folder cannot be read or written (permissions, a file where the folder belongs, disk full).
    unavailable,
    // The value cannot be stored: it holds a text that is not UTF-8.
    invalidValue,
};

struct PreferenceRead {
    PreferencesStatus status;
    nlohmann::json value;  // null unless status is success
};

class HEARTHCORE_EXPORT PreferencesSuite {
public:
    PreferencesSuite(std::string suiteName, std::filesystem::path folder);

    // The application-group suite shared by both programs, in quenlockConfigFolder().
    static PreferencesSuite appGroup();
    // The running program's own suite, named after its executable ("Quenlock", "QuenlockHelper").
    static PreferencesSuite standard();

    const std::string &name() const { return name_; }
    const std::filesystem::path &file() const { return file_; }

    PreferenceRead get(const std::string &key) const;
    // Every name and value of the suite; an unreadable file gives unavailable, a missing one an empty object.
    PreferencesStatus all(nlohmann::json &values) const;

    PreferencesStatus set(const std::string &key, const nlohmann::json &value);
    // Removing a missing name succeeds.
    PreferencesStatus remove(const std::string &key);
    // Removes every one of the names in one write of the file.
    PreferencesStatus remove(const std::vector<std::string> &keys);

private:
    // Applies `change` to the values under the lock and writes them when it says it changed them.
    PreferencesStatus update(const std::function<bool(nlohmann::json &values)> &change);

    std::string name_;
    std::filesystem::path folder_;
    std::filesystem::path file_;
    std::filesystem::path lockFile_;
};

// Tagged values for what JSON cannot hold. The readers give nothing for any other value.
HEARTHCORE_EXPORT nlohmann::json preferenceData(std::span<const std::uint8_t> bytes);
HEARTHCORE_EXPORT std::optional<std::vector<std::uint8_t>> dataFromPreference(const nlohmann::json &value);
HEARTHCORE_EXPORT nlohmann::json preferenceDate(std::chrono::system_clock::time_point date);
HEARTHCORE_EXPORT std::optional<std::chrono::system_clock::time_point> dateFromPreference(const nlohmann::json &value);

}  // namespace hearthcore
