// The crypto core's JSON reader, and its writer on whatever the reader accepts.
#include "Hearthcore/Core/Libs/keyloom/src/json.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    auto parsed = keyloom::json_parse(fuzzing::view(data, size));
    if (parsed.ok()) {
        std::string out;
        keyloom::json_escape_into(out, fuzzing::view(data, size));
    }
    return 0;
}
