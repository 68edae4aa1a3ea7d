#include "Hearthcore/Core/WebService/ApiRequest.h"

#include "Hearthcore/Core/Foundation/Log.h"
#include "MWHTTP/Serialization.h"

namespace hearthcore {

ApiRequest::ApiRequest(std::shared_ptr<mwhttp::MWHTTPSessionManager> session, bool json)
    : session_(std::move(session)),
      serializer_(
          json ? std::shared_ptr<mwhttp::MWURLRequestSerialization>(mwhttp::MWJSONRequestSerializer::serializer())
               : std::shared_ptr<mwhttp::MWURLRequestSerialization>(mwhttp::MWHTTPRequestSerializer::serializer())) {}

std::shared_ptr<ApiRequest> ApiRequest::over(const std::shared_ptr<mwhttp::MWHTTPSessionManager> &manager) {
    auto request = std::make_shared<ApiRequest>(manager, true);
    request->headers_ = manager->SessionHeaderFields();
    request->serializer_ = manager->parameterSerializer();
    request->ownsSession = true;
    return request;
}

void ApiRequest::setValueForSessionHeaderField(const std::optional<std::string> &value, const std::string &field) {
    headers_.erase(field);
    if (value) headers_.emplace(field, *value);
}

bool ApiRequest::send(const std::string &method, const std::string &path,
                      const std::optional<mwhttp::Parameters> &parameters,
                      const std::optional<mwhttp::HeaderFields> &headers,
                      std::optional<std::uint64_t> maximumResponseSize, mwhttp::TaskCompletion completion) const {
    if (!session_ || !serializer_) return false;
    std::optional<mwhttp::Error> error;
    std::optional<mwhttp::URLRequest> request = serializer_->requestWithURL(
        session_->requestURLWithPath(path), method, parameters, headers ? *headers : headers_, error);
    if (error || !request) {
        QL_LOG_ERROR("{} {}: the request cannot be made: {}", method, path, error ? error->description() : "");
        return false;
    }
    request->maximumResponseSize = maximumResponseSize;
    return session_->performRequest(*request, std::move(completion)) != nullptr;
}

}  // namespace hearthcore
