#include "Hearthcore/Core/Encryption/EncryptionServiceImpl.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "Hearthcore/Core/Foundation/Base64.h"
#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/SecretMemory.h"
#include "Hearthcore/Core/Foundation/Utf8.h"

namespace hearthcore {

namespace requestsection {

std::string_view rawValue(RequestSection section) {
    return section == RequestSection::body ? "body" : "header";
}

std::optional<RequestSection> fromRawValue(std::string_view text) {
    if (text == "body") return RequestSection::body;
    if (text == "header") return RequestSection::header;
    return std::nullopt;
}

}  // namespace requestsection

namespace {

SharedError other() {
    return SharedError::encryptionError(EncryptionError::other);
}
SharedError uninitialized() {
    return SharedError::encryptionError(EncryptionError::uninitialized);
}

// The core's results are mostly flat objects of Base64 texts, {"ciphertext":"...","nonce":"..."}. These are read
// and written directly; anything else (escapes, other kinds of value, white space) goes through the JSON library.
bool plainChar(char c) {
    return static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\\';
}

bool readPlainString(std::string_view text, size_t &i, std::string_view &out) {
    if (i >= text.size() || text[i] != '"') return false;
    const size_t start = ++i;
    while (i < text.size() && plainChar(text[i])) ++i;
    if (i >= text.size() || text[i] != '"') return false;
    out = text.substr(start, i - start);
    ++i;
    return true;
}

// An object of plain texts at `i`, whose members may be such objects themselves `depth` levels down. The
// members are gathered first and the object takes them in one allocation: an object that grows copies its
// members (their keys are constant), and the copies it lets go would hold the texts.
bool readStringObject(std::string_view text, size_t &i, Json &out, int depth) {
    if (i >= text.size() || text[i++] != '{') return false;
    struct Member {
        std::string_view key;
        std::string_view value;
        Json nested;
    };
    std::vector<Member> members;
    if (i < text.size() && text[i] == '}') {
        ++i;
    } else {
        while (true) {
            Member member;
            if (!readPlainString(text, i, member.key) || i >= text.size() || text[i++] != ':') return false;
            if (depth > 0 && i < text.size() && text[i] == '{') {
                if (!readStringObject(text, i, member.nested, depth - 1)) return false;
            } else if (!readPlainString(text, i, member.value)) {
                return false;
            }
            members.push_back(std::move(member));
            if (i >= text.size()) return false;
            const char c = text[i++];
            if (c == '}') break;
            if (c != ',') return false;
        }
    }
    out = Json::object();
    auto &object = out.get_ref<Json::object_t &>();
    object.reserve(members.size());
    for (Member &member : members) {
        // A later member of the same name replaces an earlier one, as the JSON library reads it.
        std::string key(member.key);
        Json value = member.nested.is_object() ? std::move(member.nested) : Json(std::string(member.value));
        auto found = object.find(key);
        if (found != object.end()) {
            found->second = std::move(value);
        } else {
            object.emplace_back(std::move(key), std::move(value));
        }
    }
    return true;
}

// The core's results of plain texts, read without the JSON library (whose reader leaves copies of long texts
// in the memory it lets go); the one-time code's result nests one object.
std::optional<Json> readFlatObject(std::string_view text, int depth = 0) {
    size_t i = 0;
    Json out;
    if (!readStringObject(text, i, out, depth) || i != text.size()) return std::nullopt;
    return out;
}

std::optional<std::string> writeFlatObject(const Json &dict) {
    if (!dict.is_object()) return std::nullopt;
    auto plain = [](const std::string &s) {
        for (char c : s)
            if (!plainChar(c) || static_cast<unsigned char>(c) >= 0x80) return false;
        return true;
    };
    std::string out = "{";
    for (const auto &[key, value] : dict.items()) {
        if (!value.is_string()) return std::nullopt;
        const auto &text = value.get_ref<const std::string &>();
        if (!plain(key) || !plain(text)) return std::nullopt;
        if (out.size() > 1) out += ',';
        out += '"';
        out += key;
        out += "\":\"";
        out += text;
        out += '"';
    }
    out += '}';
    return out;
}

std::optional<Json> readObject(const std::string &text) {
    if (auto flat = readFlatObject(text)) return flat;
    return JsonHelpers::jsonObjFrom(text);
}

std::optional<std::string> jsonText(const Json &dict) {
    if (auto flat = writeFlatObject(dict)) return flat;
    return JsonHelpers::stringFromJsonObj(dict);
}

// A succeeded call whose body is a JSON object.
Result<Json> dictionaryResult(const QLResult &r) {
    if (r.code != 200 || !r.body) return other();
    auto dict = readObject(*r.body);
    if (!dict) return other();
    return std::move(*dict);
}

Result<Unit> voidResult(const QLResult &r, SharedError failure = other()) {
    if (r.code != 200) return failure;
    return Unit{};
}

// Canonical Base64 decoded into a buffer that wipes what it lets go: the bytes are a decrypted text.
std::optional<SecretString> fromBase64(std::string_view text) {
    SecretString out;
    if (!base64::decode(text, out)) return std::nullopt;
    return out;
}

// A text made only of printable ASCII, without a quote or a backslash: as a JSON string it reads as it stands.
bool plainAscii(std::string_view text) {
    // Without an early way out, so that the loop runs over many characters at a time.
    bool plain = true;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        plain &= (u - 0x20u < 0x60u) & (u != '"') & (u != '\\');
    }
    return plain;
}

// The plain ASCII text between `head` and `tail` when `text` is exactly these three.
std::optional<std::string_view> between(std::string_view text, std::string_view head, std::string_view tail) {
    if (text.size() < head.size() + tail.size() || !text.starts_with(head) || !text.ends_with(tail))
        return std::nullopt;
    const std::string_view inner = text.substr(head.size(), text.size() - head.size() - tail.size());
    if (!plainAscii(inner)) return std::nullopt;
    return inner;
}

// The ciphertext object as encrypt writes it, {"ciphertext":"…","nonce":"…"} with plain ASCII texts. Read into a
// JSON value and written out again it gives back the same text, so the core may have it as it stands.
bool compactRecord(std::string_view text) {
    constexpr std::string_view kHead = "{\"ciphertext\":\"";
    if (!text.starts_with(kHead)) return false;
    const std::string_view rest = text.substr(kHead.size());
    // A plain text holds no quote: the ciphertext ends at the first one.
    const size_t end = rest.find('"');
    return end != std::string_view::npos && plainAscii(rest.substr(0, end)) &&
           between(rest.substr(end), "\",\"nonce\":\"", "\"}").has_value();
}

// The plain text of an opened-message body: "message" holds the Base64 of UTF-8 bytes.
Result<SecretString> messageResult(const QLResult &r) {
    if (!r.body) return other();
    // The body as the core writes it: its Base64 decoded where it stands (the body is wiped with the result).
    if (const std::optional<std::string_view> encoded = between(*r.body, "{\"message\":\"", "\"}")) {
        std::optional<SecretString> bytes = fromBase64(*encoded);
        if (!bytes || !utf8::isValid(std::string_view(bytes->data(), bytes->size()))) return other();
        return std::move(*bytes);
    }
    auto dict = readObject(*r.body);
    if (!dict) return other();
    auto it = dict->find("message");
    if (it == dict->end() || !it->is_string()) return other();
    // The Base64 of a decrypted text is as secret as the text.
    auto &encoded = it->get_ref<std::string &>();
    auto bytes = fromBase64(encoded);
    wipe(encoded);
    if (!bytes) return other();
    if (!utf8::isValid(std::string_view(bytes->data(), bytes->size()))) return other();
    return std::move(*bytes);
}

}  // namespace

