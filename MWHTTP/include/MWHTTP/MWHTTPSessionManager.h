// The manager the rest of the system uses: a base URL, session headers, two request serializers and the verbs.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "MWHTTP/Export.h"
#include "MWHTTP/MWURLSessionManager.h"

namespace mwhttp {

class MWHTTP_EXPORT MWHTTPSessionManager : public MWURLSessionManager {
public:
    static std::shared_ptr<MWHTTPSessionManager> sessionManager();
    static std::shared_ptr<MWHTTPSessionManager> create(
        const std::optional<std::string> &baseURL = std::nullopt,
        const std::optional<URLSessionConfiguration> &configuration = std::nullopt);

    const std::optional<std::string> &baseURL() const { return baseURL_; }
    HeaderFields &SessionHeaderFields() { return SessionHeaderFields_; }
    const HeaderFields &SessionHeaderFields() const { return SessionHeaderFields_; }
    void setSessionHeaderFields(HeaderFields fields) { SessionHeaderFields_ = std::move(fields); }
    const std::shared_ptr<MWURLRequestSerialization> &parameterSerializer() const { return parameterSerializer_; }
    void setParameterSerializer(std::shared_ptr<MWURLRequestSerialization> serializer) {
        parameterSerializer_ = std::move(serializer);
    }
    const std::shared_ptr<MWURLRequestSerialization> &bodySerializer() const { return bodySerializer_; }
    void setBodySerializer(std::shared_ptr<MWURLRequestSerialization> serializer) {
        bodySerializer_ = std::move(serializer);
    }

    // Sets the session header; none removes it.
    void setValueForSessionHeaderField(const std::optional<std::string> &value, const std::string &field);
    // "Authorization: Basic <Base64 of user:password>".
    void authorizeRequestsWithUsername(const std::string &username, const std::string &password);

    std::shared_ptr<URLSessionDataTask> GET(const std::string &path, const std::optional<Parameters> &parameters,
                                            TaskCompletion completion);
    std::shared_ptr<URLSessionDataTask> GET(const std::string &path, const std::optional<Parameters> &parameters,
                                            const std::optional<HeaderFields> &headers, TaskCompletion completion);
    std::shared_ptr<URLSessionDataTask> POST(const std::string &path, const std::optional<Parameters> &parameters,
                                             TaskCompletion completion);
    std::shared_ptr<URLSessionDataTask> POSTBody(const std::string &path, const std::optional<Parameters> &body,
                                                 TaskCompletion completion);
    std::shared_ptr<URLSessionDataTask> POST(const std::string &path, const std::optional<Parameters> &parameters,
                                             const std::optional<HeaderFields> &headers,
                                             const std::shared_ptr<MWURLRequestSerialization> &serializer,
                                             TaskCompletion completion);

    // Makes the task, starts it and returns it.
    std::shared_ptr<URLSessionDataTask> performRequest(const URLRequest &request, TaskCompletion completion);
    // The base URL and the path with exactly one "/" between them; the path alone without a base URL.
    std::string requestURLWithPath(const std::string &path) const;

protected:
    MWHTTPSessionManager(const std::optional<std::string> &baseURL,
                         const std::optional<URLSessionConfiguration> &configuration);

private:
    std::shared_ptr<URLSessionDataTask> send(const std::string &method, const std::string &path,
                                             const std::optional<Parameters> &parameters,
                                             const std::optional<HeaderFields> &headers,
                                             const std::shared_ptr<MWURLRequestSerialization> &serializer,
                                             TaskCompletion completion);

    std::optional<std::string> baseURL_;
    HeaderFields SessionHeaderFields_;
    std::shared_ptr<MWURLRequestSerialization> parameterSerializer_;
    std::shared_ptr<MWURLRequestSerialization> bodySerializer_;
};

}  // namespace mwhttp
