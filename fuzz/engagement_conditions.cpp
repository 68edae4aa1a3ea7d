// The condition language of in-app messages ("service:property:operation:target"), as a message list from the
// web service carries it: a condition that reads is written as JSON and read back, and its comparison runs on
// values of every kind.
#include "Hearthcore/Core/Engagement/InAppMessageModel.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace hearthcore;
    static const bool quiet = (log()->set_level(spdlog::level::off), true);
    (void)quiet;
    const std::string_view text = fuzzing::view(data, size);
    (void)parseConditionInteger(text);
    (void)parseConditionDouble(text);
    auto condition = InAppMessageCondition::fromVisualLanguage(text);
    if (!condition) return 0;
    if (!condition->compareCondition()) __builtin_trap();
    auto back = InAppMessageCondition::fromJson(condition->toJson());
    if (back.hasError()) __builtin_trap();
    const auto &compare = *condition->compareCondition();
    const std::string word(text.substr(0, std::min<size_t>(text.size(), 16)));
    for (const InAppMessageValue &value :
         {InAppMessageValue(), InAppMessageValue(Date()), InAppMessageValue(word),
          InAppMessageValue(std::int64_t(size)), InAppMessageValue(static_cast<double>(size) / 3.0),
          InAppMessageValue(size % 2 == 0)}) {
        (void)compare.compare(value);
    }
    return 0;
}
