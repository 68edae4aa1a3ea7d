#include "Core/WebService/TLEApiServiceImpl.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "Core/Foundation/JsonHelpers.h"
#include "Core/Foundation/Log.h"
#include "Core/Foundation/Utf8.h"

namespace hearthcore {

TLEApiService::~TLEApiService() = default;
HealthMonitorService::~HealthMonitorService() = default;

const SharedError *sharedErrorOf(const std::optional<CallError> &error) {
    return error ? std::get_if<SharedError>(&*error) : nullptr;
}

namespace {

SharedError tle(TLEError e) {
    return SharedError::tleError(e);
}

// A short identifier of a transport key, stored with its nonce state; it tells which key a state belongs to and
// reveals nothing of the key.
std::string keyIdOf(const std::string &transportKey) {
    std::array<unsigned char, 16> digest{};
    static constexpr unsigned char kContext[] = "quenlock transport nonce state";
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char *>(transportKey.data()),
                       transportKey.size(), kContext, sizeof kContext - 1);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : digest) out.append({kHex[c >> 4], kHex[c & 15]});
    return out;
}

// The room the Base64 of a part's box takes when its text needs an escape every eighth character at most (the
// core asks for more room when it needs it).
std::size_t sealedTextRoom(std::size_t textSize) {
    return (crypto_secretbox_MACBYTES + textSize + textSize / 8 + 96 + 2) / 3 * 4;
}

constexpr std::string_view kNonceEnd = R"(","nonce":""})";

// The nonce's standard Base64 (24 bytes: 32 characters, no padding).
void appendBase64(std::string &out, const EncryptionService::TransportNonce &nonce) {
    static_assert(std::tuple_size_v<EncryptionService::TransportNonce> % 3 == 0);
    constexpr std::size_t kLength = std::tuple_size_v<EncryptionService::TransportNonce> / 3 * 4;
    char text[kLength + 1];
    sodium_bin2base64(text, sizeof text, nonce.data(), nonce.size(), sodium_base64_VARIANT_ORIGINAL);
    out.append(text, kLength);
}

std::string_view sectionName(RequestSection section) {
    return section == RequestSection::header ? "header" : "body";
}

// A path or URL text that a response can carry: not empty, no blanks or control characters.
bool parsesAsURL(const std::string &text) {
    if (text.empty()) return false;
    return std::none_of(text.begin(), text.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7F;
    });
}

// A status of one to three decimal digits.
std::optional<long> statusFrom(const std::string &text) {
    if (text.empty() || text.size() > 3) return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    return std::stol(text);
}

// Standard Base64 with padding and nothing else: no line breaks, blanks or other characters, and the bits a last
// short group leaves over are zero. Decoded straight into the text the reply is handed on as.
std::optional<std::string> decodeBase64Strict(std::string_view text) {
    static constexpr std::array<std::uint8_t, 256> kValues = [] {
        std::array<std::uint8_t, 256> values{};
        values.fill(0xFF);
        constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::uint8_t i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = i;
        return values;
    }();
    std::string out;
    if (text.size() % 4 != 0) return std::nullopt;
    if (text.empty()) return out;
    const std::size_t padding = text.back() != '=' ? 0 : text[text.size() - 2] == '=' ? 2 : 1;
    const std::size_t groups = text.size() / 4 - (padding > 0 ? 1 : 0);
    out.resize(groups * 3 + (padding > 0 ? 3 - padding : 0));
    const auto *in = reinterpret_cast<const unsigned char *>(text.data());
    char *o = out.data();
    auto value = [&](std::size_t i) -> std::uint32_t { return kValues[in[i]]; };
    for (std::size_t g = 0; g < groups; ++g, in += 4, o += 3) {
        const std::uint32_t a = value(0), b = value(1), c = value(2), d = value(3);
        if ((a | b | c | d) & 0x80) return std::nullopt;
        const std::uint32_t n = a << 18 | b << 12 | c << 6 | d;
        o[0] = static_cast<char>(n >> 16);
        o[1] = static_cast<char>(n >> 8);
        o[2] = static_cast<char>(n);
    }
    if (padding > 0) {
        const std::uint32_t a = value(0), b = value(1), c = padding == 1 ? value(2) : 0;
        if ((a | b | c) & 0x80) return std::nullopt;
        if (padding == 2 ? (b & 0x0F) != 0 : (c & 0x03) != 0) return std::nullopt;
        o[0] = static_cast<char>(a << 2 | b >> 4);
        if (padding == 1) o[1] = static_cast<char>((b & 0x0F) << 4 | c >> 2);
    }
    return out;
}

