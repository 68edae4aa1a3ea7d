// The sync service over stand-ins: one pass at a time, the status it raises, the partial and the full pass, the
// cleanup after a long absence, the public suffix list step and cancellation.
#include <gtest/gtest.h>

#include "tests/Core/Account/Sync/sync_fakes.h"

using namespace hearthcore;
using namespace synctest;

namespace {

using S = SyncStatus;

Result<Unit> releasePost(FakeSyncApi &api, const std::string &uuid) {
    bool released = false;
    EXPECT_TRUE(eventually([&] {
        released = api.heldPosts.release(uuid, [](const std::string &) { return Result<Unit>(Unit{}); });
        return released;
    })) << uuid;
    return Unit{};
}

TEST(SyncStatusModel, RawValuesAndTheInitialStatus) {
    EXPECT_EQ(syncStatusFromRawValue(0), S::cancelled);
    EXPECT_EQ(syncStatusFromRawValue(4), S::none);
    EXPECT_FALSE(syncStatusFromRawValue(5));
    EXPECT_FALSE(syncStatusFromRawValue(-1));

    SyncRig fresh;  // no stored date
    EXPECT_EQ(await(fresh.service->getSyncStatus()).value().status, S::none);
    EXPECT_FALSE(await(fresh.service->getSyncStatus()).value().lastSyncDate);

    auto vault = std::make_shared<FakeSyncVault>();
    vault->lastSync = at(1.5e9);
    SyncServiceImpl::Services s;
    s.vaultService = vault;
    auto loaded = SyncServiceImpl::create(s);
    EXPECT_TRUE(eventually([&] { return await(loaded->getSyncStatus()).value().lastSyncDate == at(1.5e9); }));
}

TEST(SyncPasses, PassesRequestedAtOnceRunOneAtATime) {
    SyncRig rig;
    rig.vault->put(item("a"));
    rig.api->holdPosts = true;
    // Requests from several threads at the same moment: exactly one is accepted.
    std::vector<Future<Unit>> results(8, Future<Unit>::succeeded(Unit{}));
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            while (!go) std::this_thread::yield();
            results[i] = i % 2 ? rig.service->sync() : rig.service->syncOnlyUpdates();
        });
    }
    go = true;
    for (auto &t : threads) t.join();
    int refused = 0;
    for (auto &r : results)
        if (r.isCompleted() && r.result()->hasError() && r.result()->error().area<SyncError>() == SyncError::inProgress)
            ++refused;
    EXPECT_EQ(refused, 7);
    EXPECT_EQ(rig.log->all(), std::vector<S>{S::syncing}) << "a refused pass raises nothing";

    releasePost(*rig.api, "a");
    int succeeded = 0;
    for (auto &r : results) succeeded += await(r).isSuccess() ? 1 : 0;
    EXPECT_EQ(succeeded, 1);
    EXPECT_TRUE(eventually([&] { return rig.log->all().size() == 2; }));
    EXPECT_EQ(rig.log->all(), (std::vector<S>{S::syncing, S::success}));
    EXPECT_EQ(rig.api->postedUuids(), std::vector<std::string>{"a"}) << "the item is uploaded once";
}

TEST(SyncPasses, APartialPassUploadsUnsyncedItemsAndPendingDeletions) {
    SyncRig rig;
    rig.vault->put(item("new"));
    rig.vault->put(item("trashed"), true);
    rig.vault->put(item("S-old", "V", true));
    rig.vault->pending = {{"gone", "V"}};

    ASSERT_TRUE(await(rig.service->syncOnlyUpdates()).isSuccess());
    auto posted = rig.api->postedUuids();
    std::sort(posted.begin(), posted.end());
    EXPECT_EQ(posted, (std::vector<std::string>{"new", "trashed"})) << "synced items are not uploaded again";
    EXPECT_EQ(rig.vault->uuids(), (std::set<std::string>{"S-new", "S-old", "S-trashed"}));
    EXPECT_EQ(rig.vault->trash, std::set<std::string>{"S-trashed"});
    EXPECT_TRUE(rig.vault->pending.empty());
    EXPECT_EQ(rig.api->deletedUuids(), std::vector<std::string>{"gone"});
    EXPECT_EQ(rig.vault->lastSync, kNow);
    EXPECT_EQ(rig.log->all(), (std::vector<S>{S::syncing, S::success}));
    EXPECT_EQ(await(rig.service->getSyncStatus()).value().lastSyncDate, kNow);
    EXPECT_EQ(rig.api->vaultReads, 0) << "a partial pass fetches nothing";
    EXPECT_TRUE(rig.health->titles().empty());
}

