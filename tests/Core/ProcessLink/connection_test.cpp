// The link's life: many calls at once, each answered once; messages served in order while replies may overtake
// each other; time-outs; callbacks in order on the main queue; an app that connects again; a killed helper; and
// the socket's folder and file.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "tests/Core/ProcessLink/link_support.h"

extern char **environ;

namespace hearthcore::linktest {
namespace {

SharedError notStarted() {
    return SharedError::agentError(AgentError::serviceNotStarted);
}

void expectNotStarted(const std::optional<Result<Values>> &r) {
    ASSERT_TRUE(r) << "no answer";
    ASSERT_TRUE(r->hasError());
    EXPECT_TRUE(r->error().isExactly(notStarted())) << r->error().name();
}

struct Served {
    RuntimeFolder folder;
    std::shared_ptr<Exports> exports = std::make_shared<Exports>(agentProtocol());
    std::unique_ptr<LinkListener> listener;
    std::shared_ptr<LinkConnection> helperSide;
    std::mutex mutex;

    void start() {
        registerLinkClasses();
        LinkListener::Config config = listenerConfig(folder.socket(), exports);
        config.onAccepted = [this](const std::shared_ptr<LinkConnection> &c) {
            std::lock_guard lock(mutex);
            helperSide = c;
        };
        std::string error;
        listener = LinkListener::start(std::move(config), error);
        ASSERT_TRUE(listener) << error;
    }
    std::shared_ptr<LinkConnection> helper() {
        std::lock_guard lock(mutex);
        return helperSide;
    }
};

std::unique_ptr<LinkClient> appFor(const std::filesystem::path &socket, std::shared_ptr<Exports> callbacks = nullptr,
                                   LinkOptions options = {}) {
    if (!callbacks) callbacks = std::make_shared<Exports>(clientAgentProtocol(), Queue::main());
    return std::make_unique<LinkClient>(socket, selfCheck(), callbacks, agentProtocol(), options);
}

TEST(LinkConcurrency, AThousandCallsAtOnceAreEachAnsweredOnceWithTheirOwnReply) {
    Served s;
    std::atomic<int> calls{0};
    s.exports->on("touchIDGet:reply:", [&](const Values &args) {
        ++calls;
        // Answered from the pool, so replies leave in any order.
        Promise<Values> p;
        std::string key = *args[0].get<std::string>();
        Queue::background()->async([p, key]() mutable { p.success({Value(key + "!")}); });
        return p.future();
    });
    s.start();
    auto app = appFor(s.folder.socket());
    std::string error;
    ASSERT_TRUE(app->connect(error)) << error;

    constexpr int kThreads = 4, kPerThread = 250;
    std::vector<std::atomic<int>> answers(kThreads * kPerThread);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                int n = t * kPerThread + i;
                std::string key = "key" + std::to_string(n);
                app->call("touchIDGet:reply:", {key})
                    .onComplete(ExecutionContext::immediate(), [&, n, key](const Result<Values> &r) {
                        if (!r.isSuccess() || *r.value()[0].get<std::string>() != key + "!") ++wrong;
                        ++answers[n];
                    });
            }
        });
    }
    for (auto &t : threads) t.join();
    ASSERT_TRUE(waitFor([&] {
        for (auto &a : answers)
            if (a.load() == 0) return false;
        return true;
    }));
    for (auto &a : answers) EXPECT_EQ(a.load(), 1);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(calls.load(), kThreads * kPerThread);
}

