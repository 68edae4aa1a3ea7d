// Attachment images: an image loaded once per address text and shared by every caller that asks for it. The
// bytes are fetched here and decoded through an image decoder that the user interface layer provides.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Foundation/Result.h"

namespace hearthcore {

// A decoded image, in whatever form the screens draw.
class HEARTHCORE_EXPORT AttachmentImage {
public:
    virtual ~AttachmentImage();
    virtual int width() const = 0;
    virtual int height() const = 0;
};

using AttachmentImagePtr = std::shared_ptr<const AttachmentImage>;

class HEARTHCORE_EXPORT ImageDecoder {
public:
    virtual ~ImageDecoder();
    // The image the bytes hold; nullptr when they hold none. Called on a background thread.
    virtual AttachmentImagePtr decodeImage(std::span<const uint8_t> bytes) const = 0;
};

// Reads a whole resource, synchronously on the calling thread.
class HEARTHCORE_EXPORT ResourceFetcher {
public:
    virtual ~ResourceFetcher();
    virtual Result<std::vector<uint8_t>> fetch(const std::string &url) = 0;
};

class HEARTHCORE_EXPORT AttachmentService {
public:
    virtual ~AttachmentService();

    // No future for an absent text. Otherwise the one future of that text, pending, fulfilled or failed; it
    // always completes, failing with generalError("Could not load favicon") when nothing could be loaded.
    virtual std::optional<Future<AttachmentImagePtr>> getImage(const std::optional<std::string> &url) = 0;
};

}  // namespace hearthcore
