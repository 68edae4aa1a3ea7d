// The clipboard service against an in-memory clipboard, on a clock and a main queue moved by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/Clock.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Items/ClipboardService.h"
#include "Hearthcore/Core/Platform/Pasteboard.h"

using namespace hearthcore;
using namespace std::chrono_literals;

namespace {

class FakePasteboard final : public Pasteboard {
public:
    void clearContents() override { item_.clear(); }
    bool write(const std::vector<PasteboardEntry> &entries) override {
        item_.clear();
        for (const auto &e : entries) item_[e.type] = e.bytes;
        return true;
    }
    std::optional<std::vector<std::uint8_t>> read(std::string_view type) const override {
        auto it = item_.find(std::string(type));
        if (it == item_.end()) return std::nullopt;
        return it->second;
    }

    // What another program does: replaces the whole item.
    void copyFromElsewhere(std::string type, std::string text) {
        item_.clear();
        item_[std::move(type)] = {text.begin(), text.end()};
    }
    std::optional<std::string> text(std::string_view type = kPasteboardTypeString) const {
        auto bytes = read(type);
        if (!bytes) return std::nullopt;
        return std::string(bytes->begin(), bytes->end());
    }

private:
    std::map<std::string, std::vector<std::uint8_t>> item_;
};

class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override { Queue::main()->runUntilIdle(); }
    void TearDown() override { Queue::main()->runUntilIdle(); }

    void advance(Clock::Duration by) {
        clock->advance(by);
        Queue::main()->runUntilIdle();
    }

    std::shared_ptr<FakePasteboard> board = std::make_shared<FakePasteboard>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    ClipboardServiceImpl service{board, clock, Queue::main()};
};

TEST_F(ClipboardTest, CopiedSecretIsMarkedAndClearedAfterThirtySeconds) {
    service.copyToClipboard("hunter2");
    EXPECT_EQ(board->text(), "hunter2");
    EXPECT_EQ(board->text(kPasteboardTypePasswordManagerHint), "secret");

    advance(29999ms);
    EXPECT_EQ(board->text(), "hunter2");
    advance(1ms);
    // An empty text, not nothing; the marker goes with the secret.
    EXPECT_EQ(board->text(), "");
    EXPECT_EQ(board->text(kPasteboardTypePasswordManagerHint), std::nullopt);
    EXPECT_EQ(clock->pendingCount(), 0u);
}

TEST_F(ClipboardTest, AnotherProgramsCopyIsLeftAlone) {
    service.copyToClipboard("hunter2");
    advance(5s);
    board->copyFromElsewhere(std::string(kPasteboardTypeString), "shopping list");
    advance(30s);
    EXPECT_EQ(board->text(), "shopping list");

    // Something that is not text at all counts as another program's copy too.
    service.copyToClipboard("hunter2");
    board->copyFromElsewhere("image/png", "\x89PNG");
    advance(30s);
    EXPECT_EQ(board->text("image/png"), "\x89PNG");
}

TEST_F(ClipboardTest, ANewCopyRestartsTheClearing) {
    service.copyToClipboard("A");
    advance(10s);
    service.copyToClipboard("B");
    advance(20s);  // 30 s after A
    EXPECT_EQ(board->text(), "B");
    advance(9999ms);
    EXPECT_EQ(board->text(), "B");
    advance(1ms);  // 30 s after B
    EXPECT_EQ(board->text(), "");
}

TEST_F(ClipboardTest, CopyingWhatTheClipboardHeldIsClearedAllTheSame) {
    board->copyFromElsewhere(std::string(kPasteboardTypeString), "same");
    service.copyToClipboard("same");
    advance(30s);
    EXPECT_EQ(board->text(), "");
}

TEST_F(ClipboardTest, PastExpiryStartsNoTimerAndKeepsThePendingOne) {
    service.copyToClipboard("first");
    advance(10s);
    EXPECT_TRUE(service.setString("no expiry", kPasteboardTypeString, clock->now() - 1s));
    advance(19999ms);
    EXPECT_EQ(board->text(), "no expiry");
    // The first copy's clearing still runs, on the service's latest write.
    advance(1ms);
    EXPECT_EQ(board->text(), "");
    EXPECT_EQ(clock->pendingCount(), 0u);

    EXPECT_TRUE(service.setString("plain", kPasteboardTypeString));
    advance(60s);
    EXPECT_EQ(board->text(), "plain");
}

TEST_F(ClipboardTest, DataAndPropertyListsAreClearedOnlyWhileTheyAreStillThere) {
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    EXPECT_TRUE(service.setData(bytes, "application/octet-stream", clock->now() + 5s));
    advance(5s);
    EXPECT_EQ(board->text(), "");
    EXPECT_EQ(board->read("application/octet-stream"), std::nullopt);

    EXPECT_TRUE(service.setPropertyList({{"a", 1}}, "application/json", clock->now() + 5s));
    EXPECT_EQ(board->text("application/json"), R"({"a":1})");
    board->copyFromElsewhere("image/png", "img");
    advance(5s);
    EXPECT_EQ(board->text("image/png"), "img");

    // Absent bytes only clear, and the last item written stays the one compared.
    service.copyToClipboard("secret");
    EXPECT_FALSE(service.setData(std::nullopt, "application/octet-stream"));
    EXPECT_EQ(board->text(), std::nullopt);
}

// Once its clearing time has come the secret is forgotten: a later clearing, started by a write without an item,
// leaves another program's copy of the same text alone.
TEST_F(ClipboardTest, TheSecretIsForgottenAtItsClearing) {
    service.copyToClipboard("hunter2");
    advance(30s);
    EXPECT_EQ(board->text(), "");

    EXPECT_FALSE(service.setData(std::nullopt, "application/octet-stream", clock->now() + 30s));
    board->copyFromElsewhere(std::string(kPasteboardTypeString), "hunter2");
    advance(30s);
    EXPECT_EQ(board->text(), "hunter2");
}

TEST_F(ClipboardTest, NothingFiresOnceTheServiceIsGone) {
    {
        ClipboardServiceImpl shortLived(board, clock, Queue::main());
        shortLived.copyToClipboard("gone");
    }
    advance(30s);
    EXPECT_EQ(board->text(), "gone");
}

}  // namespace
