#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "Inotify.h"
#include "MWFSEvents/MWFileSystemEventsService.h"
#include "Paths.h"

namespace mwfsevents {

MWFileSystemEventsListenerDelegate::~MWFileSystemEventsListenerDelegate() = default;
void MWFileSystemEventsListenerDelegate::fileAdded(const std::string &) {}
void MWFileSystemEventsListenerDelegate::fileRemoved(const std::string &) {}
void MWFileSystemEventsListenerDelegate::fileMoved(const std::string &, const std::string &) {}
void MWFileSystemEventsListenerDelegate::fileRenamed(const std::string &, const std::string &) {}
void MWFileSystemEventsListenerDelegate::directoryAdded(const std::string &) {}
void MWFileSystemEventsListenerDelegate::directoryRemoved(const std::string &) {}
void MWFileSystemEventsListenerDelegate::directoryMoved(const std::string &, const std::string &) {}
void MWFileSystemEventsListenerDelegate::directoryRenamed(const std::string &, const std::string &) {}
void MWFileSystemEventsListenerDelegate::rootChanged(const std::string &, const std::string &) {}

MWFileSystemEventsService::~MWFileSystemEventsService() = default;

namespace {

using Clock = std::chrono::steady_clock;

bool is_symlink(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Whether `fd` is still open on the item that stands at `path`.
bool refers_to(int fd, const std::string &path) {
    struct stat held {}, there {};
    if (fd < 0 || fstat(fd, &held) != 0 || held.st_nlink == 0) return false;
    if (stat(path.c_str(), &there) != 0) return false;
    return held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

template <class Call>
void call_each(const std::optional<std::vector<ListenerPtr>> &listeners, Call call) {
    if (!listeners) return;
    for (const auto &listener : *listeners) call(*listener);
}

}  // namespace

struct MWFileSystemEventsServiceImpl::State {
    // A descriptor held on a watched root, and where that root was when it was opened.
    struct Descriptor {
        int fd = -1;
        std::string resolvedPath;
    };
    // What one inotify watch stands for: watched roots (their entries and themselves), the roots whose parent
    // directory it is (for their removal), and the roots below a directory that is watched for being moved.
    struct Watch {
        std::vector<std::string> roots;
        std::vector<std::string> children;
        std::vector<std::string> below;
    };

    State(MWFileSystemEventsServiceImpl &o, std::chrono::milliseconds l) : owner(o), latency(l) {}

    MWFileSystemEventsServiceImpl &owner;
    const std::chrono::milliseconds latency;

    mutable std::mutex mutex;
    std::map<std::string, std::vector<ListenerPtr>> listeners;
    std::map<std::string, Descriptor> fileDescriptors;
    std::unordered_map<int, Watch> watches;
    int inotifyFd = -1;
    int wakeFd = -1;
    std::thread thread;

    // The members below run with `mutex` held.

    // A descriptor for following the item only: it can be neither read nor written.
    static Descriptor fileDescriptorAtPath(const std::string &path) {
        Descriptor d;
        d.fd = open(path.c_str(), O_PATH | O_CLOEXEC);
        if (d.fd >= 0) d.resolvedPath = current_path_of_descriptor(d.fd).value_or(std::string());
        return d;
    }

    void resetEventStream() {
        cleanStream();
        setupStream();
    }

    void cleanStream() {
        for (const auto &entry : watches) inotify_rm_watch(inotifyFd, entry.first);
        watches.clear();
    }

    // Starts the event thread on first use, then watches every path that has an entry, as it stands now. A path
    // that cannot be watched yet is tried again at the next rebuild.
    void setupStream() {
        if (!startEventThread()) return;
        for (const auto &entry : listeners) watchRoot(entry.first);
    }

    bool startEventThread() {
        if (thread.joinable()) return true;
        inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (inotifyFd < 0 || wakeFd < 0) {
            closeStreamDescriptors();
            return false;
        }
        thread = std::thread([this] { run(); });
        return true;
    }

    void closeStreamDescriptors() {
        if (inotifyFd >= 0) close(inotifyFd);
        if (wakeFd >= 0) close(wakeFd);
        inotifyFd = wakeFd = -1;
    }

    void watchRoot(const std::string &path) {
        const std::string parent = deleting_last_path_component(path);
        if (!parent.empty() && parent != path) {
            const int wd = inotify_add_watch(inotifyFd, parent.c_str(), kParentWatchMask | IN_MASK_ADD);
            if (wd >= 0) {
                watches[wd].children.push_back(path);
                if (parent != "/") watches[wd].below.push_back(path);
            }
        }
        // A move of any directory above the root moves the root too ("/" cannot move).
        for (std::string dir = deleting_last_path_component(parent); !dir.empty() && dir != "/";
             dir = deleting_last_path_component(dir)) {
            const int wd = inotify_add_watch(inotifyFd, dir.c_str(), kAncestorWatchMask | IN_MASK_ADD);
            if (wd >= 0) watches[wd].below.push_back(path);
        }
        const int wd = inotify_add_watch(inotifyFd, path.c_str(), kRootWatchMask | IN_MASK_ADD);
        if (wd >= 0) watches[wd].roots.push_back(path);
    }

    // The root at `path` is gone: the descriptor held on it has nothing left to follow.
    void forgetDescriptor(const std::string &path) {
        const auto held = fileDescriptors.find(path);
        if (held == fileDescriptors.end()) return;
        if (held->second.fd >= 0) close(held->second.fd);
        fileDescriptors.erase(held);
    }

    // Turns raw inotify records into events of the batch.
    void translate(const char *data, std::size_t size, std::vector<Event> &out) {
        for (std::size_t offset = 0; offset + sizeof(inotify_event) <= size;) {
            inotify_event record;
            std::memcpy(&record, data + offset, sizeof record);
            const char *name = data + offset + sizeof(inotify_event);
            offset += sizeof(inotify_event) + record.len;
            // An overflowed queue has lost events; like every drop notice it reports nothing.
            if ((record.mask & IN_Q_OVERFLOW) != 0) continue;
            const auto watch = watches.find(record.wd);
            if (watch == watches.end()) continue;  // a watch from before the last rebuild
            const EventFlags flags = event_flags_from_inotify_mask(record.mask);
            if ((flags & ~kFSEventStreamEventFlagItemIsDir) == 0) continue;  // IN_IGNORED and the like
            if (record.len > 0) {
                const std::string entry(name, strnlen(name, record.len));
                const std::size_t first = out.size();
                for (const auto &root : watch->second.roots) {
                    Event event{append_path_component(root, entry), flags, record.cookie};
                    if ((record.mask & IN_ISDIR) == 0) {
                        const bool arrived = (record.mask & (IN_CREATE | IN_MOVED_TO)) != 0;
                        event.flags |= arrived && is_symlink(event.path) ? kFSEventStreamEventFlagItemIsSymlink
                                                                        : kFSEventStreamEventFlagItemIsFile;
                    }
                    out.push_back(std::move(event));
                }
                if ((record.mask & IN_DELETE) != 0) {
                    for (const auto &root : watch->second.children) {
                        if (last_path_component(root) != entry) continue;
                        forgetDescriptor(root);
                        // Already there when the parent directory is a watched root itself.
                        const auto same = [&](const Event &e) { return e.path == root; };
                        if (std::any_of(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(), same)) continue;
                        const EventFlags kind = (record.mask & IN_ISDIR) != 0 ? kFSEventStreamEventFlagItemIsDir
                                                                                : kFSEventStreamEventFlagItemIsFile;
                        out.push_back({root, flags | kind, 0});
                    }
                }
            } else {
                // The watched item itself (moved, or its file system unmounted), or a directory above roots moved.
                for (const auto &root : watch->second.roots) out.push_back({root, flags, 0});
                if ((record.mask & IN_MOVE_SELF) != 0) {
                    for (const auto &root : watch->second.below) out.push_back({root, flags, 0});
                }
            }
        }
    }

    // Event thread (no lock held) ------------------------------------------------------------------------------

    void readAvailable(std::vector<Event> &pending) {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = read(inotifyFd, buffer, sizeof buffer);
            if (n <= 0) return;  // EAGAIN: nothing more for now
            std::lock_guard lock(mutex);
            translate(buffer, static_cast<std::size_t>(n), pending);
        }
    }

    // Gathers events for `latency` from the first one, then classifies and dispatches them as one batch.
    void run() {
        std::vector<Event> pending;
        Clock::time_point deadline{};
        for (;;) {
            int timeout = -1;
            if (!pending.empty()) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
                timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
            }
            pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            if (poll(fds, 2, timeout) < 0 && errno != EINTR) return;
            if (fds[1].revents != 0) return;  // asked to stop
            if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) return;
            if ((fds[0].revents & POLLIN) != 0) {
                const bool wasEmpty = pending.empty();
                readAvailable(pending);
                if (wasEmpty && !pending.empty()) deadline = Clock::now() + latency;
            }
            if (!pending.empty() && Clock::now() >= deadline) {
                readAvailable(pending);  // whatever the kernel queued meanwhile, such as a rename's second half
                std::vector<Event> batch;
                batch.swap(pending);
                mw_callback(owner, batch);
            }
        }
    }
};

