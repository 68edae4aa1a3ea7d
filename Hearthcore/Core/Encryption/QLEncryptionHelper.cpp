#include "Hearthcore/Core/Encryption/QLEncryptionHelper.h"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "Hearthcore/Core/Foundation/Utf8.h"

namespace hearthcore {

QLResult QLResult::qlResultWith(ExternalResult result) {
    QLResult r;
    r.code = result.status;
    if (result.body != nullptr) {
        std::string text(result.body);
        if (utf8::isValid(text))
            r.body = std::move(text);
        else
            sodium_memzero(text.data(), text.size());
        // The body may be a key, a password or a decrypted item: the whole of it is wiped before it is released.
        sodium_memzero(result.body, std::strlen(result.body));
    }
    std::free(result.body);
    return r;
}

namespace {
QLResult wrap(ExternalResult r) {
    return QLResult::qlResultWith(r);
}

// A sealed transport part: Base64 texts and counters, ASCII and no secret, so taken over without the checks and
// wiping of a general result (a large part would pay for each).
QLResult wrapSealed(ExternalResult r) {
    if (r.status != 200 || r.body == nullptr) return wrap(r);
    QLResult out{r.status, std::string(r.body)};
    std::free(r.body);
    return out;
}

// The core reads every text up to its first NUL, so a text holding one would be cut short without a word:
// such a call is refused as a failure before it reaches the core.
bool holdsNul(std::initializer_list<const std::string *> texts) {
    for (const std::string *text : texts)
        if (text->find('\0') != std::string::npos) return true;
    return false;
}

QLResult refusedText() {
    return QLResult{403, std::string(kTextWithNulMessage)};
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
    if (holdsNul({&password, &secondaryPassword})) return refusedText();
    return wrap(generate_keys(password.c_str(), secondaryPassword.c_str(), opsLimit, memLimit));
}

QLResult QLEncryptionHelper::verifyPassphrase(const std::string &keyring, const std::string &password,
                                              const std::string &secondaryPassword) const {
    if (holdsNul({&keyring, &password, &secondaryPassword})) return refusedText();
    return wrap(verify_passphrase(keyring.c_str(), password.c_str(), secondaryPassword.c_str()));
}

QLResult QLEncryptionHelper::changePassphrase(const std::string &keyring, const std::string &password,
                                              const std::string &secondaryPassword, const std::string &newPassword,
                                              const std::string &newSecondaryPassword, int32_t opsLimit,
                                              int32_t memLimit) const {
    if (holdsNul({&keyring, &password, &secondaryPassword, &newPassword, &newSecondaryPassword})) return refusedText();
    return wrap(change_passphrase(keyring.c_str(), password.c_str(), secondaryPassword.c_str(), newPassword.c_str(),
                                  newSecondaryPassword.c_str(), opsLimit, memLimit));
}

QLResult QLEncryptionHelper::prepareHelper(const std::string &keyring, const std::string &password,
                                           const std::string &secondaryPassword) const {
    if (holdsNul({&keyring, &password, &secondaryPassword})) return refusedText();
    return wrap(init(keyring.c_str(), password.c_str(), secondaryPassword.c_str()));
}

QLResult QLEncryptionHelper::changeKeyringTimeOut(int32_t seconds) const {
    return wrap(change_keyring_timeout(seconds));
}

void QLEncryptionHelper::update_vault_lock_callback(VaultLockCallback callback) const {
    ::update_vault_lock_callback(callback);
}

QLResult QLEncryptionHelper::encrypt(const std::string &plainText, const std::string &keyGenerator) const {
    if (holdsNul({&plainText, &keyGenerator})) return refusedText();
    return wrap(encrypt_data(plainText.c_str(), keyGenerator.c_str()));
}

QLResult QLEncryptionHelper::encrypt(const SecretString &plainText, const std::string &keyGenerator) const {
    if (plainText.find('\0') != SecretString::npos || holdsNul({&keyGenerator})) return refusedText();
    return wrap(encrypt_data(plainText.c_str(), keyGenerator.c_str()));
}

QLResult QLEncryptionHelper::decrypt(const std::string &ciphertext, const std::string &keyGenerator) const {
    if (holdsNul({&ciphertext, &keyGenerator})) return refusedText();
    return wrap(decrypt_data(ciphertext.c_str(), keyGenerator.c_str()));
}

QLResult QLEncryptionHelper::decryptText(std::string_view ciphertext, std::string_view keyGenerator) const {
    if (ciphertext.find('\0') != std::string_view::npos || keyGenerator.find('\0') != std::string_view::npos)
        return refusedText();
    return wrap(decrypt_data_of_length(ciphertext.data(), ciphertext.size(), keyGenerator.data(), keyGenerator.size()));
}

QLResult QLEncryptionHelper::decryptTextInto(std::string_view ciphertext, std::string_view keyGenerator,
                                             SecretString &plain) const {
    plain.clear();
    if (ciphertext.find('\0') != std::string_view::npos || keyGenerator.find('\0') != std::string_view::npos)
        return refusedText();
    plain.resize(KEYLOOM_DECRYPTED_CAPACITY(ciphertext.size()));
    size_t length = 0;
    ExternalResult r = decrypt_data_into(ciphertext.data(), ciphertext.size(), keyGenerator.data(), keyGenerator.size(),
                                         reinterpret_cast<uint8_t *>(plain.data()), plain.size(), &length);
    plain.resize(r.status == 200 ? std::min(length, plain.size()) : 0);
    if (r.status == 200 && r.body == nullptr) return QLResult{200, std::string()};
    return wrap(r);
}

QLResult QLEncryptionHelper::initializeTransportNonces(const std::string &nonces) const {
    if (holdsNul({&nonces})) return refusedText();
    return wrap(initialise_transport_nonces(nonces.c_str()));
}

QLResult QLEncryptionHelper::encryptTransportMessage(const std::string &transportKey, const std::string &message,
                                                     const std::string &label) const {
    if (holdsNul({&transportKey, &message, &label})) return refusedText();
    return wrap(encrypt_transport_message(transportKey.c_str(), message.c_str(), label.c_str()));
}

QLResult QLEncryptionHelper::decryptTransportMessage(const std::string &transportKey, const std::string &message,
                                                     const std::string &label) const {
    if (holdsNul({&transportKey, &message, &label})) return refusedText();
    return wrap(decrypt_transport_message(transportKey.c_str(), message.c_str(), label.c_str()));
}

QLResult QLEncryptionHelper::sealTransportPart(const std::string &transportKey, const std::string &message,
                                               const std::string &label) const {
    if (holdsNul({&transportKey, &message, &label})) return refusedText();
    return wrapSealed(seal_transport_part(transportKey.c_str(), message.c_str(), label.c_str()));
}

QLResult QLEncryptionHelper::sealTransportPartInto(const std::string &transportKey, std::string_view message,
                                                   const std::string &label, TransportPartBuffers &out) const {
    if (holdsNul({&transportKey, &label}) || message.find('\0') != std::string_view::npos) return refusedText();
    return wrap(seal_transport_part_into(transportKey.data(), transportKey.size(), message.data(), message.size(),
                                         label.c_str(), out.box, out.boxCapacity, &out.boxLength, out.nonce,
                                         out.counters, out.countersCapacity, &out.countersLength));
}

QLResult QLEncryptionHelper::openTransportPart(const std::string &transportKey, const std::string &ciphertext,
                                               const std::string &nonce, const std::string &label) const {
    if (holdsNul({&transportKey, &ciphertext, &nonce, &label})) return refusedText();
    return wrap(open_transport_part(transportKey.c_str(), ciphertext.c_str(), nonce.c_str(), label.c_str()));
}

QLResult QLEncryptionHelper::srpCalculateVerifier(const std::string &identity, const std::string &password,
                                                  const std::string &secondaryPassword, int32_t opsLimit,
                                                  int32_t memLimit) const {
    if (holdsNul({&identity, &password, &secondaryPassword})) return refusedText();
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
    if (holdsNul({&identity, &password, &secondaryPassword, &salt, &saltSlowHash, &B})) return refusedText();
    return wrap(srp_calculate_m1(identity.c_str(), password.c_str(), secondaryPassword.c_str(), salt.c_str(),
                                 saltSlowHash.c_str(), B.c_str(), opsLimit, memLimit));
}

QLResult QLEncryptionHelper::srpVerifyM2(const std::string &m2) const {
    if (holdsNul({&m2})) return refusedText();
    return wrap(srp_verifiy_m2(m2.c_str()));
}

QLResult QLEncryptionHelper::encryptSecretMessage(const std::string &message) const {
    if (holdsNul({&message})) return refusedText();
    return wrap(encrypt_secret_message(message.c_str()));
}

QLResult QLEncryptionHelper::decryptSecretMessage(const std::string &key, const std::string &message) const {
    if (holdsNul({&key, &message})) return refusedText();
    return wrap(decrypt_secret_message(key.c_str(), message.c_str()));
}

QLResult QLEncryptionHelper::generatePassword(int32_t length, int32_t digits, int32_t capitals, int32_t symbols) const {
    return wrap(generate_password(length, digits, capitals, symbols));
}

QLResult QLEncryptionHelper::generatePassphrase(int32_t words, const std::string &seperator) const {
    if (holdsNul({&seperator})) return refusedText();
    return wrap(generate_passphrase(words, seperator.c_str()));
}

QLResult QLEncryptionHelper::generateSecondaryPassword() const {
    return wrap(generate_secondary_password());
}

QLResult QLEncryptionHelper::generateOTP(const std::string &url) const {
    if (holdsNul({&url})) return refusedText();
    return wrap(generate_otp(url.c_str()));
}

QLResult QLEncryptionHelper::generateOTPFromSecret(const std::string &secret) const {
    if (holdsNul({&secret})) return refusedText();
    return wrap(generate_otp_from_secret(secret.c_str()));
}

QLResult QLEncryptionHelper::initialisePublicSuffixList(const std::string &path) const {
    if (holdsNul({&path})) return refusedText();
    return wrap(initialise_public_suffix_list(path.c_str()));
}

QLResult QLEncryptionHelper::getHostRoot(const std::string &host) const {
    if (holdsNul({&host})) return refusedText();
    return wrap(get_host_root(host.c_str()));
}

QLResult QLEncryptionHelper::getHostSuffix(const std::string &host) const {
    if (holdsNul({&host})) return refusedText();
    return wrap(get_host_suffix(host.c_str()));
}

QLResult QLEncryptionHelper::checkHostsMatch(const std::string &host, const std::string &withHost) const {
    if (holdsNul({&host, &withHost})) return refusedText();
    return wrap(check_hosts_match(host.c_str(), withHost.c_str()));
}

QLResult QLEncryptionHelper::normaliseHost(const std::string &host) const {
    if (holdsNul({&host})) return refusedText();
    return wrap(normalise_host(host.c_str()));
}

QLResult QLEncryptionHelper::validateEmail(const std::string &address) const {
    if (holdsNul({&address})) return refusedText();
    return wrap(validate_email(address.c_str()));
}

QLResult QLEncryptionHelper::generateRSAKeys(int32_t bits) const {
    return wrap(generate_rsa_keys(bits));
}

QLResult QLEncryptionHelper::chromeDecrypt(const std::string &password, const std::string &data) const {
    if (holdsNul({&password, &data})) return refusedText();
    return wrap(chrome_decrypt(password.c_str(), data.c_str()));
}

QLResult QLEncryptionHelper::chromeDecrypt(const std::string &password, const std::string &data,
                                           int32_t iterations) const {
    if (holdsNul({&password, &data})) return refusedText();
    return wrap(chrome_decrypt_with_iterations(password.c_str(), data.c_str(), iterations));
}

}  // namespace hearthcore
