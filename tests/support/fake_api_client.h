// A web service client for tests: every endpoint fails with apiError other unless a test overrides it.
#pragma once

#include "Hearthcore/Core/WebService/ApiClientService.h"

namespace testsupport {

using namespace hearthcore;

class FakeApiClient : public ApiClientService {
public:
    template <class T>
    static Future<T> refused() {
        return Future<T>::failed(SharedError::apiError(ApiError::other));
    }

    std::string API_ROOT() const override { return "https://127.0.0.1"; }
    Future<bool> createAccount(const std::string &, const Json &, const Json &) override { return refused<bool>(); }
    Future<Unit> updateAccount(const std::string &, const Json &, const Json &) override { return refused<Unit>(); }
    Future<Unit> isAuthenticated(const std::string &) override { return refused<Unit>(); }
    Future<bool> loginChanged() override { return refused<bool>(); }
    Future<Json> loginInit(const std::string &, const std::string &) override { return refused<Json>(); }
    Future<LoginEvidence> loginEvidence(const std::string &, const std::string &, const std::string &) override {
        return refused<LoginEvidence>();
    }
    Future<PostedVaultItem> postVaultItem(const VaultItemPtr &) override { return refused<PostedVaultItem>(); }
    Future<DeletedVaultItem> deleteVaultItem(const std::string &, const std::string &) override {
        return refused<DeletedVaultItem>();
    }
    Future<std::vector<std::shared_ptr<Vault>>> getVaults() override {
        return refused<std::vector<std::shared_ptr<Vault>>>();
    }
    Future<std::vector<VaultItemPtr>> getVaultItems(const Vault &) override {
        return refused<std::vector<VaultItemPtr>>();
    }
    Future<VaultItemsBatch> getVaultItemsInBatch(const std::vector<BatchItemRequest> &) override {
        return refused<VaultItemsBatch>();
    }
    Future<Json> getExportableItems(const std::string &, const std::vector<std::string> &) override {
        return refused<Json>();
    }
    Future<SyncVaultResponse> syncVault(const std::string &) override { return refused<SyncVaultResponse>(); }
    Future<VaultItemPtr> vaultItemFromDictionary(const Json &) override { return refused<VaultItemPtr>(); }
    Future<Json> getAchievements() override { return refused<Json>(); }
    Future<Unit> postAchievementObtained(const std::string &) override { return refused<Unit>(); }
    Future<Unit> postAchievementRevealed(const std::string &) override { return refused<Unit>(); }
    Future<bool> submitFeedback(const std::string &) override { return refused<bool>(); }
    Future<bool> submitFeedbackUnauthenticated(const std::string &) override { return refused<bool>(); }
    Future<Json> getExceptions() override { return refused<Json>(); }
    Future<Unit> addException(const std::string &, const Json &, const std::optional<std::string> &) override {
        return refused<Unit>();
    }
    Future<Json> getWeights() override { return refused<Json>(); }
    Future<Json> getKeyPair(const std::string &) override { return refused<Json>(); }
    Future<Unit> browserRegister(const std::string &) override { return refused<Unit>(); }
    Future<Unit> postEvent(const Json &) override { return refused<Unit>(); }
    Future<Unit> postUnauthenticatedEvent(const Json &) override { return refused<Unit>(); }
    Future<Unit> postOrvenelEvent(const Json &, bool) override { return refused<Unit>(); }
    Future<Unit> sendDownloadABrom() override { return refused<Unit>(); }
    Future<SecretText> getLoginToken() override { return refused<SecretText>(); }
    Future<std::string> postSecretMessage(const std::string &, const Json &, bool) override {
        return refused<std::string>();
    }
    Future<Date> getPublicSuffixListLastModified() override { return refused<Date>(); }
    Future<std::vector<uint8_t>> getPublicSuffixList() override { return refused<std::vector<uint8_t>>(); }
    Event<Unit> &onApiForbidden() override { return apiForbidden_; }
    Event<Unit> &onLoginForbidden() override { return loginForbidden_; }

private:
    Event<Unit> apiForbidden_;
    Event<Unit> loginForbidden_;
};

}  // namespace testsupport
