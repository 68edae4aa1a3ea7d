#include "Quenlock/Screens/Camera/CapturedNewDeviceKey.h"

#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"

namespace quenlock {

namespace {

constexpr std::size_t kKeyLength = 25;

bool isAscii(const std::string &text) {
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

bool isKeyCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

CaptureResult refused(CaptureRefusal why) {
    return {std::nullopt, why};
}

}  // namespace

CaptureResult parseCapturedNewDeviceKey(const std::string &text) {
    if (text.size() > kMaxCapturedTextBytes) return refused(CaptureRefusal::tooLong);
    hearthcore::Json json = hearthcore::Json::parse(text, nullptr, false);
    if (json.is_discarded()) return refused(CaptureRefusal::notJson);
    if (!json.is_object()) return refused(CaptureRefusal::notAnObjectOfStrings);
    for (const auto &[name, value] : json.items())
        if (!value.is_string()) return refused(CaptureRefusal::notAnObjectOfStrings);

    const auto email = json.find("email");
    if (email == json.end()) return refused(CaptureRefusal::invalidEmail);
    const std::string &address = email->get_ref<const std::string &>();
    if (!isAscii(address) || !hearthcore::desktop::isValidEmail(address)) return refused(CaptureRefusal::invalidEmail);

    const auto key = json.find("new_device_key");
    if (key == json.end()) return refused(CaptureRefusal::invalidKey);
    std::string &value = key->get_ref<std::string &>();
    bool wellFormed = value.size() == kKeyLength;
    for (char c : value) wellFormed = wellFormed && isKeyCharacter(c);
    CaptureResult result;
    if (wellFormed) {
        CapturedNewDeviceKey details;
        details.email = QString::fromStdString(address);
        details.newDeviceKey.reserve(kKeyLength);
        for (char c : value)
            details.newDeviceKey.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        result.details = std::move(details);
    } else {
        result.refusal = CaptureRefusal::invalidKey;
    }
    // The parsed copy of the key goes with the object: overwritten first.
    hearthcore::wipe(value);
    return result;
}

}  // namespace quenlock
