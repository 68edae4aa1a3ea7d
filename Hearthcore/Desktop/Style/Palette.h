// The colour palette: the named colours of the catalogue (light and dark variants, in the program's
// resources) with a fallback each, the hexadecimal colour forms, the strength scale of the password meter,
// blends, and the placeholder palette a favicon placeholder takes its colour from by name.
#pragma once

#include <QColor>
#include <QPalette>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Hearthcore/Desktop/Style/PaletteTable.inc"

namespace hearthcore::desktop {

// The catalogue colour of that name in the current appearance (isDarkMode), or in the one given; none for a
// name the catalogue does not hold, so that the caller's fallback applies.
std::optional<QColor> catalogueColor(std::string_view name);
std::optional<QColor> catalogueColor(std::string_view name, bool dark);
// Every name the catalogue holds, sorted.
std::vector<std::string> catalogueNames();

// --- hexadecimal colours
// "#RGB", "#RRGGBB", "#RGBA" and "#RRGGBBAA" (the number signs may stand anywhere and are dropped). The digits
// are read from the start up to the first character that is not one; the form is chosen by the length of the
// text without its number signs.
enum class HexColorError {
    unreadable,     // no hexadecimal digit at the start
    invalidLength,  // the text is not 3, 4, 6 or 8 characters long
};
struct HexColorResult {
    QColor color;  // opaque black on an error
    std::optional<HexColorError> error;
    std::string message;  // the error's text, empty without one
    bool ok() const { return !error; }
};
HexColorResult parseHexColor(std::string_view text);
// For the palette's own literals: the colour, or opaque black with a warning in the log on an error.
QColor colorFromHex(std::string_view text);
// The colour of `hex` with its alpha replaced by `alpha` (1 keeps the parsed alpha); an empty text is the
// clear colour.
QColor colorFromHex(std::string_view hex, double alpha);

// --- the palette's members, one function each (PaletteTable.inc lists them)
namespace palette {
#define QL_PALETTE_NAMED(member, name, fallback, alpha) QColor member();
#define QL_PALETTE_FIXED(member, value, alpha) QColor member();
#define QL_PALETTE_ALIAS(member, other) QColor member();
QL_PALETTE_MEMBERS
#undef QL_PALETTE_NAMED
#undef QL_PALETTE_FIXED
#undef QL_PALETTE_ALIAS

struct Member {
    const char *member;
    const char *catalogueName;  // empty for a fixed colour
    QColor (*read)();
};
// Every member in the table's order, for listings such as the gallery's palette board.
const std::vector<Member> &members();
}  // namespace palette

// The meter's colour of a strength score: 0–19, 20–39, 40–59, 60–79, 80–100, and one for every other score.
QColor strengthLevelColor(int score);
// The contrast ratio of two opaque colours by their relative luminance (1 to 21).
double contrastRatio(const QColor &a, const QColor &b);
// White or black, whichever reads better on the background.
QColor readableTextColour(const QColor &background);
// The linear blend of the red, green and blue channels (progress not clamped); the result is always opaque.
QColor interpolate(const QColor &from, const QColor &to, double progress);
// 0.1 darker or lighter in each of red, green and blue, alpha kept, channels not clamped to 0…1 (the result is
// an extended-RGB colour). The clear colour is returned as it is; so is black by darken and white by lighten.
QColor darken(const QColor &color);
QColor lighten(const QColor &color);
// True for the clear colour, the colours that follow the desktop's palette being none of ours.
bool isSystemColor(const QColor &color);

// --- the application's palette
// The palette every widget starts from in an appearance, from the catalogue: the window background and label
// text, the fields' base and text, their placeholder, buttons, the selection, tool tips and links. Qt's own
// widgets and every kit widget that reads the palette follow it.
QPalette kitPalette(bool dark);
// Gives every widget of the application the kit palette of the appearance (as the palette of all widgets, so
// that the desktop's own palette stays readable from the application). Nothing without a QApplication.
void applyKitPalette(bool dark);

// --- the placeholder palette
namespace material {
QColor darkRed();
QColor red();
QColor purple();
QColor darkPurple();
QColor darkBlue();
QColor blue();
QColor lightBlue();
QColor lightTeal();
QColor teal();
QColor darkGreen();
QColor green();
QColor lightGreen();
QColor lightOrange();
QColor orange();
QColor darkOrange();
QColor lightPurple();
}  // namespace material
// The 16 placeholder colours: red, darkRed, lightPurple, purple, darkPurple, lightBlue, blue, darkBlue,
// lightTeal, teal, lightGreen, green, darkGreen, lightOrange, orange, darkOrange.
std::vector<QColor> materialColors();
// The index into materialColors() of a seed: the djb2 hash of its Unicode scalar values in wrapping signed
// 32-bit arithmetic, its absolute value modulo 16.
std::size_t materialColorIndex(std::u32string_view seed);
QColor randomizeMaterialColor(const QString &seed);

}  // namespace hearthcore::desktop
