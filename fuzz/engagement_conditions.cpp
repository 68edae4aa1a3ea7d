// The condition language of in-app messages ("service:property:operation:target"), as a message list from the
// web service carries it: a condition that reads is written as JSON and read back, and its comparison runs on
// values of every kind.
#include "Core/Engagement/ClippyModel.h"
#include "Core/Foundation/Log.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace hearthcore;
    static const bool quiet = (log()->set_level(spdlog::level::off), true);
    (void)quiet;
    const std::string_view text = fuzzing::view(data, size);
    (void)parseConditionInteger(text);
    (void)parseConditionDouble(text);
    auto condition = ClippyCondition::fromVisualLanguage(text);
    if (!condition) return 0;
    if (!condition->compareCondition()) __builtin_trap();
    auto back = ClippyCondition::fromJson(condition->toJson());
    if (back.hasError()) __builtin_trap();
    const auto &compare = *condition->compareCondition();
    const std::string word(text.substr(0, std::min<size_t>(text.size(), 16)));
    for (const ClippyValue &value :
         {ClippyValue(), ClippyValue(Date()), ClippyValue(word), ClippyValue(std::int64_t(size)),
          ClippyValue(static_cast<double>(size) / 3.0), ClippyValue(size % 2 == 0)}) {
        (void)compare.compare(value);
    }
    return 0;
}
