// The session's worker: its queue of jobs, its wait on the multi handle, and the end of every transfer.
#include "MWHTTP/src/Session.h"

#include <malloc.h>
#include <openssl/crypto.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "MWHTTP/src/CurlLibrary.h"
#include "MWHTTP/src/SessionTransfer.h"

namespace mwhttp::detail {

namespace {

// Set first thing when the exit shuts the workers down: a session made from then on gets no worker and is shut
// down from the start (a fetch that returned at exit may be followed by another on the same thread).
std::atomic<bool> exitBegun{false};

// Every worker thread of the process. One that has ended is joined by the next session that starts; at exit, every
// session still running is shut down and its worker joined.
class Workers {
public:
    // Made right after libcurl, and with it the TLS library, is initialised: destroyed at exit before the TLS
    // library's own clean-up runs, so that no worker is still inside it then.
    static Workers &instance() {
        static Workers workers;
        return workers;
    }

    // False, with the session left without a worker, once the exit has begun.
    bool start(const std::shared_ptr<Session> &session) {
        std::vector<std::thread> ended;
        std::lock_guard<std::mutex> guard(mutex_);
        if (exitBegun.load()) return false;
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->second.ended) {
                ended.push_back(std::move(it->second.thread));
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
        // An ended worker has only its return left to do.
        for (auto &thread : ended) thread.join();
        const unsigned long id = nextId_++;
        Entry &entry = entries_[id];
        entry.session = session;
        // The worker owns the session too, so it may outlive its manager while it finishes its queued jobs; the
        // session ends on the worker before the worker counts as ended.
        entry.thread = std::thread([this, id, owned = session]() mutable {
            owned->run();
            owned.reset();
            std::lock_guard<std::mutex> done(mutex_);
            if (auto it = entries_.find(id); it != entries_.end()) it->second.ended = true;
        });
        return true;
    }

    ~Workers() {
        exitBegun.store(true);
        std::vector<std::shared_ptr<Session>> running;
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            for (auto &[id, entry] : entries_) {
                if (auto session = entry.session.lock()) running.push_back(std::move(session));
                threads.push_back(std::move(entry.thread));
            }
            entries_.clear();
        }
        for (auto &session : running) session->shutdownForExit();
        running.clear();
        for (auto &thread : threads) {
            // A worker that called exit itself cannot wait for its own end.
            if (thread.get_id() == std::this_thread::get_id()) {
                thread.detach();
            } else if (thread.joinable()) {
                thread.join();
            }
        }
    }

private:
    Workers() = default;

    struct Entry {
        std::thread thread;
        std::weak_ptr<Session> session;
        bool ended = false;
    };
    std::mutex mutex_;
    std::map<unsigned long, Entry> entries_;
    unsigned long nextId_ = 1;
};

// libcurl's memory, wiped as it is given back: its request heads, header lists and proxy credentials hold
// Authorization and sealed headers, and a block that grows leaves its old bytes behind.
void wipingFree(void *block) {
    if (block == nullptr) return;
    OPENSSL_cleanse(block, malloc_usable_size(block));
    std::free(block);
}

void *wipingMalloc(size_t size) {
    return std::malloc(size);
}

void *wipingRealloc(void *block, size_t size) {
    if (block == nullptr) return std::malloc(size);
    const size_t had = malloc_usable_size(block);
    if (size <= had) return block;
    void *moved = std::malloc(size);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, block, had);
    wipingFree(block);
    return moved;
}

char *wipingStrdup(const char *text) {
    const size_t size = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(std::malloc(size));
    if (copy != nullptr) std::memcpy(copy, text, size);
    return copy;
}

void *wipingCalloc(size_t count, size_t size) {
    return std::calloc(count, size);
}

}  // namespace

void initialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init_mem(CURL_GLOBAL_DEFAULT, wipingMalloc, wipingFree, wipingRealloc, wipingStrdup, wipingCalloc);
        Workers::instance();
    });
}

Error transportError(long code, std::string text) {
    return Error{kTransportErrorDomain, code, std::move(text)};
}

Error cancelledError() {
    return transportError(kTransportErrorCancelled, "cancelled");
}

Error tooLargeError(const char *what, std::uint64_t limit) {
    return transportError(kTransportErrorTooLarge,
                          std::string("the response ") + what + " is larger than " + std::to_string(limit) + " bytes");
}