TEST(SyncPasses, AnUploadReplyRenamesTheRowThatWasUploadedWhateverRequestItEchoes) {
    SyncRig rig;
    rig.vault->put(item("mine"));
    rig.vault->put(item("S-other", "V", true));
    rig.api->echoedRequestId = "S-other";
    ASSERT_TRUE(await(rig.service->syncOnlyUpdates()).isSuccess());
    EXPECT_EQ(rig.vault->uuids(), (std::set<std::string>{"S-mine", "S-other"}));
}

TEST(SyncPasses, AFailedUploadEndsThePassAndTheNextPassFinishesTheWork) {
    SyncRig rig;
    for (const char *uuid : {"a", "b", "c"}) rig.vault->put(item(uuid));
    // The web service goes away in the middle of the pass.
    rig.api->postFailures.emplace("b", SharedError::apiError(ApiError::cantReachApi));

    Result<Unit> partial = await(rig.service->syncOnlyUpdates());
    ASSERT_TRUE(partial.hasError());
    EXPECT_EQ(partial.error().area<SyncError>(), SyncError::other);
    EXPECT_TRUE(eventually([&] { return rig.vault->uuids().count("S-c") == 1; }));
    EXPECT_EQ(rig.vault->uuids(), (std::set<std::string>{"S-a", "b", "S-c"})) << "nothing is lost";
    EXPECT_EQ(rig.log->all(), (std::vector<S>{S::syncing, S::completedWithError}));

    Result<Unit> full = await(rig.service->sync());
    ASSERT_TRUE(full.hasError());
    EXPECT_EQ(full.error().area<ApiError>(), ApiError::cantReachApi) << "the full pass reports the step's error";
    EXPECT_EQ(rig.health->titles(), std::vector<std::string>{"sync_failed"});

    rig.api->postFailures.clear();
    ASSERT_TRUE(await(rig.service->sync()).isSuccess());
    EXPECT_EQ(rig.vault->uuids(), (std::set<std::string>{"S-a", "S-b", "S-c"}));
    EXPECT_EQ(std::count(rig.api->posted.begin(), rig.api->posted.end(), "a"), 1) << "uploaded items stay synced";
}

TEST(SyncPasses, OnlyLocalChangesStartAPartialPassAndTheListenerSubscribesOnce) {
    SyncRig rig;
    rig.service->startListener();
    rig.service->startListener();
    auto revision = item("x", "V", true);
    struct Case {
        LocalVaultItemChange change;
        bool starts;
    };
    const std::vector<Case> cases = {
        {LocalVaultItemChange::newItem(revision), true},
        {LocalVaultItemChange::updateItem(revision, revision), true},
        {LocalVaultItemChange::deleteItem(revision), true},
        {LocalVaultItemChange::syncNewItem(revision), false},
        {LocalVaultItemChange::syncedLocalItem(revision, "y"), false},
        {LocalVaultItemChange::syncedDelete(revision), false},
        {LocalVaultItemChange::clearItems(), false},
    };
    std::size_t expected = 0;
    for (const Case &c : cases) {
        rig.vault->changed.raise(c.change);
        if (c.starts) expected += 2;  // syncing, then success
        ASSERT_TRUE(eventually([&] { return rig.log->all().size() == expected; }));
        EXPECT_TRUE(eventually([&] { return await(rig.service->getSyncStatus()).value().status != S::syncing; }));
    }
    EXPECT_EQ(rig.vault->syncDateWrites, 3);
}

