// The search field at the top of the vault screens. It searches 0.3 s after the last keystroke, keeps the text
// of the last search so that a change the owner refuses can be undone, moves keyboard focus between the field
// and the list, and offers a small settings menu. In the main app its owner (the delegate) shows and hides the
// result list; in the helper's popup, where it has no delegate, it pushes and pops the result list on the
// popup's navigation controller itself.
//
// Main thread only; the debounce runs on a main-queue timer on uiClock().
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Hearthcore/Core/Catalogue/UpdateService.h"
#include "Hearthcore/Core/Engagement/FeedbackService.h"
#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/Controls/Menu.h"
#include "Hearthcore/Desktop/System/UrlOpener.h"
#include "Hearthcore/Desktop/Text/SearchFields.h"
#include "Hearthcore/Desktop/Views/BaseViews.h"
#include "Hearthcore/Desktop/Views/FocusRingView.h"
#include "Hearthcore/Desktop/Windows/ViewController.h"

namespace hearthcore::screens {

class FeedbackWindowController;

// --- the compound search input: a magnifier followed by a borderless single-line field

class SearchTextField : public desktop::QLView {
    Q_OBJECT

public:
    static constexpr int kTextFieldFontSize = 17;

    explicit SearchTextField(QWidget *parent = nullptr);

    QString stringValue() const { return textField_->text(); }
    void setStringValue(const QString &text) { textField_->setText(text); }
    desktop::ImageView *imageView() const { return imageView_; }
    QLineEdit *textField() const { return textField_; }

    // Gives the field the keyboard with the caret after the last character and nothing selected.
    bool becomeFirstResponder();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layOut();
    desktop::ImageView *imageView_;
    QLineEdit *textField_;
};

// --- the bar

// The list that shows the results of a search (the vault item list in its search form).
class SearchResultList {
public:
    virtual ~SearchResultList();
    virtual std::shared_ptr<desktop::ViewController> viewController() = 0;
    // Sets the query and searches again.
    virtual void setVaultItemQuery(const QString &query) = 0;
};

class SearchBarController;

class SearchBarControllerDelegate {
public:
    virtual ~SearchBarControllerDelegate();
    virtual void searchBarControllerShouldUpdateSearch(std::function<void(bool)> completion) = 0;
    // `list` is null when focus moved to the bar itself.
    virtual void searchBarControllerFocusDidChange(SearchBarController &bar, SearchResultList *list) = 0;
    virtual void searchBarControllerDidPressDownArrow(SearchBarController &bar) = 0;
    virtual void searchBarControllerShowSearchResults(const std::shared_ptr<SearchResultList> &list) = 0;
    virtual void searchBarControllerHideSearchResults() = 0;
};

struct SearchBarServices {
    // Makes a fresh result list (the item list in search form); needed.
    std::function<std::shared_ptr<SearchResultList>()> makeResultList;
    std::shared_ptr<AccountService> accountService;
    std::shared_ptr<UpdateService> updateService;
    std::shared_ptr<FeedbackPoster> feedbackPoster;
    desktop::UrlOpener *urls = nullptr;
    std::string helpSite = "https://help.quenlock.com";
};

class SearchBarController : public desktop::QLViewController,
                            public desktop::NavigatableBarViewController,
                            public desktop::SearchFieldDelegate {
    Q_OBJECT

public:
    static constexpr double kSearchDebounce = 0.3;

    static std::shared_ptr<SearchBarController> create(SearchBarServices services);
    ~SearchBarController() override;

    // Held weakly: the owner keeps the bar.
    void setDelegate(const std::shared_ptr<SearchBarControllerDelegate> &delegate) { delegate_ = delegate; }
    // The page query the helper's popup was opened for; handed to the feedback window.
    std::optional<std::string> lastQuery;
    const QString &lastSearchTerm() const { return lastSearchTerm_; }
    const std::shared_ptr<SearchResultList> &searchViewController() const { return searchViewController_; }
    bool searchBarFocused() const { return searchBarFocused_; }
    void setSearchBarFocused(bool focused);
    bool controlsHidden() const { return controlsHidden_; }
    void setControlsHidden(bool hidden);
    bool isSearchPending() const { return searchDebounceTimer_ != nullptr; }

    void startSearch();
    void resetSearch();
    // The field's text changed by typing.
    void controlTextDidChange();
    // A key released in the bar, by virtual key code; true when the bar consumed it.
    bool keyUp(int keyCode);

    // Actions.
    void clearSearch() { resetSearch(); }
    void openMenu(QWidget *sender);
    void openQuenlock();
    void help();
    void reportBrokenAutofill();
    void preferences();
    void lock();
    void checkForUpdates();

    // NavigatableBarViewController
    void navigatableBarViewControllerDidReset(bool) override { resetSearch(); }
    void navigatableBarViewControllerEvent(desktop::NavigationEvent event) override;
    // SearchFieldDelegate
    void searchFieldDidBecomeFirstResponder(desktop::SearchField &field) override;
    void searchFieldDidResignFirstResponder(desktop::SearchField &field) override;

    desktop::SearchField *searchTextField() const { return searchTextField_; }
    desktop::QLButton *searchClearButton() const { return searchClearButton_; }
    desktop::QLFocusRingView *focusRing() const { return focusRing_; }
    desktop::QLMenu *settingsMenu() const { return settingsMenu_; }
    // The feedback window last opened by the report action.
    FeedbackWindowController *feedbackWindow() const { return feedbackWindow_.get(); }

protected:
    explicit SearchBarController(SearchBarServices services);
    std::unique_ptr<desktop::QLView> loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void searchDebounceTriggered();
    void askOwnerThenUpdate();
    void updateSearch();
    void updateFocus(bool focused);
    bool fieldHasFocus() const { return fieldFocused_; }
    std::shared_ptr<SearchResultList> getSearchViewController();

    SearchBarServices services_;
    std::weak_ptr<SearchBarControllerDelegate> delegate_;
    QString lastSearchTerm_;
    std::unique_ptr<Timer> searchDebounceTimer_;
    bool searchBarFocused_ = false;
    bool controlsHidden_ = false;
    bool fieldFocused_ = false;
    std::shared_ptr<SearchResultList> searchViewController_;
    std::shared_ptr<FeedbackWindowController> feedbackWindow_;
    hearthcore::Lifetime lifetime_;

    QPointer<desktop::QLFocusRingView> focusRing_;
    QPointer<desktop::SearchField> searchTextField_;
    QPointer<desktop::QLButton> searchClearButton_, settingsButton_;
    QPointer<desktop::QLMenu> settingsMenu_;
};

}  // namespace hearthcore::screens