// The header block's text, as the JSON writer writes the object of the call's headers followed by "uri", "method"
// and the cookie, written over `text` (emptied and wiped beforehand, so a block it grows into leaves nothing behind).
// It is given room for every escape first, so it never grows while it holds the cookie. False, with `text` wiped,
// when a header already takes one of those three names (the object keeps that one in its place) or a text is not
// UTF-8: the object is then built and written as a whole.
bool writeHeaderBlock(const mwhttp::HeaderFields &callHeaders,
                      const std::array<std::pair<std::string_view, const std::string *>, 3> &added, std::string &text) {
    std::size_t room = 2;
    auto count = [&](std::string_view name, const std::string &value) { room += 6 * (name.size() + value.size()) + 6; };
    for (const auto &[name, value] : callHeaders) {
        for (const auto &entry : added)
            if (name == entry.first) return false;
        count(name, value);
    }
    for (const auto &[name, value] : added) count(name, *value);
    text.reserve(room);
    text.push_back('{');
    auto add = [&](const std::string &name, const std::string &value) {
        if (text.size() > 1) text.push_back(',');
        if (!JsonHelpers::appendJsonString(text, name)) return false;
        text.push_back(':');
        return JsonHelpers::appendJsonString(text, value);
    };
    bool written = true;
    for (const auto &[name, value] : callHeaders) written = written && add(name, value);
    for (const auto &[name, value] : added) written = written && add(std::string(name), *value);
    text.push_back('}');
    if (!written) wipe(text);
    return written;
}

}  // namespace

std::shared_ptr<TLEApiServiceImpl> TLEApiServiceImpl::create(std::shared_ptr<Queue> completionQueue) {
    return std::shared_ptr<TLEApiServiceImpl>(new TLEApiServiceImpl(std::move(completionQueue)));
}

TLEApiServiceImpl::TLEApiServiceImpl(std::shared_ptr<Queue> completionQueue)
    : completionQueue_(std::move(completionQueue)) {}

void TLEApiServiceImpl::initialize(std::shared_ptr<EncryptionService> encryptionService,
                                   std::shared_ptr<InternalAccountInfoService> accountInfoService,
                                   std::shared_ptr<HealthMonitorService> healthMonitoringService,
                                   const std::optional<std::string> &transportKey,
                                   const std::optional<std::string> &deviceId,
                                   const std::optional<std::string> &cookie) {
    {
        std::lock_guard lock(servicesLock_);
        encryptionService_ = std::move(encryptionService);
        accountInfoService_ = std::move(accountInfoService);
        healthMonitoringService_ = healthMonitoringService;
    }
    {
        std::lock_guard lock(cacheLock_);
        transportKey_.reset();
        cookie_.reset();
        if (transportKey) transportKey_.emplace(*transportKey);
        deviceId_ = deviceId;
        if (cookie) cookie_.emplace(*cookie);
    }
    // A given key is bound now: its stored state when there is one, a fresh state for a new key. Without a key
    // the state is loaded with the stored key at the first sealing.
    if (transportKey) {
        std::lock_guard lock(nonceLock_);
        loadNoncesLocked(*transportKey);
    }
}

void TLEApiServiceImpl::wipeTLE() {
    {
        std::lock_guard lock(cacheLock_);
        transportKey_.reset();
        deviceId_.reset();
        cookie_.reset();
    }
    std::lock_guard lock(nonceLock_);
    transportNonces_.reset();
    loadedForKey_.reset();
    callCookie_.wipe();
    callKey_.wipe();
    callDeviceId_.clear();
}

TLEApiServiceImpl::Services TLEApiServiceImpl::services() {
    std::lock_guard lock(servicesLock_);
    return {encryptionService_, accountInfoService_, healthMonitoringService_.lock()};
}

template <class Value>
std::optional<Value> TLEApiServiceImpl::cached(std::optional<Value> &slot,
                                               std::optional<std::string> (InternalAccountInfoService::*read)()) {
    std::lock_guard lock(cacheLock_);
    if (!slot) {
        if (auto info = services().accountInfo) {
            if (std::optional<std::string> stored = ((*info).*read)()) slot.emplace(*stored);
        }
    }
    return slot;
}

template <class Value>
bool TLEApiServiceImpl::cachedInto(std::optional<Value> &slot,
                                   std::optional<std::string> (InternalAccountInfoService::*read)(), Value &into) {
    std::lock_guard lock(cacheLock_);
    if (!slot) {
        if (auto info = services().accountInfo) {
            if (std::optional<std::string> stored = ((*info).*read)()) slot.emplace(*stored);
        }
    }
    if (!slot) return false;
    into = *slot;
    return true;
}

