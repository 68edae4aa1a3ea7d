// Saving an achievement's animation: the GIF is fetched from the share address (on the site root the app's
// service settings name), at most kMaxGifBytes of it, and written into the user's Downloads folder under the
// achievement's name without replacing a file there (a numbered name when the plain one is taken). The fetch
// runs on a background queue; the result comes back on the main queue.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "Hearthcore/Core/Engagement/Achievement.h"
#include "Hearthcore/Core/Foundation/Result.h"

namespace quenlock {

inline constexpr std::uint64_t kMaxGifBytes = 16ull << 20;

struct AchievementGifSettings {
    // Where the file goes; empty: the Downloads folder of the desktop (created when missing).
    std::filesystem::path folder;
    // The root the share address is moved onto (the local service in tests); empty: the address as it stands.
    std::string siteRoot;
    // The certificate authorities to trust; empty: the system's.
    std::string caFile;
    double timeoutSeconds = 60;
};

// The share address on another root: the path after the built-in site root kept, the root replaced.
std::string rebasedShareLink(const std::string &link, const std::string &siteRoot);
// The settings of the app's service (QUENLOCK_SERVICE or the built-in ones).
AchievementGifSettings achievementGifSettingsFromService();

enum class GifDownloadFailure { noLink, download, save };
struct GifDownloadOutcome {
    std::optional<std::filesystem::path> saved;
    std::optional<GifDownloadFailure> failure;
    std::string reason;
};

// Fetches and saves the animation; `done` runs on the main queue (also for an achievement without a link). The
// log lines say which achievement was saved or why not.
void downloadAchievementGif(const hearthcore::Achievement &achievement, AchievementGifSettings settings,
                            std::function<void(const GifDownloadOutcome &)> done);

}  // namespace quenlock
