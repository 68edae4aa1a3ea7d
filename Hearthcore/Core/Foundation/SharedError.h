// The one error type of the system, its area enumerations and its form on the process link.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore {

// The cases of SharedError, in their fixed order.
enum class SharedErrorCase : std::int32_t {
    generalError,
    agentError,
    apiError,
    encryptionError,
    persistenceError,
    syncError,
    vaultError,
    keychainError,
    tleError,
    importError,
    browserAgentError,
    exportError,
    biometricIDError,
    enclaveError,
    userCancelled,
    expectedError,
    accountChangeError,
    inAppMessageError,
};

// The case name as it travels in "SharedError" ("generalError", "agentError", ...).
HEARTHCORE_EXPORT const char *caseName(SharedErrorCase errorCase);

// Area enumerations: the raw value of a case is its position, counting from 0.
enum class AgentError : std::int32_t { serviceNotStarted, oldVersion, reinstallRequired, installHelperDenied };
enum class ApiError : std::int32_t {
    forbidden,
    wrongEmail,
    other,
    rateLimited,
    blacklisted,
    cantReachApi,
    alreadyExists,
    requestTooLarge
};
enum class EncryptionError : std::int32_t { uninitialized, srpAuth, wrongPassword, other };
enum class PersistenceError : std::int32_t {
    persistFailed,
    keychainInteractionNotAllowed,
    keyNotFound,
    keychainError,
    deleteFailed,
    gettingNoneExpirableItem,
    expiredItem,
    malformedData
};
enum class SyncError : std::int32_t { inProgress, cancelled, dbMissing, other };
enum class VaultError : std::int32_t {
    sqlQuery,
    vaultNotFound,
    unknownVaultItem,
    missingKeychainDBKey,
    wrongKeychainDBKey,
    keychainInteractionNotAllowed,
    migrationInProgress,
    other
};
enum class TLEError : std::int32_t {
    uninitializedEncryptionService,
    uninitializedAccountInfoService,
    failedCreatingUrlResponse,
    cookie,
    deviceKey,
    transportKey,
    transportNonces,
    decryption,
    deserialize,
    encryption,
    serialize
};
enum class ImportError : std::int32_t { failedImport, failedParse, failedParseNoHeaders };
enum class BrowserAgentError : std::int32_t {
    malformedMessage,
    socketWriteFailure,
    socketInvalid,
    autofillError,
    noBrowserOpened
};
// The last four say why a file could not be written, or that the master password must be given again first;
// they come after the older cases, whose raw values peers know.
enum class ExportError : std::int32_t {
    parseError,
    decryptionError,
    csvError,
    noSpace,
    noPermission,
    fileExists,
    freshProofNeeded
};
enum class BiometricIDError : std::int32_t { unknown, unavailable, notEnrolled, lockedOut };
enum class EnclaveError : std::int32_t { notSupported, keypairNotFound, encryption, decryption, notFound };
enum class InAppMessageError : std::int32_t { propertyNotSupported };

// For each area enumeration: its number of cases and the SharedError case that carries it.
template <class Area>
struct ErrorArea;
#define HEARTHCORE_ERROR_AREA(Area, count_, case_)                           \
    template <>                                                              \
    struct ErrorArea<Area> {                                                 \
        static constexpr std::int32_t count = count_;                        \
        static constexpr SharedErrorCase errorCase = SharedErrorCase::case_; \
    };
HEARTHCORE_ERROR_AREA(AgentError, 4, agentError)
HEARTHCORE_ERROR_AREA(ApiError, 8, apiError)
HEARTHCORE_ERROR_AREA(EncryptionError, 4, encryptionError)
HEARTHCORE_ERROR_AREA(PersistenceError, 8, persistenceError)
HEARTHCORE_ERROR_AREA(SyncError, 4, syncError)
HEARTHCORE_ERROR_AREA(VaultError, 8, vaultError)
HEARTHCORE_ERROR_AREA(TLEError, 11, tleError)
HEARTHCORE_ERROR_AREA(ImportError, 3, importError)
HEARTHCORE_ERROR_AREA(BrowserAgentError, 5, browserAgentError)
HEARTHCORE_ERROR_AREA(ExportError, 7, exportError)
HEARTHCORE_ERROR_AREA(BiometricIDError, 4, biometricIDError)
HEARTHCORE_ERROR_AREA(EnclaveError, 5, enclaveError)
HEARTHCORE_ERROR_AREA(InAppMessageError, 1, inAppMessageError)
#undef HEARTHCORE_ERROR_AREA