std::optional<std::string> TLEApiServiceImpl::getDeviceId() {
    return cached(deviceId_, &InternalAccountInfoService::getDeviceId);
}

std::optional<SecretText> TLEApiServiceImpl::cookieSecret() {
    return cached(cookie_, &InternalAccountInfoService::getCookie);
}

std::optional<SecretText> TLEApiServiceImpl::transportKeySecret() {
    return cached(transportKey_, &InternalAccountInfoService::getTransportKey);
}

std::optional<std::string> TLEApiServiceImpl::getCookie() {
    std::optional<SecretText> cookie = cookieSecret();
    if (!cookie) return std::nullopt;
    return cookie->str();
}

std::optional<std::string> TLEApiServiceImpl::getTransportKey() {
    std::optional<SecretText> key = transportKeySecret();
    if (!key) return std::nullopt;
    return key->str();
}

// --- Nonce state ---

void TLEApiServiceImpl::loadNoncesLocked(const std::string &transportKey) {
    // The key whose state the core already holds is known by its text: no identifier is worked out for each part.
    if (loadedForKey_ && *loadedForKey_ == transportKey) return;
    const std::string id = keyIdOf(transportKey);
    if (loadedForKeyId_ == id) {
        loadedForKey_.emplace(transportKey);
        return;
    }
    const Services current = services();
    const std::shared_ptr<EncryptionService> &core = current.encryption;
    const std::shared_ptr<InternalAccountInfoService> &info = current.accountInfo;
    if (!core) return;
    std::optional<std::string> stored = info ? info->getTransportNonces() : std::nullopt;
    std::optional<Json> state = stored ? JsonHelpers::jsonObjFrom(*stored) : std::nullopt;
    // Whatever the core held belonged to another key (or to nothing): start from a fresh state, then take the
    // stored one over when it was made under this key.
    core->initializeTransportNonces(std::string());
    if (state && state->value(KeyId, std::string()) == id) {
        core->initializeTransportNonces(*stored);
        transportNonces_ = *stored;
    } else {
        Json fresh = {{"rec_nonces", Json::array({0})}, {"sent_nonce", 0}, {KeyId, id}};
        transportNonces_ = fresh.dump();
        if (info) (void)info->persistTransportNonces(*transportNonces_);
    }
    loadedForKeyId_ = id;
    loadedForKey_.emplace(transportKey);
}

void TLEApiServiceImpl::storeNoncesLocked(std::string_view newNonces) {
    // {"rec_nonces":[…],"sent_nonce":N} becomes {"rec_nonces":[…],"sent_nonce":N,"transport_key_id":"…"}, with
    // the identifier of the key the core's state was loaded for (every seal and open loads it first). Written over
    // the text stored last, in its room.
    if (!loadedForKeyId_ || newNonces.size() < 2 || newNonces.front() != '{' || newNonces.back() != '}') return;
    if (!transportNonces_) transportNonces_.emplace();
    std::string &stored = *transportNonces_;
    stored.assign(newNonces.data(), newNonces.size() - 1);
    stored.append(",\"").append(KeyId).append("\":\"").append(*loadedForKeyId_).append("\"}");
    std::shared_ptr<InternalAccountInfoService> info = services().accountInfo;
    if (info) (void)info->persistTransportNonces(stored);
}

// --- Sealing and opening one part ---

SharedError TLEApiServiceImpl::reportFailed(SharedError error) {
    std::shared_ptr<HealthMonitorService> monitor = services().healthMonitor;
    if (monitor) {
        std::string body = std::string("ErrorType: ") + error.name();
        if (auto d = error.toDescriptiveString()) body = *d;
        (void)monitor->postUnauthenticatedEvent("tle_failed", body);
    }
    return error;
}

Result<Unit> TLEApiServiceImpl::sealTextLocked(EncryptionService &core, const SecretText &key, RequestSection section,
                                              std::string_view text, std::string &box,
                                              EncryptionService::TransportNonce &nonce) {
    loadNoncesLocked(key.str());
    if (core.sealTransportPartInto(key.str(), text, section, box, nonce, counters_).hasError()) {
        QL_LOG_ERROR("error encrypting request section {}", sectionName(section));
        return reportFailed(tle(TLEError::encryption));
    }
    countersPending_ = true;
    return Unit{};
}