Error exceptionError(std::exception_ptr caught) {
    try {
        std::rethrow_exception(caught);
    } catch (const std::bad_alloc &) {
        return transportError(kTransportErrorOutOfMemory, "out of memory while receiving the response");
    } catch (const std::exception &e) {
        return transportError(kTransportErrorReceiving, std::string("receiving the response failed: ") + e.what());
    } catch (...) {
        return transportError(kTransportErrorReceiving, "receiving the response failed");
    }
}

void HeaderList::clear() {
    // libcurl's own copies are wiped by its memory functions as it frees them.
    if (lines) curl_slist_free_all(lines);
    lines = nullptr;
}

bool HeaderList::append(std::string_view line) {
    // Made at its full size and wiped after libcurl has taken its copy.
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line);
    curl_slist *longer = curl_slist_append(lines, text.c_str());
    OPENSSL_cleanse(text.data(), text.size());
    if (!longer) return false;
    lines = longer;
    return true;
}

std::shared_ptr<Session> Session::create(const URLSessionConfiguration &configuration) {
    initialiseCurl();
    std::shared_ptr<Session> session(new Session(configuration));
    if (exitBegun.load() || !Workers::instance().start(session)) session->shutdownForExit();
    return session;
}

Session::Session(const URLSessionConfiguration &configuration)
    : configuration_(configuration), multi_(curl_multi_init()), wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    // Connections are kept for reuse, at most eight, none for more than a minute.
    if (multi_) curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 8L);
}

void Session::wake() {
    const std::uint64_t one = 1;
    if (wakeFd_ >= 0) {
        const ssize_t written = ::write(wakeFd_, &one, sizeof one);
        (void)written;  // fails only when the counter is full, and then the worker is woken anyway
    }
}

Session::~Session() {
    if (wakeFd_ >= 0) ::close(wakeFd_);
    for (auto &[easy, transfer] : transfers_) curl_multi_remove_handle(multi_, easy);
    transfers_.clear();
    for (CURL *easy : idleHandles_) curl_easy_cleanup(easy);
    if (multi_) curl_multi_cleanup(multi_);
}

void Session::setDelegate(const std::shared_ptr<URLSessionDelegate> &delegate) {
    std::lock_guard<std::mutex> guard(mutex_);
    delegate_ = delegate;
}

std::shared_ptr<URLSessionDelegate> Session::delegate() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return delegate_.lock();
}

void Session::retainDelegate() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!invalidated_ && !keepAlive_) keepAlive_ = delegate_.lock();
}

std::shared_ptr<URLSessionDataTask> Session::dataTaskWithRequest(const URLRequest &request) {
    unsigned long identifier;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        identifier = nextIdentifier_++;
    }
    return std::make_shared<URLSessionDataTask>(identifier, request, weak_from_this());
}

void Session::post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        jobs_.push_back(std::move(job));
        // The worker looks at its queue before it waits again: only a worker waiting in poll needs waking.
        if (!polling_) return;
    }
    // Woken once the lock is free, so that the worker does not wake only to wait for it.
    wake();
}

void Session::resume(const std::shared_ptr<URLSessionDataTask> &task) {
    // The delegate holds the task's completion: keep it until the task has started or completed, also when the
    // session was invalidated meanwhile and nothing else holds it any more.
    std::shared_ptr<URLSessionDelegate> held = delegate();
    post([this, task, held] { start(task); });
}

void Session::cancel(unsigned long taskIdentifier) {
    post([this, taskIdentifier] {
        for (auto &[easy, transfer] : transfers_) {
            if (transfer->task->taskIdentifier() == taskIdentifier) {
                cancelTransfer(easy);
                return;
            }
        }
    });
}

void Session::invalidateAndCancel() {
    post([this] {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            invalidated_ = true;
        }
        while (!transfers_.empty()) cancelTransfer(transfers_.begin()->first);
        std::shared_ptr<URLSessionDelegate> released;
        {
            // A fresh multi handle: the old one closes the connections it kept for reuse.
            std::lock_guard<std::mutex> guard(mutex_);
            curl_multi_cleanup(multi_);
            multi_ = curl_multi_init();
            if (multi_) curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 8L);
            released = std::move(keepAlive_);
        }
        // `released` may be the last reference: the manager then ends here, on the worker.
    });
}

void Session::stop() {
    std::lock_guard<std::mutex> guard(mutex_);
    stopped_ = true;
    wake();
}

void Session::shutdownForExit() {
    std::lock_guard<std::mutex> guard(mutex_);
    exiting_ = stopped_ = true;
    wake();
}

