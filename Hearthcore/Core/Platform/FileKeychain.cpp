#include "Hearthcore/Core/Platform/FileKeychain.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "Hearthcore/Core/Platform/StoredValueFiles.h"

namespace hearthcore {
namespace {

constexpr std::string_view kServicePrefix = "svc-";
constexpr std::string_view kAccountPrefix = "acct-";

// A missing file or folder means nothing was stored; a full or failing disk is an I/O error; everything else
// (no permission, a file where a folder belongs, a read-only file system) means the store cannot be used now.
KeychainStatus statusFromErrno(int error) {
    switch (error) {
        case 0:
            return KeychainStatus::success;
        case ENOENT:
            return KeychainStatus::itemNotFound;
        case ENOSPC:
        case EDQUOT:
        case EIO:
        case EFBIG:
            return KeychainStatus::ioError;
        default:
            return KeychainStatus::interactionNotAllowed;
    }
}

}  // namespace

FileKeychain::FileKeychain(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path FileKeychain::serviceFolder(const std::string &service) const {
    return folder_ / (std::string(kServicePrefix) + files::encodeName(service));
}

std::filesystem::path FileKeychain::itemFile(const std::string &service, const std::string &account) const {
    return serviceFolder(service) / (std::string(kAccountPrefix) + files::encodeName(account));
}

KeychainStatus FileKeychain::store(const std::string &service, const std::string &account,
                                   std::span<const std::uint8_t> secret) {
    int error = files::ensureFolder(folder_, true);
    if (error == 0) error = files::ensureFolder(serviceFolder(service), true);
    if (error == 0) error = files::replaceFile(itemFile(service, account), secret);
    // A folder that cannot be created is the store being unavailable, never "not found".
    if (error == ENOENT) return KeychainStatus::interactionNotAllowed;
    return statusFromErrno(error);
}

KeychainStatus FileKeychain::load(const std::string &service, const std::string &account, KeychainBytes &secret) {
    return statusFromErrno(files::readFile(itemFile(service, account), secret));
}

KeychainStatus FileKeychain::remove(const std::string &service, const std::string &account) {
    if (::unlink(itemFile(service, account).c_str()) != 0) return statusFromErrno(errno);
    return KeychainStatus::success;
}

KeychainStatus FileKeychain::removeAll(const std::string &service) {
    std::error_code ec;
    std::filesystem::directory_iterator it(serviceFolder(service), ec);
    if (ec) return statusFromErrno(ec.value());
    bool removedAny = false;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) return statusFromErrno(ec.value());
        const std::filesystem::path path = it->path();
        const std::string name = path.filename().string();
        // Temporary files left by an interrupted write hold secrets too.
        const bool item = name.starts_with(kAccountPrefix);
        if (!item && !name.starts_with(files::kTemporaryPrefix)) continue;
        if (::unlink(path.c_str()) != 0) {
            if (errno == ENOENT) continue;
            return statusFromErrno(errno);
        }
        removedAny = removedAny || item;
    }
    if (ec) return statusFromErrno(ec.value());
    return removedAny ? KeychainStatus::success : KeychainStatus::itemNotFound;
}

}  // namespace hearthcore
