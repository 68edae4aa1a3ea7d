// The palette: hexadecimal forms and their errors, the catalogue with its light and dark variants, the
// strength scale, blends and the placeholder palette chosen by name.
#include "Hearthcore/Desktop/Style/Palette.h"

#include <gtest/gtest.h>

#include "Hearthcore/Desktop/Style/ScreenConstants.h"

using namespace hearthcore::desktop;

namespace {

struct HexCase {
    const char *text;
    int r, g, b, a;  // -1: an error
    std::optional<HexColorError> error;
};

class DarkModeGuard {
public:
    explicit DarkModeGuard(bool dark) : was_(isDarkMode()) { setDarkMode(dark); }
    ~DarkModeGuard() { setDarkMode(was_); }

private:
    bool was_;
};

}  // namespace

TEST(HexColor, ParsesEveryFormAndReportsBadOnes) {
    const HexCase cases[] = {
        {"#50BBFF", 80, 187, 255, 255, {}},
        {"50BBFF", 80, 187, 255, 255, {}},
        {"##50bbff", 80, 187, 255, 255, {}},
        {"50#bb#ff", 80, 187, 255, 255, {}},
        {"#5BF", 85, 187, 255, 255, {}},    // 5/15, 11/15, 15/15
        {"#FF000080", 255, 0, 0, 128, {}},  // red, green, blue, alpha
        {"#F008", 255, 0, 0, 136, {}},
        {"#50bbff ", -1, 0, 0, 0, HexColorError::invalidLength},  // seven characters
        {"#12345", -1, 0, 0, 0, HexColorError::invalidLength},
        {"#123456789", -1, 0, 0, 0, HexColorError::invalidLength},
        {"#zzz", -1, 0, 0, 0, HexColorError::unreadable},
        {"#", -1, 0, 0, 0, HexColorError::unreadable},
        {"", -1, 0, 0, 0, HexColorError::unreadable},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const HexColorResult result = parseHexColor(c.text);
        EXPECT_EQ(result.error, c.error);
        if (c.r < 0) {
            EXPECT_FALSE(result.message.empty());
            EXPECT_EQ(result.color, QColor(0, 0, 0));  // opaque black, were anyone to use it
            continue;
        }
        EXPECT_TRUE(result.message.empty());
        const QColor rgb = result.color.toRgb();
        EXPECT_EQ(rgb.red(), c.r);
        EXPECT_EQ(rgb.green(), c.g);
        EXPECT_EQ(rgb.blue(), c.b);
        EXPECT_EQ(rgb.alpha(), c.a);
    }
    EXPECT_EQ(parseHexColor("#12345").message,
              "Color value #12345 is invalid. It should be a hex value of the form #RGB, #RGBA, #RRGGBB, or "
              "#RRGGBBAA");
    // The three digits are exact fractions of 15, not rounded to bytes on the way.
    EXPECT_FLOAT_EQ(parseHexColor("#5BF").color.redF(), 5.0f / 15.0f);
}

TEST(Palette, CatalogueHoldsEveryNamedMemberInBothAppearances) {
    std::size_t named = 0;
    for (const auto &member : palette::members()) {
        if (!*member.catalogueName) continue;
        ++named;
        SCOPED_TRACE(member.member);
        const auto light = catalogueColor(member.catalogueName, false);
        const auto dark = catalogueColor(member.catalogueName, true);
        ASSERT_TRUE(light && dark);
        EXPECT_TRUE(light->isValid() && dark->isValid());
    }
    EXPECT_GT(named, 50u);
    EXPECT_EQ(palette::members().size(), 112u);
    EXPECT_FALSE(catalogueColor("QLNoSuchColor", false));
}

TEST(Palette, MembersFollowTheAppearanceAndFallBack) {
    {
        DarkModeGuard light(false);
        EXPECT_EQ(palette::qlFocusRingFocusedColor().toRgb(), QColor(80, 187, 255));
        EXPECT_EQ(palette::qlBackgroundPrimaryColor().toRgb(), QColor(255, 255, 255));
        // A translucent catalogue colour keeps its alpha.
        EXPECT_EQ(palette::qlSettingsLabelFontColor().rgba(), qRgba(0x22, 0x22, 0x22, 222));
    }
    {
        DarkModeGuard dark(true);
        EXPECT_LT(palette::qlBackgroundPrimaryColor().lightnessF(), 0.2f);
        EXPECT_GT(palette::qlTextPrimary().lightnessF(), 0.7f);
        // Fixed members have no variants.
        EXPECT_EQ(palette::qlBorderStrokeColor().toRgb(), QColor(0xDB, 0xDB, 0xDB));
    }
    // The fallbacks, as a missing catalogue colour gets them: the alpha applies to the fallback.
    EXPECT_EQ(colorFromHex("#222222", 0.87).rgba(), qRgba(0x22, 0x22, 0x22, 222));
    EXPECT_EQ(colorFromHex("", 0), QColor(0, 0, 0, 0));
    EXPECT_EQ(palette::qlThickItemActiveColor().rgba(), qRgba(255, 255, 255, 36));
    EXPECT_EQ(palette::lightButtonHighlightGrey().toRgb(), QColor(235, 235, 235));
    EXPECT_EQ(palette::skyBlue(), palette::navBarButtonTint());
    EXPECT_EQ(palette::qlGreen(), palette::qlDeviceKeyTextFieldGreenBorderColor());
}

