// How tasks and sessions end: every task completes exactly once whatever the order in which its manager is
// invalidated, let go and the task resumed; and a process that exits with transfers in flight (one receiving,
// one waiting for its server-trust challenge) exits cleanly, which the sanitizers of the debug build check.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <thread>

#include "MWHTTP/Fetch.h"
#include "tests/MWHTTP/http_fixture.h"
#include "tests/support/loopback_https_server.h"

extern char **environ;

using namespace mwhttp;
using httptest::Completion;
using httptest::Result;
using httptest::SilentVerifyer;
using testsupport::LoopbackHTTPSServer;

namespace {

class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<LoopbackHTTPSServer>(httptest::TrustedPKI::shared().pki.serverChain());
        server_->server().Get("/json", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("{\"ok\":true}", "application/json");
        });
        server_->server().Get("/endless", [this](const httplib::Request &, httplib::Response &res) {
            res.set_chunked_content_provider("application/json", [this](size_t, httplib::DataSink &sink) {
                static const std::string piece(16 * 1024, ' ');
                return !stopping_ && sink.write(piece.data(), piece.size());
            });
        });
        server_->start();
    }
    void TearDown() override {
        stopping_ = true;
        server_->stop();
    }

    std::unique_ptr<LoopbackHTTPSServer> server_;
    std::atomic<bool> stopping_{false};
};

// Waits (a minute at most) until `done` holds.
bool eventually(const std::function<bool()> &done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

}  // namespace

TEST_F(LifecycleTest, EveryOrderOfInvalidateDropAndResumeCompletesTheTaskOnce) {
    enum Step { invalidate, drop, resume };
    const std::vector<std::vector<Step>> orders = {
        {invalidate, drop, resume}, {invalidate, resume, drop}, {drop, invalidate, resume}, {drop, resume, invalidate},
        {resume, invalidate, drop}, {resume, drop, invalidate}, {invalidate, drop},  // never resumed
    };
    for (const auto &order : orders) {
        std::string name;
        for (Step step : order) name += step == invalidate ? "invalidate " : step == drop ? "drop " : "resume ";
        SCOPED_TRACE(name);
        auto calls = std::make_shared<std::atomic<int>>(0);
        Completion done;
        auto manager = MWHTTPSessionManager::create(server_->root(), httptest::TrustedPKI::shared().config());
        std::weak_ptr<MWHTTPSessionManager> weak = manager;
        URLRequest request;
        request.url = server_->url("/json");
        auto task = manager->dataTaskWithRequest(request, done.callback([calls] { ++*calls; }));
        for (Step step : order) {
            switch (step) {
                case invalidate:
                    // After the drop, only the session holds the manager: reach it as its owner's completion would.
                    if (auto held = weak.lock()) held->invalidateSession();
                    break;
                case drop:
                    manager.reset();
                    break;
                case resume:
                    task->resume();
                    break;
            }
        }
        Result r = done.wait();
        if (r.error) {
            EXPECT_EQ(r.error->code, kTransportErrorCancelled) << r.error->description();
        }
        EXPECT_TRUE(eventually([&] { return weak.expired(); }));
        task.reset();
        EXPECT_EQ(*calls, 1);
    }
}

