#include "MWHTTP/MWURLSessionManager.h"

#include <algorithm>

#include "MWHTTP/src/Session.h"

namespace mwhttp {

// ---- URLSessionDataTask ----

URLSessionDataTask::URLSessionDataTask(unsigned long identifier, URLRequest request,
                                       std::weak_ptr<detail::Session> session)
    : identifier_(identifier), request_(std::move(request)), session_(std::move(session)) {}

std::optional<HTTPURLResponse> URLSessionDataTask::response() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return response_;
}

void URLSessionDataTask::setResponse(HTTPURLResponse response) {
    std::lock_guard<std::mutex> guard(mutex_);
    response_ = std::move(response);
}

int URLSessionDataTask::redirectCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return redirectCount_;
}

void URLSessionDataTask::setRedirectCount(int count) {
    std::lock_guard<std::mutex> guard(mutex_);
    redirectCount_ = count;
}

bool URLSessionDataTask::isCancelled() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return cancelled_;
}

std::string URLSessionDataTask::description() const {
    return "DataTask <" + std::to_string(identifier_) + ">";
}

void URLSessionDataTask::resume() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (resumed_) return;
        resumed_ = true;
    }
    auto session = session_.lock();
    if (!session) return;
    session->resume(shared_from_this());
}

void URLSessionDataTask::cancel() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
    }
    if (auto session = session_.lock()) session->cancel(identifier_);
}

// ---- MWURLSessionManagerTaskDelegate ----

void MWURLSessionManagerTaskDelegate::didReceiveData(const std::uint8_t *bytes, size_t length) {
    if (bytes && length) mutableData.insert(mutableData.end(), bytes, bytes + length);
}

void MWURLSessionManagerTaskDelegate::didCompleteWithError(const std::shared_ptr<URLSessionDataTask> &task,
                                                           const std::optional<Error> &error) {
    auto manager = sessionManager.lock();
    auto log = manager ? manager->logManager() : std::make_shared<MWURLSessionLogManager>();
    log->logVerbose("Task " + task->description() + " did complete");

    std::optional<HTTPURLResponse> response = task->response();
    std::optional<ResponseObject> responseObject;
    if (!error && !mutableData.empty() && manager && manager->responseSerializer()) {
        std::optional<Error> serializationError;
        responseObject =
            manager->responseSerializer()->serializedResponseFromURLResponse(response, mutableData, serializationError);
        if (serializationError) {
            log->logVerbose("JSON Serialization failed: " + serializationError->description());
            auto text = MWHTTPResponseSerializer::serializer();
            std::string mimeType = response ? response->mimeType() : std::string();
            const auto &types = text->MIMETypes();
            if (std::find(types.begin(), types.end(), mimeType) != types.end()) {
                log->logVerbose("Running HTTP Serialization");
                std::optional<Error> textError;
                responseObject = text->serializedResponseFromURLResponse(response, mutableData, textError);
            } else {
                log->logVerbose("No available serializer for MIME type: " + mimeType);
            }
        }
    }

    // The parsed reply is handed over as it is: the block may be copied by an executor, the value never is.
    auto self = shared_from_this();
    auto object = std::make_shared<const std::optional<ResponseObject>>(std::move(responseObject));
    auto block = [self, task, response, object, error, log] {
        if (self->mutableData.empty()) log->logVerbose("No response");
        log->logError(error);
        log->logResponse(response, *object);
        if (self->completion) self->completion(response, *object, error);
    };
    if (manager) {
        manager->deliver(std::move(block));
    } else {
        block();
    }
}

// ---- MWURLSessionManager ----

MWURLSessionManager::MWURLSessionManager(const std::optional<URLSessionConfiguration> &configuration)
    : logManager_(std::make_shared<MWURLSessionLogManager>()),
      sessionConfig_(configuration.value_or(URLSessionConfiguration::defaultSessionConfiguration())) {
    session_ = detail::Session::create(sessionConfig_);
}

std::shared_ptr<MWURLSessionManager> MWURLSessionManager::create(
    const std::optional<URLSessionConfiguration> &configuration) {
    std::shared_ptr<MWURLSessionManager> manager(new MWURLSessionManager(configuration));
    attachSession(manager);
    return manager;
}

void MWURLSessionManager::attachSession(const std::shared_ptr<MWURLSessionManager> &manager) {
    manager->session_->setDelegate(manager);
}

MWURLSessionManager::~MWURLSessionManager() {
    // Tasks still waiting for their completion (never resumed, or resumed once their session had let go of this
    // manager) complete now, cancelled; a task that completes later finds no delegate and completes no more.
    std::map<unsigned long, std::shared_ptr<MWURLSessionManagerTaskDelegate>> pending;
    {
        std::lock_guard<std::mutex> guard(lock_);
        pending.swap(taskDelegates_);
    }
    if (!session_->exiting()) {
        const Error cancelled{kTransportErrorDomain, kTransportErrorCancelled, "cancelled"};
        for (auto &entry : pending) {
            deliver([delegate = std::move(entry.second), log = logManager_, cancelled] {
                log->logError(cancelled);
                if (delegate->completion) delegate->completion(std::nullopt, std::nullopt, cancelled);
            });
        }
    }
    session_->stop();
}

