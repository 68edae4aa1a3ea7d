#include "QuenlockHelper/Bridge/ExtensionStorage.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Foundation/KeyedArchive.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Model/UserDefaultKey.h"
#include "Hearthcore/Core/Platform/StoredValueFiles.h"
#include "Hearthcore/Core/Platform/XdgPaths.h"
#include "Hearthcore/Core/Storage/Database.h"

namespace quenlockhelper::bridge {

using hearthcore::Browser;
using hearthcore::Json;

namespace {

constexpr const char *kSchema =
    "CREATE TABLE IF NOT EXISTS storage (browser TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL, "
    "PRIMARY KEY (browser, key));";

// The browsers whose extensions have a storage here.
constexpr Browser kBrowsers[] = {Browser::chrome, Browser::firefox};

std::string compact(const Json &value) {
    // Texts come from parsed JSON and are UTF-8; a byte that is not would be replaced rather than thrown on.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

ExtensionStorage::ExtensionStorage(Options options) : options_(std::move(options)) {}

ExtensionStorage::~ExtensionStorage() = default;

std::filesystem::path ExtensionStorage::defaultFile() {
    return hearthcore::quenlockDataFolder() / "extension_storage.db";
}

ExtensionStorage::Legacy ExtensionStorage::fromPreferences(std::shared_ptr<hearthcore::PersistenceService> persistence,
                                                           std::vector<hearthcore::PreferencesSuite> suites) {
    auto shared = std::make_shared<std::vector<hearthcore::PreferencesSuite>>(std::move(suites));
    Legacy legacy;
    legacy.read = [persistence, shared] {
        std::vector<std::pair<std::string, Json>> values;
        if (!persistence) return values;
        std::set<std::string> seen;
        for (const hearthcore::PreferencesSuite &suite : *shared) {
            nlohmann::json all;
            if (suite.all(all) != hearthcore::PreferencesStatus::success) continue;
            for (const auto &[name, ignored] : all.items()) {
                if (!name.starts_with(hearthcore::kBrowserStoragePrefix)) continue;
                const std::string key = name.substr(hearthcore::kBrowserStoragePrefix.size());
                if (!seen.insert(key).second) continue;
                const auto stored = persistence->getFromDefaultsForBrowserAppExtension(key);
                std::optional<Json> value;
                if (stored.isSuccess()) value = hearthcore::archive::toOrderedJson(stored.value());
                if (value) values.emplace_back(key, std::move(*value));
            }
        }
        return values;
    };
    legacy.remove = [shared](const std::vector<std::string> &keys) {
        std::vector<std::string> names;
        names.reserve(keys.size());
        for (const std::string &key : keys) names.push_back(std::string(hearthcore::kBrowserStoragePrefix) + key);
        bool removed = true;
        for (hearthcore::PreferencesSuite &suite : *shared) {
            removed = suite.remove(names) == hearthcore::PreferencesStatus::success && removed;
        }
        return removed;
    };
    return legacy;
}

std::string_view ExtensionStorage::errorName(Outcome outcome) {
    switch (outcome) {
        case Outcome::done:
            return "";
        case Outcome::invalidKey:
            return "invalidKey";
        case Outcome::valueTooLarge:
            return "valueTooLarge";
        case Outcome::full:
            return "storageFull";
        case Outcome::unavailable:
            return "storageUnavailable";
    }
    return "storageUnavailable";
}

bool ExtensionStorage::usableKey(const std::string &key) const {
    return !key.empty() && key.size() <= options_.limits.keyBytes &&
           std::all_of(key.begin(), key.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
}

bool ExtensionStorage::open() {
    if (db_) return true;
    const bool inMemory = options_.file == ":memory:";
    if (!inMemory) {
        // The file is made owner-only before the library opens it; its journal files take the same mode.
        if (!hearthcore::xdg::createPrivateDirectories(options_.file.parent_path())) {
            if (!openFailed_) QL_LOG_ERROR("the extensions' storage folder cannot be made: {}", options_.file.string());
            openFailed_ = true;
            return false;
        }
        const int fd = ::open(options_.file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) ::close(fd);
    }
    hearthcore::db::DatabaseError error;
    auto db = hearthcore::db::Connection::open(options_.file, &error);
    if (!db || !db->executeStatements(
                   std::string(inMemory ? "" : "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;") + kSchema)) {
        if (!openFailed_) {
            QL_LOG_ERROR("the extensions' storage cannot be opened: {}",
                         db ? db->lastErrorDescription() : error.description());
        }
        openFailed_ = true;
        return false;
    }
    auto rows = db->executeQuery("SELECT browser, key, length(CAST(value AS BLOB)) FROM storage");
    if (!rows) {
        if (!openFailed_) QL_LOG_ERROR("the extensions' storage cannot be read: {}", db->lastErrorDescription());
        openFailed_ = true;
        return false;
    }
    held_.clear();
    while (rows->next()) {
        const auto browser = hearthcore::browserFromRawValue(rows->stringAt(0).value_or(""));
        const auto key = rows->stringAt(1);
        if (!browser || !key) continue;
        const std::size_t size = key->size() + static_cast<std::size_t>(rows->nullableIntAt(2).value_or(0));
        Held &held = held_[*browser];
        held.sizes[*key] = size;
        held.bytes += size;
    }
    rows->close();
    db_ = std::move(db);
    openFailed_ = false;
    moveLegacyValues();
    return true;
}

void ExtensionStorage::moveLegacyValues() {
    if (!options_.legacy.read) return;
    auto values = options_.legacy.read();
    if (values.empty()) return;
    std::sort(values.begin(), values.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<std::string> keys;
    std::size_t leftOut = 0;
    if (!db_->beginTransaction()) {
        QL_LOG_ERROR("the extensions' stored values could not be moved into their storage: {}",
                     db_->lastErrorDescription());
        return;
    }
    const std::map<Browser, Held> before = held_;
    bool written = true;
    for (auto &[key, value] : values) {
        keys.push_back(key);
        if (!usableKey(key)) continue;
        const std::string text = compact(value);
        hearthcore::JsonHelpers::wipeTexts(value);
        bool fitsEverywhere = true;
        for (const Browser browser : kBrowsers) {
            Held &held = held_[browser];
            const std::size_t size = key.size() + text.size();
            // A value the browser already holds here is newer than the old one.
            if (held.sizes.count(key)) continue;
            if (text.size() > options_.limits.valueBytes || !fits(held, key, size)) {
                fitsEverywhere = false;
                continue;
            }
            if (!db_->executeUpdate("INSERT INTO storage (browser, key, value) VALUES (?, ?, ?)",
                                    {std::string(hearthcore::rawValue(browser)), key, text})) {
                written = false;
                break;
            }
            held.sizes[key] = size;
            held.bytes += size;
        }
        if (!written) break;
        if (!fitsEverywhere) ++leftOut;
    }
    if (!written || !db_->commit()) {
        QL_LOG_ERROR("the extensions' stored values could not be moved into their storage: {}",
                     db_->lastErrorDescription());
        db_->rollback();
        held_ = before;
        return;
    }
    if (leftOut > 0) {
        QL_LOG_WARNING("{} of the extensions' stored values did not fit a browser's storage and were left out of it",
                       leftOut);
    }
    if (options_.legacy.remove && !options_.legacy.remove(keys)) {
        QL_LOG_WARNING("the extensions' old stored values could not be removed from the preferences");
    }
    QL_LOG_INFO("moved {} of the extensions' stored values into their storage", keys.size());
}

bool ExtensionStorage::fits(const Held &held, const std::string &key, std::size_t size) const {
    const auto known = held.sizes.find(key);
    const std::size_t count = held.sizes.size() + (known == held.sizes.end() ? 1 : 0);
    const std::size_t bytes = held.bytes - (known == held.sizes.end() ? 0 : known->second) + size;
    const bool countGrows = count > held.sizes.size();
    const bool bytesGrow = bytes > held.bytes;
    return !(countGrows && count > options_.limits.values) && !(bytesGrow && bytes > options_.limits.bytes);
}

std::optional<Json> ExtensionStorage::get(Browser browser, const std::string &key) {
    if (!usableKey(key) || !open()) return std::nullopt;
    const auto known = held_.find(browser);
    if (known == held_.end() || !known->second.sizes.count(key)) return std::nullopt;
    auto rows = db_->executeQuery("SELECT value FROM storage WHERE browser = ? AND key = ?",
                                  {std::string(hearthcore::rawValue(browser)), key});
    if (!rows || !rows->next()) return std::nullopt;
    std::optional<std::string> text = rows->stringAt(0);
    rows->close();
    if (!text) return std::nullopt;
    std::optional<Json> value = hearthcore::JsonHelpers::jsonValueFrom(*text);
    if (!value) QL_LOG_WARNING("an extension's stored value does not read as JSON: left as not stored");
    return value;
}

ExtensionStorage::Outcome ExtensionStorage::set(Browser browser, const std::string &key, const Json &value) {
    if (!usableKey(key)) return Outcome::invalidKey;
    const std::string text = compact(value);
    if (text.size() > options_.limits.valueBytes) return Outcome::valueTooLarge;
    if (!open()) return Outcome::unavailable;
    Held &held = held_[browser];
    const std::size_t size = key.size() + text.size();
    if (!fits(held, key, size)) return Outcome::full;
    if (!write(browser, key, text)) return Outcome::unavailable;
    const auto known = held.sizes.find(key);
    if (known != held.sizes.end()) held.bytes -= known->second;
    held.sizes[key] = size;
    held.bytes += size;
    return Outcome::done;
}

bool ExtensionStorage::write(Browser browser, const std::string &key, const std::string &text) {
    if (db_->executeUpdate("INSERT OR REPLACE INTO storage (browser, key, value) VALUES (?, ?, ?)",
                           {std::string(hearthcore::rawValue(browser)), key, text})) {
        return true;
    }
    QL_LOG_ERROR("an extension's value could not be stored: {}", db_->lastErrorDescription());
    return false;
}

ExtensionStorage::Outcome ExtensionStorage::remove(Browser browser, const std::string &key) {
    if (!usableKey(key)) return Outcome::invalidKey;
    if (!open()) return Outcome::unavailable;
    Held &held = held_[browser];
    const auto known = held.sizes.find(key);
    if (known == held.sizes.end()) return Outcome::done;
    if (!db_->executeUpdate("DELETE FROM storage WHERE browser = ? AND key = ?",
                            {std::string(hearthcore::rawValue(browser)), key})) {
        QL_LOG_ERROR("an extension's value could not be removed: {}", db_->lastErrorDescription());
        return Outcome::unavailable;
    }
    held.bytes -= known->second;
    held.sizes.erase(known);
    return Outcome::done;
}

std::size_t ExtensionStorage::count(Browser browser) {
    if (!open()) return 0;
    const auto known = held_.find(browser);
    return known == held_.end() ? 0 : known->second.sizes.size();
}

std::size_t ExtensionStorage::bytes(Browser browser) {
    if (!open()) return 0;
    const auto known = held_.find(browser);
    return known == held_.end() ? 0 : known->second.bytes;
}

}  // namespace quenlockhelper::bridge
