// The two-step code field empty, while a key is typed and showing a code; the QR scanner's window and the
// permission prompt shown when the screen cannot be read.
#include "Hearthcore/Core/Model/OTPToken.h"
#include "Hearthcore/Screens/Detail/OTPFieldView.h"
#include "Hearthcore/Screens/Scan/CodeScanController.h"
#include "tests/Gallery/Gallery.h"

namespace hearthcore::gallery {
namespace {

using namespace screens;

// Every text is a key with the same code.
class GalleryOTP final : public OTPService {
public:
    Future<OTPTokenPtr> generateOTP(const std::string &value) override {
        if (value.find('!') != std::string::npos)
            return Future<OTPTokenPtr>::failed(SharedError::encryptionError(EncryptionError::other));
        Json dictionary = {{"password", "284913"},
                           {"account_name", "ana"},
                           {"issuer", "Example"},
                           {"details", {{"otp_type", "totp"}, {"period", "30"}, {"digits", "6"}}}};
        return Future<OTPTokenPtr>::succeeded(std::make_shared<OTPToken>(dictionary));
    }
};

class StillFrames final : public FrameSource {
public:
    void start(FrameSink, ErrorSink) override {}
    void setCaptureRect(std::optional<QRect>) override {}
    void stop() override {}
};

std::function<GalleryShot(GalleryStage &)> field(std::optional<QString> otp, QString typed) {
    return [otp, typed](GalleryStage &stage) {
        OTPFieldServices services;
        services.otpService = std::make_shared<GalleryOTP>();
        services.wallClock = [&time = stage.time] { return 1'800'000'010 + time.elapsed(); };
        services.frameSource = [] { return std::make_unique<StillFrames>(); };
        auto view = std::make_shared<OTPFieldView>(std::move(services));
        view->setEditing(true);
        if (otp) view->setOtp(*otp);
        if (!typed.isEmpty()) {
            view->otpSecretTextView()->setText(typed);
            view->didTextChange();
        }
        return GalleryShot{view.get(), view};
    };
}

void settleBriefly(GalleryStage &stage, GalleryShot &) {
    stage.time.advance(1.2);
}

const GalleryRegistration registration(
    "OneTimePassword",
    {
        {"field-empty", {520, 80}, field(std::nullopt, {}), settleBriefly},
        {"field-entering", {520, 80}, field(std::nullopt, QStringLiteral("JBSWY3DPEHPK")), settleBriefly},
        {"field-refused-key", {520, 80}, field(std::nullopt, QStringLiteral("not a key!")), settleBriefly},
        {"field-code", {520, 80}, field(QStringLiteral("JBSWY3DPEHPK3PXP"), {}), settleBriefly},
        {"scanner",
         {CodeScanController::kWindowWidth, CodeScanController::kWindowHeight},
         [](GalleryStage &) {
             auto scanner = std::make_shared<CodeScanController>(std::weak_ptr<CodeScanDelegate>(),
                                                                 std::make_unique<StillFrames>());
             return GalleryShot{scanner->window(), scanner};
         }},
        {"scanner-capture-failed",
         {CodeScanController::kWindowWidth, CodeScanController::kWindowHeight},
         [](GalleryStage &) {
             auto scanner = std::make_shared<CodeScanController>(std::weak_ptr<CodeScanDelegate>(),
                                                                 std::make_unique<StillFrames>());
             scanner->permissionError(FrameSource::Error::failed);
             return GalleryShot{scanner->window(), scanner};
         },
         settleBriefly},
        {"scan-permission-prompt",
         {ScanPermissionsController::kWidth, ScanPermissionsController::kHeight},
         [](GalleryStage &) {
             std::shared_ptr<QWidget> view(ScanPermissionsController::makeView([] {}, [] {}));
             return GalleryShot{view.get(), view};
         },
         settleBriefly},
    });

}  // namespace
}  // namespace hearthcore::gallery
