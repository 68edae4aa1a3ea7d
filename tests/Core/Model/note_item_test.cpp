// Secure notes: the score table and the preview and note forms.
#include <gtest/gtest.h>

#include "Hearthcore/Core/Foundation/KeyedArchive.h"
#include "Hearthcore/Core/Model/ModelClasses.h"
#include "Hearthcore/Core/Model/NoteItem.h"

using namespace hearthcore;

namespace {
NoteItem note(const char *name, std::optional<std::string> hint) {
    std::shared_ptr<NoteItemMetadata> m;
    if (hint)
        m = std::make_shared<NoteItemMetadata>(name, std::nullopt, std::nullopt, *hint);
    else
        m = NoteItemMetadata::fromDictionary({{"type", "NoteItem"}, {"name", name}});
    return NoteItem("V", "I", "K", nullptr, m, nullptr);
}
}  // namespace

TEST(NoteItem, ScoreTable) {
    auto bank = note("Bank", "pin at counter");
    struct Case {
        const char *query;
        int score;
    } cases[] = {{"bank", 3}, {"counter", 2}, {"pin at counter", 2}, {"my bank", 3}, {"pin at counter two", 0},
                 {"", 0}};
    for (const auto &c : cases) EXPECT_EQ(bank.matches(c.query), c.score) << c.query;
    EXPECT_EQ(note("Bank", "bank pin").matches("bank"), 5);
    EXPECT_EQ(note("Bank", std::nullopt).matches("bank"), 3);
    EXPECT_EQ(NoteItem("V", "I", "K", nullptr, nullptr, nullptr).matches("bank"), 0);
}

TEST(NoteItemMetadata, AbsentHintIsNullInTheDictionaryAndMissingInTheArchive) {
    registerModelClasses();
    auto m = NoteItemMetadata::fromDictionary({{"type", "NoteItem"}, {"name", "n"}, {"hint", ""}});
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->hint());
    EXPECT_TRUE(m->toDictionary()["hint"].is_null());
    archive::KeyedEncoder enc;
    m->encode(enc);
    EXPECT_EQ(archive::find(enc.fields(), "hint"), nullptr);
    auto back = archive::unarchive<NoteItemMetadata>(archive::archive(m), {NoteItemMetadata::kClassName});
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_FALSE(back.value->hint());
}

TEST(NoteItemContent, NotesForms) {
    NoteItemContent number(Json{{"notes", 12}, {"pinned", true}});
    EXPECT_FALSE(number.notes());
    Json out = number.toDictionary();
    EXPECT_EQ(out["notes"], 12);  // not text: written back as it came
    EXPECT_EQ(out["pinned"], true);
    NoteItemContent empty(Json{{"notes", ""}});
    EXPECT_EQ(empty.notes(), "");
    EXPECT_EQ(empty.toDictionary()["notes"], "");
    EXPECT_TRUE(NoteItemContent(Json::object()).toDictionary()["notes"].is_null());
    NoteItemContent cyrillic(Json{{"notes", "Пароль от почты"}});
    EXPECT_EQ(cyrillic.toDictionary()["notes"], "Пароль от почты");
}
