// The agent's own pieces shared by its operation files: the services it resolves on first use, reading the
// arguments of a message, and turning a service's future into the values of its reply.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Hearthcore/Core/Catalogue/BrowserAgent.h"
#include "Hearthcore/Core/Catalogue/ServiceLookup.h"
#include "Hearthcore/Core/Engagement/AchievementService.h"
#include "Hearthcore/Core/Engagement/AnalyticsService.h"
#include "Hearthcore/Core/Engagement/FeedbackService.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Foundation/SharedError.h"
#include "Hearthcore/Core/ImportExport/ChromeImportService.h"
#include "Hearthcore/Core/ImportExport/CsvImportService.h"
#include "Hearthcore/Core/ImportExport/ExportService.h"
#include "Hearthcore/Core/ImportExport/KeychainImportService.h"
#include "Hearthcore/Core/Items/ClipboardService.h"
#include "Hearthcore/Core/Items/CreditCardItemService.h"
#include "Hearthcore/Core/Items/ItemSharingService.h"
#include "Hearthcore/Core/Items/LoginItemService.h"
#include "Hearthcore/Core/Items/NoteItemService.h"
#include "Hearthcore/Core/Items/OTPService.h"
#include "Hearthcore/Core/ProcessLink/LinkFrame.h"
#include "Hearthcore/Core/ProcessLink/LinkValues.h"
#include "Hearthcore/Core/Search/SearchService.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Core/Storage/TouchIDService.h"
#include "Hearthcore/Core/Storage/UserSettingsService.h"
#include "Hearthcore/Core/Storage/VaultService.h"
#include "Hearthcore/Core/WebService/AccountInfoService.h"
#include "Hearthcore/Core/WebService/HealthMonitorService.h"
#include "QuenlockHelper/Agent/AgentServices.h"

