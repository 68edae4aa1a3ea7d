// Search results in rows as the helper's end sends them: a run of replies read in turn by one connection's table,
// each as two bytes of length (little-endian) and the rows. A refused reply ends the connection, so reading stops
// there; every result read holds its item, and the table stays within its bound.
#include <cstdlib>

#include "Hearthcore/Core/Model/ModelClasses.h"
#include "Hearthcore/Core/ProcessLink/LinkModels.h"
#include "Hearthcore/Core/ProcessLink/SearchRows.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace hearthcore::link;
    static const bool registered = (hearthcore::registerModelClasses(), registerLinkClasses(), true);
    (void)registered;
    ReceivedItems table;
    std::string_view rest = fuzzing::view(data, size);
    while (rest.size() >= 2) {
        const size_t length = static_cast<uint8_t>(rest[0]) | static_cast<size_t>(static_cast<uint8_t>(rest[1])) << 8;
        rest.remove_prefix(2);
        const std::string_view rows = rest.substr(0, length);
        rest.remove_prefix(rows.size());
        std::string error;
        const auto results = table.decode(rows, error);
        if (!results) {
            if (error.empty()) std::abort();  // a refusal always says why
            break;
        }
        for (const auto &result : *results)
            if (!result || !result->item()) std::abort();
        if (table.size() > kMaxRowItems) std::abort();
    }
    return 0;
}
