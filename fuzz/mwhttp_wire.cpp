// What a server sends as an address or a date, read as the session reads it: an address (taken apart over libcurl's
// URL parser, with the session's own checks), a reference against one (a redirect's Location), and a date.
#include "MWHTTP/Wire.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    (void)mwhttp::parseHTTPDate(text);
    if (auto url = mwhttp::parseURL(text)) {
        // What is written again parses again to the same parts.
        auto again = mwhttp::parseURL(url->text());
        if (!again || again->origin() != url->origin() || again->target != url->target) __builtin_trap();
    }
    if (auto resolved = mwhttp::resolveReference("https://h.test:8443/a/b?q", text)) {
        if (!mwhttp::parseURL(*resolved)) __builtin_trap();
    }
    return 0;
}
