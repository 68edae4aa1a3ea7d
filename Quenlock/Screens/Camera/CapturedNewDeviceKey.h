// What a scanned QR code must hold to log this computer in: a JSON object of strings (the other device's
// provide window makes {"email": …, "new_device_key": …}) with an e-mail address the account service accepts,
// in ASCII, and a key of exactly 25 letters and digits. Anything else is refused, with its reason, and the
// scan goes on. Further keys of the object are carried along and ignored.
#pragma once

#include <QString>
#include <cstddef>
#include <optional>
#include <string>

#include "Hearthcore/Core/Foundation/SecretMemory.h"

namespace quenlock {

struct CapturedNewDeviceKey {
    QString email;
    // Upper case, without prefix or dashes.
    hearthcore::SecretString newDeviceKey;
};

enum class CaptureRefusal { tooLong, notJson, notAnObjectOfStrings, invalidEmail, invalidKey };

struct CaptureResult {
    std::optional<CapturedNewDeviceKey> details;
    std::optional<CaptureRefusal> refusal;
};

// A QR code holds at most about 3 KB; a text longer than this is refused before it is parsed.
inline constexpr std::size_t kMaxCapturedTextBytes = 4096;

CaptureResult parseCapturedNewDeviceKey(const std::string &text);

}  // namespace quenlock
