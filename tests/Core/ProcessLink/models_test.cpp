// The archive forms of the objects the link carries beside the item model: required keys, the lenient readings
// of the in-app messages, and the app command's rules.
#include "tests/Core/ProcessLink/link_support.h"
#include "tests/support/forged_object.h"

namespace hearthcore::linktest {
namespace {

Value forged(std::string name, archive::Dictionary fields) {
    return Value(testing::forged(std::move(name), std::move(fields)));
}

template <class T>
archive::Unarchived<T> decode(const Value &v, archive::ClassList allowed = {T::kClassName}) {
    registerLinkClasses();
    return archive::unarchive<T>(archive::archiveValue(v), allowed);
}

archive::Dictionary without(archive::Dictionary d, const std::string &key) {
    std::erase_if(d, [&](const auto &kv) { return kv.first == key; });
    return d;
}

TEST(LinkModels, AnAppCommandNeedsItsTypeAndKeepsAnItemOnlyForEditing) {
    auto item = Value(sampleObject(LoginItem::kClassName));
    struct Case {
        const char *what;
        archive::Dictionary fields;
        bool decodes;
        bool hasParam;
    };
    const std::vector<Case> cases = {
        {"edit with an item", {{"commandType", 1}, {"param", item}}, true, true},
        {"edit without a parameter", {{"commandType", 1}}, true, false},
        {"create drops its parameter", {{"commandType", 0}, {"param", item}}, true, false},
        {"type 2", {{"commandType", 2}}, false, false},
        {"a type as text", {{"commandType", "1"}}, false, false},
        {"no type", {{"param", item}}, false, false},
        // Read as an item, a parameter of another class fails the whole command (the archive cannot skip it).
        {"edit with an achievement",
         {{"commandType", 1}, {"param", Value(sampleObject(Achievement::kClassName))}},
         false,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto r = decode<AppCommand>(forged(AppCommand::kClassName, c.fields));
        EXPECT_EQ(r.ok() && r.value != nullptr, c.decodes) << r.error;
        if (r.value) {
            EXPECT_EQ(r.value->param() != nullptr, c.hasParam);
        }
    }
    auto edit = decode<AppCommand>(Value(sampleObject(AppCommand::kClassName)));
    ASSERT_TRUE(edit.ok()) << edit.error;
    EXPECT_EQ(edit.value->commandType(), AppCommandType::editItem);
    EXPECT_EQ(edit.value->param()->archiveClassName(), LoginItem::kClassName);
}

TEST(LinkModels, ImportRowsNeedTheirRequiredKeysAndReadUnknownSourcesAsOther) {
    auto row = std::static_pointer_cast<const UnimportedItem>(sampleObject(UnimportedItem::kClassName));
    auto back = decode<UnimportedItem>(Value(std::shared_ptr<const archive::Codable>(row)));
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_EQ(back.value->name(), "Row");
    EXPECT_EQ(back.value->password(), "pw");
    EXPECT_EQ(back.value->source(), ImportSource::CSV);
    EXPECT_FALSE(back.value->website());

    archive::KeyedEncoder enc;
    row->encode(enc);
    archive::Dictionary fields = enc.fields();
    archive::set(fields, "source", "Floppy");
    archive::set(fields, "website", 5);
    fields = without(fields, "showWarning");
    auto lenient = decode<UnimportedItem>(forged(UnimportedItem::kClassName, fields));
    ASSERT_TRUE(lenient.ok()) << lenient.error;
    EXPECT_EQ(lenient.value->source(), ImportSource::Other);
    EXPECT_FALSE(lenient.value->website());
    EXPECT_FALSE(lenient.value->showWarning());
    for (const char *key : {"name", "expiryYear", "expiryMonth", "source", "isChecked", "wasAdded"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(decode<UnimportedItem>(forged(UnimportedItem::kClassName, without(enc.fields(), key))).ok());
    }
}

TEST(LinkModels, AchievementsNeedTheirRequiredKeysAndReadUnknownNamesAsOther) {
    archive::KeyedEncoder enc;
    sampleObject(Achievement::kClassName)->encode(enc);
    auto back = decode<Achievement>(forged(Achievement::kClassName, enc.fields()));
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_EQ(back.value->achievementID(), AchievementID::strongMasterPassword);
    EXPECT_EQ(back.value->platform(), AchievementPlatform::macOS);
    EXPECT_EQ(back.value->completedDate, sampleDate());

    archive::Dictionary fields = enc.fields();
    archive::set(fields, "achievementID", "flyToTheMoon");
    archive::set(fields, "platform", "Amiga");
    archive::set(fields, "groupID", 3);
    auto unknown = decode<Achievement>(forged(Achievement::kClassName, fields));
    ASSERT_TRUE(unknown.ok()) << unknown.error;
    EXPECT_EQ(unknown.value->achievementID(), AchievementID::other);
    EXPECT_EQ(unknown.value->platform(), AchievementPlatform::other);
    EXPECT_FALSE(unknown.value->groupID);
    for (const char *key : {"name", "priority", "isCompleted", "isSeen", "revealed", "platform", "facebookShareID"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(decode<Achievement>(forged(Achievement::kClassName, without(enc.fields(), key))).ok());
    }
}

TEST(LinkModels, InAppMessagesReadOutOfRangeValuesLenientlyAndNeedTheirParts) {
    auto action = forged(InAppMessageAction::kClassName, {{"command", 7}});
    auto frequency =
        forged(InAppMessageFrequency::kClassName, {{"canShowAfterDismiss", true}, {"showingFrequency", 9}});
    auto compare = forged(InAppMessageConditionCompare::kClassName, {{"operation", "bogus"}});
    auto condition =
        forged(InAppMessageCondition::kClassName, {{"service", "s"}, {"property", "p"}, {"compareCondition", compare}});
    archive::Dictionary message = {{"id", "m"},
                                   {"rank", 1},
                                   {"title", "t"},
                                   {"message", "b"},
                                   {"actions", archive::Array{action}},
                                   {"contexts", archive::Array{1, 9, 4}},
                                   {"frequency", frequency},
                                   {"conditions", archive::Array{condition}}};
    auto m = decode<InAppMessage>(forged(InAppMessage::kClassName, message));
    ASSERT_TRUE(m.ok()) << m.error;
    EXPECT_EQ(m.value->contexts(),
              (std::vector{InAppMessageAppContext::itemDetails, InAppMessageAppContext::settings}));
    ASSERT_EQ(m.value->actions().size(), 1u);
    EXPECT_EQ(m.value->actions()[0]->command(), InAppMessageInteractionCommand::impression);
    EXPECT_EQ(m.value->frequency()->frequency(), InAppMessageShowingFrequency::always);
    EXPECT_TRUE(m.value->frequency()->canShowAfterAction());
    EXPECT_FALSE(m.value->frequency()->shouldShowUntilDismissed());
    ASSERT_TRUE(m.value->conditions());
    EXPECT_EQ((*m.value->conditions())[0]->compareCondition()->operation(), InAppMessageConditionOperation::equal);

    // A whole message survives the trip.
    auto sample = sampleObject(InAppMessage::kClassName);
    auto trip = decode<InAppMessage>(Value(sample));
    ASSERT_TRUE(trip.ok()) << trip.error;
    EXPECT_EQ(archive::archiveValue(Value(std::shared_ptr<const archive::Codable>(trip.value))),
              archive::archiveValue(Value(sample)));

    struct Broken {
        const char *what;
        archive::Dictionary fields;
    };
    const std::vector<Broken> broken = {
        {"no actions", without(message, "actions")},
        {"no frequency", without(message, "frequency")},
        {"no contexts", without(message, "contexts")},
        {"an action of another class",
         [&] {
             auto d = message;
             archive::set(d, "actions", archive::Array{compare});
             return d;
         }()},
        {"a condition without its comparison",
         [&] {
             auto d = message;
             archive::set(
                 d, "conditions",
                 archive::Array{forged(InAppMessageCondition::kClassName, {{"service", "s"}, {"property", "p"}})});
             return d;
         }()},
    };
    for (const auto &b : broken) {
        SCOPED_TRACE(b.what);
        EXPECT_FALSE(decode<InAppMessage>(forged(InAppMessage::kClassName, b.fields)).ok());
    }
}

}  // namespace
}  // namespace hearthcore::linktest
