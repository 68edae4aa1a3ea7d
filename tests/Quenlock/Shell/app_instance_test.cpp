// One app per session: the forwarded launch's line and its limits, a later launch handing its link and token
// to the running app, the private folder and socket, and peers that never finish their line.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

#include "Hearthcore/Core/ProcessLink/LinkSocket.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Quenlock/Shell/AppInstance.h"
#include "tests/Quenlock/Shell/shell_fixtures.h"

using namespace quenlock;
namespace fs = std::filesystem;
#include "tests/support/other_user.h"

namespace {

TEST(ForwardedLaunches, TheLineCarriesLinkAndTokenWithinFourKibibytes) {
    const ForwardedLaunch launch{"quenlock://open", "token-1"};
    const auto line = encodeForwardedLaunch(launch);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->back(), '\n');
    EXPECT_EQ(decodeForwardedLaunch(std::string_view(*line).substr(0, line->size() - 1)), launch);

    // The limit counts the whole line with its newline.
    const size_t overhead = encodeForwardedLaunch({"", ""})->size();
    EXPECT_TRUE(encodeForwardedLaunch({std::string(kMaxForwardedLaunchBytes - overhead, 'a'), ""}));
    EXPECT_FALSE(encodeForwardedLaunch({std::string(kMaxForwardedLaunchBytes - overhead + 1, 'a'), ""}));
    EXPECT_FALSE(encodeForwardedLaunch({"quenlock://open\xff", ""})) << "not UTF-8";

