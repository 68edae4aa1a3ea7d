// The QR code scanner over scripted frames: a code at a known place in the frame is read, asked about once and
// handed over before the window closes; frames without a code, and frames of odd size, ask nothing; a refused
// code shows the error until no code has been seen for 0.2 s. The capture errors and the permission prompt.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPainter>
#include <chrono>
#include <thread>

#include "Desktop/FrameAnimation.h"
#include "Desktop/TextAdditions.h"
#include "Desktop/Testing/RecordingFakes.h"
#include "Desktop/Testing/TestApplication.h"
#include "Desktop/Testing/TestTime.h"
#include "Screens/CodeScanController.h"
#include "otp_fakes.h"

using namespace hearthcore;
using namespace hearthcore::screens;
using screens_test::ScriptedFrameSource;

namespace {

class RecordingScanDelegate final : public CodeScanDelegate {
public:
    void didCaptureQRCode(const std::string &code) override { events.push_back("capture " + code); }
    Future<bool> isValidCode(const std::string &code) override {
        std::lock_guard lock(mutex);
        asked.push_back(code);
        return Future<bool>::succeeded(accept);
    }
    void resumeFocus() override { events.push_back("resume"); }
    std::vector<std::string> askedCodes() {
        std::lock_guard lock(mutex);
        return asked;
    }

    bool accept = true;
    std::vector<std::string> events;  // main thread only
    std::mutex mutex;
    std::vector<std::string> asked;
};

// A white frame with the text's QR code drawn with its top-left corner at `at`.
QImage frameWith(const std::string &text, QSize size = {400, 300}, QPoint at = {120, 70}) {
    QImage frame(size, QImage::Format_RGB32);
    frame.fill(Qt::white);
    if (!text.empty()) {
        QPainter painter(&frame);
        painter.drawImage(at, *desktop::qrCodeImage(QString::fromStdString(text), {150, 150}));
    }
    return frame;
}

struct CodeScanTest : ::testing::Test {
    QApplication &application = desktop::testApplication();
    desktop::TestTime time;
    std::shared_ptr<ScriptedFrameSource::Shared> source = std::make_shared<ScriptedFrameSource::Shared>();
    std::shared_ptr<RecordingScanDelegate> delegate = std::make_shared<RecordingScanDelegate>();
    std::unique_ptr<CodeScanController> scanner;

    void SetUp() override {
        scanner = std::make_unique<CodeScanController>(delegate, std::make_unique<ScriptedFrameSource>(source));
        scanner->present();
    }
    // Decoding runs on the scanner's own thread: waits (in real time, bounded) until `done`, running the main
    // queue meanwhile.
    bool waitFor(const std::function<bool()> &done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            time.settle();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Hands the frame over once the previous one has been decoded (a frame that comes while one is decoded is
    // dropped), and waits for it to be decoded.
    void feed(const QImage &frame) {
        const int before = scanner->framesAnalysed();
        ASSERT_TRUE(ScriptedFrameSource::push(*source, frame));
        ASSERT_TRUE(waitFor([&] { return scanner->framesAnalysed() > before; }));
        time.settle();
    }
};

}  // namespace

TEST(QRDecoding, FindsTheCodeAnywhereInTheFrame) {
    desktop::testApplication();
    EXPECT_EQ(decodeQRCode(frameWith("otpauth://totp/x?secret=JBSWY3DP")), "otpauth://totp/x?secret=JBSWY3DP");
    EXPECT_EQ(decodeQRCode(frameWith("corner", {400, 300}, {240, 140})), "corner");
    EXPECT_FALSE(decodeQRCode(frameWith("")));
    EXPECT_FALSE(decodeQRCode(QImage()));
}

TEST_F(CodeScanTest, FollowsTheWindowAndHandsAnAcceptedCodeOverBeforeClosing) {
    ASSERT_FALSE(source->rects.empty());
    ASSERT_TRUE(source->rects.back());
    EXPECT_EQ(source->rects.back()->size(), QSize(CodeScanController::kWindowWidth, CodeScanController::kWindowHeight));
    EXPECT_EQ(scanner->message(), "Move this window over the code");
    EXPECT_EQ(scanner->cornerColor(), QColor(Qt::white));
    ASSERT_EQ(scanner->overlayCorners().size(), 4u);
    EXPECT_EQ(scanner->overlayCorners()[0]->layer().sublayers().at(0)->lineWidth, 5);

    feed(frameWith("otpauth://totp/x?secret=JBSWY3DP"));
    ASSERT_TRUE(waitFor([&] { return delegate->events.size() == 2; }));
    EXPECT_EQ(delegate->askedCodes(), std::vector<std::string>{"otpauth://totp/x?secret=JBSWY3DP"});
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"capture otpauth://totp/x?secret=JBSWY3DP", "resume"}));
    EXPECT_TRUE(scanner->isDismissed());
    EXPECT_FALSE(scanner->window()->isVisible());
    EXPECT_TRUE(source->stopped);
    EXPECT_FALSE(ScriptedFrameSource::push(*source, frameWith("late")));
}

