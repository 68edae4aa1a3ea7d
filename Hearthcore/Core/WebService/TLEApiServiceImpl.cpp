#include "Hearthcore/Core/WebService/TLEApiServiceImpl.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <limits>

#include "Hearthcore/Core/Foundation/Base64.h"
#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Utf8.h"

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

// The sent counter of the core's counters text, {"rec_nonces":[…],"sent_nonce":N}.
std::optional<std::int64_t> sentCounterOf(std::string_view counters) {
    constexpr std::string_view kSent = "\"sent_nonce\":";
    const std::size_t at = counters.find(kSent);
    if (at == std::string_view::npos) return std::nullopt;
    std::int64_t counter = 0;
    const char *begin = counters.data() + at + kSent.size();
    const auto [end, error] = std::from_chars(begin, counters.data() + counters.size(), counter);
    if (error != std::errc() || end == begin) return std::nullopt;
    return counter;
}

std::int64_t plusSaturated(std::int64_t a, std::int64_t b) {
    return a > std::numeric_limits<std::int64_t>::max() - b ? std::numeric_limits<std::int64_t>::max() : a + b;
}

// The room the Base64 of a part's box takes when its text needs an escape every eighth character at most (the
// core asks for more room when it needs it).
std::size_t sealedTextRoom(std::size_t textSize) {
    return (crypto_secretbox_MACBYTES + textSize + textSize / 8 + 96 + 2) / 3 * 4;
}

constexpr std::string_view kNonceEnd = R"(","nonce":""})";

// The nonce's standard Base64 (24 bytes: 32 characters, no padding).
void appendBase64(std::string &out, const EncryptionService::TransportNonce &nonce) {
    base64::encodeAppend(out, nonce.data(), nonce.size());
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
    std::string out;
    if (!base64::decode(text, out)) return std::nullopt;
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
    : completionQueue_(std::move(completionQueue)), nonceWriter_(SerialQueue::create("tle-counters")) {}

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
    const std::optional<std::int64_t> storedSent = stored ? sentCounterOf(*stored) : std::nullopt;
    // The counters received after the state was stored, from the record of them, under the same key.
    if (state && storedSent && state->value(KeyId, std::string()) == id && info) {
        std::optional<std::string> receipts = info->getReceivedTransportNonces();
        std::optional<Json> received = receipts ? JsonHelpers::jsonObjFrom(*receipts) : std::nullopt;
        const auto list = [](const Json &j) -> const Json * {
            auto it = j.find("rec_nonces");
            return it != j.end() && it->is_array() ? &*it : nullptr;
        };
        if (received && received->value(KeyId, std::string()) == id && list(*received) && list(*state)) {
            Json merged = *list(*state);
            for (const Json &n : *list(*received))
                if (n.is_number_integer() && std::find(merged.begin(), merged.end(), n) == merged.end())
                    merged.push_back(n);
            (*state)["rec_nonces"] = std::move(merged);
            stored = state->dump();
        }
    }
    // Whatever the core held belonged to another key (or to nothing): start from a fresh state, then take the
    // stored one over when it was made under this key.
    core->initializeTransportNonces(std::string());
    ++keyEpoch_;
    if (state && storedSent && state->value(KeyId, std::string()) == id) {
        core->initializeTransportNonces(*stored);
        counters_ = *stored;
        // Every counter up to the stored one may have left: the first seal reserves the block above it.
        sentNonce_ = reserved_ = reserving_ = *storedSent;
    } else {
        // A fresh state, stored with the key's first block before any of its counters leaves.
        counters_ = R"({"rec_nonces":[0],"sent_nonce":0})";
        sentNonce_ = reserved_ = 0;
        reserving_ = kReservedCounters;
        ++changes_;
        scheduleWriterLocked();
    }
    loadedForKeyId_ = id;
    loadedForKey_.emplace(transportKey);
}

bool TLEApiServiceImpl::reservedLocked(const SecretText &key, int needed) {
    loadNoncesLocked(key.str());
    if (!loadedForKeyId_) return true;  // no core: the seal fails on its own
    const std::int64_t need = plusSaturated(sentNonce_, needed);
    if (reserving_ < plusSaturated(need, kReservedCounters / 2)) {
        reserving_ = plusSaturated(std::max(reserving_, need), kReservedCounters);
        scheduleWriterLocked();
    }
    return need <= reserved_;
}

void TLEApiServiceImpl::coverSealedLocked(std::unique_lock<std::mutex> &lock) {
    const std::uint64_t epoch = keyEpoch_;
    while (sentNonce_ > reserved_ && keyEpoch_ == epoch) {
        if (reserving_ < sentNonce_) {
            reserving_ = plusSaturated(sentNonce_, kReservedCounters);
            scheduleWriterLocked();
        }
        stored_.wait(lock);
    }
}

