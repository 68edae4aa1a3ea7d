#include "Hearthcore/Screens/List/SearchBarController.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>

#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Desktop/Controls/KeyTable.h"
#include "Hearthcore/Desktop/Controls/Tooltip.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/System/Runtime.h"
#include "Hearthcore/Desktop/Views/ViewAdditions.h"
#include "Hearthcore/Desktop/Windows/NavigationController.h"
#include "Hearthcore/Screens/Common/FeedbackWindowController.h"
#include "Hearthcore/Screens/Common/Localized.h"

namespace hearthcore::screens {

using desktop::QLView;

SearchResultList::~SearchResultList() = default;
SearchBarControllerDelegate::~SearchBarControllerDelegate() = default;

// --- the compound search input

SearchTextField::SearchTextField(QWidget *parent)
    : QLView(parent), imageView_(new desktop::ImageView(this)), textField_(new QLineEdit(this)) {
    setObjectName("searchTextField");
    imageView_->setObjectName("magnifier");
    imageView_->setImage(desktop::kitIcon(QStringLiteral("magnifier")).value_or(QImage()));
    textField_->setFrame(false);
    textField_->setAccessibleName(localized("Search"));
    textField_->setAttribute(Qt::WA_MacShowFocusRect, false);
    textField_->setStyleSheet(QStringLiteral("background: transparent;"));
    QFont font = textField_->font();
    font.setPointSize(kTextFieldFontSize);
    textField_->setFont(font);
    layOut();
}

void SearchTextField::resizeEvent(QResizeEvent *event) {
    QLView::resizeEvent(event);
    layOut();
}

void SearchTextField::layOut() {
    // The image 8 from the leading, top and bottom edges and square; the field 8 after it, up to the trailing
    // edge, centred vertically.
    const int side = std::max(0, height() - 16);
    imageView_->setGeometry(8, 8, side, side);
    const int fieldHeight = std::min(height(), textField_->sizeHint().height());
    const int left = 8 + side + 8;
    textField_->setGeometry(left, (height() - fieldHeight) / 2, std::max(0, width() - left), fieldHeight);
}

bool SearchTextField::becomeFirstResponder() {
    textField_->setFocus(Qt::OtherFocusReason);
    textField_->deselect();
    textField_->setCursorPosition(static_cast<int>(textField_->text().size()));
    return true;
}

// --- the bar

std::shared_ptr<SearchBarController> SearchBarController::create(SearchBarServices services) {
    return std::shared_ptr<SearchBarController>(new SearchBarController(std::move(services)));
}

SearchBarController::SearchBarController(SearchBarServices services) : services_(std::move(services)) {}

SearchBarController::~SearchBarController() {
    lifetime_.end();
}

std::unique_ptr<QLView> SearchBarController::loadView() {
    auto root = std::make_unique<QLView>();
    root->setObjectName("searchBar");
    root->resize(320, 48);
    focusRing_ = new desktop::QLFocusRingView(root.get());
    focusRing_->setCornerRadius(6);
    focusRing_->setGeometry(10, 8, 260, 32);
    searchTextField_ = new desktop::SearchField(focusRing_);
    searchTextField_->setObjectName("searchField");
    searchTextField_->setPlaceholderText(localized("Search"));
    searchTextField_->setAccessibleName(localized("Search"));
    searchTextField_->setFrame(false);
    searchTextField_->setGeometry(8, 4, 220, 24);
    searchClearButton_ =
        new desktop::QLButton(desktop::QLButtonStyle::transparent, QStringLiteral("×"), {}, focusRing_);
    searchClearButton_->setObjectName("clear");
    searchClearButton_->setGeometry(232, 4, 24, 24);
    settingsButton_ = new desktop::QLButton(desktop::QLButtonStyle::transparent, QString(), {}, root.get());
    settingsButton_->setObjectName("settings");
    // Named apart from the window's own Settings button: this one opens a menu.
    settingsButton_->setAccessibleName(localized("Settings menu"));
    settingsButton_->setIconSize(QSize(16, 16));
    settingsButton_->setImage(QIcon(QPixmap::fromImage(desktop::withTint(
        desktop::kitIcon(QStringLiteral("gear")).value_or(QImage()), desktop::palette::qlLabelFontColor()))));
    settingsButton_->setGeometry(280, 8, 32, 32);

    settingsMenu_ = new desktop::QLMenu(QString(), root.get());
    connect(settingsMenu_->addItem(localized("Open Quenlock")), &QAction::triggered, this, [this] { openQuenlock(); });
    connect(settingsMenu_->addItem(localized("Help")), &QAction::triggered, this, [this] { help(); });
    connect(settingsMenu_->addItem(localized("Report Broken Autofill")), &QAction::triggered, this,
            [this] { reportBrokenAutofill(); });
    connect(settingsMenu_->addItem(localized("Settings")), &QAction::triggered, this, [this] { preferences(); });
    connect(settingsMenu_->addItem(localized("Lock")), &QAction::triggered, this, [this] { lock(); });
    connect(settingsMenu_->addItem(localized("Check for Updates")), &QAction::triggered, this,
            [this] { checkForUpdates(); });
    return root;
}

void SearchBarController::viewDidLoad() {
    QLViewController::viewDidLoad();
    searchTextField_->setDelegate(std::static_pointer_cast<SearchBarController>(shared_from_this()));
    searchTextField_->installEventFilter(this);
    searchClearButton_->hide();
    searchTextField_->setInsertionColor(searchTextField_->palette().color(QPalette::Text));
    connect(searchTextField_, &QLineEdit::textEdited, this, [this] { controlTextDidChange(); });
    connect(searchClearButton_, &QPushButton::clicked, this, [this] { clearSearch(); });
    connect(settingsButton_, &QPushButton::clicked, this, [this] { openMenu(settingsButton_); });
}

bool SearchBarController::eventFilter(QObject *watched, QEvent *event) {
    // The field keeps the keyboard of its window while another window (a sheet, a menu) is in front.
    if (watched == searchTextField_ && event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            searchFieldDidResignFirstResponder(*searchTextField_);
    }
    // Keys are taken where they are released, in the field; what it passes on reaches the bar's view once.
    if (watched == searchTextField_ && event->type() == QEvent::KeyRelease) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (const auto code = desktop::virtualKeyCode(key->key()); code && keyUp(*code)) return true;
    }
    return QLViewController::eventFilter(watched, event);
}