MWFileSystemEventsServiceImpl::MWFileSystemEventsServiceImpl(std::chrono::milliseconds latency)
    : state_(std::make_unique<State>(*this, latency)) {}

MWFileSystemEventsServiceImpl::~MWFileSystemEventsServiceImpl() {
    State &s = *state_;
    if (s.thread.joinable()) {
        const std::uint64_t one = 1;
        const ssize_t written = write(s.wakeFd, &one, sizeof one);
        (void)written;  // an eventfd write of 1 does not fail
        s.thread.join();
    }
    s.closeStreamDescriptors();
    for (const auto &entry : s.fileDescriptors) {
        if (entry.second.fd >= 0) close(entry.second.fd);
    }
}

void MWFileSystemEventsServiceImpl::addListener(ListenerPtr listener, const std::string &path) {
    if (!listener) return;
    const std::string key = standardize_path(path);
    State &s = *state_;
    std::lock_guard lock(s.mutex);
    s.listeners[key].push_back(std::move(listener));
    // A descriptor already held on the item at this path is kept; a stale one (the item moved, was removed or
    // replaced, or could not be opened) is replaced.
    auto held = s.fileDescriptors.find(key);
    if (held == s.fileDescriptors.end() || !refers_to(held->second.fd, key)) {
        if (held != s.fileDescriptors.end() && held->second.fd >= 0) close(held->second.fd);
        s.fileDescriptors[key] = State::fileDescriptorAtPath(key);
    }
    s.resetEventStream();
}

