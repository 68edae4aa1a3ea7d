// Copies secrets to the clipboard and takes them off again after 30 seconds, but only while the clipboard
// still holds what this service put there.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Hearthcore/Core/Foundation/Clock.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Platform/Pasteboard.h"

namespace hearthcore {

class HEARTHCORE_EXPORT ClipboardService {
public:
    virtual ~ClipboardService();
    // Puts a secret on the clipboard, marked for clipboard managers to skip, and clears it 30 seconds later.
    virtual void copyToClipboard(const std::string &text) = 0;
};

class HEARTHCORE_EXPORT ClipboardServiceImpl final : public ClipboardService {
public:
    static constexpr double kClearAfterSeconds = 30;

    // The clearing timer runs on `timerQueue` (the main queue) and counts time on `clock`: by default the boot
    // clock, so that a suspend does not keep a secret on the clipboard past its 30 seconds.
    explicit ClipboardServiceImpl(std::shared_ptr<Pasteboard> pasteboard, std::shared_ptr<Clock> clock = Clock::boot(),
                                  std::shared_ptr<Queue> timerQueue = Queue::main());
    ~ClipboardServiceImpl() override;
    ClipboardServiceImpl(const ClipboardServiceImpl &) = delete;
    ClipboardServiceImpl &operator=(const ClipboardServiceImpl &) = delete;

    void copyToClipboard(const std::string &text) override;

    // Each write replaces the clipboard's contents and returns whether the clipboard accepted it. With an
    // expiry date in the future, the clipboard is cleared at that time unless something else has been put
    // there since; an expiry date that has passed starts nothing and leaves a pending clearing as it is.
    bool setString(std::string_view text, std::string_view type,
                   std::optional<Clock::TimePoint> expirationDate = std::nullopt);
    // Absent bytes only clear the clipboard.
    bool setData(std::optional<std::span<const std::uint8_t>> data, std::string_view type,
                 std::optional<Clock::TimePoint> expirationDate = std::nullopt);
    // The value goes out as its compact JSON text.
    bool setPropertyList(const nlohmann::json &value, std::string_view type,
                         std::optional<Clock::TimePoint> expirationDate = std::nullopt);

    struct State;

private:
    bool write(std::optional<PasteboardEntry> item, std::optional<PasteboardEntry> marker,
               std::optional<Clock::TimePoint> expirationDate);
    void startTimer(double seconds);

    std::shared_ptr<State> state_;
};

}  // namespace hearthcore
