// Peers that stop reading, trickle their frames or knock again and again: none of them holds up a service or
// the other connections, and what each one costs the helper is bounded.
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>

#include "Hearthcore/Core/Foundation/Queue.h"
#include "tests/Core/ProcessLink/link_support.h"

namespace hearthcore::linktest {
namespace {

// The reply of the big call: large enough that a few fill a socket's buffer.
const std::string &bigText() {
    static const std::string text(64 * 1024, 'k');
    return text;
}

// A helper whose "getNewDeviceKey:" is answered by one shared service thread, as the account service answers
// every connection: a reply that waited on a peer would hold up every other connection's replies.
struct SharedServiceHelper {
    explicit SharedServiceHelper(LinkOptions options) : helper(selfCheck(), options) {
        helper.exports->on("getNewDeviceKey:", [this](const Values &) {
            Promise<Values> promise;
            service->async([promise]() mutable { promise.trySuccess({Value(bigText())}); });
            return promise.future();
        });
        helper.exports->on("getVaultStatus:", [this](const Values &) {
            Promise<Values> promise;
            service->async([promise]() mutable { promise.trySuccess({Value(int64_t(2))}); });
            return promise.future();
        });
        helper.start();
    }
    std::shared_ptr<LinkConnection> connectionOf(pid_t pid, size_t index = 0) const {
        size_t seen = 0;
        for (auto &c : helper.listener->connections())
            if (c->peer().pid == pid && seen++ == index) return c;
        return nullptr;
    }

