// A web server's reply read by the JSON response serializer (JSON, with the text fallback) and by the plain
// serializer, and the result copied as a completion does. The first byte picks the status and content type.
#include "MWHTTP/Serialization.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    static const char *types[] = {"application/json", "text/plain; charset=utf-8", "text/html", ""};
    static const long statuses[] = {200, 204, 401, 500};
    mwhttp::HTTPURLResponse response;
    response.url = "https://localhost/path";
    response.statusCode = statuses[data[0] & 3];
    if (*types[(data[0] >> 2) & 3]) response.allHeaderFields["Content-Type"] = types[(data[0] >> 2) & 3];
    mwhttp::Data body(data + 1, data + size);
    for (auto serializer :
         {std::shared_ptr<mwhttp::MWHTTPResponseSerializer>(mwhttp::MWJSONResponseSerializer::serializer()),
          mwhttp::MWHTTPResponseSerializer::serializer()}) {
        std::optional<mwhttp::Error> error;
        auto object = serializer->serializedResponseFromURLResponse(response, body, error);
        auto copy = object;
        (void)mwhttp::describe(copy);
    }
    return 0;
}
