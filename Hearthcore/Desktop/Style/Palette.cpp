#include "Hearthcore/Desktop/Style/Palette.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>

#include "Hearthcore/Desktop/Style/ScreenConstants.h"

namespace hearthcore::desktop {
namespace {

Q_LOGGING_CATEGORY(lcPalette, "quenlock.palette")

constexpr const char *kCatalogue = ":/quenlock/colors.json";

struct Variants {
    QColor light, dark;
};

const std::map<std::string, Variants, std::less<>> &catalogue() {
    static const std::map<std::string, Variants, std::less<>> colours = [] {
        std::map<std::string, Variants, std::less<>> result;
        QFile file(kCatalogue);
        if (!file.open(QIODevice::ReadOnly)) {
            qCWarning(lcPalette) << "the colour catalogue is missing from the resources";
            return result;
        }
        const QJsonObject all = QJsonDocument::fromJson(file.readAll()).object().value("colors").toObject();
        for (auto it = all.begin(); it != all.end(); ++it) {
            const QJsonObject entry = it.value().toObject();
            const HexColorResult light = parseHexColor(entry.value("light").toString().toStdString());
            const HexColorResult dark = parseHexColor(entry.value("dark").toString().toStdString());
            if (!light.ok() || !dark.ok()) {
                qCWarning(lcPalette) << "the catalogue colour" << it.key() << "is not a hexadecimal colour";
                continue;
            }
            result.emplace(it.key().toStdString(), Variants{light.color, dark.color});
        }
        return result;
    }();
    return colours;
}

int digit(std::uint64_t value, int index, int count, int width) {
    const int shift = (count - 1 - index) * width;
    return static_cast<int>((value >> shift) & ((1u << width) - 1));
}

QColor named(const char *name, const char *fallback, double alpha) {
    if (auto colour = catalogueColor(name)) return *colour;
    return colorFromHex(fallback, alpha);
}

}  // namespace

std::optional<QColor> catalogueColor(std::string_view name) {
    return catalogueColor(name, isDarkMode());
}

std::optional<QColor> catalogueColor(std::string_view name, bool dark) {
    const auto &colours = catalogue();
    const auto it = colours.find(name);
    if (it == colours.end()) return std::nullopt;
    return dark ? it->second.dark : it->second.light;
}

QPalette kitPalette(bool dark) {
    const auto colour = [dark](const char *name, const char *light, const char *darkHex) {
        return catalogueColor(name, dark).value_or(colorFromHex(dark ? darkHex : light));
    };
    const QColor window = colour("QLWindowBackgroundColor", "#F6F6F6", "#212121");
    const QColor label = colour("QLLabelTextColor", "#202020", "#CCCCCC");
    const QColor base = colour("QLBackgroundPrimaryColor", "#FFFFFF", "#1A1A1A");
    const QColor text = colour("QLTextPrimaryColor", "#202020", "#CCCCCC");
    const QColor button = colour("QLAccessoryButtonBackgroundColor", "#FFFFFF", "#1A1A1A");
    const QColor border = colour("QLDefaultControlBorderColor", "#B0B0B0", "#595959");
    QPalette palette(button, window);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const auto faded = [disabled](QColor c) {
            if (disabled) c.setAlphaF(c.alphaF() * 0.5f);
            return c;
        };
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, faded(label));
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::AlternateBase, colour("QLBackgroundSecondaryColor", "#F8F8F8", "#1F1F1F"));
        palette.setColor(group, QPalette::Text, faded(text));
        palette.setColor(group, QPalette::PlaceholderText, faded(colour("QLSubTextColor", "#6F6D69", "#9A9893")));
        palette.setColor(group, QPalette::Button, button);
        palette.setColor(group, QPalette::ButtonText, faded(text));
        palette.setColor(group, QPalette::BrightText, dark ? QColor(Qt::black) : QColor(Qt::white));
        palette.setColor(group, QPalette::Light, dark ? border.lighter(130) : QColor(Qt::white));
        palette.setColor(group, QPalette::Midlight, dark ? border : base.darker(105));
        palette.setColor(group, QPalette::Mid, border);
        palette.setColor(group, QPalette::Dark, dark ? QColor(Qt::black) : border.darker(130));
        palette.setColor(group, QPalette::Shadow, QColor(Qt::black));
        palette.setColor(group, QPalette::Highlight, colour("QLHighlightBackgroundColor", "#1A75B8", "#1F6FA8"));
        palette.setColor(group, QPalette::HighlightedText, QColor(Qt::white));
        palette.setColor(group, QPalette::ToolTipBase, base);
        palette.setColor(group, QPalette::ToolTipText, text);
        palette.setColor(group, QPalette::Link, colour("QLAccentTextColor", "#1A75B8", "#6BC5FF"));
        palette.setColor(group, QPalette::LinkVisited, colour("QLAccentTextColor", "#1A75B8", "#6BC5FF"));
    }
    return palette;
}