TEST_F(CodeScanTest, FramesWithoutACodeOrOfOddSizeAskNothing) {
    feed(frameWith(""));
    feed(frameWith("odd", {401, 300}));
    feed(frameWith("odd", {400, 301}));
    EXPECT_TRUE(delegate->askedCodes().empty());
    feed(frameWith("even", {400, 300}, {10, 10}));
    EXPECT_EQ(delegate->askedCodes(), std::vector<std::string>{"even"});
}

TEST_F(CodeScanTest, ARefusedCodeShowsTheErrorUntilNoCodeIsSeen) {
    delegate->accept = false;
    const QImage refused = frameWith("refused");
    feed(refused);
    ASSERT_TRUE(waitFor([&] { return scanner->message() == "Invalid code"; }));
    EXPECT_EQ(scanner->cornerColor(), CodeScanController::errorColor());
    // While it stays under the window it is not asked about again, and the error stays.
    for (int i = 0; i < 3; ++i) {
        feed(refused);
        time.advance(0.1);
    }
    EXPECT_EQ(delegate->askedCodes().size(), 1u);
    EXPECT_EQ(scanner->message(), "Invalid code");
    // Taken away: white corners again between 0.2 and 0.3 s later, and the text counts as new.
    time.advance(0.15);
    EXPECT_EQ(scanner->message(), "Invalid code");
    time.advance(0.2);
    EXPECT_EQ(scanner->message(), "Move this window over the code");
    EXPECT_EQ(scanner->cornerColor(), QColor(Qt::white));
    EXPECT_FALSE(scanner->codeCapturedString());
    feed(refused);
    ASSERT_TRUE(waitFor([&] { return delegate->askedCodes().size() == 2; }));
    EXPECT_TRUE(delegate->events.empty());
}

TEST_F(CodeScanTest, TheCloseButtonEndsWithResumeFocusOnly) {
    scanner->window()->close();
    ASSERT_TRUE(waitFor([&] { return !delegate->events.empty(); }));
    EXPECT_EQ(delegate->events, std::vector<std::string>{"resume"});
    EXPECT_FALSE(scanner->window()->isVisible());
}

// ---- capture errors and the prompt

namespace {
std::vector<QWidget *> prompts() {
    std::vector<QWidget *> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "ScanPermissionsWindow" && w->isVisible()) found.push_back(w);
    return found;
}
QAbstractButton *button(QWidget *prompt, const char *name) { return prompt->findChild<QAbstractButton *>(name); }
}  // namespace

TEST_F(CodeScanTest, ARefusedCaptureShowsThePromptAndCloses) {
    auto opener = std::make_shared<desktop::RecordingUrlOpener>();
    ScanPermissionsController::setUrlOpener(opener);
    ScriptedFrameSource::fail(*source, FrameSource::Error::permissionDenied);
    ASSERT_TRUE(waitFor([&] { return !delegate->events.empty(); }));
    EXPECT_EQ(delegate->events, std::vector<std::string>{"resume"});
    ASSERT_EQ(prompts().size(), 1u);
    QWidget *prompt = prompts().front();
    EXPECT_EQ(prompt->findChild<QWidget *>("ScanPermissionsControllerView")->size(),
              QSize(ScanPermissionsController::kWidth, ScanPermissionsController::kHeight));
    // "Close" opens nothing.
    button(prompt, "close")->click();
    EXPECT_TRUE(prompts().empty());
    EXPECT_TRUE(opener->opened.empty());
    // Two prompts at once; "Take me there" opens the settings and closes its own.
    ScanPermissionsController::showPermissionsPopup();
    ScanPermissionsController::showPermissionsPopup();
    ASSERT_EQ(prompts().size(), 2u);
    opener->answer = false;  // closes all the same
    button(prompts().front(), "enable")->click();
    EXPECT_EQ(opener->opened, std::vector<std::string>{ScanPermissionsController::kSettingsAddress});
    EXPECT_EQ(prompts().size(), 1u);
    prompts().front()->close();
    ScanPermissionsController::setUrlOpener(nullptr);
}

TEST_F(CodeScanTest, OtherCaptureFailuresShowAMessageThatStays) {
    ScriptedFrameSource::fail(*source, FrameSource::Error::failed);
    ASSERT_TRUE(waitFor([&] { return scanner->message() == "Something went wrong while trying to scan"; }));
    EXPECT_EQ(scanner->cornerColor(), CodeScanController::errorColor());
    time.advance(1.0);
    EXPECT_EQ(scanner->message(), "Something went wrong while trying to scan");
    EXPECT_FALSE(scanner->isDismissed());
    EXPECT_TRUE(prompts().empty());
}

TEST(ScanPermissionPrompt, TheAnimationLoopsThroughItsFrames) {
    desktop::testApplication();
    desktop::TestTime time;
    QWidget *view = ScanPermissionsController::makeView([] {}, [] {});
    auto *picture = view->findChild<desktop::AnimatedImage *>("animation");
    ASSERT_NE(picture, nullptr);
    view->show();
    ASSERT_TRUE(time.advanceUntil([&] { return picture->imageNumber() == desktop::kScreenRecordPermissionFrames; },
                                  7.0));
    ASSERT_TRUE(time.advanceUntil([&] { return picture->imageNumber() == 1; }, 0.1));
    EXPECT_FALSE(picture->currentImage().isNull());
    delete view;
}
