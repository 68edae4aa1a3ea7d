// The printable backup kit on disk. It lives only in the app's private runtime folder ($XDG_RUNTIME_DIR/quenlock,
// the user's own, 0700, on the session's tmpfs): each kit in a folder of its own, kit-XXXXXX (made by mkdtemp,
// 0700), as NewDeviceKey.pdf (0600), written whole or not at all. The file object removes its file and folder
// when it is removed or destroyed; every kit folder left by an app that did not get to remove its own (a crash,
// a kill) is swept at the next start and at the end of the run.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QIODevice;

namespace quenlock {

// $XDG_RUNTIME_DIR/quenlock; none when XDG_RUNTIME_DIR is not set.
std::optional<std::filesystem::path> backupKitRoot();

class BackupKitFile {
public:
    static constexpr const char *kFileName = "NewDeviceKey.pdf";
    static constexpr const char *kFolderPrefix = "kit-";

    // Makes the root when missing (0700), refuses one that is not a folder of this user's alone, makes a kit
    // folder below it and writes the file through `write` (false: the writer failed). On failure nothing is left
    // behind and `error` says why.
    static std::shared_ptr<BackupKitFile> write(const std::filesystem::path &root,
                                                const std::function<bool(QIODevice &)> &write, std::string &error);

    BackupKitFile(const BackupKitFile &) = delete;
    BackupKitFile &operator=(const BackupKitFile &) = delete;
    ~BackupKitFile();

    const std::filesystem::path &path() const { return path_; }
    // Removes the file and its folder; true when the file was there and is gone.
    bool remove();

private:
    explicit BackupKitFile(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
    bool removed_ = false;
};

// Removes every kit folder below the root, with what it holds; the number removed.
int sweepBackupKits(const std::filesystem::path &root);

}  // namespace quenlock