EncryptionServiceImpl::EncryptionServiceImpl() {
    helper_.initialiseLibrary();
}

Result<Unit> EncryptionServiceImpl::checkInitialised() {
    return voidResult(helper_.checkInitialised(), uninitialized());
}

Result<Unit> EncryptionServiceImpl::wipeKeyRing() {
    return voidResult(helper_.wipeKeyRing(), uninitialized());
}

Result<Json> EncryptionServiceImpl::generate(const std::string &password, const std::string &newDeviceKey,
                                             int32_t opsLimit, int32_t memLimit) {
    return dictionaryResult(helper_.generate(password, newDeviceKey, opsLimit, memLimit));
}

Result<std::string> EncryptionServiceImpl::generateNewDeviceKey() {
    QLResult r = helper_.generateSecondaryPassword();
    if (!r.body) return other();
    std::string key = std::move(*r.body);
    key.erase(std::remove(key.begin(), key.end(), '-'), key.end());
    return key;
}

Result<Unit> EncryptionServiceImpl::verifyPassphrase(const Json &keySet, const std::string &password,
                                                     const std::string &newDeviceKey) {
    auto keyring = jsonText(keySet);
    if (!keyring) return other();
    return voidResult(helper_.verifyPassphrase(*keyring, password, newDeviceKey));
}

