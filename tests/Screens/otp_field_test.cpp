// The one-time-password field on the manual test time with real codes of the RFC 6238 test key: the entry and
// code faces, the roll of the code display, the countdown ring, the 200-character entry, saving while a
// validation runs, scanned otpauth addresses kept whole, and the scanner's window on a vault lock.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <cmath>

#include "Hearthcore/Desktop/Animation/WidgetAlpha.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Screens/Detail/OTPFieldView.h"
#include "tests/Screens/otp_fakes.h"
#include "tests/Screens/screen_fakes.h"
#include "tests/support/fake_account_service.h"

using namespace hearthcore;
using namespace hearthcore::screens;
using screens_test::kRfcSeed;
using screens_test::TimedOTPService;

namespace {

const std::string kRfcUrl = "otpauth://totp/Example:alice?digits=8&secret=" + kRfcSeed;

class RecordingClipboard final : public ClipboardService {
public:
    std::vector<std::string> copied;
    void copyToClipboard(const std::string &text) override { copied.push_back(text); }
};

class CountingOTPDelegate final : public OTPDelegate {
public:
    void otpExpired() override { ++expired; }
    int expired = 0;
};

// Wall-clock seconds: `start` plus the manual time advanced.
struct Wall {
    desktop::TestTime &time;
    double start;
    double operator()() const { return start + time.elapsed(); }
};

}  // namespace

// ---- the code display

struct OTPCodeTextViewTest : ::testing::Test {
    QApplication &application = desktop::testApplication();
    desktop::TestTime time;
    OTPCodeTextView view;
    void SetUp() override {
        view.resize(100, 19);
        view.show();
    }
};

TEST_F(OTPCodeTextViewTest, ShowsWithoutAnimationAtTheNextTurnAndReusesItsViews) {
    view.updateCode("", false);
    EXPECT_EQ(view.positionCount(), 0);
    view.updateCode("123456", false);
    EXPECT_EQ(view.positionCount(), 6);  // two views per position
    EXPECT_EQ(view.shownCode(), "");     // not within the call
    time.settle();
    EXPECT_EQ(view.shownCode(), "123456");
    view.updateCode("654321", false);
    EXPECT_EQ(view.positionCount(), 6);
    time.settle();
    EXPECT_EQ(view.shownCode(), "654321");
    EXPECT_TRUE(view.layer().masksToBounds);  // the roll is clipped to the display
}

TEST_F(OTPCodeTextViewTest, RollsEachPositionInTurnFromAbove) {
    view.updateCode("111111", false);
    time.settle();
    view.updateCode("222222", true);
    EXPECT_EQ(view.nextCharacter(0), "2");
    EXPECT_FALSE(view.nextLayer(0).hidden);
    // y-up: the incoming character waits one display height above the slot.
    EXPECT_DOUBLE_EQ(view.nextLayer(0).frame().y() - view.currentLayer(0).frame().y(), 19);
    time.advance(0.2 + 0.35 / 2);  // position 0 half way, position 5 (starts at 0.5 s) still waiting
    const double y0 = view.currentLayer(0).presentation().position.y();
    const double y5 = view.currentLayer(5).presentation().position.y();
    EXPECT_NEAR(y0, view.currentLayer(0).position.y() - 19 / 2.0, 2.0);
    EXPECT_DOUBLE_EQ(y5, view.currentLayer(5).position.y());
    EXPECT_EQ(view.currentCharacter(0), "1");
    EXPECT_TRUE(view.isRolling(5));
    time.advance(0.85 - 0.375 + 0.05);
    EXPECT_EQ(view.shownCode(), "222222");
    for (int i = 0; i < 6; ++i) {
        EXPECT_FALSE(view.isRolling(i));
        EXPECT_TRUE(view.nextLayer(i).hidden);
    }
}

