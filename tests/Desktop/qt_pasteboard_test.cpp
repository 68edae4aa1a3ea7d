// The Qt clipboard form on the offscreen platform, which keeps the clipboard inside the process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "Hearthcore/Core/Foundation/Clock.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Items/ClipboardService.h"
#include "Hearthcore/Desktop/System/QtPasteboard.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"

using namespace hearthcore;
using namespace std::chrono_literals;

namespace {

QGuiApplication &application() {
    return desktop::testApplication();
}

std::string textOf(const std::optional<std::vector<std::uint8_t>> &bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
}

TEST(QtPasteboard, SecretsCarryTheHintAndAreClearedWhileStillOurs) {
    application();
    QClipboard *clipboard = QGuiApplication::clipboard();
    auto board = std::make_shared<desktop::QtPasteboard>();
    auto clock = std::make_shared<ManualClock>();
    ClipboardServiceImpl service(board, clock, Queue::main());

    service.copyToClipboard("hunter2");
    EXPECT_EQ(clipboard->text().toStdString(), "hunter2");
    ASSERT_NE(clipboard->mimeData(), nullptr);
    EXPECT_EQ(clipboard->mimeData()->data("x-kde-passwordManagerHint").toStdString(), "secret");
    clock->advance(30s);
    Queue::main()->runUntilIdle();
    EXPECT_EQ(textOf(board->read(kPasteboardTypeString)), "");

    // Someone else's copy stays.
    service.copyToClipboard("hunter2");
    clipboard->setText("from elsewhere");
    clock->advance(30s);
    Queue::main()->runUntilIdle();
    EXPECT_EQ(clipboard->text().toStdString(), "from elsewhere");
    EXPECT_FALSE(clipboard->mimeData()->hasFormat("x-kde-passwordManagerHint"));
}

TEST(QtPasteboard, CallsFromAnotherThreadRunOnTheGuiThread) {
    application();
    desktop::QtPasteboard board;
    std::optional<std::vector<std::uint8_t>> seen;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        board.write({PasteboardEntry{"text/plain", {'o', 'k'}}});
        seen = board.read("text/plain");
        done = true;
    });
    // The writer waits for this thread; serve it until it is done.
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    writer.join();
    EXPECT_EQ(textOf(seen), "ok");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "ok");
}

// A write from another thread waits for the GUI thread, which meanwhile runs a pending clearing: neither may
// wait for the other.
TEST(QtPasteboard, AClearingOnTheGuiThreadDoesNotWaitForAWriteFromAnotherThread) {
    application();
    struct Watched final : Pasteboard {
        void clearContents() override {
            entered = true;
            inner.clearContents();
        }
        bool write(const std::vector<PasteboardEntry> &entries) override { return inner.write(entries); }
        std::optional<std::vector<std::uint8_t>> read(std::string_view type) const override { return inner.read(type); }
        desktop::QtPasteboard inner;
        std::atomic<bool> entered{false};
    };
    auto board = std::make_shared<Watched>();
    auto clock = std::make_shared<ManualClock>();
    ClipboardServiceImpl service(board, clock, Queue::main());
    service.copyToClipboard("A");
    clock->advance(30s);  // the clearing now waits on the main queue
    board->entered = false;

    std::atomic<bool> done{false};
    std::thread writer([&] {
        service.setString("B", kPasteboardTypeString);
        done = true;
    });
    while (!board->entered) std::this_thread::sleep_for(1ms);
    Queue::main()->runUntilIdle();
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    writer.join();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "B");
}

}  // namespace
