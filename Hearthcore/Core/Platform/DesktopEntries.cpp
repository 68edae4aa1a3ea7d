#include "Hearthcore/Core/Platform/DesktopEntries.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "Hearthcore/Core/Platform/XdgPaths.h"

namespace hearthcore {
namespace {

std::string trim(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(" \t\r");
    return std::string(text.substr(begin, end - begin + 1));
}

std::vector<std::string> splitList(std::string_view value) {
    std::vector<std::string> items;
    std::string current;
    for (char c : value) {
        if (c == ';') {
            if (!current.empty()) items.push_back(trim(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!trim(current).empty()) items.push_back(trim(current));
    return items;
}

// The key/value pairs of one group of an ini-style file, read within the entry size limit.
std::optional<std::map<std::string, std::string>> readGroup(const std::filesystem::path &path, std::string_view group) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > DesktopEntries::kMaxEntryBytes) return std::nullopt;
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::map<std::string, std::string> values;
    bool inGroup = false;
    std::string line;
    while (std::getline(in, line)) {
        const std::string text = trim(line);
        if (text.empty() || text.front() == '#') continue;
        if (text.front() == '[') {
            inGroup = text == "[" + std::string(group) + "]";
            continue;
        }
        if (!inGroup) continue;
        const auto equals = text.find('=');
        if (equals == std::string::npos) continue;
        values.emplace(trim(std::string_view(text).substr(0, equals)), trim(std::string_view(text).substr(equals + 1)));
    }
    return values;
}

// The absolute folders of a colon-separated list in the environment variable `name`, else of `fallback`.
std::vector<std::filesystem::path> folderList(const char *name, const char *fallback) {
    std::vector<std::filesystem::path> dirs;
    const char *value = std::getenv(name);
    std::stringstream stream(value && *value ? value : fallback);
    std::string item;
    while (std::getline(stream, item, ':'))
        if (!item.empty() && item.front() == '/') dirs.emplace_back(item);
    return dirs;
}

std::vector<std::filesystem::path> dataDirs() {
    return folderList("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
}

std::vector<std::filesystem::path> configDirs() {
    return folderList("XDG_CONFIG_DIRS", "/etc/xdg");
}

}  // namespace

std::vector<std::filesystem::path> DesktopEntries::applicationFolders() {
    std::vector<std::filesystem::path> folders{xdg::dataHome() / "applications"};
    for (const auto &dir : dataDirs()) folders.push_back(dir / "applications");
    return folders;
}

std::optional<DesktopEntry> DesktopEntries::read(const std::filesystem::path &path) {
    const auto values = readGroup(path, "Desktop Entry");
    if (!values) return std::nullopt;
    const auto value = [&](const char *key) {
        const auto found = values->find(key);
        return found == values->end() ? std::string() : found->second;
    };
    if (value("Type") != "Application" || value("Hidden") == "true" || value("Exec").empty()) return std::nullopt;
    return DesktopEntry{path.filename().string(), path, value("Exec"), splitList(value("MimeType"))};
}

std::optional<DesktopEntry> DesktopEntries::find(std::string_view id) {
    // An identifier is one file name: nothing that could name another folder.
    if (id.empty() || id.find('/') != std::string_view::npos || id == "." || id == "..") return std::nullopt;
    for (const auto &folder : applicationFolders()) {
        std::error_code error;
        const auto path = folder / std::string(id);
        if (!std::filesystem::is_regular_file(path, error)) continue;
        // The first folder that has the file decides, even when its entry is hidden.
        return read(path);
    }
    return std::nullopt;
}

std::vector<DesktopEntry> DesktopEntries::handlersOfScheme(std::string_view scheme) {
    const std::string mimeType = "x-scheme-handler/" + std::string(scheme);
    std::vector<DesktopEntry> handlers;
    std::set<std::string> seen;
    if (auto preferred = defaultHandler(mimeType)) {
        seen.insert(preferred->id);
        handlers.push_back(std::move(*preferred));
    }
    for (const auto &folder : applicationFolders()) {
        std::error_code error;
        std::vector<std::filesystem::path> files;
        for (auto it = std::filesystem::directory_iterator(folder, error);
             !error && it != std::filesystem::directory_iterator() && files.size() < kMaxEntriesPerFolder;
             it.increment(error)) {
            if (it->path().extension() == ".desktop") files.push_back(it->path());
        }
        std::sort(files.begin(), files.end());
        for (const auto &file : files) {
            // A file name seen in a more important folder shadows this one, handler or not.
            if (!seen.insert(file.filename().string()).second) continue;
            auto entry = read(file);
            if (!entry) continue;
            if (std::find(entry->mimeTypes.begin(), entry->mimeTypes.end(), mimeType) != entry->mimeTypes.end())
                handlers.push_back(std::move(*entry));
        }
    }
    return handlers;
}

std::optional<DesktopEntry> DesktopEntries::defaultHandler(std::string_view mimeType) {
    std::vector<std::filesystem::path> lists{xdg::configHome() / "mimeapps.list"};
    for (const auto &dir : configDirs()) lists.push_back(dir / "mimeapps.list");
    lists.push_back(xdg::dataHome() / "applications" / "mimeapps.list");
    for (const auto &dir : dataDirs()) lists.push_back(dir / "applications" / "mimeapps.list");
    for (const auto &list : lists) {
        const auto values = readGroup(list, "Default Applications");
        if (!values) continue;
        const auto found = values->find(std::string(mimeType));
        if (found == values->end()) continue;
        for (const auto &id : splitList(found->second))
            if (auto entry = find(id)) return entry;
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> DesktopEntries::commandLine(std::string_view exec,
                                                                    const std::optional<std::string> &url) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false, quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < exec.size() &&
                       std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
                current += exec[++i];
            } else {
                current += c;
            }
            continue;
        }
        if (c == ' ' || c == '\t') {
            if (inArgument) arguments.push_back(std::move(current));
            current.clear();
            inArgument = false;
            continue;
        }
        inArgument = true;
        if (c == '"') {
            quoted = true;
        } else if (c == '%' && i + 1 < exec.size()) {
            const char code = exec[++i];
            if (code == '%') {
                current += '%';
            } else if (code == 'u' || code == 'U' || code == 'f' || code == 'F') {
                // A field code stands alone as an argument; the URL is one argument, whatever it holds.
                if (url)
                    current += *url;
                else if (current.empty())
                    inArgument = false;
            } else if (current.empty()) {
                inArgument = false;  // the other field codes (icon, name, location) are left out
            }
        } else {
            current += c;
        }
    }
    if (quoted) return std::nullopt;
    if (inArgument) arguments.push_back(std::move(current));
    if (arguments.empty()) return std::nullopt;
    return arguments;
}

}  // namespace hearthcore