TEST_F(OTPCodeTextViewTest, HidesPositionsPastTheEndOfAShorterCode) {
    view.updateCode("12345678", false);
    time.settle();
    view.updateCode("987654", true);
    time.advance(1.0);
    EXPECT_EQ(view.positionCount(), 8);
    EXPECT_EQ(view.shownCode(), "987654");
    EXPECT_TRUE(view.isPositionHidden(6));
    EXPECT_TRUE(view.currentLayer(7).hidden);
    view.updateCode("11223344", false);
    time.settle();
    EXPECT_EQ(view.shownCode(), "11223344");
}

// ---- the countdown ring

TEST(OTPRingDrawing, ColoursLineWidthsAndAngles) {
    struct Case {
        double p;
        const char *color;
    } colours[] = {{1.0, "#a8c957"}, {0.83, "#a8c957"},  {0.67, "#aaca00"}, {0.5, "#aaca00"},
                   {0.3, "#fd7700"}, {0.169, "#f81e00"}, {1.2, "#f81e00"}};
    for (const auto &c : colours) EXPECT_EQ(otpring::colorAt(c.p).name(), c.color) << c.p;
    const QColor blend = otpring::colorAt(0.75);  // half way from the green to the yellow
    EXPECT_NEAR(blend.greenF(), (0xC9 + 0xCA) / 2.0 / 255, 0.01);
    EXPECT_NEAR(blend.blueF(), 0x57 / 2.0 / 255, 0.01);

    EXPECT_FALSE(otpring::drawingAt(-0.01, 23, 23));
    EXPECT_FALSE(otpring::drawingAt(std::nan(""), 23, 23));
    EXPECT_DOUBLE_EQ(otpring::drawingAt(0.5, 23, 23)->wedgeLineWidth, 2);
    EXPECT_NEAR(otpring::drawingAt(0.05, 23, 23)->wedgeLineWidth, 1, 1e-9);
    EXPECT_DOUBLE_EQ(otpring::drawingAt(0, 23, 23)->wedgeLineWidth, 0);
    // The wedge ends at π(0.5 − 2p): half a turn clockwise from the top at p = 0.5, a tenth at p = 0.05.
    const auto half = *otpring::drawingAt(0.5, 23, 23);
    EXPECT_NEAR(half.endAngle, -M_PI / 2, 1e-9);
    EXPECT_LT(half.startAngle, M_PI / 2);  // less the corner angle
    EXPECT_NEAR(otpring::drawingAt(0.05, 23, 23)->endAngle, M_PI * 0.4, 1e-9);
    // The refill: at the very start the start angle has turned a full circle back, by p = 0.97 it has settled.
    EXPECT_NEAR(otpring::drawingAt(1.0, 23, 23)->startAngle, M_PI / 2 - std::asin(1.0 / 8) - 2 * M_PI, 1e-9);
    EXPECT_NEAR(otpring::drawingAt(0.97, 23, 23)->startAngle, M_PI / 2 - std::asin(1.0 / 8), 1e-9);
}

struct OTPRingTest : ::testing::Test {
    QApplication &application = desktop::testApplication();
    desktop::TestTime time;
    OTPTimeRemainingRing ring;
    std::shared_ptr<CountingOTPDelegate> delegate = std::make_shared<CountingOTPDelegate>();
    void SetUp() override {
        ring.resize(23, 30);
        ring.setDelegate(delegate);
        ring.show();
    }
};

TEST_F(OTPRingTest, ExpiresOnceAndFollowsTheLaterOfTwoUpdates) {
    EXPECT_EQ(ring.width(), 23);
    ring.update(1.0, 30);
    ring.update(2.0, 30);  // the running loop follows the new deadline
    EXPECT_TRUE(ring.isAnimationRunning());
    time.advance(1.5);
    EXPECT_EQ(delegate->expired, 0);
    ring.grab();  // draws: the wedge follows the progress
    EXPECT_EQ(ring.wedgeLayer().fillColor.name(), "#f81e00");
    time.advance(0.6);
    EXPECT_EQ(delegate->expired, 1);
    EXPECT_FALSE(ring.isAnimationRunning());
    time.advance(1.0);
    EXPECT_EQ(delegate->expired, 1);
}

