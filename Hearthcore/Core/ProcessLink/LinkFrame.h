// The frames of the process link. On the socket each frame is a 4-byte big-endian length followed by that many
// bytes of one keyed archive: the frame's kind, request id and selector, and the archive of each argument or reply
// value as a text, so that the receiver decodes every position under its own classes. A reply may carry one
// position as compact rows (a list of search results, see SearchRows.h) instead: the archive names that
// position, its own archive text is empty, and the rows follow the archive after one zero byte, which no archive
// text holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/KeyedArchive.h"
#include "Hearthcore/Core/Foundation/SharedError.h"
#include "Hearthcore/Core/ProcessLink/LinkSchema.h"

namespace hearthcore::link {

using Values = std::vector<archive::Value>;

enum class FrameKind {
    call,     // a message with a reply: id, selector, arguments
    send,     // a one-way message: selector, arguments
    reply,    // values and an optional error, for the call with the same id
    refusal,  // the call with this id could not be read or was not admitted; no reply follows
};

struct HEARTHCORE_EXPORT Frame {
    FrameKind kind = FrameKind::call;
    int64_t id = 0;
    std::string selector;
    std::vector<std::string> parts;  // one archive per argument or reply value
    std::optional<LinkError> error;  // replies only
    std::string reason;              // refusals only
    // The position that crosses as compact rows, and those rows.
    std::optional<size_t> rowsPart;
    std::string rows;
};

// The frame's archive (without the length prefix), and back; nothing, with the reason in `error`, for bytes that
// hold no frame.
HEARTHCORE_EXPORT std::string encodeFrame(const Frame &frame);
// With `rows`, a frame's rows are not copied into it: `rows` is set to where they stand in `bytes`.
HEARTHCORE_EXPORT std::optional<Frame> decodeFrame(std::string_view bytes, std::string &error,
                                                   std::string_view *rows = nullptr);

// One archive per value.
HEARTHCORE_EXPORT std::vector<std::string> archiveParts(const Values &values);

// The values of `parts` decoded under `positions` and checked against them.
struct HEARTHCORE_EXPORT DecodedParts {
    Values values;
    std::string error;             // empty when every position was read and fits
    bool missingRequired = false;  // the only fault: a null where a value is required
    bool ok() const { return error.empty(); }
};
// `given` is a position already read as compact rows, which hold search results alone: its value is taken as it
// stands.
HEARTHCORE_EXPORT DecodedParts decodeParts(const std::vector<Position> &positions,
                                           const std::vector<std::string> &parts,
                                           std::optional<std::pair<size_t, archive::Value>> given = std::nullopt);

// Nothing when `values` fit `positions` (count, kinds and classes); otherwise why not.
HEARTHCORE_EXPORT std::optional<std::string> checkValues(const std::vector<Position> &positions, const Values &values,
                                                         bool *missingRequired = nullptr);

// Overwrites the text with zeros and empties it, keeping its buffer: frames carry master passwords, so the link
// wipes every frame and part it has finished with.
HEARTHCORE_EXPORT void wipe(std::string &bytes);
HEARTHCORE_EXPORT void wipe(std::vector<std::string> &parts);
// Wipes every text among the values (inside arrays and dictionaries too): the decoded arguments once their
// message has been served.
HEARTHCORE_EXPORT void wipeTexts(Values &values);

// A frame ready for the socket: the length prefix and the archive.
HEARTHCORE_EXPORT std::string withLengthPrefix(const std::string &archive);

}  // namespace hearthcore::link
