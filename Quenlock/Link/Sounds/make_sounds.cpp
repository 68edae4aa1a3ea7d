// Writes the app's two sound effects as 16-bit mono WAVE files: "quen-chomp", two quick bites (a low thump under a
// burst of filtered noise each), and "quen-rawr", a small growl (a sawtooth that slides down, with vibrato and a
// rough edge). Usage: make_sounds FOLDER
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

// A fixed linear congruential generator, so that every build writes the same bytes.
struct Noise {
    std::uint32_t state = 0x2545F491u;
    double next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 23) - 1.0;
    }
};

void put16(std::ofstream &out, std::uint16_t v) {
    const char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    out.write(b, 2);
}
void put32(std::ofstream &out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

bool writeWave(const std::string &path, const std::vector<double> &samples) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    put32(out, 36 + bytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 1);  // mono
    put32(out, kRate);
    put32(out, kRate * 2);
    put16(out, 2);
    put16(out, 16);
    out.write("data", 4);
    put32(out, bytes);
    for (double s : samples) {
        const double clipped = std::tanh(s);  // soft limit
        put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(clipped * 30000.0))));
    }
    return static_cast<bool>(out);
}

std::vector<double> chomp() {
    std::vector<double> s(static_cast<size_t>(kRate * 0.36), 0.0);
    Noise noise;
    for (double start : {0.0, 0.17}) {
        double low = 0.0;
        const size_t first = static_cast<size_t>(start * kRate);
        for (size_t i = 0; i < static_cast<size_t>(0.12 * kRate) && first + i < s.size(); ++i) {
            const double t = static_cast<double>(i) / kRate;
            low += 0.25 * (noise.next() - low);  // a one-pole low-pass: a crunch, not a hiss
            const double thump = std::sin(2 * kPi * (140.0 - 300.0 * t) * t) * std::exp(-t * 35.0);
            const double crunch = low * std::exp(-t * 45.0) * 1.6;
            s[first + i] += 0.9 * thump + crunch;
        }
    }
    return s;
}

std::vector<double> rawr() {
    std::vector<double> s(static_cast<size_t>(kRate * 0.7), 0.0);
    Noise noise;
    double phase = 0.0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double pitch = 230.0 - 110.0 * t + 9.0 * std::sin(2 * kPi * 7.0 * t);
        phase += pitch / kRate;
        phase -= std::floor(phase);
        const double saw = 2.0 * phase - 1.0;
        const double envelope = std::min(1.0, t / 0.05) * std::min(1.0, (0.7 - t) / 0.25);
        const double growl = 1.0 + 0.35 * std::sin(2 * kPi * 31.0 * t);  // the rough edge
        s[i] = 0.7 * envelope * growl * saw + 0.08 * envelope * noise.next();
    }
    return s;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sounds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const bool ok = writeWave(folder + "/quen-chomp.wav", chomp()) && writeWave(folder + "/quen-rawr.wav", rawr());
    return ok ? 0 : 1;
}
