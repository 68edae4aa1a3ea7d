// The vault and item endpoints.
#include "Core/WebService/ApiClientServiceImpl.h"

namespace hearthcore {

namespace {
template <class T>
Future<T> notYet() {
    return Future<T>::failed(SharedError::apiError(ApiError::other));
}
}  // namespace

Future<PostedVaultItem> ApiClientServiceImpl::postVaultItem(const VaultItemPtr &) {
    return notYet<PostedVaultItem>();
}
Future<DeletedVaultItem> ApiClientServiceImpl::deleteVaultItem(const std::string &, const std::string &) {
    return notYet<DeletedVaultItem>();
}
Future<std::vector<std::shared_ptr<Vault>>> ApiClientServiceImpl::getVaults() {
    return notYet<std::vector<std::shared_ptr<Vault>>>();
}
Future<std::vector<VaultItemPtr>> ApiClientServiceImpl::getVaultItems(const Vault &) {
    return notYet<std::vector<VaultItemPtr>>();
}
Future<VaultItemsBatch> ApiClientServiceImpl::getVaultItemsInBatch(const std::vector<BatchItemRequest> &) {
    return notYet<VaultItemsBatch>();
}
Future<Json> ApiClientServiceImpl::getExportableItems(const std::string &, const std::vector<std::string> &) {
    return notYet<Json>();
}
Future<SyncVaultResponse> ApiClientServiceImpl::syncVault(const std::string &) {
    return notYet<SyncVaultResponse>();
}
Future<VaultItemPtr> ApiClientServiceImpl::vaultItemFromDictionary(const Json &) {
    return notYet<VaultItemPtr>();
}

}  // namespace hearthcore