    std::shared_ptr<SerialQueue> service = SerialQueue::create("shared service");
    Helper helper;
};

// Sends big calls without reading a byte, until the helper's queue for it holds data the socket would not take.
void floodUntilQueued(RawPeer &peer, const std::function<std::shared_ptr<LinkConnection>()> &connection,
                      size_t atLeast = 1) {
    for (int64_t id = 1; id < 4000; ++id) {
        if (!peer.writeFrame(callFrame(id, "getNewDeviceKey:", {}))) return;
        if (id % 16 == 0) {
            auto c = connection();
            if (!c || !c->isOpen() || c->queuedBytes() >= atLeast) return;
        }
    }
}

TEST(LinkStalledPeers, AClientThatNeverReadsHoldsUpNeitherTheServiceNorTheOtherClients) {
    LinkOptions options;
    options.maxQueuedBytes = 256u << 20;  // room enough: the stalled peer stays connected throughout
    options.writeStallSeconds = 3600;
    options.maxCallsInFlight = 64;  // the flood waits in the queue, not in the service's backlog
    SharedServiceHelper h(options);
    auto stalled = h.helper.raw();
    ASSERT_TRUE(waitFor([&] { return h.helper.listener->connections().size() == 1; }));
    const auto stalledConnection = h.helper.listener->connections().front();
    floodUntilQueued(
        *stalled, [&] { return stalledConnection; }, 4u << 20);
    // The socket to the stalled peer is full and replies wait in its queue; the service thread is free.
    ASSERT_TRUE(waitFor([&] { return stalledConnection->queuedBytes() >= (4u << 20); }));

    auto app = appFor(h.helper.folder.socket());
    std::string error;
    ASSERT_TRUE(app->connect(error)) << error;
    for (int i = 0; i < 20; ++i) {
        auto status = await(app->call("getVaultStatus:", {}));
        ASSERT_TRUE(status && status->isSuccess()) << i;
        auto key = await(app->call("getNewDeviceKey:", {}));
        ASSERT_TRUE(key && key->isSuccess()) << i;
        EXPECT_EQ(*key->value()[0].get<std::string>(), bigText());
    }
    // Callbacks to the stalled peer are queued, never waited for.
    for (int i = 0; i < 100; ++i) stalledConnection->send("vaultStatusChanged:", {int64_t(1)});
    EXPECT_TRUE(stalledConnection->isOpen());
}

// A peer that lets its queue pass the cap, or takes nothing for the stall time while data waits, is disconnected
// and logged once; the helper serves on.
TEST(LinkStalledPeers, APeerOverItsQueueCapOrSilentTooLongIsDisconnectedAndLoggedOnce) {
    struct Case {
        const char *what;
        size_t cap;
        double stallSeconds;
        size_t floodTo;  // how much to leave queued before waiting
        const char *logged;
    };
    const Case cases[] = {
        {"over the queue cap", 1u << 20, 3600, SIZE_MAX, "bytes unread"},
        {"silent while data waits", 256u << 20, 0.3, 1, "read nothing for"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LogLines log;
        LinkOptions options;
        options.maxQueuedBytes = c.cap;
        options.writeStallSeconds = c.stallSeconds;
        options.maxCallsInFlight = 64;
        SharedServiceHelper h(options);
        auto stalled = h.helper.raw();
        ASSERT_TRUE(waitFor([&] { return h.helper.listener->connections().size() == 1; }));
        auto connection = h.helper.listener->connections().front();
        floodUntilQueued(
            *stalled, [&] { return connection; }, c.floodTo);
        ASSERT_TRUE(waitFor([&] { return !connection->isOpen(); })) << log.all();
        EXPECT_TRUE(waitFor([&] { return h.helper.listener->connections().empty(); }));
        EXPECT_EQ(log.count(c.logged), 1u) << log.all();
        // More calls of the ended peer change nothing; another client is served.
        stalled->writeFrame(callFrame(99999, "getVaultStatus:", {}));
        auto app = appFor(h.helper.folder.socket());
        std::string error;
        ASSERT_TRUE(app->connect(error)) << error;
        auto status = await(app->call("getVaultStatus:", {}));
        EXPECT_TRUE(status && status->isSuccess());
        EXPECT_EQ(log.count(c.logged), 1u) << log.all();
    }
}

size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * size_t(::sysconf(_SC_PAGESIZE));
}

TEST(LinkFrameMemory, AFrameHoldsTheBytesReceivedNotTheLengthItAnnounces) {
    // An announced 4 GiB (the limit set above it) with a kilobyte received holds about a kilobyte.
    FrameAssembler in(size_t(8) << 30);
    const std::string header = "\xFF\xFF\xFF\xFF";
    size_t used = 0;
    EXPECT_EQ(in.feed(header.data(), header.size(), used), FrameAssembler::Status::incomplete);
    const std::string kilobyte(1024, 'x');
    EXPECT_EQ(in.feed(kilobyte.data(), kilobyte.size(), used), FrameAssembler::Status::incomplete);
    EXPECT_EQ(used, kilobyte.size());
    EXPECT_TRUE(in.begun());
    EXPECT_LT(in.bufferedCapacity(), 4096u);

    // Frames split anywhere come out whole, one after the other.
    FrameAssembler split(1024);
    const std::string two = withLengthPrefix("first") + withLengthPrefix("second frame");
    std::vector<std::string> frames;
    for (char byte : two) {
        if (split.feed(&byte, 1, used) == FrameAssembler::Status::frame) {
            auto f = split.take();
            frames.emplace_back(f.data(), f.size());
        }
    }
    EXPECT_EQ(frames, (std::vector<std::string>{"first", "second frame"}));
    EXPECT_FALSE(split.begun());

    const std::string zero("\0\0\0\0", 4), tooLong("\x00\x00\x04\x01", 4);
    FrameAssembler empty(1024), over(1024);
    EXPECT_EQ(empty.feed(zero.data(), 4, used), FrameAssembler::Status::malformed);
    EXPECT_EQ(over.feed(tooLong.data(), 4, used), FrameAssembler::Status::oversize);
}

TEST(LinkFrameMemory, HeadersOfHugeFramesCostTheHelperNoMoreThanTheyCarried) {
    Helper helper;
    helper.config.maxConnections = 8;
    helper.start();
    std::vector<std::unique_ptr<RawPeer>> peers;
    // A frame just under the limit announced on every connection, and a few bytes of it sent.
    const size_t announced = kDefaultMaxFrameBytes - 1;
    const std::string header{char(announced >> 24), char(announced >> 16), char(announced >> 8), char(announced)};
    const size_t before = residentBytes();
    for (int i = 0; i < 8; ++i) {
        peers.push_back(helper.raw());
        ASSERT_TRUE(peers.back()->writeBytes(header + "abcdefgh"));
    }
    ASSERT_TRUE(waitFor([&] { return helper.listener->connections().size() == 8; }));
    // A ninth peer is one too many, whatever the eight send or leave unsent.
    auto ninth = helper.raw();
    EXPECT_TRUE(ninth->closedByPeer());
    const size_t grown = residentBytes() > before ? residentBytes() - before : 0;
    EXPECT_LT(grown, size_t(32) << 20) << "eight announced frames of " << announced << " bytes";
}

TEST(LinkFrameMemory, AFrameTrickledByteByByteEndsAtTheFrameTime) {
    LinkOptions options;
    options.frameSeconds = 0.5;
    Helper helper(selfCheck(), options);
    helper.start();
    auto peer = helper.raw();
    ASSERT_TRUE(waitFor([&] { return helper.listener->connections().size() == 1; }));
    auto connection = helper.listener->connections().front();
    ASSERT_TRUE(peer->writeBytes(std::string("\x00\x00\x10\x00", 4)));
    // Each byte comes well within the frame time, the frame as a whole never does.
    const auto started = std::chrono::steady_clock::now();
    while (connection->isOpen() && std::chrono::steady_clock::now() - started < std::chrono::seconds(60)) {
        peer->writeBytes("x");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(connection->isOpen());
}

// Refused peers are reported with their own reason, and a peer knocking in a loop is reported once a while.
TEST(LinkRefusals, RefusalsNameTheirReasonAndARepeatedOneIsReportedOnce) {
    LogLines log;
    Helper helper(peerRunning(::getuid(), {"/bin/true"}));
    helper.config.refusalReportSeconds = 3600;
    helper.start();
    for (int i = 0; i < 50; ++i) {
        auto knock = helper.raw();
        EXPECT_TRUE(knock->closedByPeer()) << i;
    }
    EXPECT_EQ(helper.refused().size(), 1u);
    EXPECT_NE(helper.refused().front().find("another program file"), std::string::npos) << helper.refused().front();
    EXPECT_EQ(log.count("Main app code sign check failed"), 1u) << log.all();
    EXPECT_EQ(log.count("refused a peer"), 1u) << log.all();
}

// An admitted peer that sends message after message the helper must refuse costs a log line a second at most.
TEST(LinkRefusals, MessagesRefusedOneAfterAnotherAreLoggedAtMostOnceASecond) {
    LogLines log;
    LinkOptions options;
    options.maxCallsInFlight = 1;
    Helper helper(selfCheck(), options);
    HeldReplies held;
    helper.exports->on("sync:", held.handler());
    helper.start();
    auto peer = helper.raw();
    constexpr int kCalls = 300;
    for (int id = 1; id <= kCalls; ++id) ASSERT_TRUE(peer->writeFrame(callFrame(id, "sync:", {})));
    // The first is held; every other one comes back refused.
    for (int i = 1; i < kCalls; ++i) {
        auto answer = peer->readFrame();
        ASSERT_TRUE(answer) << i;
        EXPECT_EQ(answer->kind, FrameKind::refusal);
    }
    const size_t lines = log.count("refused sync:");
    EXPECT_GE(lines, 1u);
    EXPECT_LT(lines, 30u) << log.all();
    held.answerAll();
}

}  // namespace
}  // namespace hearthcore::linktest
