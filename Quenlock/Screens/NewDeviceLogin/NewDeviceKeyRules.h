// What the new-device login decides, without a display: how the five boxes of a typed key take what is typed
// or pasted into them, the key's plain and display forms, and the line each failure of the login shows.
//
// A key is 25 characters of A-Z and 0-9. What the user types is upper-cased first, then everything but A-Z and
// 0-9 is dropped, and only then is it cut: so no letter that upper-cases into two ("ß") or a digit of another
// script slips in or pushes a character out. The display prefix "BROM-" is taken off in any case. Keys are held
// in wiped memory (SecretString); the texts made here for the fields are the fields' own.
#pragma once

#include <QString>
#include <array>
#include <optional>
#include <string>

#include "Hearthcore/Core/Foundation/SecretMemory.h"
#include "Hearthcore/Core/Foundation/SharedError.h"

namespace quenlock {

inline constexpr int kNewDeviceKeyLength = 25;
inline constexpr int kNewDeviceKeySegmentLength = 5;
inline constexpr int kNewDeviceKeySegmentCount = kNewDeviceKeyLength / kNewDeviceKeySegmentLength;

// The plain key of what a field holds or a paste brings: blanks and a leading "BROM-" or "BROM" (any case)
// dropped, upper-cased, and then only A-Z and 0-9 kept. Not cut.
hearthcore::SecretString plainNewDeviceKey(const QString &text);

// One box after an edit: its new text (at most five characters) and whether the focus moves on to the next box
// (the box was filled: five or more characters came).
struct SegmentEdit {
    QString text;
    bool advance = false;
};
SegmentEdit segmentAfterEdit(const QString &typed);

// A whole key pasted into the first box, cut into the five boxes; none when what came is not exactly one key.
std::optional<std::array<QString, kNewDeviceKeySegmentCount>> distributedKey(const QString &pasted);

// Whether all five boxes hold five characters each.
bool isCompleteKey(const std::array<QString, kNewDeviceKeySegmentCount> &segments);

// "BROM-" and the groups of five joined by dashes ("BROM-ABCDE-FGHIJ-…"), as the login screen shows a key.
QString displayNewDeviceKey(const hearthcore::SecretString &plain);
// "BROM" and each group of five after " - " ("BROM - ABCDE - FGHIJ - …"), as the provide window shows a key
// for typing on another computer; "BROM" alone for an empty key.
QString spacedNewDeviceKey(const hearthcore::SecretString &plain);

// The login screen's lines.
QString invalidNewDeviceKeyMessage();
// The line for a failed login (or a failed creation of the vault's database after it).
QString newDeviceLoginFailureMessage(const hearthcore::SharedError &error);

}  // namespace quenlock