Result<Json> EncryptionServiceImpl::changePassphrase(const Json &keySet, const std::string &password,
                                                     const std::string &newDeviceKey, const std::string &newPassword,
                                                     const std::string &newNewDeviceKey, int32_t opsLimit,
                                                     int32_t memLimit) {
    auto keyring = jsonText(keySet);
    if (!keyring) return other();
    return dictionaryResult(
        helper_.changePassphrase(*keyring, password, newDeviceKey, newPassword, newNewDeviceKey, opsLimit, memLimit));
}

Result<Unit> EncryptionServiceImpl::initEncryption(const Json &keySet, const std::string &password,
                                                   const std::string &newDeviceKey) {
    auto keyring = jsonText(keySet);
    if (!keyring) return other();
    return voidResult(helper_.prepareHelper(*keyring, password, newDeviceKey));
}

Result<Json> EncryptionServiceImpl::encrypt(const Json &content, const std::string &keyGenerator) {
    // The item's JSON holds its secrets: it is written into wiped memory and handed to the core from there.
    std::optional<SecretString> written = JsonHelpers::secretStringFromJsonObj(content);
    if (!written) return other();
    return dictionaryResult(helper_.encrypt(*written, keyGenerator));
}

Result<Json> EncryptionServiceImpl::encrypt(const std::string &text, const std::string &keyGenerator) {
    return dictionaryResult(helper_.encrypt(text, keyGenerator));
}

namespace {
Result<SecretString> openedItem(const QLResult &r) {
    if (r.code != 200) {
        QL_LOG_ERROR("error decrypting data");
        return other();
    }
    return messageResult(r);
}
}  // namespace

Result<SecretString> EncryptionServiceImpl::decrypt(const Json &ciphertext, const std::string &keyGenerator) {
    auto text = jsonText(ciphertext);
    if (!text) return other();
    return openedItem(helper_.decrypt(*text, keyGenerator));
}

Result<SecretString> EncryptionServiceImpl::decryptText(std::string_view ciphertext, const std::string &keyGenerator) {
    SecretString plain;
    Result<Unit> opened = decryptTextInto(ciphertext, keyGenerator, plain);
    if (opened.hasError()) return opened.error();
    return plain;
}

Result<Unit> EncryptionServiceImpl::decryptTextInto(std::string_view ciphertext, const std::string &keyGenerator,
                                                    SecretString &plain) {
    // Any other spelling is read as a JSON value and opened as that value opens.
    if (!compactRecord(ciphertext)) return keptIn(plain, EncryptionService::decryptText(ciphertext, keyGenerator));
    if (helper_.decryptTextInto(ciphertext, keyGenerator, plain).code != 200) {
        QL_LOG_ERROR("error decrypting data");
        return other();
    }
    if (!utf8::isValid(std::string_view(plain.data(), plain.size()))) {
        wipeBytes(plain.data(), plain.size());
        plain.clear();
        return other();
    }
    return Unit{};
}

Result<Unit> EncryptionServiceImpl::changeKeyringTimeout(int32_t seconds) {
    return voidResult(helper_.changeKeyringTimeOut(seconds));
}

void EncryptionServiceImpl::onVaultLock(VaultLockCallback callback) {
    helper_.update_vault_lock_callback(callback);
}

void EncryptionServiceImpl::initializeTransportNonces(const std::string &nonces) {
    (void)helper_.initializeTransportNonces(nonces);
}

Result<Json> EncryptionServiceImpl::encryptTransportMessage(const std::string &transportKey, const std::string &message,
                                                            RequestSection contentType) {
    return dictionaryResult(
        helper_.encryptTransportMessage(transportKey, message, std::string(requestsection::rawValue(contentType))));
}

Result<Json> EncryptionServiceImpl::decryptTransportMessage(const std::string &transportKey, const std::string &message,
                                                            RequestSection contentType) {
    QLResult r =
        helper_.decryptTransportMessage(transportKey, message, std::string(requestsection::rawValue(contentType)));
    auto result = dictionaryResult(r);
    if (result.hasError()) QL_LOG_ERROR("decryptTransportMessage error {}", r.body ? *r.body : "no body");
    return result;
}