namespace quenlockhelper::agent {

using hearthcore::ExecutionContext;
using hearthcore::SharedError;
using hearthcore::archive::Value;
using hearthcore::link::Values;

// A service looked up in the container on first use and kept from then on; while the container has none, every
// use looks again.
template <class T>
class Lazy {
public:
    explicit Lazy(const char *name) : name_(name) {}
    std::shared_ptr<T> get() {
        std::lock_guard lock(mutex_);
        if (!instance_) instance_ = hearthcore::service<T>();
        return instance_;
    }
    const char *name() const { return name_; }

private:
    const char *name_;
    std::mutex mutex_;
    std::shared_ptr<T> instance_;
};

struct Services {
    Lazy<hearthcore::InternalAccountInfoService> accountInfo{"InternalAccountInfoService"};
    Lazy<hearthcore::AccountService> account{"AccountService"};
    Lazy<hearthcore::AchievementService> achievements{"AchievementService"};
    Lazy<hearthcore::BrowserAgentProtocol> browserAgent{"BrowserAgentProtocol"};
    Lazy<hearthcore::CreditCardItemService> creditCardItems{"CreditCardItemService"};
    Lazy<hearthcore::NoteItemService> noteItems{"NoteItemService"};
    Lazy<hearthcore::CsvImportService> csvImport{"CsvImportService"};
    Lazy<hearthcore::ChromeImportService> chromeImport{"ChromeImportService"};
    Lazy<hearthcore::FeedbackService> feedback{"FeedbackService"};
    Lazy<hearthcore::HealthMonitorService> healthMonitor{"HealthMonitorService"};
    Lazy<hearthcore::OrvenelService> orvenel{"OrvenelService"};
    Lazy<hearthcore::KeychainImportService> keychainImport{"KeychainImportService"};
    Lazy<hearthcore::InternalLoginItemService> loginItems{"InternalLoginItemService"};
    Lazy<hearthcore::SearchService> search{"SearchService"};
    Lazy<SyncService> sync{"InternalSyncService"};
    Lazy<hearthcore::TouchIDService> touchID{"TouchIDService"};
    Lazy<UpdateService> update{"UpdateService"};
    Lazy<hearthcore::UserSettingsService> userSettings{"UserSettingsService"};
    Lazy<hearthcore::VaultService> vault{"VaultService"};
    Lazy<hearthcore::ExportService> exporter{"ExportService"};
    Lazy<hearthcore::ItemSharingService> itemSharing{"ItemSharingService"};
    Lazy<hearthcore::OTPService> otp{"OTPService"};
    Lazy<InAppMessageService> inAppMessages{"InAppMessageService"};
    Lazy<HostResolverSyncService> hostResolverSync{"HostResolverSyncService"};
};

inline Future<Values> failed(SharedError error) {
    return Future<Values>::failed(std::move(error));
}

// The answer when a service the operation needs is not registered.
inline SharedError unavailableError(const char *name) {
    return SharedError::generalError(std::string(name) + " is not available");
}
inline Future<Values> unavailable(const char *name) {
    return failed(unavailableError(name));
}

// Runs `f` with the service, or answers that it is missing; `Reply` is the future `f` returns.
template <class Reply, class T, class F>
Reply withService(Lazy<T> &lazy, F f) {
    auto s = lazy.get();
    if (!s) return Reply::failed(unavailableError(lazy.name()));
    return f(*s);
}
template <class T, class F>
Future<Values> with(Lazy<T> &lazy, F f) {
    return withService<Future<Values>>(lazy, std::move(f));
}

// Arguments. The link has checked every position against the contract, so a required one holds its kind.
const std::string &text(const Values &a, size_t i);
std::optional<std::string> optionalText(const Values &a, size_t i);
bool flag(const Values &a, size_t i);
int64_t integer(const Values &a, size_t i);
std::optional<std::map<std::string, std::string>> textDictionary(const Values &a, size_t i);

template <class T>
std::shared_ptr<T> object(const Values &a, size_t i) {
    return hearthcore::link::objectAt<T>(a, i);
}
// The elements of class T; none when the position holds no list.
template <class T>
std::vector<std::shared_ptr<T>> objects(const Values &a, size_t i) {
    return hearthcore::link::objectsAt<T>(a, i).value_or(std::vector<std::shared_ptr<T>>{});
}

// Reply values.
using hearthcore::link::objectArray;
using hearthcore::link::objectValue;
using hearthcore::link::textOrNull;

// A reply without values once `f` succeeds.
inline Future<Values> done(const Future<Unit> &f) {
    return f.map(ExecutionContext::immediate(), [](const Unit &) { return Values{}; });
}

// A reply of the values `convert` makes of the service's value.
template <class T, class F>
Future<Values> reply(const Future<T> &f, F convert) {
    return f.map(ExecutionContext::immediate(), [convert = std::move(convert)](const T &v) { return convert(v); });
}

}  // namespace quenlockhelper::agent

namespace quenlockhelper::agent {

// The longest path the app may send.
inline constexpr size_t kMaxPathBytes = 4096;

// Nothing when `path` is an absolute path (a '/' first, no NUL, within kMaxPathBytes); else why not.
std::optional<std::string> pathRefusal(const std::string &path);

// The export's file, made by the agent before the export writes it: created new (O_CREAT|O_EXCL|O_NOFOLLOW, mode
// 0600), so that an existing file or a link at the path is never written through.
class ReservedFile {
public:
    // Nothing, with the reason, when the file cannot be created: `errorNumber` is the errno of a path that
    // could not be opened, 0 for one refused before.
    static std::optional<ReservedFile> create(const std::string &path, std::string &error, int &errorNumber);
    // Removes the file while it still is the one made here (the export failed before putting its own in place).
    void removeIfUnchanged() const;

private:
    ReservedFile(std::string path, dev_t device, ino_t inode)
        : path_(std::move(path)), device_(device), inode_(inode) {}
    std::string path_;
    dev_t device_;
    ino_t inode_;
};

}  // namespace quenlockhelper::agent
