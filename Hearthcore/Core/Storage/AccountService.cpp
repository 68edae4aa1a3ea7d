#include "Hearthcore/Core/Storage/AccountService.h"

namespace hearthcore {

namespace {
// What an account service that does not offer an operation answers.
template <class T>
Future<T> unsupported() {
    return Future<T>::failed(SharedError::generalError(std::string("not supported by this account service")));
}
}  // namespace

std::optional<VaultStatus> vaultStatusFromRawValue(int value) {
    if (value < 0 || value > 4) return std::nullopt;
    return static_cast<VaultStatus>(value);
}

AccountService::~AccountService() = default;

Future<Unit> AccountService::createAccount(const std::string &, const std::string &) {
    return unsupported<Unit>();
}
Future<Unit> AccountService::loginVault(const std::string &, bool) {
    return unsupported<Unit>();
}
Future<Unit> AccountService::verifyPassword(const std::string &) {
    return unsupported<Unit>();
}
Future<VaultStatus> AccountService::getVaultStatusPurely() {
    return getVaultStatus();
}
Future<std::string> AccountService::getNewDeviceKey() {
    return unsupported<std::string>();
}
Future<std::string> AccountService::getEmailAndNewDeviceKeyAsJsonString() {
    return unsupported<std::string>();
}
Future<std::int32_t> AccountService::getCurrentTimeout() {
    return unsupported<std::int32_t>();
}
Future<Unit> AccountService::login(const std::string &, const std::string &, const std::optional<std::string> &) {
    return unsupported<Unit>();
}
Future<Unit> AccountService::lockVaultConfirmed() {
    lockVault();
    return Future<Unit>::succeeded(Unit{});
}
Future<Unit> AccountService::logout() {
    return unsupported<Unit>();
}
Future<Unit> AccountService::softLogout() {
    return unsupported<Unit>();
}
bool AccountService::isSoftLoggedOutFromTooManyFailedAttempts() {
    return false;
}
Future<Unit> AccountService::changePassword(const std::string &, const std::string &,
                                            const std::optional<std::string> &) {
    return unsupported<Unit>();
}
Future<Unit> AccountService::changeEmail(const std::string &, const std::string &) {
    return unsupported<Unit>();
}
Future<std::string> AccountService::getAccountURL() {
    return getLoginURL(std::nullopt);
}
Future<std::string> AccountService::getLoginURL(const std::optional<std::map<std::string, std::string>> &) {
    return unsupported<std::string>();
}

}  // namespace hearthcore