bool Session::exiting() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return exiting_;
}

void Session::run() {
    for (;;) {
        std::deque<std::function<void()>> jobs;
        bool stopping;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            polling_ = false;
            if (exiting_) break;
            jobs.swap(jobs_);
            stopping = stopped_;
        }
        for (auto &job : jobs) job();
        if (stopping && jobs.empty()) break;
        if (!jobs.empty()) continue;  // a job may have queued more; run them before waiting

        int running = 0;
        curl_multi_perform(multi_, &running);
        int left = 0;
        while (CURLMsg *message = curl_multi_info_read(multi_, &left)) {
            if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
        }
        const std::optional<long> challengeWait = resumeParked();
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (!jobs_.empty() || stopped_) continue;
            // From here on, whatever is posted wakes the worker.
            polling_ = true;
        }
        curl_waitfd woken{wakeFd_, CURL_WAIT_POLLIN, 0};
        curl_multi_poll(multi_, wakeFd_ >= 0 ? &woken : nullptr, wakeFd_ >= 0 ? 1 : 0,
                        static_cast<int>(std::min(challengeWait.value_or(1000), 1000L)), nullptr);
        if (woken.revents != 0) {
            std::uint64_t count = 0;
            const ssize_t read = ::read(wakeFd_, &count, sizeof count);
            (void)read;
        }
    }
    // The delegate is gone, or the process exits: nothing is delivered any more. Whatever the jobs and the delegate
    // still hold is let go here, without the lock, since a manager ending here stops its session.
    std::deque<std::function<void()>> dropped;
    std::shared_ptr<URLSessionDelegate> released;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        dropped.swap(jobs_);
        released = std::move(keepAlive_);
    }
    for (auto &[easy, transfer] : transfers_) curl_multi_remove_handle(multi_, easy);
    transfers_.clear();
    dropped.clear();
    released.reset();
}

void Session::complete(const std::shared_ptr<URLSessionDataTask> &task, const std::optional<Error> &error) {
    if (auto d = delegate()) d->didCompleteWithError(task, error);
}

void Session::finish(CURL *easy, CURLcode code) {
    auto it = transfers_.find(easy);
    if (it == transfers_.end()) return;
    Transfer &transfer = *it->second;
    if (code == CURLE_OK && !transfer.failure && transfer.redirectTo) {
        if (followRedirect(transfer)) return;
        if (!transfer.failure)
            transfer.failure = transportError(CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT));
    }
    if (transfer.challenge && !transfer.parked) {
        // The handshake failed for a challenge still waiting for its answer.
        park(easy, transfer);
        return;
    }
    std::optional<Error> error = transfer.failure;
    if (!error && code == CURLE_FILESIZE_EXCEEDED) error = tooLargeError("body", transfer.bodyLimit);
    if (!error && code == CURLE_OUT_OF_MEMORY && !transfer.task->response()) {
        // libcurl refuses a single header line longer than it keeps, and says it ran out of memory.
        error = transportError(kTransportErrorTooLarge, "a response header line is longer than " +
                                                            std::to_string(CURL_MAX_HTTP_HEADER) + " bytes");
    }
    if (!error && code == CURLE_OK && !bodyFramingHeld(transfer))
        error = transportError(kTransportErrorPartialBody,
                               "the TLS connection ended without its closing message before the body's end was known");
    if (!error && code != CURLE_OK)
        error = transportError(code, *transfer.errorBuffer ? transfer.errorBuffer : curl_easy_strerror(code));
    if (error) {
        end(easy, *error);
        return;
    }
    std::unique_ptr<Transfer> done = std::move(it->second);
    transfers_.erase(it);
    curl_multi_remove_handle(multi_, easy);
    if (idleHandles_.size() < kIdleHandles) idleHandles_.push_back(done->release());
    complete(done->task, std::nullopt);
}

void Session::end(CURL *easy, const Error &error) {
    auto it = transfers_.find(easy);
    if (it == transfers_.end()) return;
    std::unique_ptr<Transfer> transfer = std::move(it->second);
    transfers_.erase(it);
    curl_multi_remove_handle(multi_, easy);
    if (idleHandles_.size() < kIdleHandles) idleHandles_.push_back(transfer->release());
    complete(transfer->task, error);
}

void Session::cancelTransfer(CURL *easy) {
    end(easy, cancelledError());
}

}  // namespace mwhttp::detail
