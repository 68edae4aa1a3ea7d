// The helper's browser bridge, in the helper program itself run as a child process (no display; its bridge on free
// loopback ports), with 1 or 20 browser extensions connected through its WebSocket relay and TLS message server
// (fake extensions in this process: a QWebSocket each, with its own TLS session inside; their certificates are
// paired beforehand in the vault):
//   BM_FillRoundTrips   the app's "Log in" over the process link (fillVaultItem:query::) until the extension that
//                       clicked a field last holds the fill, each time a field clicked by the next extension in turn:
//                       counters fills_per_s and s_per_fill (goal: at most 10 ms, with 1 and with 20 extensions)
//   BM_HelperWithConnections  the helper's private memory (counter uss_MB, beside rss_MB) once 20 extensions are
//                       connected and the helper has settled (goal: below 40 MB)
//
// The helper admits only the app program beside its own, so this program copies the helper into a folder of its
// own and runs itself from that folder under the app's name.
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Hearthcore/Core/Catalogue/ServiceCatalogue.h"
#include "Hearthcore/Core/Encryption/EncryptionService.h"
#include "Hearthcore/Core/Foundation/Constants.h"
#include "Hearthcore/Core/Items/LoginItemService.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/ProcessLink/LinkConnection.h"
#include "Hearthcore/Core/ProcessLink/LinkModels.h"
#include "Hearthcore/Core/ProcessLink/LinkValues.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Core/Storage/VaultService.h"
#include "Hearthcore/Core/Storage/VaultServiceImpl.h"
#include "Hearthcore/Core/WebService/AccountInfoService.h"
#include "bench/support/goals.h"
#include "bench/support/helper_process.h"
#include "bench/support/private_memory.h"
#include "tests/support/fake_extension.h"
#include "tests/support/test_pki.h"