Result<SealedTransportPart> EncryptionServiceImpl::sealTransportPart(const std::string &transportKey,
                                                                     const std::string &message,
                                                                     RequestSection contentType) {
    QLResult r = helper_.sealTransportPart(transportKey, message, std::string(requestsection::rawValue(contentType)));
    if (r.code != 200 || !r.body) return other();
    // "<box>\n<nonce>\n<counters>": the box's text, the longest, stays where it is.
    std::string &text = *r.body;
    const size_t first = text.find('\n');
    const size_t second = first == std::string::npos ? first : text.find('\n', first + 1);
    if (second == std::string::npos) return other();
    SealedTransportPart out{std::string(), text.substr(first + 1, second - first - 1), text.substr(second + 1)};
    text.resize(first);
    out.ciphertext = std::move(text);
    return out;
}

Result<OpenedTransportPart> EncryptionServiceImpl::openTransportPart(const std::string &transportKey,
                                                                     const std::string &ciphertext,
                                                                     const std::string &nonce,
                                                                     RequestSection contentType) {
    QLResult r =
        helper_.openTransportPart(transportKey, ciphertext, nonce, std::string(requestsection::rawValue(contentType)));
    if (r.code != 200 || !r.body) {
        QL_LOG_ERROR("openTransportPart error {}", r.body ? *r.body : "no body");
        return other();
    }
    // "<counters>\n<message>": the counters' JSON holds no line break. The message, the longest, stays where it
    // is.
    std::string &text = *r.body;
    const size_t end = text.find('\n');
    if (end == std::string::npos) return other();
    OpenedTransportPart out{std::string(), text.substr(0, end)};
    text.erase(0, end + 1);
    out.message = std::move(text);
    return out;
}

Result<Unit> EncryptionServiceImpl::sealTransportPartInto(const std::string &transportKey, std::string_view message,
                                                          RequestSection contentType, std::string &box,
                                                          TransportNonce &nonce, std::string &counters) {
    const std::string label(requestsection::rawValue(contentType));
    const std::size_t start = box.size();
    // A refused part leaves the counters of the parts sealed before it, which are yet to be stored.
    const std::size_t countersBefore = counters.size();
    // Room for the box of a message that needs an escape every eighth character; the core tells the room a part
    // takes when that is not enough, and nothing is used up until it is sealed.
    std::size_t boxRoom = (crypto_secretbox_MACBYTES + message.size() + message.size() / 8 + 96 + 2) / 3 * 4;
    // The counters' text grows by one counter at most from the last one given.
    std::size_t countersRoom = std::max<std::size_t>(counters.size() + 64, 256);
    for (int attempt = 0; attempt < 2; ++attempt) {
        box.resize(start + boxRoom);
        counters.resize(countersRoom);
        QLEncryptionHelper::TransportPartBuffers out{box.data() + start, boxRoom,      0, nonce.data(),
                                                     counters.data(),    countersRoom, 0};
        QLResult r = helper_.sealTransportPartInto(transportKey, message, label, out);
        if (r.code == 200) {
            box.resize(start + out.boxLength);
            counters.resize(out.countersLength);
            return Unit{};
        }
        if (r.body || (out.boxLength <= boxRoom && out.countersLength <= countersRoom)) {
            QL_LOG_ERROR("sealTransportPart error {}", r.body ? *r.body : "no body");
            break;
        }
        boxRoom = std::max(boxRoom, out.boxLength);
        countersRoom = std::max(countersRoom, out.countersLength);
    }
    box.resize(start);
    counters.resize(countersBefore);
    return other();
}

QLResult EncryptionServiceImpl::srpCalculateVerifier(const std::string &identity, const std::string &password,
                                                     const std::string &newDeviceKey, int32_t opsLimit,
                                                     int32_t memLimit) {
    return helper_.srpCalculateVerifier(identity, password, newDeviceKey, opsLimit, memLimit);
}

QLResult EncryptionServiceImpl::srpCalculateA() {
    return helper_.srpCalculateA();
}

QLResult EncryptionServiceImpl::srpCalculateM1(const std::string &identity, const std::string &password,
                                               const std::string &newDeviceKey, const std::string &salt,
                                               const std::string &saltSlowHash, const std::string &b, int32_t opsLimit,
                                               int32_t memLimit) {
    return helper_.srpCalculateM1(identity, password, newDeviceKey, salt, saltSlowHash, b, opsLimit, memLimit);
}