void MWURLSessionManager::setChallengeHandler(std::shared_ptr<MWChallengeHandler> handler) {
    if (handler) handler->setSessionManager(weak_from_this());
    challengeHandler_ = std::move(handler);
}

void MWURLSessionManager::routeLogsToBlock(Logger logger, unsigned logLevel) {
    logManager_->setLogger(std::move(logger));
    logManager_->setLogLevel(logLevel);
}

std::shared_ptr<URLSessionDataTask> MWURLSessionManager::dataTaskWithRequest(const URLRequest &request,
                                                                             TaskCompletion completion) {
    auto task = session_->dataTaskWithRequest(request);
    addDelegateForDataTask(*task, std::move(completion));
    session_->retainDelegate();
    logManager_->logRequest(request);
    return task;
}

void MWURLSessionManager::addDelegateForDataTask(const URLSessionDataTask &task, TaskCompletion completion) {
    auto delegate = std::make_shared<MWURLSessionManagerTaskDelegate>();
    delegate->sessionManager = weak_from_this();
    delegate->completion = std::move(completion);
    setDelegateForTask(std::move(delegate), task);
}

void MWURLSessionManager::setDelegateForTask(std::shared_ptr<MWURLSessionManagerTaskDelegate> delegate,
                                             const URLSessionDataTask &task) {
    std::lock_guard<std::mutex> guard(lock_);
    taskDelegates_[task.taskIdentifier()] = std::move(delegate);
}

std::shared_ptr<MWURLSessionManagerTaskDelegate> MWURLSessionManager::delegateForTask(const URLSessionDataTask &task) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = taskDelegates_.find(task.taskIdentifier());
    return it == taskDelegates_.end() ? nullptr : it->second;
}

void MWURLSessionManager::removeDelegateForTask(const URLSessionDataTask &task) {
    std::lock_guard<std::mutex> guard(lock_);
    taskDelegates_.erase(task.taskIdentifier());
}

void MWURLSessionManager::invalidateSession() {
    auto session = session_;
    deliver([session] { session->invalidateAndCancel(); });
}

void MWURLSessionManager::deliver(std::function<void()> function) {
    if (deliveryExecutor_) {
        deliveryExecutor_(std::move(function));
    } else if (Executor executor = defaultDeliveryExecutor()) {
        executor(std::move(function));
    } else {
        session_->post(std::move(function));
    }
}

void MWURLSessionManager::didReceiveData(const std::shared_ptr<URLSessionDataTask> &task, const std::uint8_t *bytes,
                                         size_t length) {
    if (auto delegate = delegateForTask(*task)) delegate->didReceiveData(bytes, length);
}

void MWURLSessionManager::didCompleteWithError(const std::shared_ptr<URLSessionDataTask> &task,
                                               const std::optional<Error> &error) {
    // Taken out before it runs, so that a task completes once however its ends meet.
    std::shared_ptr<MWURLSessionManagerTaskDelegate> delegate;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (auto it = taskDelegates_.find(task->taskIdentifier()); it != taskDelegates_.end()) {
            delegate = std::move(it->second);
            taskDelegates_.erase(it);
        }
    }
    if (delegate) delegate->didCompleteWithError(task, error);
}

void MWURLSessionManager::didReceiveChallenge(const AuthenticationChallenge &challenge,
                                              const ChallengeCompletionHandler &completionHandler) {
    if (auto verifyer = apiSPKIHashVerifyer_.lock()) {
        if (verifyer->credentialsChallenge(challenge, completionHandler)) return;
    }
    if (challenge.protectionSpace.authenticationMethod == kAuthenticationMethodServerTrust) {
        if (challengeHandler_ && challengeHandler_->authorizeCredentialsForChallenge(challenge)) {
            logManager_->logVerbose("Challenge handler succeeded");
            auto credential = Credential::forTrust(challenge.protectionSpace.serverTrust);
            if (credential) {
                logManager_->logVerbose("Using credential for authorization");
                completionHandler(ChallengeDisposition::useCredential, credential);
            } else {
                logManager_->logVerbose("No credential for trust, performing default handling");
                completionHandler(ChallengeDisposition::performDefaultHandling, std::nullopt);
            }
        } else {
            logManager_->logErrorStr("Challenge handler failed, cancelling challenge");
            completionHandler(ChallengeDisposition::cancelAuthenticationChallenge, std::nullopt);
        }
        return;
    }
    logManager_->logVerbose("Auth method not server trust, performing default handling");
    completionHandler(ChallengeDisposition::performDefaultHandling, std::nullopt);
}

}  // namespace mwhttp
