// What the endpoint files of the API client share: reading a response object and writing a bounded excerpt of
// it to the log.
#pragma once

#include <optional>
#include <string>

#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/Foundation/SharedError.h"
#include "Hearthcore/Core/WebService/TLEApiService.h"
#include "MWHTTP/Types.h"

namespace hearthcore::apiclient {

inline SharedError api(ApiError e) {
    return SharedError::apiError(e);
}

// The JSON value of a response object, when it is one.
inline const nlohmann::json *jsonOf(const std::optional<mwhttp::ResponseObject> &object) {
    return object ? std::get_if<nlohmann::json>(&*object) : nullptr;
}

// At most 512 characters of a reply for a log line: a reply may be large, and the log is no place for it whole.
inline std::string excerpt(const std::optional<mwhttp::ResponseObject> &object) {
    std::string text = mwhttp::describe(object);
    if (text.size() > 512) text = text.substr(0, 512) + "...";
    return text;
}

inline std::string describeError(const std::optional<CallError> &error) {
    if (!error) return "nil";
    if (const auto *transport = std::get_if<mwhttp::Error>(&*error)) return transport->description();
    const SharedError &shared = std::get<SharedError>(*error);
    return shared.toDescriptiveString().value_or(std::string("ErrorType: ") + shared.name());
}

}  // namespace hearthcore::apiclient
