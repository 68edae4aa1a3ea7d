// The secret-message endpoint and the public suffix list downloads.
#include "Core/WebService/ApiClientServiceImpl.h"

namespace hearthcore {

namespace {
template <class T>
Future<T> notYet() {
    return Future<T>::failed(SharedError::apiError(ApiError::other));
}
}  // namespace

Future<std::string> ApiClientServiceImpl::postSecretMessage(const std::string &, const Json &, bool) {
    return notYet<std::string>();
}
Future<Date> ApiClientServiceImpl::getPublicSuffixListLastModified() {
    return notYet<Date>();
}
Future<std::vector<uint8_t>> ApiClientServiceImpl::getPublicSuffixList() {
    return notYet<std::vector<uint8_t>>();
}

}  // namespace hearthcore
