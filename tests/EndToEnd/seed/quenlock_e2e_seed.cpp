// Puts an account on this computer for the end-to-end tests, as the app's own services do until the app's
// window can create one: copied as "Quenlock" beside a copy of the helper (the one program the helper admits),
// it starts the helper as its child, makes the vault database, creates the account on the web service named by
// QUENLOCK_SERVICE, logs in, syncs once, adds the logins given, locks the vault and stops the helper.
//
//   Quenlock EMAIL PASSWORD [NAME=URL ...]
//
// Two more forms stand in for the new-device screens: on the computer that has the account, "--key PASSWORD"
// unlocks the vault and prints the account's new-device key ("seed: key KEY"); on another, "--login EMAIL PASSWORD
// KEY" makes the vault database there, logs in to the account with the key and syncs once. "--setting NAME SECONDS"
// stores a whole number under a user setting through the helper (a value the settings window does not offer).
//
// "--app PASSWORD" stands in for the app beside the browser: it unlocks the vault, says "seed: unlocked", and then
// until its standard input ends (or says "quit") it prints every change the helper calls back about
// ("seed: changed new|update|delete|sync NAME") and every browser extension paired ("seed: extension BROWSER"),
// and takes one request a line: "fill UUID [QUERY]" sends the login to the browser as the app's "Log in" does
// ("seed: filled UUID" or "seed: fill failed ..."); "browsers" prints the browsers the vault keeps a certificate of
// ("seed: browsers NAME ..."). It locks the vault and stops the helper on its way out.
//
// "--items PASSWORD" unlocks the vault and prints each login it holds as the vault keeps it, every text in hex so
// that it is read back byte for byte: "seed: item NAME USERNAME WEBSITE PASSWORD NOTES" ("-" for a text that is
// not there); then it locks the vault and stops the helper.
//
// Exits 0 when all of it worked; otherwise prints what failed and exits 1. Every wait is bounded.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "Hearthcore/Core/Account/SyncService.h"
#include "Hearthcore/Core/Catalogue/BrowserAgent.h"
#include "Hearthcore/Core/Catalogue/ServiceContainer.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Items/LoginItemService.h"
#include "Hearthcore/Core/Items/VaultItemFactoryService.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Platform/Biometrics.h"
#include "Hearthcore/Core/Platform/DesktopNotifications.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Core/Storage/UserSettingsService.h"
#include "Hearthcore/Core/Storage/VaultService.h"
#include "Quenlock/Link/AgentHandler.h"
#include "Quenlock/Link/AppServiceRegistration.h"
#include "Quenlock/Link/HelperJobs.h"

namespace {

using namespace quenlock;
using namespace hearthcore;
using Clock = std::chrono::steady_clock;

class SilentCenter final : public DesktopNotificationCenter {
public:
    void setDelegate(std::weak_ptr<Delegate>) override {}
    Id deliver(const DesktopNotification &) override { return ++last_; }
    void removeDelivered(Id) override {}
    void removeAllDelivered() override {}

private:
    Id last_ = 0;
};

struct Failed {
    std::string what;
};

class Seeder {
public:
    explicit Seeder(std::shared_ptr<MainQueue> main) : main_(std::move(main)) {}

    // The value of `future`, serving the main queue while it waits; throws Failed on an error or no answer.
    template <class T>
    T await(const Future<T> &future, const std::string &what, Clock::duration patience = std::chrono::minutes(3)) {
        const auto deadline = Clock::now() + patience;
        while (Clock::now() < deadline) {
            main_->runPending();
            if (auto r = future.wait(std::chrono::milliseconds(20))) {
                if (r->hasError())
                    throw Failed{what + ": " + r->error().toDescriptiveString().value_or(r->error().name())};
                return r->value();
            }
        }
        throw Failed{what + ": no answer"};
    }

