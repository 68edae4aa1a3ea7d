// The QR code scanner over scripted frames: a code at a known place in the frame is read, asked about once and
// handed over before the window closes; frames of any size are read, frames without a code ask nothing; a refused
// code shows the error until no code has been seen for 0.2 s. The capture errors and the permission prompt; the
// screen's own source reports a grab that keeps failing.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <chrono>
#include <mutex>
#include <thread>

#include "Hearthcore/Desktop/Animation/FrameAnimation.h"
#include "Hearthcore/Desktop/Testing/RecordingFakes.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Desktop/Text/TextAdditions.h"
#include "Hearthcore/Screens/Scan/CodeScanController.h"
#include "tests/Screens/otp_fakes.h"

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

TEST_F(CodeScanTest, FramesOfEverySizeAreReadAndFramesWithoutACodeAskNothing) {
    delegate->accept = false;  // keeps the scanner open; each new text is asked about once
    feed(frameWith(""));
    EXPECT_TRUE(delegate->askedCodes().empty());
    // Grabs at fractional scales: 350 x 360 at 150 % is 525 x 540, at 125 % 438 x 450, at 175 % 613 x 630.
    const QSize sizes[] = {{400, 300}, {401, 300}, {400, 301}, {525, 540}, {438, 450}, {613, 630}, {171, 171}};
    std::vector<std::string> expected;
    for (const QSize &size : sizes) {
        const std::string text = "code " + std::to_string(size.width()) + "x" + std::to_string(size.height());
        SCOPED_TRACE(text);
        feed(frameWith(text, size, {10, 10}));
        expected.push_back(text);
        EXPECT_EQ(delegate->askedCodes(), expected);
    }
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
QAbstractButton *button(QWidget *prompt, const char *name) {
    return prompt->findChild<QAbstractButton *>(name);
}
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

TEST(ScreenFrameSource, AGrabThatKeepsFailingIsReportedOnce) {
    desktop::testApplication();
    struct Case {
        const char *name;
        std::function<bool(int)> fails;  // whether the n-th grab fails
        int errors;
    };
    const Case cases[] = {
        {"every grab fails", [](int) { return true; }, 1},
        {"all but every tenth fail", [](int n) { return n % kFailedGrabsReported != 0; }, 0},
        {"fails after a good start", [](int n) { return n > 3; }, 1},
    };
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect wanted(screen->geometry().topLeft() + QPoint(10, 20), QSize(100, 50));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        struct Seen {
            std::mutex mutex;
            int grabs = 0, good = 0, frames = 0, errors = 0;
            std::vector<FrameSource::Error> kinds;
            bool targetRight = true;
        };
        auto seen = std::make_shared<Seen>();
        auto source = makeScreenFrameSource([seen, screen, fails = c.fails](QScreen &grabbed, const QRect &local) {
            std::lock_guard lock(seen->mutex);
            seen->targetRight = seen->targetRight && &grabbed == screen && local == QRect(10, 20, 100, 50);
            if (fails(++seen->grabs)) return QImage();
            ++seen->good;
            QImage frame(local.size(), QImage::Format_RGB32);
            frame.fill(Qt::white);
            return frame;
        });
        source->start(
            [seen](QImage) {
                std::lock_guard lock(seen->mutex);
                ++seen->frames;
            },
            [seen](FrameSource::Error error) {
                std::lock_guard lock(seen->mutex);
                ++seen->errors;
                seen->kinds.push_back(error);
            });
        source->setCaptureRect(wanted);
        // Past three times the grabs that make a report: a second report would have come by now.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        auto grabs = [&] {
            std::lock_guard lock(seen->mutex);
            return seen->grabs;
        };
        while (grabs() < 3 * kFailedGrabsReported + 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        source->stop();
        std::lock_guard lock(seen->mutex);
        EXPECT_GT(seen->grabs, 3 * kFailedGrabsReported);
        EXPECT_TRUE(seen->targetRight);
        EXPECT_EQ(seen->errors, c.errors);
        for (FrameSource::Error kind : seen->kinds) EXPECT_EQ(kind, FrameSource::Error::failed);
        EXPECT_EQ(seen->frames, seen->good);  // every good grab is handed on, whatever failed before it
    }
}

TEST(ScanPermissionPrompt, TheAnimationLoopsThroughItsFrames) {
    desktop::testApplication();
    desktop::TestTime time;
    QWidget *view = ScanPermissionsController::makeView([] {}, [] {});
    auto *picture = view->findChild<desktop::AnimatedImage *>("animation");
    ASSERT_NE(picture, nullptr);
    view->show();
    ASSERT_TRUE(
        time.advanceUntil([&] { return picture->imageNumber() == desktop::kScreenRecordPermissionFrames; }, 7.0));
    ASSERT_TRUE(time.advanceUntil([&] { return picture->imageNumber() == 1; }, 0.1));
    EXPECT_FALSE(picture->currentImage().isNull());
    delete view;
}
