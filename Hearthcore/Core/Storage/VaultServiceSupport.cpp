#include "Hearthcore/Core/Storage/VaultServiceSupport.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <system_error>

namespace hearthcore::vaultstore {

std::string newUuid() {
    std::array<std::uint8_t, 16> b{};
    arc4random_buf(b.data(), b.size());
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kHex[b[i] >> 4]);
        out.push_back(kHex[b[i] & 0x0F]);
    }
    return out;
}

std::string fileTimeStamp(Date date) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &tm);
    return text;
}

std::filesystem::path uniqueSiblingPath(const std::filesystem::path &path, std::string_view tag, Date date) {
    const std::string base = path.filename().string() + "." + std::string(tag) + "-" + fileTimeStamp(date);
    std::filesystem::path candidate = path.parent_path() / base;
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(candidate, ec)); ++n) {
        candidate = path.parent_path() / (base + "-" + std::to_string(n));
    }
    return candidate;
}

bool isDefinitelyNotADatabase(const std::filesystem::path &path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::is_regular_file(status)) return false;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size == 0) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    static constexpr char kHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                         'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    std::array<char, 16> head{};
    in.read(head.data(), head.size());
    if (in.gcount() == static_cast<std::streamsize>(head.size()) && std::equal(head.begin(), head.end(), kHeader)) {
        return false;
    }
    return size % 512 != 0;
}

StatFunction systemStat() {
    return [](const std::filesystem::path &path, struct ::stat &status) {
        return ::stat(path.c_str(), &status) == 0 ? 0 : errno;
    };
}

FileLook lookAtFile(const std::filesystem::path &path, const StatFunction &stat) {
    FileLook look;
    struct ::stat status {};
    const int error = stat(path, status);
    if (error == ENOENT) {
        look.state = FileLook::State::missing;
    } else if (error != 0) {
        look.state = FileLook::State::unknown;
        look.error = error;
    } else {
        look.state = status.st_size > 0 ? FileLook::State::present : FileLook::State::empty;
        look.device = status.st_dev;
        look.inode = status.st_ino;
    }
    return look;
}

int makePrivateFile(const std::filesystem::path &path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0) return errno;
    const int error = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

int makePrivateFolder(const std::filesystem::path &path) {
    if (::mkdir(path.c_str(), S_IRWXU) != 0 && errno != EEXIST) return errno;
    return ::chmod(path.c_str(), S_IRWXU) == 0 ? 0 : errno;
}

void KeptSecret::assign(std::string_view secret) {
    clear();
    if (secret.size() > capacity_) {
        buffer_ = std::make_unique<char[]>(secret.size());
        capacity_ = secret.size();
    }
    if (!secret.empty()) std::memcpy(buffer_.get(), secret.data(), secret.size());
    size_ = secret.size();
}

void KeptSecret::clear() {
    if (buffer_) ::explicit_bzero(buffer_.get(), capacity_);
    size_ = 0;
}

bool KeptSecret::equals(std::string_view secret) const {
    if (secret.size() != size_) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < size_; ++i) {
        difference |= static_cast<unsigned char>(buffer_[i] ^ secret[i]);
    }
    return difference == 0;
}

}  // namespace hearthcore::vaultstore
