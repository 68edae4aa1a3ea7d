#include "Hearthcore/Screens/Generator/PasswordGeneratorRules.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace hearthcore::screens {

const std::array<std::string_view, 5> &strengthVideoNames() {
    static const std::array<std::string_view, 5> names{"Very_Strong_Password_Brom", "Strong_Password_Brom",
                                                       "Average_Password_Brom", "Weak_Password_Sheep",
                                                       "Weakest_Password_Sheep"};
    return names;
}

StrengthVideo strengthVideo(int strength) {
    const auto &names = strengthVideoNames();
    if (strength >= 80 && strength <= 100) return {names[0], false};
    if (strength >= 60 && strength <= 79) return {names[1], false};
    if (strength >= 40 && strength <= 59) return {names[2], false};
    if (strength >= 20 && strength <= 39) return {names[3], true};
    return {names[4], true};
}

namespace {

// Takes `reduction` from the other counts in order, all but the last not below 0, and gives the last what the
// length has left after the changing count and the others; never below 0.
void reduce(std::int32_t length, std::int32_t changing, std::vector<std::int32_t *> others, std::int32_t reduction) {
    std::int32_t used = changing;
    for (std::size_t i = 0; i + 1 < others.size(); ++i) {
        std::int32_t &count = *others[i];
        const std::int32_t reduced = std::max<std::int32_t>(0, count - reduction);
        reduction -= count - reduced;
        count = reduced;
        used += reduced;
    }
    *others.back() = std::max<std::int32_t>(0, length - used);
}

}  // namespace

CharacterCounts afterLengthChange(CharacterCounts counts, std::int32_t length) {
    counts.length = std::max<std::int32_t>(0, length);
    const std::int64_t sum = std::int64_t{counts.digits} + counts.capitals + counts.symbols;
    if (sum > counts.length)
        reduce(counts.length, 0, {&counts.digits, &counts.capitals, &counts.symbols},
               static_cast<std::int32_t>(sum - counts.length));
    return counts;
}

CharacterCounts afterCountChange(CharacterCounts counts, CountSlider moved, std::int32_t value,
                                 std::int32_t maximumLength) {
    maximumLength = std::max<std::int32_t>(0, maximumLength);
    const std::int32_t clamped = std::clamp<std::int32_t>(value, 0, maximumLength);
    std::vector<std::int32_t *> others;
    switch (moved) {
        case CountSlider::digits:
            counts.digits = clamped;
            others = {&counts.capitals, &counts.symbols};
            break;
        case CountSlider::capitals:
            counts.capitals = clamped;
            others = {&counts.digits, &counts.symbols};
            break;
        case CountSlider::symbols:
            counts.symbols = clamped;
            others = {&counts.digits, &counts.capitals};
            break;
    }
    const std::int64_t total = std::int64_t{clamped} + *others[0] + *others[1];
    if (maximumLength < total) {
        counts.length = maximumLength;
        reduce(counts.length, clamped, others, static_cast<std::int32_t>(total - maximumLength));
    } else if (counts.length < total) {
        counts.length = static_cast<std::int32_t>(total);
    }
    return counts;
}

std::optional<std::size_t> separatorIndex(std::string_view stored) {
    const auto &texts = allSeparators();
    const auto &names = separatorNames();
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (texts[i] == stored) return i;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == stored) return i;
    return std::nullopt;
}

namespace {

void readInt32(PasswordService &service, UserDefaultKey key, std::int32_t &into) {
    const auto value = service.getValue(key);
    if (!value) return;
    const auto *number = value->get<std::int64_t>();
    if (!number || *number < std::numeric_limits<std::int32_t>::min() ||
        *number > std::numeric_limits<std::int32_t>::max())
        return;
    into = static_cast<std::int32_t>(*number);
}

}  // namespace

GeneratorOptions loadGeneratorOptions(PasswordService &service) {
    GeneratorOptions options;
    readInt32(service, UserDefaultKey::words, options.words);
    if (const auto value = service.getValue(UserDefaultKey::separator))
        if (const auto *text = value->get<std::string>())
            if (const auto index = separatorIndex(*text)) options.separatorIndex = *index;
    readInt32(service, UserDefaultKey::length, options.counts.length);
    readInt32(service, UserDefaultKey::digits, options.counts.digits);
    readInt32(service, UserDefaultKey::capitals, options.counts.capitals);
    readInt32(service, UserDefaultKey::symbols, options.counts.symbols);
    const auto active = service.getValue(UserDefaultKey::charactersActive);
    const bool *flag = active ? active->get<bool>() : nullptr;
    options.type = (flag && !*flag) ? PasswordType::words : PasswordType::characters;
    return options;
}

void storePasswordType(PasswordService &service, PasswordType type) {
    service.persist(UserDefaultKey::charactersActive, PropertyList(type == PasswordType::characters));
}

}  // namespace hearthcore::screens
