#include "Hearthcore/Core/Platform/Utils.h"

#include <stdlib.h>
#include <unicode/utf8.h>

#include <climits>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "Hearthcore/Core/Foundation/Constants.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Platform/XdgPaths.h"

namespace hearthcore {
namespace {

constexpr const char *kProductFolder = "Quenlock";
constexpr const char *kHelperExecutable = "QuenlockHelper";
constexpr const char *kMainAppExecutable = "Quenlock";

std::filesystem::path productFolder() {
    return xdg::dataHome() / kProductFolder;
}
std::filesystem::path logFolder() {
    return xdg::stateHome() / kProductFolder / "logs";
}
std::filesystem::path chromeFolder() {
    return xdg::configHome() / "google-chrome";
}

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

bool isUTF8(std::string_view text) {
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    const auto length = static_cast<std::int32_t>(text.size() > INT32_MAX ? INT32_MAX : text.size());
    if (static_cast<std::size_t>(length) != text.size()) return false;
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string unitName(std::string_view serviceName) {
    return std::filesystem::path(serviceName).filename().string();
}

std::string encodeQuery(const std::vector<std::pair<std::string, std::string>> &parameters) {
    std::string query;
    for (const auto &[key, value] : parameters) {
        auto encodedKey = Utils::percentEncode(key);
        auto encodedValue = Utils::percentEncode(value);
        if (!encodedKey || !encodedValue || encodedKey->empty() || encodedValue->empty()) continue;
        if (!query.empty()) query.push_back('&');
        query += *encodedKey;
        query.push_back('=');
        query += *encodedValue;
    }
    return query;
}

// The recursive locks of the objects that are locked at the moment, each kept while some thread holds or
// waits for it.
struct LockEntry {
    std::recursive_mutex mutex;
    std::size_t users = 0;
};

struct LockTable {
    std::mutex mutex;
    std::unordered_map<const void *, std::unique_ptr<LockEntry>> entries;
};

LockTable &lockTable() {
    static auto *table = new LockTable;  // never destroyed: locks may be taken while the process exits
    return *table;
}

}  // namespace

std::string_view Utils::rawValue(UnitCommand command) {
    switch (command) {
        case UnitCommand::load:
            return "load";
        case UnitCommand::unload:
            return "unload";
        case UnitCommand::remove:
            return "remove";
    }
    return {};
}

std::optional<Utils::UnitCommand> Utils::unitCommandFromRawValue(std::string_view rawValue) {
    for (auto command : {UnitCommand::load, UnitCommand::unload, UnitCommand::remove}) {
        if (Utils::rawValue(command) == rawValue) return command;
    }
    return std::nullopt;
}

std::string_view Utils::rawValue(HelpArticle article) {
    switch (article) {
        case HelpArticle::forgotPassword:
            return "100000000001";
    }
    return {};
}

std::string Utils::getApplicationSupportDir() {
    const auto path = productFolder();
    if (!xdg::somethingExists(path)) xdg::createPrivateDirectories(path);
    return path.string();
}

void Utils::deleteChromeCookies() {
    const std::string chrome = getChromeDirectory();
    if (chrome.empty()) return;
    for (const char *file : {"Default/Cookies", "Default/Cookies-journal"}) {
        const std::filesystem::path path = chrome + "/" + file;
        std::error_code error;
        const auto status = std::filesystem::symlink_status(path, error);
        if (error || status.type() == std::filesystem::file_type::not_found ||
            status.type() == std::filesystem::file_type::directory) {
            continue;
        }
        std::filesystem::remove(path, error);
    }
}

std::string Utils::getChromeDirectory() {
    const auto path = chromeFolder();
    return xdg::somethingExists(path) ? path.string() : std::string();
}

std::string Utils::getChromeExtensionDirectory() {
    const auto chrome = chromeFolder();
    if (!xdg::somethingExists(chrome)) return {};
    const auto path = chrome / "External Extensions";
    if (!xdg::somethingExists(path)) xdg::createPrivateDirectories(path);
    return path.string();
}

std::string Utils::getMainAppPath() {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return mainAppPath(executable);
}

std::string Utils::mainAppPath(const std::filesystem::path &executable) {
    if (executable.filename() == kHelperExecutable) return executable.parent_path() / kMainAppExecutable;
    return executable.string();
}

std::uint32_t Utils::randomInt(std::uint32_t bound) {
    if (bound == 0) return 0;
    return arc4random_uniform(bound);
}

std::filesystem::path Utils::getLogDirectory() {
    const auto path = logFolder();
    if (xdg::somethingExists(path) || xdg::createPrivateDirectories(path)) return path;
    QL_LOG_ERROR("Unable to create log directory, using temp instead");
    if (auto runtime = xdg::runtimeDirectory()) {
        const auto fallback = *runtime / kProductFolder / "logs";
        if (xdg::createPrivateDirectories(fallback)) return fallback;
    }
    return path;
}

std::string Utils::getLogFilePath(std::string_view name) {
    return (getLogDirectory() / name).string();
}

std::string Utils::getWebRoot() {
    return APIROOT_PROD();
}

std::optional<std::string> Utils::percentEncode(std::string_view text) {
    if (!isUTF8(text)) return std::nullopt;
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (isUnreserved(byte)) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0x0f]);
        }
    }
    return out;
}

