// Helpers shared by the vault store's sources; not part of the library's interface.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Hearthcore/Core/Foundation/DateHelpers.h"
#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore::vaultstore {

// stat(2) of a path: 0, or the errno of the failure.
using StatFunction = std::function<int(const std::filesystem::path &, struct ::stat &)>;
StatFunction systemStat();

// What a look at the database file found. Only a file that is reported as not existing (ENOENT) is missing;
// any other failure to look at it leaves its state unknown, and nothing may be created or replaced then.
struct FileLook {
    enum class State { missing, empty, present, unknown };
    State state = State::unknown;
    int error = 0;  // errno when unknown
    dev_t device = 0;
    ino_t inode = 0;

    bool isSameFile(const FileLook &other) const {
        return state == State::present && other.state == State::present && device == other.device &&
               inode == other.inode;
    }
};
FileLook lookAtFile(const std::filesystem::path &path, const StatFunction &stat);

// Creates the file when missing and gives it mode 0600 whatever the umask and whatever mode it had; 0, or the
// errno of the failure.
int makePrivateFile(const std::filesystem::path &path);
// Gives an existing folder mode 0700 (creating it with that mode when missing); 0, or the errno.
int makePrivateFolder(const std::filesystem::path &path);

// A copy of a secret in a buffer of its own that is overwritten before it is let go.
class HEARTHCORE_EXPORT KeptSecret {
public:
    KeptSecret() = default;
    ~KeptSecret() { clear(); }
    KeptSecret(const KeptSecret &) = delete;
    KeptSecret &operator=(const KeptSecret &) = delete;

    void assign(std::string_view secret);
    // Overwrites the bytes with zeros; the buffer stays allocated.
    void clear();
    bool equals(std::string_view secret) const;
    bool empty() const { return size_ == 0; }
    // The secret where it stands, for a call that copies it into a wiped buffer of its own.
    std::string_view view() const { return {buffer_.get(), size_}; }
    // The buffer, for the test that shows it is wiped.
    const char *data() const { return buffer_.get(); }
    std::size_t capacity() const { return capacity_; }

private:
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

// A new random identifier in upper-case canonical form (36 characters).
std::string newUuid();

// `date` in UTC as "YYYYMMDD-HHMMSS", for file names.
std::string fileTimeStamp(Date date);

// A path beside `path` named "<name>.<tag>-<time stamp>" that does not exist yet (a counter is added when
// needed).
std::filesystem::path uniqueSiblingPath(const std::filesystem::path &path, std::string_view tag, Date date);

// True only when the file at `path` cannot be a database under any key: it does not start with the header of
// a database without encryption and its size is not a whole number of pages (every database file, encrypted
// or not, is made of pages of at least 512 bytes). A file that could be an encrypted database is never taken
// for anything else.
bool isDefinitelyNotADatabase(const std::filesystem::path &path);

}  // namespace hearthcore::vaultstore
