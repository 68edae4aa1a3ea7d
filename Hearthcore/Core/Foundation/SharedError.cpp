#include "Hearthcore/Core/Foundation/SharedError.h"

#include <array>
#include <limits>
#include <string_view>

#include "Hearthcore/Core/Foundation/Constants.h"

namespace hearthcore {
namespace {

// The names on the process link; "clippyError" (the in-app message case) is the name peers know: kept.
constexpr std::array<const char *, 18> kCaseNames = {
    "generalError",     "agentError",    "apiError",      "encryptionError", "persistenceError",   "syncError",
    "vaultError",       "keychainError", "tleError",      "importError",     "browserAgentError",  "exportError",
    "biometricIDError", "enclaveError",  "userCancelled", "expectedError",   "accountChangeError", "clippyError",
};

constexpr int kCodeGeneral = 600;
constexpr int kCodeOther = 601;
constexpr int kCodeApi = 602;

// Number of raw values of the area a case carries; 0 for the cases without an area.
std::int32_t areaCount(SharedErrorCase c) {
    switch (c) {
        case SharedErrorCase::agentError:
            return ErrorArea<AgentError>::count;
        case SharedErrorCase::apiError:
            return ErrorArea<ApiError>::count;
        case SharedErrorCase::encryptionError:
            return ErrorArea<EncryptionError>::count;
        case SharedErrorCase::persistenceError:
            return ErrorArea<PersistenceError>::count;
        case SharedErrorCase::syncError:
            return ErrorArea<SyncError>::count;
        case SharedErrorCase::vaultError:
            return ErrorArea<VaultError>::count;
        case SharedErrorCase::tleError:
            return ErrorArea<TLEError>::count;
        case SharedErrorCase::importError:
            return ErrorArea<ImportError>::count;
        case SharedErrorCase::browserAgentError:
            return ErrorArea<BrowserAgentError>::count;
        case SharedErrorCase::exportError:
            return ErrorArea<ExportError>::count;
        case SharedErrorCase::biometricIDError:
            return ErrorArea<BiometricIDError>::count;
        case SharedErrorCase::enclaveError:
            return ErrorArea<EnclaveError>::count;
        case SharedErrorCase::inAppMessageError:
            return ErrorArea<InAppMessageError>::count;
        default:
            return 0;
    }
}

bool hasNoPayload(SharedErrorCase c) {
    return c == SharedErrorCase::userCancelled || c == SharedErrorCase::expectedError ||
           c == SharedErrorCase::accountChangeError;
}

std::optional<std::int64_t> integerParam(const nlohmann::json &userInfo) {
    auto it = userInfo.find("param");
    if (it == userInfo.end()) return std::nullopt;
    if (it->is_number_unsigned()) {
        auto v = it->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    return std::nullopt;
}

}  // namespace

const char *caseName(SharedErrorCase errorCase) {
    auto i = static_cast<std::size_t>(errorCase);
    return i < kCaseNames.size() ? kCaseNames[i] : "generalError";
}

const std::string &linkErrorDomain() {
    // The product identifier, the same text the keychain uses as its service name.
    static const std::string domain(keychainService);
    return domain;
}

SharedError SharedError::generalError(std::optional<std::string> message) {
    return SharedError(SharedErrorCase::generalError, 0, std::move(message));
}

SharedError SharedError::keychainError(std::int32_t status) {
    return SharedError(SharedErrorCase::keychainError, status);
}

std::optional<std::int32_t> SharedError::keychainStatus() const {
    if (case_ != SharedErrorCase::keychainError) return std::nullopt;
    return raw_;
}

LinkError SharedError::toLinkError() const {
    LinkError out;
    out.domain = linkErrorDomain();
    out.userInfo["SharedError"] = name();
    switch (case_) {
        case SharedErrorCase::generalError:
            out.code = kCodeGeneral;
            if (message_) out.userInfo["param"] = *message_;
            break;
        case SharedErrorCase::apiError:
            out.code = kCodeApi;
            out.userInfo["param"] = raw_;
            break;
        default:
            out.code = kCodeOther;
            if (!hasNoPayload(case_)) out.userInfo["param"] = raw_;
            break;
    }
    return out;
}

SharedError SharedError::fromLinkError(const LinkError &error) {
    const SharedError unreadable = generalError(std::string(kUnreadableMessage));
    const nlohmann::json &info = error.userInfo;
    if (!info.is_object()) return unreadable;
    auto nameIt = info.find("SharedError");
    if (nameIt == info.end() || !nameIt->is_string()) return unreadable;
    const auto &text = nameIt->get_ref<const std::string &>();

    std::optional<SharedErrorCase> found;
    for (std::size_t i = 0; i < kCaseNames.size(); ++i) {
        if (text == kCaseNames[i]) found = static_cast<SharedErrorCase>(i);
    }
    if (!found) return unreadable;
    const SharedErrorCase c = *found;

    if (c == SharedErrorCase::generalError) {
        auto param = info.find("param");
        if (param != info.end() && param->is_string()) return generalError(param->get<std::string>());
        return generalError();
    }
    if (hasNoPayload(c)) return SharedError(c, 0);

    auto param = integerParam(info);
    if (!param) return unreadable;
    if (c == SharedErrorCase::keychainError) {
        // The link only ever carries 32-bit statuses; anything wider was not written by us.
        if (*param < std::numeric_limits<std::int32_t>::min() || *param > std::numeric_limits<std::int32_t>::max())
            return unreadable;
        return keychainError(static_cast<std::int32_t>(*param));
    }
    if (*param < 0 || *param >= areaCount(c)) return unreadable;
    return SharedError(c, static_cast<std::int32_t>(*param));
}

std::optional<std::string> SharedError::toDescriptiveString() const {
    const LinkError link = toLinkError();
    auto param = integerParam(link.userInfo);
    if (!param) return std::nullopt;
    return "ErrorType: " + link.userInfo.at("SharedError").get<std::string>() +
           " ErrorParam: " + std::to_string(*param);
}

}  // namespace hearthcore
