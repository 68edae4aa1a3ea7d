// A small record of the transport counters received, in a file of its own: the envelope writes it after every
// opened reply, before the reply is handed on, at a fraction of what a keychain write costs (the keychain holds the
// whole state, written once per block of sent counters). A write is in the file (and outlives the program) when it
// returns; sync() puts it on the disk, which the envelope does a moment later, outside any reply's way.
//
// The file holds two slots of kSlotBytes, written in turn in place, each with a sequence number, its text's length
// and a checksum: a write cut short by a system stop spoils at most the slot it was writing, and a read takes the
// whole slot of the higher sequence. The file is made with mode 0600 and never followed through a link.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Result.h"

namespace hearthcore {

class HEARTHCORE_EXPORT TransportReceiptsFile {
public:
    static constexpr std::size_t kSlotBytes = 2048;
    // The longest text a slot takes (its header and a line break take the rest).
    static constexpr std::size_t kMaxText = kSlotBytes - 96;

    explicit TransportReceiptsFile(std::filesystem::path file);
    ~TransportReceiptsFile();
    TransportReceiptsFile(const TransportReceiptsFile &) = delete;
    TransportReceiptsFile &operator=(const TransportReceiptsFile &) = delete;

    // Writes the text into the slot after the last one written (the folder is made when it is missing).
    Result<Unit> write(std::string_view text);
    // Puts what was written on the disk.
    Result<Unit> sync();
    // The text of the whole slot written last; nothing when there is none (no file, or no slot whole).
    std::optional<std::string> read();
    // Removes the file; the next write makes it anew.
    void remove();

private:
    bool openLocked();
    std::optional<std::pair<std::uint64_t, std::string>> readSlotLocked(int slot);

    const std::filesystem::path file_;
    std::mutex mutex_;
    int fd_ = -1;
    std::uint64_t sequence_ = 0;  // of the slot written last; 0: none
    bool failureLogged_ = false;  // a failing file is logged once
};

}  // namespace hearthcore
