// The in-app message types in their two coded forms: the strict JSON of the stored history and the lenient keyed
// archive of the process link.
#include <gtest/gtest.h>

#include "Hearthcore/Core/Engagement/InAppMessageModel.h"
#include "tests/support/forged_object.h"

namespace hearthcore {
namespace {

using archive::Value;

Date at(double secondsSince1970) {
    return Date(std::chrono::duration<double>(secondsSince1970));
}

InAppMessagePtr sampleMessage(std::optional<std::vector<InAppMessageConditionPtr>> conditions) {
    auto button = std::make_shared<InAppMessageButton>("Share", true, "quenlock://achievements", std::nullopt);
    return std::make_shared<InAppMessage>(
        "tweet_paid_prompt", 9, "Title", "Text",
        std::vector{InAppMessageAppContext::items, InAppMessageAppContext::settings},
        std::vector<InAppMessageActionPtr>{
            std::make_shared<InAppMessageAction>(InAppMessageInteractionCommand::interaction, button, "open_modal"),
            std::make_shared<InAppMessageAction>(InAppMessageInteractionCommand::dismiss, nullptr, std::nullopt)},
        std::make_shared<InAppMessageFrequency>(true, InAppMessageShowingFrequency::onceEvery7d,
                                                std::pair{at(1700000000), at(1800000000)}, false, true),
        std::move(conditions), "https://example.com/brom");
}

Value forged(std::string name, archive::Dictionary fields) {
    return Value(testing::forged(std::move(name), std::move(fields)));
}

template <class T>
archive::Unarchived<T> fromArchive(const Value &value) {
    registerInAppMessageArchiveClasses();
    return archive::unarchive<T>(archive::archiveValue(value), {T::kClassName});
}

template <class T>
archive::Unarchived<T> roundTrip(const std::shared_ptr<const T> &object) {
    return fromArchive<T>(Value(std::shared_ptr<const archive::Codable>(object)));
}

archive::Dictionary archivedFields(const archive::Codable &object) {
    archive::KeyedEncoder coder;
    object.encode(coder);
    return coder.fields();
}

TEST(InAppMessageModel, AWholeInteractionSurvivesBothForms) {
    auto message =
        sampleMessage(std::vector{InAppMessageCondition::fromVisualLanguage("VaultService:itemsCount:range:3-10")});
    auto interaction =
        std::make_shared<const InAppMessageInteraction>(message->actions()[0], message, at(1750000000.25));

    auto json = InAppMessageInteraction::fromJson(interaction->toJson());
    ASSERT_TRUE(json.isSuccess()) << json.error().message().value_or("");
    EXPECT_EQ(json.value()->toJson(), interaction->toJson());

    auto archived = roundTrip<InAppMessageInteraction>(interaction);
    ASSERT_TRUE(archived.ok()) << archived.error;
    EXPECT_EQ(archived.value->toJson(), interaction->toJson());
    EXPECT_EQ(archived.value->message()->frequency()->period()->end(), at(1800000000));
}

TEST(InAppMessageModel, JsonUsesItsOwnKeysDatesAndRawValues) {
    auto message = sampleMessage(std::nullopt);
    auto interaction =
        std::make_shared<const InAppMessageInteraction>(message->actions()[1], message, at(978307200 + 60.5));
    const Json json = interaction->toJson();
    EXPECT_EQ(json["date"], 60.5);  // seconds since 1 January 2001
    EXPECT_EQ(json["action"], Json({{"command", 2}}));
    EXPECT_EQ(json["message"]["contexts"], Json({0, 4}));
    EXPECT_EQ(json["message"]["frequency"]["frequency"], 3);
    EXPECT_FALSE(json["message"].contains("conditions"));
    EXPECT_EQ(json["message"]["actions"][0]["button"]["appUrl"], "quenlock://achievements");
    EXPECT_FALSE(json["message"]["actions"][0]["button"].contains("webUrl"));
}

TEST(InAppMessageModel, AnInteractionWithoutADateTakesTheTimeOfItsConstruction) {
    const Date before(std::chrono::system_clock::now());
    InAppMessageInteraction interaction(
        std::make_shared<InAppMessageAction>(InAppMessageInteractionCommand::impression, nullptr, std::nullopt),
        sampleMessage(std::nullopt), std::nullopt);
    const Date after(std::chrono::system_clock::now());
    EXPECT_GE(interaction.date(), before);
    EXPECT_LE(interaction.date(), after);
    EXPECT_DOUBLE_EQ(interaction.toJson()["date"].get<double>(), referenceSeconds(interaction.date()));
}

TEST(InAppMessageModel, StrictJsonRefusesWhatTheArchiveReadsLeniently) {
    const Json good = sampleMessage(std::nullopt)->toJson();
    auto changed = [&good](const char *path, Json value) {
        Json copy = good;
        copy[Json::json_pointer(path)] = std::move(value);
        return copy;
    };
    auto removed = [&good](const char *parent, const char *key) {
        Json copy = good;
        copy[Json::json_pointer(parent)].erase(key);
        return copy;
    };
    struct Case {
        const char *what;
        Json json;
    };
    const std::vector<Case> refused = {
        {"a context without a case", changed("/contexts", Json({0, 7, 3}))},
        {"a command without a case", changed("/actions/1/command", 5)},
        {"a showing frequency without a case", changed("/frequency/frequency", 6)},
        {"no canShowAfterAction", removed("/frequency", "canShowAfterAction")},
        {"no shouldShowUntilDismissed", removed("/frequency", "shouldShowUntilDismissed")},
        {"a rank as text", changed("/rank", "9")},
        {"a rank beyond 64 bits", changed("/rank", std::uint64_t{1} << 63)},
        {"no actions", removed("", "actions")},
        {"a title as null", changed("/title", nullptr)},
        {"a button without its title", removed("/actions/0/button", "title")},
        {"an operation that names no case",
         changed("/conditions",
                 Json::array({{{"service", "s"}, {"property", "p"}, {"compareCondition", {{"operation", "Equal"}}}}}))},
        {"not an object", Json::array()},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(InAppMessage::fromJson(c.json).hasError());
    }
    // Optional keys: missing or null is absent, unknown keys are ignored; an empty condition list stays a list.
    Json extra = good;
    extra["bromUrl"] = nullptr;
    extra["unknown"] = 1;
    extra["conditions"] = Json::array();
    auto read = InAppMessage::fromJson(extra);
    ASSERT_TRUE(read.isSuccess());
    EXPECT_FALSE(read.value()->bromUrl());
    ASSERT_TRUE(read.value()->conditions());
    EXPECT_TRUE(read.value()->conditions()->empty());
    EXPECT_FALSE(InAppMessage::fromJson(good).value()->conditions());
}

TEST(InAppMessageModel, TheArchiveAppliesItsDefaultsAndFallbacks) {
    auto frequency =
        forged(InAppMessageFrequency::kClassName, {{"canShowAfterDismiss", true}, {"showingFrequency", 9}});
    auto action = forged(InAppMessageAction::kClassName, {{"command", 5}});
    auto compare = forged(InAppMessageConditionCompare::kClassName, {{"operation", "bogus"}, {"value", "4"}});
    auto condition =
        forged(InAppMessageCondition::kClassName, {{"service", "s"}, {"property", "p"}, {"compareCondition", compare}});
    const archive::Dictionary fields = {{"id", "m"},
                                        {"rank", 1},
                                        {"title", "t"},
                                        {"message", "b"},
                                        {"actions", archive::Array{action}},
                                        {"contexts", archive::Array{0, 7, 3}},
                                        {"frequency", frequency},
                                        {"conditions", archive::Array{condition}}};
    auto read = fromArchive<InAppMessage>(forged(InAppMessage::kClassName, fields));
    ASSERT_TRUE(read.ok()) << read.error;
    const InAppMessage &m = *read.value;
    EXPECT_EQ(m.contexts(), (std::vector{InAppMessageAppContext::items, InAppMessageAppContext::achievements}));
    EXPECT_EQ(m.actions().at(0)->command(), InAppMessageInteractionCommand::impression);
    EXPECT_EQ(m.frequency()->frequency(), InAppMessageShowingFrequency::always);
    EXPECT_TRUE(m.frequency()->canShowAfterAction());
    EXPECT_FALSE(m.frequency()->shouldShowUntilDismissed());
    EXPECT_EQ(m.conditions()->at(0)->compareCondition()->operation(), InAppMessageConditionOperation::equal);

    // An absent showing frequency crosses as "always"; the JSON form keeps it absent.
    auto unset = std::make_shared<const InAppMessageFrequency>(false, std::nullopt, std::nullopt, true, false);
    EXPECT_EQ(roundTrip<InAppMessageFrequency>(unset).value->frequency(), InAppMessageShowingFrequency::always);
    EXPECT_FALSE(InAppMessageFrequency::fromJson(unset->toJson()).value()->frequency());
    EXPECT_EQ(*archive::find(archivedFields(*unset), "showingFrequency"), Value(0));

    auto without = [&fields](const char *key) {
        archive::Dictionary copy = fields;
        std::erase_if(copy, [key](const auto &kv) { return kv.first == key; });
        return copy;
    };
    for (const char *key : {"id", "rank", "title", "message", "actions", "contexts", "frequency"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(fromArchive<InAppMessage>(forged(InAppMessage::kClassName, without(key))).ok());
    }
    EXPECT_FALSE(
        fromArchive<InAppMessageFrequency>(forged(InAppMessageFrequency::kClassName, {{"canShowAfterDismiss", true}}))
            .ok());
    EXPECT_FALSE(fromArchive<InAppMessageCondition>(
                     forged(InAppMessageCondition::kClassName, {{"service", "s"}, {"property", "p"}}))
                     .ok());
}

TEST(InAppMessageModel, AFrequencyBuiltWithAPairHasAClosedPeriod) {
    InAppMessageFrequency with(true, std::nullopt, std::pair{at(1), at(2)}, true, false);
    ASSERT_TRUE(with.period());
    EXPECT_EQ(with.period()->start(), at(1));
    EXPECT_EQ(with.period()->end(), at(2));
    EXPECT_FALSE(InAppMessageFrequency(true, std::nullopt, std::nullopt, true, false).period());
}

}  // namespace
}  // namespace hearthcore