// Text drawn on a palette background stays readable in either appearance.
TEST(Palette, TextOnItsBackgroundIsReadableInBothAppearances) {
    struct Pair {
        const char *what;
        QColor (*text)();
        QColor (*background)();
    };
    const Pair pairs[] = {
        {"a search's match in a title", palette::qlSearchTermTextColor, palette::qlSearchTermBackgroundColor},
    };
    for (const bool dark : {false, true}) {
        DarkModeGuard appearance(dark);
        for (const Pair &pair : pairs)
            EXPECT_GE(contrastRatio(pair.text(), pair.background()), 4.5) << pair.what << (dark ? ", dark" : ", light");
    }
}

TEST(Palette, StrengthLevels) {
    const std::pair<int, const char *> cases[] = {
        {-1, "#F30000"}, {0, "#F81E00"},  {19, "#F81E00"}, {20, "#FD7700"},  {59, "#FFD200"},
        {60, "#AACA00"}, {79, "#AACA00"}, {80, "#70B841"}, {100, "#70B841"}, {101, "#F30000"},
    };
    for (const auto &[score, hex] : cases) {
        SCOPED_TRACE(score);
        EXPECT_EQ(strengthLevelColor(score), colorFromHex(hex));
    }
}

TEST(Palette, BlendsDarkensAndLightens) {
    const QColor a = QColor::fromRgbF(0, 0.2f, 1, 0.5f), b = QColor::fromRgbF(1, 0.6f, 0, 0.5f);
    const QColor half = interpolate(a, b, 0.5);
    EXPECT_NEAR(half.redF(), 0.5, 1e-3);
    EXPECT_NEAR(half.greenF(), 0.4, 1e-3);
    EXPECT_FLOAT_EQ(half.alphaF(), 1.0f);                 // always opaque
    EXPECT_NEAR(interpolate(a, b, 2).redF(), 2.0, 1e-3);  // progress is not clamped

    EXPECT_EQ(lighten(QColor(Qt::white)), QColor(Qt::white));
    EXPECT_EQ(darken(QColor(Qt::black)), QColor(Qt::black));
    EXPECT_EQ(darken(QColor(0, 0, 0, 0)), QColor(0, 0, 0, 0));
    const QColor dim = darken(QColor::fromRgbF(0.05f, 0.05f, 0.05f, 0.5f));
    EXPECT_NEAR(dim.redF(), -0.05, 1e-3);  // not clamped
    EXPECT_FLOAT_EQ(dim.alphaF(), 0.5f);
    EXPECT_NEAR(lighten(QColor::fromRgbF(0.5f, 0.2f, 0.95f)).blueF(), 1.05, 1e-3);
}

TEST(Palette, HashedPlaceholderColour) {
    const std::pair<std::u32string, std::size_t> cases[] = {
        {U"", 5},         {U"abc", 11},
        {U"Quenlock", 7}, {U"https://www.example.com/login", 12},  // the hash wraps negative: its absolute value counts
        {U"\u00e9", 14},                                           // é as one scalar...
        {U"e\u0301", 11},                                          // ...and as a letter with a combining mark
    };
    for (const auto &[seed, index] : cases) EXPECT_EQ(materialColorIndex(seed), index);
    const auto colours = materialColors();
    ASSERT_EQ(colours.size(), 16u);
    EXPECT_EQ(colours[5], material::lightBlue());
    EXPECT_EQ(colours[11], material::green());
    EXPECT_EQ(randomizeMaterialColor(""), material::lightBlue());
    EXPECT_EQ(randomizeMaterialColor("abc"), randomizeMaterialColor(QStringLiteral("abc")));
    EXPECT_EQ(material::darkOrange().toRgb(), QColor(0xFF, 0x57, 0x22));
    // A placeholder's letter reads on every tile colour: white on the darker ones, black on the lighter.
    for (const QColor &tile : colours) {
        EXPECT_GE(contrastRatio(readableTextColour(tile), tile), 4.5) << tile.name().toStdString();
    }
    EXPECT_EQ(readableTextColour(material::darkPurple()), QColor(Qt::white));
    EXPECT_EQ(readableTextColour(material::lightOrange()), QColor(Qt::black));
}
