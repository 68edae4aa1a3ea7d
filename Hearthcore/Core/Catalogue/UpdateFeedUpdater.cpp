#include "Hearthcore/Core/Catalogue/UpdateFeedUpdater.h"

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Platform/AppInfo.h"
#include "Hearthcore/Core/Platform/StoredValueFiles.h"
#include "MWHTTP/MWHTTPSessionManager.h"

namespace hearthcore {

std::shared_ptr<FeedFreshness> FeedFreshness::storedIn(std::filesystem::path file) {
    auto record = std::make_shared<FeedFreshness>();
    record->file = std::move(file);
    std::vector<std::uint8_t> bytes;
    if (files::readFile(record->file, bytes) != 0 || bytes.size() > UpdateFeed::kMaxBytes) return record;
    const Json stored = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!stored.is_object() || !stored.contains("version") || !stored["version"].is_string()) return record;
    const auto version = SemanticVersion::parse(stored["version"].get<std::string>());
    if (!version) return record;
    UpdateFeedMark mark{*version, std::nullopt, stored["version"].get<std::string>()};
    if (stored.contains("date") && stored["date"].is_number_integer()) mark.date = stored["date"].get<std::int64_t>();
    record->newest = mark;
    if (stored.contains("offered") && stored["offered"].is_object()) {
        const Json &offered = stored["offered"];
        if (offered.contains("version") && offered["version"].is_string()) {
            UpdateFeedItem item{offered["version"].get<std::string>(), std::nullopt};
            if (offered.contains("release_notes_url") && offered["release_notes_url"].is_string())
                item.releaseNotesURL = offered["release_notes_url"].get<std::string>();
            record->newestUpdate = item;
        }
    }
    return record;
}

void FeedFreshness::accept(const UpdateFeedMark &mark, const std::optional<UpdateFeedItem> &offered) {
    newest = mark;
    newestUpdate = offered;
    if (file.empty() || mark.text.empty()) return;
    Json stored = {{"version", mark.text}};
    if (mark.date) stored["date"] = *mark.date;
    if (offered) {
        stored["offered"] = {{"version", offered->versionString.value_or("")}};
        if (offered->releaseNotesURL) stored["offered"]["release_notes_url"] = *offered->releaseNotesURL;
    }
    const std::string text = stored.dump();
    if (files::ensureFolder(file.parent_path(), false) != 0 ||
        files::replaceFile(file, std::span(reinterpret_cast<const std::uint8_t *>(text.data()), text.size())) != 0)
        QL_LOG_WARNING("Cannot keep the newest update feed in {}", file.string());
}

Result<FeedUpdaterSettings> FeedUpdaterSettings::from(const ServiceSettings &service,
                                                      std::string_view installedVersion) {
    auto key = updateFeedKeyFromBase64(service.updateFeedPublicKey);
    if (!key) return SharedError::generalError("the update feed key is not Base64 of 32 bytes");
    auto version = SemanticVersion::parse(installedVersion);
    if (!version) return SharedError::generalError("the installed version is not a semantic version");
    return FeedUpdaterSettings{service.updateFeedURL, *key, service.caFile, *version};
}

std::shared_ptr<FeedUpdater> FeedUpdater::create(FeedUpdaterSettings settings, std::shared_ptr<Queue> queue,
                                                 std::shared_ptr<Clock> clock,
                                                 std::shared_ptr<FeedFreshness> freshness) {
    if (!freshness) freshness = std::make_shared<FeedFreshness>();
    return std::shared_ptr<FeedUpdater>(
        new FeedUpdater(std::move(settings), std::move(queue), std::move(clock), std::move(freshness)));
}

FeedUpdater::FeedUpdater(FeedUpdaterSettings settings, std::shared_ptr<Queue> queue, std::shared_ptr<Clock> clock,
                         std::shared_ptr<FeedFreshness> freshness)
    : settings_(std::move(settings)),
      queue_(std::move(queue)),
      clock_(std::move(clock)),
      freshness_(std::move(freshness)),
      timer_(queue_, clock_) {}

UpdaterFactory FeedUpdater::factory(std::shared_ptr<Queue> queue, std::shared_ptr<Clock> clock) {
    // One record for every updater, kept beside the vault: neither setting the updater up again nor a restart
    // forgets an accepted feed.
    auto freshness = FeedFreshness::storedIn(quenlockDataFolder() / "update-feed.json");
    return [queue, clock, freshness](const std::string &) -> std::shared_ptr<Updater> {
        Result<ServiceSettings> service = ServiceSettings::fromEnvironment();
        if (service.hasError()) {
            QL_LOG_ERROR("No update feed: {}", service.error().toDescriptiveString().value_or("service settings"));
            return nullptr;
        }
        Result<FeedUpdaterSettings> settings = FeedUpdaterSettings::from(service.value(), getAppVersion());
        if (settings.hasError()) {
            QL_LOG_ERROR("No update feed: {}", settings.error().toDescriptiveString().value_or("feed settings"));
            return nullptr;
        }
        return create(settings.value(), queue, clock, freshness);
    };
}

