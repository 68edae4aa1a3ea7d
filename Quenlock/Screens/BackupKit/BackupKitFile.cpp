#include "Quenlock/Screens/BackupKit/BackupKitFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Platform/XdgPaths.h"

namespace quenlock {

namespace fs = std::filesystem;

namespace {

// The root as a folder of this user's alone, made when missing.
bool usableRoot(const fs::path &root, std::string &error) {
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "the private runtime folder cannot be made: " + std::string(std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        error = "the private runtime folder is not this user's alone";
        return false;
    }
    return true;
}

bool isKitFolder(const fs::directory_entry &entry) {
    const std::string name = entry.path().filename().string();
    std::error_code ec;
    return std::string_view(name).starts_with(BackupKitFile::kFolderPrefix) && entry.is_directory(ec) &&
           !entry.is_symlink(ec);
}

}  // namespace

std::optional<fs::path> backupKitRoot() {
    const auto runtime = hearthcore::xdg::runtimeDirectory();
    if (!runtime) return std::nullopt;
    return *runtime / "quenlock";
}

std::shared_ptr<BackupKitFile> BackupKitFile::write(const fs::path &root, const std::function<bool(QIODevice &)> &write,
                                                    std::string &error) {
    if (!usableRoot(root, error)) return nullptr;
    std::string pattern = (root / (std::string(kFolderPrefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        error = "no folder for the backup kit: " + std::string(std::strerror(errno));
        return nullptr;
    }
    const fs::path folder(pattern);
    // From here on the object removes whatever is left when the write fails.
    std::shared_ptr<BackupKitFile> kit(new BackupKitFile(folder / kFileName));
    QSaveFile file(QString::fromStdString(kit->path_.string()));
    if (!file.open(QIODevice::WriteOnly)) {
        error = "the backup kit cannot be written: " + file.errorString().toStdString();
        return nullptr;
    }
    // The temporary file the save file writes is the one that takes the kit's name.
    if (::fchmod(file.handle(), 0600) != 0) {
        error = "the backup kit cannot be made private: " + std::string(std::strerror(errno));
        file.cancelWriting();
        return nullptr;
    }
    if (!write(file)) {
        error = "the backup kit's page cannot be made";
        file.cancelWriting();
        return nullptr;
    }
    if (!file.commit()) {
        error = "the backup kit cannot be written: " + file.errorString().toStdString();
        return nullptr;
    }
    return kit;
}

BackupKitFile::~BackupKitFile() {
    remove();
}

bool BackupKitFile::remove() {
    if (removed_) return false;
    removed_ = true;
    std::error_code ec;
    const bool removed = fs::remove(path_, ec);
    // The folder goes with it, with anything a failed write left in it.
    fs::remove_all(path_.parent_path(), ec);
    if (ec) QL_LOG_ERROR("the backup kit's folder could not be removed: {}", ec.message());
    return removed;
}

int sweepBackupKits(const fs::path &root) {
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (!isKitFolder(*it)) continue;
        std::error_code removal;
        fs::remove_all(it->path(), removal);
        if (removal) {
            QL_LOG_ERROR("a backup kit's folder could not be removed: {}", removal.message());
        } else {
            ++removed;
        }
    }
    if (removed > 0) QL_LOG_INFO("{} backup kits removed", removed);
    return removed;
}

}  // namespace quenlock