bool TLEApiServiceImpl::writeBodyTextLocked(const Json &part) {
    return JsonHelpers::writeSecretJsonObj(part, bodyText_);
}

void TLEApiServiceImpl::releaseBodyTextLocked() {
    wipeBytes(bodyText_.data(), bodyText_.size());
    bodyText_.clear();
    if (bodyText_.capacity() > kKeptBodyText) SecretString().swap(bodyText_);
}

void TLEApiServiceImpl::storePendingNoncesLocked() {
    if (!countersPending_) return;
    countersPending_ = false;
    storeNoncesLocked(counters_);
}

Result<TLEApiServiceImpl::SealedPart> TLEApiServiceImpl::sealPart(RequestSection section, const Json &part) {
    std::shared_ptr<EncryptionService> core = services().encryption;
    if (!core) return reportFailed(tle(TLEError::uninitializedEncryptionService));
    std::optional<SecretText> key = transportKeySecret();
    if (!key) return reportFailed(tle(TLEError::transportKey));
    std::lock_guard lock(nonceLock_);
    struct Release {
        TLEApiServiceImpl &self;
        ~Release() {
            self.releaseBodyTextLocked();
            self.storePendingNoncesLocked();
        }
    } release{*this};
    if (!writeBodyTextLocked(part)) {
        QL_LOG_ERROR("error encrypting request section {}", sectionName(section));
        return reportFailed(tle(TLEError::encryption));
    }
    SealedPart out;
    EncryptionService::TransportNonce nonce{};
    Result<Unit> sealed = sealTextLocked(*core, *key, section, bodyText_, out.ciphertext, nonce);
    if (sealed.hasError()) return sealed.error();
    appendBase64(out.nonce, nonce);
    return out;
}

Result<Json> TLEApiServiceImpl::encryptRequestPart(RequestSection section, const Json &part) {
    Result<SealedPart> sealed = sealPart(section, part);
    if (sealed.hasError()) return sealed.error();
    Json out = Json::object();
    out[CipherText] = std::move(sealed.value().ciphertext);
    out[Nonce] = std::move(sealed.value().nonce);
    return out;
}

Result<std::string> TLEApiServiceImpl::openPart(RequestSection section, const std::string &ciphertext,
                                                const std::string &nonce) {
    std::shared_ptr<EncryptionService> core = services().encryption;
    if (!core) return reportFailed(tle(TLEError::uninitializedEncryptionService));
    std::optional<SecretText> key = transportKeySecret();
    if (!key) return reportFailed(tle(TLEError::transportKey));

    std::lock_guard lock(nonceLock_);
    loadNoncesLocked(key->str());
    Result<OpenedTransportPart> opened = core->openTransportPart(key->str(), ciphertext, nonce, section);
    if (opened.hasError()) return reportFailed(tle(TLEError::decryption));
    storeNoncesLocked(std::move(opened.value().newNonces));
    return std::move(opened.value().message);
}

Result<std::string> TLEApiServiceImpl::decryptRequestPart(RequestSection section, const Json &sealed) {
    // The box is "ciphertext" (or "data", as the core also reads it) and the nonce "nonce", both texts.
    auto text = [&](const char *name) -> const std::string * {
        auto it = sealed.is_object() ? sealed.find(name) : sealed.end();
        return it != sealed.end() && it->is_string() ? &it->get_ref<const std::string &>() : nullptr;
    };
    const std::string *ciphertext = sealed.is_object() && sealed.contains(CipherText) ? text(CipherText) : text("data");
    const std::string *nonce = text(Nonce);
    if (!ciphertext || !nonce) return reportFailed(tle(TLEError::decryption));
    return openPart(section, *ciphertext, *nonce);
}

// --- Requests ---