std::string Utils::urlEncode(const std::vector<std::pair<std::string, std::string>> &parameters) {
    return encodeQuery(parameters);
}

std::optional<std::string> Utils::helpArticle(HelpArticle article) {
    const std::string root = helpCentreRoot();
    if (!validatedServiceRoot(root)) return std::nullopt;
    return root + "/hc/en-us/articles/" + std::string(rawValue(article));
}

std::string Utils::getHelperUnitInstallPath() {
    return (xdg::configHome() / "systemd" / "user" / (std::string(helperBundleID) + ".service")).string();
}

std::vector<std::vector<std::string>> Utils::systemctlInvocations(UnitCommand command, std::string_view flag,
                                                                  std::string_view serviceName) {
    const std::string unit = unitName(serviceName);
    const bool persistent = flag == "-w";
    auto call = [&unit](std::initializer_list<const char *> verb) {
        std::vector<std::string> arguments{"--user"};
        arguments.insert(arguments.end(), verb.begin(), verb.end());
        // The unit name follows "--" so that no name can be read as an option.
        arguments.push_back("--");
        arguments.push_back(unit);
        return arguments;
    };
    switch (command) {
        case UnitCommand::load:
            return {{"--user", "daemon-reload"}, persistent ? call({"enable", "--now"}) : call({"start"})};
        case UnitCommand::unload:
            return {persistent ? call({"disable", "--now"}) : call({"stop"})};
        case UnitCommand::remove:
            return {call({"stop"})};
    }
    return {};
}

int Utils::systemctl(UnitCommand command, std::string_view flag, std::string_view serviceName, CommandRunner &runner) {
    for (const auto &arguments : systemctlInvocations(command, flag, serviceName)) {
        const int status = runner.run(systemctlProgram, arguments);
        if (status != 0) {
            QL_LOG_ERROR("systemctl {} exited with status {}", arguments[1], status);
            return status;
        }
    }
    return 0;
}

int Utils::systemctl(UnitCommand command, std::string_view flag, std::string_view serviceName) {
    ProcessCommandRunner runner;
    return systemctl(command, flag, serviceName, runner);
}

bool Utils::isFromAppStore() {
    return false;
}

std::filesystem::path Utils::getPSLPath() {
    return std::filesystem::path(getApplicationSupportDir()) / "psl.dat";
}

ObjectLock::ObjectLock(const void *object) : object_(object) {
    auto &table = lockTable();
    LockEntry *entry = nullptr;
    {
        std::lock_guard guard(table.mutex);
        auto &slot = table.entries[object];
        if (!slot) slot = std::make_unique<LockEntry>();
        ++slot->users;
        entry = slot.get();
    }
    entry->mutex.lock();
    entry_ = entry;
}

ObjectLock::~ObjectLock() {
    auto *entry = static_cast<LockEntry *>(entry_);
    entry->mutex.unlock();
    auto &table = lockTable();
    std::lock_guard guard(table.mutex);
    if (--entry->users == 0) table.entries.erase(object_);
}

}  // namespace hearthcore
