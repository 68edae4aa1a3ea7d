// What the link does with what it must not accept: classes outside a position's list, missing required values,
// frames over the limit, cut short or unreadable, peers of another user or program, failing operations, and
// calls that outlive their connection or their time-out.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>

#include "Hearthcore/Core/ProcessLink/InstanceLock.h"
#include "tests/Core/ProcessLink/link_support.h"

extern char **environ;

namespace hearthcore::linktest {
namespace {

struct RefusedCase {
    const char *what;
    std::string selector;
    std::function<Values()> args;
};

TEST(LinkRefusal, ArgumentsOutsideTheirPositionAreRefusedAndTheConnectionServesOn) {
    Helper helper;
    std::atomic<int> served{0};
    for (const auto &m : agentProtocol().messages())
        helper.exports->on(m.selector, [&served, spec = &m](const Values &) {
            ++served;
            return Future<Values>::succeeded(sampleValues(spec->reply));
        });
    helper.start();
    auto obj = [](const char *cls) { return Value(sampleObject(cls)); };
    const std::vector<RefusedCase> cases = {
        {"a note where only logins may stand",
         "getLoginContent:reply:", [&] { return Values{obj(NoteItem::kClassName)}; }},
        {"an achievement where an item is declared", "deleteVaultItem:notifyChange:reply:",
         [&] {
             return Values{obj(Achievement::kClassName), true};
         }},
        {"an achievement among the items to insert", "bulkInsertVaultItems:reply:",
         [&] {
             return Values{Value(archive::Array{obj(LoginItem::kClassName), obj(Achievement::kClassName)})};
         }},
        {"items where import rows are permitted",
         "importCsvItems:reply:", [&] { return Values{Value(archive::Array{obj(LoginItem::kClassName)})}; }},
        {"an object inside a property-list value", "setUserSettingsValue:for::",
         [&] {
             return Values{Value(archive::Array{obj(LoginItem::kClassName)}), "key"};
         }},
        {"an integer where a text is declared", "verifyPassword::", [] { return Values{int64_t(5)}; }},
        {"a missing argument", "changeEmail:password::", [] { return Values{"new@example.com"}; }},
        {"a selector outside the contract", "deleteEverything:", [] { return Values{}; }},
        {"a callback sent to the helper", "vaultStatusChanged:", [] { return Values{int64_t(1)}; }},
    };
    auto raw = helper.raw();
    int64_t id = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(raw->writeFrame(callFrame(id, c.selector, c.args())));
        auto answer = raw->readFrame();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->kind, FrameKind::refusal);
        EXPECT_EQ(answer->id, id);
        ++id;
    }
    EXPECT_EQ(served.load(), 0);
    // Descendants of a declared or permitted class pass, at the top and inside arrays.
    for (const char *cls :
         {VaultItem::kClassName, LoginItem::kClassName, CreditCardItem::kClassName, NoteItem::kClassName}) {
        SCOPED_TRACE(cls);
        ASSERT_TRUE(raw->writeFrame(callFrame(id, "deleteVaultItem:notifyChange:reply:", {obj(cls), false})));
        auto answer = raw->readFrame();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->kind, FrameKind::reply);
        EXPECT_FALSE(answer->error);
        ++id;
    }
    ASSERT_TRUE(
        raw->writeFrame(callFrame(id, "bulkInsertVaultItems:reply:",
                                  {Value(archive::Array{obj(CreditCardItem::kClassName), obj(NoteItem::kClassName),
                                                        obj(VaultItem::kClassName)})})));
    auto answer = raw->readFrame();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, FrameKind::reply);
    EXPECT_EQ(served.load(), 5);
}

