// The windows that ask the user to pair a browser:
// - CommonPhraseController: names the browser, shows the six characters derived from the pair of certificates
//   (exactly as computed: the phrase is case-sensitive) and returns one yes or no through its callback; the no
//   comes by itself when nobody answers within five minutes;
// - PairingWindows: one window per open request, at most one per browser (a request with a new phrase closes
//   the browser's older window), centred at the top of the main screen. With the vault locked it shows the lock
//   screen first and the phrase once unlocked. Every close without an answer (the window's own close button, a
//   newer request, logging out, the bridge giving up on the request) answers no, so the pairing service never
//   waits on a window that is gone, and no request is answered twice.
//
// Main thread only; the time-out runs on the kit's clock (TestTime in tests).
#pragma once

#include <QLabel>
#include <QPointer>
#include <array>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Hearthcore/Core/Catalogue/BrowserAgent.h"
#include "Hearthcore/Core/Foundation/Disposable.h"
#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/Windows/ViewController.h"
#include "Hearthcore/Desktop/Windows/WindowSystem.h"
#include "Hearthcore/Desktop/Windows/Windows.h"
#include "Hearthcore/Screens/Lock/LockScreenController.h"
#include "QuenlockHelper/Display/BrowserPlacement.h"

namespace quenlockhelper::display {

class CommonPhraseController final : public hearthcore::desktop::QLViewController {
    Q_OBJECT

public:
    static constexpr double kAnswerSeconds = 300;
    static constexpr int kPhraseLength = 6;

    static std::shared_ptr<CommonPhraseController> create(hearthcore::ValidateCertificateArgs args,
                                                          std::function<void(bool)> callback);
    ~CommonPhraseController() override;

    const hearthcore::ValidateCertificateArgs &args() const { return args_; }
    bool answered() const { return answered_; }

    // The answers; the first of them, or of the time-out, is the only one the callback receives. Each closes
    // the window.
    void yesPressed();
    void noPressed();

    QLabel *browserTitle() const { return browserTitle_; }
    QLabel *character(int index) const { return characters_.at(static_cast<std::size_t>(index)); }
    hearthcore::desktop::QLButton *yesButton() const { return yesButton_; }
    hearthcore::desktop::QLButton *noButton() const { return noButton_; }

    // "Does this code match the one in Chrome?"
    static QString question(hearthcore::Browser browser);

protected:
    CommonPhraseController(hearthcore::ValidateCertificateArgs args, std::function<void(bool)> callback);
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;
    void viewDidLoad() override;

private:
    void answer(bool accepted);
    // The colours of the appearance of the moment; again whenever it changes while the window is open.
    void applyColours();

    const hearthcore::ValidateCertificateArgs args_;
    std::function<void(bool)> callback_;
    bool answered_ = false;
    QPointer<QLabel> browserTitle_;
    std::array<QPointer<QLabel>, kPhraseLength> characters_;
    QPointer<hearthcore::desktop::QLButton> yesButton_, noButton_;
    std::shared_ptr<hearthcore::Disposable> appearance_;
    hearthcore::Lifetime lifetime_;
};

class PairingWindows final : public hearthcore::desktop::QLWindowControllerDelegate {
public:
    static constexpr double kWindowWidth = 432;
    static constexpr double kWindowHeight = 349;
    static constexpr double kLockScreenTop = 35;

    struct Services {
        hearthcore::screens::LockScreenServices lockScreen;
        hearthcore::desktop::WindowSystem *windows = nullptr;
        // Where the answers go.
        std::shared_ptr<hearthcore::VerifiableBrowserPairingService> pairing;
        // The screens, read at each placement; absent or none: the windows stay where Qt puts them.
        std::function<std::optional<PlacementScreens>()> screens;
    };

    struct Entry {
        std::unique_ptr<hearthcore::desktop::QLWindowController> controller;
        hearthcore::ValidateCertificateArgs args;
        // Answered, or given up by the pairing service: a close answers nothing more.
        bool decided = false;
    };

    explicit PairingWindows(Services services);
    ~PairingWindows() override;
    PairingWindows(const PairingWindows &) = delete;
    PairingWindows &operator=(const PairingWindows &) = delete;

    // A browser asks to be paired.
    void onValidateBrowser(const hearthcore::ValidateCertificateArgs &args);
    // The pairing service has decided a request (answered, timed out or stopped): its window closes.
    void onVerifiedBrowser(const hearthcore::VerifiedCertificateArgs &args);
    // Closes every window (each answering no when unanswered).
    void closeAll();

    const std::list<Entry> &windows() const { return entries_; }
    // The pairing question in the window of `phrase`; none while it shows the lock screen, or without one.
    CommonPhraseController *phraseController(const std::string &phrase) const;

    // "Enable the Quenlock Extension on Chrome"
    static QString windowTitle(hearthcore::Browser browser);

    // QLWindowControllerDelegate
    void windowControllerWillClose(hearthcore::desktop::QLWindowController &controller) override;

private:
    void show(const hearthcore::ValidateCertificateArgs &args, hearthcore::VaultStatus status);
    std::shared_ptr<CommonPhraseController> makePhrase(const hearthcore::ValidateCertificateArgs &args);
    // The answer of the window of `args`, when it has given none yet.
    void answer(const hearthcore::ValidateCertificateArgs &args, bool accepted);
    // No for a request no window was shown for.
    void refuse(const hearthcore::ValidateCertificateArgs &args);
    Entry *find(const std::string &phrase);
    void place(QWidget &window) const;
    void dropLater(std::unique_ptr<hearthcore::desktop::QLWindowController> controller);

    Services services_;
    std::list<Entry> entries_;
    // Requests whose vault status is still being asked: a second request of the phrase opens no second window.
    std::set<std::string> asking_;
    // Closed windows, kept until the main queue's next turn, as their close may still be running.
    std::vector<std::unique_ptr<hearthcore::desktop::QLWindowController>> closed_;
    hearthcore::Lifetime lifetime_;
};

}  // namespace quenlockhelper::display