// Items changed while a pass uploads (an import's later batches) are not in its list; the pass that ends starts
// one more partial pass for all of them, so they do not wait for the next sync.
TEST(SyncPasses, ChangesMadeWhileAPassUploadsGoUpInOnePassThatFollowsIt) {
    SyncRig rig;
    rig.service->startListener();
    rig.api->holdPosts = true;
    rig.vault->put(item("a"));
    rig.vault->changed.raise(LocalVaultItemChange::newItem(item("a")));
    // The pass has listed its uploads once a's upload is under way.
    ASSERT_TRUE(eventually([&] { return rig.api->heldPosts.size() == 1; }));
    for (const char *uuid : {"b", "c"}) {
        rig.vault->put(item(uuid));
        rig.vault->changed.raise(LocalVaultItemChange::newItem(item(uuid)));
    }
    EXPECT_EQ(rig.log->all(), std::vector<S>{S::syncing});
    releasePost(*rig.api, "a");
    releasePost(*rig.api, "b");
    releasePost(*rig.api, "c");
    ASSERT_TRUE(eventually([&] { return rig.log->all().size() == 4; }));
    EXPECT_EQ(rig.log->all(), (std::vector<S>{S::syncing, S::success, S::syncing, S::success}));
    auto posted = rig.api->postedUuids();
    std::sort(posted.begin(), posted.end());
    EXPECT_EQ(posted, (std::vector<std::string>{"a", "b", "c"})) << "each item once, none left waiting";
    EXPECT_EQ(rig.vault->uuids(), (std::set<std::string>{"S-a", "S-b", "S-c"}));
}

TEST(SyncPasses, ACancelledPassReportsNothingAndCannotEndTheNextOne) {
    SyncRig rig;
    rig.vault->put(item("a"));
    rig.api->holdPosts = true;
    Future<Unit> first = rig.service->syncOnlyUpdates();
    ASSERT_TRUE(eventually([&] { return rig.api->heldPosts.size() == 1; }));

    rig.service->cancelSync();
    Result<Unit> cancelled = await(first);
    ASSERT_TRUE(cancelled.hasError());
    EXPECT_EQ(cancelled.error().area<SyncError>(), SyncError::cancelled);
    EXPECT_EQ(await(rig.service->getSyncStatus()).value().status, S::cancelled);
    EXPECT_EQ(rig.log->all(), std::vector<S>{S::syncing}) << "a cancel raises nothing";

    // A new pass is accepted at once; the old pass's failure arriving now leaves it alone.
    rig.vault->put(item("b"));
    Future<Unit> second = rig.service->syncOnlyUpdates();
    ASSERT_TRUE(eventually([&] { return rig.api->heldPosts.size() == 3; }));
    rig.api->heldPosts.release(
        "a", [](const std::string &) { return Result<Unit>(SharedError::apiError(ApiError::cantReachApi)); });
    EXPECT_EQ(await(rig.service->getSyncStatus()).value().status, S::syncing);
    releasePost(*rig.api, "a");
    releasePost(*rig.api, "b");
    ASSERT_TRUE(await(second).isSuccess());
    EXPECT_EQ(rig.log->all(), (std::vector<S>{S::syncing, S::syncing, S::success}));
}

TEST(SyncPasses, AMissingDatabaseEndsThePassWithAnError) {
    SyncRig rig;
    rig.vault->dbMissing = true;
    Result<Unit> r = await(rig.service->sync());
    ASSERT_TRUE(r.hasError());
    EXPECT_EQ(r.error().area<SyncError>(), SyncError::dbMissing);
    EXPECT_EQ(rig.log->all(), (std::vector<S>{S::syncing, S::completedWithError}));
    EXPECT_TRUE(rig.health->titles().empty());
    EXPECT_EQ(rig.api->vaultReads, 0);
    Result<Unit> next = await(rig.service->sync());
    ASSERT_TRUE(next.hasError());
    EXPECT_EQ(next.error().area<SyncError>(), SyncError::dbMissing) << "the next pass is accepted";
}