TEST_F(OTPRingTest, StopsTickingWhileHiddenAndCatchesUpWhenShown) {
    ring.update(1.0, 30);
    ring.hide();
    EXPECT_FALSE(ring.isAnimationRunning());
    time.advance(2.0);
    EXPECT_EQ(delegate->expired, 0);
    ring.show();
    time.settle();
    EXPECT_EQ(delegate->expired, 1);
}

TEST_F(OTPRingTest, DoesNotKeepItsDelegate) {
    ring.update(0.5, 30);
    std::weak_ptr<CountingOTPDelegate> weak = delegate;
    delegate.reset();
    EXPECT_TRUE(weak.expired());
    time.advance(1.0);
    EXPECT_EQ(ring.expiryCount(), 1);
}

// ---- the field

struct OTPFieldTest : ::testing::Test {
    QApplication &application = desktop::testApplication();
    desktop::TestTime time;
    // 59 s after 1970: the RFC's first vector; the period ends one second later.
    Wall wall{time, 59};
    std::shared_ptr<TimedOTPService> otp = std::make_shared<TimedOTPService>(wall);
    std::shared_ptr<hearthcore::testing::FakeAccountService> account =
        std::make_shared<hearthcore::testing::FakeAccountService>();
    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
    std::shared_ptr<screens_test::ScriptedFrameSource::Shared> frames =
        std::make_shared<screens_test::ScriptedFrameSource::Shared>();
    QWidget window;
    OTPFieldView *field = nullptr;

    void SetUp() override {
        OTPFieldServices services{otp, account, clipboard, wall,
                                  [this] { return std::make_unique<screens_test::ScriptedFrameSource>(frames); }};
        field = new OTPFieldView(services);
        field->setParent(&window);
        window.resize(520, 40);
        window.show();
        field->setEditing(true);
    }
    void type(const QString &text) {
        QTest::keyClicks(&field->otpSecretTextView()->inputField(), text);
        time.settle();
    }
};

TEST_F(OTPFieldTest, ShowsLiveCodesThatRollAtThePeriodBoundary) {
    field->setOtp(QString::fromStdString(kRfcUrl));
    time.advance(0.1);
    EXPECT_EQ(field->currentCode(), "94287082");
    EXPECT_EQ(field->otpTextView()->shownCode(), "94287082");
    EXPECT_TRUE(field->viewContainer()->isVisible());
    EXPECT_FALSE(field->editContainer()->isVisible());
    EXPECT_DOUBLE_EQ(field->otpTimeRemainingRing()->cycleTime(), 30);
    EXPECT_NEAR(field->otpTimeRemainingRing()->progress(), 0.9 / 30, 0.01);
    // At 60 s the ring runs out, the next code is made and rolls in, and the ring starts a full period.
    ASSERT_TRUE(time.advanceUntil([&] { return field->currentCode() != "94287082"; }, 1.5));
    const std::string next = TimedOTPService::codeAt(kRfcUrl, 60);
    EXPECT_EQ(field->currentCode().toStdString(), next);
    time.advance(1.0);  // eight positions: the last one has rolled in 0.97 s after the code arrived
    EXPECT_EQ(field->otpTextView()->shownCode().toStdString(), next);
    EXPECT_NEAR(field->otpTimeRemainingRing()->progress(), (30 - 1.0) / 30, 0.01);
    EXPECT_EQ(field->copyValue().toStdString(), next);
    field->tooltipClicked(desktop::TooltipType::copy);  // no item form: the clipboard service copies
    EXPECT_EQ(clipboard->copied, std::vector<std::string>{next});
}

TEST_F(OTPFieldTest, ReadsAMissingZeroOrNegativePeriodAsThirtySeconds) {
    for (int64_t period : {0, -5}) {
        otp->periodOverride = period;
        field->setOtp(QString::fromStdString(kRfcUrl));
        time.advance(0.1);
        EXPECT_DOUBLE_EQ(field->otpTimeRemainingRing()->cycleTime(), 30) << period;
        EXPECT_GE(field->otpTimeRemainingRing()->progress(), 0) << period;
    }
}