namespace {

namespace fs = std::filesystem;
using namespace hearthcore;
using namespace hearthcore::link;
using archive::Value;
using Clock = std::chrono::steady_clock;

constexpr const char *kPassword = "correct horse battery";
constexpr int kMostExtensions = 20;

template <class T>
bool settle(const Future<T> &f, int seconds = 300) {
    const auto r = f.wait(std::chrono::seconds(seconds));
    return r && r->isSuccess();
}

// Serves this thread's Qt loop (the fake extensions' sockets) until `condition` holds; false after `seconds`.
template <class F>
bool spinUntil(F condition, double seconds = 30) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A vault with one login, and the extensions' certificates paired, in the XDG folders of this process's
// environment (locked again and closed when done). The login as stored is kept for the fills.
bool prepareVault(const std::vector<testsupport::TestCertificate> &extensions, LoginItemPtr &login,
                  std::string &error) {
    auto settings = ServiceSettings::fromEnvironment();
    if (settings.hasError()) return error = "no service settings", false;
    CatalogueOptions options;
    options.settings = settings.value();
    auto container = ServiceCatalogue::setupContainer(std::make_shared<ServiceContainer>(), options);
    auto info = container->resolve<InternalAccountInfoService>();
    auto encryption = container->resolve<EncryptionService>();
    auto account = container->resolve<AccountService>();
    auto vault = container->resolve<InternalVaultService>();
    if (!info || !encryption || !account || !vault) return error = "the catalogue lacks a service", false;
    const std::string key = encryption->generateNewDeviceKey().value();
    auto keys = encryption->generate(kPassword, key, 524288, 16777216);
    if (keys.hasError() || info->persistEmail("bench@example.com").hasError() ||
        info->persistNewDeviceKey(key).hasError())
        return error = "cannot store the account", false;
    info->persistKeyPair(keys.value());
    if (!settle(account->getVaultStatus()) || !settle(account->loginVault(kPassword, false)))
        return error = "cannot open the keyring", false;
    if (!settle(vault->createDB())) return error = "cannot create the vault", false;
    auto sealed = encryption->encrypt(Json{{"password", "bench-password"}, {"notes", ""}}, "BENCH-KEYGEN");
    if (sealed.hasError()) return error = "cannot encrypt", false;
    auto meta = std::make_shared<LoginItemMetadata>("Bank", "me", "https://bank.example.com",
                                                    "https://bank.example.com/login", Date(std::chrono::seconds(1000)));
    auto item = std::make_shared<LoginItem>("", "BENCH-ITEM", "BENCH-KEYGEN", nullptr, meta,
                                            std::make_shared<const EncryptedContent>(sealed.value().dump()));
    auto inserted = vault->bulkInsertVaultItems({item}).wait(std::chrono::seconds(300));
    if (!inserted || inserted->hasError() || inserted->value().empty()) return error = "cannot insert the login", false;
    login = std::dynamic_pointer_cast<LoginItem>(inserted->value().front());
    if (!login) return error = "the stored item is no login", false;
    for (const auto &extension : extensions)
        if (!settle(vault->addCertificate({"Chrome", extension.pem()}))) return error = "cannot pair", false;
    if (!settle(account->lockVaultConfirmed())) return error = "cannot lock", false;
    if (auto impl = std::dynamic_pointer_cast<VaultServiceImpl>(container->resolve<InternalVaultService>()))
        (void)impl->closeDB().wait(std::chrono::seconds(60));
    return true;
}

// The helper with its vault unlocked over the link and its bridge listening.
class RunningBridge {
public:
    RunningBridge() {
        // Windowless, as on a server: a paired extension needs no window.
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        // Free loopback ports, named in the runtime folder's record.
        ::setenv("QUENLOCK_BRIDGE_PORTS", "0,0", 1);
        home_ = std::make_unique<qlbench::HelperHome>();
        std::ofstream(home_->path() / "service.json")
            << R"({"api_root":"https://127.0.0.1:9","favicon_archive_url":"http://127.0.0.1:9/favicons.zip",)"
            << R"("spki_pins":["AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="]})";
        home_->useService(home_->path() / "service.json");
        for (int i = 0; i < kMostExtensions; ++i)
            certificates_.push_back(
                testsupport::issueCertificate({.commonName = "Bench browser " + std::to_string(i)}));
        if (!prepareVault(certificates_, login_, error_)) return;
        if (!home_->start(error_)) return;
        registerLinkClasses();
        app_ = std::make_unique<LinkClient>(home_->socket(), companionPeerCheck(),
                                            std::make_shared<Exports>(clientAgentProtocol(), Queue::background()),
                                            agentProtocol());
        if (!app_->connect(error_)) return;
        if (!settle(app_->call("loginVault:triggerSync:reply:", {Value(std::string(kPassword)), Value(false)}))) {
            error_ = "the helper did not unlock the vault";
            return;
        }
        const QString record =
            QString::fromStdString((home_->path() / "runtime" / "quenlock" / "bridge.json").string());
        if (!spinUntil(
                [&] {
                    QFile file(record);
                    if (!file.open(QIODevice::ReadOnly)) return false;
                    port_ = QJsonDocument::fromJson(file.readAll()).object().value("webSocket").toInt();
                    return port_ > 0;
                },
                120)) {
            error_ = "the bridge did not listen";
            return;
        }
        ready_ = true;
    }
    ~RunningBridge() {
        extensions_.clear();
        app_.reset();
        home_.reset();
    }

    bool ready() const { return ready_; }
    const std::string &error() const { return error_; }
    pid_t pid() const { return home_->pid(); }
    LinkClient &app() { return *app_; }
    const LoginItemPtr &login() const { return login_; }
    std::vector<std::unique_ptr<testsupport::FakeExtension>> &extensions() { return extensions_; }