TEST(SyncPasses, AFullPassAppliesRemoteDeletionsDownloadsWhatIsMissingAndSyncsUnlistedVaults) {
    SyncRig rig;
    rig.vault->lastSync = kNow - std::chrono::duration<double>(kDay);
    rig.vault->vaults.push_back(std::make_shared<Vault>("Old", "W", std::nullopt));  // no longer listed
    rig.vault->put(item("S-deleted", "V", true));
    rig.vault->put(item("S-kept", "V", true));
    rig.api->store(item("kept"));
    rig.api->store(item("remote"));
    rig.api->tombstones["V"] = {"S-deleted", "S-never-here"};

    ASSERT_TRUE(await(rig.service->sync()).isSuccess());
    EXPECT_EQ(rig.vault->uuids(), (std::set<std::string>{"S-kept", "S-remote"}));
    EXPECT_EQ(rig.vault->syncedDeletes, 1);
    EXPECT_EQ(rig.api->batchRequests().size(), 1u) << "only the missing item is fetched";
    auto requests = rig.api->syncRequests;
    std::sort(requests.begin(), requests.end());
    EXPECT_EQ(requests, (std::vector<std::string>{"V", "W"}));
    EXPECT_EQ(rig.health->titles(), std::vector<std::string>{"sync_succeeded"});
    EXPECT_EQ(rig.vault->lastSync, kNow);
    EXPECT_EQ(rig.log->all(), (std::vector<S>{S::syncing, S::success}));

    // A pass with nothing to do makes no download.
    ASSERT_TRUE(await(rig.service->sync()).isSuccess());
    EXPECT_EQ(rig.api->batchRequests().size(), 1u);
}

// Every kind of failure in a pass ends it with an error that says how much failed, and the next pass retries.
TEST(SyncPasses, APassWithFailedDownloadsUploadsOrDeletionsEndsWithErrorAndCounts) {
    SyncRig rig;
    rig.vault->lastSync = kNow - std::chrono::duration<double>(kDay);
    for (const char *uuid : {"a", "b"}) rig.api->store(item(uuid));
    // Listed, but the batch replies hold only error entries for them.
    rig.api->phantoms["V"] = {"x1", "x2", "x3"};

    Result<Unit> first = await(rig.service->sync());
    ASSERT_TRUE(first.hasError());
    EXPECT_EQ(first.error().message().value_or(""),
              "3 of 5 items not downloaded: 3 unreadable or refused, 0 older than the revision stored here");
    EXPECT_EQ(rig.log->all(), (std::vector<S>{S::syncing, S::completedWithError}));
    EXPECT_EQ(rig.health->titles(), std::vector<std::string>{"sync_failed"});
    EXPECT_EQ(rig.vault->uuids(), (std::set<std::string>{"S-a", "S-b"})) << "what could be read is stored";

    // Uploads and deletions that fail are counted too.
    rig.api->phantoms.clear();
    for (const char *uuid : {"u1", "u2", "u3"}) rig.vault->put(item(uuid));
    rig.api->postFailures.emplace("u1", SharedError::apiError(ApiError::rateLimited));
    rig.api->postFailures.emplace("u3", SharedError::apiError(ApiError::rateLimited));
    rig.vault->pending = {{"S-d1", "V"}, {"S-d2", "V"}};
    rig.api->deleteFailures.emplace("S-d2", SharedError::apiError(ApiError::other));
    Result<Unit> second = await(rig.service->sync());
    ASSERT_TRUE(second.hasError());
    ASSERT_EQ(rig.health->bodies().size(), 2u);
    EXPECT_NE(rig.health->bodies()[1].find("(failed uploads: 2, failed deletions: 1)"), std::string::npos)
        << rig.health->bodies()[1];

    rig.api->postFailures.clear();
    rig.api->deleteFailures.clear();
    ASSERT_TRUE(await(rig.service->sync()).isSuccess()) << "what failed is retried and goes through";
    EXPECT_EQ(rig.vault->uuids(), (std::set<std::string>{"S-a", "S-b", "S-u1", "S-u2", "S-u3"}));
    EXPECT_TRUE(rig.vault->pending.empty());
}

TEST(SyncPasses, TheCleanupAfterSixMonthsRemovesOnlySyncedItemsTheWebServiceNoLongerLists) {
    struct Case {
        const char *name;
        std::optional<double> daysSinceLastSync;
        bool emptyList;
        std::set<std::string> left;
    };
    const std::set<std::string> all = {"S-listed", "S-gone", "S-gone-trashed", "unsynced"};
    const std::vector<Case> cases = {
        {"181 days", 181, false, {"S-listed", "unsynced"}},
        {"179 days", 179, false, all},
        {"exactly 180 days", 180, false, all},
        {"never synced", std::nullopt, false, all},
        {"181 days, empty list", 181, true, {"S-gone", "S-gone-trashed", "unsynced"}},
    };
    for (const Case &c : cases) {
        SyncRig rig;
        if (c.daysSinceLastSync)
            rig.vault->lastSync = kNow - std::chrono::duration<double>(*c.daysSinceLastSync * kDay);
        rig.vault->put(item("S-gone", "V", true));
        rig.vault->put(item("S-gone-trashed", "V", true), true);
        // Made after this pass read what to upload: no sync date, not on the web service yet.
        rig.vault->put(item("unsynced"));
        rig.vault->hidden.insert("unsynced");
        if (!c.emptyList) {
            rig.vault->put(item("S-listed", "V", true));
            rig.api->store(item("listed"));
        }
        ASSERT_TRUE(await(rig.service->sync()).isSuccess()) << c.name;
        EXPECT_EQ(rig.vault->uuids(), c.left) << c.name;
    }
}

