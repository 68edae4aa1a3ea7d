#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "MWFSEvents/MWFileSystemEventsService.h"
#include "MWFSEvents/src/Inotify.h"
#include "MWFSEvents/src/Paths.h"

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
void MWFileSystemEventsListenerDelegate::eventsLost(const std::string &) {}
void MWFileSystemEventsListenerDelegate::watchFailed(const std::string &, const std::error_code &) {}

MWFileSystemEventsService::~MWFileSystemEventsService() = default;

namespace {

using Clock = std::chrono::steady_clock;

bool is_symlink(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Whether `fd` is still open on the item that stands at `path`.
bool refers_to(int fd, const std::string &path) {
    struct stat held {
    }, there{};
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

void mw_dispatch(MWFileSystemEventsServiceImpl &service, const std::vector<Notification> &notes);

struct MWFileSystemEventsServiceImpl::State {
    // A descriptor held on a watched root, and where that root was when it was opened.
    struct Descriptor {
        int fd = -1;
        int openError = 0;  // why `fd` could not be opened
        std::string resolvedPath;
    };
    // What one inotify watch stands for: watched roots (their entries and themselves), the roots whose parent
    // directory it is (for their removal), the roots below a directory that is watched for being moved, and the
    // roots that do not exist yet and wait for their next missing component to appear here.
    struct Watch {
        std::vector<std::string> roots;
        std::vector<std::string> children;
        std::vector<std::string> below;
        std::vector<std::string> awaiting;
        std::string dir;  // what the watch was made on, as the path then stood
        bool empty() const { return roots.empty() && children.empty() && below.empty() && awaiting.empty(); }
    };
    // An event and the root it belongs to, on its way from the reading thread to the dispatching one; or, with
    // `failure` set, the news that the root could not be watched again.
    struct Queued {
        Event event;
        std::string root;
        std::error_code failure = {};
    };
    // How often one root is watched again on its way down to where it stands, when each directory on that way
    // has already appeared by the time its watch is in place.
    static constexpr int kMaximumWatchRounds = 64;

    State(MWFileSystemEventsServiceImpl &o, Options opts) : owner(o), options(std::move(opts)) {
        if (!options.inotifyInit) options.inotifyInit = [](int flags) { return inotify_init1(flags); };
        if (!options.addWatch) {
            options.addWatch = [](int fd, const char *path, std::uint32_t mask) {
                return inotify_add_watch(fd, path, mask);
            };
        }
        if (options.queueCapacity == 0) options.queueCapacity = 1;
    }

    MWFileSystemEventsServiceImpl &owner;
    Options options;

    mutable std::mutex mutex;  // guards the fields up to `wakeFd`
    std::map<std::string, std::vector<ListenerPtr>> listeners;
    std::map<std::string, Descriptor> fileDescriptors;
    // A path whose item is already watched under another path: key -> that other path.
    std::map<std::string, std::string> aliasOf;
    // Paths whose watches could not all be made; tried again when a listener is added for them.
    std::set<std::string> unwatched;
    // Per root that appeared: the entries already reported from its first listing, whose own creation event (made
    // after the root's watch was in place) is not reported a second time.
    std::map<std::string, std::set<std::string>> listed;
    // Roots watched as they stand (not waiting for their item): an appearance is reported only for a root that was
    // not, however many events lead to it.
    std::set<std::string> present;
    std::unordered_map<int, Watch> watches;
    int inotifyFd = -1;
    int wakeFd = -1;
    std::thread reader;
    std::thread dispatcher;

    std::mutex queueMutex;  // guards the fields below
    std::condition_variable queueChanged;
    std::deque<Queued> queue;
    std::set<std::string> lostRoots;
    std::map<std::string, std::error_code> failedRoots;
    Clock::time_point firstQueued{};
    bool stopping = false;
    bool overflowLogged = false;

    void log(const std::string &line) const {
        if (options.logger) {
            options.logger(line);
        } else {
            std::fprintf(stderr, "MWFSEvents: %s\n", line.c_str());
        }
    }

    // The members below run with `mutex` held.

    // A descriptor for following the item only: it can be neither read nor written.
    static Descriptor fileDescriptorAtPath(const std::string &path) {
        Descriptor d;
        d.fd = open(path.c_str(), O_PATH | O_CLOEXEC);
        if (d.fd >= 0) {
            d.resolvedPath = current_path_of_descriptor(d.fd).value_or(std::string());
        } else {
            d.openError = errno;
        }
        return d;
    }

    // Keeps the descriptor held on the item at `key`, or opens a new one when there is none or it is stale (the
    // item moved, was removed or replaced, or could not be opened). Returns why an item that is there could not be
    // held (no descriptors left, say); an item that is not there is no error.
    std::error_code refreshDescriptor(const std::string &key) {
        auto held = fileDescriptors.find(key);
        if (held != fileDescriptors.end() && refers_to(held->second.fd, key)) return {};
        if (held != fileDescriptors.end() && held->second.fd >= 0) close(held->second.fd);
        const Descriptor &now = fileDescriptors[key] = fileDescriptorAtPath(key);
        if (now.fd >= 0 || now.openError == ENOENT || now.openError == ENOTDIR) return {};
        const std::error_code error(now.openError, std::generic_category());
        log("cannot follow " + key + ": " + describe(error));
        return error;
    }

    std::error_code startEventThreads() {
        if (reader.joinable()) return {};
        inotifyFd = options.inotifyInit(IN_NONBLOCK | IN_CLOEXEC);
        const int initError = errno;
        wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (inotifyFd < 0 || wakeFd < 0) {
            const std::error_code error(inotifyFd < 0 ? initError : errno, std::generic_category());
            closeStreamDescriptors();
            log("cannot watch for file-system events: " + describe(error));
            return error;
        }
        reader = std::thread([this] { read(); });
        dispatcher = std::thread([this] { dispatch(); });
        return {};
    }

    void closeStreamDescriptors() {
        if (inotifyFd >= 0) close(inotifyFd);
        if (wakeFd >= 0) close(wakeFd);
        inotifyFd = wakeFd = -1;
    }

    static std::string describe(const std::error_code &error) {
        if (error.value() == ENOSPC) return "the limit on inotify watches was reached (" + error.message() + ")";
        if (error.value() == EMFILE || error.value() == ENFILE) {
            return "the limit on inotify instances or open files was reached (" + error.message() + ")";
        }
        return error.message();
    }

    // Adds a watch; on failure logs it and returns the error (ENOENT only when `quietIfMissing` is false).
    int addWatch(const std::string &dir, std::uint32_t mask, std::error_code &error, bool quietIfMissing = false) {
        const int wd = options.addWatch(inotifyFd, dir.c_str(), mask | IN_MASK_ADD);
        if (wd < 0) {
            const std::error_code failed(errno, std::generic_category());
            if (!(quietIfMissing && (failed.value() == ENOENT || failed.value() == ENOTDIR))) {
                log("cannot watch " + dir + ": " + describe(failed));
                if (!error) error = failed;
            }
        }
        return wd;
    }

    // Another root that is the same item as `key`, if any.
    std::optional<std::string> sameItemAs(const std::string &key) const {
        struct stat there {};
        if (stat(key.c_str(), &there) != 0) return std::nullopt;
        for (const auto &[other, held] : fileDescriptors) {
            if (other == key || aliasOf.count(other) != 0) continue;
            if (refers_to(held.fd, key)) return other;
        }
        return std::nullopt;
    }

    // Watches the root at `key` as it stands now: the item itself, its parent and every directory above; or,
    // when it does not exist, the nearest existing directory above it, until it appears. A root that cannot be
    // watched whole (no watches or descriptors left) is not watched at all, so that none of its events is reported
    // under a path it has left; the error is returned.
    std::error_code watchRoot(const std::string &key) {
        std::error_code error;
        unwatched.erase(key);
        if (auto same = sameItemAs(key)) {
            aliasOf[key] = *same;
            return error;
        }
        for (int round = 0;; ++round) {
            struct stat st {};
            if (lstat(key.c_str(), &st) == 0) {
                watchExisting(key, error);
                if (!error) present.insert(key);
                break;
            }
            forgetPresence(key);
            // What the new watch waits for may have appeared before the watch was in place: look again.
            if (!awaitRoot(key, error) || error || round == kMaximumWatchRounds) break;
            unwatchRoot(key);
        }
        if (error) {
            unwatchRoot(key);
            forgetPresence(key);
            unwatched.insert(key);
        }
        return error;
    }

    // The root is gone: what is listed of it is forgotten, and its next item is an appearance.
    void forgetPresence(const std::string &key) {
        present.erase(key);
        listed.erase(key);
    }

    void watchExisting(const std::string &key, std::error_code &error) {
        if (auto failed = refreshDescriptor(key)) {
            error = failed;
            return;
        }
        const std::string parent = deleting_last_path_component(key);
        if (!parent.empty() && parent != key) {
            const int wd = addWatch(parent, kParentWatchMask, error);
            if (wd >= 0) {
                watches[wd].children.push_back(key);
                if (parent != "/") watches[wd].below.push_back(key);
            }
        }
        // A move of any directory above the root moves the root too ("/" cannot move).
        for (std::string dir = deleting_last_path_component(parent); !dir.empty() && dir != "/";
             dir = deleting_last_path_component(dir)) {
            const int wd = addWatch(dir, kAncestorWatchMask, error);
            if (wd >= 0) watches[wd].below.push_back(key);
        }
        const int wd = addWatch(key, kRootWatchMask, error, true);
        if (wd >= 0) watches[wd].roots.push_back(key);
    }

    // Watches the nearest existing directory above `key` for the next component on the way to it. True when that
    // component is there by the time the watch is in place: its creation may have come before the watch.
    bool awaitRoot(const std::string &key, std::error_code &error) {
        for (std::string dir = deleting_last_path_component(key); !dir.empty();
             dir = deleting_last_path_component(dir)) {
            const int wd = addWatch(dir, kAwaitWatchMask, error, true);
            if (wd >= 0) {
                watches[wd].awaiting.push_back(key);
                watches[wd].dir = dir;
                const std::string rest = key.substr(dir == "/" ? 1 : dir.size() + 1);
                const std::string next = append_path_component(dir, rest.substr(0, rest.find('/')));
                struct stat st {};
                return lstat(next.c_str(), &st) == 0;
            }
            if (error || dir == "/") return false;
        }
        return false;
    }

    // Forgets every watch made for `key`, removing those that nobody needs any more.
    void unwatchRoot(const std::string &key) {
        aliasOf.erase(key);
        for (auto it = watches.begin(); it != watches.end();) {
            Watch &w = it->second;
            for (auto *list : {&w.roots, &w.children, &w.below, &w.awaiting}) std::erase(*list, key);
            if (w.empty()) {
                inotify_rm_watch(inotifyFd, it->first);
                it = watches.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Watches `key` afresh, and the paths that were the same item as it, since that may have changed. Returns
    // why `key` could not be watched.
    std::error_code rewatchRoot(const std::string &key) {
        std::vector<std::string> aliases;
        for (const auto &[alias, canonical] : aliasOf) {
            if (canonical == key) aliases.push_back(alias);
        }
        unwatchRoot(key);
        for (const auto &alias : aliases) unwatchRoot(alias);
        const std::error_code error = watchRoot(key);
        for (const auto &alias : aliases) watchRoot(alias);
        return error;
    }

    // Watches a root that went away or waited afresh and, when it stands there now, reports its appearance and
    // what it already holds, whose own creation may have come before its watch. `first` is where the events of
    // the record being translated begin in `out`.
    void rewatchAndReport(const std::string &root, std::vector<Queued> &out, std::size_t first) {
        const bool wasPresent = present.count(root) != 0;
        if (const std::error_code error = rewatchRoot(root)) {
            Queued failed;
            failed.root = root;
            failed.failure = error;
            out.push_back(std::move(failed));
            return;
        }
        if (unwatched.count(root) != 0 || aliasOf.count(root) != 0 || wasPresent) return;
        struct stat st {};
        if (present.count(root) == 0 || lstat(root.c_str(), &st) != 0) return;  // still on its way
        const auto same = [&](const Queued &q) { return q.event.path == root && !q.failure; };
        const auto begin = out.begin() + static_cast<std::ptrdiff_t>(first);
        // Already there when the directory it appeared in is a watched root itself; a removal reported just
        // before is followed by the new item.
        if (std::find_if(begin, out.end(), [&](const Queued &q) {
                return same(q) && (q.event.flags & kFSEventStreamEventFlagItemCreated) != 0;
            }) == out.end()) {
            out.push_back({{root, kFSEventStreamEventFlagItemCreated | kindOf(root), 0}, root});
        }
        if (!S_ISDIR(st.st_mode)) return;
        std::error_code ignored;
        auto &names = listed[root];
        for (const auto &entry : std::filesystem::directory_iterator(root, ignored)) {
            const std::string name = entry.path().filename().string();
            const std::string path = append_path_component(root, name);
            names.insert(name);
            out.push_back({{path, kFSEventStreamEventFlagItemCreated | kindOf(path), 0}, root});
        }
    }

    // Whether the creation of `entry` in `root` was reported already from the root's first listing; a removal
    // ends that, so that the next creation of the name is reported again.
    bool alreadyListed(const std::string &root, const std::string &entry, std::uint32_t mask) {
        const auto names = listed.find(root);
        if (names == listed.end()) return false;
        const bool found = names->second.erase(entry) != 0;
        if (names->second.empty()) listed.erase(names);
        return found && (mask & (IN_CREATE | IN_MOVED_TO)) != 0;
    }

    // The root at `path` is gone: the descriptor held on it has nothing left to follow.
    void forgetDescriptor(const std::string &path) {
        const auto held = fileDescriptors.find(path);
        if (held == fileDescriptors.end()) return;
        if (held->second.fd >= 0) close(held->second.fd);
        fileDescriptors.erase(held);
    }

    // Every watched path that is not another path's item, each of which gets a loss notice of its own.
    std::vector<std::string> distinctRoots() const {
        std::vector<std::string> out;
        for (const auto &entry : listeners) {
            if (aliasOf.count(entry.first) == 0) out.push_back(entry.first);
        }
        return out;
    }

    static EventFlags kindOf(const std::string &path) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) return kFSEventStreamEventFlagNone;
        if (S_ISDIR(st.st_mode)) return kFSEventStreamEventFlagItemIsDir;
        if (S_ISLNK(st.st_mode)) return kFSEventStreamEventFlagItemIsSymlink;
        return kFSEventStreamEventFlagItemIsFile;
    }

    // Turns raw inotify records into queued events.
    void translate(const char *data, std::size_t size, std::vector<Queued> &out) {
        for (std::size_t offset = 0; offset + sizeof(inotify_event) <= size;) {
            inotify_event record;
            std::memcpy(&record, data + offset, sizeof record);
            const char *name = data + offset + sizeof(inotify_event);
            offset += sizeof(inotify_event) + record.len;
            if ((record.mask & IN_Q_OVERFLOW) != 0) {
                log("the kernel's event queue overflowed; events were lost");
                const EventFlags lost = event_flags_from_inotify_mask(IN_Q_OVERFLOW);
                for (const auto &root : distinctRoots()) out.push_back({{root, lost, 0}, root});
                continue;
            }
            const auto watch = watches.find(record.wd);
            if (watch == watches.end()) continue;  // a watch removed meanwhile
            if (record.len == 0 && (record.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0 &&
                !watch->second.awaiting.empty()) {
                // A directory that roots wait in went away or moved: they wait further up now.
                const std::vector<std::string> awaiting = watch->second.awaiting;
                for (const auto &root : awaiting) rewatchAndReport(root, out, out.size());
                if ((record.mask & IN_MOVE_SELF) == 0) continue;
            }
            const auto current = watches.find(record.wd);  // the roots that waited may have taken it away
            if (current == watches.end()) continue;
            const EventFlags flags = event_flags_from_inotify_mask(record.mask);
            if ((flags & ~kFSEventStreamEventFlagItemIsDir) == 0) continue;  // IN_IGNORED and the like
            const Watch w = current->second;                                 // the lists may change below
            if (record.len > 0) {
                const std::string entry(name, strnlen(name, record.len));
                const std::size_t first = out.size();
                for (const auto &root : w.roots) {
                    if (alreadyListed(root, entry, record.mask)) continue;
                    Event event{append_path_component(root, entry), flags, record.cookie,
                                (record.mask & IN_MOVED_TO) != 0};
                    if ((record.mask & IN_ISDIR) == 0) {
                        const bool arrived = (record.mask & (IN_CREATE | IN_MOVED_TO)) != 0;
                        event.flags |= arrived && is_symlink(event.path) ? kFSEventStreamEventFlagItemIsSymlink
                                                                         : kFSEventStreamEventFlagItemIsFile;
                    }
                    out.push_back({std::move(event), root});
                }
                if ((record.mask & IN_DELETE) != 0) {
                    for (const auto &root : w.children) {
                        if (last_path_component(root) != entry) continue;
                        forgetDescriptor(root);
                        forgetPresence(root);
                        // Already there when the parent directory is a watched root itself.
                        const auto same = [&](const Queued &q) { return q.event.path == root; };
                        if (!std::any_of(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(), same)) {
                            const EventFlags kind = (record.mask & IN_ISDIR) != 0 ? kFSEventStreamEventFlagItemIsDir
                                                                                  : kFSEventStreamEventFlagItemIsFile;
                            out.push_back({{root, flags | kind, 0}, root});
                        }
                        // From now on, wait for something to stand there again; it may be there already.
                        rewatchAndReport(root, out, first);
                    }
                }
                if ((record.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
                    const std::string arrived = append_path_component(w.dir, entry);
                    for (const auto &root : w.awaiting) {
                        // Only the next component on the way to the root matters.
                        if (root != arrived && root.rfind(arrived + "/", 0) != 0) continue;
                        rewatchAndReport(root, out, first);
                    }
                }
            } else {
                // The watched item itself (moved, or its file system unmounted), or a directory above roots moved.
                // (Its removal is seen in its parent directory.)
                if ((record.mask & IN_DELETE_SELF) == 0) {
                    for (const auto &root : w.roots) out.push_back({{root, flags, 0}, root});
                }
                if ((record.mask & IN_MOVE_SELF) != 0) {
                    for (const auto &root : w.below) out.push_back({{root, flags, 0}, root});
                }
            }
        }
    }

    // Reading thread (no lock held) ----------------------------------------------------------------------------

    void enqueue(std::vector<Queued> &events) {
        if (events.empty()) return;
        {
            std::lock_guard lock(queueMutex);
            for (auto &q : events) {
                if (queue.empty() && lostRoots.empty() && failedRoots.empty()) firstQueued = Clock::now();
                if (q.failure) {
                    failedRoots[q.root] = q.failure;
                    continue;
                }
                if (queue.size() >= options.queueCapacity) {
                    if (!overflowLogged) log("the listeners fell behind; events were lost");
                    overflowLogged = true;
                    lostRoots.insert(std::move(q.root));
                } else {
                    queue.push_back(std::move(q));
                }
            }
        }
        events.clear();
        queueChanged.notify_all();
    }

    void read() {
        alignas(inotify_event) char buffer[64 * 1024];
        std::vector<Queued> events;
        for (;;) {
            pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents != 0) return;  // asked to stop
            if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) return;
            for (;;) {
                const ssize_t n = ::read(inotifyFd, buffer, sizeof buffer);
                if (n <= 0) break;  // EAGAIN: nothing more for now
                {
                    std::lock_guard lock(mutex);
                    translate(buffer, static_cast<std::size_t>(n), events);
                }
                enqueue(events);
            }
        }
    }

    // Dispatching thread ---------------------------------------------------------------------------------------

    // Gathers events for the latency from the first one, then classifies and dispatches them as one batch.
    void dispatch() {
        std::unique_lock lock(queueMutex);
        for (;;) {
            queueChanged.wait(lock,
                              [&] { return stopping || !queue.empty() || !lostRoots.empty() || !failedRoots.empty(); });
            if (stopping) return;
            if (queueChanged.wait_until(lock, firstQueued + options.latency, [&] { return stopping; })) return;
            std::vector<Event> batch;
            batch.reserve(queue.size());
            for (auto &q : queue) batch.push_back(std::move(q.event));
            queue.clear();
            std::set<std::string> lost;
            lost.swap(lostRoots);
            std::map<std::string, std::error_code> failed;
            failed.swap(failedRoots);
            overflowLogged = false;
            lock.unlock();
            deliver(batch, lost);
            for (const auto &[root, error] : failed) owner.watchFailed(root, error);
            lock.lock();
        }
    }

    void deliver(const std::vector<Event> &batch, const std::set<std::string> &lost) {
        std::vector<Notification> notes = classify_events(batch);
        for (const auto &root : lost) {
            const Notification notice{Callback::eventsLost, root, {}};
            if (std::find(notes.begin(), notes.end(), notice) == notes.end()) notes.push_back(notice);
        }
        std::map<std::string, std::string> aliases;
        {
            std::lock_guard guard(mutex);
            aliases = aliasOf;
        }
        if (!aliases.empty()) notes = withAliases(notes, aliases);
        mw_dispatch(owner, notes);
    }

    // Each notification under a root is repeated, right after it, under every other path of the same item.
    static std::vector<Notification> withAliases(const std::vector<Notification> &notes,
                                                 const std::map<std::string, std::string> &aliases) {
        auto under = [](const std::string &path, const std::string &root) -> std::optional<std::string> {
            if (path == root) return std::string();
            if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                (path[root.size()] == '/' || root == "/")) {
                return path.substr(root == "/" ? 1 : root.size());
            }
            return std::nullopt;
        };
        std::vector<Notification> out;
        for (const auto &note : notes) {
            out.push_back(note);
            for (const auto &[alias, root] : aliases) {
                auto rest = under(note.path, root);
                if (!rest) continue;
                Notification copy = note;
                copy.path = alias + (root == "/" && !rest->empty() ? "/" : "") + *rest;
                if (auto newRest = under(note.newPath, root)) copy.newPath = alias + *newRest;
                out.push_back(std::move(copy));
            }
        }
        return out;
    }
};

MWFileSystemEventsServiceImpl::MWFileSystemEventsServiceImpl(std::chrono::milliseconds latency)
    : MWFileSystemEventsServiceImpl(Options{latency}) {}

MWFileSystemEventsServiceImpl::MWFileSystemEventsServiceImpl(Options options)
    : state_(std::make_unique<State>(*this, std::move(options))) {}

MWFileSystemEventsServiceImpl::~MWFileSystemEventsServiceImpl() {
    State &s = *state_;
    if (s.reader.joinable()) {
        const std::uint64_t one = 1;
        const ssize_t written = write(s.wakeFd, &one, sizeof one);
        (void)written;  // an eventfd write of 1 does not fail
        s.reader.join();
        {
            std::lock_guard lock(s.queueMutex);
            s.stopping = true;
        }
        s.queueChanged.notify_all();
        s.dispatcher.join();
    }
    s.closeStreamDescriptors();
    for (const auto &entry : s.fileDescriptors) {
        if (entry.second.fd >= 0) close(entry.second.fd);
    }
}

std::error_code MWFileSystemEventsServiceImpl::addListener(ListenerPtr listener, const std::string &path) {
    if (!listener) return {};
    const std::string key = standardize_path(path);
    State &s = *state_;
    std::lock_guard lock(s.mutex);
    const bool fresh = s.listeners.count(key) == 0;
    s.listeners[key].push_back(std::move(listener));
    if (auto error = s.startEventThreads()) {
        s.unwatched.insert(key);
        return error;
    }
    // Only what this path needs is added: the watches of other paths stay as they are, so none of their events
    // is missed.
    if (fresh || s.unwatched.count(key) != 0) return s.watchRoot(key);
    s.refreshDescriptor(key);
    return {};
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
    std::error_code failure;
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
        failure = s.rewatchRoot(path);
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
    if (failure) watchFailed(path, failure);
}

void MWFileSystemEventsServiceImpl::eventsLost(const std::string &path) {
    call_each(listenersForpath(path), [&](auto &l) { l.eventsLost(path); });
}

void MWFileSystemEventsServiceImpl::watchFailed(const std::string &path, const std::error_code &error) {
    std::optional<std::vector<ListenerPtr>> listeners;
    {
        std::lock_guard lock(state_->mutex);
        if (auto entry = state_->listeners.find(path); entry != state_->listeners.end()) listeners = entry->second;
    }
    call_each(listeners, [&](auto &l) { l.watchFailed(path, error); });
}

void mw_callback(MWFileSystemEventsServiceImpl &service, std::span<const Event> batch) {
    mw_dispatch(service, classify_events(batch));
}

void mw_dispatch(MWFileSystemEventsServiceImpl &service, const std::vector<Notification> &notes) {
    for (const Notification &n : notes) {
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
            case Callback::eventsLost:
                service.eventsLost(n.path);
                break;
        }
    }
}

}  // namespace mwfsevents
