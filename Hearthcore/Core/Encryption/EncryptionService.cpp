#include "Hearthcore/Core/Encryption/EncryptionService.h"

#include "Hearthcore/Core/Foundation/Base64.h"
#include "Hearthcore/Core/Foundation/JsonHelpers.h"

namespace hearthcore {

EncryptionService::~EncryptionService() = default;

Result<SealedTransportPart> EncryptionService::sealTransportPart(const std::string &transportKey,
                                                                 const std::string &message,
                                                                 RequestSection contentType) {
    Result<Json> sealed = encryptTransportMessage(transportKey, message, contentType);
    if (sealed.hasError()) return sealed.error();
    const Json &out = sealed.value();
    auto nonces = out.find("new_nonces");
    auto ciphertext = out.find("ciphertext");
    if (nonces == out.end() || !nonces->is_object() || ciphertext == out.end() || !ciphertext->is_object())
        return SharedError::encryptionError(EncryptionError::other);
    auto text = ciphertext->find("ciphertext");
    auto nonce = ciphertext->find("nonce");
    if (text == ciphertext->end() || !text->is_string() || nonce == ciphertext->end() || !nonce->is_string())
        return SharedError::encryptionError(EncryptionError::other);
    return SealedTransportPart{text->get<std::string>(), nonce->get<std::string>(), nonces->dump()};
}

Result<OpenedTransportPart> EncryptionService::openTransportPart(const std::string &transportKey,
                                                                 const std::string &ciphertext,
                                                                 const std::string &nonce, RequestSection contentType) {
    const Json sealed = {{"ciphertext", ciphertext}, {"nonce", nonce}};
    Result<Json> opened = decryptTransportMessage(transportKey, sealed.dump(), contentType);
    if (opened.hasError()) return opened.error();
    const Json &out = opened.value();
    auto nonces = out.find("new_nonces");
    auto message = out.find("message");
    if (nonces == out.end() || !nonces->is_object() || message == out.end() || !message->is_string())
        return SharedError::encryptionError(EncryptionError::other);
    return OpenedTransportPart{message->get<std::string>(), nonces->dump()};
}

Result<Unit> EncryptionService::sealTransportPartInto(const std::string &transportKey, std::string_view message,
                                                      RequestSection contentType, std::string &box,
                                                      TransportNonce &nonce, std::string &counters) {
    std::string text(message);  // may hold a secret: wiped once sealed
    Result<SealedTransportPart> sealed = sealTransportPart(transportKey, text, contentType);
    wipe(text);
    if (sealed.hasError()) return sealed.error();
    std::size_t nonceLength = 0;
    const std::string &nonceText = sealed.value().nonce;
    if (!base64::decodeTo(nonceText, nonce.data(), nonce.size(), nonceLength) || nonceLength != nonce.size())
        return SharedError::encryptionError(EncryptionError::other);
    box += sealed.value().ciphertext;
    counters = sealed.value().newNonces;
    return Unit{};
}

Result<SecretString> EncryptionService::decryptText(std::string_view ciphertext, const std::string &keyGenerator) {
    const std::optional<Json> sealed = JsonHelpers::jsonObjFrom(ciphertext);
    if (!sealed) return SharedError::encryptionError(EncryptionError::other);
    return decrypt(*sealed, keyGenerator);
}

Result<Unit> EncryptionService::decryptTextInto(std::string_view ciphertext, const std::string &keyGenerator,
                                                SecretString &plain) {
    return keptIn(plain, decryptText(ciphertext, keyGenerator));
}

Result<Unit> EncryptionService::keptIn(SecretString &plain, Result<SecretString> opened) {
    if (opened.hasError()) {
        plain.clear();
        return opened.error();
    }
    plain = std::move(opened.value());
    return Unit{};
}

Result<std::string> EncryptionService::normaliseHost(const std::string &) {
    return SharedError::encryptionError(EncryptionError::other);
}

}  // namespace hearthcore