Result<TLEApiServiceImpl::Prepared> TLEApiServiceImpl::prepareRequest(const mwhttp::HeaderFields &callHeaders,
                                                                      const std::string &path,
                                                                      const std::string &method,
                                                                      const std::optional<Json> &parameters) {
    // Both parts are sealed under one hold of the counters, which are stored once, after the last part that was
    // sealed and before anything leaves. The call's texts are copied into buffers kept from one call to the next.
    std::lock_guard lock(nonceLock_);
    struct StoreCounters {
        TLEApiServiceImpl &self;
        ~StoreCounters() {
            // The header block holds the session cookie, and the body may hold secrets: wiped once sealed, or once
            // sealing failed.
            wipe(self.headerText_);
            self.releaseBodyTextLocked();
            self.storePendingNoncesLocked();
        }
    } storeCounters{*this};
    // Without a device or a session (no account is logged in yet) nothing can be sealed: an answer, not a fault.
    if (!cachedInto(deviceId_, &InternalAccountInfoService::getDeviceId, callDeviceId_)) {
        QL_LOG_INFO("deviceId uninitialized");
        return reportFailed(tle(TLEError::deviceKey));
    }
    if (!cachedInto(cookie_, &InternalAccountInfoService::getCookie, callCookie_)) {
        QL_LOG_INFO("cookie uninitialized");
        return reportFailed(tle(TLEError::cookie));
    }
    std::shared_ptr<EncryptionService> core = services().encryption;
    if (!core) return reportFailed(tle(TLEError::uninitializedEncryptionService));
    if (!cachedInto(transportKey_, &InternalAccountInfoService::getTransportKey, callKey_))
        return reportFailed(tle(TLEError::transportKey));
    const SecretText &key = callKey_;
    std::optional<std::string_view> headerText;
    if (writeHeaderBlock(callHeaders, {{{URI, &path}, {Method, &method}, {Cookie, &callCookie_.str()}}},
                         headerText_)) {
        headerText = headerText_;
    } else {
        Json headers = Json::object();
        for (const auto &[name, value] : callHeaders) headers[name] = value;
        headers[URI] = path;
        headers[Method] = method;
        headers[Cookie] = callCookie_.str();
        // Written into wiped memory; the body's text is written there only after this one is sealed.
        if (JsonHelpers::writeSecretJsonObj(headers, bodyText_)) headerText = std::string_view(bodyText_);
        wipe(headers[Cookie].get_ref<std::string &>());
    }

    Prepared prepared;
    EncryptionService::TransportNonce nonce{};
    // The outer header is the compact text of {"ciphertext","nonce"} (Base64 needs no escapes), written in one
    // text sized up front, the box's Base64 straight into it.
    static constexpr std::string_view kBoxStart = R"({"ciphertext":")";
    std::string &sealedHeaders = prepared.headers[EncryptedHeaders];
    const Result<Unit> headersSealed = [&]() -> Result<Unit> {
        if (!headerText) {
            QL_LOG_ERROR("error encrypting request section {}", sectionName(RequestSection::header));
            return reportFailed(tle(TLEError::encryption));
        }
        sealedHeaders.reserve(kBoxStart.size() + sealedTextRoom(headerText->size()) + kNonceEnd.size() + 32);
        sealedHeaders.append(kBoxStart);
        Result<Unit> sealed = sealTextLocked(*core, key, RequestSection::header, *headerText, sealedHeaders, nonce);
        releaseBodyTextLocked();  // when it held the header block
        return sealed;
    }();
    if (headersSealed.hasError()) {
        QL_LOG_ERROR("counldn't encrypt headers");
        return reportFailed(headersSealed.error());
    }
    sealedHeaders.append(R"(",")").append(Nonce).append(R"(":")");
    appendBase64(sealedHeaders, nonce);
    sealedHeaders.append(R"("})");
    prepared.headers[DeviceID] = callDeviceId_;
    if (parameters) {
        std::string ciphertext;
        const Result<Unit> bodySealed = [&]() -> Result<Unit> {
            if (!writeBodyTextLocked(*parameters)) {
                QL_LOG_ERROR("error encrypting request section {}", sectionName(RequestSection::body));
                return reportFailed(tle(TLEError::encryption));
            }
            ciphertext.reserve(sealedTextRoom(bodyText_.size()));
            return sealTextLocked(*core, key, RequestSection::body, bodyText_, ciphertext, nonce);
        }();
        if (bodySealed.hasError()) {
            QL_LOG_ERROR("couldn't encrypt body");
            return reportFailed(bodySealed.error());
        }
        // The object's two members are made in place: the long text is moved in, never copied.
        Json::object_t members;
        members.reserve(2);
        members.emplace_back(CipherText, std::move(ciphertext));
        std::string nonceText;
        appendBase64(nonceText, nonce);
        members.emplace_back(Nonce, std::move(nonceText));
        prepared.body = Json(std::move(members));
    }
    return prepared;
}

Result<TLEApiServiceImpl::Prepared> TLEApiServiceImpl::prepareRequest(mwhttp::MWHTTPSessionManager &manager,
                                                                      const std::string &path,
                                                                      const std::string &method,
                                                                      const std::optional<Json> &parameters) {
    Result<Prepared> prepared = prepareRequest(manager.SessionHeaderFields(), path, method, parameters);
    if (prepared.isSuccess()) manager.setSessionHeaderFields(prepared.value().headers);
    return prepared;
}