template <class Area>
constexpr std::int32_t rawValue(Area value) {
    return static_cast<std::int32_t>(value);
}

// The case with this raw value, or nothing outside 0 to count - 1.
template <class Area>
constexpr std::optional<Area> fromRawValue(std::int64_t raw) {
    if (raw < 0 || raw >= ErrorArea<Area>::count) return std::nullopt;
    return static_cast<Area>(raw);
}

// An error as it crosses the process link: a domain, a code and a string-keyed user info.
struct HEARTHCORE_EXPORT LinkError {
    std::string domain;
    std::int64_t code = 0;
    nlohmann::json userInfo = nlohmann::json::object();
};

// The domain of every LinkError that SharedError writes: the product identifier in reverse-domain form.
HEARTHCORE_EXPORT const std::string &linkErrorDomain();

class HEARTHCORE_EXPORT SharedError {
public:
    // The message that every unreadable LinkError decodes to.
    static constexpr const char *kUnreadableMessage = "SharedError type not present in NSError UserInfo";

    static SharedError generalError(std::optional<std::string> message = std::nullopt);
    static SharedError agentError(AgentError area) { return fromArea(area); }
    static SharedError apiError(ApiError area) { return fromArea(area); }
    static SharedError encryptionError(EncryptionError area) { return fromArea(area); }
    static SharedError persistenceError(PersistenceError area) { return fromArea(area); }
    static SharedError syncError(SyncError area) { return fromArea(area); }
    static SharedError vaultError(VaultError area) { return fromArea(area); }
    static SharedError keychainError(std::int32_t status);
    static SharedError tleError(TLEError area) { return fromArea(area); }
    static SharedError importError(ImportError area) { return fromArea(area); }
    static SharedError browserAgentError(BrowserAgentError area) { return fromArea(area); }
    static SharedError exportError(ExportError area) { return fromArea(area); }
    static SharedError biometricIDError(BiometricIDError area) { return fromArea(area); }
    static SharedError enclaveError(EnclaveError area) { return fromArea(area); }
    static SharedError userCancelled() { return SharedError(SharedErrorCase::userCancelled, 0); }
    static SharedError expectedError() { return SharedError(SharedErrorCase::expectedError, 0); }
    static SharedError accountChangeError() { return SharedError(SharedErrorCase::accountChangeError, 0); }
    static SharedError inAppMessageError(InAppMessageError area = InAppMessageError::propertyNotSupported) {
        return fromArea(area);
    }

    template <class Area>
    static SharedError fromArea(Area area) {
        return SharedError(ErrorArea<Area>::errorCase, rawValue(area));
    }

    SharedErrorCase errorCase() const { return case_; }
    const char *name() const { return caseName(case_); }
    // The message of a generalError; nothing for every other case.
    const std::optional<std::string> &message() const { return message_; }
    // The status of a keychainError; nothing for every other case.
    std::optional<std::int32_t> keychainStatus() const;
    // The payload when this is the case that carries Area; nothing otherwise.
    template <class Area>
    std::optional<Area> area() const {
        if (case_ != ErrorArea<Area>::errorCase) return std::nullopt;
        return static_cast<Area>(raw_);
    }

    // The process-link form and its inverse; fromLinkError never fails (unreadable input gives a generalError).
    LinkError toLinkError() const;
    static SharedError fromLinkError(const LinkError &error);

    // "ErrorType: <case> ErrorParam: <n>" for cases with an integer payload; nothing for the others.
    std::optional<std::string> toDescriptiveString() const;

    // Same case and same payload. operator== compares the case only, which is what most callers want.
    bool isExactly(const SharedError &other) const {
        return case_ == other.case_ && raw_ == other.raw_ && message_ == other.message_;
    }
    friend bool operator==(const SharedError &a, const SharedError &b) { return a.case_ == b.case_; }

private:
    SharedError(SharedErrorCase c, std::int32_t raw, std::optional<std::string> message = std::nullopt)
        : case_(c), raw_(raw), message_(std::move(message)) {}

    SharedErrorCase case_;
    std::int32_t raw_;  // area raw value or keychain status
    std::optional<std::string> message_;
};

}  // namespace hearthcore
