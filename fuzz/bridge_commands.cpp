// Decoded messages of browser extensions as the helper's command processor handles them, with the vault locked
// and unlocked, over the processor's bench of fakes (its queues turned by hand, a hand-moved clock, the storage in
// memory with small bounds).
//
// The input is a flags byte, then messages separated by NUL bytes (which no JSON text holds). The flags byte's
// bit 0 starts the vault locked, bit 1 has a submitted login ask for the user's decision. Each message begins with
// a byte that picks the connection it comes on (bits 0-1: a Chrome one, a Firefox one, another Chrome one, one
// whose browser nobody vouches for) and what happens after it (bit 2: the vault's lock changes, bit 3: 31 seconds
// pass, bits 4-6: one of the window side's or the app's calls; bit 7 only keeps the byte from being a NUL).
// At most 64 messages are read. At the end the vault unlocks, the held update is replayed, and the account goes
// away.
//
// Every message the processor sends must be a JSON object with a "result", a request id when there is one must be
// a text, at most one message is held per connection, and no browser's storage passes its bounds.
#include <cstdlib>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/Log.h"
#include "fuzz/fuzz_input.h"
#include "tests/QuenlockHelper/Bridge/browser_agent_fixture.h"

namespace {

using bridgetest::AgentBench;
using hearthcore::Browser;
using hearthcore::Json;
using hearthcore::VaultStatus;

const char *const kConnections[] = {"A", "B", "C", "D"};
constexpr int kMaxMessages = 64;

// Checks what was sent since the messages before `from`; the number checked.
std::size_t check(const AgentBench &bench, std::size_t from) {
    const auto &sent = bench.messenger->sent;
    for (std::size_t i = from; i < sent.size(); ++i) {
        const Json &message = sent[i].second;
        if (!message.is_object() || !message.contains("result")) std::abort();
        const auto requestId = message.find("requestId");
        if (requestId != message.end() && !requestId->is_string()) std::abort();
    }
    if (bench.agent->heldMessageCount() > std::size(kConnections)) std::abort();
    for (const Browser browser : {Browser::chrome, Browser::firefox}) {
        if (bench.storage->count(browser) > bench.storage->limits().values ||
            bench.storage->bytes(browser) > bench.storage->limits().bytes) {
            std::abort();
        }
    }
    return sent.size();
}

// One of the calls the processor gets from elsewhere than an extension.
void call(AgentBench &bench, unsigned which, const hearthcore::VaultItemRef &login) {
    switch (which) {
        case 1:
            bench.agent->notifyDismissLock();
            break;
        case 2:
            bench.agent->processManualQueue();
            break;
        case 3:
            bench.agent->processPendingMessages();
            break;
        case 4:
            (void)bench.agent->fillPassword("generated");
            break;
        case 5:
            (void)bench.agent->fillVaultItem(login, std::string("https://bank.example/login"));
            break;
        case 6:
            (void)bench.agent->fillVaultItem(login, std::nullopt);
            break;
        case 7:
            bench.agent->clearManualQueue();
            break;
        default:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool quiet = [] {
        hearthcore::log()->set_level(spdlog::level::off);
        return true;
    }();
    (void)quiet;
    if (size == 0) return 0;

    AgentBench bench;
    bench.messenger->open.insert("D");
    auto login = hearthcore::testing::makeLogin(
        {.name = "Bank", .username = "me", .website = "bank.example", .loginUrl = "bank.example/login"});
    bench.loginContents[login->uuid()] = Json{{"password", "s3cret"}, {"otp", "JBSWY3DPEHPK3PXP"}};
    bench.hosts->answer("bank.example", "https://bank.example/login", hearthcore::HostMatchType::match);
    bench.items[login->uuid()] = login;
    bench.capturedLogin = login;
    bench.response.shouldUpdate = (data[0] & 2) ? hearthcore::BrowserUpdate::prompt : hearthcore::BrowserUpdate::no;
    bool locked = data[0] & 1;
    bench.start(locked ? VaultStatus::locked : VaultStatus::unlocked);

    const std::string_view rest = fuzzing::view(data + 1, size - 1);
    std::size_t at = 0;
    std::size_t checked = 0;
    // A bounded number of messages, so that an input's cost stays bounded too.
    for (int messages = 0; at < rest.size() && messages < kMaxMessages; ++messages) {
        std::size_t end = rest.find('\0', at);
        if (end == std::string_view::npos) end = rest.size();
        const std::string_view segment = rest.substr(at, end - at);
        at = end + 1;
        if (segment.empty()) continue;
        const auto control = static_cast<unsigned char>(segment[0]);
        bench.messenger->deliverText(kConnections[control & 3], std::string(segment.substr(1)));
        bench.run();
        if (control & 4) {
            locked = !locked;
            bench.changeStatus(locked ? VaultStatus::locked : VaultStatus::unlocked);
        }
        if (control & 8) bench.advance(31);
        call(bench, (control >> 4) & 7, login);
        bench.run();
        checked = check(bench, checked);
    }

    bench.changeStatus(VaultStatus::unlocked);
    bench.agent->processManualQueue();
    bench.run();
    check(bench, checked);
    bench.changeStatus(VaultStatus::noAccount);
    if (bench.agent->heldMessageCount() != 0 || bench.agent->heldFillCount() != 0) std::abort();
    return 0;
}
