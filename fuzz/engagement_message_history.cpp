// The in-app message history as the preferences file holds it (a file the user, or anything running as the
// user, can change): what reads writes back and reads again the same.
#include "Hearthcore/Core/Engagement/InAppMessageService.h"
#include "Hearthcore/Core/Foundation/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace hearthcore;
    static const bool quiet = (log()->set_level(spdlog::level::off), true);
    (void)quiet;
    auto history = InAppMessageServiceImpl::decodeHistory(archive::Bytes(data, data + size));
    if (history.hasError()) return 0;
    Json array = Json::array();
    for (const auto &interaction : history.value()) array.push_back(interaction->toJson());
    std::string text;
    try {
        text = array.dump();
    } catch (const std::exception &) {
        return 0;  // a text that is no UTF-8 cannot be written back; storing it is refused there
    }
    auto again = InAppMessageServiceImpl::decodeHistory(archive::Bytes(text.begin(), text.end()));
    if (again.hasError() || again.value().size() != history.value().size()) __builtin_trap();
    return 0;
}
