// The transport-layer encryption envelope around every authenticated call: the web service sees only POSTs to
// "/encrypted" whose real path, method, cookie and headers travel sealed in one header and whose body travels
// sealed, and answers with a sealed header block and a sealed body.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "Hearthcore/Core/Encryption/EncryptionService.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/WebService/AccountInfoService.h"
#include "Hearthcore/Core/WebService/ApiRequest.h"
#include "Hearthcore/Core/WebService/HealthMonitorService.h"
#include "MWHTTP/MWHTTPSessionManager.h"

namespace hearthcore {

// What a call can fail with: the transport's own error, passed on unchanged, or one of ours.
using CallError = std::variant<mwhttp::Error, SharedError>;

// The SharedError of a call error, when it is one.
HEARTHCORE_EXPORT const SharedError *sharedErrorOf(const std::optional<CallError> &error);

using CallCompletion = std::function<void(const std::optional<mwhttp::HTTPURLResponse> &response,
                                          const std::optional<mwhttp::ResponseObject> &responseObject,
                                          const std::optional<CallError> &error)>;

class HEARTHCORE_EXPORT TLEApiService {
public:
    virtual ~TLEApiService();

    // Binds the envelope to a session. Texts given as none are read from the account information when needed.
    // The health monitor is not kept alive by the envelope (it reaches the web service through the client that
    // owns the envelope); failures are reported to it while its owners hold it.
    virtual void initialize(std::shared_ptr<EncryptionService> encryptionService,
                            std::shared_ptr<InternalAccountInfoService> accountInfoService,
                            std::shared_ptr<HealthMonitorService> healthMonitoringService,
                            const std::optional<std::string> &transportKey, const std::optional<std::string> &deviceId,
                            const std::optional<std::string> &cookie) = 0;
    // Forgets the cached session values.
    virtual void wipeTLE() = 0;
    // Sends the call sealed. The completion runs exactly once: at once on the caller's thread when the call
    // cannot be sealed, otherwise on the completion queue when the exchange has ended.
    virtual void postEncrypted(const std::shared_ptr<mwhttp::MWHTTPSessionManager> &manager, const std::string &path,
                               const std::optional<Json> &parameters, CallCompletion completion) = 0;
    virtual void getEncrypted(const std::shared_ptr<mwhttp::MWHTTPSessionManager> &manager, const std::string &path,
                              const std::optional<Json> &parameters, CallCompletion completion) = 0;
    // The same for a call over a shared session: the call's own headers are sealed, the session is left as it
    // is, the reply's real body is refused beyond the call's limit before it is read, and handed on as text
    // when the call reads it itself.
    virtual void postEncrypted(const ApiRequestPtr &request, const std::string &path,
                               const std::optional<Json> &parameters, CallCompletion completion) = 0;
    virtual void getEncrypted(const ApiRequestPtr &request, const std::string &path,
                              const std::optional<Json> &parameters, CallCompletion completion) = 0;
};

}  // namespace hearthcore
