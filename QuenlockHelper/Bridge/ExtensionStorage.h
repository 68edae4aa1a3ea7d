// The browser extensions' own storage ("storageGet", "storageSet", "storageRemove"): JSON values by key, kept apart
// for each browser, in a database file of its own with one row a value, so that a write changes its row and never
// rewrites the rest.
//
// Each browser's values are bounded: at most Limits::values of them, and at most Limits::bytes of keys and values
// (their compact JSON text) together. A write that would grow either past its bound is refused as `full`; one that
// adds nothing to what passes a bound (a value replaced by one no larger) always goes. A value over
// Limits::valueBytes, and a key that is empty, longer than Limits::keyBytes or not printable ASCII, are refused too.
//
// The database is opened on first use (0600, in a 0700 folder). The extensions' values kept before in the shared
// preferences (one name "browser_storage_" + key for every browser) move in then: each browser gets a copy, within
// its bounds (what does not fit is left out, with a warning that counts it), and the preferences lose them only once
// the database holds them.
//
// Not thread-safe: the store belongs to the one queue that uses it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/Platform/Browsers.h"
#include "Hearthcore/Core/Platform/Preferences.h"
#include "Hearthcore/Core/Storage/PersistenceService.h"

namespace hearthcore::db {
class Connection;
}

namespace quenlockhelper::bridge {

class ExtensionStorage {
public:
    struct Limits {
        std::size_t values = 256;
        std::size_t bytes = 4u * 1024u * 1024u;
        std::size_t valueBytes = 256u * 1024u;
        std::size_t keyBytes = 256;
    };
    enum class Outcome { done, invalidKey, valueTooLarge, full, unavailable };

    // The values kept before the store existed, and their removal.
    struct Legacy {
        // Every key with its value.
        std::function<std::vector<std::pair<std::string, hearthcore::Json>>()> read;
        // False when they could not all be removed.
        std::function<bool(const std::vector<std::string> &keys)> remove;
    };

    struct Options {
        // The database file; ":memory:" keeps it in memory.
        std::filesystem::path file;
        Limits limits;
        Legacy legacy;
    };

    explicit ExtensionStorage(Options options);
    ~ExtensionStorage();
    ExtensionStorage(const ExtensionStorage &) = delete;
    ExtensionStorage &operator=(const ExtensionStorage &) = delete;

    // $XDG_DATA_HOME/Quenlock/extension_storage.db.
    static std::filesystem::path defaultFile();
    // The values kept in the preference suites (names "browser_storage_" + key), read as the persistence service
    // reads them, and their removal from the suites, one write each.
    static Legacy fromPreferences(std::shared_ptr<hearthcore::PersistenceService> persistence,
                                  std::vector<hearthcore::PreferencesSuite> suites);
    // The "error" an extension is told for a refused write.
    static std::string_view errorName(Outcome outcome);

    // The value stored under `key`; nothing when there is none, the key is unusable or the store cannot be read.
    std::optional<hearthcore::Json> get(hearthcore::Browser browser, const std::string &key);
    Outcome set(hearthcore::Browser browser, const std::string &key, const hearthcore::Json &value);
    // Removing a key that holds nothing is done.
    Outcome remove(hearthcore::Browser browser, const std::string &key);

    // What a browser holds: its values and their bytes (0 while the store cannot be opened).
    std::size_t count(hearthcore::Browser browser);
    std::size_t bytes(hearthcore::Browser browser);

    const Limits &limits() const { return options_.limits; }

private:
    struct Held {
        std::map<std::string, std::size_t> sizes;  // key -> bytes of key and value
        std::size_t bytes = 0;
    };

    bool usableKey(const std::string &key) const;
    bool open();
    void moveLegacyValues();
    // Whether a value of `size` bytes (key included) under `key` fits the browser's bounds.
    bool fits(const Held &held, const std::string &key, std::size_t size) const;
    bool write(hearthcore::Browser browser, const std::string &key, const std::string &text);

    Options options_;
    std::unique_ptr<hearthcore::db::Connection> db_;
    bool openFailed_ = false;
    std::map<hearthcore::Browser, Held> held_;
};

}  // namespace quenlockhelper::bridge