TEST(LinkRefusal, TheAppRefusesItsOwnMalformedCallsBeforeSending) {
    Helper helper;
    std::atomic<int> served{0};
    helper.exports->on("getLoginContent:reply:", [&](const Values &) {
        ++served;
        return Future<Values>::succeeded({Value()});
    });
    helper.start();
    auto app = appFor(helper.folder.socket());
    std::string error;
    ASSERT_TRUE(app->connect(error)) << error;
    auto wrongClass = await(app->call("getLoginContent:reply:", {Value(sampleObject(NoteItem::kClassName))}));
    ASSERT_TRUE(wrongClass && wrongClass->hasError());
    EXPECT_EQ(wrongClass->error().errorCase(), SharedErrorCase::generalError);
    auto unknown = await(app->call("deleteEverything:", {}));
    ASSERT_TRUE(unknown && unknown->hasError());
    EXPECT_EQ(unknown->error().errorCase(), SharedErrorCase::generalError);
    EXPECT_FALSE(app->send("getVaultStatus:", {}));  // has a reply
    EXPECT_FALSE(app->send("setPendingCommand:", {Value(sampleObject(LoginItem::kClassName))}));
    EXPECT_EQ(served.load(), 0);
}

TEST(LinkRefusal, AMissingRequiredTextIsAnsweredWithAGeneralError) {
    Helper helper;
    std::atomic<int> served{0};
    helper.exports->on("createAccount:vaultPass:reply:", [&](const Values &) {
        ++served;
        return Future<Values>::succeeded({});
    });
    helper.start();
    auto raw = helper.raw();
    ASSERT_TRUE(raw->writeFrame(callFrame(7, "createAccount:vaultPass:reply:", {Value(), "secret"})));
    auto answer = raw->readFrame();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, FrameKind::reply);
    ASSERT_TRUE(answer->error);
    auto error = SharedError::fromLinkError(*answer->error);
    EXPECT_EQ(error.errorCase(), SharedErrorCase::generalError);
    EXPECT_NE(error.message().value_or("").find("email"), std::string::npos);
    EXPECT_EQ(served.load(), 0);
}

// A failed operation: the error crosses in its link form beside the contract's fill values.
TEST(LinkErrors, FailuresCrossAsTheirErrorWithTheFillValues) {
    Helper helper;
    const SharedError vault = SharedError::vaultError(VaultError::unknownVaultItem);
    auto failWith = [](SharedError e) { return [e](const Values &) { return Future<Values>::failed(e); }; };
    helper.exports->on("getVaultStatus:", failWith(vault));
    helper.exports->on("getKeychainUnimportedItems:reply:", failWith(SharedError::keychainError(-25300)));
    helper.exports->on("getUserSettingsValueFor::", failWith(SharedError::generalError("no")));
    helper.exports->on("getAgentInfo:", failWith(SharedError::generalError()));
    helper.start();

    struct Case {
        std::string selector;
        Values args;
        std::string fill;  // the archived reply values
        bool hasError;
    };
    const std::vector<Case> cases = {
        {"getVaultStatus:", {}, archived({int64_t(1)}), true},
        {"getKeychainUnimportedItems:reply:", {Value()}, archived({Value(archive::Array{})}), true},
        {"getUserSettingsValueFor::", {"key"}, archived({false}), true},
        {"getAgentInfo:", {}, archived({Value(), Value()}), false},  // a reply without an error
    };
    auto raw = helper.raw();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.selector);
        ASSERT_TRUE(raw->writeFrame(callFrame(1, c.selector, c.args)));
        auto answer = raw->readFrame();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->error.has_value(), c.hasError);
        auto decoded = decodeParts(agentProtocol().find(c.selector)->reply, answer->parts);
        ASSERT_TRUE(decoded.ok()) << decoded.error;
        EXPECT_EQ(archived(decoded.values), c.fill);
    }

    auto app = appFor(helper.folder.socket());
    std::string error;
    ASSERT_TRUE(app->connect(error)) << error;
    expectFailure(await(app->call("getVaultStatus:", {})), vault);
    expectFailure(await(app->call("getKeychainUnimportedItems:reply:", {Value()})), SharedError::keychainError(-25300));
    auto info = await(app->call("getAgentInfo:", {}));
    ASSERT_TRUE(info && info->isSuccess());
    EXPECT_EQ(archived(info->value()), archived({Value(), Value()}));
}

