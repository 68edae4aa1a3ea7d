// A URL session over libcurl: one multi handle on one worker thread per manager, data tasks with per-task
// delegates that gather the body, challenge routing and log lines.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "MWHTTP/Export.h"
#include "MWHTTP/MWChallengeHandler.h"
#include "MWHTTP/MWURLSessionLogManager.h"
#include "MWHTTP/Serialization.h"
#include "MWHTTP/Trust.h"
#include "MWHTTP/Types.h"

namespace mwhttp {

namespace detail {
class Session;
}

using TaskCompletion =
    std::function<void(const std::optional<HTTPURLResponse> &response,
                       const std::optional<ResponseObject> &responseObject, const std::optional<Error> &error)>;

// One request on a session. Made suspended; `resume` starts it.
class MWHTTP_EXPORT URLSessionDataTask : public std::enable_shared_from_this<URLSessionDataTask> {
public:
    URLSessionDataTask(unsigned long identifier, URLRequest request, std::weak_ptr<detail::Session> session);

    unsigned long taskIdentifier() const { return identifier_; }
    const URLRequest &originalRequest() const { return request_; }
    // The response once its header block has arrived.
    std::optional<HTTPURLResponse> response() const;
    // "DataTask <identifier>".
    std::string description() const;
    void resume();
    // Ends the task; its completion gets the cancellation error.
    void cancel();

    void setResponse(HTTPURLResponse response);
    bool isCancelled() const;
    // The redirects the session has followed for this task so far.
    int redirectCount() const;
    void setRedirectCount(int count);

private:
    unsigned long identifier_;
    URLRequest request_;
    std::weak_ptr<detail::Session> session_;
    mutable std::mutex mutex_;
    std::optional<HTTPURLResponse> response_;
    bool resumed_ = false;
    bool cancelled_ = false;
    int redirectCount_ = 0;
};

// Sees every session-level challenge before the manager's challenge handler. Returns true when it has taken
// the challenge over and calls (or has called) the completion handler itself; false when it has not touched
// the handler. A handler taken over and dropped without a call cancels the challenge.
class MWHTTP_EXPORT ApiSPKIHashVerifyer {
public:
    virtual ~ApiSPKIHashVerifyer() = default;
    virtual bool credentialsChallenge(const AuthenticationChallenge &challenge,
                                      const ChallengeCompletionHandler &completionHandler) = 0;
};

// The callbacks a session makes on its delegate, all on the session's worker thread.
class MWHTTP_EXPORT URLSessionDelegate {
public:
    virtual ~URLSessionDelegate() = default;
    virtual void didReceiveData(const std::shared_ptr<URLSessionDataTask> &task, const std::uint8_t *bytes,
                                size_t length) = 0;
    virtual void didCompleteWithError(const std::shared_ptr<URLSessionDataTask> &task,
                                      const std::optional<Error> &error) = 0;
    virtual void didReceiveChallenge(const AuthenticationChallenge &challenge,
                                     const ChallengeCompletionHandler &completionHandler) = 0;
};

class MWURLSessionManager;

class MWHTTP_EXPORT MWURLSessionManagerTaskDelegate
    : public std::enable_shared_from_this<MWURLSessionManagerTaskDelegate> {
public:
    Data mutableData;
    std::weak_ptr<MWURLSessionManager> sessionManager;
    TaskCompletion completion;

    void didReceiveData(const std::uint8_t *bytes, size_t length);
    void didCompleteWithError(const std::shared_ptr<URLSessionDataTask> &task, const std::optional<Error> &error);
};

class MWHTTP_EXPORT MWURLSessionManager : public URLSessionDelegate,
                                          public std::enable_shared_from_this<MWURLSessionManager> {
public:
    static std::shared_ptr<MWURLSessionManager> create(
        const std::optional<URLSessionConfiguration> &configuration = std::nullopt);
    ~MWURLSessionManager() override;
    MWURLSessionManager(const MWURLSessionManager &) = delete;
    MWURLSessionManager &operator=(const MWURLSessionManager &) = delete;

    const std::shared_ptr<MWURLResponseSerialization> &responseSerializer() const { return responseSerializer_; }
    void setResponseSerializer(std::shared_ptr<MWURLResponseSerialization> serializer) {
        responseSerializer_ = std::move(serializer);
    }
    const std::shared_ptr<MWChallengeHandler> &challengeHandler() const { return challengeHandler_; }
    void setChallengeHandler(std::shared_ptr<MWChallengeHandler> handler);
    const std::shared_ptr<MWURLSessionLogManager> &logManager() const { return logManager_; }
    std::shared_ptr<ApiSPKIHashVerifyer> apiSPKIHashVerifyer() const { return apiSPKIHashVerifyer_.lock(); }
    void setApiSPKIHashVerifyer(const std::shared_ptr<ApiSPKIHashVerifyer> &verifyer) {
        apiSPKIHashVerifyer_ = verifyer;
    }
    const URLSessionConfiguration &sessionConfig() const { return sessionConfig_; }

    // Where completions and invalidation run. Without one of its own, the process-wide executor; without that,
    // the manager's worker thread.
    void setDeliveryExecutor(Executor executor) { deliveryExecutor_ = std::move(executor); }
    const Executor &deliveryExecutor() const { return deliveryExecutor_; }

    void routeLogsToBlock(Logger logger, unsigned logLevel);

    // A new task, not started; its delegate is registered before this returns.
    std::shared_ptr<URLSessionDataTask> dataTaskWithRequest(const URLRequest &request, TaskCompletion completion);
    void addDelegateForDataTask(const URLSessionDataTask &task, TaskCompletion completion);
    void setDelegateForTask(std::shared_ptr<MWURLSessionManagerTaskDelegate> delegate, const URLSessionDataTask &task);
    std::shared_ptr<MWURLSessionManagerTaskDelegate> delegateForTask(const URLSessionDataTask &task);
    void removeDelegateForTask(const URLSessionDataTask &task);

    // Schedules on the delivery queue: cancel running tasks, accept no new ones, let go of this manager.
    void invalidateSession();

    void didReceiveData(const std::shared_ptr<URLSessionDataTask> &task, const std::uint8_t *bytes,
                        size_t length) override;
    void didCompleteWithError(const std::shared_ptr<URLSessionDataTask> &task,
                              const std::optional<Error> &error) override;
    void didReceiveChallenge(const AuthenticationChallenge &challenge,
                             const ChallengeCompletionHandler &completionHandler) override;

    // Runs the function on the delivery queue.
    void deliver(std::function<void()> function);

protected:
    explicit MWURLSessionManager(const std::optional<URLSessionConfiguration> &configuration);
    // Makes the manager its session's delegate; every factory calls it once the manager is shared.
    static void attachSession(const std::shared_ptr<MWURLSessionManager> &manager);

private:
    std::shared_ptr<MWURLResponseSerialization> responseSerializer_;
    std::shared_ptr<MWChallengeHandler> challengeHandler_;
    std::shared_ptr<MWURLSessionLogManager> logManager_;
    std::weak_ptr<ApiSPKIHashVerifyer> apiSPKIHashVerifyer_;
    std::shared_ptr<detail::Session> session_;
    URLSessionConfiguration sessionConfig_;
    std::map<unsigned long, std::shared_ptr<MWURLSessionManagerTaskDelegate>> taskDelegates_;
    std::mutex lock_;
    Executor deliveryExecutor_;
};

}  // namespace mwhttp
