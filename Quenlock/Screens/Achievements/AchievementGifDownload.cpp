#include "Quenlock/Screens/Achievements/AchievementGifDownload.h"

#include <QStandardPaths>
#include <system_error>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/WebService/ServiceSettings.h"
#include "MWHTTP/Fetch.h"
#include "Quenlock/Screens/Achievements/AchievementRules.h"

namespace quenlock {

std::string rebasedShareLink(const std::string &link, const std::string &siteRoot) {
    const std::string_view builtIn = hearthcore::achievementshare::kSiteRoot;
    if (siteRoot.empty() || link.compare(0, builtIn.size(), builtIn) != 0) return link;
    std::string root = siteRoot;
    while (!root.empty() && root.back() == '/') root.pop_back();
    return root + link.substr(builtIn.size());
}

AchievementGifSettings achievementGifSettingsFromService() {
    AchievementGifSettings settings;
    auto service = hearthcore::ServiceSettings::fromEnvironment();
    if (service.isSuccess()) {
        settings.siteRoot = service.value().siteRoot;
        settings.caFile = service.value().caFile;
    }
    return settings;
}

namespace {

std::filesystem::path downloadsFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty()) return {};
    return std::filesystem::path(folder.toStdString());
}

GifDownloadOutcome fetchAndSave(const std::string &link, const std::string &name,
                                const AchievementGifSettings &settings, const std::string &caseName) {
    GifDownloadOutcome outcome;
    mwhttp::FetchRequest request;
    request.url = link;
    request.maximumBytes = kMaxGifBytes;
    request.timeoutSeconds = settings.timeoutSeconds;
    request.connectTimeoutSeconds = settings.timeoutSeconds;
    request.caFile = settings.caFile;
    std::string body;
    request.onBody = [&body](const std::uint8_t *bytes, std::size_t length) {
        if (body.size() + length > kMaxGifBytes) return false;
        body.append(reinterpret_cast<const char *>(bytes), length);
        return true;
    };
    const mwhttp::FetchResult result = mwhttp::fetch(request);
    if (result.error || !result.response || result.response->statusCode != 200) {
        QL_LOG_ERROR("Failed to download gif for {}", caseName);
        outcome.failure = GifDownloadFailure::download;
        outcome.reason = result.response ? "status " + std::to_string(result.response->statusCode) : "no answer";
        return outcome;
    }
    std::filesystem::path folder = settings.folder.empty() ? downloadsFolder() : settings.folder;
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
    auto saved = folder.empty() ? hearthcore::Result<std::filesystem::path>(
                                      hearthcore::SharedError::generalError("there is no Downloads folder"))
                                : saveWithoutReplacing(folder, name, body);
    if (!saved.isSuccess()) {
        QL_LOG_ERROR("Failed to save gif for {}", caseName);
        outcome.failure = GifDownloadFailure::save;
        outcome.reason = saved.error().message().value_or("");
        return outcome;
    }
    QL_LOG_INFO("Downloaded gif for {}", caseName);
    outcome.saved = saved.value();
    return outcome;
}

}  // namespace

void downloadAchievementGif(const hearthcore::Achievement &achievement, AchievementGifSettings settings,
                            std::function<void(const GifDownloadOutcome &)> done) {
    const auto link = achievement.downloadShareLink();
    if (!link) {
        GifDownloadOutcome outcome;
        outcome.failure = GifDownloadFailure::noLink;
        hearthcore::Queue::main()->async([done, outcome] {
            if (done) done(outcome);
        });
        return;
    }
    const std::string address = rebasedShareLink(*link, settings.siteRoot);
    const std::string name = achievement.name();
    const std::string caseName(hearthcore::rawValue(achievement.achievementID()));
    hearthcore::Queue::background()->async([address, name, caseName, settings, done] {
        GifDownloadOutcome outcome = fetchAndSave(address, name, settings, caseName);
        hearthcore::Queue::main()->async([done, outcome] {
            if (done) done(outcome);
        });
    });
}

}  // namespace quenlock
