// Event flags and the classification of a batch of raw events into listener callbacks. Everything here is a pure
// function over its arguments; the service feeds it the batches its event thread collects.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "MWFSEvents/Export.h"

namespace mwfsevents {

using EventFlags = std::uint32_t;

// The flag words of an event, with the names and values the event stream has always used.
enum : EventFlags {
    kFSEventStreamEventFlagNone = 0x00000000,
    kFSEventStreamEventFlagMustScanSubDirs = 0x00000001,
    kFSEventStreamEventFlagUserDropped = 0x00000002,
    kFSEventStreamEventFlagKernelDropped = 0x00000004,
    kFSEventStreamEventFlagEventIdsWrapped = 0x00000008,
    kFSEventStreamEventFlagHistoryDone = 0x00000010,
    kFSEventStreamEventFlagRootChanged = 0x00000020,
    kFSEventStreamEventFlagMount = 0x00000040,
    kFSEventStreamEventFlagUnmount = 0x00000080,
    kFSEventStreamEventFlagItemCreated = 0x00000100,
    kFSEventStreamEventFlagItemRemoved = 0x00000200,
    kFSEventStreamEventFlagItemInodeMetaMod = 0x00000400,
    kFSEventStreamEventFlagItemRenamed = 0x00000800,
    kFSEventStreamEventFlagItemModified = 0x00001000,
    kFSEventStreamEventFlagItemFinderInfoMod = 0x00002000,
    kFSEventStreamEventFlagItemChangeOwner = 0x00004000,
    kFSEventStreamEventFlagItemXattrMod = 0x00008000,
    kFSEventStreamEventFlagItemIsFile = 0x00010000,
    kFSEventStreamEventFlagItemIsDir = 0x00020000,
    kFSEventStreamEventFlagItemIsSymlink = 0x00040000,
    kFSEventStreamEventFlagOwnEvent = 0x00080000,
    kFSEventStreamEventFlagItemIsHardlink = 0x00100000,
    kFSEventStreamEventFlagItemIsLastHardlink = 0x00200000,
};

// One raw event of a batch.
struct Event {
    std::string path;
    EventFlags flags = kFSEventStreamEventFlagNone;
    // Ties the two halves of a rename together (both carry the same non-zero value); 0 when there is none.
    std::uint32_t cookie = 0;
    // For a half of a rename: true for the half that names where the item went, false for where it was.
    bool isDestination = false;
};

// The callback an event turns into. `rootChanged` is the service's own root check for a watched root (one path);
// all others are the listener methods of the same name.
enum class Callback {
    fileAdded,
    fileRemoved,
    fileMoved,
    fileRenamed,
    directoryAdded,
    directoryRemoved,
    directoryMoved,
    directoryRenamed,
    rootChanged,
    // Events at or below the path were lost (a queue overflowed): the listener must scan it again.
    eventsLost,
};

struct Notification {
    Callback callback;
    std::string path;     // the path, or the old path of a move or rename
    std::string newPath;  // the new path of a move or rename; empty otherwise
    friend bool operator==(const Notification &, const Notification &) = default;
};

// Classifies a batch, in order. Per event the first of these wins: must scan subdirectories (events were lost),
// root changed, renamed, created, removed; all other flags report nothing. A rename is reported at its
// destination half, paired with the earlier event of the batch that carries the same cookie. A half without a
// partner in the batch is an item that came from, or went to, a place nobody watches: a lone destination is
// reported as added, a lone origin as removed, each at its own place in the order.
MWFSEVENTS_EXPORT std::vector<Notification> classify_events(std::span<const Event> batch);

// The name of the first flag set in `flag`, tested in a fixed order with root changed last; "Unknown Flag" when none.
MWFSEVENTS_EXPORT const char *event_flag_to_string(EventFlags flag);

}  // namespace mwfsevents
