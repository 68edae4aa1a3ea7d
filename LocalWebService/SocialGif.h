// The achievements' share animations: a small looping GIF89a for every achievement identifier, drawn here (a
// badge in the achievement's colour that pulses), written with uncompressed LZW codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace localservice {

// One frame: width × height palette indices.
struct GifFrame {
    std::vector<uint8_t> pixels;
};

// A looping animation of frames in a palette of at most 128 colours (RGB triples); `delay_cs` per frame in
// hundredths of a second.
std::string write_gif(int width, int height, const std::vector<uint8_t> &palette_rgb,
                      const std::vector<GifFrame> &frames, int delay_cs);

// The animation of the file name the share address ends in ("creditCardAddedMacOS.gif"); nothing for a name that
// is no achievement's.
std::optional<std::string> social_gif(const std::string &file_name);

}  // namespace localservice