TEST(LinkConcurrency, MessagesAreServedInOrderWhileRepliesOvertakeEachOther) {
    Served s;
    std::mutex mutex;
    std::vector<std::string> order;
    std::optional<Promise<Values>> slow;
    s.exports->on("sync:", [&](const Values &) {
        std::lock_guard lock(mutex);
        order.push_back("sync");
        slow.emplace();
        return slow->future();
    });
    s.exports->on("touchIDGet:reply:", [&](const Values &args) {
        std::lock_guard lock(mutex);
        order.push_back(*args[0].get<std::string>());
        return Future<Values>::succeeded({Value()});
    });
    s.exports->on("cancelSync", [&](const Values &) {
        std::lock_guard lock(mutex);
        order.push_back("cancel");
        return Future<Values>::succeeded({});
    });
    s.start();
    auto app = appFor(s.folder.socket());
    std::string error;
    ASSERT_TRUE(app->connect(error)) << error;
    auto first = app->call("sync:", {});
    std::vector<Future<Values>> later;
    for (int i = 0; i < 20; ++i) {
        later.push_back(app->call("touchIDGet:reply:", {"k" + std::to_string(i)}));
        if (i == 9) {
            ASSERT_TRUE(app->send("cancelSync", {}));
        }
    }
    for (auto &f : later) {
        ASSERT_TRUE(await(f) && f.result()->isSuccess());
    }
    EXPECT_FALSE(first.isCompleted());
    {
        std::lock_guard lock(mutex);
        std::vector<std::string> expected = {"sync"};
        for (int i = 0; i < 20; ++i) {
            expected.push_back("k" + std::to_string(i));
            if (i == 9) expected.push_back("cancel");
        }
        EXPECT_EQ(order, expected);
        slow->success({});
    }
    auto r = await(first);
    EXPECT_TRUE(r && r->isSuccess());
}

TEST(LinkConcurrency, ACallFailsWhenItsTimeOutPassesAndItsLateReplyIsDropped) {
    Served s;
    HeldReplies held;
    s.exports->on("sync:", held.handler());
    s.exports->on("getVaultStatus:", [](const Values &) { return Future<Values>::succeeded({int64_t(2)}); });
    s.start();
    auto clock = std::make_shared<ManualClock>();
    LinkOptions options;
    options.clock = clock;
    auto app = appFor(s.folder.socket(), nullptr, options);
    std::string error;
    ASSERT_TRUE(app->connect(error)) << error;
    auto call = app->call("sync:", {}, 5.0);
    ASSERT_TRUE(waitFor([&] { return held.size() == 1; }));
    clock->advance(std::chrono::milliseconds(4900));
    EXPECT_FALSE(call.isCompleted());
    clock->advance(std::chrono::milliseconds(200));
    expectNotStarted(await(call));
    held.answerAll();
    auto status = await(app->call("getVaultStatus:", {}, 5.0));
    ASSERT_TRUE(status && status->isSuccess());
    EXPECT_EQ(archived(status->value()), archived({int64_t(2)}));
}

TEST(LinkCallbacks, CallbacksArriveInOrderOnTheMainQueue) {
    Served s;
    s.start();
    std::vector<std::string> seen;
    std::atomic<bool> offMain{false};
    auto callbacks = std::make_shared<Exports>(clientAgentProtocol(), Queue::main());
    callbacks->on("vaultStatusChanged:", [&](const Values &args) {
        if (!isMainThread()) offMain = true;
        seen.push_back("status " + std::to_string(*args[0].get<int64_t>()));
        return Future<Values>::succeeded({});
    });
    callbacks->on("syncStatusChanged:date:", [&](const Values &args) {
        if (!isMainThread()) offMain = true;
        seen.push_back("sync " + std::to_string(*args[0].get<int64_t>()));
        return Future<Values>::succeeded({});
    });
    auto app = appFor(s.folder.socket(), callbacks);
    std::string error;
    ASSERT_TRUE(app->connect(error)) << error;
    ASSERT_TRUE(waitFor([&] { return s.helper() != nullptr; }));
    std::vector<std::string> expected;
    for (int64_t i = 0; i < 200; ++i) {
        if (i % 3 == 0) {
            ASSERT_TRUE(s.helper()->send("syncStatusChanged:date:", {i, Value()}));
            expected.push_back("sync " + std::to_string(i));
        } else {
            ASSERT_TRUE(s.helper()->send("vaultStatusChanged:", {i}));
            expected.push_back("status " + std::to_string(i));
        }
    }
    ASSERT_TRUE(waitFor([&] { return seen.size() == expected.size(); }));
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(offMain.load());
}