std::uint64_t TLEApiServiceImpl::sealedBodyLimit(std::uint64_t replyBytes) {
    // The real body travels as Base64 inside the sealed part's JSON, whose box travels as Base64 again inside the
    // outer object; 256 bytes cover each JSON wrapping, the MAC and the nonce.
    auto base64 = [](std::uint64_t n) { return (n + 2) / 3 * 4; };
    return base64(base64(replyBytes) + 256) + 256;
}

void TLEApiServiceImpl::postEncrypted(const std::shared_ptr<mwhttp::MWHTTPSessionManager> &manager,
                                      const std::string &path, const std::optional<Json> &parameters,
                                      CallCompletion completion) {
    startRequest(ApiRequest::over(manager), path, "POST", parameters, std::move(completion));
}

void TLEApiServiceImpl::getEncrypted(const std::shared_ptr<mwhttp::MWHTTPSessionManager> &manager,
                                     const std::string &path, const std::optional<Json> &parameters,
                                     CallCompletion completion) {
    startRequest(ApiRequest::over(manager), path, "GET", parameters, std::move(completion));
}

void TLEApiServiceImpl::postEncrypted(const ApiRequestPtr &request, const std::string &path,
                                      const std::optional<Json> &parameters, CallCompletion completion) {
    startRequest(request, path, "POST", parameters, std::move(completion));
}

void TLEApiServiceImpl::getEncrypted(const ApiRequestPtr &request, const std::string &path,
                                     const std::optional<Json> &parameters, CallCompletion completion) {
    startRequest(request, path, "GET", parameters, std::move(completion));
}

void TLEApiServiceImpl::startRequest(const ApiRequestPtr &request, const std::string &path, const std::string &method,
                                     const std::optional<Json> &parameters, CallCompletion completion, bool retried) {
    std::uint64_t sequence = 0;
    {
        std::lock_guard lock(flightLock_);
        const bool mustWait =
            !held_.empty() || (!inFlight_.empty() && nextSequence_ - *inFlight_.begin() >= kMaxRequestSpread);
        if (mustWait) {
            std::weak_ptr<TLEApiServiceImpl> weakSelf = weak_from_this();
            held_.push_back([weakSelf, request, path, method, parameters, retried,
                             completion = std::move(completion)](std::optional<std::uint64_t> seq) mutable {
                auto self = weakSelf.lock();
                if (!seq || !self) {
                    // The service went before the request could leave: it fails rather than waiting for ever.
                    completion(getFailedResponse(path, std::nullopt), std::nullopt,
                               CallError(tle(TLEError::encryption)));
                    return;
                }
                self->sendRequest(*seq, request, path, method, parameters, std::move(completion), retried);
            });
            return;
        }
        sequence = nextSequence_++;
        inFlight_.insert(sequence);
    }
    sendRequest(sequence, request, path, method, parameters, std::move(completion), retried);
}

TLEApiServiceImpl::~TLEApiServiceImpl() {
    std::deque<std::function<void(std::optional<std::uint64_t>)>> held;
    {
        std::lock_guard lock(flightLock_);
        held.swap(held_);
    }
    for (auto &fail : held) fail(std::nullopt);
}

void TLEApiServiceImpl::requestFinished(std::uint64_t sequence) {
    std::vector<std::pair<std::uint64_t, std::function<void(std::optional<std::uint64_t>)>>> release;
    {
        std::lock_guard lock(flightLock_);
        inFlight_.erase(sequence);
        while (!held_.empty() && (inFlight_.empty() || nextSequence_ - *inFlight_.begin() < kMaxRequestSpread)) {
            const std::uint64_t next = nextSequence_++;
            inFlight_.insert(next);
            release.emplace_back(next, std::move(held_.front()));
            held_.pop_front();
        }
    }
    for (auto &[next, send] : release) send(next);
}

