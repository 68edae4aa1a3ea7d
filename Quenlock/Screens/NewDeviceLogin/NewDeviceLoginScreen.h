// What the screens of a login on a new device share: the services they use, the main window as they see it
// (its stack, and what it does once the login has ended), and the base that holds the window weakly and pushes
// the next screen on it.
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <string>

#include "Hearthcore/Core/Engagement/AnalyticsService.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Core/Storage/PersistenceService.h"
#include "Hearthcore/Core/Storage/VaultService.h"
#include "Hearthcore/Core/WebService/AccountInfoService.h"
#include "Hearthcore/Desktop/System/UrlOpener.h"
#include "Quenlock/Screens/Common/AppViewController.h"

namespace quenlock {

inline constexpr const char *kNewDeviceKeyReceiveKeyStoryboard = "NewDeviceKeyReceiveKey";
inline constexpr const char *kNewDeviceKeyProvideKeyStoryboard = "NewDeviceKeyProvideKey";

struct NewDeviceLoginServices {
    std::shared_ptr<hearthcore::AccountService> accountService;
    std::shared_ptr<hearthcore::AccountInfoService> accountInfoService;
    std::shared_ptr<hearthcore::VaultService> vaultService;
    std::shared_ptr<hearthcore::OrvenelService> orvenelService;
    std::shared_ptr<hearthcore::PersistenceService> persistenceService;
    // Opens the help article of the "you will need" screen; none in a window that has no browser to reach.
    hearthcore::desktop::UrlOpener *urls = nullptr;
};

class NewDeviceKeyDetailsCapturedController;

// The main window, as the new-device login sees it.
class NewDeviceLoginDelegate {
public:
    virtual ~NewDeviceLoginDelegate();
    virtual void popViewController() = 0;
    // Closes the window's modal sub-windows, then pushes the screen, animated.
    virtual void pushNewDeviceLoginScreen(const std::shared_ptr<ViewController> &screen) = 0;
    // The vault is open: the window goes on to it.
    virtual void newDeviceKeyDetailsCapturedControllerDidLogIn(NewDeviceKeyDetailsCapturedController &screen) = 0;
    // The login succeeded but the vault did not open: the window shows what the vault's status calls for.
    virtual void newDeviceKeyDetailsCapturedControllerDidFailToOpenVault() = 0;
    // The camera route's first screen, pushed by the window (which is its delegate too); nothing by default.
    virtual void showNewDeviceKeyLoginWithCamera() {}
};

class NewDeviceLoginScreen : public ViewController {
public:
    explicit NewDeviceLoginScreen(NewDeviceLoginServices services) : services_(std::move(services)) {}

    // Held weakly: the delegate is a QObject as well (the main window controller).
    template <class Delegate>
    void setDelegate(Delegate *delegate) {
        delegate_ = delegate;
        delegateObject_ = delegate;
    }
    NewDeviceLoginDelegate *delegate() const { return delegateObject_ ? delegate_ : nullptr; }
    const NewDeviceLoginServices &services() const { return services_; }

    void backPressed() {
        if (auto *window = delegate()) window->popViewController();
    }

protected:
    // Makes `identifier` of the receiving storyboard, hands it the delegate, lets `prepare` set it up and pushes
    // it; nothing once the delegate has gone.
    template <class T, class Prepare>
    void pushNext(const char *identifier, Prepare prepare) {
        auto *window = delegate();
        if (!window) return;
        auto next =
            QLStoryboardFactory::instantiateController<T>(std::string(identifier), kNewDeviceKeyReceiveKeyStoryboard);
        if (!next) return;
        NewDeviceLoginScreen &base = *next;
        base.delegate_ = delegate_;
        base.delegateObject_ = delegateObject_;
        prepare(*next);
        window->pushNewDeviceLoginScreen(next);
    }

private:
    NewDeviceLoginServices services_;
    NewDeviceLoginDelegate *delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
};

}  // namespace quenlock
