// The account information over the persistence service: plain and encrypted keychain values, the device name
// also in the shared preferences, and a backup of the account sealed to this machine's secure hardware (skipped
// where there is none, as on Linux).
//
// The transport nonce state is kept in the keychain under "transport_nonces", never in a preferences file: it is
// the crypto core's record of which counters were used, and a copy that anyone can roll back would let a counter
// be used twice under one key. The counters received since are recorded in a file of their own beside the vault
// (TransportReceiptsFile), written after every opened reply, where one is given.
//
// The device identifier and name are read on every web call: they are kept here once read, and every write of
// them goes through this store, which forgets them when it writes or wipes them.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "Hearthcore/Core/Storage/PersistenceService.h"
#include "Hearthcore/Core/WebService/AccountInfoService.h"
#include "Hearthcore/Core/WebService/SecureEnclave.h"
#include "Hearthcore/Core/WebService/TransportReceiptsFile.h"

namespace hearthcore {

class HEARTHCORE_EXPORT InternalAccountInfoServiceImpl : public InternalAccountInfoService {
public:
    // The tag of the backup key in the secure hardware.
    static constexpr const char *kEnclaveTag = "account:enclave";

    explicit InternalAccountInfoServiceImpl(std::shared_ptr<PersistenceService> persistenceService,
                                            std::shared_ptr<SecureEnclave> enclave = SecureEnclave::platformDefault(),
                                            std::optional<std::filesystem::path> receiptsFile = std::nullopt);

    Future<bool> hasAccount() override;
    Future<std::optional<std::string>> currentAccount() override;

    Result<std::string> currentAccountForced() override;
    std::optional<std::string> getNewDeviceKey() override;
    std::optional<std::string> getCookie() override;
    std::optional<std::string> getDeviceId() override;
    std::string getDeviceName() override;
    std::optional<std::string> getTransportKey() override;
    std::optional<std::string> getTransportNonces() override;
    Result<Json> getKeyPair() override;

    Result<Unit> persistAccountInfo(const std::string &email, const std::string &deviceId, const std::string &cookie,
                                    const std::string &transportKey, const std::optional<Json> &keypair,
                                    const std::optional<std::string> &newDeviceKey) override;
    Result<Unit> persistEmail(const std::string &email) override;
    Result<Unit> persistTransportNonces(const std::string &nonces) override;
    bool recordsReceivedTransportNonces() const override { return receipts_ != nullptr; }
    Result<Unit> persistReceivedTransportNonces(const std::string &nonces) override;
    void syncReceivedTransportNonces() override;
    std::optional<std::string> getReceivedTransportNonces() override;
    Result<Unit> persistCookie(const std::string &cookie) override;
    void persistKeyPair(const Json &keypair) override;
    Result<Unit> persistNewDeviceKey(const std::string &newDeviceKey) override;
    void wipeInfo() override;
    void softWipeInfo() override;
    Future<std::string> tryAccountRestore() override;
    Result<std::map<std::string, bool>> getPersistedValuesStatusForDiagnosing() override;

    // The backup: merges the values into the sealed copy in the preferences.
    Result<Unit> mergeAccountInfoInUserDefaults(const Json &values);
    // Rebuilds the keychain entries from the backup; the future holds the restored e-mail.
    Future<std::string> restoreAccountFromEnclave();
    // Writes what a restore may write: the key pair, e-mail, device identifier and new-device key. The cookie and
    // transport key of the backup are not written (see the source).
    Result<Unit> persistAccountInfoFromEnclave(const std::string &email, const std::string &deviceId,
                                               const std::optional<Json> &keypair, const std::string &newDeviceKey);

private:
    Result<Json> grabAccountFromEnclave();
    std::optional<std::string> optionalRead(const char *key, bool encrypted);
    std::string readDeviceName();

    void forgetIdentity();

    std::shared_ptr<PersistenceService> persistence_;
    std::shared_ptr<SecureEnclave> enclave_;
    std::unique_ptr<TransportReceiptsFile> receipts_;
    std::mutex identityLock_;
    std::optional<std::optional<std::string>> deviceId_;  // once read: the stored identifier, or none
    std::optional<std::string> deviceName_;
};

}  // namespace hearthcore
