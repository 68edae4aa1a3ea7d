// A fill asked over the process link, as the app asks it, reaches the paired extension the user clicked in last,
// with the item's credentials, and no other browser.
#include <gtest/gtest.h>

#include "Hearthcore/Core/Encryption/EncryptionServiceImpl.h"
#include "QuenlockHelper/Bridge/ExtensionCommandProcessor.h"
#include "QuenlockHelper/Bridge/WebSocketMessenger.h"
#include "tests/QuenlockHelper/Agent/agent_support.h"
#include "tests/QuenlockHelper/Bridge/bridge_fixture.h"
#include "tests/QuenlockHelper/Bridge/browser_agent_fixture.h"
#include "tests/support/fake_extension.h"
#include "tests/support/fake_tls_client.h"

namespace {

using namespace quenlockhelper::bridge;
using bridgetest::spinUntil;
using hearthcore::Json;
using testsupport::FakeExtension;
using testsupport::TestCertificate;

// The JSON message of the first frame in `received` ("/[{+", the length header, "+}]/", the message).
std::optional<Json> firstMessage(const std::string &received) {
    const std::size_t start = received.find("+}]/");
    if (!received.starts_with("/[{+") || start == std::string::npos) return std::nullopt;
    const auto header = Json::parse(received.substr(4, start - 4), nullptr, false);
    if (!header.is_object() || !header["Content-Length"].is_number()) return std::nullopt;
    const std::size_t length = header["Content-Length"].get<std::size_t>();
    if (received.size() < start + 4 + length) return std::nullopt;
    return Json::parse(received.substr(start + 4, length), nullptr, false);
}

TEST(HelperBridgeFillFromLink, ReachesTheExtensionClickedLastWithTheCredentialsAndNoOtherBrowser) {
    bridgetest::application();
    const TestCertificate chromeCertificate = testsupport::issueRsaCertificate("Chrome browser");
    const TestCertificate firefoxCertificate = testsupport::issueRsaCertificate("Firefox browser");
    auto encryption = std::make_shared<hearthcore::EncryptionServiceImpl>();
    bridgetest::MemoryKeyStore keys;

    WebSocketMessenger::Services services;
    services.keys = keys.store();
    services.encryption = encryption;
    services.allowedCertificates = [&] {
        return hearthcore::Future<std::vector<hearthcore::BrowserCertificate>>::succeeded(
            {{"Chrome", chromeCertificate.pem()}, {"Firefox", firefoxCertificate.pem()}});
    };
    WebSocketMessenger::Options options;
    options.ports = BridgePorts{0, 0};
    options.hasDisplay = [] { return true; };
    auto messenger = std::make_shared<WebSocketMessenger>(std::move(services), options);

    // The command processor over fakes of the vault's services, on its own serial queue, its messenger on the
    // Qt loop.
    bridgetest::AgentBench fakes;
    fakes.account->status = hearthcore::VaultStatus::unlocked;
    auto login = hearthcore::testing::makeLogin({.name = "Bank", .username = "me@bank", .website = "bank.example"});
    fakes.loginContents[login->uuid()] = Json{{"password", "s3cret"}};
    fakes.hosts->answer("bank.example", "https://bank.example/login", hearthcore::HostMatchType::match);
    BrowserAgent::Options agentOptions;
    agentOptions.messengerQueue = hearthcore::Queue::main();
    auto agent = BrowserAgent::create(fakes.services, {messenger}, agentOptions);
    ASSERT_TRUE(spinUntil([&] { return messenger->secureServerRunning(); }));

    // The vault agent serving the process link, with the processor as its browser agent.
    auto bench = std::make_shared<quenlockhelper::agenttest::AgentBench>();
    bench->add<hearthcore::BrowserAgentProtocol>(agent);
    bench->start();
    auto app = bench->connectedApp();

    auto extension = [&](const TestCertificate &certificate, const char *origin) {
        FakeExtension::Options o;
        o.certificate = &certificate;
        o.origin = QString::fromLatin1(origin);
        auto made = std::make_unique<FakeExtension>(o);
        made->open(messenger->webSocketPort());
        return made;
    };
    auto chrome = extension(chromeCertificate, "chrome-extension://abc");
    auto firefox = extension(firefoxCertificate, "moz-extension://def");
    ASSERT_TRUE(spinUntil([&] { return chrome->handshakeDone() && firefox->handshakeDone(); }));
    auto command = [](const char *name, const char *browser) {
        return Json{{"requestId", name},
                    {"type", "command"},
                    {"command", name},
                    {"browser", browser},
                    {"param", Json::object()}}
            .dump();
    };
    // Both are ready; Chrome is the default browser, but the user clicked in Firefox last.
    ASSERT_TRUE(firefox->sendMessage(command("ready", "Firefox")));
    ASSERT_TRUE(chrome->sendMessage(command("ready", "Chrome")));
    // A click is in once a later message of the same connection is answered; connections race each other.
    ASSERT_TRUE(chrome->sendMessage(command("extensionClicked", "Chrome")));
    ASSERT_TRUE(chrome->sendMessage(command("getAppStatus", "Chrome")));
    ASSERT_TRUE(spinUntil([&] { return firstMessage(chrome->received()).has_value(); }));
    const std::string chromeBefore = chrome->received();
    ASSERT_TRUE(firefox->sendMessage(command("extensionClicked", "Firefox")));
    ASSERT_TRUE(firefox->sendMessage(command("getAppStatus", "Firefox")));
    ASSERT_TRUE(spinUntil([&] { return firstMessage(firefox->received()).has_value(); }));
    const std::string before = firefox->received();

    auto reply = app->call("fillVaultItem:query::",
                           {quenlockhelper::agent::objectValue(login), std::string("https://bank.example/login")});
    ASSERT_TRUE(reply.isSuccess()) << reply.error().name();
    ASSERT_TRUE(spinUntil([&] {
        return firefox->received().size() > before.size() &&
               firstMessage(firefox->received().substr(before.size())).has_value();
    }));
    const Json fill = *firstMessage(firefox->received().substr(before.size()));
    EXPECT_EQ(fill["result"]["command"], "fillVaultItem");
    EXPECT_EQ(fill["result"]["param"]["content"]["password"], "s3cret");
    EXPECT_EQ(fill["result"]["param"]["metadata"]["username"], "me@bank");
    EXPECT_EQ(fill["result"]["param"]["queryMatch"], "https://bank.example/login");
    // Chrome, paired, ready and the default browser, heard nothing.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(chrome->received(), chromeBefore);
    EXPECT_TRUE(fakes.opened.empty());

    app.reset();
    bench.reset();
    chrome.reset();
    firefox.reset();
    messenger->stop();
}

}  // namespace
