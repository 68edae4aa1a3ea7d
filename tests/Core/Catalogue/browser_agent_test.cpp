#include <gtest/gtest.h>

#include "Hearthcore/Core/Catalogue/BrowserAgent.h"

namespace hearthcore {
namespace {

using Pieces = std::optional<std::vector<std::string>>;

TEST(Components, CutsIntoPiecesOfAtMostTheCountOfCharacters) {
    EXPECT_EQ(components("1234567890", 4), (Pieces{{"1234", "5678", "90"}}));
    EXPECT_EQ(components("1234", 4), (Pieces{{"1234"}}));
    EXPECT_EQ(components("", 4), std::nullopt);
    EXPECT_EQ(components("abc", 0), std::nullopt);
    // Characters, not bytes: an accented letter and a flag count as one each.
    EXPECT_EQ(components("e\u0301t\u00e9\U0001F1E9\U0001F1EAxy", 5),
              (Pieces{{"e\u0301t\u00e9\U0001F1E9\U0001F1EAx", "y"}}));
}

TEST(FieldType, RawValuesAreTheExtensionsTexts) {
    EXPECT_EQ(fieldTypeFromRawValue("cc_number"), FieldType::ccNumber);
    EXPECT_EQ(fieldTypeFromRawValue("ccNumber"), std::nullopt);
    for (auto type :
         {FieldType::username, FieldType::password, FieldType::ccName, FieldType::ccNumber, FieldType::unknown})
        EXPECT_EQ(fieldTypeFromRawValue(rawValue(type)), type);
    EXPECT_EQ(rawValue(FieldType::ccName), "cc_name");
}

TEST(WindowArguments, ConstructorsPlaceTheirValuesInTheNamedFields) {
    ExtensionOpenArgs open(std::nullopt, Browser::chrome, std::nullopt, FieldType::password, 1.5e12,
                           ScreenRect{{1, 2}, {3, 4}});
    EXPECT_FALSE(open.mouseLocation);
    open.mouseLocation = ScreenPoint{5, 6};
    EXPECT_EQ(open.mouseLocation, (ScreenPoint{5, 6}));
    EXPECT_FALSE(open.shouldNotifyOnDismiss);

    const auto item = [](const char *uuid) {
        return std::make_shared<VaultItem>("vault", uuid, "key", nullptr, nullptr, nullptr);
    };
    const auto a = item("a"), b = item("b"), c = item("c");
    const VaultItemConflictArgs conflict(a, b, c, ScreenRect{}, Browser::firefox);
    EXPECT_EQ(conflict.newItem, a);
    EXPECT_EQ(conflict.updatedItem, b);
    EXPECT_EQ(conflict.oldItem, c);
}

}  // namespace
}  // namespace hearthcore
