#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Platform/PeerCredentials.h"
#include "Hearthcore/Core/ProcessLink/LinkSocket.h"

extern char **environ;

namespace hearthcore {
namespace {

// A listening Unix socket in a private folder, and a child process of a given program that connects to it.
class PeerConnection : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "ql-peer-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        socketPath_ = (folder_ / "s").string();
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listener_, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(socketPath_.size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, socketPath_.c_str());
        ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener_, 4), 0);
    }
    void TearDown() override {
        if (connection_ >= 0) ::close(connection_);
        if (child_ > 0) ::waitpid(child_, nullptr, 0);  // it ends once its connection is closed
        ::close(listener_);
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }

    // Starts `program` with the socket's path and accepts its connection (accept waits for it).
    int connectionFrom(const char *program) {
        char *argv[] = {const_cast<char *>(program), socketPath_.data(), nullptr};
        EXPECT_EQ(::posix_spawn(&child_, program, nullptr, nullptr, argv, environ), 0);
        connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        return connection_;
    }

    // Starts `argv` and accepts its connection; -1 when it ends without connecting.
    int connectionFromCommand(std::vector<std::string> argv) {
        std::vector<char *> args;
        for (auto &a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        EXPECT_EQ(::posix_spawn(&child_, args[0], nullptr, nullptr, args.data(), environ), 0);
        while (true) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 100) == 1) break;
            int status = 0;
            if (::waitpid(child_, &status, WNOHANG) == child_) {
                child_ = -1;
                return -1;
            }
        }
        connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        return connection_;
    }

    std::filesystem::path folder_;
    std::string socketPath_;
    int listener_ = -1;
    int connection_ = -1;
    pid_t child_ = -1;
};

TEST_F(PeerConnection, AcceptsAChildOfTheExpectedExecutable) {
    const int connection = connectionFrom(QL_PEER_CLIENT_EXPECTED);
    ASSERT_GE(connection, 0);
    const auto peer = PeerCredentials::ofSocket(connection);
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->pid, child_);
    EXPECT_EQ(peer->uid, ::getuid());
    EXPECT_TRUE(PeerValidator({QL_PEER_CLIENT_EXPECTED}).shouldAcceptNewConnection(connection));
}

TEST_F(PeerConnection, RefusesAChildOfAnotherExecutableEvenWithTheSameUser) {
    const int connection = connectionFrom(QL_PEER_CLIENT_OTHER);
    ASSERT_GE(connection, 0);
    EXPECT_FALSE(PeerValidator({QL_PEER_CLIENT_EXPECTED}).shouldAcceptNewConnection(connection));
    // A copy of the same bytes at another place is another executable, too.
    EXPECT_FALSE(PeerValidator({"/nonexistent/ql_peer_client_expected"}).shouldAcceptNewConnection(connection));
}

TEST_F(PeerConnection, RefusesTheExpectedExecutableOfAnotherUser) {
    const int connection = connectionFrom(QL_PEER_CLIENT_EXPECTED);
    ASSERT_GE(connection, 0);
    EXPECT_FALSE(PeerValidator({QL_PEER_CLIENT_EXPECTED}, ::getuid() + 1).shouldAcceptNewConnection(connection));
}

