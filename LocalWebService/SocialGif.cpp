#include "LocalWebService/SocialGif.h"

#include <cmath>

#include "LocalWebService/Endpoints.h"

namespace localservice {

namespace {

void put16(std::string &out, int value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

}  // namespace

std::string write_gif(int width, int height, const std::vector<uint8_t> &palette_rgb,
                      const std::vector<GifFrame> &frames, int delay_cs) {
    // Minimum code size 7: codes are 8 bits wide, one byte each, as long as the table never grows past 255,
    // which a clear code every kRun pixels ensures.
    constexpr int kMinCodeSize = 7;
    constexpr int kClear = 1 << kMinCodeSize, kEnd = kClear + 1, kRun = 120;
    std::string out = "GIF89a";
    put16(out, width);
    put16(out, height);
    out.push_back(static_cast<char>(0xE6));  // global table of 128 colours, 7 bits of colour resolution
    out.push_back(0);
    out.push_back(0);
    for (int i = 0; i < 128 * 3; ++i)
        out.push_back(static_cast<char>(i < static_cast<int>(palette_rgb.size()) ? palette_rgb[i] : 0));
    out += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (const GifFrame &frame : frames) {
        out += std::string("\x21\xF9\x04\x04", 4);
        put16(out, delay_cs);
        out.push_back(0);
        out.push_back(0);
        out.push_back(0x2C);
        put16(out, 0);
        put16(out, 0);
        put16(out, width);
        put16(out, height);
        out.push_back(0);
        out.push_back(kMinCodeSize);
        std::string codes;
        codes.push_back(static_cast<char>(kClear));
        for (size_t i = 0; i < frame.pixels.size(); ++i) {
            if (i > 0 && i % kRun == 0) codes.push_back(static_cast<char>(kClear));
            codes.push_back(static_cast<char>(frame.pixels[i] & 0x7F));
        }
        codes.push_back(static_cast<char>(kEnd));
        for (size_t at = 0; at < codes.size(); at += 255) {
            const size_t length = std::min<size_t>(255, codes.size() - at);
            out.push_back(static_cast<char>(length));
            out.append(codes, at, length);
        }
        out.push_back(0);
    }
    out.push_back(0x3B);
    return out;
}

std::optional<std::string> social_gif(const std::string &file_name) {
    const std::string suffix = ".gif";
    if (file_name.size() <= suffix.size() || file_name.compare(file_name.size() - suffix.size(), suffix.size(), suffix))
        return std::nullopt;
    std::string id = file_name.substr(0, file_name.size() - suffix.size());
    if (id == "creditCardAddedMacOS") id = "creditCardAdded";
    if (id == "creditCardAdded" && file_name != "creditCardAddedMacOS.gif") return std::nullopt;
    uint32_t seed = 0;
    bool known = false;
    for (const std::string &candidate : achievement_ids()) {
        if (candidate != id) continue;
        known = true;
        for (char c : candidate) seed = seed * 31 + static_cast<unsigned char>(c);
    }
    if (!known) return std::nullopt;

    constexpr int kSide = 96, kFrames = 8;
    // Background, the badge's colour, its rim, and its white centre.
    const int hue = static_cast<int>(seed % 360);
    auto channel = [&](int offset) {
        const double angle = (hue + offset) * M_PI / 180.0;
        return static_cast<uint8_t>(150 + 90 * std::cos(angle));
    };
    const std::vector<uint8_t> palette = {246,
                                          246,
                                          246,
                                          channel(0),
                                          channel(120),
                                          channel(240),
                                          static_cast<uint8_t>(channel(0) / 2),
                                          static_cast<uint8_t>(channel(120) / 2),
                                          static_cast<uint8_t>(channel(240) / 2),
                                          255,
                                          255,
                                          255};
    std::vector<GifFrame> frames;
    for (int f = 0; f < kFrames; ++f) {
        const double pulse = 0.75 + 0.15 * std::sin(f * 2 * M_PI / kFrames);
        const double radius = kSide / 2.0 * pulse;
        GifFrame frame;
        frame.pixels.resize(kSide * kSide);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const double d = std::hypot(x - kSide / 2.0 + 0.5, y - kSide / 2.0 + 0.5);
                frame.pixels[y * kSide + x] = d > radius ? 0 : d > radius - 4 ? 2 : d < radius * 0.35 ? 3 : 1;
            }
        frames.push_back(std::move(frame));
    }
    return write_gif(kSide, kSide, palette, frames, 10);
}

}  // namespace localservice