namespace {

// Hears when the first bytes of a body have arrived.
class ReceivingManager : public MWHTTPSessionManager {
public:
    static std::shared_ptr<ReceivingManager> make(const std::string &base, const URLSessionConfiguration &c) {
        std::shared_ptr<ReceivingManager> m(new ReceivingManager(base, c));
        attachSession(m);
        m->setChallengeHandler(MWChallengeHandler::create());
        return m;
    }
    void didReceiveData(const std::shared_ptr<URLSessionDataTask> &task, const std::uint8_t *bytes,
                        size_t length) override {
        receiving = true;
        MWHTTPSessionManager::didReceiveData(task, bytes, length);
    }
    std::atomic<bool> receiving{false};

private:
    ReceivingManager(const std::string &base, const URLSessionConfiguration &c) : MWHTTPSessionManager(base, c) {}
};

constexpr const char *kChildRoot = "QL_MWHTTP_EXIT_ROOT";
constexpr const char *kChildCA = "QL_MWHTTP_EXIT_CA";
constexpr const char *kFetchChild = "QL_MWHTTP_EXIT_FETCH";

// Runs one test of this program in a child process with the variables added to its environment; its exit status,
// or -1 when it did not exit by itself.
int runChild(const std::string &test, const std::vector<std::string> &variables) {
    const std::string self = "/proc/self/exe";
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), variables.begin(), variables.end());
    std::vector<char *> envp;
    for (auto &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = self, arg = "--gtest_filter=" + test;
    char *argv[] = {exe.data(), arg.data(), nullptr};
    // The child's own test report is of no interest; what the sanitizers say goes to standard error.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &quiet, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&quiet);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

// The child of the test below: starts its transfers and exits while they are in flight. Skipped on its own.
TEST(ExitChild, ExitsWithTransfersInFlight) {
    const char *root = std::getenv(kChildRoot);
    const char *ca = std::getenv(kChildCA);
    if (!root || !ca) GTEST_SKIP() << "run by ExitWithTransfersInFlight";
    URLSessionConfiguration config;
    config.caFile = ca;
    // Only their sessions hold the managers from here on, as they do while their tasks run.
    std::vector<std::weak_ptr<ReceivingManager>> receiving;
    for (int i = 0; i < 4; ++i) {
        auto manager = ReceivingManager::make(root, config);
        manager->GET("/endless", std::nullopt, [](const auto &, const auto &, const auto &) {});
        receiving.push_back(manager);
    }
    auto verifyer = std::make_shared<SilentVerifyer>();
    {
        auto waiting = MWHTTPSessionManager::create(root, config);
        waiting->setApiSPKIHashVerifyer(verifyer);
        waiting->GET("/json", std::nullopt, [](const auto &, const auto &, const auto &) {});
    }
    const bool inFlight = eventually([&] {
        return verifyer->asked && std::all_of(receiving.begin(), receiving.end(), [](const auto &weak) {
                   auto manager = weak.lock();
                   return manager && manager->receiving;
               });
    });
    if (!inFlight) std::_Exit(3);
    std::exit(0);
}

TEST_F(LifecycleTest, ExitWithTransfersInFlightIsClean) {
    const std::vector<std::string> variables = {
        std::string(kChildRoot) + "=" + server_->root(),
        std::string(kChildCA) + "=" + httptest::TrustedPKI::shared().dir.file("ca.pem")};
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_EQ(runChild("ExitChild.ExitsWithTransfersInFlight", variables), 0);
    }
}

namespace {

std::mutex fetchMutex;
std::condition_variable fetchChanged;
std::optional<long> fetchOutcome;  // the code of the fetch's failure, 0 for success

}  // namespace

// The child of the test below: a fetch waits for a server that never answers while the process exits. The exit
// waits (after the sessions have been shut down) for the fetch to return, and for a second fetch the same thread
// then makes, and tells how they ended.
TEST(ExitChild, AFetchWaitingAtExitReturns) {
    if (!std::getenv(kFetchChild)) GTEST_SKIP() << "run by AFetchWaitingAtExitReturnsCancelled";
    // The TLS library's own clean-up at exit comes after the wait below.
    OPENSSL_init_ssl(0, nullptr);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        std::_Exit(3);
    std::atexit([] {
        std::unique_lock<std::mutex> lock(fetchMutex);
        if (!fetchChanged.wait_for(lock, std::chrono::seconds(20), [] { return fetchOutcome.has_value(); }))
            std::_Exit(4);
        std::_Exit(*fetchOutcome == kTransportErrorCancelled ? 0 : 5);
    });
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
    std::thread([url] {
        FetchRequest request;
        request.url = url;
        request.timeoutSeconds = 0;
        const FetchResult first = fetch(request);
        const FetchResult second = fetch(request);
        const auto code = [](const FetchResult &result) { return result.error ? result.error->code : 0; };
        std::lock_guard<std::mutex> guard(fetchMutex);
        fetchOutcome = code(first) == code(second) ? code(first) : -1;
        fetchChanged.notify_all();
    }).detach();
    // Exits once the request has arrived, the fetch then waiting for its answer.
    pollfd ready{listener, POLLIN, 0};
    if (::poll(&ready, 1, 20000) != 1) std::_Exit(3);
    const int client = ::accept(listener, nullptr, nullptr);
    std::string received;
    char buffer[4096];
    while (received.find("\r\n\r\n") == std::string::npos) {
        pollfd in{client, POLLIN, 0};
        const ssize_t n = ::poll(&in, 1, 20000) == 1 ? ::recv(client, buffer, sizeof buffer, 0) : -1;
        if (n <= 0) std::_Exit(3);
        received.append(buffer, static_cast<std::size_t>(n));
    }
    std::exit(0);
}

TEST(Lifecycle, AFetchWaitingAtExitReturnsCancelled) {
    EXPECT_EQ(runChild("ExitChild.AFetchWaitingAtExitReturns", {std::string(kFetchChild) + "=1"}), 0);
}