TEST(SyncPasses, AMalformedOrFailedSyncListDeletesNothing) {
    SyncRig rig;
    rig.vault->lastSync = kNow - std::chrono::duration<double>(365 * kDay);
    rig.vault->put(item("S-a", "V", true));
    rig.api->tombstones["V"] = {"S-a"};
    rig.api->syncError = SharedError::apiError(ApiError::other);  // the client could not read the reply
    Result<Unit> r = await(rig.service->sync());
    ASSERT_TRUE(r.hasError());
    EXPECT_EQ(rig.vault->uuids(), std::set<std::string>{"S-a"});
    EXPECT_EQ(rig.log->all(), (std::vector<S>{S::syncing, S::completedWithError}));
    EXPECT_EQ(rig.health->titles(), std::vector<std::string>{"sync_failed"});
}

TEST(SyncPasses, ThePublicSuffixListIsCheckedOnlyOnceItsDateIsAWeekOld) {
    struct Case {
        const char *name;
        std::optional<double> ageDays;
        bool checkSays;
        int checks, downloads;
    };
    const Case cases[] = {
        {"no date", std::nullopt, false, 0, 1},
        {"8 days, new list", 8, true, 1, 1},
        {"8 days, same list", 8, false, 1, 0},
        {"6 days", 6, true, 0, 0},
    };
    for (const Case &c : cases) {
        SyncRig rig;
        rig.vault->pslDate.reset();
        if (c.ageDays) rig.vault->pslDate = kNow - std::chrono::duration<double>(*c.ageDays * kDay);
        rig.psl->answer = c.checkSays;
        ASSERT_TRUE(await(rig.service->sync()).isSuccess()) << c.name;
        EXPECT_EQ(rig.psl->checks.load(), c.checks) << c.name;
        EXPECT_EQ(rig.psl->downloads.load(), c.downloads) << c.name;
    }
    SyncRig failing;
    failing.vault->pslDate.reset();
    failing.psl->failure = SharedError::apiError(ApiError::cantReachApi);
    failing.vault->put(item("a"));
    ASSERT_TRUE(await(failing.service->sync()).hasError());
    EXPECT_EQ(failing.vault->uuids(), std::set<std::string>{"S-a"}) << "the items were synced all the same";
    EXPECT_EQ(failing.log->all(), (std::vector<S>{S::syncing, S::completedWithError}));
}

TEST(SyncPasses, AnEditDuringItsOwnUploadIsUploadedAgainByTheNextPass) {
    SyncRig rig;
    rig.vault->put(item("u1", "V", false, true, "first"));
    rig.api->holdPosts = true;
    Future<Unit> pass = rig.service->syncOnlyUpdates();
    ASSERT_TRUE(eventually([&] { return rig.api->heldPosts.size() == 1; }));
    // The user edits the item while its upload is under way.
    rig.vault->replace("u1", item("u2", "V", false, true, "second"));
    releasePost(*rig.api, "u1");
    ASSERT_TRUE(await(pass).isSuccess());
    EXPECT_EQ(rig.vault->uuids(), std::set<std::string>{"u2"}) << "the edit is not marked synced";
    EXPECT_FALSE(rig.vault->find("u2")->dateSynced());
    EXPECT_EQ(rig.api->currentCount(), 0u) << "the web service keeps no copy of the replaced revision";

    rig.api->holdPosts = false;
    ASSERT_TRUE(await(rig.service->syncOnlyUpdates()).isSuccess());
    EXPECT_EQ(rig.vault->uuids(), std::set<std::string>{"S-u2"});
    EXPECT_EQ(rig.api->currentCount(), 1u);
}

}  // namespace
