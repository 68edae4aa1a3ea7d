#include <gtest/gtest.h>

#include "Quenlock/Screens/Camera/CapturedNewDeviceKey.h"

namespace quenlock {
namespace {

TEST(CapturedNewDeviceKey, OnlyAnObjectOfStringsWithAValidAddressAndA25CharacterKeyIsTaken) {
    const struct {
        std::string text;
        std::optional<CaptureRefusal> refusal;
    } cases[] = {
        {R"({"email":"me@example.com","new_device_key":"ABCDE12345FGHIJ67890KLMNP"})", std::nullopt},
        {R"({"new_device_key":"abcde12345fghij67890klmnp","email":"me@example.com","v":"2"})", std::nullopt},
        {R"({"email":"me@example.com","new_device_key":"ABCDE12345FGHIJ67890KLMN"})", CaptureRefusal::invalidKey},
        {R"({"email":"me@example.com","new_device_key":"ABCDE12345FGHIJ67890KLMNPQ"})", CaptureRefusal::invalidKey},
        {R"({"email":"me@example.com","new_device_key":"ABCDE-2345FGHIJ67890KLMNP"})", CaptureRefusal::invalidKey},
        {R"({"email":"me@example.com"})", CaptureRefusal::invalidKey},
        {R"({"email":"mé@example.com","new_device_key":"ABCDE12345FGHIJ67890KLMNP"})", CaptureRefusal::invalidEmail},
        {R"({"email":"not an address","new_device_key":"ABCDE12345FGHIJ67890KLMNP"})", CaptureRefusal::invalidEmail},
        {R"({"new_device_key":"ABCDE12345FGHIJ67890KLMNP"})", CaptureRefusal::invalidEmail},
        {R"({"email":"me@example.com","new_device_key":12345})", CaptureRefusal::notAnObjectOfStrings},
        {R"({"email":"me@example.com","new_device_key":"ABCDE12345FGHIJ67890KLMNP","n":null})",
         CaptureRefusal::notAnObjectOfStrings},
        {R"(["me@example.com","ABCDE12345FGHIJ67890KLMNP"])", CaptureRefusal::notAnObjectOfStrings},
        {"https://example.com/not-a-key", CaptureRefusal::notJson},
        {std::string(5000, ' ') + "{}", CaptureRefusal::tooLong},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        const CaptureResult result = parseCapturedNewDeviceKey(c.text);
        EXPECT_EQ(result.refusal, c.refusal);
        EXPECT_EQ(result.details.has_value(), !c.refusal.has_value());
        if (result.details) {
            EXPECT_EQ(result.details->email, "me@example.com");
            EXPECT_EQ(std::string(result.details->newDeviceKey.begin(), result.details->newDeviceKey.end()),
                      "ABCDE12345FGHIJ67890KLMNP");
        }
    }
}

}  // namespace
}  // namespace quenlock
