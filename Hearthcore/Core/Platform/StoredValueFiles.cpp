#include "Hearthcore/Core/Platform/StoredValueFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "Hearthcore/Core/Foundation/SecretMemory.h"
#include "Hearthcore/Core/Platform/XdgPaths.h"

namespace hearthcore {
namespace {

std::mutex &hookMutex() {
    static std::mutex m;
    return m;
}

testing::ReplaceFaultHook &hookSlot() {
    static testing::ReplaceFaultHook hook;
    return hook;
}

bool runHook(const std::filesystem::path &temporary) {
    testing::ReplaceFaultHook hook;
    {
        std::lock_guard lock(hookMutex());
        hook = hookSlot();
    }
    return !hook || hook(temporary);
}

int writeAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

void syncFolder(const std::filesystem::path &folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::filesystem::path quenlockDataFolder() {
    return xdg::dataHome() / "Quenlock";
}

std::filesystem::path quenlockConfigFolder() {
    return xdg::configHome() / "Quenlock";
}

void testing::setReplaceFaultHook(ReplaceFaultHook hook) {
    std::lock_guard lock(hookMutex());
    hookSlot() = std::move(hook);
}

namespace files {

int ensureFolder(const std::filesystem::path &folder, bool enforceOwnerOnly) {
    std::filesystem::path current;
    for (const auto &part : folder) {
        current /= part;
        if (::mkdir(current.c_str(), 0700) == 0) {
            if (::chmod(current.c_str(), 0700) != 0) return errno;
            continue;
        }
        if (errno != EEXIST) return errno;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    if (enforceOwnerOnly && (st.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return errno;
    return 0;
}

int readFile(const std::filesystem::path &file, std::vector<std::uint8_t> &out) {
    wipeBytes(out.data(), out.size());
    out.clear();
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int error = errno;
        ::close(fd);
        return error;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    }
    // Read straight into the caller's block, never through a buffer of our own: the file may be a keychain item,
    // and a buffer left on a worker thread's stack would outlive the lock. A file that grew since it was looked
    // at moves to a larger block, the old one wiped before it goes; one byte more than its size tells its end.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            std::vector<std::uint8_t> larger(bytes.size() * 2);
            std::copy(bytes.begin(), bytes.end(), larger.begin());
            wipeBytes(bytes.data(), bytes.size());
            bytes.swap(larger);
        }
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            ::close(fd);
            wipeBytes(bytes.data(), bytes.size());
            return error;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    wipeBytes(bytes.data() + got, bytes.size() - got);
    bytes.resize(got);  // shrinking keeps the block
    out.swap(bytes);
    wipeBytes(bytes.data(), bytes.size());
    return 0;
}

int replaceFile(const std::filesystem::path &file, std::span<const std::uint8_t> bytes) {
    const std::filesystem::path folder = file.parent_path();
    std::string pattern = (folder / (std::string(kTemporaryPrefix) + file.filename().string() + "-XXXXXX")).string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    const std::filesystem::path temporary = pattern;
    int error = ::fchmod(fd, 0600) == 0 ? writeAll(fd, bytes) : errno;
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && !runHook(temporary)) return EINTR;  // stopped as by a crash: leave the temporary file
    if (error == 0 && ::rename(temporary.c_str(), file.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    syncFolder(folder);
    return 0;
}

std::string encodeName(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || c == '.';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

}  // namespace files
}  // namespace hearthcore
