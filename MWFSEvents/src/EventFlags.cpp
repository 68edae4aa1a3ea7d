#include "MWFSEvents/EventFlags.h"

#include <optional>
#include <unordered_map>
#include <utility>

#include "MWFSEvents/src/Paths.h"

namespace mwfsevents {
namespace {

bool has(EventFlags flags, EventFlags flag) {
    return (flags & flag) != 0;
}

void classify_rename(const std::string &oldPath, const Event &event, std::vector<Notification> &out) {
    const bool sameParent = deleting_last_path_component(oldPath) == deleting_last_path_component(event.path);
    if (has(event.flags, kFSEventStreamEventFlagItemIsFile)) {
        if (sameParent) {
            out.push_back({Callback::fileRenamed, oldPath, event.path});
        } else if (last_path_component(oldPath) == last_path_component(event.path)) {
            out.push_back({Callback::fileMoved, oldPath, event.path});
        }
        // A file that changes both its directory and its name is not reported.
    } else if (has(event.flags, kFSEventStreamEventFlagItemIsDir)) {
        // A directory that changes its parent is moved, whatever its new name.
        out.push_back({sameParent ? Callback::directoryRenamed : Callback::directoryMoved, oldPath, event.path});
    }
    // Anything else (a symbolic link, say) is not reported.
}

}  // namespace

std::vector<Notification> classify_events(std::span<const Event> batch) {
    // One slot per event, so that a lone origin half, known to be lone only at the end, keeps its place.
    std::vector<std::optional<Notification>> slots(batch.size());
    std::unordered_map<std::uint32_t, std::size_t> origins;  // cookie -> index of the origin half not yet paired
    auto added = [](const Event &e, bool isFile, bool isDir) -> std::optional<Notification> {
        if (isFile) return Notification{Callback::fileAdded, e.path, {}};
        if (isDir) return Notification{Callback::directoryAdded, e.path, {}};
        return std::nullopt;
    };
    auto removed = [](const Event &e, bool isFile, bool isDir) -> std::optional<Notification> {
        if (isFile) return Notification{Callback::fileRemoved, e.path, {}};
        if (isDir) return Notification{Callback::directoryRemoved, e.path, {}};
        return std::nullopt;
    };
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const Event &event = batch[i];
        const bool isFile = has(event.flags, kFSEventStreamEventFlagItemIsFile);
        const bool isDir = has(event.flags, kFSEventStreamEventFlagItemIsDir);
        if (has(event.flags, kFSEventStreamEventFlagMustScanSubDirs)) {
            slots[i] = Notification{Callback::eventsLost, event.path, {}};
        } else if (has(event.flags, kFSEventStreamEventFlagRootChanged)) {
            slots[i] = Notification{Callback::rootChanged, event.path, {}};
        } else if (has(event.flags, kFSEventStreamEventFlagItemRenamed)) {
            if (!event.isDestination) {
                if (event.cookie == 0 || !origins.try_emplace(event.cookie, i).second) {
                    slots[i] = removed(event, isFile, isDir);
                }
                continue;
            }
            auto origin = event.cookie == 0 ? origins.end() : origins.find(event.cookie);
            if (origin == origins.end()) {
                slots[i] = added(event, isFile, isDir);
                continue;
            }
            const std::string &oldPath = batch[origin->second].path;
            origins.erase(origin);
            std::vector<Notification> pair;
            classify_rename(oldPath, event, pair);
            if (!pair.empty()) slots[i] = pair.front();
        } else if (has(event.flags, kFSEventStreamEventFlagItemCreated)) {
            slots[i] = added(event, isFile, isDir);
        } else if (has(event.flags, kFSEventStreamEventFlagItemRemoved)) {
            slots[i] = removed(event, isFile, isDir);
        }
    }
    for (const auto &[cookie, index] : origins) {
        const Event &event = batch[index];
        slots[index] = removed(event, has(event.flags, kFSEventStreamEventFlagItemIsFile),
                               has(event.flags, kFSEventStreamEventFlagItemIsDir));
    }
    std::vector<Notification> out;
    for (auto &slot : slots) {
        if (slot) out.push_back(std::move(*slot));
    }
    return out;
}

const char *event_flag_to_string(EventFlags flag) {
    static constexpr std::pair<EventFlags, const char *> kNames[] = {
        {kFSEventStreamEventFlagItemCreated, "kFSEventStreamEventFlagItemCreated"},
        {kFSEventStreamEventFlagItemRemoved, "kFSEventStreamEventFlagItemRemoved"},
        {kFSEventStreamEventFlagItemInodeMetaMod, "kFSEventStreamEventFlagItemInodeMetaMod"},
        {kFSEventStreamEventFlagItemRenamed, "kFSEventStreamEventFlagItemRenamed"},
        {kFSEventStreamEventFlagItemModified, "kFSEventStreamEventFlagItemModified"},
        {kFSEventStreamEventFlagItemFinderInfoMod, "kFSEventStreamEventFlagItemFinderInfoMod"},
        {kFSEventStreamEventFlagItemChangeOwner, "kFSEventStreamEventFlagItemChangeOwner"},
        {kFSEventStreamEventFlagItemXattrMod, "kFSEventStreamEventFlagItemXattrMod"},
        {kFSEventStreamEventFlagItemIsFile, "kFSEventStreamEventFlagItemIsFile"},
        {kFSEventStreamEventFlagItemIsDir, "kFSEventStreamEventFlagItemIsDir"},
        {kFSEventStreamEventFlagItemIsSymlink, "kFSEventStreamEventFlagItemIsSymlink"},
        {kFSEventStreamEventFlagOwnEvent, "kFSEventStreamEventFlagOwnEvent"},
        {kFSEventStreamEventFlagItemIsHardlink, "kFSEventStreamEventFlagItemIsHardlink"},
        {kFSEventStreamEventFlagItemIsLastHardlink, "kFSEventStreamEventFlagItemIsLastHardlink"},
        {kFSEventStreamEventFlagRootChanged, "kFSEventStreamEventFlagRootChanged"},
    };
    for (const auto &[bit, name] : kNames) {
        if (has(flag, bit)) return name;
    }
    return "Unknown Flag";
}

}  // namespace mwfsevents