void TLEApiServiceImpl::tookCountersLocked(bool opened) {
    if (std::optional<std::int64_t> sent = sentCounterOf(counters_)) sentNonce_ = *sent;
    if (!opened) return;
    ++changes_;
    scheduleWriterLocked();
}

std::optional<std::string> TLEApiServiceImpl::storedTextLocked(std::int64_t reservation) const {
    // {"rec_nonces":[…],"sent_nonce":N} becomes {"rec_nonces":[…],"sent_nonce":R,"transport_key_id":"…"}, R being
    // the block reserved, with the identifier of the key the core's state was loaded for.
    if (!loadedForKeyId_) return std::nullopt;
    std::optional<Json> state = JsonHelpers::jsonObjFrom(counters_);
    if (!state || !state->is_object()) return std::nullopt;
    (*state)["sent_nonce"] = reservation;
    (*state)[KeyId] = *loadedForKeyId_;
    return state->dump();
}

void TLEApiServiceImpl::scheduleWriterLocked() {
    if (writerBusy_) return;  // the writer at work looks again before it ends
    writerBusy_ = true;
    std::weak_ptr<TLEApiServiceImpl> weak = weak_from_this();
    nonceWriter_->async([weak] {
        if (auto self = weak.lock()) self->writeCounters();
    });
}

void TLEApiServiceImpl::writeCounters() {
    std::unique_lock lock(nonceLock_);
    for (;;) {
        if (reserving_ <= reserved_ && changes_ <= storedChanges_) {
            writerBusy_ = false;
            return;
        }
        const std::uint64_t epoch = keyEpoch_;
        const std::uint64_t changes = changes_;
        const bool reservationDue = reserving_ > reserved_;
        const std::int64_t reservation = std::max(reserving_, reserved_);
        const std::optional<std::string> text = storedTextLocked(reservation);
        lock.unlock();
        // Best effort, as every store of the counters: a store that cannot be written now leaves the core's state
        // the authority for this run. Received counters alone go to their record, the whole state (a new block)
        // to the account information.
        bool recorded = false;
        if (text) {
            if (std::shared_ptr<InternalAccountInfoService> info = services().accountInfo) {
                recorded = !reservationDue && info->recordsReceivedTransportNonces() &&
                           info->persistReceivedTransportNonces(*text).isSuccess();
                if (!recorded && info->persistTransportNonces(*text).hasError())
                    QL_LOG_WARNING("couldn't store the transport counters");
            }
        }
        lock.lock();
        if (recorded && !receiptsSyncDue_) {
            // The record outlives the program as it is; on the disk a moment later, past the replies of this burst.
            receiptsSyncDue_ = true;
            std::weak_ptr<TLEApiServiceImpl> weak = weak_from_this();
            nonceWriter_->asyncLater(kReceiptsSyncSeconds, [weak] {
                auto self = weak.lock();
                if (!self) return;
                {
                    std::lock_guard syncLock(self->nonceLock_);
                    self->receiptsSyncDue_ = false;
                }
                if (auto info = self->services().accountInfo) info->syncReceivedTransportNonces();
            });
        }
        if (epoch == keyEpoch_) reserved_ = std::max(reserved_, reservation);
        storedChanges_ = std::max(storedChanges_, changes);
        std::vector<std::function<void()>> ready;
        while (!awaitingStore_.empty() && awaitingStore_.front().first <= storedChanges_) {
            ready.push_back(std::move(awaitingStore_.front().second));
            awaitingStore_.pop_front();
        }
        stored_.notify_all();
        if (!ready.empty()) {
            lock.unlock();
            for (auto &task : ready) completionQueue_->async(std::move(task));
            lock.lock();
        }
    }
}

void TLEApiServiceImpl::afterCountersStored(std::function<void()> task) {
    std::unique_lock lock(nonceLock_);
    if (storedChanges_ >= changes_) {
        lock.unlock();
        task();
        return;
    }
    awaitingStore_.emplace_back(changes_, std::move(task));
    scheduleWriterLocked();
}

