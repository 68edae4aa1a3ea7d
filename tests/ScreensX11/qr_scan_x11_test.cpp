// The scanner over the real screen: a window shows a QR code, the scanner's window is moved over it, and the
// screen grab under the scanner's window reads the code.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <chrono>
#include <mutex>
#include <thread>

#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Desktop/Text/TextAdditions.h"
#include "Hearthcore/Screens/Scan/CodeScanController.h"

using namespace hearthcore;
using namespace hearthcore::screens;

namespace {

class AcceptingDelegate final : public CodeScanDelegate {
public:
    void didCaptureQRCode(const std::string &code) override { captured = code; }
    Future<bool> isValidCode(const std::string &) override { return Future<bool>::succeeded(true); }
    void resumeFocus() override { resumed = true; }
    std::optional<std::string> captured;
    bool resumed = false;
};

}  // namespace

TEST(ScreenScan, ReadsTheCodeOfAWindowUnderTheScanner) {
    QApplication &application = desktop::testApplication();
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    desktop::TestTime time;
    const std::string text = "otpauth://totp/Example:ana?secret=JBSWY3DPEHPK3PXP&issuer=A%26B";

    QLabel code;
    code.setWindowFlags(Qt::FramelessWindowHint);
    code.setPixmap(QPixmap::fromImage(*desktop::qrCodeImage(QString::fromStdString(text), {200, 200})));
    code.setAlignment(Qt::AlignCenter);
    code.setStyleSheet("background: white");
    code.setGeometry(400, 300, 300, 300);
    code.show();

    auto delegate = std::make_shared<AcceptingDelegate>();
    CodeScanController scanner(delegate);
    scanner.present();
    // Centre the scanner's window on the code.
    QRect frame(QPoint(0, 0), scanner.window()->size());
    frame.moveCenter(code.geometry().center());
    scanner.window()->move(frame.topLeft());

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!delegate->resumed && std::chrono::steady_clock::now() < deadline) {
        time.settle();
        application.processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(delegate->captured) << "no code read from the screen";
    EXPECT_EQ(*delegate->captured, text);
    EXPECT_TRUE(delegate->resumed);
}
