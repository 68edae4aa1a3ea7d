// The system clipboard as the clipboard service sees it: one item of one or more representations, each a
// MIME type with its bytes. The desktop layer puts the real clipboard behind it; tests use a fake.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore {

// Plain UTF-8 text.
inline constexpr std::string_view kPasteboardTypeString = "text/plain";
// Marks a copied secret, so that clipboard managers neither show nor keep it; its value is
// kPasswordManagerHintSecret.
inline constexpr std::string_view kPasteboardTypePasswordManagerHint = "x-kde-passwordManagerHint";
inline constexpr std::string_view kPasswordManagerHintSecret = "secret";

struct PasteboardEntry {
    std::string type;
    std::vector<std::uint8_t> bytes;
};

class HEARTHCORE_EXPORT Pasteboard {
public:
    virtual ~Pasteboard();
    // Empties the pasteboard.
    virtual void clearContents() = 0;
    // Replaces what the pasteboard holds by one item with these representations; false when it was refused.
    virtual bool write(const std::vector<PasteboardEntry> &entries) = 0;
    // The bytes of the current item under `type`; nothing when it has no such representation.
    virtual std::optional<std::vector<std::uint8_t>> read(std::string_view type) const = 0;
};

}  // namespace hearthcore
