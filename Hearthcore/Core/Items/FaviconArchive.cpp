#include "Hearthcore/Core/Items/FaviconArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace hearthcore::favicons {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kArchiveFolder = "favicons";

struct ZipCloser {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};

InstallOutcome failure(std::string detail) {
    return {InstallStatus::failed, std::move(detail)};
}

std::vector<std::string> components(std::string_view name) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        const auto end = name.find('/', start);
        const auto piece = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!piece.empty() && piece != ".") parts.emplace_back(piece);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

// Why an entry makes the whole archive unsafe to unpack, or nothing.
std::optional<std::string> refusal(zip_t *archive, zip_uint64_t index, std::string_view name) {
    if (name.empty()) return "an entry without a name";
    if (name.front() == '/') return "an absolute path: " + std::string(name);
    std::size_t start = 0;
    while (start <= name.size()) {
        const auto end = name.find('/', start);
        const auto piece = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (piece == "..") return "a path leaving the folder: " + std::string(name);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX) {
        const mode_t type = (attributes >> 16) & S_IFMT;
        if (type != 0 && type != S_IFREG && type != S_IFDIR) return "a link or special file: " + std::string(name);
    }
    return std::nullopt;
}

bool makeFolder(const fs::path &path) {
    if (::mkdir(path.c_str(), 0755) == 0) return true;
    struct stat st {};
    return errno == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates `relative` below `root` folder by folder, never following a link.
bool makeFolders(const fs::path &root, const std::vector<std::string> &relative, std::size_t count) {
    fs::path path = root;
    for (std::size_t i = 0; i < count; ++i) {
        path /= relative[i];
        if (!makeFolder(path)) return false;
    }
    return true;
}

// Why the archive's directory goes beyond the limits, or nothing. Only the sizes the directory records are
// checked here; extractFile holds every entry to its recorded size.
std::optional<std::string> beyondLimits(zip_t *archive, zip_int64_t count, const ArchiveLimits &limits) {
    if (count < 0) return std::string("cannot read the archive's directory: ") + zip_strerror(archive);
    if (static_cast<std::uint64_t>(count) > limits.maxEntries) {
        return "more than " + std::to_string(limits.maxEntries) + " entries";
    }
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
            !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE)) {
            return std::string("cannot read the archive's directory: ") + zip_strerror(archive);
        }
        const std::string_view name(st.name);
        if (name.empty() || name.back() == '/') continue;
        if (st.size > limits.maxEntryBytes) return "an entry larger than the limit: " + std::string(name);
        if (st.size > limits.ratioFloorBytes && st.size / std::max<zip_uint64_t>(st.comp_size, 1) > limits.maxRatio) {
            return "an entry packed more tightly than the limit: " + std::string(name);
        }
        const auto parts = components(name);
        if (parts.empty() || parts.front() != kArchiveFolder) continue;
        total += st.size;
        if (total > limits.maxTotalBytes) return "more unpacked bytes than the limit";
    }
    return std::nullopt;
}

std::optional<std::string> extractFile(zip_t *archive, zip_uint64_t index, zip_uint64_t size, const fs::path &target) {
    std::unique_ptr<zip_file_t, ZipFileCloser> source(zip_fopen_index(archive, index, 0));
    if (!source) return std::string("cannot read an entry: ") + zip_strerror(archive);
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return "cannot create " + target.string() + ": " + std::strerror(errno);
    std::vector<char> buffer(64 * 1024);
    zip_uint64_t total = 0;
    std::optional<std::string> error;
    for (;;) {
        const zip_int64_t n = zip_fread(source.get(), buffer.data(), buffer.size());
        if (n < 0) {
            error = std::string("cannot read an entry: ") + zip_file_strerror(source.get());
            break;
        }
        if (n == 0) break;
        total += static_cast<zip_uint64_t>(n);
        if (total > size) {
            error = "an entry longer than its recorded size";
            break;
        }
        for (zip_int64_t written = 0; written < n;) {
            const ssize_t w = ::write(fd, buffer.data() + written, static_cast<std::size_t>(n - written));
            if (w < 0) {
                if (errno == EINTR) continue;
                error = "cannot write " + target.string() + ": " + std::strerror(errno);
                break;
            }
            written += w;
        }
        if (error) break;
    }
    if (::close(fd) != 0 && !error) error = "cannot write " + target.string();
    if (!error && total != size) error = "an entry shorter than its recorded size";
    return error;
}

}  // namespace

InstallOutcome installArchive(const fs::path &zip, const fs::path &directory, const ArchiveLimits &limits) {
    int code = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(zip.c_str(), ZIP_RDONLY, &code));
    if (!archive) {
        if (code == ZIP_ER_NOENT) return {InstallStatus::archiveNotFound, "no archive at " + zip.string()};
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string detail = std::string("not a readable archive: ") + zip_error_strerror(&error);
        zip_error_fini(&error);
        return failure(std::move(detail));
    }

    const fs::path parent = directory.parent_path();
    std::string pattern = (parent / ".favicons-unpack-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return failure("cannot create a folder in " + parent.string());
    const fs::path staging(pattern);
    struct Cleanup {
        fs::path path;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } cleanup{staging};
    const fs::path unpacked = staging / kArchiveFolder;

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (auto reason = beyondLimits(archive.get(), count, limits)) return failure("refused: " + *reason);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        if (zip_stat_index(archive.get(), index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
            !(st.valid & ZIP_STAT_SIZE)) {
            return failure(std::string("cannot read the archive's directory: ") + zip_strerror(archive.get()));
        }
        const std::string_view name(st.name);
        if (auto reason = refusal(archive.get(), index, name)) return failure("refused: " + *reason);

        auto parts = components(name);
        if (parts.empty() || parts.front() != kArchiveFolder) continue;
        parts.erase(parts.begin());
        if (!makeFolder(unpacked)) return failure("cannot create " + unpacked.string());
        if (parts.empty()) continue;
        if (name.back() == '/') {
            if (!makeFolders(unpacked, parts, parts.size()))
                return failure("cannot create a folder for " + std::string(name));
            continue;
        }
        if (!makeFolders(unpacked, parts, parts.size() - 1))
            return failure("cannot create a folder for " + std::string(name));
        fs::path target = unpacked;
        for (const auto &part : parts) target /= part;
        if (auto error = extractFile(archive.get(), index, st.size, target)) return failure(std::move(*error));
    }
    archive.reset();

    struct stat st {};
    if (::lstat(unpacked.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return failure("the archive holds no \"favicons\" folder");
    }

    // Swap the new folder in; the old one goes into the staging folder and is removed with it.
    const fs::path previous = staging / "previous";
    bool hadPrevious = false;
    if (::lstat(directory.c_str(), &st) == 0) {
        if (::rename(directory.c_str(), previous.c_str()) != 0) {
            return failure("cannot move the old folder aside: " + std::string(std::strerror(errno)));
        }
        hadPrevious = true;
    }
    if (::rename(unpacked.c_str(), directory.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        if (hadPrevious) ::rename(previous.c_str(), directory.c_str());
        return failure("cannot move the new folder into place: " + reason);
    }
    return {InstallStatus::installed, {}};
}

}  // namespace hearthcore::favicons