TEST_F(PeerConnection, RefusesAPeerThatHasExited) {
    const int connection = connectionFrom(QL_PEER_CLIENT_EXPECTED);
    ASSERT_GE(connection, 0);
    ::shutdown(connection, SHUT_WR);  // the child reads end of file and exits
    ASSERT_EQ(::waitpid(child_, nullptr, 0), child_);
    child_ = -1;
    std::string why;
    EXPECT_FALSE(PeerCredentials::ofSocket(connection, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(PeerValidator({QL_PEER_CLIENT_EXPECTED}).shouldAcceptNewConnection(connection));
}

// A peer that is not dumpable (as the helper makes itself) keeps its program file from a normal user: it is told
// by its user and its pinned process, its program file is unknown, and the program check refuses it.
TEST_F(PeerConnection, APeerThatKeepsItsMemoryPrivateIsToldWithoutItsProgramFile) {
    const int connection = connectionFromCommand({QL_PEER_CLIENT_EXPECTED, socketPath_, "--private"});
    ASSERT_GE(connection, 0);
    std::string why;
    const auto peer = PeerCredentials::ofSocket(connection, &why);
    ASSERT_TRUE(peer) << why;
    EXPECT_EQ(peer->pid, child_);
    EXPECT_EQ(peer->uid, ::getuid());
    ASSERT_TRUE(peer->pidfd);
    if (peer->executableUnreadable.empty())
        GTEST_SKIP() << "this process may trace any process (root): it read the program file";
    EXPECT_EQ(peer->executableInode, 0u);
    const auto refusal = PeerValidator({QL_PEER_CLIENT_EXPECTED}).refusalOf(*peer);
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find("cannot be read"), std::string::npos) << *refusal;
}

// Whether this machine lets an unprivileged user make a user and mount namespace.
bool userNamespacesAllowed() {
    char *argv[] = {const_cast<char *>("/usr/bin/unshare"), const_cast<char *>("-Urm"), const_cast<char *>("true"),
                    nullptr};
    pid_t pid = -1;
    if (::access(argv[0], X_OK) != 0 || ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A program of the user puts another file over the expected path in a mount namespace of its own and runs it
// from there: the path it shows is the expected one, the file is not, and both forms of the check refuse it.
TEST_F(PeerConnection, RefusesAnotherProgramBindMountedOverTheExpectedPath) {
    if (!userNamespacesAllowed())
        GTEST_SKIP() << "this machine forbids unprivileged user namespaces (unshare -Urm), so the bind mount "
                        "cannot be tried";
    const std::string script = std::string("mount --bind '") + QL_PEER_CLIENT_OTHER + "' '" + QL_PEER_CLIENT_EXPECTED +
                               "' && exec '" + QL_PEER_CLIENT_EXPECTED + "' '" + socketPath_ + "'";
    const int connection = connectionFromCommand({"/usr/bin/unshare", "-Urm", "/bin/sh", "-c", script});
    ASSERT_GE(connection, 0) << "the bind-mounted program did not connect";
    const auto peer = PeerCredentials::ofSocket(connection);
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->uid, ::getuid());
    std::cout << "the peer's executable shows as " << peer->executable << "\n";
    const auto refusal = PeerValidator({QL_PEER_CLIENT_EXPECTED}).refusalOf(*peer);
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find("another program file"), std::string::npos) << *refusal;
    EXPECT_FALSE(PeerValidator({QL_PEER_CLIENT_EXPECTED}).shouldAcceptNewConnection(connection));
    link::PeerIdentity identity{peer->pid, peer->uid, peer->executable, peer->executableDevice, peer->executableInode};
    EXPECT_TRUE(link::peerRunning(::getuid(), {QL_PEER_CLIENT_EXPECTED})(identity));
    // The same program, run from its own file, passes both.
    link::PeerIdentity real = identity;
    struct stat st {};
    ASSERT_EQ(::stat(QL_PEER_CLIENT_EXPECTED, &st), 0);
    real.executableDevice = st.st_dev;
    real.executableInode = st.st_ino;
    EXPECT_FALSE(link::peerRunning(::getuid(), {QL_PEER_CLIENT_EXPECTED})(real));
}

TEST(PeerCredentialsOfSocket, RefusesWhatIsNoConnectedSocket) {
    EXPECT_FALSE(PeerCredentials::ofSocket(-1));
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    EXPECT_FALSE(PeerCredentials::ofSocket(pipeEnds[0]));
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

// The pid the socket reports may be handed to another program once the peer exits. Over a process table that
// plays that out, the peer is taken only when its pidfd still names a live process after its executable file
// was read, and only for the pid the socket reported.
TEST(PeerCredentialsOfSocket, APidReusedBeforeTheCheckEndsIsRefused) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    struct stat own {
    }, other{};
    ASSERT_EQ(::stat("/proc/self/exe", &own), 0);
    ASSERT_EQ(::stat("/bin/true", &other), 0);
    const pid_t self = ::getpid();
    struct Case {
        const char *name;
        std::optional<pid_t> pidfdNames;  // what the pidfd's fdinfo says
        bool reusedAfterTheRead;          // the peer exits once its file is read, and its pid runs /bin/true
        bool accepted;
    } cases[] = {
        {"the peer as it is", self, false, true},
        {"the peer exited before it was looked at", -1, false, false},
        {"the pidfd names another process", self + 1, false, false},
        {"the fdinfo cannot be read", std::nullopt, false, false},
        {"the pid reused once its file was read", self, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool read = false;
        PeerProcessTable table = PeerProcessTable::system();
        table.pidOfPidfd = [&](int) { return c.pidfdNames; };
        table.statExecutable = [&](const std::string &link, struct stat &file) {
            EXPECT_EQ(link, "/proc/" + std::to_string(self) + "/exe");
            read = true;
            file = c.reusedAfterTheRead ? other : own;
            return 0;
        };
        table.stillAlive = [&](int) { return !(c.reusedAfterTheRead && read); };
        std::string why;
        const auto peer = PeerCredentials::ofSocket(ends[0], &why, table);
        EXPECT_EQ(peer.has_value(), c.accepted) << why;
        if (peer) {
            EXPECT_EQ(peer->pid, self);
            EXPECT_EQ(peer->executableInode, own.st_ino);
        } else {
            EXPECT_EQ(why, "the peer process has gone");
        }
    }
    ::close(ends[0]);
    ::close(ends[1]);
}

}  // namespace
}  // namespace hearthcore
