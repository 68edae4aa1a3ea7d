#include "Hearthcore/Core/Items/ClipboardService.h"

#include <sodium.h>

#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

namespace hearthcore {

namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// Wipes the bytes of a kept item before letting it go: it may be a secret.
void forget(std::optional<PasteboardEntry> &item) {
    if (!item) return;
    sodium_memzero(item->bytes.data(), item->bytes.size());
    item.reset();
}

}  // namespace

ClipboardService::~ClipboardService() = default;

struct ClipboardServiceImpl::State {
    State(std::shared_ptr<Pasteboard> board, std::shared_ptr<Clock> clk, std::shared_ptr<Queue> queue)
        : pasteboard(std::move(board)), clock(std::move(clk)), timer(std::move(queue), clock) {}
    ~State() { forget(lastCopiedItem); }

    // Runs on the timer's queue: clears the clipboard when it still holds the last item written here.
    void autoTriggered() {
        std::lock_guard lock(mutex);
        timer.cancel();
        if (!lastCopiedItem) return;
        // Compared under the type it was written with, so any later copy, of any kind, by anyone, is left alone.
        const bool stillOurs = pasteboard->read(lastCopiedItem->type) == lastCopiedItem->bytes;
        // Its time is over either way: the secret is not kept in memory any longer, and a later clearing (after
        // a write without an item) cannot take it for ours when another program copies the same text.
        forget(lastCopiedItem);
        if (!stillOurs) return;
        pasteboard->clearContents();
        pasteboard->write({PasteboardEntry{std::string(kPasteboardTypeString), {}}});
    }

    // Writes take writeMutex for their whole length, so they reach the clipboard in the order they record
    // themselves; `mutex` guards lastCopiedItem and the timer and is never held by a write while it calls the
    // clipboard. The clearing holds `mutex` across its comparison and its clearing, so no write can record
    // itself in between. (A clipboard that hands calls to the GUI thread and waits, as Qt's form does, would
    // otherwise deadlock against a clearing that runs there.)
    std::mutex writeMutex;
    std::mutex mutex;
    std::shared_ptr<Pasteboard> pasteboard;
    std::shared_ptr<Clock> clock;
    Timer timer;
    // Replaced by every write that carries an item; wiped and dropped when its clearing time has come.
    std::optional<PasteboardEntry> lastCopiedItem;
};

ClipboardServiceImpl::ClipboardServiceImpl(std::shared_ptr<Pasteboard> pasteboard, std::shared_ptr<Clock> clock,
                                           std::shared_ptr<Queue> timerQueue)
    : state_(std::make_shared<State>(std::move(pasteboard), std::move(clock), std::move(timerQueue))) {}

ClipboardServiceImpl::~ClipboardServiceImpl() {
    std::lock_guard lock(state_->mutex);
    state_->timer.cancel();
}

void ClipboardServiceImpl::copyToClipboard(const std::string &text) {
    const auto expiry = state_->clock->now() +
                        std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(kClearAfterSeconds));
    write(PasteboardEntry{std::string(kPasteboardTypeString), bytesOf(text)},
          PasteboardEntry{std::string(kPasteboardTypePasswordManagerHint), bytesOf(kPasswordManagerHintSecret)},
          expiry);
}

bool ClipboardServiceImpl::setString(std::string_view text, std::string_view type,
                                     std::optional<Clock::TimePoint> expirationDate) {
    return write(PasteboardEntry{std::string(type), bytesOf(text)}, std::nullopt, expirationDate);
}

bool ClipboardServiceImpl::setData(std::optional<std::span<const std::uint8_t>> data, std::string_view type,
                                   std::optional<Clock::TimePoint> expirationDate) {
    std::optional<PasteboardEntry> item;
    if (data) item = PasteboardEntry{std::string(type), {data->begin(), data->end()}};
    return write(std::move(item), std::nullopt, expirationDate);
}

bool ClipboardServiceImpl::setPropertyList(const nlohmann::json &value, std::string_view type,
                                           std::optional<Clock::TimePoint> expirationDate) {
    return write(PasteboardEntry{std::string(type), bytesOf(value.dump())}, std::nullopt, expirationDate);
}

bool ClipboardServiceImpl::write(std::optional<PasteboardEntry> item, std::optional<PasteboardEntry> marker,
                                 std::optional<Clock::TimePoint> expirationDate) {
    std::lock_guard writing(state_->writeMutex);
    {
        std::lock_guard lock(state_->mutex);
        if (expirationDate) {
            startTimer(std::chrono::duration<double>(*expirationDate - state_->clock->now()).count());
        }
        if (item) {
            forget(state_->lastCopiedItem);
            state_->lastCopiedItem = item;
        }
    }
    state_->pasteboard->clearContents();
    if (!item) return false;
    std::vector<PasteboardEntry> entries{std::move(*item)};
    if (marker) entries.push_back(std::move(*marker));
    const bool written = state_->pasteboard->write(entries);
    for (auto &entry : entries) sodium_memzero(entry.bytes.data(), entry.bytes.size());
    return written;
}

// Called with the state's mutex held.
void ClipboardServiceImpl::startTimer(double seconds) {
    if (!(seconds > 0)) return;
    std::weak_ptr<State> weak = state_;
    // Restarting replaces the pending clearing: only the latest copy is cleared, `seconds` after it was made.
    state_->timer.start(seconds, false, [weak] {
        if (auto state = weak.lock()) state->autoTriggered();
    });
}

}  // namespace hearthcore
