// The settings window's content: a bar of tab buttons at the top, a line under it, and the pane of the selected
// tab below. The panes are made once, when the view loads, and kept for the window's life; the first tab is
// selected then. Switching tabs removes the old pane at once, lets the container's height follow the new pane's
// over 0.2 s and shows the new pane when the height has arrived; the first pane comes without animation.
// A tab whose pane cannot be made is left out of the bar. Main thread only.
#pragma once

#include <QLabel>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Desktop/Animation/Transaction.h"
#include "Hearthcore/Desktop/Views/BaseViews.h"
#include "Quenlock/Screens/Common/AppViewController.h"
#include "Quenlock/Screens/Settings/SettingsRules.h"

class QHBoxLayout;

namespace quenlock {

class SettingsTabButtonView;

class SettingsTabButtonViewDelegate {
public:
    virtual ~SettingsTabButtonViewDelegate();
    virtual void settingsTabButtonView(SettingsTabButtonView &button, SettingsTabType type) = 0;
};

// One tab of the bar: its icon over its title, a tinted icon and the selected tab's background (rounded at the
// top) while selected. A click, Space or Return selects it.
class SettingsTabButtonView : public hearthcore::desktop::ColoredView {
    Q_OBJECT

public:
    explicit SettingsTabButtonView(QWidget *parent = nullptr);

    void setup(SettingsTabType type, const QString &title, const char *imageName);
    std::optional<SettingsTabType> type() const { return type_; }
    bool isSelected() const { return selected_; }
    // Selecting tells the delegate (held weakly) of the tab.
    void setSelected(bool selected);
    void setDelegate(SettingsTabButtonViewDelegate *delegate) { delegate_ = delegate; }
    void pressed() { setSelected(true); }

    QLabel *titleLabel() const { return titleLabel_; }
    hearthcore::desktop::ImageView *imageView() const { return imageView_; }
    hearthcore::desktop::ImageView *highlightedImageView() const { return highlightedImageView_; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void drawIcons();

    SettingsTabButtonViewDelegate *delegate_ = nullptr;
    bool selected_ = false;
    std::optional<SettingsTabType> type_;
    const char *imageName_ = nullptr;
    QPointer<QLabel> titleLabel_;
    QPointer<hearthcore::desktop::ImageView> imageView_, highlightedImageView_;
};

class SettingsViewController : public ViewController, public SettingsTabButtonViewDelegate {
    Q_OBJECT

public:
    static constexpr const char *kStoryboardName = "Settings";
    static constexpr const char *kIdentifier = "SettingsViewController";
    static constexpr int kWidth = 480;
    static constexpr double kSwitchDuration = 0.2;

    // Makes the pane of a tab; none leaves the tab out.
    using PaneMaker = std::function<std::shared_ptr<hearthcore::desktop::ViewController>(SettingsTabType)>;
    explicit SettingsViewController(PaneMaker makePane);
    ~SettingsViewController() override;

    void selectFirstTab();
    std::optional<SettingsTabType> selectedTabType() const { return selectedTabType_; }
    const std::vector<QPointer<SettingsTabButtonView>> &tabButtonViews() const { return tabButtonViews_; }
    std::shared_ptr<hearthcore::desktop::ViewController> pane(SettingsTabType type) const;
    QWidget *tabContainerView() const { return tabContainerView_; }
    // The container's height as laid out now (its model value while it animates).
    double tabContainerHeight() const { return containerHeight_.value(); }

    // SettingsTabButtonViewDelegate: the tab switch.
    void settingsTabButtonView(SettingsTabButtonView &button, SettingsTabType type) override;

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildTabs();
    void insertPane(QWidget *paneView);
    // The view, and the window it fills, as high as the bar and the container make them.
    void fitWindow();

    PaneMaker makePane_;
    std::vector<QPointer<SettingsTabButtonView>> tabButtonViews_;
    std::map<SettingsTabType, std::shared_ptr<hearthcore::desktop::ViewController>> tabViewControllers_;
    std::optional<SettingsTabType> selectedTabType_;
    hearthcore::desktop::AnimatedNumber containerHeight_;
    int switchRun_ = 0;
    bool fitting_ = false;
    QPointer<QWidget> tabBarView_, dividerView_, tabContainerView_, shelfView_;
    QHBoxLayout *tabBarStackView_ = nullptr;
    hearthcore::Lifetime lifetime_;
};

}  // namespace quenlock
