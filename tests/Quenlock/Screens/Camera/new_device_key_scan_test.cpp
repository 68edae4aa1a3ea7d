// The scan on scripted frames: QR codes made by the app's own QR writer, shown to the scan one frame at a time.
#include <gtest/gtest.h>

#include <QPainter>
#include <deque>
#include <span>

#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Desktop/Text/TextAdditions.h"
#include "Quenlock/Screens/Camera/NewDeviceKeyScan.h"
#include "Quenlock/Screens/Camera/V4L2FrameSource.h"

namespace quenlock {
namespace {

using hearthcore::screens::FrameSource;

// Frames the test hands over itself; records starts and stops.
class ScriptedFrames final : public FrameSource {
public:
    struct Record {
        int starts = 0, stops = 0;
        FrameSink frames;
        ErrorSink error;
        bool running = false;
    };
    explicit ScriptedFrames(std::shared_ptr<Record> record) : record_(std::move(record)) {}
    void start(FrameSink frames, ErrorSink error) override {
        ++record_->starts;
        record_->frames = std::move(frames);
        record_->error = std::move(error);
        record_->running = true;
    }
    void setCaptureRect(std::optional<QRect>) override {}
    void stop() override {
        ++record_->stops;
        record_->running = false;
    }

private:
    std::shared_ptr<Record> record_;
};

QImage code(const std::string &text) {
    QImage frame(640, 480, QImage::Format_Grayscale8);
    frame.fill(Qt::white);
    const auto qr = hearthcore::desktop::qrCodeImage(QString::fromStdString(text), {300, 300});
    EXPECT_TRUE(qr);
    QPainter painter(&frame);
    if (qr) painter.drawImage(170, 90, *qr);
    return frame;
}

const std::string kGood = R"({"email":"me@example.com","new_device_key":"ABCDE12345FGHIJ67890KLMNP"})";

class NewDeviceKeyScanTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { hearthcore::desktop::testApplication(); }

    void SetUp() override {
        scan = NewDeviceKeyScan::create(
            std::make_unique<ScriptedFrames>(record),
            {[this](const CapturedNewDeviceKey &d) {
                 accepted.push_back(std::string(d.newDeviceKey.begin(), d.newDeviceKey.end()));
             },
             [this](CaptureRefusal why) { refused.push_back(why); }, [this](FrameSource::Error) { ++failures; }});
    }
    void show(const QImage &frame) {
        if (record->running && record->frames) record->frames(frame);
        hearthcore::Queue::main()->runPending();
    }