void TLEApiServiceImpl::sendRequest(std::uint64_t sequence, const ApiRequestPtr &request, const std::string &path,
                                    const std::string &method, const std::optional<Json> &parameters,
                                    CallCompletion completion, bool retried) {
    auto release = [request] {
        if (request->ownsSession && request->session()) request->session()->invalidateSession();
    };
    // Sealing and sending under one lock: requests leave in the order of their counters.
    std::unique_lock sendOrder(sendOrderLock_);
    Result<Prepared> prepared = prepareRequest(request->headers(), path, method, parameters);
    if (prepared.hasError()) {
        sendOrder.unlock();
        const auto why = prepared.error().area<TLEError>();
        if (why == TLEError::deviceKey || why == TLEError::cookie || why == TLEError::transportKey) {
            QL_LOG_INFO("couldn't encrypt request {}: no session", path);
        } else {
            QL_LOG_ERROR("couldn't encrypt request");
        }
        release();
        requestFinished(sequence);
        completion(getFailedResponse(path, std::nullopt), std::nullopt, CallError(prepared.error()));
        return;
    }
    std::weak_ptr<TLEApiServiceImpl> weakSelf = weak_from_this();
    std::shared_ptr<Queue> queue = completionQueue_;
    std::optional<mwhttp::Parameters> body;
    if (prepared.value().body) body = std::move(*prepared.value().body);
    std::optional<std::uint64_t> outerLimit;
    if (request->maximumReplyBytes) outerLimit = sealedBodyLimit(*request->maximumReplyBytes);
    auto shared = std::make_shared<CallCompletion>(std::move(completion));
    const bool sent = request->send(
        "POST", ApiPathEncrypted, body, prepared.value().headers, outerLimit,
        [weakSelf, queue, request, release, path, method, parameters, retried, sequence, shared](
            const std::optional<mwhttp::HTTPURLResponse> &response, const std::optional<mwhttp::ResponseObject> &object,
            const std::optional<mwhttp::Error> &error) {
            queue->async([weakSelf, request, release, path, method, parameters, retried, sequence, shared, response,
                          object, error] {
                auto self = weakSelf.lock();
                // A plain 400 is the service refusing the envelope before doing anything (a counter it did not
                // accept): safe to send again, sealed with fresh counters.
                if (self && !retried && !error && response && response->statusCode == 400 &&
                    response->allHeaderFields.find(EncryptedHeaders) == response->allHeaderFields.end()) {
                    QL_LOG_WARNING("request refused by the service, sending it again with fresh counters");
                    self->requestFinished(sequence);
                    self->startRequest(request, path, method, parameters, std::move(*shared), true);
                    return;
                }
                release();
                const CallCompletion &complete = *shared;
                if (error) {
                    // A transport failure passes on unchanged: no opening, no event.
                    if (self) self->requestFinished(sequence);
                    complete(response, std::nullopt, CallError(*error));
                    return;
                }
                if (!self || !response) {
                    if (self) self->requestFinished(sequence);
                    complete(getFailedResponse(path, response), std::nullopt, CallError(tle(TLEError::decryption)));
                    return;
                }
                Result<Opened> opened =
                    self->decryptResponse(*response, object, request->maximumReplyBytes, request->replyAsText);
                self->requestFinished(sequence);
                if (opened.hasError()) {
                    QL_LOG_ERROR("failed to decrypt response");
                    complete(getFailedResponse(path, response), std::nullopt, CallError(opened.error()));
                    return;
                }
                complete(opened.value().response, opened.value().object, std::nullopt);
            });
        });
    sendOrder.unlock();
    if (!sent) {
        release();
        requestFinished(sequence);
        (*shared)(getFailedResponse(path, std::nullopt), std::nullopt, CallError(tle(TLEError::encryption)));
    }
}

// --- Responses ---

Result<Json> TLEApiServiceImpl::decryptHeaders(const mwhttp::HTTPURLResponse &urlResponse) {
    auto failed = [] {
        QL_LOG_ERROR("failed decrypting headers");
        return tle(TLEError::decryption);
    };
    auto header = urlResponse.allHeaderFields.find(EncryptedHeaders);
    if (header == urlResponse.allHeaderFields.end()) return failed();
    std::optional<Json> sealed = JsonHelpers::jsonObjFrom(header->second);
    if (!sealed) return failed();
    Result<std::string> message = decryptRequestPart(RequestSection::header, *sealed);
    if (message.hasError()) return reportFailed(failed());
    std::optional<Json> headers = JsonHelpers::jsonObjFrom(message.value());
    if (!headers || !std::all_of(headers->begin(), headers->end(), [](const Json &v) { return v.is_string(); })) {
        QL_LOG_ERROR("error deserializing after decryption");
        return reportFailed(tle(TLEError::deserialize));
    }
    return *headers;
}

