// The decrypted byte stream a browser extension sends to the helper's TLS message server: the frames it yields
// whole must be the frames it yields when the same bytes arrive in pieces, every payload within the limit, and a
// failure final.
#include <cstdlib>
#include <string>
#include <vector>

#include "QuenlockHelper/Bridge/ProxyProtocol.h"
#include "fuzz/fuzz_input.h"

namespace {

using quenlockhelper::bridge::ProxyProtocol;

std::vector<std::string> drain(ProxyProtocol::Decoder &decoder) {
    std::vector<std::string> frames;
    while (decoder.hasFrame()) {
        auto frame = decoder.takeFrame();
        if (frame.payload.empty() || frame.payload.size() > ProxyProtocol::kMaxPayload) std::abort();
        frames.emplace_back(frame.payload.data(), frame.payload.size());
    }
    return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the size of the pieces.
    const std::size_t piece = 1 + data[0] % 17;
    const std::string_view stream = fuzzing::view(data + 1, size - 1);

    ProxyProtocol::Decoder whole;
    whole.feed(stream);
    const auto wholeFrames = drain(whole);

    ProxyProtocol::Decoder pieces;
    std::vector<std::string> pieceFrames;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        pieces.feed(stream.substr(at, piece));
        for (auto &frame : drain(pieces)) pieceFrames.push_back(std::move(frame));
    }
    if (wholeFrames != pieceFrames || whole.failure() != pieces.failure()) std::abort();
    if (whole.failed() && (whole.feed("content-length:1\nx") || whole.hasFrame())) std::abort();

    (void)ProxyProtocol::encodeFrame(stream);
    return 0;
}
