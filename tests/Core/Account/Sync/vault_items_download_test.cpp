// The batch download: which items are fetched, how they are cut into batches, how failures and a cancel end it.
#include <gtest/gtest.h>

#include "tests/Core/Account/Sync/sync_fakes.h"

using namespace hearthcore;
using namespace synctest;

namespace {

std::vector<SyncVaultResponse::Item> remoteItems(const std::string &prefix, int count, bool reveal = true) {
    std::vector<SyncVaultResponse::Item> out;
    for (int i = 0; i < count; ++i) out.push_back({prefix + std::to_string(i), reveal});
    return out;
}

std::vector<std::size_t> sizesOf(const std::vector<std::vector<VaultItemsSyncServiceImpl::Batch>> &vaults) {
    std::vector<std::size_t> out;
    for (const auto &vault : vaults)
        for (const auto &batch : vault) out.push_back(batch.size());
    return out;
}

TEST(VaultItemsDownload, MissingItemsAreCutIntoBatchesOfFifteenPerVault) {
    struct Case {
        const char *name;
        std::vector<RemoteVaultItems> remote;
        std::vector<std::size_t> sizes;
    };
    const std::vector<Case> cases = {
        {"31 in one vault", {{remoteItems("a", 31), "V"}}, {15, 15, 1}},
        {"10 and 7 in two vaults", {{remoteItems("a", 10), "V"}, {remoteItems("b", 7), "W"}}, {10, 7}},
        {"exactly 15", {{remoteItems("a", 15), "V"}}, {15}},
        {"none", {{{}, "V"}}, {}},
    };
    for (const Case &c : cases) {
        auto batches = VaultItemsSyncServiceImpl::getUuidsInBatches(c.remote, {});
        EXPECT_EQ(sizesOf(batches), c.sizes) << c.name;
        for (std::size_t v = 0; v < batches.size(); ++v)
            for (const auto &batch : batches[v])
                for (const auto &request : batch) EXPECT_EQ(request.vaultUuid, c.remote[v].vaultUuid) << c.name;
    }
    // Remote order is kept.
    auto batches = VaultItemsSyncServiceImpl::getUuidsInBatches({{remoteItems("a", 16), "V"}}, {});
    EXPECT_EQ(batches[0][0][0].uuid, "a0");
    EXPECT_EQ(batches[0][1][0].uuid, "a15");
}

TEST(VaultItemsDownload, AStoredItemIsFetchedAgainOnlyWhenItsContentStateDiffers) {
    struct Case {
        bool stored;
        bool hasContent;
        bool shouldBeRevealed;
        bool fetched;
    };
    const Case cases[] = {
        {false, false, true, true}, {false, false, false, true}, {true, false, true, true},
        {true, true, false, true},  {true, true, true, false},   {true, false, false, false},
    };
    for (const Case &c : cases) {
        std::vector<VaultItemUuids> local = {{{}, "V"}};
        if (c.stored) local[0].items.push_back({"x", c.hasContent});
        auto batches = VaultItemsSyncServiceImpl::getUuidsInBatches({{{{"x", c.shouldBeRevealed}}, "V"}}, local);
        EXPECT_EQ(sizesOf(batches).size(), c.fetched ? 1u : 0u)
            << "stored " << c.stored << " content " << c.hasContent << " reveal " << c.shouldBeRevealed;
    }
    // The same uuid stored in another vault does not count.
    auto other = VaultItemsSyncServiceImpl::getUuidsInBatches({{{{"x", true}}, "V"}}, {{{{"x", true}}, "W"}});
    EXPECT_EQ(sizesOf(other), std::vector<std::size_t>{1});
}

TEST(VaultItemsDownload, AFailedBatchFailsTheDownloadWhileTheOthersAreStored) {
    auto api = std::make_shared<FakeSyncApi>();
    auto vault = std::make_shared<FakeSyncVault>();
    for (int i = 0; i < 45; ++i) api->store(item("a" + std::to_string(i)));
    // Served uuids are "S-a<i>"; the second batch holds the 16th to the 30th.
    api->batchFailures.emplace("S-a20", SharedError::apiError(ApiError::rateLimited));
    std::vector<SyncVaultResponse::Item> listed;
    for (const auto &[uuid, revision] : api->current["V"]) listed.push_back({uuid, true});
    VaultItemsSyncServiceImpl download(api, vault);

    Result<Unit> r = await(download.getVaultItemsInBatch({{listed, "V"}}, {{{}, "V"}}));
    ASSERT_TRUE(r.hasError());
    EXPECT_EQ(r.error().area<ApiError>(), ApiError::rateLimited);
    EXPECT_EQ(api->batchRequests().size(), 3u);
    EXPECT_TRUE(eventually([&] { return vault->uuids().size() == 30; })) << "the first and third batches are stored";
    EXPECT_EQ(vault->find("S-a20"), nullptr);
}

TEST(VaultItemsDownload, UnreadableEntriesFailTheDownloadWithTheirCountAndAreAskedForAgain) {
    auto api = std::make_shared<FakeSyncApi>();
    auto vault = std::make_shared<FakeSyncVault>();
    api->store(item("a"));
    api->store(item("b"));
    vault->pending.push_back({"S-b", "V"});
    VaultItemsSyncServiceImpl download(api, vault);
    // "gone" is listed but not served: the reply carries an error entry for it.
    const std::vector<RemoteVaultItems> listed = {{{{"S-a", true}, {"gone", true}, {"S-b", true}}, "V"}};
    Result<Unit> r = await(download.getVaultItemsInBatch(listed, {{{}, "V"}}));
    ASSERT_TRUE(r.hasError());
    EXPECT_EQ(r.error().message().value_or(""),
              "1 of 3 items not downloaded: 1 unreadable or refused, 0 older than the revision stored here");
    EXPECT_EQ(vault->uuids(), std::set<std::string>{"S-a"}) << "the readable item is stored, the pending one not";

    // The next pass asks for what is still missing, and succeeds once it is served.
    api->store(item("gone"));
    api->current["V"]["gone"] = api->current["V"]["S-gone"];
    Result<Unit> again = await(download.getVaultItemsInBatch(listed, {{{{"S-a", true}}, "V"}}));
    EXPECT_TRUE(again.isSuccess());
    ASSERT_EQ(api->batchRequests().size(), 2u);
    EXPECT_EQ(api->batchRequests()[1].size(), 2u) << "gone and the pending S-b";
}

// A served revision must not take the place of a newer one of the same item, and one without a sync date is not
// taken at all (it would be uploaded again as new).
TEST(VaultItemsDownload, OlderAndUndatedRevisionsAreNotApplied) {
    auto served = [](const std::string &uuid, const std::string &itemUuid, std::optional<double> millis) {
        auto metadata = std::make_shared<LoginItemMetadata>(uuid);
        Json dict = {{"uuid", uuid}, {"vaultUuid", "V"}, {"itemUuid", itemUuid}, {"keyGenerator", "kg"}};
        if (millis) dict["dateSynced"] = *millis;
        return LoginItem::fromDictionary(metadata, std::make_shared<EncryptedContent>("sealed"), dict);
    };
    auto api = std::make_shared<FakeSyncApi>();
    auto vault = std::make_shared<FakeSyncVault>();
    vault->put(served("R2", "I", 2.0e12));                // this device's own edit, synced
    api->current["V"]["R1"] = served("R1", "I", 1.0e12);  // the web service rolls it back
    api->current["V"]["R3"] = served("R3", "I", 3.0e12);  // a later edit from elsewhere is taken
    api->current["V"]["N"] = served("N", "J", std::nullopt);
    VaultItemsSyncServiceImpl download(api, vault);

    Result<Unit> r = await(
        download.getVaultItemsInBatch({{{{"R1", true}, {"R3", true}, {"N", true}}, "V"}}, {{{{"R2", true}}, "V"}}));
    ASSERT_TRUE(r.hasError());
    EXPECT_EQ(r.error().message().value_or(""),
              "2 of 3 items not downloaded: 1 unreadable or refused, 1 older than the revision stored here");
    EXPECT_EQ(vault->uuids(), (std::set<std::string>{"R2", "R3"}));
}

TEST(VaultItemsDownload, ACancelStoresNothingMoreAndCompletesTheDownload) {
    auto api = std::make_shared<FakeSyncApi>();
    auto vault = std::make_shared<FakeSyncVault>();
    api->store(item("a"));
    api->holdBatches = true;
    VaultItemsSyncServiceImpl download(api, vault);
    Future<Unit> running = download.getVaultItemsInBatch({{{{"S-a", true}}, "V"}}, {{{}, "V"}});
    ASSERT_TRUE(eventually([&] { return api->heldBatches.size() == 1; }));

    download.cancel();
    Result<Unit> cancelled = await(running);
    ASSERT_TRUE(cancelled.hasError());
    EXPECT_EQ(cancelled.error().area<SyncError>(), SyncError::cancelled);
    ASSERT_TRUE(api->heldBatches.release("S-a", [](const std::string &) { return Result<Unit>(Unit{}); }));
    EXPECT_TRUE(vault->uuids().empty()) << "a reply after the cancel stores nothing";

    // The next download works normally.
    api->holdBatches = false;
    EXPECT_TRUE(await(download.getVaultItemsInBatch({{{{"S-a", true}}, "V"}}, {{{}, "V"}})).isSuccess());
    EXPECT_EQ(vault->uuids(), std::set<std::string>{"S-a"});
}

}  // namespace
