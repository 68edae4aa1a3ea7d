// The transport under the process link: a Unix-domain stream socket in the user's runtime folder, the checks of
// the program at the other end, and frame reading and writing with a size limit.
//
// The socket lives at $XDG_RUNTIME_DIR/quenlock/<helper id>.sock: the folder is the user's own with mode 0700
// (an existing one that is a link, someone else's or open to others is refused), the socket has mode 0600, and
// the abstract namespace is never used. Each side checks the other before anything crosses: the peer's user id
// (SO_PEERCRED) must be ours and its executable (read through a pidfd that pins the process, /proc/PID/exe) one
// of the expected program files, compared by device and inode: a path is no proof, since a program of the user
// can put another file at the expected path in a mount namespace of its own.
//
// The helper keeps its memory, and with it its program file, from the other processes of its user (it is not
// dumpable), so the app knows its helper otherwise: the process at the other end of the socket in the user's
// own runtime folder, running as the user, that holds the instance lock of the user's vault (the kernel's lock
// table names its holder). Where the helper's program file can be read after all (by root), it must be the
// helper beside the app as well.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/SecretMemory.h"
#include "Hearthcore/Core/Platform/UniqueFd.h"

namespace hearthcore::link {

// The largest frame either side reads or writes unless told otherwise.
inline constexpr size_t kDefaultMaxFrameBytes = 64u << 20;
// How long the rest of a begun frame may take to arrive.
inline constexpr double kDefaultFrameSeconds = 30.0;

// The socket of `helperId` below `runtimeDirectory`, and below the user's own runtime folder (nothing when
// $XDG_RUNTIME_DIR is not set).
HEARTHCORE_EXPORT std::filesystem::path socketPath(const std::filesystem::path &runtimeDirectory,
                                                   std::string_view helperId);
HEARTHCORE_EXPORT std::optional<std::filesystem::path> defaultSocketPath(std::string_view helperId);
// The instance lock of the helper `helperId`, beside the vault in the user's data folder: whoever holds it owns
// that vault.
HEARTHCORE_EXPORT std::filesystem::path helperLockPath(std::string_view helperId);

// Who is at the other end of a connected socket.
struct HEARTHCORE_EXPORT PeerIdentity {
    pid_t pid = 0;
    uid_t uid = 0;
    std::filesystem::path executable;  // where /proc names it (for the log; not proof of anything)
    dev_t executableDevice = 0;        // the running program file itself
    ino_t executableInode = 0;
    // Why the program file could not be read (a peer that is not dumpable); empty when the three above are known.
    std::string executableUnreadable;
    std::shared_ptr<const UniqueFd> pidfd;  // pins the peer's process
};

// Reads the peer of `fd`; nothing, with the reason, when it cannot be told (for instance when the process is gone).
HEARTHCORE_EXPORT std::optional<PeerIdentity> readPeerIdentity(int fd, std::string &error);

// Nothing when the peer is admitted, else why it is refused.
using PeerCheck = std::function<std::optional<std::string>(const PeerIdentity &)>;
// Admits peers running as `uid` one of the program files `executables` (the same file by device and inode, as
// the files are at the time of the check).
HEARTHCORE_EXPORT PeerCheck peerRunning(uid_t uid, std::vector<std::filesystem::path> executables);
// The check each program makes of the other: our own user, and the companion program beside our executable
// (the app for the helper, the helper for the app).
HEARTHCORE_EXPORT PeerCheck companionPeerCheck();
// The app's check of its helper: a process of `uid` that holds the instance lock at `lockPath`, and, where its
// program file can be read, runs `helperProgram` (the same file by device and inode).
HEARTHCORE_EXPORT PeerCheck helperPeerCheck(std::filesystem::path lockPath, std::filesystem::path helperProgram,
                                            uid_t uid = ::getuid());

// Creates the socket's folder (0700, with its parents) or checks an existing one; false with the reason when
// it is not the user's own private folder.
HEARTHCORE_EXPORT bool preparePrivateFolder(const std::filesystem::path &folder, std::string &error);

// A listening socket at `path` (0600), replacing a stale socket nobody listens on; -1 with the reason when the
// folder is not private, the path is too long, or another listener answers there.
HEARTHCORE_EXPORT int listenAt(const std::filesystem::path &path, std::string &error);
// A socket connected to `path`; -1 with the reason.
HEARTHCORE_EXPORT int connectTo(const std::filesystem::path &path, std::string &error);

// Puts frames together from the bytes as they arrive: the memory held grows with the bytes received, never with
// the length a frame announces, and every buffer it lets go of is wiped (frames carry master passwords).
class HEARTHCORE_EXPORT FrameAssembler {
public:
    enum class Status { incomplete, frame, oversize, malformed };

    explicit FrameAssembler(size_t maxFrameBytes) : max_(maxFrameBytes) {}
    // Takes bytes of `data` up to the end of the current frame (`used` tells how many). `frame`: a whole frame is
    // ready for take(); `oversize`: its length is over the limit; `malformed`: its length is 0.
    Status feed(const char *data, size_t size, size_t &used);
    // Some bytes of a frame have arrived, and it is not complete.
    bool begun() const { return have_ > 0; }
    // How many more bytes the frame under way needs (of its length prefix first).
    size_t needed() const { return have_ < 4 ? 4 - have_ : announced_ - body_.size(); }
    // The completed frame's archive; the assembler starts on the next frame.
    SecretString take();
    // The memory the frame under way holds.
    size_t bufferedCapacity() const { return body_.capacity(); }

private:
    size_t max_;
    unsigned char prefix_[4] = {};
    size_t have_ = 0;  // bytes of the current frame so far, its prefix included
    size_t announced_ = 0;
    SecretString body_;
};

// Length-prefixed frames over one connected, blocking socket, for a simple peer of its own (tools and tests; the
// link's connections do their own non-blocking I/O). Writes from several threads are serialised; reads belong
// to one thread. Closing wakes a blocked reader.
class HEARTHCORE_EXPORT FrameChannel {
public:
    enum class ReadStatus { frame, closed, oversize, truncated, malformed, stalled };

    FrameChannel(int fd, size_t maxFrameBytes, double frameSeconds = kDefaultFrameSeconds);
    ~FrameChannel();
    FrameChannel(const FrameChannel &) = delete;
    FrameChannel &operator=(const FrameChannel &) = delete;

    int fd() const { return fd_; }
    size_t maxFrameBytes() const { return maxFrameBytes_; }
    // False when the frame is over the limit or the connection is gone.
    bool write(const std::string &archive);
    // The next frame's archive into `out`. A frame announced over the limit is not read (oversize); an end of
    // the stream inside a frame is truncated; a frame of length 0 is malformed; a frame whose rest does not come
    // within the frame time of its first byte is stalled. Waiting for a frame to begin has no limit.
    ReadStatus read(std::string &out);
    // Ends both directions; the reader then sees the end of the stream.
    void shutdown();

private:
    int fd_;
    size_t maxFrameBytes_;
    int frameMillis_;
    FrameAssembler assembler_;
    std::mutex writeMutex_;
    std::atomic<bool> shut_{false};
};

}  // namespace hearthcore::link
