// The first screen of an app without a usable account: two choices, to create an account or to use an existing
// one. Each records which way the user went in the app's onboarding state and pushes that flow's first screen
// on the main window; the screen posts one stage event when it loads.
#pragma once

#include <QLabel>
#include <QPointer>
#include <memory>

#include "Hearthcore/Core/Engagement/AnalyticsService.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Quenlock/Link/AppLocalServices.h"
#include "Quenlock/Screens/Common/AppViewController.h"

namespace quenlock {

class MainWindowController;

class OpeningScreenController final : public ViewController {
    Q_OBJECT

public:
    OpeningScreenController(std::shared_ptr<hearthcore::OrvenelService> orvenelService,
                            std::shared_ptr<OnBoardingService> onBoardingService);
    ~OpeningScreenController() override;

    // Held weakly.
    void setDelegate(MainWindowController *delegate) { delegate_ = delegate; }
    void createAccountPressed();
    void existingAccountPressed();

    hearthcore::desktop::QLButton *createAccountButton() const { return create_; }
    hearthcore::desktop::QLButton *existingAccountButton() const { return existing_; }

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;
    void viewDidLoad() override;

private:
    QPointer<MainWindowController> delegate_;
    std::shared_ptr<hearthcore::OrvenelService> orvenelService_;
    std::shared_ptr<OnBoardingService> onBoardingService_;
    hearthcore::desktop::QLButton *create_ = nullptr;
    hearthcore::desktop::QLButton *existing_ = nullptr;
};

}  // namespace quenlock