TEST_F(OTPFieldTest, EntryFacesFollowTheTextWithoutWhitespace) {
    EXPECT_TRUE(field->editContainer()->isVisible());
    type("   ");
    EXPECT_TRUE(field->isEmptyLayout());
    EXPECT_EQ(field->otpScanCodeButton()->text(), "Scan QR");
    EXPECT_FALSE(field->isInputError());
    EXPECT_TRUE(otp->values().empty());
    type(" bad key 1 ");
    EXPECT_FALSE(field->isEmptyLayout());
    EXPECT_EQ(field->otpScanCodeButton()->text(), "Accept");
    EXPECT_DOUBLE_EQ(field->scanButtonWidth(), 60);
    EXPECT_DOUBLE_EQ(desktop::alpha(*field->orLabel()), 0);
    time.advance(0.15);  // the "or" fades out over 0.3 s
    EXPECT_GT(desktop::presentedAlpha(*field->orLabel()), 0);
    EXPECT_LT(desktop::presentedAlpha(*field->orLabel()), 1);
    time.advance(0.2);
    EXPECT_DOUBLE_EQ(desktop::presentedAlpha(*field->orLabel()), 0);
    EXPECT_EQ(otp->values().back(), "badkey1");
    EXPECT_TRUE(field->isInputError());
    EXPECT_FALSE(field->otpScanCodeButton()->isEnabled());
    field->otpSecretTextView()->setText(" " + QString::fromStdString(kRfcSeed.substr(0, 16)) + " \n");
    field->didTextChange();
    time.settle();
    EXPECT_FALSE(field->isInputError());
    field->buttonClicked();  // accept: the key without its spaces is the value
    time.advance(0.1);
    EXPECT_EQ(field->otp(), QString::fromStdString(kRfcSeed.substr(0, 16)));
    EXPECT_TRUE(field->viewContainer()->isVisible());
    EXPECT_EQ(field->currentCode().size(), 6);
    EXPECT_TRUE(field->otpExpiredPuffAnimationView()->isVisible());
    EXPECT_TRUE(field->isDirty());
    field->tooltipClicked(desktop::TooltipType::delete_);
    EXPECT_FALSE(field->otp());
    EXPECT_TRUE(field->editContainer()->isVisible());
}

TEST_F(OTPFieldTest, ValidatesTheEntryAfterTheTwoHundredCharacterCut) {
    const QString key = QString::fromStdString(kRfcSeed);
    QString typed;
    while (typed.size() < 230) typed += key;
    type(typed);
    EXPECT_EQ(field->otpSecretTextView()->text().size(), OTPFieldView::kCharacterLimit);
    // The cut text, not something longer, was the last one checked.
    ASSERT_FALSE(otp->values().empty());
    EXPECT_EQ(otp->values().back().size(), 200u);
    EXPECT_EQ(QString::fromStdString(otp->values().back()), typed.left(200));
}

TEST_F(OTPFieldTest, SaveWaitsForTheValidationOfTheLastText) {
    otp->holdAnswers = true;
    type("bad1");
    EXPECT_TRUE(field->isValidating());
    EXPECT_FALSE(field->isInputError());   // not known yet: a save must not go ahead now
    EXPECT_FALSE(field->isEmptyLayout());  // the face follows the text without waiting for the answer
    EXPECT_EQ(field->otpScanCodeButton()->text(), "Accept");
    std::optional<bool> refused;
    field->inputValidated().onSuccess(ExecutionContext::immediate(), [&](const bool &error) { refused = error; });
    time.settle();
    EXPECT_FALSE(refused);
    otp->release();
    time.settle();
    ASSERT_TRUE(refused);
    EXPECT_TRUE(*refused);
    EXPECT_FALSE(field->isValidating());
    // An answer for an earlier text does not overrule the latest one.
    field->otpSecretTextView()->setText("bad1");
    field->didTextChange();
    field->otpSecretTextView()->setText(QString::fromStdString(kRfcSeed));
    field->didTextChange();
    otp->release();
    time.settle();
    EXPECT_FALSE(field->isInputError());
}