    // A whole sync; one the helper runs of its own is waited for and the sync asked again.
    void syncOnce(SyncService &sync) {
        const auto deadline = Clock::now() + std::chrono::minutes(3);
        while (Clock::now() < deadline) {
            const auto future = sync.sync();
            std::optional<Result<Unit>> r;
            while (!r && Clock::now() < deadline) {
                main_->runPending();
                r = future.wait(std::chrono::milliseconds(20));
            }
            if (!r) break;
            if (!r->hasError()) return;
            if (r->error().area<SyncError>() != SyncError::inProgress)
                throw Failed{std::string("sync: ") + r->error().name()};
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        throw Failed{"sync: no end"};
    }

private:
    std::shared_ptr<MainQueue> main_;
};

std::string nameOf(const VaultItemPtr &item) {
    return item && item->metadata() ? item->metadata()->name() : std::string("?");
}

void printChange(const LocalVaultItemChange &change) {
    std::visit(
        [](const auto &c) {
            using C = std::decay_t<decltype(c)>;
            std::string line;
            if constexpr (std::is_same_v<C, LocalVaultItemChange::NewItem>) {
                line = "new " + nameOf(c.item);
            } else if constexpr (std::is_same_v<C, LocalVaultItemChange::UpdateItem>) {
                line = "update " + nameOf(c.newItem);
            } else if constexpr (std::is_same_v<C, LocalVaultItemChange::DeleteItem>) {
                line = "delete " + nameOf(c.item);
            } else if constexpr (std::is_same_v<C, LocalVaultItemChange::ClearItems>) {
                line = "clear";
            } else {
                line = "sync " + nameOf(c.item);
            }
            std::printf("seed: changed %s\n", line.c_str());
            std::fflush(stdout);
        },
        change.change);
}

std::string hex(const std::optional<std::string> &text) {
    if (!text) return "-";
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : *text) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Every login of the vault with its secret part, one line each.
void printLogins(Seeder &seed, ServiceContainer &container) {
    auto vault = container.resolve<VaultService>();
    auto logins = container.resolve<LoginItemService>();
    if (!vault || !logins) throw Failed{"no vault or login service among the app's services"};
    for (const auto &item : seed.await(vault->getVaultItems(), "reading the vault")) {
        auto login = std::dynamic_pointer_cast<LoginItem>(item);
        auto metadata = login ? std::dynamic_pointer_cast<const LoginItemMetadata>(login->metadata()) : nullptr;
        if (!metadata) continue;
        const auto content = seed.await(logins->getLoginContent(login), "reading a login's secret part");
        std::printf("seed: item %s %s %s %s %s\n", hex(metadata->name()).c_str(), hex(metadata->username()).c_str(),
                    hex(metadata->website()).c_str(), hex(content ? content->password() : std::nullopt).c_str(),
                    hex(content ? content->notes() : std::nullopt).c_str());
    }
    std::fflush(stdout);
}

// The app beside the browser: serves the main queue, prints the helper's item changes and takes requests from
// standard input until it ends.
void serveAsApp(Seeder &seed, MainQueue &main, ServiceContainer &container) {
    auto vault = container.resolve<VaultService>();
    auto browser = container.resolve<BrowserAgentProtocol>();
    if (!vault || !browser) throw Failed{"no vault or browser agent among the app's services"};
    struct Printer {};
    const auto printer = std::make_shared<Printer>();
    const auto subscription = vault->vaultItemChangedEvent().addHandler(
        printer, [](Printer &, const LocalVaultItemChange &change) { printChange(change); });
    const auto installed =
        browser->browserExtensionInstalledEvent().addHandler(printer, [](Printer &, const std::string &name) {
            std::printf("seed: extension %s\n", name.c_str());
            std::fflush(stdout);
        });
    std::printf("seed: unlocked\n");
    std::fflush(stdout);
    std::string pending;
    bool done = false;
    while (!done) {
        main.runPending();
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, 20) <= 0) continue;
        char buffer[512];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(got));
        for (auto end = pending.find('\n'); !done && end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line == "quit") {
                done = true;
                continue;
            }
            if (line == "browsers") {
                std::string names;
                for (const auto &name : seed.await(vault->getBrowsers(), "reading the paired browsers"))
                    names += " " + name;
                std::printf("seed: browsers%s\n", names.c_str());
                std::fflush(stdout);
                continue;
            }
            if (line.rfind("fill ", 0) != 0) {
                std::printf("seed: unknown request %s\n", line.c_str());
                std::fflush(stdout);
                continue;
            }
            const std::string rest = line.substr(5);
            const auto space = rest.find(' ');
            const std::string uuid = rest.substr(0, space);
            const std::optional<std::string> query =
                space == std::string::npos ? std::nullopt : std::optional<std::string>(rest.substr(space + 1));
            VaultItemPtr found;
            for (const auto &item : seed.await(vault->getVaultItems(), "reading the vault"))
                if (item && item->itemUuid().str() == uuid) found = item;
            if (!found) {
                std::printf("seed: fill failed: no item %s\n", uuid.c_str());
            } else {
                try {
                    seed.await(browser->fillVaultItem(found, query), "filling " + uuid, std::chrono::seconds(60));
                    std::printf("seed: filled %s\n", uuid.c_str());
                } catch (const Failed &failed) {
                    std::printf("seed: fill failed: %s\n", failed.what.c_str());
                }
            }
            std::fflush(stdout);
        }
    }
    subscription->dispose();
    installed->dispose();
}

}  // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc < 3 || (mode == "--key" && argc != 3) || (mode == "--login" && argc != 5) ||
        (mode == "--setting" && argc != 4) || ((mode == "--app" || mode == "--items") && argc != 3)) {
        std::fprintf(stderr,
                     "usage: %s EMAIL PASSWORD [NAME=URL ...] | --key PASSWORD | --app PASSWORD | --items PASSWORD | "
                     "--login EMAIL PASSWORD KEY | --setting NAME SECONDS\n",
                     argv[0]);
        return 2;
    }
    const bool withPasswordOnly = mode == "--key" || mode == "--app" || mode == "--items";
    const std::string email = withPasswordOnly ? "" : mode == "--login" ? argv[2] : argv[1];
    const std::string password = withPasswordOnly ? argv[2] : mode == "--login" ? argv[3] : argv[2];
    auto main = std::make_shared<MainQueue>();
    auto config = AgentHandler::Config::forThisApp();
    if (!config) {
        std::fprintf(stderr, "seed: no helper beside this program, or no XDG_RUNTIME_DIR\n");
        return 1;
    }
    std::shared_ptr<HelperJobs> jobs = config->jobs;
    config->mainQueue = main;
    config->listenSeconds = 120;
    auto handler = AgentHandler::create(std::move(*config));
    ServiceContainer container;
    AppServiceOptions options;
    options.notificationCenter = std::make_shared<SilentCenter>();
    options.biometrics = std::make_shared<NoBiometrics>();
    registerAppServices(container, handler, options);
    Seeder seed(main);
    int status = 0;
    try {
        seed.await(handler->startAgent(), "starting the helper", std::chrono::minutes(4));
        auto account = container.resolve<AccountService>();
        auto vault = container.resolve<VaultService>();
        auto factory = container.resolve<VaultItemFactoryService>();
        auto sync = container.resolve<SyncService>();
        if (mode == "--key") {
            seed.await(account->loginVault(password, false), "unlocking the vault");
            const std::string key = seed.await(account->getNewDeviceKey(), "reading the new-device key");
            std::printf("seed: key %s\n", key.c_str());
            seed.await(account->lockVaultConfirmed(), "locking the vault");
            jobs->uninstall();
            main->runUntilIdle();
            return 0;
        }
        if (mode == "--app") {
            seed.await(account->loginVault(password, false), "unlocking the vault");
            serveAsApp(seed, *main, container);
            seed.await(account->lockVaultConfirmed(), "locking the vault");
            jobs->uninstall();
            main->runUntilIdle();
            return 0;
        }
        if (mode == "--items") {
            seed.await(account->loginVault(password, false), "unlocking the vault");
            printLogins(seed, container);
            seed.await(account->lockVaultConfirmed(), "locking the vault");
            jobs->uninstall();
            main->runUntilIdle();
            return 0;
        }
        if (mode == "--setting") {
            const auto key = userDefaultKeyFromRawValue(argv[2]);
            if (!key) throw Failed{std::string("no setting ") + argv[2]};
            seed.await(container.resolve<UserSettingsService>()->setValue(
                           PropertyList(static_cast<std::int64_t>(std::stoll(argv[3]))), *key),
                       "storing the setting");
            std::printf("seed: setting %s stored\n", argv[2]);
            jobs->uninstall();
            main->runUntilIdle();
            return 0;
        }
        if (mode == "--login") {
            seed.await(vault->createDB(), "creating the vault database");
            seed.await(account->login(email, password, std::string(argv[4])), "logging in on this device");
            seed.syncOnce(*sync);
            seed.await(account->lockVaultConfirmed(), "locking the vault");
            std::printf("seed: logged in to %s on this device\n", email.c_str());
            jobs->uninstall();
            main->runUntilIdle();
            return 0;
        }
        seed.await(vault->createDB(), "creating the vault database");
        seed.await(account->createAccount(email, password), "creating the account");
        seed.await(account->login(email, password, std::nullopt), "logging in");
        seed.syncOnce(*sync);
        for (int i = 3; i < argc; ++i) {
            const std::string login = argv[i];
            const auto equals = login.find('=');
            const std::string name = login.substr(0, equals);
            const std::string url = equals == std::string::npos ? "" : login.substr(equals + 1);
            seed.await(factory->newLoginItem("pw-" + name, std::nullopt, "",
                                             std::make_shared<LoginItemMetadata>(name, "me", url), std::nullopt,
                                             nullptr, true),
                       "adding " + name);
        }
        if (argc > 3) seed.syncOnce(*sync);
        // What a link names each login by: its identity as the vault keeps it, read back once all is stored
        // (the item the factory answers with is the one it asked for, not yet the vault's).
        for (const auto &item : seed.await(vault->getVaultItems(), "reading the vault"))
            if (item && item->metadata())
                std::printf("seed: login %s %s\n", item->itemUuid().str().c_str(), item->metadata()->name().c_str());
        seed.await(account->lockVaultConfirmed(), "locking the vault");
        std::printf("seed: account %s made, %d logins, vault locked\n", email.c_str(), argc - 3);
    } catch (const Failed &failed) {
        std::fprintf(stderr, "seed: %s\n", failed.what.c_str());
        status = 1;
    }
    jobs->uninstall();
    main->runUntilIdle();
    return status;
}