Result<TLEApiServiceImpl::Opened> TLEApiServiceImpl::decryptResponse(
    const mwhttp::HTTPURLResponse &urlResponse, const std::optional<mwhttp::ResponseObject> &responseObject,
    std::optional<std::uint64_t> maximumBytes, bool asText) {
    Result<Json> headers = decryptHeaders(urlResponse);
    if (headers.hasError()) return reportFailed(headers.error());
    const Json &opened = headers.value();

    if (auto it = opened.find(SetCookie); it != opened.end()) {
        if (setCookie(it->get<std::string>()).hasError()) {
            QL_LOG_ERROR(
                "failed persisting cookie, not stopping TLE, might be handled elsewhere like in login, encryption "
                "module might not be initialized");
        }
    }
    Opened out;
    out.response.url = urlResponse.url;
    if (auto it = opened.find(Path); it != opened.end() && parsesAsURL(it->get<std::string>())) {
        out.response.url = it->get<std::string>();
    }
    out.response.statusCode = urlResponse.statusCode;
    if (auto it = opened.find(Status); it != opened.end()) {
        std::optional<long> status = statusFrom(it->get<std::string>());
        if (!status) {
            QL_LOG_ERROR("failed decrypting headers");
            return reportFailed(tle(TLEError::decryption));
        }
        out.response.statusCode = *status;
    }
    for (const auto &[name, value] : opened.items()) out.response.allHeaderFields[name] = value.get<std::string>();

    const nlohmann::json *sealedBody = responseObject ? std::get_if<nlohmann::json>(&*responseObject) : nullptr;
    if (sealedBody == nullptr || !sealedBody->is_object()) return out;
    // The two texts are opened where they lie in the parsed body: a long reply is not copied for it.
    auto member = [&](const char *name) -> const std::string * {
        auto it = sealedBody->find(name);
        return it != sealedBody->end() && it->is_string() ? &it->get_ref<const std::string &>() : nullptr;
    };
    const std::string *ciphertext = sealedBody->contains(CipherText) ? member(CipherText) : member("data");
    const std::string *nonce = member(Nonce);
    Result<std::string> message = ciphertext && nonce ? openPart(RequestSection::body, *ciphertext, *nonce)
                                                      : Result<std::string>(reportFailed(tle(TLEError::decryption)));
    if (message.hasError()) {
        QL_LOG_ERROR("failed decrypting response body");
        return reportFailed(message.error());
    }
    if (message.value().empty()) return out;
    // A body longer than the call takes is refused before it is decoded or read: a reply is bounded by what a
    // legitimate one of the call's limits can hold, not by what the server chose to send.
    if (maximumBytes && message.value().size() / 4 * 3 > *maximumBytes + 2) {
        QL_LOG_ERROR("response body of about {} bytes is longer than the {} this call takes",
                     message.value().size() / 4 * 3, *maximumBytes);
        return SharedError::apiError(ApiError::other);
    }
    std::optional<std::string> decoded = decodeBase64Strict(message.value());
    if (!decoded) {
        QL_LOG_ERROR("failed decoding after decrypting response");
        return reportFailed(tle(TLEError::deserialize));
    }
    std::string &text = *decoded;
    if (maximumBytes && text.size() > *maximumBytes) {
        QL_LOG_ERROR("response body of {} bytes is longer than the {} this call takes", text.size(), *maximumBytes);
        return SharedError::apiError(ApiError::other);
    }
    if (asText) {
        out.object = mwhttp::ResponseObject(std::move(text));
        return out;
    }
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
    if (std::optional<Json> value = JsonHelpers::jsonObjFrom(bytes)) {
        out.object = mwhttp::ResponseObject(nlohmann::json(*value));
        return out;
    }
    if (utf8::isValid(text)) {
        out.object = mwhttp::ResponseObject(std::move(text));
        return out;
    }
    QL_LOG_ERROR("failed deserializing after decrypting response");
    return reportFailed(tle(TLEError::deserialize));
}

Result<Unit> TLEApiServiceImpl::setCookie(const std::string &cookie) {
    std::shared_ptr<InternalAccountInfoService> info = services().accountInfo;
    {
        std::lock_guard lock(cacheLock_);
        if (cookie_ && *cookie_ == cookie) return Unit{};
        if (!info) return tle(TLEError::uninitializedAccountInfoService);
        cookie_.emplace(cookie);
    }
    return info->persistCookie(cookie);
}

mwhttp::HTTPURLResponse TLEApiServiceImpl::getFailedResponse(
    const std::string &path, const std::optional<mwhttp::HTTPURLResponse> &urlResponse) {
    mwhttp::HTTPURLResponse out;
    out.url = parsesAsURL(path) ? path : "/invalidpath";
    out.statusCode = urlResponse ? urlResponse->statusCode : kNoResponseStatus;
    return out;
}

}  // namespace hearthcore