TEST_F(OTPFieldTest, ScannedAddressesAreKeptWholeAndOtherTextsDecoded) {
    // "&", "#" and "+" encoded inside the issuer and the label belong to them; decoding the whole address first
    // would cut the query at "&" and "#".
    const std::string address =
        "otpauth://totp/A%26B%23C%2BD:al%2Bice?secret=" + kRfcSeed + "&issuer=A%26B%23C%2BD&digits=8";
    std::optional<bool> valid;
    field->isValidCode(address).onSuccess(ExecutionContext::immediate(), [&](const bool &v) { valid = v; });
    ASSERT_TRUE(valid && *valid);
    EXPECT_EQ(otp->values().back(), address);
    field->didCaptureQRCode(address);
    time.advance(0.1);
    EXPECT_EQ(field->otp()->toStdString(), address);
    EXPECT_EQ(field->currentCode(), "94287082");

    struct Case {
        std::string text;
        bool valid;
    } cases[] = {{"GEZDGNBV%47Y3TQOJQ", true}, {"GEZDGNBVG%zz", false}, {"%C3%28", false}, {"not a key", false}};
    for (const auto &c : cases) {
        valid.reset();
        field->isValidCode(c.text).onSuccess(ExecutionContext::immediate(), [&](const bool &v) { valid = v; });
        ASSERT_TRUE(valid) << c.text;
        EXPECT_EQ(*valid, c.valid) << c.text;
    }
    field->didCaptureQRCode("GEZDGNBV%47Y3TQOJQ");
    EXPECT_EQ(field->otp(), "GEZDGNBVGY3TQOJQ");
    field->didCaptureQRCode("%zz");  // undecodable: ignored
    EXPECT_EQ(field->otp(), "GEZDGNBVGY3TQOJQ");
}

TEST_F(OTPFieldTest, ALockClosesTheScannerAndBringsTheWindowBack) {
    field->buttonClicked();  // empty entry: scan
    ASSERT_NE(field->currentCodeScanController(), nullptr);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(field->currentCodeScanController()->window()->isVisible());
    auto *scanner = field->currentCodeScanController();
    QPointer<QWidget> scanWindow = scanner->window();
    account->changeStatus(VaultStatus::unlocked);
    time.settle();
    EXPECT_NE(field->currentCodeScanController(), nullptr);
    account->changeStatus(VaultStatus::locked);
    time.settle();
    EXPECT_EQ(field->currentCodeScanController(), nullptr);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(!scanWindow || !scanWindow->isVisible());
    account->changeStatus(VaultStatus::locked);  // no scanner: nothing happens
    time.settle();
    EXPECT_TRUE(window.isVisible());
}

TEST_F(OTPFieldTest, TheScannersOwnCloseReturnsTheWindow) {
    field->buttonClicked();
    ASSERT_NE(field->currentCodeScanController(), nullptr);
    field->currentCodeScanController()->window()->close();
    time.settle();
    EXPECT_EQ(field->currentCodeScanController(), nullptr);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(field->otp());
}

TEST_F(OTPFieldTest, ViewModeAndInactiveFieldsAreHidden) {
    field->setEditing(false);
    EXPECT_TRUE(field->isHidden());  // no value
    field->setOtp(QString::fromStdString(kRfcUrl));
    time.advance(0.1);
    EXPECT_FALSE(field->isHidden());
    field->setActive(false);
    EXPECT_TRUE(field->isHidden());
    field->setEditing(true);
    EXPECT_TRUE(field->isHidden());
    field->setActive(true);
    field->setOtp(QString());
    EXPECT_TRUE(field->editContainer()->isVisible());
    EXPECT_TRUE(field->editHoverOptions().empty());
}