void MWFileSystemEventsServiceImpl::removeListener(const ListenerPtr &listener, const std::string &path) {
    State &s = *state_;
    std::lock_guard lock(s.mutex);
    const auto entry = s.listeners.find(standardize_path(path));
    if (entry == s.listeners.end()) return;
    std::erase(entry->second, listener);
}

void MWFileSystemEventsServiceImpl::removeListener(const ListenerPtr &listener) {
    std::vector<std::string> paths;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto &[path, list] : state_->listeners) {
            if (std::find(list.begin(), list.end(), listener) != list.end()) paths.push_back(path);
        }
    }
    for (const auto &path : paths) removeListener(listener, path);
}

std::optional<std::vector<ListenerPtr>> MWFileSystemEventsServiceImpl::listenersForpath(const std::string &path) const {
    std::lock_guard lock(state_->mutex);
    const auto &listeners = state_->listeners;
    if (auto exact = listeners.find(path); exact != listeners.end()) return exact->second;
    if (auto parent = listeners.find(deleting_last_path_component(path)); parent != listeners.end()) {
        return parent->second;
    }
    return std::nullopt;
}

void MWFileSystemEventsServiceImpl::fileAdded(const std::string &path) {
    call_each(listenersForpath(path), [&](auto &l) { l.fileAdded(path); });
}

void MWFileSystemEventsServiceImpl::fileRemoved(const std::string &path) {
    call_each(listenersForpath(path), [&](auto &l) { l.fileRemoved(path); });
}

void MWFileSystemEventsServiceImpl::directoryAdded(const std::string &path) {
    call_each(listenersForpath(path), [&](auto &l) { l.directoryAdded(path); });
}