void TLEApiServiceImpl::storeCountersNow() {
    std::unique_lock lock(nonceLock_);
    const std::uint64_t epoch = keyEpoch_;
    const std::uint64_t changes = changes_;
    const std::int64_t reservation = reserving_;
    const auto done = [&] { return storedChanges_ >= changes && (reserved_ >= reservation || keyEpoch_ != epoch); };
    if (done()) return;
    scheduleWriterLocked();
    stored_.wait(lock, done);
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
    tookCountersLocked(false);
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

Result<TLEApiServiceImpl::SealedPart> TLEApiServiceImpl::sealPart(RequestSection section, const Json &part) {
    std::shared_ptr<EncryptionService> core = services().encryption;
    if (!core) return reportFailed(tle(TLEError::uninitializedEncryptionService));
    std::optional<SecretText> key = transportKeySecret();
    if (!key) return reportFailed(tle(TLEError::transportKey));
    std::unique_lock lock(nonceLock_);
    while (!reservedLocked(*key, 1)) stored_.wait(lock);
    struct Release {
        TLEApiServiceImpl &self;
        ~Release() { self.releaseBodyTextLocked(); }
    } release{*this};
    if (!writeBodyTextLocked(part)) {
        QL_LOG_ERROR("error encrypting request section {}", sectionName(section));
        return reportFailed(tle(TLEError::encryption));
    }
    SealedPart out;
    EncryptionService::TransportNonce nonce{};
    Result<Unit> sealed = sealTextLocked(*core, *key, section, bodyText_, out.ciphertext, nonce);
    if (sealed.hasError()) return sealed.error();
    releaseBodyTextLocked();
    coverSealedLocked(lock);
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
    counters_ = std::move(opened.value().newNonces);
    tookCountersLocked(true);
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
    // Both parts are sealed under one hold of the counters, within a block stored before either is sealed. The
    // call's texts are copied into buffers kept from one call to the next.
    std::unique_lock lock(nonceLock_);
    struct WipeTexts {
        TLEApiServiceImpl &self;
        ~WipeTexts() {
            // The header block holds the session cookie, and the body may hold secrets: wiped once sealed, or once
            // sealing failed.
            wipe(self.headerText_);
            self.releaseBodyTextLocked();
        }
    } wipeTexts{*this};
    std::shared_ptr<EncryptionService> core;
    // The call's values are read again after a wait for the next block: another call may have used the rooms.
    for (;;) {
        // Without a device or a session (no account is logged in yet) nothing can be sealed: an answer, not a fault.
        if (!cachedInto(deviceId_, &InternalAccountInfoService::getDeviceId, callDeviceId_)) {
            QL_LOG_INFO("deviceId uninitialized");
            return reportFailed(tle(TLEError::deviceKey));
        }
        if (!cachedInto(cookie_, &InternalAccountInfoService::getCookie, callCookie_)) {
            QL_LOG_INFO("cookie uninitialized");
            return reportFailed(tle(TLEError::cookie));
        }
        core = services().encryption;
        if (!core) return reportFailed(tle(TLEError::uninitializedEncryptionService));
        if (!cachedInto(transportKey_, &InternalAccountInfoService::getTransportKey, callKey_))
            return reportFailed(tle(TLEError::transportKey));
        if (reservedLocked(callKey_, parameters ? 2 : 1)) break;
        stored_.wait(lock);
    }
    const SecretText &key = callKey_;
    std::optional<std::string_view> headerText;
    if (writeHeaderBlock(callHeaders, {{{URI, &path}, {Method, &method}, {Cookie, &callCookie_.str()}}}, headerText_)) {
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
    wipe(headerText_);
    releaseBodyTextLocked();
    coverSealedLocked(lock);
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
    // Replies opened and not handed on yet: their counters are stored here, the writer being gone with the service.
    std::deque<std::pair<std::uint64_t, std::function<void()>>> awaiting;
    std::optional<std::string> text;
    {
        std::lock_guard lock(nonceLock_);
        awaiting.swap(awaitingStore_);
        if (changes_ > storedChanges_ || reserving_ > reserved_)
            text = storedTextLocked(std::max(reserving_, reserved_));
    }
    if (std::shared_ptr<InternalAccountInfoService> info = services().accountInfo) {
        if (text) (void)info->persistTransportNonces(*text);
        info->syncReceivedTransportNonces();
    }
    for (auto &[changes, task] : awaiting) completionQueue_->async(std::move(task));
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
                auto opened = std::make_shared<Result<Opened>>(
                    self->decryptResponse(*response, object, request->maximumReplyBytes, request->replyAsText));
                self->requestFinished(sequence);
                // The reply reaches the caller once the counters it used are stored: a reply acted on is refused
                // when it comes again, after a restart too.
                self->afterCountersStored([shared, opened, path, response] {
                    const CallCompletion &finish = *shared;
                    if (opened->hasError()) {
                        QL_LOG_ERROR("failed to decrypt response");
                        finish(getFailedResponse(path, response), std::nullopt, CallError(opened->error()));
                        return;
                    }
                    finish(opened->value().response, opened->value().object, std::nullopt);
                });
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
