// Classification of synthetic event batches and the flag names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MWFSEvents/EventFlags.h"

using namespace mwfsevents;

namespace {

constexpr EventFlags kRenamedFile = kFSEventStreamEventFlagItemRenamed | kFSEventStreamEventFlagItemIsFile;
constexpr EventFlags kRenamedDir = kFSEventStreamEventFlagItemRenamed | kFSEventStreamEventFlagItemIsDir;

struct BatchCase {
    const char *name;
    std::vector<Event> batch;
    std::vector<Notification> expected;
};

void expect_classified(const std::vector<BatchCase> &cases) {
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classify_events(c.batch), c.expected);
    }
}

}  // namespace

TEST(Classification, RenamesArePairedByCookie) {
    constexpr bool to = true;  // the destination half
    expect_classified({
        {"file renamed in place",
         {{"/w/a", kRenamedFile, 7}, {"/w/b", kRenamedFile, 7, to}},
         {{Callback::fileRenamed, "/w/a", "/w/b"}}},
        {"file moved under the same name",
         {{"/w/a", kRenamedFile, 7}, {"/x/a", kRenamedFile, 7, to}},
         {{Callback::fileMoved, "/w/a", "/x/a"}}},
        {"file moved under another name", {{"/w/a", kRenamedFile, 7}, {"/x/b", kRenamedFile, 7, to}}, {}},
        {"directory renamed in place",
         {{"/w/d", kRenamedDir, 3}, {"/w/e", kRenamedDir, 3, to}},
         {{Callback::directoryRenamed, "/w/d", "/w/e"}}},
        {"directory moved and renamed",
         {{"/w/d", kRenamedDir, 3}, {"/x/e", kRenamedDir, 3, to}},
         {{Callback::directoryMoved, "/w/d", "/x/e"}}},
        {"symbolic link",
         {{"/w/l", kFSEventStreamEventFlagItemRenamed, 4},
          {"/w/m", kFSEventStreamEventFlagItemRenamed | kFSEventStreamEventFlagItemIsSymlink, 4, to}},
         {}},
        // The event before a second half is not necessarily its first half.
        {"other events in between",
         {{"/w/c", kFSEventStreamEventFlagItemCreated | kFSEventStreamEventFlagItemIsFile, 0},
          {"/w/a", kRenamedFile, 1},
          {"/w/gone", kRenamedFile, 2},
          {"/w/b", kRenamedFile, 1, to}},
         {{Callback::fileAdded, "/w/c", ""},
          {Callback::fileRemoved, "/w/gone", ""},
          {Callback::fileRenamed, "/w/a", "/w/b"}}},
        {"interleaved pairs",
         {{"/w/a", kRenamedFile, 1},
          {"/w/d", kRenamedDir, 2},
          {"/w/b", kRenamedFile, 1, to},
          {"/x/d", kRenamedDir, 2, to}},
         {{Callback::fileRenamed, "/w/a", "/w/b"}, {Callback::directoryMoved, "/w/d", "/x/d"}}},
        {"a cookie used again after its pair",
         {{"/w/a", kRenamedFile, 5}, {"/w/b", kRenamedFile, 5, to}, {"/w/c", kRenamedFile, 5, to}},
         {{Callback::fileRenamed, "/w/a", "/w/b"}, {Callback::fileAdded, "/w/c", ""}}},
    });
}

TEST(Classification, ALoneHalfIsAnAdditionOrARemoval) {
    constexpr bool to = true;
    expect_classified({
        {"file moved in from outside", {{"/w/a", kRenamedFile, 7, to}}, {{Callback::fileAdded, "/w/a", ""}}},
        {"file moved out", {{"/w/a", kRenamedFile, 7}}, {{Callback::fileRemoved, "/w/a", ""}}},
        {"directory moved in", {{"/w/d", kRenamedDir, 3, to}}, {{Callback::directoryAdded, "/w/d", ""}}},
        {"directory moved out, then a file added",
         {{"/w/d", kRenamedDir, 3},
          {"/w/f", kFSEventStreamEventFlagItemCreated | kFSEventStreamEventFlagItemIsFile, 0}},
         {{Callback::directoryRemoved, "/w/d", ""}, {Callback::fileAdded, "/w/f", ""}}},
        {"halves without a cookie",
         {{"/w/a", kRenamedFile, 0}, {"/w/b", kRenamedFile, 0, to}},
         {{Callback::fileRemoved, "/w/a", ""}, {Callback::fileAdded, "/w/b", ""}}},
        {"a symbolic link moved in",
         {{"/w/l", kFSEventStreamEventFlagItemRenamed | kFSEventStreamEventFlagItemIsSymlink, 2, to}},
         {}},
    });
}

