#include "MWFSEvents/src/Inotify.h"

#include <utility>

namespace mwfsevents {

EventFlags event_flags_from_inotify_mask(std::uint32_t mask) {
    static constexpr std::pair<std::uint32_t, EventFlags> kTable[] = {
        {IN_CREATE, kFSEventStreamEventFlagItemCreated},
        {IN_DELETE, kFSEventStreamEventFlagItemRemoved},
        // Both halves of a rename; the cookie pairs them.
        {IN_MOVED_FROM, kFSEventStreamEventFlagItemRenamed},
        {IN_MOVED_TO, kFSEventStreamEventFlagItemRenamed},
        // The watched item (or a directory above it) was moved.
        {IN_MOVE_SELF, kFSEventStreamEventFlagRootChanged},
        {IN_UNMOUNT, kFSEventStreamEventFlagUnmount},
        {IN_Q_OVERFLOW, kFSEventStreamEventFlagKernelDropped | kFSEventStreamEventFlagMustScanSubDirs},
        {IN_ISDIR, kFSEventStreamEventFlagItemIsDir},
    };
    EventFlags flags = kFSEventStreamEventFlagNone;
    for (const auto &[bit, flag] : kTable) {
        if ((mask & bit) != 0) flags |= flag;
    }
    return flags;
}

}  // namespace mwfsevents
