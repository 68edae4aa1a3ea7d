#include "Quenlock/Shell/DesktopEntry.h"

#include <QFile>
#include <QSaveFile>

#include "Hearthcore/Core/Foundation/Log.h"

namespace quenlock {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kShippedExec = "Exec=Quenlock %u";

bool safeWithoutQuotes(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
           c == '_' || c == '-' || c == '+' || c == ',';
}

std::optional<std::string> readFile(const fs::path &path) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // An entry is a few hundred bytes; anything far larger is not ours.
    const QByteArray bytes = file.read(64 * 1024);
    return bytes.toStdString();
}

}  // namespace

std::string shippedDesktopEntry() {
    QFile file(QStringLiteral(":/quenlock/quenlock.desktop"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

std::optional<std::string> desktopExecWord(const fs::path &program) {
    const std::string text = program.string();
    if (text.empty()) return std::nullopt;
    bool plain = true;
    for (const char c : text) {
        if (c == '\n' || c == '\r' || c == '\0') return std::nullopt;
        plain = plain && safeWithoutQuotes(c);
    }
    if (plain) return text;
    // Inside quotes '"', '`', '$' and '\' take a backslash; the value's own escaping then doubles every
    // backslash, and a literal '%' is written "%%".
    std::string word = "\"";
    for (const char c : text) {
        if (c == '"' || c == '`' || c == '$') {
            word += "\\\\";
        } else if (c == '\\') {
            word += "\\\\\\";
        } else if (c == '%') {
            word += '%';
        } else if (c == '\t') {
            word += "\\t";
            continue;
        }
        word += c;
    }
    return word + "\"";
}

std::optional<std::string> desktopEntryFor(const fs::path &program) {
    std::string entry = shippedDesktopEntry();
    const size_t at = entry.find(kShippedExec);
    const auto word = desktopExecWord(program);
    if (at == std::string::npos || !word) return std::nullopt;
    entry.replace(at, kShippedExec.size(), "Exec=" + *word + " %u");
    return entry;
}

DesktopEntryInstallation::Outcome DesktopEntryInstallation::install(std::string *error) const {
    const auto fail = [&](std::string reason) {
        QL_LOG_ERROR("desktop entry: {}", reason);
        if (error) *error = std::move(reason);
        return Outcome::failed;
    };
    const auto entry = desktopEntryFor(program);
    if (!entry) return fail("the program's path " + program.string() + " cannot stand in an Exec line");
    const fs::path path = applicationsFolder / kDesktopEntryName;
    if (readFile(path) == entry) return Outcome::unchanged;

    std::error_code ec;
    fs::create_directories(applicationsFolder, ec);
    QSaveFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(entry->data(), static_cast<qint64>(entry->size())) != static_cast<qint64>(entry->size()) ||
        !file.commit()) {
        return fail("cannot write " + path.string());
    }
    if (runner) {
        if (fs::exists(updateDesktopDatabase)) {
            const int status = runner->run(updateDesktopDatabase.string(), {"-q", applicationsFolder.string()});
            if (status != 0) QL_LOG_WARNING("update-desktop-database ended with status {}", status);
        } else {
            QL_LOG_INFO("desktop entry: {} is not installed", updateDesktopDatabase.string());
        }
        if (fs::exists(xdgMime)) {
            const int status = runner->run(xdgMime.string(), {"default", kDesktopEntryName, kLinkMimeType});
            if (status != 0) return fail("xdg-mime ended with status " + std::to_string(status));
        } else {
            QL_LOG_WARNING("desktop entry: {} is not installed, links are not registered", xdgMime.string());
        }
    }
    QL_LOG_INFO("desktop entry installed at {}", path.string());
    return Outcome::installed;
}

}  // namespace quenlock
