// The envelope over MWHTTP and the crypto core's transport functions.
//
// The crypto core's nonce state is the authority on which counters were used. The envelope loads it from the
// account information once (the first time it needs it, or when it is bound to the key the stored state belongs
// to) and stores it again, never reloading it after a pause: a copy read later could only be the same or older. The
// stored state carries a fingerprint of its transport key, so a state is only ever loaded for the key it was used
// with.
//
// What is stored is written by a writer queue of the envelope's own, outside the lock the seals and opens hold:
// - The sent counter is stored in blocks: the stored state names a counter that the counters sealed never pass, so
//   a restart goes on above every counter that may have left, and the next block is stored once per
//   kReservedCounters counters (asked for while half of the block is left, so that a seal seldom waits for it).
// - The received counters are stored after every opened reply, before the reply reaches its caller, so that a
//   reply acted on is refused when it comes again after a restart. One write covers every reply opened while the
//   write before it was under way. Where the account information keeps a record of them apart (a small file), a
//   reply waits only for that record's write, which outlives the program at once and is synced to the disk a
//   moment later (kReceiptsSyncSeconds) off the replies' way; otherwise it waits for the whole state's write.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/WebService/SecretText.h"
#include "Hearthcore/Core/WebService/TLEApiService.h"

namespace hearthcore {

class HEARTHCORE_EXPORT TLEApiServiceImpl final : public TLEApiService,
                                                  public std::enable_shared_from_this<TLEApiServiceImpl> {
public:
    // Requests still held back when the service goes fail with an encryption error.
    ~TLEApiServiceImpl() override;

    static constexpr const char *ApiPathEncrypted = "/encrypted";
    static constexpr const char *CipherText = "ciphertext";
    static constexpr const char *DeviceID = "device-id";
    static constexpr const char *EncryptedHeaders = "encrypted-headers";
    static constexpr const char *Message = "message";
    static constexpr const char *Method = "method";
    static constexpr const char *NewNonces = "new_nonces";
    static constexpr const char *Nonce = "nonce";
    static constexpr const char *Status = "status";
    static constexpr const char *URI = "uri";
    static constexpr const char *Path = "path";
    static constexpr const char *Cookie = "Quenlock-Cookie";
    static constexpr const char *SetCookie = "Set-Quenlock-Cookie";
    // The member of the stored nonce state naming its key (the crypto core reads past it).
    static constexpr const char *KeyId = "transport_key_id";
    // The status of the failed response of a call that got no HTTP response.
    static constexpr long kNoResponseStatus = 601;

    // Completions of finished exchanges run on `completionQueue` (the main queue in the programs).
    static std::shared_ptr<TLEApiServiceImpl> create(std::shared_ptr<Queue> completionQueue = Queue::main());

    void initialize(std::shared_ptr<EncryptionService> encryptionService,
                    std::shared_ptr<InternalAccountInfoService> accountInfoService,
                    std::shared_ptr<HealthMonitorService> healthMonitoringService,
                    const std::optional<std::string> &transportKey, const std::optional<std::string> &deviceId,
                    const std::optional<std::string> &cookie) override;
    void wipeTLE() override;
    void postEncrypted(const std::shared_ptr<mwhttp::MWHTTPSessionManager> &manager, const std::string &path,
                       const std::optional<Json> &parameters, CallCompletion completion) override;
    void getEncrypted(const std::shared_ptr<mwhttp::MWHTTPSessionManager> &manager, const std::string &path,
                      const std::optional<Json> &parameters, CallCompletion completion) override;
    void postEncrypted(const ApiRequestPtr &request, const std::string &path, const std::optional<Json> &parameters,
                       CallCompletion completion) override;
    void getEncrypted(const ApiRequestPtr &request, const std::string &path, const std::optional<Json> &parameters,
                      CallCompletion completion) override;

    // The pieces of a call, open for tests and the benchmark.
    struct Prepared {
        mwhttp::HeaderFields headers;  // the clear headers of the outer request
        std::optional<Json> body;
    };
    // Seals the header block (the call's headers with the path, method and cookie) into the outer headers and the
    // parameters into the body.
    Result<Prepared> prepareRequest(const mwhttp::HeaderFields &callHeaders, const std::string &path,
                                    const std::string &method, const std::optional<Json> &parameters);
    // The same with the manager's session headers, which the outer headers then replace.
    Result<Prepared> prepareRequest(mwhttp::MWHTTPSessionManager &manager, const std::string &path,
                                    const std::string &method, const std::optional<Json> &parameters);
    // The largest outer body that can carry a real body of `replyBytes` bytes.
    static std::uint64_t sealedBodyLimit(std::uint64_t replyBytes);
    struct Opened {
        mwhttp::HTTPURLResponse response;
        std::optional<mwhttp::ResponseObject> object;
    };
    // A real body over `maximumBytes` is refused before it is decoded; with `asText` it is handed on as text.
    Result<Opened> decryptResponse(const mwhttp::HTTPURLResponse &urlResponse,
                                   const std::optional<mwhttp::ResponseObject> &responseObject,
                                   std::optional<std::uint64_t> maximumBytes = std::nullopt, bool asText = false);
    // One part sealed as the object {"ciphertext","nonce"}, and a received object opened to its message.
    Result<Json> encryptRequestPart(RequestSection section, const Json &part);
    Result<std::string> decryptRequestPart(RequestSection section, const Json &sealed);
    // The same with the sealed part's two texts as they travel.
    struct SealedPart {
        std::string ciphertext;
        std::string nonce;
    };
    Result<SealedPart> sealPart(RequestSection section, const Json &part);
    Result<std::string> openPart(RequestSection section, const std::string &ciphertext, const std::string &nonce);

    // The response handed on with an envelope failure: the real path (or "/invalidpath"), the received status or
    // 601, no headers.
    static mwhttp::HTTPURLResponse getFailedResponse(const std::string &path,
                                                     const std::optional<mwhttp::HTTPURLResponse> &urlResponse);

    std::optional<std::string> getDeviceId();
    std::optional<std::string> getCookie();
    std::optional<std::string> getTransportKey();

    // How many sent counters one stored block reserves.
    static constexpr std::int64_t kReservedCounters = 128;
    // Returns once the counters of every seal and open made so far are stored (or their write was tried). Not on
    // the completion queue while a call's reply waits there.
    void storeCountersNow();

private:
    explicit TLEApiServiceImpl(std::shared_ptr<Queue> completionQueue);

    // Sends the request now, or holds it until the oldest request still waiting for its reply is recent enough
    // (see kMaxRequestSpread); it is sealed only when it is sent.
    void startRequest(const ApiRequestPtr &request, const std::string &path, const std::string &method,
                      const std::optional<Json> &parameters, CallCompletion completion, bool retried = false);
    // Seals and sends request `sequence`. A request the service refuses with a plain 400 (its envelope, counters
    // included, not accepted: nothing was done) is sealed again with fresh counters and sent once more.
    void sendRequest(std::uint64_t sequence, const ApiRequestPtr &request, const std::string &path,
                     const std::string &method, const std::optional<Json> &parameters, CallCompletion completion,
                     bool retried);
    // Request `sequence` has its reply opened (or failed): held requests that may go now are sent.
    void requestFinished(std::uint64_t sequence);
    Result<Json> decryptHeaders(const mwhttp::HTTPURLResponse &urlResponse);
    Result<Unit> setCookie(const std::string &cookie);
    std::optional<SecretText> transportKeySecret();
    struct Services {
        std::shared_ptr<EncryptionService> encryption;
        std::shared_ptr<InternalAccountInfoService> accountInfo;
        std::shared_ptr<HealthMonitorService> healthMonitor;
    };
    Services services();
    // The cached value, or else the account information's, which is then cached.
    template <class Value>
    std::optional<Value> cached(std::optional<Value> &slot,
                                std::optional<std::string> (InternalAccountInfoService::*read)());
    // The same copied into `into` (whose room is kept); false when there is none.
    template <class Value>
    bool cachedInto(std::optional<Value> &slot, std::optional<std::string> (InternalAccountInfoService::*read)(),
                    Value &into);
    std::optional<SecretText> cookieSecret();
    SharedError reportFailed(SharedError error);

    // Under nonceLock_: brings the core's state to the stored one the first time.
    void loadNoncesLocked(const std::string &transportKey);
    // Under nonceLock_: whether the stored block covers `needed` counters more than the core has sent under `key`
    // (else the caller waits for stored_ and asks again); the next block is asked for while half of this one is
    // left.
    bool reservedLocked(const SecretText &key, int needed);
    // Under nonceLock_: returns once the stored block covers every counter sealed (a core shared with another
    // envelope under the same key can have sealed beyond what this one reserved).
    void coverSealedLocked(std::unique_lock<std::mutex> &lock);
    // Under nonceLock_: the core's counters after a seal or an open; an open's are to be stored.
    void tookCountersLocked(bool opened);
    // Under nonceLock_: the state to store, the sent counter being `reservation`; none before a key is loaded.
    std::optional<std::string> storedTextLocked(std::int64_t reservation) const;
    void scheduleWriterLocked();
    // On the writer queue: stores the latest state until nothing more is due.
    void writeCounters();
    // Runs `task` (on the calling thread when nothing is waiting to be stored, else on the completion queue) once
    // the received counters of every reply opened so far are stored.
    void afterCountersStored(std::function<void()> task);
    // Under nonceLock_: one part's text sealed, the Base64 of its box appended to `box` and its nonce's bytes to
    // `nonce`; the counters it leaves are taken into counters_.
    Result<Unit> sealTextLocked(EncryptionService &core, const SecretText &key, RequestSection section,
                                std::string_view text, std::string &box, EncryptionService::TransportNonce &nonce);
    // Under nonceLock_: the compact text of a body written into bodyText_ (false: it cannot be written), and that
    // text wiped once sealed.
    bool writeBodyTextLocked(const Json &part);
    void releaseBodyTextLocked();

    std::shared_ptr<Queue> completionQueue_;

    std::mutex servicesLock_;
    std::shared_ptr<EncryptionService> encryptionService_;
    std::shared_ptr<InternalAccountInfoService> accountInfoService_;
    // Not owned: the monitor reaches the web service through the client that owns this envelope.
    std::weak_ptr<HealthMonitorService> healthMonitoringService_;

    std::mutex cacheLock_;
    std::optional<SecretText> transportKey_;
    std::optional<std::string> deviceId_;
    std::optional<SecretText> cookie_;

    // Held from a request's first sealing until it is handed to its session, so that requests leave in the order
    // of their counters.
    std::mutex sendOrderLock_;

    // The server seals its replies in the order it serves the requests, and the crypto core opens a reply only
    // while its counter is within 30 of the highest opened. A reply that is slow to come is overtaken by the replies
    // of every request sent meanwhile, so no request is sent while the oldest one without its reply lies this many
    // requests back (two counters each way, with room to spare).
    static constexpr std::uint64_t kMaxRequestSpread = 12;
    std::mutex flightLock_;
    std::uint64_t nextSequence_ = 0;    // under flightLock_
    std::set<std::uint64_t> inFlight_;  // sent, reply not opened yet; under flightLock_
    // Waiting to be sent, in order; called with a sequence to send, or with none to fail (the service is going).
    std::deque<std::function<void(std::optional<std::uint64_t>)>> held_;  // under flightLock_
    std::mutex nonceLock_;
    std::optional<std::string> loadedForKeyId_;  // the key whose state the core holds, once loaded
    std::optional<SecretText> loadedForKey_;     // that key's text
    // The core's counters after the last seal or open ({"rec_nonces":[…],"sent_nonce":N}); the seals write into it,
    // in its room.
    std::string counters_;
    std::int64_t sentNonce_ = 0;  // its sent counter
    std::int64_t reserved_ = 0;   // the sent counter stored (or tried) for the loaded key
    std::int64_t reserving_ = 0;  // the one asked of the writer
    std::uint64_t keyEpoch_ = 0;  // counts the keys loaded: a write for an earlier key reserves nothing now
    std::uint64_t changes_ = 0;   // counts the opens and the loads whose state is to be stored
    std::uint64_t storedChanges_ = 0;
    bool writerBusy_ = false;
    bool receiptsSyncDue_ = false;  // the record's sync is asked for
    static constexpr double kReceiptsSyncSeconds = 0.1;
    std::condition_variable stored_;  // a write ended
    // Completions of opened replies, each with the changes that must be stored first.
    std::deque<std::pair<std::uint64_t, std::function<void()>>> awaitingStore_;
    std::shared_ptr<SerialQueue> nonceWriter_;
    // The plain text of the body being sealed, kept (wiped) from one call to the next up to this size.
    static constexpr std::size_t kKeptBodyText = 128 * 1024;
    SecretString bodyText_;
    // The call's header block, its device id, cookie and transport key while it is sealed, in rooms kept from one
    // call to the next (the block and the secrets wiped).
    std::string headerText_;
    std::string callDeviceId_;
    SecretText callCookie_;
    SecretText callKey_;
};

}  // namespace hearthcore