TEST(Classification, ALossNoticeAsksForAScan) {
    expect_classified({
        {"kernel queue overflowed",
         {{"/w", kFSEventStreamEventFlagMustScanSubDirs | kFSEventStreamEventFlagKernelDropped, 0}},
         {{Callback::eventsLost, "/w", ""}}},
        {"loss wins over everything else",
         {{"/w", kFSEventStreamEventFlagMustScanSubDirs | kFSEventStreamEventFlagRootChanged | kRenamedDir, 1}},
         {{Callback::eventsLost, "/w", ""}}},
    });
}

TEST(Classification, FirstOfRootChangedRenamedCreatedRemovedWins) {
    constexpr EventFlags file = kFSEventStreamEventFlagItemIsFile;
    constexpr EventFlags dir = kFSEventStreamEventFlagItemIsDir;
    constexpr EventFlags created = kFSEventStreamEventFlagItemCreated;
    constexpr EventFlags removed = kFSEventStreamEventFlagItemRemoved;
    expect_classified({
        {"created and removed", {{"/w/f", created | removed | file, 0}}, {{Callback::fileAdded, "/w/f", ""}}},
        {"root changed with everything else",
         {{"/w", kFSEventStreamEventFlagRootChanged | kRenamedDir | created | removed, 9}},
         {{Callback::rootChanged, "/w", ""}}},
        {"renamed before created",
         {{"/w/a", kRenamedFile | created, 6}, {"/w/b", kRenamedFile | created, 6, true}},
         {{Callback::fileRenamed, "/w/a", "/w/b"}}},
        {"directory added", {{"/w/d", created | dir, 0}}, {{Callback::directoryAdded, "/w/d", ""}}},
        {"file removed", {{"/w/f", removed | file, 0}}, {{Callback::fileRemoved, "/w/f", ""}}},
        {"directory removed", {{"/w/d", removed | dir, 0}}, {{Callback::directoryRemoved, "/w/d", ""}}},
        {"created, neither file nor directory", {{"/w/l", created | kFSEventStreamEventFlagItemIsSymlink, 0}}, {}},
        {"modified, metadata, owner, drops, unmount",
         {{"/w/f", kFSEventStreamEventFlagItemModified | file, 0},
          {"/w/f", kFSEventStreamEventFlagItemInodeMetaMod | kFSEventStreamEventFlagItemXattrMod | file, 0},
          {"/w/f", kFSEventStreamEventFlagItemChangeOwner | file, 0},
          {"", kFSEventStreamEventFlagUserDropped, 0},
          {"/w", kFSEventStreamEventFlagUnmount | dir, 0}},
         {}},
    });
}

TEST(Classification, EventFlagToString) {
    const std::vector<std::pair<EventFlags, std::string>> cases = {
        {0x900, "kFSEventStreamEventFlagItemCreated"},
        {0x10020, "kFSEventStreamEventFlagItemIsFile"},  // root changed is tested last
        {0x20, "kFSEventStreamEventFlagRootChanged"},
        {0x0, "Unknown Flag"},
        {0x1, "Unknown Flag"},
        {0x40 | 0x80, "Unknown Flag"},
        {0x200, "kFSEventStreamEventFlagItemRemoved"},
        {0xC00, "kFSEventStreamEventFlagItemInodeMetaMod"},
        {0x800, "kFSEventStreamEventFlagItemRenamed"},
        {0x1000, "kFSEventStreamEventFlagItemModified"},
        {0x2000, "kFSEventStreamEventFlagItemFinderInfoMod"},
        {0x4000, "kFSEventStreamEventFlagItemChangeOwner"},
        {0x8000, "kFSEventStreamEventFlagItemXattrMod"},
        {0x60000, "kFSEventStreamEventFlagItemIsDir"},
        {0x40000, "kFSEventStreamEventFlagItemIsSymlink"},
        {0x80000, "kFSEventStreamEventFlagOwnEvent"},
        {0x300000, "kFSEventStreamEventFlagItemIsHardlink"},
        {0x200000, "kFSEventStreamEventFlagItemIsLastHardlink"},
    };
    for (const auto &[flag, name] : cases) EXPECT_EQ(event_flag_to_string(flag), name) << std::hex << flag;
}