void SearchBarController::setSearchBarFocused(bool focused) {
    searchBarFocused_ = focused;
    updateFocus(focused);
}

void SearchBarController::setControlsHidden(bool hidden) {
    controlsHidden_ = hidden;
    view()->setVisible(!hidden);
}

void SearchBarController::startSearch() {
    searchTextField_->setFocus(Qt::OtherFocusReason);
    fieldFocused_ = true;
}

void SearchBarController::controlTextDidChange() {
    if (!MAINAPP && !searchBarFocused_) return;
    searchDebounceTimer_ = std::make_unique<Timer>(Queue::main(), desktop::uiClock());
    std::weak_ptr<bool> alive = lifetime_.token();
    searchDebounceTimer_->start(kSearchDebounce, false, [this, alive] {
        if (!alive.expired()) searchDebounceTriggered();
    });
}

void SearchBarController::searchDebounceTriggered() {
    searchDebounceTimer_.reset();
    if (!MAINAPP) {
        updateSearch();
    } else {
        askOwnerThenUpdate();
    }
}

void SearchBarController::askOwnerThenUpdate() {
    auto owner = delegate_.lock();
    if (!owner) return;
    std::weak_ptr<bool> alive = lifetime_.token();
    owner->searchBarControllerShouldUpdateSearch([this, alive](bool proceed) {
        if (alive.expired()) return;
        if (proceed) {
            updateSearch();
        } else {
            searchTextField_->setText(lastSearchTerm_);
        }
    });
}

void SearchBarController::resetSearch() {
    if (!searchTextField_ || searchTextField_->text().isEmpty()) return;
    searchTextField_->setText(QString());
    if (!MAINAPP) {
        updateSearch();
    } else {
        askOwnerThenUpdate();
    }
}

std::shared_ptr<SearchResultList> SearchBarController::getSearchViewController() {
    searchViewController_ = services_.makeResultList();
    return searchViewController_;
}

