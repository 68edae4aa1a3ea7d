// Every message of both contracts crosses a real socket with representative values of each kind: the server
// receives exactly what was sent, and the caller exactly what the server replied.
#include <map>
#include <mutex>

#include "tests/Core/ProcessLink/link_support.h"

namespace hearthcore::linktest {
namespace {

// One listener and one client for the whole suite; the server echoes nothing but records every message.
class Pair {
public:
    Pair() {
        registerLinkClasses();
        auto exports = std::make_shared<Exports>(agentProtocol());
        for (const auto &m : agentProtocol().messages()) {
            const MessageSpec *spec = &m;
            exports->on(m.selector, [this, spec](const Values &args) {
                Values reply = sampleValues(spec->reply);
                std::lock_guard lock(mutex);
                received[spec->selector] = archived(args);
                replied[spec->selector] = archived(reply);
                return Future<Values>::succeeded(std::move(reply));
            });
        }
        std::string error;
        LinkListener::Config config = listenerConfig(folder.socket(), exports);
        config.onAccepted = [this](const std::shared_ptr<LinkConnection> &c) {
            std::lock_guard lock(mutex);
            helperSide = c;
        };
        listener = LinkListener::start(std::move(config), error);
        if (!listener) throw std::runtime_error(error);

        auto callbacks = std::make_shared<Exports>(clientAgentProtocol(), Queue::main());
        for (const auto &m : clientAgentProtocol().messages()) {
            std::string selector = m.selector;
            callbacks->on(selector, [this, selector](const Values &args) {
                std::lock_guard lock(mutex);
                received[selector] = archived(args);
                onMainThread[selector] = isMainThread();
                return Future<Values>::succeeded({});
            });
        }
        client = std::make_unique<LinkClient>(folder.socket(), selfCheck(), callbacks, agentProtocol());
        if (!client->connect(error)) throw std::runtime_error(error);
        if (!waitFor([this] { return helper() != nullptr; })) throw std::runtime_error("no connection");
    }

    std::shared_ptr<LinkConnection> helper() {
        std::lock_guard lock(mutex);
        return helperSide;
    }
    void forget(const std::string &selector) {
        std::lock_guard lock(mutex);
        received.erase(selector);
    }
    std::optional<std::string> receivedFor(const std::string &selector) {
        std::lock_guard lock(mutex);
        auto it = received.find(selector);
        if (it == received.end()) return std::nullopt;
        return it->second;
    }

    RuntimeFolder folder;
    std::unique_ptr<LinkListener> listener;
    std::unique_ptr<LinkClient> client;
    std::mutex mutex;
    std::shared_ptr<LinkConnection> helperSide;
    std::map<std::string, std::string> received, replied;
    std::map<std::string, bool> onMainThread;
};

// One pair for every message, made at the first and never destroyed (its threads may run until the program
// ends); only its runtime folder is removed, once the tests are over.
Pair *made = nullptr;
Pair &pair() {
    static Pair *p = made = new Pair();
    return *p;
}
class RemoveThePairsFolder final : public ::testing::Environment {
public:
    void TearDown() override {
        std::error_code ec;
        if (made != nullptr) std::filesystem::remove_all(made->folder.path(), ec);
    }
};
[[maybe_unused]] ::testing::Environment *const removeThePairsFolder =
    ::testing::AddGlobalTestEnvironment(new RemoveThePairsFolder);

std::string testName(const std::string &selector) {
    std::string out;
    for (char c : selector) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

std::string agentName(const ::testing::TestParamInfo<size_t> &p) {
    return testName(agentProtocol().messages()[p.param].selector);
}
std::string callbackName(const ::testing::TestParamInfo<size_t> &p) {
    return testName(clientAgentProtocol().messages()[p.param].selector);
}

class AgentMessage : public ::testing::TestWithParam<size_t> {};

TEST_P(AgentMessage, CrossesWithItsArgumentsAndReply) {
    const MessageSpec &spec = agentProtocol().messages()[GetParam()];
    pair().forget(spec.selector);
    Values args = sampleValues(spec.arguments);
    const std::string sent = archived(args);
    if (spec.oneWay) {
        ASSERT_TRUE(pair().client->send(spec.selector, args));
        ASSERT_TRUE(waitFor([&] { return pair().receivedFor(spec.selector).has_value(); }));
        EXPECT_EQ(*pair().receivedFor(spec.selector), sent);
        return;
    }
    auto result = await(pair().client->call(spec.selector, args));
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->isSuccess()) << result->error().message().value_or(result->error().name());
    EXPECT_EQ(*pair().receivedFor(spec.selector), sent);
    ASSERT_EQ(result->value().size(), spec.reply.size());
    std::lock_guard lock(pair().mutex);
    EXPECT_EQ(archived(result->value()), pair().replied[spec.selector]);
}

INSTANTIATE_TEST_SUITE_P(Every, AgentMessage, ::testing::Range<size_t>(0, agentProtocol().messages().size()),
                         agentName);

class ClientCallback : public ::testing::TestWithParam<size_t> {};

TEST_P(ClientCallback, ReachesTheAppOnItsMainQueue) {
    const MessageSpec &spec = clientAgentProtocol().messages()[GetParam()];
    pair().forget(spec.selector);
    Values args = sampleValues(spec.arguments);
    ASSERT_TRUE(pair().helper()->send(spec.selector, args));
    ASSERT_TRUE(waitFor([&] { return pair().receivedFor(spec.selector).has_value(); }));
    EXPECT_EQ(*pair().receivedFor(spec.selector), archived(args));
    std::lock_guard lock(pair().mutex);
    EXPECT_TRUE(pair().onMainThread[spec.selector]);
}

INSTANTIATE_TEST_SUITE_P(Every, ClientCallback, ::testing::Range<size_t>(0, clientAgentProtocol().messages().size()),
                         callbackName);

}  // namespace
}  // namespace hearthcore::linktest