    // Exactly `count` extensions connected, paired and ready.
    bool connect(int count) {
        if (int(extensions_.size()) > count) extensions_.resize(count);
        while (int(extensions_.size()) < count) {
            testsupport::FakeExtension::Options options;
            options.origin = QStringLiteral("chrome-extension://benchextension");
            options.certificate = &certificates_[extensions_.size()];
            auto extension = std::make_unique<testsupport::FakeExtension>(options);
            extension->open(static_cast<std::uint16_t>(port_));
            auto &made = *extension;
            extensions_.push_back(std::move(extension));
            if (!spinUntil([&] { return made.handshakeDone() || made.handshakeFailed() || made.closed(); }) ||
                !made.handshakeDone()) {
                error_ = "an extension did not pair";
                return false;
            }
            made.sendMessage(R"({"requestId":"r","type":"command","command":"ready","browser":"Chrome"})");
        }
        return true;
    }

private:
    std::unique_ptr<qlbench::HelperHome> home_;
    std::vector<testsupport::TestCertificate> certificates_;
    LoginItemPtr login_;
    std::unique_ptr<LinkClient> app_;
    std::vector<std::unique_ptr<testsupport::FakeExtension>> extensions_;
    int port_ = 0;
    bool ready_ = false;
    std::string error_;
};

std::unique_ptr<RunningBridge> gBridge;

RunningBridge &bridge() {
    if (!gBridge) gBridge = std::make_unique<RunningBridge>();
    return *gBridge;
}

std::size_t fillsIn(const std::string &received) {
    std::size_t count = 0;
    for (auto at = received.find("\"fillVaultItem\""); at != std::string::npos;
         at = received.find("\"fillVaultItem\"", at + 1))
        ++count;
    return count;
}

void BM_FillRoundTrips(benchmark::State &state) {
    auto &b = bridge();
    if (!b.ready() || !b.connect(int(state.range(0)))) {
        state.SkipWithError(b.error().c_str());
        return;
    }
    const Value item = objectValue(b.login());
    const Value query = Value(std::string("https://bank.example.com/login"));
    std::size_t turn = 0;
    int64_t fills = 0;
    for (auto _ : state) {
        auto &extension = *b.extensions()[turn++ % b.extensions().size()];
        // The field clicked last is where the fill goes. A status request behind the click, in the same write
        // (as a browser sends at once what it has), marks the click read: the click itself is answered by nothing.
        const std::string click =
            R"({"requestId":"c","type":"command","command":"fieldClicked","param":{"query":"https://bank.example.com/login","fieldType":"password"}})";
        const std::string status = R"({"requestId":"s","type":"command","command":"getAppStatus"})";
        const std::size_t before = fillsIn(extension.received());
        const std::size_t replies = extension.received().size();
        extension.sendPlain("content-length:" + std::to_string(click.size()) + "\n" + click +
                            "content-length:" + std::to_string(status.size()) + "\n" + status);
        if (!spinUntil([&] { return extension.received().size() > replies; })) {
            state.SkipWithError("the click was not read");
            return;
        }
        auto sent = b.app().call("fillVaultItem:query::", {item, query});
        if (!spinUntil([&] { return fillsIn(extension.received()) > before; })) {
            state.SkipWithError("a fill did not reach the extension");
            return;
        }
        const auto done = sent.wait(std::chrono::seconds(30));
        if (!done || done->hasError()) {
            state.SkipWithError("the app's fill failed");
            return;
        }
        ++fills;
    }
    state.counters["fills_per_s"] = benchmark::Counter(double(fills), benchmark::Counter::kIsRate);
    state.counters["s_per_fill"] =
        benchmark::Counter(double(fills), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FillRoundTrips)->Arg(1)->Arg(kMostExtensions)->UseRealTime()->MinTime(qlbench::minTime(2.0));

void BM_HelperWithConnections(benchmark::State &state) {
    auto &b = bridge();
    if (!b.ready() || !b.connect(int(state.range(0)))) {
        state.SkipWithError(b.error().c_str());
        return;
    }
    qlbench::PrivateMemory memory;
    for (auto _ : state) {
        (void)qlbench::settledMemory(b.pid());
        memory = qlbench::privateMemory(b.pid());
    }
    state.counters["uss_MB"] = memory.uss;
    state.counters["rss_MB"] = memory.rss;
}
BENCHMARK(BM_HelperWithConnections)->Arg(kMostExtensions)->Iterations(1);

}  // namespace

// A fill the user asks for reaches the page within a frame or two: at least 100 a second, however many
// extensions are connected.
QLBENCH_COUNTER_GOAL("seconds per fill round trip, 1 extension", "BM_FillRoundTrips/1/min_time:2.000/real_time",
                     "s_per_fill", 0.01);
QLBENCH_COUNTER_GOAL("seconds per fill round trip, 20 extensions", "BM_FillRoundTrips/20/min_time:2.000/real_time",
                     "s_per_fill", 0.01);
QLBENCH_COUNTER_GOAL("helper USS with 20 extensions, MB", "BM_HelperWithConnections/20/iterations:1", "uss_MB", 40.0);

// Runs the benchmarks as the app beside a copy of the helper, the one program the helper admits.
int main(int argc, char **argv) {
    if (const int relaunched = qlbench::runAsAppBesideHelper(argc, argv); relaunched >= 0) return relaunched;
    QCoreApplication application(argc, argv);
    const int result = qlbench::runMain(argc, argv);
    gBridge.reset();
    return result;
}
