// One secure note, read-only, in the helper's popup: its title, its text sized to the content, a copy button
// over the text and an "Edit" button that hands the note to the main app. Main thread only.
#pragma once

#include <QLabel>
#include <QPointer>
#include <memory>

#include "Hearthcore/Core/Items/ClipboardService.h"
#include "Hearthcore/Desktop/Controls/Tooltip.h"
#include "Hearthcore/Desktop/System/UrlOpener.h"
#include "Hearthcore/Desktop/Text/TextView.h"
#include "Hearthcore/Desktop/Views/FocusRingView.h"
#include "Hearthcore/Desktop/Windows/ViewController.h"
#include "Hearthcore/Screens/Detail/VaultItemViewModel.h"

namespace hearthcore::screens {

// The view's height for a text of `textHeight`: the text plus 82, at most two thirds of the screen, at least 100.
double secureNoteViewHeight(double textHeight, double screenHeight);

class QXSecureNoteViewController : public desktop::QLViewController,
                                   public QLVaultItemViewModelDelegate,
                                   public desktop::TooltipClickDelegate {
    Q_OBJECT

public:
    static constexpr double kNoteViewVerticalMargin = 82;

    // The clipboard and the link opener are looked up in the process's container when none is given.
    static std::shared_ptr<QXSecureNoteViewController> make(std::shared_ptr<QLSecureNoteViewModel> viewModel,
                                                            std::shared_ptr<ClipboardService> clipboard = nullptr,
                                                            std::shared_ptr<desktop::UrlOpener> urls = nullptr);
    ~QXSecureNoteViewController() override;

    QLSecureNoteViewModel &viewModel() const { return *viewModel_; }
    double mainScreenHeight = 900;
    double recalculatedHeight() const { return recalculatedHeight_; }

    void refresh();
    void copyButtonTapped();

    QLabel *titleLabel() const { return titleLabel_; }
    desktop::QLTextView *noteTextView() const { return noteTextView_; }
    desktop::QLTooltipButton *copyButton() const { return copyButton_; }
    desktop::QLFocusRingView *focusCircleView() const { return focusCircleView_; }

    // NavigatableViewController
    desktop::NavigationStyles navigatableViewControllerStyles() const override;
    std::optional<QColor> navigatableViewControllerNavigationBarBackgroundColor() const override;
    std::optional<QString> navigatableViewControllerAccessoryButtonTitle() const override { return QString("Edit"); }
    void navigatableViewControllerAccessoryButtonPressed() override;
    bool requiresRetentionOnDeactivate() const override { return true; }

    // QLVaultItemViewModelDelegate
    void vaultItemDidUpdate() override { refresh(); }
    // TooltipClickDelegate: the copy button.
    void tooltipClicked(desktop::TooltipType type) override;

protected:
    std::unique_ptr<desktop::QLView> loadView() override;
    void viewDidLoad() override;

private:
    QXSecureNoteViewController(std::shared_ptr<QLSecureNoteViewModel> viewModel,
                               std::shared_ptr<ClipboardService> clipboard, std::shared_ptr<desktop::UrlOpener> urls);
    void resize(bool animated);

    std::shared_ptr<QLSecureNoteViewModel> viewModel_;
    std::shared_ptr<ClipboardService> clipboard_;
    std::shared_ptr<desktop::UrlOpener> urls_;
    std::weak_ptr<QXSecureNoteViewController> weakSelf_;
    QLabel *titleLabel_ = nullptr;
    desktop::QLFocusRingView *focusCircleView_ = nullptr;
    desktop::QLTooltipButton *copyButton_ = nullptr;
    desktop::QLTextView *noteTextView_ = nullptr;
    double recalculatedHeight_ = 0;
};

}  // namespace hearthcore::screens
