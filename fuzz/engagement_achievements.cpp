// The web service's achievement list as a server could send it: every element the reader takes names a
// catalogue entry.
#include "Hearthcore/Core/Engagement/Achievement.h"
#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace hearthcore;
    static const bool quiet = (log()->set_level(spdlog::level::off), true);
    (void)quiet;
    auto json = JsonHelpers::jsonValueFrom(fuzzing::view(data, size));
    if (!json) return 0;
    auto list = Achievement::listFromResponse(*json);
    if (list.isSuccess()) {
        if (list.value().empty() || !json->is_array() || list.value().size() > json->size()) __builtin_trap();
        for (const auto &achievement : list.value()) {
            if (!achievement) __builtin_trap();
        }
    }
    return 0;
}
