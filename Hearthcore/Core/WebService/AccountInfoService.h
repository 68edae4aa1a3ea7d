// The account information kept on this machine between runs: the account's e-mail, the device identifier and
// name, the session cookie, the transport key and transport nonce state of the envelope, the key pair and the
// new-device key. AccountInfoService answers only whether there is an account and which; the internal form
// adds the secrets and identifiers for the envelope, the API client and the account service.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/Foundation/Result.h"

namespace hearthcore {

// The texts under which the values live, as keychain keys (and, for the device name, also as a preference).
namespace accountinfokey {
inline constexpr const char *email = "account_email";
inline constexpr const char *deviceId = "account_device_id";
inline constexpr const char *newDeviceKey = "account_new_device_key";
inline constexpr const char *cookie = "account_cookie";
inline constexpr const char *transportKey = "transport_key";
inline constexpr const char *keypair = "account_keypair";
inline constexpr const char *pass = "account_pass";
inline constexpr const char *deviceName = "account_device_name";
inline constexpr const char *transportNonces = "transport_nonces";
}  // namespace accountinfokey

class HEARTHCORE_EXPORT AccountInfoService {
public:
    virtual ~AccountInfoService();

    // Completed at once: true when the e-mail can be read, false when the keychain has none. Any other read
    // failure (a locked or unreachable keychain) fails the future: it never reads as "no account".
    virtual Future<bool> hasAccount() = 0;
    // Completed at once with the stored e-mail, or failed with the keychain read's error.
    virtual Future<std::optional<std::string>> currentAccount() = 0;
};

class HEARTHCORE_EXPORT InternalAccountInfoService : public AccountInfoService {
public:
    virtual Result<std::string> currentAccountForced() = 0;
    // The optional reads give nothing on any failure.
    virtual std::optional<std::string> getNewDeviceKey() = 0;
    virtual std::optional<std::string> getCookie() = 0;
    virtual std::optional<std::string> getDeviceId() = 0;
    // Never absent: made and stored on first use.
    virtual std::string getDeviceName() = 0;
    virtual std::optional<std::string> getTransportKey() = 0;
    virtual std::optional<std::string> getTransportNonces() = 0;
    virtual Result<Json> getKeyPair() = 0;

    // Every step runs; the result is the last failure in the order key pair, new-device key, cookie, e-mail,
    // device identifier, transport key.
    virtual Result<Unit> persistAccountInfo(const std::string &email, const std::string &deviceId,
                                            const std::string &cookie, const std::string &transportKey,
                                            const std::optional<Json> &keypair,
                                            const std::optional<std::string> &newDeviceKey) = 0;
    virtual Result<Unit> persistEmail(const std::string &email) = 0;
    virtual Result<Unit> persistTransportNonces(const std::string &nonces) = 0;
    // The transport counters received, recorded by the envelope after every opened reply in a record much cheaper
    // to write than persistTransportNonces (the state as a whole is stored there once per block of sent counters):
    // a write is kept once it returns, and is on the disk after syncReceivedTransportNonces. A store without such a
    // record says so, and the envelope then stores its whole state after every reply.
    virtual bool recordsReceivedTransportNonces() const { return false; }
    virtual Result<Unit> persistReceivedTransportNonces(const std::string &nonces);
    virtual void syncReceivedTransportNonces() {}
    virtual std::optional<std::string> getReceivedTransportNonces() { return std::nullopt; }
    virtual Result<Unit> persistCookie(const std::string &cookie) = 0;
    virtual void persistKeyPair(const Json &keypair) = 0;
    virtual Result<Unit> persistNewDeviceKey(const std::string &newDeviceKey) = 0;
    virtual void wipeInfo() = 0;
    virtual void softWipeInfo() = 0;
    // The e-mail of the account rebuilt from the device-bound backup.
    virtual Future<std::string> tryAccountRestore() = 0;
    // For each stored key: whether the keychain can read it now.
    virtual Result<std::map<std::string, bool>> getPersistedValuesStatusForDiagnosing() = 0;
};

}  // namespace hearthcore
