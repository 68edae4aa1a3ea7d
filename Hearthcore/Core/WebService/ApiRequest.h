// One call of the API client over a session manager that the calls of an account share: the manager keeps the
// connections (and their TLS sessions) open between calls, so it is never changed by a call. What belongs to one
// call travels with it: its own header fields, the serializer of its parameters, the largest reply body it
// accepts and whether its reply is to be read as JSON by the transport or handed on as text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Hearthcore/Core/Foundation/Export.h"
#include "MWHTTP/MWHTTPSessionManager.h"

namespace hearthcore {

class HEARTHCORE_EXPORT ApiRequest {
public:
    // `json`: the parameters as a JSON body (else as a query or a form body).
    ApiRequest(std::shared_ptr<mwhttp::MWHTTPSessionManager> session, bool json);
    // A request over `manager` with the manager's own session headers and parameter serializer.
    static std::shared_ptr<ApiRequest> over(const std::shared_ptr<mwhttp::MWHTTPSessionManager> &manager);

    // Sets the call's header; none removes it.
    void setValueForSessionHeaderField(const std::optional<std::string> &value, const std::string &field);
    const mwhttp::HeaderFields &headers() const { return headers_; }
    const std::shared_ptr<mwhttp::MWHTTPSessionManager> &session() const { return session_; }

    // The largest body of the real reply, in bytes; none: the session's limit. Checked before anything is parsed.
    std::optional<std::uint64_t> maximumReplyBytes;
    // The real reply handed on as its text, for a reader of its own; else read as JSON.
    bool replyAsText = false;
    // The session is this call's alone and is invalidated when the call has completed.
    bool ownsSession = false;

    // Sends `parameters` with `headers` (the call's own when none) to the path under the session's base URL,
    // accepting a body of at most `maximumResponseSize` bytes (none: the session's limit). False, and the
    // completion is not called, when the request cannot be made.
    bool send(const std::string &method, const std::string &path, const std::optional<mwhttp::Parameters> &parameters,
              const std::optional<mwhttp::HeaderFields> &headers, std::optional<std::uint64_t> maximumResponseSize,
              mwhttp::TaskCompletion completion) const;

private:
    std::shared_ptr<mwhttp::MWHTTPSessionManager> session_;
    mwhttp::HeaderFields headers_;
    std::shared_ptr<mwhttp::MWURLRequestSerialization> serializer_;
};

using ApiRequestPtr = std::shared_ptr<ApiRequest>;

}  // namespace hearthcore
