#include "Core/Encryption/QLEncryptionHelper.h"

#include <cstdlib>

#include "Core/Foundation/Utf8.h"

namespace hearthcore {

QLResult QLResult::qlResultWith(ExternalResult result) {
    QLResult r;
    r.code = result.status;
    if (result.body != nullptr) {
        std::string text(result.body);
        if (utf8::isValid(text)) r.body = std::move(text);
    }
    std::free(result.body);
    return r;
}

namespace {
QLResult wrap(ExternalResult r) {
    return QLResult::qlResultWith(r);
}
}  // namespace

void QLEncryptionHelper::initialiseLibrary() const {
    initialise_library();
}

QLResult QLEncryptionHelper::checkInitialised() const {
    return wrap(check_initialised());
}

QLResult QLEncryptionHelper::wipeKeyRing() const {
    return wrap(wipe_keyring());
}

QLResult QLEncryptionHelper::generate(const std::string &password, const std::string &secondaryPassword,
                                      int32_t opsLimit, int32_t memLimit) const {
    return wrap(generate_keys(password.c_str(), secondaryPassword.c_str(), opsLimit, memLimit));
}

QLResult QLEncryptionHelper::verifyPassphrase(const std::string &keyring, const std::string &password,
                                              const std::string &secondaryPassword) const {
    return wrap(verify_passphrase(keyring.c_str(), password.c_str(), secondaryPassword.c_str()));
}

QLResult QLEncryptionHelper::changePassphrase(const std::string &keyring, const std::string &password,
                                              const std::string &secondaryPassword, const std::string &newPassword,
                                              const std::string &newSecondaryPassword, int32_t opsLimit,
                                              int32_t memLimit) const {
    return wrap(change_passphrase(keyring.c_str(), password.c_str(), secondaryPassword.c_str(), newPassword.c_str(),
                                  newSecondaryPassword.c_str(), opsLimit, memLimit));
}

QLResult QLEncryptionHelper::prepareHelper(const std::string &keyring, const std::string &password,
                                           const std::string &secondaryPassword) const {
    return wrap(init(keyring.c_str(), password.c_str(), secondaryPassword.c_str()));
}

QLResult QLEncryptionHelper::changeKeyringTimeOut(int32_t seconds) const {
    return wrap(change_keyring_timeout(seconds));
}

void QLEncryptionHelper::update_vault_lock_callback(VaultLockCallback callback) const {
    ::update_vault_lock_callback(callback);
}

QLResult QLEncryptionHelper::encrypt(const std::string &plainText, const std::string &keyGenerator) const {
    return wrap(encrypt_data(plainText.c_str(), keyGenerator.c_str()));
}

QLResult QLEncryptionHelper::decrypt(const std::string &ciphertext, const std::string &keyGenerator) const {
    return wrap(decrypt_data(ciphertext.c_str(), keyGenerator.c_str()));
}

QLResult QLEncryptionHelper::initializeTransportNonces(const std::string &nonces) const {
    return wrap(initialise_transport_nonces(nonces.c_str()));
}

QLResult QLEncryptionHelper::encryptTransportMessage(const std::string &transportKey, const std::string &message,
                                                     const std::string &label) const {
    return wrap(encrypt_transport_message(transportKey.c_str(), message.c_str(), label.c_str()));
}

QLResult QLEncryptionHelper::decryptTransportMessage(const std::string &transportKey, const std::string &message,
                                                     const std::string &label) const {
    return wrap(decrypt_transport_message(transportKey.c_str(), message.c_str(), label.c_str()));
}

QLResult QLEncryptionHelper::srpCalculateVerifier(const std::string &identity, const std::string &password,
                                                  const std::string &secondaryPassword, int32_t opsLimit,
                                                  int32_t memLimit) const {
    return wrap(
        srp_calculate_verifier(identity.c_str(), password.c_str(), secondaryPassword.c_str(), opsLimit, memLimit));
}

QLResult QLEncryptionHelper::srpCalculateA() const {
    return wrap(srp_calculate_A());
}

QLResult QLEncryptionHelper::srpCalculateM1(const std::string &identity, const std::string &password,
                                            const std::string &secondaryPassword, const std::string &salt,
                                            const std::string &saltSlowHash, const std::string &B, int32_t opsLimit,
                                            int32_t memLimit) const {
    return wrap(srp_calculate_m1(identity.c_str(), password.c_str(), secondaryPassword.c_str(), salt.c_str(),
                                 saltSlowHash.c_str(), B.c_str(), opsLimit, memLimit));
}

QLResult QLEncryptionHelper::srpVerifyM2(const std::string &m2) const {
    return wrap(srp_verifiy_m2(m2.c_str()));
}

QLResult QLEncryptionHelper::encryptSecretMessage(const std::string &message) const {
    return wrap(encrypt_secret_message(message.c_str()));
}

QLResult QLEncryptionHelper::decryptSecretMessage(const std::string &key, const std::string &message) const {
    return wrap(decrypt_secret_message(key.c_str(), message.c_str()));
}

QLResult QLEncryptionHelper::generatePassword(int32_t length, int32_t digits, int32_t capitals, int32_t symbols) const {
    return wrap(generate_password(length, digits, capitals, symbols));
}

QLResult QLEncryptionHelper::generatePassphrase(int32_t words, const std::string &seperator) const {
    return wrap(generate_passphrase(words, seperator.c_str()));
}

QLResult QLEncryptionHelper::generateSecondaryPassword() const {
    return wrap(generate_secondary_password());
}

QLResult QLEncryptionHelper::generateOTP(const std::string &url) const {
    return wrap(generate_otp(url.c_str()));
}

QLResult QLEncryptionHelper::generateOTPFromSecret(const std::string &secret) const {
    return wrap(generate_otp_from_secret(secret.c_str()));
}

QLResult QLEncryptionHelper::initialisePublicSuffixList(const std::string &path) const {
    return wrap(initialise_public_suffix_list(path.c_str()));
}

QLResult QLEncryptionHelper::getHostRoot(const std::string &host) const {
    return wrap(get_host_root(host.c_str()));
}

QLResult QLEncryptionHelper::getHostSuffix(const std::string &host) const {
    return wrap(get_host_suffix(host.c_str()));
}

QLResult QLEncryptionHelper::checkHostsMatch(const std::string &host, const std::string &withHost) const {
    return wrap(check_hosts_match(host.c_str(), withHost.c_str()));
}

QLResult QLEncryptionHelper::normaliseHost(const std::string &host) const {
    return wrap(normalise_host(host.c_str()));
}

QLResult QLEncryptionHelper::validateEmail(const std::string &address) const {
    return wrap(validate_email(address.c_str()));
}

QLResult QLEncryptionHelper::generateRSAKeys(int32_t bits) const {
    return wrap(generate_rsa_keys(bits));
}

QLResult QLEncryptionHelper::chromeDecrypt(const std::string &password, const std::string &data) const {
    return wrap(chrome_decrypt(password.c_str(), data.c_str()));
}

}  // namespace hearthcore
