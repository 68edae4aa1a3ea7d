// Per-path file-system event listeners. One service watches every path it has listeners for; it collects inotify
// events into batches (one batch per latency period) and calls the listeners of each event's path.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "MWFSEvents/EventFlags.h"
#include "MWFSEvents/Export.h"

namespace mwfsevents {

// A listener overrides the callbacks it wants; the others do nothing. Paths are as registered for the watched
// root and as found on disk for everything else.
class MWFSEVENTS_EXPORT MWFileSystemEventsListenerDelegate {
public:
    virtual ~MWFileSystemEventsListenerDelegate();

    virtual void fileAdded(const std::string &path);
    virtual void fileRemoved(const std::string &path);
    virtual void fileMoved(const std::string &oldPath, const std::string &newPath);
    virtual void fileRenamed(const std::string &oldPath, const std::string &newPath);
    virtual void directoryAdded(const std::string &path);
    virtual void directoryRemoved(const std::string &path);
    virtual void directoryMoved(const std::string &oldPath, const std::string &newPath);
    virtual void directoryRenamed(const std::string &oldPath, const std::string &newPath);
    // The watched root both changed its parent and its name.
    virtual void rootChanged(const std::string &oldPath, const std::string &newPath);
    // Events at or below `path` (a watched root) were lost because a queue overflowed; what is there now must be
    // scanned again.
    virtual void eventsLost(const std::string &path);
    // The watched root `path` could not be watched again after it changed (the system's limit on watches or open
    // files was reached, say): its events are not reported until a listener is added for it again.
    virtual void watchFailed(const std::string &path, const std::error_code &error);
};

using ListenerPtr = std::shared_ptr<MWFileSystemEventsListenerDelegate>;

class MWFSEVENTS_EXPORT MWFileSystemEventsService {
public:
    virtual ~MWFileSystemEventsService();

    // A failure to watch the path (the system's limit on watches or open files, say) is returned and logged; the
    // listener stays registered either way, and the path is not watched until a listener is added for it again.
    virtual std::error_code addListener(ListenerPtr listener, const std::string &path) = 0;
    virtual void removeListener(const ListenerPtr &listener) = 0;
    virtual void removeListener(const ListenerPtr &listener, const std::string &path) = 0;
};

// The service. Listeners are held strongly, per standardised path, in the order they were added (the same
// listener twice is called twice). An event reaches the listeners of its own path or, when that path has no
// entry, those of its parent directory; nothing higher. A path keeps its entry (and stays watched) after its last
// listener is removed. A path that does not exist yet is watched through the nearest directory above it until it
// appears; its appearance is reported as an addition, followed by an addition for each entry it already holds. A
// root that goes away waits in the same way for its next item. Two paths of one item share its watches: each event is
// classified once and reported under each path.
//
// One thread reads the kernel's events into a bounded queue; another gathers them into batches and calls the
// listeners, one after another. When either queue overflows, the listeners of each affected root get
// `eventsLost`. A listener that needs another thread hands the call on itself. Listeners may add and remove
// listeners from a callback. The service must not be destroyed from one of its own callbacks.
class MWFSEVENTS_EXPORT MWFileSystemEventsServiceImpl final : public MWFileSystemEventsService {
public:
    static constexpr std::chrono::milliseconds kDefaultLatency{3000};
    static constexpr std::size_t kDefaultQueueCapacity = 65536;

    struct Options {
        // How long events are gathered into one batch, from the first one, before they are classified.
        std::chrono::milliseconds latency = kDefaultLatency;
        // How many events may wait for the listeners; beyond that they are dropped and reported as lost.
        std::size_t queueCapacity = kDefaultQueueCapacity;
        // Receives the service's log lines (watch failures, lost events); none: standard error.
        std::function<void(const std::string &line)> logger;
        // The system calls that make the inotify instance and its watches; replaceable to simulate failures.
        std::function<int(int flags)> inotifyInit;
        std::function<int(int fd, const char *path, std::uint32_t mask)> addWatch;
    };

    explicit MWFileSystemEventsServiceImpl(std::chrono::milliseconds latency = kDefaultLatency);
    explicit MWFileSystemEventsServiceImpl(Options options);
    ~MWFileSystemEventsServiceImpl() override;
    MWFileSystemEventsServiceImpl(const MWFileSystemEventsServiceImpl &) = delete;
    MWFileSystemEventsServiceImpl &operator=(const MWFileSystemEventsServiceImpl &) = delete;

    std::error_code addListener(ListenerPtr listener, const std::string &path) override;
    void removeListener(const ListenerPtr &listener) override;
    void removeListener(const ListenerPtr &listener, const std::string &path) override;

    // Dispatch: each passes its arguments to the listeners of its path (for two paths: of the old path, else of
    // the new one).
    void fileAdded(const std::string &path);
    void fileRemoved(const std::string &path);
    void fileMoved(const std::string &oldPath, const std::string &newPath);
    void fileRenamed(const std::string &oldPath, const std::string &newPath);
    void directoryAdded(const std::string &path);
    void directoryRemoved(const std::string &path);
    void directoryMoved(const std::string &oldPath, const std::string &newPath);
    void directoryRenamed(const std::string &oldPath, const std::string &newPath);
    void eventsLost(const std::string &path);
    // Only the listeners stored under `path` exactly.
    void watchFailed(const std::string &path, const std::error_code &error);

    // The watched root registered as `path` has moved: finds where it is now through the descriptor held on it and
    // reports a move (same name), a rename (same parent) or, on the listeners, a root change (both differ).
    void rootChanged(const std::string &path);

    // The listeners stored under `path` exactly, else under its parent directory; none when neither has an entry.
    // An empty list counts as found.
    std::optional<std::vector<ListenerPtr>> listenersForpath(const std::string &path) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Classifies one batch (see classify_events) and dispatches it on `service`.
MWFSEVENTS_EXPORT void mw_callback(MWFileSystemEventsServiceImpl &service, std::span<const Event> batch);

}  // namespace mwfsevents
