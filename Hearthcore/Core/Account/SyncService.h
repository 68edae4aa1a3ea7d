// The sync of the local vault with the web service: its status, as the whole system sees it, and the passes.
#pragma once

#include <cstdint>
#include <optional>

#include "Hearthcore/Core/Account/AccountSyncControl.h"
#include "Hearthcore/Core/Foundation/DateHelpers.h"
#include "Hearthcore/Core/Foundation/Event.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"

namespace hearthcore {

// The state of the sync; the raw values cross the process link.
enum class SyncStatus : std::int32_t { cancelled = 0, completedWithError = 1, success = 2, syncing = 3, none = 4 };

// The status with this raw value; nothing outside 0 to 4.
constexpr std::optional<SyncStatus> syncStatusFromRawValue(std::int64_t raw) {
    if (raw < 0 || raw > 4) return std::nullopt;
    return static_cast<SyncStatus>(raw);
}

// A status and the end of the last successful pass.
struct HEARTHCORE_EXPORT SyncStatusReport {
    SyncStatus status = SyncStatus::none;
    std::optional<Date> lastSyncDate;
};

class HEARTHCORE_EXPORT SyncService {
public:
    virtual ~SyncService();
    // A full pass; fails with syncError inProgress while a pass runs, syncError cancelled after cancelSync().
    virtual Future<Unit> sync() = 0;
    // Cancels the pass in flight: it reports nothing more and its future fails with syncError cancelled.
    virtual void cancelSync() = 0;
    // The status and date now; complete when returned.
    virtual Future<SyncStatusReport> getSyncStatus() = 0;
    // Raised with the status and date as they stand, on the thread that changed them.
    virtual Event<SyncStatusReport> &onSyncStatusChanged() = 0;
};

class HEARTHCORE_EXPORT InternalSyncService : public SyncService, public AccountSyncControl {
public:
    ~InternalSyncService() override;
    // A pass of uploads and deletions only, as started by a local change.
    virtual Future<Unit> syncOnlyUpdates() = 0;
};

}  // namespace hearthcore