void SearchBarController::updateSearch() {
    const QString text = searchTextField_->text();
    searchClearButton_->setVisible(!text.isEmpty());
    auto *navigation = navigationController();

    if (!MAINAPP && text.isEmpty() && searchViewController_) {
        if (navigation)
            navigation->pop(searchViewController_->viewController().get(), false, desktop::NavigationAction::pop);
        searchViewController_.reset();
        return;
    }
    auto owner = delegate_.lock();
    if (fieldHasFocus()) {
        if (owner) {
            if (!text.isEmpty()) {
                if (!searchViewController_) owner->searchBarControllerShowSearchResults(getSearchViewController());
            } else {
                owner->searchBarControllerHideSearchResults();
                searchViewController_.reset();
                startSearch();
            }
        } else if (!text.isEmpty()) {
            // An emptied field never brings up an empty result list.
            desktop::ViewController *top = navigation ? navigation->topViewController() : nullptr;
            const bool showing = searchViewController_ && top == searchViewController_->viewController().get();
            if (!showing && (top || searchViewController_)) {
                auto list = getSearchViewController();
                if (navigation) navigation->push(list->viewController(), false, desktop::NavigationAction::push);
            }
        }
    } else if (owner) {
        owner->searchBarControllerHideSearchResults();
        searchViewController_.reset();
    }
    lastSearchTerm_ = text;
    if (searchViewController_) searchViewController_->setVaultItemQuery(text);
}

void SearchBarController::updateFocus(bool focused) {
    if (focusRing_) focusRing_->setFocused(focused);
    if (MAINAPP) return;
    if (focused) {
        startSearch();
    } else if (searchTextField_) {
        searchTextField_->clearFocus();
        fieldFocused_ = false;
    }
}

bool SearchBarController::keyUp(int keyCode) {
    switch (keyCode) {
        case 51:
        case 117:
            return true;
        case 53:
            resetSearch();
            return false;
        case 123:
        case 124:
            return MAINAPP && fieldHasFocus();
        case 125:
            if (auto owner = delegate_.lock()) owner->searchBarControllerDidPressDownArrow(*this);
            return false;
        default:
            return false;
    }
}

void SearchBarController::navigatableBarViewControllerEvent(desktop::NavigationEvent event) {
    if (event == desktop::NavigationEvent::didPresent && !searchBarFocused_) setSearchBarFocused(true);
    if (event == desktop::NavigationEvent::didDismiss) setSearchBarFocused(false);
}

void SearchBarController::searchFieldDidBecomeFirstResponder(desktop::SearchField &) {
    fieldFocused_ = true;
    if (auto owner = delegate_.lock()) owner->searchBarControllerFocusDidChange(*this, nullptr);
}

void SearchBarController::searchFieldDidResignFirstResponder(desktop::SearchField &) {
    fieldFocused_ = false;
    if (focusRing_) focusRing_->setFocused(false);
}

void SearchBarController::openMenu(QWidget *sender) {
    if (!sender || !sender->parentWidget()) return;
    const QRect frame = sender->geometry();
    const int x = frame.x() - settingsMenu_->sizeHint().width() + 25;
    settingsMenu_->popup(sender->parentWidget()->mapToGlobal(QPoint(x, frame.y() + 22)));
}

void SearchBarController::openQuenlock() {
    if (services_.urls) services_.urls->open("Quenlock://open");
}

void SearchBarController::preferences() {
    if (services_.urls) services_.urls->open("Quenlock://settings");
}

void SearchBarController::help() {
    if (services_.urls) services_.urls->open(services_.helpSite);
}

void SearchBarController::reportBrokenAutofill() {
    feedbackWindow_ = std::make_shared<FeedbackWindowController>(services_.feedbackPoster);
    feedbackWindow_->lastQuery = lastQuery;
    feedbackWindow_->present();
}

void SearchBarController::lock() {
    if (services_.accountService) services_.accountService->lockVault();
}

void SearchBarController::checkForUpdates() {
    if (services_.updateService) (void)services_.updateService->checkForUpdates();
}

}  // namespace hearthcore::screens