    std::shared_ptr<ScriptedFrames::Record> record = std::make_shared<ScriptedFrames::Record>();
    std::shared_ptr<NewDeviceKeyScan> scan;
    std::vector<std::string> accepted;
    std::vector<CaptureRefusal> refused;
    int failures = 0;
};

TEST_F(NewDeviceKeyScanTest, RefusedCodesLetTheScanGoOnAndTheFirstGoodOneEndsIt) {
    scan->start();
    ASSERT_EQ(scan->state(), NewDeviceKeyScan::State::scanning);
    show(QImage(640, 480, QImage::Format_Grayscale8));
    show(code("https://example.com/wrong-payload"));
    show(code(R"({"email":"me@example.com","new_device_key":1234567890123456789012345})"));
    show(code(R"({"email":"mé@example.com","new_device_key":"ABCDE12345FGHIJ67890KLMNP"})"));
    show(code(R"({"email":"me@example.com","new_device_key":"ABCDE12345FGHIJ67890KLMN"})"));
    EXPECT_EQ(refused, (std::vector<CaptureRefusal>{CaptureRefusal::notJson, CaptureRefusal::notAnObjectOfStrings,
                                                    CaptureRefusal::invalidEmail, CaptureRefusal::invalidKey}));
    EXPECT_EQ(scan->state(), NewDeviceKeyScan::State::scanning);
    EXPECT_TRUE(accepted.empty());

    show(code(kGood));
    EXPECT_EQ(accepted, (std::vector<std::string>{"ABCDE12345FGHIJ67890KLMNP"}));
    EXPECT_EQ(scan->state(), NewDeviceKeyScan::State::accepted);
    EXPECT_FALSE(record->running);
    // Nothing more once a code has been taken.
    const int searched = scan->framesSearched();
    if (record->frames) record->frames(code(kGood));
    hearthcore::Queue::main()->runPending();
    EXPECT_EQ(accepted.size(), 1u);
    EXPECT_EQ(scan->framesSearched(), searched);
}

TEST_F(NewDeviceKeyScanTest, TheCameraIsLetGoWhilePausedAndTakenAgainAfter) {
    scan->start();
    scan->pause();
    EXPECT_EQ(scan->state(), NewDeviceKeyScan::State::paused);
    EXPECT_FALSE(record->running);
    scan->resume();
    EXPECT_TRUE(record->running);
    EXPECT_EQ(record->starts, 2);
    record->error(FrameSource::Error::failed);
    hearthcore::Queue::main()->runPending();
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(scan->state(), NewDeviceKeyScan::State::failed);
}

TEST_F(NewDeviceKeyScanTest, AShownCodeWaitsForItsJudgingAndATimeOutLetsTheScanGoOn) {
    hearthcore::desktop::TestTime time;
    std::vector<std::string> found;
    int timeouts = 0, previews = 0;
    scan = NewDeviceKeyScan::create(
        std::make_unique<ScriptedFrames>(record),
        {[this](const CapturedNewDeviceKey &d) {
             accepted.push_back(std::string(d.newDeviceKey.begin(), d.newDeviceKey.end()));
         },
         [this](CaptureRefusal why) { refused.push_back(why); }, [this](FrameSource::Error) { ++failures; },
         [&](const QImage &) { ++previews; },
         [&](const hearthcore::screens::FoundQRCode &code, const QImage &frame) {
             found.push_back(code.text);
             EXPECT_EQ(code.frameSize, frame.size());
             // The picture was drawn at (170, 90) to (470, 390), y down, its quiet margin inside: in y-up terms
             // the code's top left lies in the picture's upper left quarter, its bottom right in the lower right.
             const QRectF upperLeft(170, 240, 150, 150), lowerRight(320, 90, 150, 150);
             EXPECT_TRUE(upperLeft.contains(code.corners[0])) << code.corners[0].x() << " " << code.corners[0].y();
             EXPECT_TRUE(lowerRight.contains(code.corners[2])) << code.corners[2].x() << " " << code.corners[2].y();
         },
         [&] { ++timeouts; }},
        time.clock());
    scan->start();
    show(QImage(640, 480, QImage::Format_Grayscale8));
    EXPECT_EQ(previews, 1);
    time.advance(NewDeviceKeyScan::kTimeout + 0.1);
    EXPECT_EQ(timeouts, 1);
    EXPECT_EQ(scan->state(), NewDeviceKeyScan::State::scanning);

    show(code(R"({"email":"me@example.com"})"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(scan->state(), NewDeviceKeyScan::State::capturing);
    show(code(kGood));
    EXPECT_EQ(found.size(), 1u) << "one code at a time";
    EXPECT_TRUE(refused.empty());
    scan->judgeFound();
    EXPECT_EQ(refused, std::vector<CaptureRefusal>{CaptureRefusal::invalidKey}) << "a payload missing its key";
    EXPECT_EQ(scan->state(), NewDeviceKeyScan::State::scanning);

    // Paused while a code is held: the code is dropped and the camera let go.
    show(code(kGood));
    ASSERT_EQ(found.size(), 2u);
    scan->pause();
    EXPECT_FALSE(record->running);
    scan->judgeFound();
    EXPECT_TRUE(accepted.empty());
    scan->start();
    EXPECT_EQ(scan->state(), NewDeviceKeyScan::State::scanning) << "start resumes a paused scan";
    show(code(kGood));
    scan->judgeFound();
    EXPECT_EQ(accepted.size(), 1u);
    time.advance(NewDeviceKeyScan::kTimeout);
    EXPECT_EQ(timeouts, 1) << "neither a resume nor an accepted code starts another time-out";
}

TEST(NewDeviceKeyScanWithoutCamera, SaysThereIsNone) {
    auto scan = NewDeviceKeyScan::create(nullptr, {});
    scan->start();
    EXPECT_EQ(scan->state(), NewDeviceKeyScan::State::noCamera);
}

TEST(V4L2Frames, AYuyvFrameGivesItsBrightnessAndAShortOneNothing) {
    // Two pixels a line, two lines: Y0 U Y1 V, with padding at each line's end.
    const std::uint8_t bytes[] = {10, 0, 20, 0, 99, 99, 30, 0, 40, 0, 99, 99};
    const QImage grey = greyFromYuyv(bytes, 2, 2, 6);
    ASSERT_FALSE(grey.isNull());
    EXPECT_EQ(qGray(grey.pixel(0, 0)), 10);
    EXPECT_EQ(qGray(grey.pixel(1, 0)), 20);
    EXPECT_EQ(qGray(grey.pixel(0, 1)), 30);
    EXPECT_EQ(qGray(grey.pixel(1, 1)), 40);
    EXPECT_TRUE(greyFromYuyv(std::span(bytes, 11), 2, 2, 6).isNull());
    EXPECT_TRUE(greyFromYuyv(bytes, 2, 2, 3).isNull());
}

TEST(V4L2Frames, AMissingDeviceIsReportedAsFailed) {
    V4L2FrameSource source("/nonexistent/video0");
    std::atomic<int> errors{0};
    source.start([](QImage) {},
                 [&](FrameSource::Error e) {
                     if (e == FrameSource::Error::failed) ++errors;
                 });
    source.stop();
    EXPECT_EQ(errors.load(), 1);
    EXPECT_TRUE(availableCameras("/nonexistent").empty());
}

}  // namespace
}  // namespace quenlock
