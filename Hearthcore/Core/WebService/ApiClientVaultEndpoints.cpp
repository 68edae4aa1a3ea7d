// The vault and item endpoints. All travel through the envelope; uploads, deletions, batch downloads and export
// fetches take a slot of the task queue from the moment their task runs until their promise completes.
#include <algorithm>
#include <memory>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Platform/AppInfo.h"
#include "Hearthcore/Core/WebService/AccountReplies.h"
#include "Hearthcore/Core/WebService/ApiClientServiceImpl.h"
#include "Hearthcore/Core/WebService/ApiClientSupport.h"
#include "Hearthcore/Core/WebService/BatchReply.h"
#include "Hearthcore/Core/WebService/SyncListsReply.h"

namespace hearthcore {

using apiclient::api;
using apiclient::excerpt;
using apiclient::jsonOf;

Future<VaultItemPtr> ApiClientServiceImpl::vaultItemFromDictionary(const Json &dictionary) {
    const ApiItemServices services = items_;
    if (!services.vaultItemService) return Future<VaultItemPtr>::failed(SharedError::vaultError(VaultError::other));
    return services.vaultItemService->typeFromDictionary(dictionary)
        .flatMap(ExecutionContext::immediate(),
                 [services, dictionary](const VaultItemType &type) -> Future<VaultItemPtr> {
                     auto up = [](const auto &item) -> VaultItemPtr { return item; };
                     switch (type) {
                         case VaultItemType::creditCardItem:
                             if (services.creditCardItemService)
                                 return services.creditCardItemService->instanceFromDictionary(dictionary)
                                     .map(ExecutionContext::immediate(), up);
                             break;
                         case VaultItemType::loginItem:
                             if (services.loginItemService)
                                 return services.loginItemService->instanceFromDictionary(dictionary)
                                     .map(ExecutionContext::immediate(), up);
                             break;
                         case VaultItemType::noteItem:
                             if (services.noteItemService)
                                 return services.noteItemService->instanceFromDictionary(dictionary)
                                     .map(ExecutionContext::immediate(), up);
                             break;
                         case VaultItemType::other:
                             break;
                     }
                     return Future<VaultItemPtr>::failed(SharedError::vaultError(VaultError::unknownVaultItem));
                 });
}

// --- Upload ---

Future<PostedVaultItem> ApiClientServiceImpl::postVaultItem(const VaultItemPtr &item) {
    auto self = shared_from_this();
    return enqueueCall<PostedVaultItem>([self, item](const CancellationToken &) {
        Promise<PostedVaultItem> promise;
        auto login = std::dynamic_pointer_cast<LoginItem>(item);
        if (!item || !self->items_.vaultItemService || (login && !self->items_.loginItemService)) {
            promise.failure(SharedError::vaultError(VaultError::unknownVaultItem));
            return promise.future();
        }
        QL_LOG_DEBUG("posting vaultItem: {}",
                     vaultitemtype::rawValue(item->metadata() ? item->metadata()->type() : VaultItemType::other));
        // The server object, with the version floor for a login that carries a one-time-password secret.
        Future<Json> body =
            self->items_.vaultItemService->toDictionary(*item).map(ExecutionContext::immediate(), [item](Json object) {
                object.erase("uuid");
                if (!item->previousUuid()) object.erase("itemUuid");
                return object;
            });
        if (login) {
            auto loginService = self->items_.loginItemService;
            body = body.flatMap(ExecutionContext::immediate(), [loginService, login](const Json &object) {
                return loginService->getLoginContent(login).map(
                    ExecutionContext::immediate(), [object](const std::shared_ptr<LoginItemContent> &content) {
                        Json out = object;
                        if (content && content->otp() && !content->otp()->empty())
                            out["versionMinimum"] = AppInfo::get2FACutoffVersion();
                        return out;
                    });
            });
        }
        body.onComplete(ExecutionContext::immediate(), [self, item, promise](const Result<Json> &r) mutable {
            if (r.hasError()) {
                promise.failure(SharedError::vaultError(VaultError::unknownVaultItem));
                return;
            }
            auto manager = self->getManagerWithDeviceId(true);
            manager->setValueForSessionHeaderField(item->uuid(), "quenlock-request-id");
            self->tleApiService_->postEncrypted(
                manager, "/vaultitem", r.value(),
                [self, item, promise](const auto &response, const auto &object, const auto &error) mutable {
                    if (auto failure = self->handleErrorIfAny(error, response, true)) {
                        promise.failure(*failure);
                        return;
                    }
                    const nlohmann::json *reply = jsonOf(object);
                    if (reply == nullptr || !reply->is_object()) {
                        promise.failure(api(ApiError::other));
                        return;
                    }
                    std::string requestId = item->uuid();
                    if (auto it = response->allHeaderFields.find("quenlock-request-id");
                        it != response->allHeaderFields.end()) {
                        requestId = it->second;
                    }
                    Json stored(*reply);
                    self->vaultItemFromDictionary(stored).onComplete(
                        ExecutionContext::immediate(),
                        [promise, requestId, object](const Result<VaultItemPtr> &built) mutable {
                            if (built.hasError()) {
                                QL_LOG_WARNING("Failed parsing vaultItem for json: {}", excerpt(object));
                                promise.failure(built.error());
                                return;
                            }
                            promise.success(PostedVaultItem{built.value(), requestId});
                        });
                });
        });
        return promise.future();
    });
}

// --- Deletion ---

Future<DeletedVaultItem> ApiClientServiceImpl::deleteVaultItem(const std::string &uuid, const std::string &vaultUuid) {
    auto self = shared_from_this();
    return enqueueCall<DeletedVaultItem>([self, uuid, vaultUuid](const CancellationToken &) {
        Promise<DeletedVaultItem> promise;
        QL_LOG_DEBUG("deleting vaultItem: {}", uuid);
        Json body{{"uuid", uuid}, {"vaultUuid", vaultUuid}};
        self->tleApiService_->postEncrypted(
            self->getManagerWithDeviceId(true), "/vaultitem/delete", body,
            self->mapped(promise, true,
                         [uuid, vaultUuid](const mwhttp::HTTPURLResponse &response,
                                           const auto &) -> std::optional<DeletedVaultItem> {
                             if (response.statusCode == 200) return DeletedVaultItem{uuid, vaultUuid};
                             QL_LOG_WARNING("Failed to delete vaultItem with status {} for uuid {} in vault {}",
                                            response.statusCode, uuid, vaultUuid);
                             return std::nullopt;
                         }));
        return promise.future();
    });
}

// --- Vaults, items of a vault, sync lists ---

Future<std::vector<std::shared_ptr<Vault>>> ApiClientServiceImpl::getVaults() {
    using Vaults = std::vector<std::shared_ptr<Vault>>;
    Promise<Vaults> promise;
    auto request = getManagerWithDeviceId(false);
    request->maximumReplyBytes = kMaxVaults * kMaxVaultBytes;
    tleApiService_->getEncrypted(
        request, "/groups", std::nullopt,
        mapped(promise, true, [](const mwhttp::HTTPURLResponse &, const auto &object) -> std::optional<Vaults> {
            const nlohmann::json *reply = jsonOf(object);
            std::optional<Vaults> vaults = reply ? readVaultList(*reply, kMaxVaults) : std::nullopt;
            if (!vaults) QL_LOG_WARNING("Failed parsing vaults for json: {}", excerpt(object));
            return vaults;
        }));
    return promise.future();
}

Future<std::vector<VaultItemPtr>> ApiClientServiceImpl::getVaultItems(const Vault &vault) {
    QL_LOG_DEBUG("getting vaultItems for vault: {} - {}", vault.name(), vault.uuid());
    Promise<std::vector<VaultItemPtr>> promise;
    auto self = shared_from_this();
    tleApiService_->getEncrypted(
        getManagerWithDeviceId(false), "/vault?vaultUuid=" + queryValue(vault.uuid()), Json::object(),
        [self, promise](const auto &response, const auto &object, const auto &error) mutable {
            if (auto failure = self->handleErrorIfAny(error, response, true)) {
                promise.failure(*failure);
                return;
            }
            const nlohmann::json *reply = jsonOf(object);
            if (reply == nullptr || !reply->is_array() || reply->size() > kMaxVaultItems) {
                QL_LOG_WARNING("Failed parsing vault items from response: {}", excerpt(object));
                promise.failure(api(ApiError::other));
                return;
            }
            std::vector<Future<VaultItemPtr>> items;
            items.reserve(reply->size());
            for (const auto &element : *reply) items.push_back(self->vaultItemFromDictionary(Json(element)));
            sequence(items).onComplete(ExecutionContext::immediate(),
                                       [promise](const Result<std::vector<VaultItemPtr>> &all) mutable {
                                           if (all.hasError())
                                               QL_LOG_WARNING("Api getVaultItems: failed parsing vaultitems from json");
                                           promise.complete(all);
                                       });
        });
    return promise.future();
}

Future<SyncVaultResponse> ApiClientServiceImpl::syncVault(const std::string &vaultUuid) {
    QL_LOG_DEBUG("sync vault {}", vaultUuid);
    Promise<SyncVaultResponse> promise;
    auto self = shared_from_this();
    // The reply is read by the lists' own reader as it is parsed, never as a whole document first.
    auto request = getManagerWithDeviceId(false);
    request->maximumReplyBytes = kMaxSyncListBytes;
    request->replyAsText = true;
    tleApiService_->getEncrypted(
        request, "/vault/sync?vaultUuid=" + queryValue(vaultUuid), Json::object(),
        [self, promise, vaultUuid](const auto &response, const auto &object, const auto &error) mutable {
            if (auto failure = self->handleErrorIfAny(error, response, true)) {
                promise.failure(*failure);
                return;
            }
            const std::string *text = object ? std::get_if<std::string>(&*object) : nullptr;
            std::optional<SyncVaultResponse> lists = text != nullptr ? readSyncLists(*text, vaultUuid) : std::nullopt;
            if (!lists) {
                QL_LOG_WARNING("Failed parsing sync lists from response: {}", excerpt(object));
                promise.failure(api(ApiError::other));
                return;
            }
            promise.success(std::move(*lists));
        });
    return promise.future();
}

// --- Batch download and export ---

Future<VaultItemsBatch> ApiClientServiceImpl::getVaultItemsInBatch(const std::vector<BatchItemRequest> &items) {
    Json requests = Json::array();
    for (const BatchItemRequest &item : items) {
        requests.push_back({{"to", "/vaultitem/batch"},
                            {"method", "POST"},
                            {"body", {{"uuid", item.uuid}, {"vaultUuid", item.vaultUuid}}},
                            {"id", item.uuid}});
    }
    auto manager = getManagerWithDeviceId(true);
    manager->maximumReplyBytes = kMaxBatchItemBytes * std::max<std::size_t>(items.size(), 1);
    auto self = shared_from_this();
    return enqueueCall<VaultItemsBatch>([self, manager, requests, requested = items](const CancellationToken &) {
        Promise<VaultItemsBatch> promise;
        QL_LOG_DEBUG("get batch of vaultitems, expecting : {}", requested.size());
        self->tleApiService_->postEncrypted(
            manager, "/batch", requests,
            [self, promise, requested](const auto &response, const auto &object, const auto &error) mutable {
                QL_LOG_DEBUG("finished getVaultItemsInBatch");
                if (auto failure = self->handleErrorIfAny(error, response, true)) {
                    promise.failure(*failure);
                    return;
                }
                const nlohmann::json *reply = jsonOf(object);
                Result<BatchReply> read =
                    reply ? readBatchReply(Json(*reply), requested) : readBatchReply(Json(), requested);
                if (read.hasError()) {
                    promise.failure(read.error());
                    return;
                }
                auto errors = std::make_shared<std::vector<SharedError>>(read.value().errors);
                std::vector<Future<VaultItemPtr>> built;
                for (const Json &body : read.value().bodies) {
                    // A body that cannot be built is an error of its own, never a silent gap.
                    Promise<VaultItemPtr> one;
                    self->vaultItemFromDictionary(body).onComplete(
                        ExecutionContext::immediate(), [one](const Result<VaultItemPtr> &r) mutable {
                            one.success(r.isSuccess() ? r.value() : VaultItemPtr());
                        });
                    built.push_back(one.future());
                }
                sequence(built).onComplete(ExecutionContext::immediate(),
                                           [promise, errors](const Result<std::vector<VaultItemPtr>> &all) mutable {
                                               if (all.hasError()) {
                                                   promise.failure(all.error());
                                                   return;
                                               }
                                               VaultItemsBatch out;
                                               out.errors = *errors;
                                               for (const VaultItemPtr &item : all.value()) {
                                                   if (item) {
                                                       out.items.push_back(item);
                                                   } else {
                                                       out.errors.push_back(SharedError::generalError(std::string(
                                                           "failed building vault item of batch response")));
                                                   }
                                               }
                                               promise.success(std::move(out));
                                           });
            });
        return promise.future();
    });
}

Future<Json> ApiClientServiceImpl::getExportableItems(const std::string &vaultUuid,
                                                      const std::vector<std::string> &items) {
    auto self = shared_from_this();
    return enqueueCall<Json>([self, vaultUuid, items](const CancellationToken &) {
        Promise<Json> promise;
        QL_LOG_DEBUG("getExportableItems for vaultUuid {} and items count: {}", vaultUuid, items.size());
        Json body{{"vaultUuid", vaultUuid}, {"items", items}};
        const std::size_t asked = items.size();
        self->tleApiService_->postEncrypted(
            self->getManagerWithDeviceId(true), "/vaultitem/export", body,
            [self, promise, vaultUuid, asked](const std::optional<mwhttp::HTTPURLResponse> &response,
                                              const std::optional<mwhttp::ResponseObject> &object,
                                              const std::optional<CallError> &error) mutable {
                if (auto failure = self->handleErrorIfAny(error, response, true)) {
                    promise.failure(*failure);
                    return;
                }
                const nlohmann::json *reply = jsonOf(object);
                const int status = response ? response->statusCode : 0;
                bool readable = status == 200 && reply != nullptr && reply->is_array() && reply->size() <= asked;
                for (std::size_t i = 0; readable && i < reply->size(); ++i) readable = (*reply)[i].is_object();
                if (!readable) {
                    QL_LOG_WARNING("Failed to getExportableItems with status {} for vault {} and {} items", status,
                                   vaultUuid, asked);
                    promise.failure(SharedError::apiError(ApiError::other));
                    return;
                }
                // Every item asked for must come back: a short reply would make a short export file.
                if (reply->size() < asked) {
                    QL_LOG_WARNING("getExportableItems gave {} of {} items for vault {}", reply->size(), asked,
                                   vaultUuid);
                    promise.failure(SharedError::generalError("The web service gave " + std::to_string(reply->size()) +
                                                              " of the " + std::to_string(asked) +
                                                              " items asked for; nothing was exported"));
                    return;
                }
                promise.success(Json(*reply));
            });
        return promise.future();
    });
}

}  // namespace hearthcore