// A fake helper that answers the app's first call with bytes the test chooses.
class FakeHelper {
public:
    FakeHelper() {
        std::string error;
        listenFd_ = listenAt(folder.socket(), error);
        EXPECT_GE(listenFd_, 0) << error;
    }
    ~FakeHelper() { ::close(listenFd_); }
    std::unique_ptr<RawPeer> accept() { return std::make_unique<RawPeer>(::accept(listenFd_, nullptr, nullptr)); }

    RuntimeFolder folder;

private:
    int listenFd_ = -1;
};

TEST(LinkRefusal, TheAppRefusesARepliedClassOutsideTheDeclaredOne) {
    registerLinkClasses();
    FakeHelper fake;
    auto app = appFor(fake.folder.socket());
    std::string error;
    ASSERT_TRUE(app->connect(error)) << error;
    auto peer = fake.accept();
    struct Case {
        const char *what;
        Values reply;
    };
    // The list the app permits here holds achievements, but the message declares an item.
    const std::vector<Case> cases = {
        {"an achievement for an item", {Value(sampleObject(Achievement::kClassName))}},
        {"a text for an item", {Value("item")}},
        {"two values for one", {Value(), Value()}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto call = app->call("getVaultItem:reply:", {"uuid"});
        auto request = peer->readFrame();
        ASSERT_TRUE(request);
        Frame reply;
        reply.kind = FrameKind::reply;
        reply.id = request->id;
        reply.selector = request->selector;
        reply.parts = archiveParts(c.reply);
        ASSERT_TRUE(peer->writeFrame(reply));
        expectFailure(await(call), notStarted());
    }
    EXPECT_TRUE(app->isConnected());
}

std::string prefix(uint32_t n) {
    return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
}

struct BadBytes {
    const char *what;
    std::string bytes;
    bool thenClose;
};

const std::vector<BadBytes> &badFrames() {
    static const std::vector<BadBytes> cases = {
        {"a frame over the limit", prefix(0x7fffffff), false},
        {"a truncated frame", prefix(100) + std::string(10, 'x'), true},
        {"a truncated length", std::string("\x00\x00", 2), true},
        {"an empty frame", prefix(0), false},
        {"a frame that is no archive", withLengthPrefix("{not an archive"), false},
        {"an archive that is no frame", withLengthPrefix(archive::archiveValue(Value("hello"))), false},
    };
    return cases;
}

// The helper closes the connection and keeps serving others.
TEST(LinkFrames, TheHelperClosesOnABadFrameAndServesOn) {
    Helper helper;
    helper.exports->on("getVaultStatus:", [](const Values &) { return Future<Values>::succeeded({int64_t(2)}); });
    helper.start();
    for (const auto &c : badFrames()) {
        SCOPED_TRACE(c.what);
        auto raw = helper.raw();
        ASSERT_TRUE(raw->writeBytes(c.bytes));
        if (c.thenClose) ::shutdown(raw->fd(), SHUT_WR);
        EXPECT_TRUE(raw->closedByPeer());
    }
    auto app = appFor(helper.folder.socket());
    std::string error;
    ASSERT_TRUE(app->connect(error)) << error;
    auto status = await(app->call("getVaultStatus:", {}));
    ASSERT_TRUE(status && status->isSuccess());
    EXPECT_EQ(archived(status->value()), archived({int64_t(2)}));
}

// On the app's side a bad frame ends the connection and fails every pending call.
TEST(LinkFrames, ABadFrameFromTheHelperFailsThePendingCalls) {
    registerLinkClasses();
    for (const auto &c : badFrames()) {
        SCOPED_TRACE(c.what);
        FakeHelper fake;
        LinkOptions options;
        options.maxFrameBytes = 1 << 20;
        auto app = appFor(fake.folder.socket(), options);
        std::atomic<int> disconnects{0};
        app->setDisconnectHandler([&] { ++disconnects; });
        std::string error;
        ASSERT_TRUE(app->connect(error)) << error;
        auto peer = fake.accept();
        auto first = app->call("sync:", {});
        auto second = app->call("getVaultStatus:", {});
        ASSERT_TRUE(peer->readFrame());
        ASSERT_TRUE(peer->writeBytes(c.bytes));
        if (c.thenClose) ::shutdown(peer->fd(), SHUT_WR);
        expectFailure(await(first), notStarted());
        expectFailure(await(second), notStarted());
        EXPECT_TRUE(waitFor([&] { return disconnects.load() == 1; }));
        EXPECT_FALSE(app->isConnected());
        expectFailure(await(app->call("sync:", {})), notStarted());
    }
}

TEST(LinkFrames, NeitherSideSendsAFrameOverTheLimit) {
    Helper helper({}, LinkOptions{4096});
    helper.config.check = selfCheck();
    helper.exports->on("getBrowsers:", [](const Values &) {
        return Future<Values>::succeeded({Value(archive::Array(1000, Value(std::string(64, 'b'))))});
    });
    helper.exports->on("verifyPassword::", [](const Values &) { return Future<Values>::succeeded({}); });
    helper.start();
    LinkOptions small;
    small.maxFrameBytes = 4096;
    auto app = appFor(helper.folder.socket(), small);
    std::string error;
    ASSERT_TRUE(app->connect(error)) << error;
    auto big = await(app->call("verifyPassword::", {std::string(8192, 'p')}));
    ASSERT_TRUE(big && big->hasError());
    EXPECT_EQ(big->error().errorCase(), SharedErrorCase::generalError);
    // A reply over the limit is refused in its place; the connection stays.
    expectFailure(await(app->call("getBrowsers:", {})), notStarted());
    auto fine = await(app->call("verifyPassword::", {"pw"}));
    EXPECT_TRUE(fine && fine->isSuccess());
}

// What one peer may hold of the helper is bounded: messages in flight, connections, and the time a begun frame
// may take.
TEST(LinkLimits, MessagesInFlightConnectionsAndStalledFramesAreBounded) {
    LinkOptions options;
    options.maxCallsInFlight = 4;
    options.frameSeconds = 0.2;
    Helper helper(selfCheck(), options);
    helper.config.maxConnections = 1;
    HeldReplies held;
    helper.exports->on("sync:", held.handler());
    helper.start();
    auto app = appFor(helper.folder.socket());
    std::string error;
    ASSERT_TRUE(app->connect(error)) << error;
    std::vector<Future<Values>> calls;
    for (int i = 0; i < 6; ++i) calls.push_back(app->call("sync:", {}));
    expectFailure(await(calls[4]), notStarted());
    expectFailure(await(calls[5]), notStarted());
    ASSERT_TRUE(waitFor([&] { return held.size() == 4; }));
    held.answerAll();
    for (int i = 0; i < 4; ++i) {
        auto r = await(calls[i]);
        EXPECT_TRUE(r && r->isSuccess()) << i;
    }
    // Answered calls make room again.
    auto again = app->call("sync:", {});
    ASSERT_TRUE(waitFor([&] { return held.size() == 5; }));
    held.answerAll();
    EXPECT_TRUE(await(again) && again.result()->isSuccess());

    // A second connection is one too many: refused, but it is no failed peer check.
    auto second = helper.raw();
    EXPECT_TRUE(second->closedByPeer());
    EXPECT_TRUE(helper.refused().empty());

    // A frame that begins and stops ends its connection.
    app->disconnect();
    ASSERT_TRUE(waitFor([&] { return helper.listener->connections().empty(); }));
    auto stalled = helper.raw();
    ASSERT_TRUE(stalled->writeBytes(prefix(100) + "abc"));
    EXPECT_TRUE(stalled->closedByPeer());
}

// At the cap an idle connection makes room for a new peer, the oldest idle first unless it is the held one; a
// connection with a call being served or a frame under way is not idle, and then the new peer is refused.
TEST(LinkLimits, IdleConnectionsMakeRoomForANewPeerButNotTheHeldOneNorBusyOnes) {
    Helper helper;
    helper.config.maxConnections = 2;
    helper.config.idleSeconds = 0.2;
    std::mutex mutex;
    std::shared_ptr<LinkConnection> held;
    helper.config.onAccepted = [&](const std::shared_ptr<LinkConnection> &c) {
        std::lock_guard lock(mutex);
        if (!held) held = c;
    };
    helper.config.isHeld = [&](const std::shared_ptr<LinkConnection> &c) {
        std::lock_guard lock(mutex);
        return c == held;
    };
    HeldReplies replies;
    helper.exports->on("sync:", replies.handler());
    helper.start();
    auto app = appFor(helper.folder.socket());
    std::string error;
    ASSERT_TRUE(app->connect(error)) << error;
    ASSERT_TRUE(waitFor([&] { return helper.listener->connections().size() == 1; }));
    auto idle = helper.raw();
    ASSERT_TRUE(waitFor([&] { return helper.listener->connections().size() == 2; }));
    const auto allIdle = [&] {
        for (const auto &c : helper.listener->connections()) {
            const auto time = c->idleTime();
            if (!time || *time < std::chrono::milliseconds(250)) return false;
        }
        return true;
    };
    ASSERT_TRUE(waitFor(allIdle));

    // The app's connection has been idle the longest, but it is held: the other makes room.
    auto newcomer = helper.raw();
    EXPECT_TRUE(idle->closedByPeer());
    ASSERT_TRUE(waitFor([&] { return helper.listener->connections().size() == 2; }));
    EXPECT_TRUE(app->isConnected());

    // Busy: the app's call is being served, the newcomer's frame has begun. A third peer is one too many.
    auto call = app->call("sync:", {});
    ASSERT_TRUE(waitFor([&] { return replies.size() == 1; }));
    ASSERT_TRUE(newcomer->writeBytes(prefix(100) + "abc"));
    ASSERT_TRUE(waitFor([&] {
        for (const auto &c : helper.listener->connections())
            if (c->idleTime()) return false;
        return true;
    }));
    auto third = helper.raw();
    EXPECT_TRUE(third->closedByPeer());
    EXPECT_EQ(helper.listener->connections().size(), 2u);
    replies.answerAll();
    EXPECT_TRUE(await(call) && call.result()->isSuccess());
}

// The kernel's lock table names whoever holds an instance lock, to any process that asks: this one while it
// holds it, another while that one does, nobody when it is free or the file is missing.
TEST(InstanceLockHolder, TheLockTableNamesTheHolder) {
    RuntimeFolder folder;
    const auto path = folder.path() / "data/helper.lock";
    EXPECT_FALSE(InstanceLock::holder(path));
    std::string error;
    {
        auto lock = InstanceLock::acquire(path, error);
        ASSERT_TRUE(lock) << error;
        EXPECT_EQ(InstanceLock::holder(path), ::getpid());
    }
    std::ofstream(path) << "";
    EXPECT_FALSE(InstanceLock::holder(path));
    if (::access("/usr/bin/flock", X_OK) != 0) GTEST_SKIP() << "flock(1) is not installed";
    // flock -o holds the lock in its own process alone, while sleep runs.
    std::string program = "/usr/bin/flock", exclusive = "-x", close = "-o", file = path.string(), sleep = "sleep",
                seconds = "60";
    char *argv[] = {program.data(), exclusive.data(), close.data(), file.data(), sleep.data(), seconds.data(), nullptr};
    // In a process group of its own, so that sleep goes with it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t other = 0;
    ASSERT_EQ(::posix_spawn(&other, argv[0], nullptr, &attributes, argv, environ), 0);
    posix_spawnattr_destroy(&attributes);
    EXPECT_TRUE(waitFor([&] { return InstanceLock::holder(path) == other; }));
    ::kill(-other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    EXPECT_TRUE(waitFor([&] { return !InstanceLock::holder(path); }));
}

// The app's check of its helper. A normal user may not read the helper's program file (the helper is not
// dumpable): the holder of the vault's instance lock is the helper. A program file that can be read (by root)
// must be the helper's as well.
TEST(LinkPeers, TheAppTakesTheHolderOfTheVaultsLockForItsHelper) {
    RuntimeFolder folder;
    const auto lockPath = folder.path() / "data/helper.lock";
    std::string error;
    auto lock = InstanceLock::acquire(lockPath, error);
    ASSERT_TRUE(lock) << error;
    struct stat self {};
    ASSERT_EQ(::stat(selfExecutable().c_str(), &self), 0);
    const PeerIdentity readable{::getpid(), ::getuid(), selfExecutable(), self.st_dev, self.st_ino};
    PeerIdentity unreadable{::getpid(), ::getuid(), {}, 0, 0};
    unreadable.executableUnreadable = "the peer's executable cannot be read: Permission denied";
    PeerIdentity otherUser = unreadable, notTheHolder = unreadable;
    otherUser.uid = ::getuid() + 1;
    notTheHolder.pid = ::getppid();
    struct Case {
        const char *what;
        PeerIdentity peer;
        std::filesystem::path helper;
        std::optional<std::string> refusal;  // a part of it
    };
    const std::vector<Case> cases{
        {"the holder, its program unreadable", unreadable, selfExecutable(), std::nullopt},
        {"the holder, running the helper", readable, selfExecutable(), std::nullopt},
        {"the holder, running another program", readable, "/bin/true", "another program file"},
        {"another user", otherUser, selfExecutable(), "runs as user"},
        {"not the holder", notTheHolder, selfExecutable(), "does not hold the vault's instance lock"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto refusal = helperPeerCheck(lockPath, c.helper)(c.peer);
        ASSERT_EQ(refusal.has_value(), c.refusal.has_value()) << refusal.value_or("admitted");
        if (refusal) {
            EXPECT_NE(refusal->find(*c.refusal), std::string::npos) << *refusal;
        }
    }
    lock.reset();
    EXPECT_TRUE(helperPeerCheck(lockPath, selfExecutable())(unreadable)) << "nobody holds it";
}

// Peers: each side admits only this user running the expected program.
TEST(LinkPeers, ThePeerIsReadFromTheSocket) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::string error;
    auto peer = readPeerIdentity(fds[0], error);
    ASSERT_TRUE(peer) << error;
    EXPECT_EQ(peer->pid, ::getpid());
    EXPECT_EQ(peer->uid, ::getuid());
    EXPECT_EQ(peer->executable, selfExecutable());
    EXPECT_FALSE(selfCheck()(*peer));
    EXPECT_TRUE(peerRunning(::getuid() + 1, {selfExecutable()})(*peer));
    EXPECT_TRUE(peerRunning(::getuid(), {"/bin/true"})(*peer));
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(LinkPeers, TheHelperRefusesAnotherUserOrProgram) {
    const std::vector<std::pair<const char *, PeerCheck>> cases = {
        {"another user", peerRunning(::getuid() + 1, {selfExecutable()})},
        {"another program", peerRunning(::getuid(), {"/bin/true"})},
    };
    for (const auto &[what, check] : cases) {
        SCOPED_TRACE(what);
        Helper helper(check);
        std::atomic<int> served{0};
        helper.exports->on("getVaultStatus:", [&](const Values &) {
            ++served;
            return Future<Values>::succeeded({int64_t(2)});
        });
        helper.start();
        auto app = appFor(helper.folder.socket());
        std::string error;
        ASSERT_TRUE(app->connect(error)) << error;  // the app admits the helper; the helper refuses the app
        expectFailure(await(app->call("getVaultStatus:", {})), notStarted());
        ASSERT_TRUE(waitFor([&] { return helper.refused().size() == 1; }));
        EXPECT_EQ(served.load(), 0);
        EXPECT_TRUE(helper.listener->connections().empty());
    }
}

TEST(LinkPeers, TheAppRefusesAHelperRunningAnotherProgram) {
    Helper helper;
    std::atomic<int> accepted{0};
    helper.config.onAccepted = [&](const std::shared_ptr<LinkConnection> &) { ++accepted; };
    helper.start();
    auto callbacks = std::make_shared<Exports>(clientAgentProtocol(), Queue::main());
    LinkClient app(helper.folder.socket(), peerRunning(::getuid(), {"/bin/true"}), callbacks, agentProtocol());
    std::string error;
    EXPECT_FALSE(app.connect(error));
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
    EXPECT_FALSE(app.isConnected());
    expectFailure(await(app.call("getVaultStatus:", {})), notStarted());
}

}  // namespace
}  // namespace hearthcore::linktest
