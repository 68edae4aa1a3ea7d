#include "Hearthcore/Core/Platform/Preferences.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <system_error>

#include "Hearthcore/Core/Foundation/Base64.h"
#include "Hearthcore/Core/Platform/StoredValueFiles.h"

namespace hearthcore {
namespace {

constexpr const char *kTypeKey = "$type";

// Holds an exclusive lock on the suite's lock file for its lifetime.
class SuiteLock {
public:
    explicit SuiteLock(const std::filesystem::path &file) {
        fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return;
        }
    }
    ~SuiteLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    SuiteLock(const SuiteLock &) = delete;
    SuiteLock &operator=(const SuiteLock &) = delete;
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

enum class Loaded { ok, missing, unreadable, malformed };

Loaded load(const std::filesystem::path &file, nlohmann::json &values) {
    values = nlohmann::json::object();
    std::vector<std::uint8_t> bytes;
    const int error = files::readFile(file, bytes);
    if (error == ENOENT) return Loaded::missing;
    if (error != 0) return Loaded::unreadable;
    nlohmann::json parsed = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!parsed.is_object()) return Loaded::malformed;
    values = std::move(parsed);
    return Loaded::ok;
}

std::string standardSuiteName() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && !exe.filename().empty()) return exe.filename().string();
    return "Quenlock";
}

bool isTagged(const nlohmann::json &value, std::string_view type) {
    if (!value.is_object() || value.size() != 2) return false;
    auto it = value.find(kTypeKey);
    return it != value.end() && it->is_string() && it->get_ref<const std::string &>() == type;
}

}  // namespace

PreferencesSuite::PreferencesSuite(std::string suiteName, std::filesystem::path folder)
    : name_(std::move(suiteName)), folder_(std::move(folder)) {
    file_ = folder_ / (files::encodeName(name_) + ".json");
    lockFile_ = folder_ / (file_.filename().string() + ".lock");
}

PreferencesSuite PreferencesSuite::appGroup() {
    return PreferencesSuite(std::string(kAppGroupSuiteName), quenlockConfigFolder());
}

PreferencesSuite PreferencesSuite::standard() {
    return PreferencesSuite(standardSuiteName(), quenlockConfigFolder());
}

PreferencesStatus PreferencesSuite::all(nlohmann::json &values) const {
    // Replacement is atomic, so a reader needs no lock: it sees one whole version of the file.
    const Loaded loaded = load(file_, values);
    return loaded == Loaded::ok || loaded == Loaded::missing ? PreferencesStatus::success
                                                             : PreferencesStatus::unavailable;
}

PreferenceRead PreferencesSuite::get(const std::string &key) const {
    nlohmann::json values;
    if (all(values) != PreferencesStatus::success) return {PreferencesStatus::unavailable, nullptr};
    auto it = values.find(key);
    if (it == values.end()) return {PreferencesStatus::notFound, nullptr};
    return {PreferencesStatus::success, std::move(*it)};
}

PreferencesStatus PreferencesSuite::set(const std::string &key, const nlohmann::json &value) {
    return update([&](nlohmann::json &values) {
        // A value already stored as it stands needs no new file (a sync pass writes the same records each time).
        if (auto it = values.find(key); it != values.end() && *it == value) return false;
        values[key] = value;
        return true;
    });
}

PreferencesStatus PreferencesSuite::remove(const std::string &key) {
    return update([&](nlohmann::json &values) { return values.erase(key) > 0; });
}

PreferencesStatus PreferencesSuite::remove(const std::vector<std::string> &keys) {
    return update([&](nlohmann::json &values) {
        bool changed = false;
        for (const std::string &key : keys) changed = values.erase(key) > 0 || changed;
        return changed;
    });
}

PreferencesStatus PreferencesSuite::update(const std::function<bool(nlohmann::json &values)> &change) {
    if (files::ensureFolder(folder_, false) != 0) return PreferencesStatus::unavailable;
    SuiteLock lock(lockFile_);
    if (lock.error() != 0) return PreferencesStatus::unavailable;

    nlohmann::json values;
    switch (load(file_, values)) {
        case Loaded::ok:
        case Loaded::missing:
            break;
        case Loaded::unreadable:
            return PreferencesStatus::unavailable;
        case Loaded::malformed: {
            // Keep the damaged file for inspection rather than overwrite what it may still hold.
            const std::filesystem::path aside = file_.string() + ".corrupt";
            if (::rename(file_.c_str(), aside.c_str()) != 0) return PreferencesStatus::unavailable;
            spdlog::warn("preferences suite {} was not a JSON object; kept it as {} and started afresh", name_,
                         aside.filename().string());
            break;
        }
    }

    if (!change(values)) return PreferencesStatus::success;

    std::string text;
    try {
        text = values.dump(2);
    } catch (const nlohmann::json::exception &) {
        return PreferencesStatus::invalidValue;  // a text that is not UTF-8
    }
    text.push_back('\n');
    const int error = files::replaceFile(file_, {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()});
    return error == 0 ? PreferencesStatus::success : PreferencesStatus::unavailable;
}

nlohmann::json preferenceData(std::span<const std::uint8_t> bytes) {
    return {{kTypeKey, "data"}, {"base64", base64::encode(bytes.data(), bytes.size())}};
}

std::optional<std::vector<std::uint8_t>> dataFromPreference(const nlohmann::json &value) {
    if (!isTagged(value, "data")) return std::nullopt;
    auto it = value.find("base64");
    if (it == value.end() || !it->is_string()) return std::nullopt;
    const std::string &text = it->get_ref<const std::string &>();
    std::vector<std::uint8_t> bytes;
    if (!base64::decode(text, bytes)) return std::nullopt;
    return bytes;
}

nlohmann::json preferenceDate(std::chrono::system_clock::time_point date) {
    const double seconds = std::chrono::duration<double>(date.time_since_epoch()).count();
    return {{kTypeKey, "date"}, {"seconds", seconds}};
}

std::optional<std::chrono::system_clock::time_point> dateFromPreference(const nlohmann::json &value) {
    if (!isTagged(value, "date")) return std::nullopt;
    auto it = value.find("seconds");
    if (it == value.end() || !it->is_number()) return std::nullopt;
    const double seconds = it->get<double>();
    // The clock's range ends in 2262; beyond it the value cannot be a date this program wrote.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e9) return std::nullopt;
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds)));
}

}  // namespace hearthcore
