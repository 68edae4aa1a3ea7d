// The engagement, browser and token endpoints.
#include "Core/WebService/ApiClientServiceImpl.h"

namespace hearthcore {

namespace {
template <class T>
Future<T> notYet() {
    return Future<T>::failed(SharedError::apiError(ApiError::other));
}
}  // namespace

Future<Json> ApiClientServiceImpl::getAchievements() {
    return notYet<Json>();
}
Future<Unit> ApiClientServiceImpl::postAchievementObtained(const std::string &) {
    return notYet<Unit>();
}
Future<Unit> ApiClientServiceImpl::postAchievementRevealed(const std::string &) {
    return notYet<Unit>();
}
Future<bool> ApiClientServiceImpl::submitFeedback(const std::string &) {
    return notYet<bool>();
}
Future<bool> ApiClientServiceImpl::submitFeedbackUnauthenticated(const std::string &) {
    return notYet<bool>();
}
Future<Json> ApiClientServiceImpl::getExceptions() {
    return notYet<Json>();
}
Future<Unit> ApiClientServiceImpl::addException(const std::string &, const Json &, const std::optional<std::string> &) {
    return notYet<Unit>();
}
Future<Json> ApiClientServiceImpl::getWeights() {
    return notYet<Json>();
}
Future<Json> ApiClientServiceImpl::getKeyPair(const std::string &) {
    return notYet<Json>();
}
Future<Unit> ApiClientServiceImpl::browserRegister(const std::string &) {
    return notYet<Unit>();
}
Future<Unit> ApiClientServiceImpl::postEvent(const Json &) {
    return notYet<Unit>();
}
Future<Unit> ApiClientServiceImpl::postUnauthenticatedEvent(const Json &) {
    return notYet<Unit>();
}
Future<Unit> ApiClientServiceImpl::postOrvenelEvent(const Json &, bool) {
    return notYet<Unit>();
}
Future<Unit> ApiClientServiceImpl::sendDownloadABrom() {
    return notYet<Unit>();
}
Future<SecretText> ApiClientServiceImpl::getLoginToken() {
    return notYet<SecretText>();
}

}  // namespace hearthcore