void MWFileSystemEventsServiceImpl::directoryRemoved(const std::string &path) {
    call_each(listenersForpath(path), [&](auto &l) { l.directoryRemoved(path); });
}

namespace {
// The listeners of a move or rename: those of the old path, else those of the new one.
template <class Service>
std::optional<std::vector<ListenerPtr>> listeners_of_pair(const Service &service, const std::string &oldPath,
                                                          const std::string &newPath) {
    auto listeners = service.listenersForpath(oldPath);
    if (!listeners) listeners = service.listenersForpath(newPath);
    return listeners;
}
}  // namespace

void MWFileSystemEventsServiceImpl::fileMoved(const std::string &oldPath, const std::string &newPath) {
    call_each(listeners_of_pair(*this, oldPath, newPath), [&](auto &l) { l.fileMoved(oldPath, newPath); });
}

void MWFileSystemEventsServiceImpl::fileRenamed(const std::string &oldPath, const std::string &newPath) {
    call_each(listeners_of_pair(*this, oldPath, newPath), [&](auto &l) { l.fileRenamed(oldPath, newPath); });
}

void MWFileSystemEventsServiceImpl::directoryMoved(const std::string &oldPath, const std::string &newPath) {
    call_each(listeners_of_pair(*this, oldPath, newPath), [&](auto &l) { l.directoryMoved(oldPath, newPath); });
}

void MWFileSystemEventsServiceImpl::directoryRenamed(const std::string &oldPath, const std::string &newPath) {
    call_each(listeners_of_pair(*this, oldPath, newPath), [&](auto &l) { l.directoryRenamed(oldPath, newPath); });
}

void MWFileSystemEventsServiceImpl::rootChanged(const std::string &path) {
    State &s = *state_;
    std::string newPath;
    Callback report = Callback::rootChanged;
    {
        std::lock_guard lock(s.mutex);
        const auto held = s.fileDescriptors.find(path);
        if (held == s.fileDescriptors.end()) return;
        const auto now = current_path_of_descriptor(held->second.fd);
        if (!now) return;  // never opened, or removed: a removal is reported as such
        // Compare with where the root really was, so that a symbolic link in the registered path does not turn a
        // plain move into a change of both parent and name.
        const std::string was = held->second.resolvedPath.empty() ? path : held->second.resolvedPath;
        if (*now == was) return;  // back where it was
        newPath = *now;
        if (last_path_component(newPath) == last_path_component(was)) {
            report = Callback::directoryMoved;
        } else if (deleting_last_path_component(newPath) == deleting_last_path_component(was)) {
            report = Callback::directoryRenamed;
        } else {
            report = Callback::rootChanged;
        }
        close(held->second.fd);
        s.fileDescriptors.erase(held);
        // inotify watches follow the item, while listeners belong to the path: watch again what now stands at it.
        s.resetEventStream();
    }
    switch (report) {
        case Callback::directoryMoved:
            directoryMoved(path, newPath);
            break;
        case Callback::directoryRenamed:
            directoryRenamed(path, newPath);
            break;
        default:
            call_each(listeners_of_pair(*this, path, newPath), [&](auto &l) { l.rootChanged(path, newPath); });
            break;
    }
}

void mw_callback(MWFileSystemEventsServiceImpl &service, std::span<const Event> batch) {
    for (const Notification &n : classify_events(batch)) {
        switch (n.callback) {
            case Callback::fileAdded:
                service.fileAdded(n.path);
                break;
            case Callback::fileRemoved:
                service.fileRemoved(n.path);
                break;
            case Callback::fileMoved:
                service.fileMoved(n.path, n.newPath);
                break;
            case Callback::fileRenamed:
                service.fileRenamed(n.path, n.newPath);
                break;
            case Callback::directoryAdded:
                service.directoryAdded(n.path);
                break;
            case Callback::directoryRemoved:
                service.directoryRemoved(n.path);
                break;
            case Callback::directoryMoved:
                service.directoryMoved(n.path, n.newPath);
                break;
            case Callback::directoryRenamed:
                service.directoryRenamed(n.path, n.newPath);
                break;
            case Callback::rootChanged:
                service.rootChanged(n.path);
                break;
        }
    }
}

}  // namespace mwfsevents
