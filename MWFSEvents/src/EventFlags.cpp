#include "MWFSEvents/EventFlags.h"

#include <unordered_map>
#include <utility>

#include "Paths.h"

namespace mwfsevents {
namespace {

bool has(EventFlags flags, EventFlags flag) { return (flags & flag) != 0; }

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
    std::vector<Notification> out;
    std::unordered_map<std::uint32_t, std::size_t> firstHalves;  // cookie -> index of the half seen first
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const Event &event = batch[i];
        const bool isFile = has(event.flags, kFSEventStreamEventFlagItemIsFile);
        const bool isDir = has(event.flags, kFSEventStreamEventFlagItemIsDir);
        if (has(event.flags, kFSEventStreamEventFlagRootChanged)) {
            out.push_back({Callback::rootChanged, event.path, {}});
        } else if (has(event.flags, kFSEventStreamEventFlagItemRenamed)) {
            if (event.cookie == 0) continue;
            auto [first, isFirst] = firstHalves.try_emplace(event.cookie, i);
            if (isFirst) continue;
            const std::string &oldPath = batch[first->second].path;
            firstHalves.erase(first);
            classify_rename(oldPath, event, out);
        } else if (has(event.flags, kFSEventStreamEventFlagItemCreated)) {
            if (isFile) out.push_back({Callback::fileAdded, event.path, {}});
            else if (isDir) out.push_back({Callback::directoryAdded, event.path, {}});
        } else if (has(event.flags, kFSEventStreamEventFlagItemRemoved)) {
            if (isFile) out.push_back({Callback::fileRemoved, event.path, {}});
            else if (isDir) out.push_back({Callback::directoryRemoved, event.path, {}});
        }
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
