// inotify masks as event flags.
#pragma once

#include <sys/inotify.h>

#include <cstdint>

#include "MWFSEvents/EventFlags.h"

namespace mwfsevents {

// What a watched root is watched for: its entries and being moved. Its removal is seen in its parent directory:
// the descriptor held on the root keeps the item alive, so IN_DELETE_SELF would only come once that is closed.
inline constexpr std::uint32_t kRootWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF;
// What the directory holding a watched root is watched for: the root's removal, and being moved.
inline constexpr std::uint32_t kParentWatchMask = IN_DELETE | IN_MOVE_SELF | IN_ONLYDIR;
// What the nearest existing directory above a root that does not exist yet is watched for: the next directory
// on the way to the root, or the root itself, appearing; and the directory itself going away or moving, after
// which the root waits somewhere further up.
inline constexpr std::uint32_t kAwaitWatchMask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// What a directory further up is watched for: being moved, which moves the root with it.
inline constexpr std::uint32_t kAncestorWatchMask = IN_MOVE_SELF | IN_ONLYDIR;

// The flags of an inotify mask. Whether an entry is a file or a symbolic link is not in the mask; the caller adds
// that flag.
EventFlags event_flags_from_inotify_mask(std::uint32_t mask);

}  // namespace mwfsevents
