// What a server sends on a connection, read by the session's response reader in pieces whose size the first byte
// picks (and whether the request was a HEAD); the same bytes as an address, a reference against one, and a date.
#include "MWHTTP/Wire.h"
#include "fuzz_input.h"

namespace {

struct Sink : mwhttp::ResponseReader::Listener {
    std::size_t body = 0;
    bool onHead(long, mwhttp::HeaderFields &fields) override { return fields.size() < 2000; }
    bool onBody(const std::uint8_t *, std::size_t length) override {
        body += length;
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const std::size_t step = (data[0] & 0x3F) + 1;
    mwhttp::ResponseReader reader(4096, (data[0] & 0x40) != 0);
    Sink sink;
    std::size_t at = 1;
    while (at < size && reader.state() == mwhttp::ResponseReader::State::reading) {
        const std::size_t n = std::min(step, size - at);
        const std::size_t used = reader.feed(data + at, n, sink);
        if (used > n) __builtin_trap();
        at += used;
        if (used < n) break;
    }
    if (data[0] & 0x80) reader.end();
    const std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
    (void)mwhttp::parseHTTPDate(text);
    if (auto url = mwhttp::parseURL(text)) (void)url->text();
    (void)mwhttp::resolveReference("https://h.test:8443/a/b?q", text);
    return 0;
}