TEST(LinkLifecycle, ConnectingAgainFailsTheOldCallsAndServesTheNewConnection) {
    Served s;
    HeldReplies held;
    s.exports->on("sync:", held.handler());
    s.exports->on("getVaultStatus:", [](const Values &) { return Future<Values>::succeeded({int64_t(2)}); });
    s.start();
    auto app = appFor(s.folder.socket());
    std::string error;
    ASSERT_TRUE(app->connect(error)) << error;
    auto old = app->call("sync:", {});
    ASSERT_TRUE(waitFor([&] { return s.listener->connections().size() == 1; }));
    auto firstHelperSide = s.helper();
    ASSERT_TRUE(app->connect(error)) << error;
    expectNotStarted(await(old));
    // The helper sees the old connection end; the new one serves.
    EXPECT_TRUE(waitFor([&] { return !firstHelperSide->isOpen(); }));
    auto status = await(app->call("getVaultStatus:", {}));
    ASSERT_TRUE(status && status->isSuccess());
    EXPECT_TRUE(waitFor([&] { return s.listener->connections().size() == 1; }));
    // A late reply on the old connection reaches nobody.
    held.answerAll();
    app->disconnect();
    expectNotStarted(await(app->call("getVaultStatus:", {})));
    EXPECT_TRUE(waitFor([&] { return s.listener->connections().empty(); }));
}

TEST(LinkLifecycle, TheAppMayConnectAgainFromItsDisconnectHandler) {
    Served s;
    s.exports->on("getVaultStatus:", [](const Values &) { return Future<Values>::succeeded({int64_t(2)}); });
    s.start();
    auto app = appFor(s.folder.socket());
    std::atomic<int> reconnects{0};
    app->setDisconnectHandler([&] {
        std::string ignored;
        if (app->connect(ignored)) ++reconnects;
    });
    std::string error;
    ASSERT_TRUE(app->connect(error)) << error;
    ASSERT_TRUE(waitFor([&] { return s.helper() != nullptr; }));
    auto first = s.helper();
    first->close();  // the helper lets the app go
    ASSERT_TRUE(waitFor([&] { return reconnects.load() == 1; }));
    auto status = await(app->call("getVaultStatus:", {}));
    ASSERT_TRUE(status && status->isSuccess());
    EXPECT_NE(s.helper(), first);
    app->disconnect();  // its own disconnection is not reported
    EXPECT_TRUE(waitFor([&] { return s.listener->connections().empty(); }));
    EXPECT_EQ(reconnects.load(), 1);
}

TEST(LinkLifecycle, StoppingTheListenerEndsItsConnectionsAndRemovesTheSocket) {
    Served s;
    HeldReplies held;  // never answered
    s.exports->on("sync:", held.handler());
    s.start();
    auto app = appFor(s.folder.socket());
    std::atomic<int> disconnects{0};
    app->setDisconnectHandler([&] { ++disconnects; });
    std::string error;
    ASSERT_TRUE(app->connect(error)) << error;
    auto pending = app->call("sync:", {});
    ASSERT_TRUE(waitFor([&] { return s.listener->connections().size() == 1; }));
    s.listener->stop();
    expectNotStarted(await(pending));
    EXPECT_TRUE(waitFor([&] { return disconnects.load() == 1; }));
    EXPECT_FALSE(std::filesystem::exists(s.folder.socket()));
    EXPECT_FALSE(app->connect(error));
}

// The helper of the next test: runs in a child process of this program until it is killed.
TEST(LinkHelperProcess, DISABLED_ServeUntilKilled) {
    const char *path = std::getenv("QL_LINK_TEST_SOCKET");
    if (path == nullptr) GTEST_SKIP();
    registerLinkClasses();
    auto exports = std::make_shared<Exports>(agentProtocol());
    static HeldReplies held;  // never answered
    exports->on("sync:", held.handler());
    exports->on("getVaultStatus:", [](const Values &) { return Future<Values>::succeeded({int64_t(2)}); });
    std::string error;
    auto listener = LinkListener::start(listenerConfig(path, exports), error);
    ASSERT_TRUE(listener) << error;
    while (true) std::this_thread::sleep_for(std::chrono::seconds(1));
}

