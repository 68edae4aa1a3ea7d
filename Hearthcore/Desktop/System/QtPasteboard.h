// The system clipboard through Qt, for the clipboard service. Qt's clipboard belongs to the GUI thread: calls
// from other threads are carried out there, and wait for it.
#pragma once

#include <functional>

#include "Hearthcore/Core/Platform/Pasteboard.h"

class QClipboard;

namespace hearthcore::desktop {

class QtPasteboard final : public Pasteboard {
public:
    // The application's clipboard by default; a QGuiApplication must exist.
    explicit QtPasteboard(QClipboard *clipboard = nullptr);

    void clearContents() override;
    bool write(const std::vector<PasteboardEntry> &entries) override;
    std::optional<std::vector<std::uint8_t>> read(std::string_view type) const override;

private:
    void onGuiThread(const std::function<void()> &work) const;

    QClipboard *clipboard_;
};

}  // namespace hearthcore::desktop