QLResult EncryptionServiceImpl::srpVerifyM2(const std::string &m2) {
    return helper_.srpVerifyM2(m2);
}

Result<Json> EncryptionServiceImpl::generateOTP(const std::string &value) {
    QLResult r = helper_.generateOTP(value);
    if (r.code != 200) r = helper_.generateOTPFromSecret(value);
    // The result holds the token's secret and its code: read without leaving a copy behind.
    if (r.code != 200 || !r.body) return other();
    std::optional<Json> dict = readFlatObject(*r.body, 1);
    if (!dict) dict = JsonHelpers::jsonObjFromWiping(std::move(*r.body));
    if (!dict) return other();
    return std::move(*dict);
}

Result<std::pair<std::string, std::string>> EncryptionServiceImpl::generateRSAKeys(int32_t size) {
    QLResult r = helper_.generateRSAKeys(size);
    if (!r.body) return other();
    auto dict = JsonHelpers::jsonObjFrom(*r.body);
    if (!dict) return other();
    auto cert = dict->find("public_cert");
    auto key = dict->find("private_key");
    if (cert == dict->end() || key == dict->end() || !cert->is_string() || !key->is_string()) return other();
    return std::make_pair(cert->get<std::string>(), key->get<std::string>());
}

Result<bool> EncryptionServiceImpl::validateEmail(const std::string &address) {
    QLResult r = helper_.validateEmail(address);
    if (!r.body) return other();
    return *r.body == "\"Valid email\"";
}

Result<std::string> EncryptionServiceImpl::chromeDecrypt(const std::string &password, const std::string &data) {
    return chromeText(helper_.chromeDecrypt(password, data));
}

Result<std::string> EncryptionServiceImpl::chromeDecrypt(const std::string &password, const std::string &data,
                                                         int iterations) {
    return chromeText(helper_.chromeDecrypt(password, data, iterations));
}

Result<std::string> EncryptionServiceImpl::chromeText(const QLResult &r) {
    if (r.code == 200 && r.body) {
        // The body is a JSON string: decode it, so quotes and backslashes in the password come out as typed.
        // Read in wiping memory, copied once at its size; the caller wipes what it keeps.
        std::optional<SecretJson> text = JsonHelpers::secretJsonValueFrom(*r.body);
        if (text && text->is_string()) {
            const SecretString &password = text->get_ref<const SecretString &>();
            return std::string(password.data(), password.size());
        }
    }
    QL_LOG_ERROR("Error decrypting chrome data");
    return other();
}

Result<Json> EncryptionServiceImpl::encryptSecretMessage(const std::string &message) {
    return dictionaryResult(helper_.encryptSecretMessage(message));
}

Result<SecretString> EncryptionServiceImpl::decryptSecretMessage(const std::string &key, const Json &message) {
    auto text = jsonText(message);
    if (!text) return other();
    QLResult r = helper_.decryptSecretMessage(key, *text);
    if (r.code != 200) return other();
    return messageResult(r);
}

Result<Unit> EncryptionServiceImpl::initialisePublicSuffixList(const std::string &path) {
    QLResult r = helper_.initialisePublicSuffixList(path);
    if (r.code != 200) {
        QL_LOG_ERROR("Failed initializing PSL with path: {}", path);
        return other();
    }
    return Unit{};
}

Result<std::string> EncryptionServiceImpl::getHostRoot(const std::string &host) {
    QLResult r = helper_.getHostRoot(host);
    if (r.code != 200 || !r.body) return other();
    return std::move(*r.body);
}

Result<std::string> EncryptionServiceImpl::getHostSuffix(const std::string &host) {
    QLResult r = helper_.getHostSuffix(host);
    if (r.code != 200 || !r.body) return other();
    return std::move(*r.body);
}

bool EncryptionServiceImpl::checkHostMatch(const std::string &host, const std::string &otherHost) {
    return helper_.checkHostsMatch(host, otherHost).code == 200;
}

Result<std::string> EncryptionServiceImpl::normaliseHost(const std::string &host) {
    QLResult r = helper_.normaliseHost(host);
    if (r.code != 200 || !r.body) return other();
    return std::move(*r.body);
}

}  // namespace hearthcore