pid_t spawnHelper(const std::filesystem::path &socket) {
    std::string exe = selfExecutable().string();
    std::vector<std::string> args = {exe, "--gtest_filter=LinkHelperProcess.DISABLED_ServeUntilKilled",
                                     "--gtest_also_run_disabled_tests"};
    std::vector<std::string> env = {"QL_LINK_TEST_SOCKET=" + socket.string()};
    for (char **e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char *> argv, envp;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
}

TEST(LinkLifecycle, AKilledHelperFailsThePendingCallsAndTheAppConnectsToItsSuccessor) {
    registerLinkClasses();
    RuntimeFolder folder;
    auto app = appFor(folder.socket());
    std::atomic<int> disconnects{0};
    app->setDisconnectHandler([&] { ++disconnects; });
    std::string error;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        pid_t helper = spawnHelper(folder.socket());
        ASSERT_GT(helper, 0);
        ASSERT_TRUE(waitFor([&] { return app->connect(error); }, std::chrono::seconds(60))) << error;
        auto status = await(app->call("getVaultStatus:", {}));
        ASSERT_TRUE(status && status->isSuccess());
        auto pending = app->call("sync:", {});
        ASSERT_EQ(::kill(helper, SIGKILL), 0);
        int ws = 0;
        ASSERT_EQ(::waitpid(helper, &ws, 0), helper);
        expectNotStarted(await(pending));
        EXPECT_TRUE(waitFor([&] { return disconnects.load() == round + 1; }));
        EXPECT_FALSE(app->isConnected());
    }
}

// The socket's place: a private folder of the user's, a socket only the user opens, and one listener at a time.
TEST(LinkSocketPlace, TheSocketLivesInAPrivateFolderOfTheRuntimeDirectory) {
    RuntimeFolder runtime;
    const auto socket = runtime.socket();
    EXPECT_EQ(socket, runtime.path() / "quenlock" / "com.marrowind.quenlock.QuenlockHelper.sock");
    std::string error;
    int fd = listenAt(socket, error);
    ASSERT_GE(fd, 0) << error;
    struct stat st {};
    ASSERT_EQ(::stat(socket.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat(socket.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A second listener is turned away while the first one answers; once it is gone, its socket is replaced.
    EXPECT_LT(listenAt(socket, error), 0);
    EXPECT_NE(error.find("another program"), std::string::npos) << error;
    ::close(fd);
    int again = listenAt(socket, error);
    EXPECT_GE(again, 0) << error;
    ::close(again);
}

TEST(LinkSocketPlace, UnsafePlacesAreRefused) {
    struct Case {
        const char *what;
        std::function<std::filesystem::path(const std::filesystem::path &)> prepare;
    };
    const std::vector<Case> cases = {
        {"a folder others can enter",
         [](const std::filesystem::path &root) {
             std::filesystem::create_directory(root / "quenlock");
             std::filesystem::permissions(root / "quenlock", std::filesystem::perms(0755));
             return root / "quenlock" / "h.sock";
         }},
        {"a folder that is a link",
         [](const std::filesystem::path &root) {
             std::filesystem::create_directory(root / "elsewhere", root);
             std::filesystem::permissions(root / "elsewhere", std::filesystem::perms(0700));
             std::filesystem::create_directory_symlink(root / "elsewhere", root / "quenlock");
             return root / "quenlock" / "h.sock";
         }},
        {"a file in the socket's place",
         [](const std::filesystem::path &root) {
             std::filesystem::create_directory(root / "quenlock");
             std::filesystem::permissions(root / "quenlock", std::filesystem::perms(0700));
             std::ofstream(root / "quenlock" / "h.sock") << "keep me";
             return root / "quenlock" / "h.sock";
         }},
        {"a path too long for a socket",
         [](const std::filesystem::path &root) { return root / "quenlock" / (std::string(120, 'x') + ".sock"); }},
        {"a relative path", [](const std::filesystem::path &) { return std::filesystem::path("quenlock/h.sock"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RuntimeFolder runtime;
        auto path = c.prepare(runtime.path());
        std::string error;
        EXPECT_LT(listenAt(path, error), 0);
        EXPECT_FALSE(error.empty());
    }
    RuntimeFolder runtime;
    auto kept = cases[2].prepare(runtime.path());
    std::string error;
    listenAt(kept, error);
    std::ifstream in(kept);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");
}

}  // namespace
}  // namespace hearthcore::linktest