void applyKitPalette(bool dark) {
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return;
    QApplication::setPalette(kitPalette(dark), "QWidget");
}

std::vector<std::string> catalogueNames() {
    std::vector<std::string> names;
    for (const auto &[name, variants] : catalogue()) names.push_back(name);
    return names;
}

HexColorResult parseHexColor(std::string_view text) {
    std::string digits;
    for (char c : text) {
        if (c != '#') digits.push_back(c);
    }
    // Leading white space and a "0x" are passed over, as a scanner of hexadecimal numbers does.
    std::size_t at = 0;
    while (at < digits.size() && (digits[at] == ' ' || digits[at] == '\t' || digits[at] == '\n')) ++at;
    if (digits.size() - at > 2 && digits[at] == '0' && (digits[at + 1] == 'x' || digits[at + 1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(digits[at + 2]))) {
        at += 2;
    }
    std::uint64_t value = 0;
    std::size_t read = 0;
    for (; at < digits.size() && std::isxdigit(static_cast<unsigned char>(digits[at])); ++at, ++read) {
        if (value >> 60) {
            value = UINT64_MAX;  // the scanner saturates
        } else {
            const char c = digits[at];
            const int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
            value = value * 16 + static_cast<std::uint64_t>(d);
        }
    }
    HexColorResult result{QColor(0, 0, 0), std::nullopt, {}};
    if (read == 0) {
        result.error = HexColorError::unreadable;
        result.message = "Scan hex error: \"" + std::string(text) + "\" holds no hexadecimal number";
        return result;
    }
    const auto length = QString::fromUtf8(digits.data(), static_cast<qsizetype>(digits.size())).size();
    switch (length) {
        case 3:
        case 4: {
            const int n = static_cast<int>(length);
            result.color =
                QColor::fromRgbF(digit(value, 0, n, 4) / 15.0f, digit(value, 1, n, 4) / 15.0f,
                                 digit(value, 2, n, 4) / 15.0f, n == 4 ? digit(value, 3, n, 4) / 15.0f : 1.0f);
            return result;
        }
        case 6:
        case 8: {
            const int n = static_cast<int>(length) / 2;
            result.color = QColor(digit(value, 0, n, 8), digit(value, 1, n, 8), digit(value, 2, n, 8),
                                  n == 4 ? digit(value, 3, n, 8) : 255);
            return result;
        }
        default:
            result.error = HexColorError::invalidLength;
            result.message = "Color value " + std::string(text) +
                             " is invalid. It should be a hex value of the form #RGB, #RGBA, #RRGGBB, or #RRGGBBAA";
            return result;
    }
}

QColor colorFromHex(std::string_view text) {
    HexColorResult result = parseHexColor(text);
    if (!result.ok()) qCWarning(lcPalette) << result.message.c_str();
    return result.color;
}

QColor colorFromHex(std::string_view hex, double alpha) {
    if (hex.empty()) return QColor(0, 0, 0, 0);
    QColor colour = colorFromHex(hex);
    if (alpha < 1.0) colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

namespace palette {
#define QL_PALETTE_NAMED(member, name, fallback, alpha) \
    QColor member() {                                   \
        return named(name, fallback, alpha);            \
    }
#define QL_PALETTE_FIXED(member, value, alpha) \
    QColor member() {                          \
        return colorFromHex(value, alpha);     \
    }
#define QL_PALETTE_ALIAS(member, other) \
    QColor member() {                   \
        return other();                 \
    }
QL_PALETTE_MEMBERS
#undef QL_PALETTE_NAMED
#undef QL_PALETTE_FIXED
#undef QL_PALETTE_ALIAS

const std::vector<Member> &members() {
    static const std::vector<Member> all = {
#define QL_PALETTE_NAMED(member, name, fallback, alpha) {#member, name, &member},
#define QL_PALETTE_FIXED(member, value, alpha) {#member, "", &member},
#define QL_PALETTE_ALIAS(member, other) {#member, "", &member},
        QL_PALETTE_MEMBERS
#undef QL_PALETTE_NAMED
#undef QL_PALETTE_FIXED
#undef QL_PALETTE_ALIAS
    };
    return all;
}
}  // namespace palette

QColor strengthLevelColor(int score) {
    if (score >= 0 && score <= 19) return colorFromHex("#F81E00");
    if (score >= 20 && score <= 39) return colorFromHex("#FD7700");
    if (score >= 40 && score <= 59) return colorFromHex("#FFD200");
    if (score >= 60 && score <= 79) return colorFromHex("#AACA00");
    if (score >= 80 && score <= 100) return colorFromHex("#70B841");
    return colorFromHex("#F30000");
}

QColor interpolate(const QColor &from, const QColor &to, double progress) {
    const QColor a = from.toExtendedRgb(), b = to.toExtendedRgb();
    auto mix = [progress](float x, float y) { return static_cast<float>(x + (y - x) * progress); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()), 1.0f)
        .toExtendedRgb();
}

namespace {
QColor shifted(const QColor &color, float by) {
    const QColor c = color.toExtendedRgb();
    QColor result = QColor::fromRgbF(c.redF() + by, c.greenF() + by, c.blueF() + by, c.alphaF());
    return result;
}
}  // namespace

QColor darken(const QColor &color) {
    if (isSystemColor(color)) return color;
    if (color.toRgb() == QColor(Qt::black)) return color;
    return shifted(color, -0.1f);
}

QColor lighten(const QColor &color) {
    if (isSystemColor(color)) return color;
    if (color.toRgb() == QColor(Qt::white)) return color;
    return shifted(color, 0.1f);
}

bool isSystemColor(const QColor &color) {
    return color.isValid() && color.alpha() == 0;
}

namespace material {
#define QL_MATERIAL(name, hex)                          \
    QColor name() {                                     \
        static const QColor colour = colorFromHex(hex); \
        return colour;                                  \
    }
QL_MATERIAL(darkRed, "F44336")
QL_MATERIAL(red, "E91E63")
QL_MATERIAL(purple, "9C27B0")
QL_MATERIAL(darkPurple, "673AB7")
QL_MATERIAL(darkBlue, "3F51B5")
QL_MATERIAL(blue, "1684DE")
QL_MATERIAL(lightBlue, "03A9F4")
QL_MATERIAL(lightTeal, "7295A6")
QL_MATERIAL(teal, "00BCD4")
QL_MATERIAL(darkGreen, "009688")
QL_MATERIAL(green, "00C853")
QL_MATERIAL(lightGreen, "70DE2C")
QL_MATERIAL(lightOrange, "FFC107")
QL_MATERIAL(orange, "FF9800")
QL_MATERIAL(darkOrange, "FF5722")
QL_MATERIAL(lightPurple, "7272A6")
#undef QL_MATERIAL
}  // namespace material

namespace {
double relativeLuminance(const QColor &colour) {
    const QColor c = colour.toRgb();
    const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
}  // namespace

double contrastRatio(const QColor &a, const QColor &b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableTextColour(const QColor &background) {
    return contrastRatio(Qt::white, background) >= contrastRatio(Qt::black, background) ? QColor(Qt::white)
                                                                                        : QColor(Qt::black);
}

std::vector<QColor> materialColors() {
    using namespace material;
    return {red(),       darkRed(), lightPurple(), purple(), darkPurple(), lightBlue(),   blue(),   darkBlue(),
            lightTeal(), teal(),    lightGreen(),  green(),  darkGreen(),  lightOrange(), orange(), darkOrange()};
}

std::size_t materialColorIndex(std::u32string_view seed) {
    std::uint32_t hash = 5381;  // unsigned arithmetic wraps exactly as the signed hash would
    for (char32_t scalar : seed) hash = hash * 33u + static_cast<std::uint32_t>(scalar);
    const std::int64_t widened = static_cast<std::int32_t>(hash);
    return static_cast<std::size_t>(std::llabs(widened) % 16);
}

QColor randomizeMaterialColor(const QString &seed) {
    const std::u32string scalars = seed.toStdU32String();
    return materialColors()[materialColorIndex(scalars)];
}

}  // namespace hearthcore::desktop
