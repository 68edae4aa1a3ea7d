#include "Hearthcore/Core/WebService/TransportReceiptsFile.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "Hearthcore/Core/Foundation/Log.h"

namespace hearthcore {

namespace {

// A slot: "QLTR1 <sequence, 20 digits> <length, 4 digits> <checksum, 32 hex digits>\n<text>", then zero bytes.
constexpr std::string_view kMagic = "QLTR1 ";
constexpr std::size_t kSequenceDigits = 20;
constexpr std::size_t kLengthDigits = 4;
constexpr std::size_t kChecksumBytes = 16;
constexpr std::size_t kHeaderBytes = kMagic.size() + kSequenceDigits + 1 + kLengthDigits + 1 + 2 * kChecksumBytes + 1;
static_assert(kHeaderBytes + TransportReceiptsFile::kMaxText <= TransportReceiptsFile::kSlotBytes);

std::array<unsigned char, kChecksumBytes> checksum(std::uint64_t sequence, std::string_view text) {
    std::array<unsigned char, kChecksumBytes> out{};
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, out.size());
    unsigned char seq[8];
    for (int i = 0; i < 8; ++i) seq[i] = static_cast<unsigned char>(sequence >> (8 * i));
    crypto_generichash_update(&state, seq, sizeof seq);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(text.data()), text.size());
    crypto_generichash_final(&state, out.data(), out.size());
    return out;
}

void appendDigits(std::string &out, std::uint64_t value, std::size_t width) {
    std::string digits = std::to_string(value);
    out.append(width - std::min(width, digits.size()), '0').append(digits);
}

void appendHex(std::string &out, const std::array<unsigned char, kChecksumBytes> &bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned char c : bytes) out.append({kHex[c >> 4], kHex[c & 15]});
}

std::optional<std::uint64_t> digitsAt(std::string_view text, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    const char *begin = text.data() + at;
    const auto [end, error] = std::from_chars(begin, begin + width, value);
    if (error != std::errc() || end != begin + width) return std::nullopt;
    return value;
}

}  // namespace

TransportReceiptsFile::TransportReceiptsFile(std::filesystem::path file) : file_(std::move(file)) {}

TransportReceiptsFile::~TransportReceiptsFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool TransportReceiptsFile::openLocked() {
    if (fd_ >= 0) return true;
    fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0 && errno == ENOENT) {
        // The data folder is made with the vault; the first reply may come before it.
        std::error_code ec;
        std::filesystem::create_directories(file_.parent_path(), ec);
        if (!ec) std::filesystem::permissions(file_.parent_path(), std::filesystem::perms::owner_all, ec);
        fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    if (fd_ < 0) return false;
    // A file made here starts with no slot; one found is read for the sequence to go on from.
    sequence_ = 0;
    for (int slot = 0; slot < 2; ++slot) {
        if (auto found = readSlotLocked(slot)) sequence_ = std::max(sequence_, found->first);
    }
    return true;
}

std::optional<std::pair<std::uint64_t, std::string>> TransportReceiptsFile::readSlotLocked(int slot) {
    std::string bytes(kSlotBytes, '\0');
    const ssize_t n = ::pread(fd_, bytes.data(), bytes.size(), static_cast<off_t>(slot) * kSlotBytes);
    if (n != static_cast<ssize_t>(kSlotBytes) || bytes.compare(0, kMagic.size(), kMagic) != 0) return std::nullopt;
    const std::size_t lengthAt = kMagic.size() + kSequenceDigits + 1;
    const std::size_t checksumAt = lengthAt + kLengthDigits + 1;
    const auto sequence = digitsAt(bytes, kMagic.size(), kSequenceDigits);
    const auto length = digitsAt(bytes, lengthAt, kLengthDigits);
    if (!sequence || *sequence == 0 || !length || *length > kMaxText || bytes[kHeaderBytes - 1] != '\n')
        return std::nullopt;
    std::string text = bytes.substr(kHeaderBytes, *length);
    std::string expected;
    appendHex(expected, checksum(*sequence, text));
    if (bytes.compare(checksumAt, expected.size(), expected) != 0) return std::nullopt;
    return std::make_pair(*sequence, std::move(text));
}

Result<Unit> TransportReceiptsFile::write(std::string_view text) {
    if (text.size() > kMaxText) return SharedError::persistenceError(PersistenceError::persistFailed);
    std::lock_guard lock(mutex_);
    if (!openLocked()) {
        if (!failureLogged_) QL_LOG_WARNING("the transport receipts file cannot be opened: {}", std::strerror(errno));
        failureLogged_ = true;
        return SharedError::persistenceError(PersistenceError::persistFailed);
    }
    const std::uint64_t sequence = sequence_ + 1;
    std::string slot;
    slot.reserve(kSlotBytes);
    slot.append(kMagic);
    appendDigits(slot, sequence, kSequenceDigits);
    slot.push_back(' ');
    appendDigits(slot, text.size(), kLengthDigits);
    slot.push_back(' ');
    appendHex(slot, checksum(sequence, text));
    slot.push_back('\n');
    slot.append(text);
    slot.resize(kSlotBytes, '\0');
    // The slot other than the one written last, so that the last whole one survives a write cut short.
    const off_t at = static_cast<off_t>(sequence % 2) * kSlotBytes;
    if (::pwrite(fd_, slot.data(), slot.size(), at) != static_cast<ssize_t>(slot.size())) {
        if (!failureLogged_) QL_LOG_WARNING("the transport receipts could not be written: {}", std::strerror(errno));
        failureLogged_ = true;
        return SharedError::persistenceError(PersistenceError::persistFailed);
    }
    sequence_ = sequence;
    return Unit{};
}

Result<Unit> TransportReceiptsFile::sync() {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return Unit{};
    if (::fdatasync(fd_) != 0) {
        if (!failureLogged_) QL_LOG_WARNING("the transport receipts could not be synced: {}", std::strerror(errno));
        failureLogged_ = true;
        return SharedError::persistenceError(PersistenceError::persistFailed);
    }
    return Unit{};
}

std::optional<std::string> TransportReceiptsFile::read() {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) {
        struct stat st {};
        if (::lstat(file_.c_str(), &st) != 0) return std::nullopt;
        if (!openLocked()) return std::nullopt;
    }
    std::optional<std::pair<std::uint64_t, std::string>> best;
    for (int slot = 0; slot < 2; ++slot) {
        auto found = readSlotLocked(slot);
        if (found && (!best || found->first > best->first)) best = std::move(found);
    }
    if (!best) return std::nullopt;
    return std::move(best->second);
}

void TransportReceiptsFile::remove() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    sequence_ = 0;
    ::unlink(file_.c_str());
}

}  // namespace hearthcore