    const struct {
        std::string line;
        std::optional<ForwardedLaunch> expected;
    } cases[] = {
        {R"({"url":"quenlock://sync"})", ForwardedLaunch{"quenlock://sync", ""}},
        {R"({"activationToken":"t","url":null})", ForwardedLaunch{"", "t"}},
        {R"({})", ForwardedLaunch{}},
        {R"({"url":1})", std::nullopt},
        {R"(["quenlock://open"])", std::nullopt},
        {R"({"url":"quenlock://open","activationToken":"a\nDISPLAY=:9"})", std::nullopt},
        {R"({"url":"quenlock://open\u0000"})", std::nullopt},
        {"not json", std::nullopt},
        {R"({"url":")" + std::string(kMaxForwardedLaunchBytes, 'a') + R"("})", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(decodeForwardedLaunch(c.line), c.expected) << c.line;
}

class Instances : public ::testing::Test {
protected:
    Instances() { hearthcore::desktop::testApplication(); }
    TemporaryFolder runtime{"ql-instance"};
    InstancePaths paths = InstancePaths::below(runtime.path());
    hearthcore::desktop::TestTime time;

    // Runs a blocking call on a thread of its own while this thread serves the running app's socket, without
    // moving the test's time.
    template <class F>
    auto whileServing(F call) {
        auto result = std::async(std::launch::async, std::move(call));
        eventually([&] {
            time.settle();
            return result.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready;
        });
        return result.get();
    }
};

TEST_F(Instances, ALaterLaunchHandsItsLinkAndTokenToTheFirstAndNothingElseRuns) {
    InstanceClaim first = claimInstance(paths, {});
    ASSERT_EQ(first.role, InstanceClaim::Role::first) << first.error;
    std::string error;
    const auto server = InstanceServer::listen(paths.socket, error);
    ASSERT_TRUE(server) << error;
    std::vector<ForwardedLaunch> received;
    server->onLaunch = [&](const ForwardedLaunch &launch) { received.push_back(launch); };

    struct stat folder {
    }, socket{};
    ASSERT_EQ(::stat(paths.folder.c_str(), &folder), 0);
    ASSERT_EQ(::stat(paths.socket.c_str(), &socket), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(socket.st_mode & 0777, 0600u);

    const ForwardedLaunch launch{"Quenlock://edit?item=x", "startup-token"};
    const InstanceClaim later = whileServing([&] { return claimInstance(paths, launch, 30.0); });
    EXPECT_EQ(later.role, InstanceClaim::Role::forwarded) << later.error;
    EXPECT_FALSE(later.lock);
    EXPECT_EQ(received, std::vector<ForwardedLaunch>{launch});

    // A plain launch is forwarded too (the running app reopens).
    EXPECT_EQ(whileServing([&] { return forwardToRunningInstance(paths.socket, {}, 30.0); }),
              ForwardOutcome::delivered);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received.back(), ForwardedLaunch{});
    EXPECT_TRUE(eventually([&] {
        time.settle();
        return server->pendingConnections() == 0;
    }));
}

TEST_F(Instances, WithoutAListenerALaterLaunchGivesUpWithinItsPatience) {
    InstanceClaim first = claimInstance(paths, {});
    ASSERT_EQ(first.role, InstanceClaim::Role::first);
    const InstanceClaim later = claimInstance(paths, {"quenlock://open", ""}, 0.2);
    EXPECT_EQ(later.role, InstanceClaim::Role::failed);
    EXPECT_EQ(later.forward, ForwardOutcome::unreachable);
    EXPECT_NE(later.error.find("did not answer"), std::string::npos);

    // Once the first instance has gone, the next launch becomes the first.
    first.lock.reset();
    EXPECT_EQ(claimInstance(paths, {}).role, InstanceClaim::Role::first);
}

TEST_F(Instances, LinesPastTheLimitAndPeersThatNeverFinishAreDropped) {
    std::string error;
    const auto server = InstanceServer::listen(paths.socket, error, 5.0);
    ASSERT_TRUE(server) << error;
    int launches = 0;
    server->onLaunch = [&](const ForwardedLaunch &) { ++launches; };

    const auto connectRaw = [&] {
        std::string why;
        const int fd = hearthcore::link::connectTo(paths.socket, why);
        EXPECT_GE(fd, 0) << why;
        return fd;
    };
    // Closed by the running app: the read sees the end.
    const auto closedByServer = [&](int fd) {
        return whileServing([fd] {
            char byte;
            timeval wait{30, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            for (;;) {
                const ssize_t n = ::recv(fd, &byte, 1, 0);
                if (n <= 0) return n == 0 || errno == ECONNRESET;
            }
        });
    };

    const int flood = connectRaw();
    const std::string bytes(kMaxForwardedLaunchBytes + 100, 'x');
    ASSERT_EQ(::send(flood, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    EXPECT_TRUE(closedByServer(flood));
    ::close(flood);

    const int silent = connectRaw();
    ASSERT_EQ(::send(silent, "{\"url\":", 7, MSG_NOSIGNAL), 7);
    EXPECT_TRUE(eventually([&] {
        time.settle();
        return server->pendingConnections() == 1;
    })) << "the flood's connection is gone, the silent one is served";
    time.advance(1.0);
    EXPECT_EQ(server->pendingConnections(), 1);
    time.advance(4.5);  // past the five seconds a line may take
    EXPECT_TRUE(closedByServer(silent));
    ::close(silent);

    const int garbled = connectRaw();
    ASSERT_EQ(::send(garbled, "[1]\n", 4, MSG_NOSIGNAL), 4);
    EXPECT_TRUE(closedByServer(garbled));
    ::close(garbled);

    EXPECT_TRUE(eventually([&] {
        time.settle();
        return server->pendingConnections() == 0;
    }));
    EXPECT_EQ(launches, 0);
}

// The folder keeps other users out; should it ever be opened, the socket still refuses them by their uid. The
// other user is root's child as nobody, or an ordinary user's child as a subordinate user of its own namespace.
TEST_F(Instances, APeerOfAnotherUserIsRefused) {
    std::string error;
    const auto server = InstanceServer::listen(paths.socket, error);
    ASSERT_TRUE(server) << error;
    int launches = 0;
    server->onLaunch = [&](const ForwardedLaunch &) { ++launches; };
    for (const auto &folder : {runtime.path(), paths.folder}) {
        fs::permissions(folder, fs::perms::owner_all | fs::perms::others_exec);
    }
    fs::permissions(paths.socket, fs::perms::all);

    const std::string socket = paths.socket.string();
    const std::string line = *encodeForwardedLaunch({"quenlock://open", ""});
    const auto run = testsupport::runAsAnotherUser(
        [&] {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, socket.c_str(), socket.size() + 1);
            if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) return 11;
            if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) < 0) return 0;
            char answer[8];
            const ssize_t n = ::recv(fd, answer, sizeof answer, 0);
            return n > 0 ? 12 : 0;
        },
        [&] { time.settle(); });
    if (!run.status) GTEST_SKIP() << run.whyNot;
    EXPECT_EQ(*run.status, 0) << "11: not connected, 12: answered";
    EXPECT_EQ(launches, 0);
}

}  // namespace
