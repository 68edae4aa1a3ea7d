#include "Hearthcore/Core/Items/BrowserLoginUpdates.h"

#include <algorithm>

#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/StringHelpers.h"
#include "Hearthcore/Core/Hosts/HostResolverServiceImpl.h"
#include "Hearthcore/Core/Model/ModelSupport.h"

namespace hearthcore {

std::optional<LoginItemDiff> loginItemDiffFromRawValue(int value) {
    if (value < 0 || value > 6) return std::nullopt;
    return static_cast<LoginItemDiff>(value);
}

std::optional<BrowserUpdate> browserUpdateFromRawValue(int value) {
    if (value < 0 || value > 2) return std::nullopt;
    return static_cast<BrowserUpdate>(value);
}

namespace {

constexpr const char *kAddressKeys[] = {"website", "loginUrl", "frameUrl", "favicon", "originatingTabUrl"};

SharedError malformed(const char *what) {
    QL_LOG_WARNING("Refusing a browser login: {}", what);
    return SharedError::generalError(std::string("malformed browser login: ") + what);
}

bool differs(const std::optional<std::string> &a, const std::optional<std::string> &b) {
    return a != b;
}

bool nonEmpty(const std::optional<std::string> &text) {
    return text && !text->empty();
}

std::shared_ptr<LoginItemMetadata> loginMetadata(const VaultItem &item) {
    return std::dynamic_pointer_cast<LoginItemMetadata>(item.metadata());
}

}  // namespace

BrowserLoginUpdates::BrowserLoginUpdates(std::shared_ptr<EncryptionService> encryptionService,
                                         std::shared_ptr<HostResolverService> hostResolver)
    : encryptionService_(std::move(encryptionService)), hostResolver_(std::move(hostResolver)) {}

Json BrowserLoginUpdates::cleanupMetadataInvalidUrls(const Json &metadata) {
    Json out = Json::object();
    if (!metadata.is_object()) return out;
    for (auto it = metadata.begin(); it != metadata.end(); ++it) {
        const bool address = std::any_of(std::begin(kAddressKeys), std::end(kAddressKeys),
                                         [&](const char *key) { return it.key() == key; });
        if (address && !(it.value().is_string() && hostResolver_->isValidURL(it.value().get<std::string>()))) continue;
        out[it.key()] = it.value();
    }
    return out;
}

Json BrowserLoginUpdates::verifyOriginatingTabUrl(const Json &metadata) {
    auto tab = model::textMember(metadata, "originatingTabUrl");
    auto loginUrl = model::textMember(metadata, "loginUrl");
    if (!tab || !loginUrl || !hostResolver_->matchesHost(*tab, *loginUrl)->isMatch()) return metadata;
    Json out = metadata;
    out["loginUrl"] = *tab;
    if (auto parsed = parseAddress(*tab); parsed && parsed->host) out["website"] = *parsed->host;
    return out;
}

Result<EncryptedContentPtr> BrowserLoginUpdates::encryptContent(const Json &content, const std::string &keyGenerator) {
    Result<Json> sealed = encryptionService_->encrypt(content, keyGenerator);
    if (sealed.hasError()) return sealed.error();
    return EncryptedContentPtr(std::make_shared<const EncryptedContent>(sealed.value().dump()));
}

Result<std::shared_ptr<LoginItemContent>> BrowserLoginUpdates::decryptContent(const VaultItem &item) {
    if (!item.isAvailable()) return SharedError::expectedError();
    std::optional<Json> ciphertext = item.content()->toDictionary();
    if (!ciphertext) return SharedError::encryptionError(EncryptionError::other);
    Result<SecretString> plain = encryptionService_->decrypt(*ciphertext, item.keyGenerator());
    if (plain.hasError()) return plain.error();
    std::optional<Json> dict = JsonHelpers::jsonObjFromSecret(plain.value());
    if (!dict) return SharedError::encryptionError(EncryptionError::other);
    return std::make_shared<LoginItemContent>(std::move(*dict));
}

Result<EncryptedContentPtr> BrowserLoginUpdates::browserContent(const Json &dictionary,
                                                                const std::string &keyGenerator) {
    const Json *content = model::member(dictionary, "content");
    if (content == nullptr || !content->is_object()) return malformed("no content dictionary");
    std::optional<OTP> decoded = OTP::decodeValue(model::textMember(*content, "otp"));
    std::optional<std::string> otp = decoded ? decoded->encodedValue() : std::nullopt;
    Json plain = {{"password", model::textMember(*content, "password").value_or("")},
                  {"otp", otp.value_or("")},
                  {"notes", model::textMember(*content, "notes").value_or("")}};
    return encryptContent(plain, keyGenerator);
}

Future<std::shared_ptr<LoginItem>> BrowserLoginUpdates::instanceFromBrowserDictionary(const Json &dictionary) {
    using F = Future<std::shared_ptr<LoginItem>>;
    const Json *metadataDict = model::member(dictionary, "metadata");
    if (metadataDict == nullptr || !metadataDict->is_object()) return F::failed(malformed("no metadata dictionary"));
    auto keyGenerator = model::textMember(dictionary, "keyGenerator");
    if (!keyGenerator) return F::failed(malformed("no key generator"));
    Json metadata = verifyOriginatingTabUrl(cleanupMetadataInvalidUrls(*metadataDict));
    if (!metadata.contains("type")) metadata["type"] = "loginItem";
    auto content = browserContent(dictionary, *keyGenerator);
    if (content.hasError()) return F::failed(content.error());
    // Metadata of another kind (a "type" that names no login) is refused, never taken for a login's.
    auto loginMetadata = LoginItemMetadata::fromDictionary(metadata);
    if (!loginMetadata) return F::failed(malformed("unreadable metadata"));
    auto item = LoginItem::fromDictionary(loginMetadata, content.value(), dictionary);
    if (!item) return F::failed(malformed("missing identifiers"));
    return F::succeeded(item);
}

Future<std::shared_ptr<LoginItem>> BrowserLoginUpdates::newItemFromBrowserDictionary(const Json &dictionary) {
    using F = Future<std::shared_ptr<LoginItem>>;
    const Json *metadataDict = model::member(dictionary, "metadata");
    if (metadataDict == nullptr || !metadataDict->is_object()) return F::failed(malformed("no metadata dictionary"));
    auto vaultUuid = model::textMember(dictionary, "vaultUuid");
    if (!vaultUuid) return F::failed(malformed("no vault uuid"));
    Json metadata = verifyOriginatingTabUrl(cleanupMetadataInvalidUrls(*metadataDict));
    auto website = model::textMember(metadata, "website");
    auto name = model::textMember(metadata, "name");
    if (website && name && *website == *name) {
        if (auto siteName = hostResolver_->getNameOfTopLevelHost(*website)) {
            metadata["name"] = *siteName;
        } else {
            metadata.erase("name");
        }
    }
    metadata["type"] = "loginItem";
    const std::string keyGenerator = model::newUuid();
    auto content = browserContent(dictionary, keyGenerator);
    if (content.hasError()) return F::failed(content.error());
    auto loginMetadata = LoginItemMetadata::fromDictionary(metadata);
    if (!loginMetadata) return F::failed(malformed("unreadable metadata"));
    return F::succeeded(std::make_shared<LoginItem>(*vaultUuid, model::newUuid(), keyGenerator, nullptr, loginMetadata,
                                                    content.value(), true));
}

std::vector<LoginItemDiff> BrowserLoginUpdates::diff(const LoginItem &original, const LoginItem &newItem) {
    std::vector<LoginItemDiff> diffs;
    auto a = loginMetadata(original);
    auto b = loginMetadata(newItem);
    if (a && b) {
        if (differs(a->favicon(), b->favicon())) diffs.push_back(LoginItemDiff::favicon);
        if (differs(a->loginUrl(), b->loginUrl())) {
            std::optional<std::string> from = a->loginUrl() ? a->loginUrl() : a->website();
            if (!from || !b->loginUrl() ||
                hostResolver_->matchesHost(*from, *b->loginUrl())->match() != HostMatchType::exactMatch) {
                diffs.push_back(LoginItemDiff::loginUrlHostChange);
            } else {
                diffs.push_back(LoginItemDiff::loginUrl);
            }
        }
        if (a->website().has_value() != b->website().has_value()) {
            diffs.push_back(LoginItemDiff::website);
        } else if (a->website() && *a->website() != *b->website() &&
                   hostResolver_->matchesHost(*a->website(), *b->website())->match() == HostMatchType::no) {
            diffs.push_back(LoginItemDiff::website);
        }
        if (nonEmpty(b->username()) && a->username() != b->username()) diffs.push_back(LoginItemDiff::username);
        if (nonEmpty(a->username()) && !nonEmpty(b->username())) diffs.push_back(LoginItemDiff::emptiedUsername);
    }
    auto oldContent = decryptContent(original);
    auto newContent = decryptContent(newItem);
    if (oldContent.isSuccess() && newContent.isSuccess() &&
        differs(oldContent.value()->password(), newContent.value()->password())) {
        diffs.push_back(LoginItemDiff::password);
    }
    return diffs;
}

BrowserUpdate BrowserLoginUpdates::verdict(const std::vector<LoginItemDiff> &diffs) {
    auto has = [&](LoginItemDiff d) { return std::find(diffs.begin(), diffs.end(), d) != diffs.end(); };
    if (diffs.empty()) return BrowserUpdate::no;
    if (has(LoginItemDiff::password) || has(LoginItemDiff::username) || has(LoginItemDiff::website) ||
        has(LoginItemDiff::loginUrlHostChange)) {
        return BrowserUpdate::prompt;
    }
    if (has(LoginItemDiff::favicon) || has(LoginItemDiff::loginUrl)) {
        return has(LoginItemDiff::emptiedUsername) ? BrowserUpdate::no : BrowserUpdate::silent;
    }
    return BrowserUpdate::no;
}

Future<std::vector<LoginItemDiff>> BrowserLoginUpdates::getDiff(const std::shared_ptr<LoginItem> &original,
                                                                const std::shared_ptr<LoginItem> &newItem) {
    return Future<std::vector<LoginItemDiff>>::succeeded(diff(*original, *newItem));
}

Future<BrowserUpdate> BrowserLoginUpdates::shouldUpdateFromBrowser(const std::shared_ptr<LoginItem> &original,
                                                                   const std::shared_ptr<LoginItem> &newItem) {
    return Future<BrowserUpdate>::succeeded(verdict(diff(*original, *newItem)));
}

Future<BrowserExtensionUpdateResponse> BrowserLoginUpdates::getBrowserExtensionUpdateResponse(
    const std::shared_ptr<LoginItem> &browserItem, const std::shared_ptr<LoginItem> &oldItem) {
    using F = Future<BrowserExtensionUpdateResponse>;
    BrowserExtensionUpdateResponse response{oldItem, browserItem, nullptr, BrowserUpdate::no};
    if (!oldItem || !browserItem) return F::succeeded(response);
    auto current = loginMetadata(*oldItem);
    auto incoming = loginMetadata(*browserItem);
    if (!current || !incoming) return F::succeeded(response);

    // The stored metadata, with the browser's non-empty addresses and username over it, as an edit merges:
    // keys the browser does not know and the stored trash flag stay.
    Json metadata = current->toDictionary();
    auto take = [&](const char *key, const std::optional<std::string> &browserValue,
                    const std::optional<std::string> &storedValue) {
        if (nonEmpty(browserValue)) {
            metadata[key] = *browserValue;
        } else if (storedValue) {
            metadata[key] = *storedValue;
        }
    };
    take("username", incoming->username(), current->username());
    take("website", incoming->website(), current->website());
    take("loginUrl", incoming->loginUrl(), current->loginUrl());
    take("favicon", incoming->favicon(), current->favicon());
    take("frameUrl", incoming->frameUrl(), current->frameUrl());
    metadata["dateUpdated"] = model::millisFromDate(model::now());
    metadata["notes"] = "";  // the notes live in the content
    auto mergedMetadata = LoginItemMetadata::fromDictionary(metadata);
    if (!mergedMetadata) return F::failed(SharedError::generalError(std::string("no metadata for vaultitem")));

    auto oldContent = decryptContent(*oldItem);
    if (oldContent.hasError()) return F::failed(oldContent.error());
    auto newContent = decryptContent(*browserItem);
    if (newContent.hasError()) return F::failed(newContent.error());
    Json content = oldContent.value()->toDictionary();
    const auto &browserPassword = newContent.value()->password();
    if (nonEmpty(browserPassword)) content["password"] = *browserPassword;
    if (!nonEmpty(oldContent.value()->notes())) {
        content["notes"] = incoming->notesThatWillBeObsolete().value_or(oldContent.value()->notes().value_or(""));
    }
    for (const char *key : {"password", "otp", "notes"}) {
        if (!content.contains(key) || content[key].is_null()) content[key] = "";
    }
    auto sealed = encryptContent(content, oldItem->keyGenerator());
    if (sealed.hasError()) return F::failed(sealed.error());

    response.updatedItem = std::make_shared<LoginItem>(*oldItem, mergedMetadata, sealed.value());
    response.shouldUpdate = verdict(diff(*oldItem, *response.updatedItem));
    return F::succeeded(response);
}

}  // namespace hearthcore