void FeedUpdater::setDelegate(std::weak_ptr<UpdaterDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void FeedUpdater::setAutomaticallyChecksForUpdates(bool on) {
    std::lock_guard lock(mutex_);
    automaticChecks_ = on;
    rescheduleLocked();
}

// Nothing is ever downloaded: the package manager fetches and installs the program.
void FeedUpdater::setAutomaticallyDownloadsUpdates(bool) {}

void FeedUpdater::setUpdateCheckInterval(double seconds) {
    std::lock_guard lock(mutex_);
    interval_ = seconds;
    rescheduleLocked();
}

void FeedUpdater::rescheduleLocked() {
    if (!automaticChecks_ || interval_ <= 0) {
        timer_.cancel();
        return;
    }
    std::weak_ptr<FeedUpdater> weak = weak_from_this();
    timer_.start(interval_, true, [weak] {
        if (auto self = weak.lock()) self->checkForUpdatesInBackground();
    });
}

void FeedUpdater::checkForUpdatesInBackground() {
    {
        std::lock_guard lock(mutex_);
        if (checking_) return;
        checking_ = true;
        ++checksStarted_;
    }
    mwhttp::URLSessionConfiguration configuration = mwhttp::URLSessionConfiguration::defaultSessionConfiguration();
    configuration.caFile = settings_.caFile;
    configuration.maximumResponseSize = UpdateFeed::kMaxBytes;
    auto manager = mwhttp::MWHTTPSessionManager::create(std::nullopt, configuration);
    manager->setResponseSerializer(mwhttp::MWHTTPResponseSerializer::serializer());
    mwhttp::URLRequest request;
    request.url = settings_.feedURL;
    request.maximumResponseSize = UpdateFeed::kMaxBytes;
    std::weak_ptr<FeedUpdater> weak = weak_from_this();
    auto task = manager->performRequest(request, [weak, manager](const std::optional<mwhttp::HTTPURLResponse> &response,
                                                                 const std::optional<mwhttp::ResponseObject> &object,
                                                                 const std::optional<mwhttp::Error> &error) {
        manager->invalidateSession();
        auto self = weak.lock();
        if (!self) return;
        std::optional<std::string> body;
        if (object) {
            if (const auto *text = std::get_if<std::string>(&*object)) body = *text;
        }
        std::optional<long> transport;
        if (error) transport = error->domain == mwhttp::kTransportErrorDomain ? error->code : -1;
        const long status = response ? response->statusCode : 0;
        self->queue_->async([self, status, body, transport] { self->report(status, body, transport); });
    });
    if (!task) {
        manager->invalidateSession();
        queue_->async(
            [self = shared_from_this()] { self->report(0, std::nullopt, mwhttp::kTransportErrorBadRequest); });
    }
}

size_t FeedUpdater::checksStarted() const {
    std::lock_guard lock(mutex_);
    return checksStarted_;
}

void FeedUpdater::report(long status, const std::optional<std::string> &body, const std::optional<long> &transport) {
    std::shared_ptr<UpdaterDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        checking_ = false;
        delegate = delegate_.lock();
    }
    if (!delegate) return;
    if (transport == mwhttp::kTransportErrorTooLarge) {
        delegate->updaterDidAbortWithError({kUpdaterFeedRefused, describe(UpdateFeedFault::tooLarge)});
        return;
    }
    if (transport || status != 200) {
        QL_LOG_WARNING("The update feed did not answer (status {})", status);
        delegate->updaterDidAbortWithError({kUpdaterFeedUnreachable, "the update feed cannot be reached"});
        return;
    }
    std::optional<UpdateFeedItem> offered;
    {
        std::lock_guard lock(freshness_->mutex);
        const UpdateFeedVerdict verdict = UpdateFeed::evaluate(body.value_or(std::string()), settings_.publicKey,
                                                               settings_.installedVersion, freshness_->newest);
        if (verdict.isFault() && verdict.fault() == UpdateFeedFault::stale) {
            // A replayed older feed changes nothing: the newest accepted one still says what there is.
            QL_LOG_WARNING("Refusing the update feed: {}", describe(verdict.fault()));
            if (freshness_->newestUpdate) {
                const auto version = SemanticVersion::parse(freshness_->newestUpdate->versionString.value_or(""));
                if (version && *version > settings_.installedVersion) offered = freshness_->newestUpdate;
            }
        } else if (verdict.isFault()) {
            QL_LOG_WARNING("Refusing the update feed: {}", describe(verdict.fault()));
            delegate->updaterDidAbortWithError({kUpdaterFeedRefused, describe(verdict.fault())});
            return;
        } else {
            if (verdict.mark) freshness_->accept(*verdict.mark, verdict.update());
            offered = verdict.update();
        }
    }
    if (!offered) {
        delegate->updaterDidNotFindUpdate();
        return;
    }
    const UpdateFeedItem item = *offered;
    delegate->updaterWillDownloadUpdate(item);
    delegate->updaterWillInstallUpdateOnQuit(item, [version = item.versionString.value_or("")] {
        QL_LOG_INFO("Quenlock v{} is installed by the system's package manager", version);
    });
}

}  // namespace hearthcore
