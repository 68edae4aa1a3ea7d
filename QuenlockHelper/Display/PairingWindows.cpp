#include "QuenlockHelper/Display/PairingWindows.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPalette>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Foundation/StringHelpers.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/System/Runtime.h"
#include "Hearthcore/Screens/Common/Localized.h"

namespace quenlockhelper::display {

using namespace hearthcore;
using desktop::QLButton;
using desktop::QLButtonStyle;
using desktop::QLView;
using desktop::QLWindow;
using desktop::QLWindowController;
using desktop::ViewController;
using screens::localized;
using screens::LockScreenController;

namespace {

QString capitalisedName(Browser browser) {
    return QString::fromStdString(strings::capitalizingFirstLetter(rawValue(browser)));
}

QColor colour(const char *name, const char *fallback) {
    return desktop::catalogueColor(name).value_or(QColor(QString::fromLatin1(fallback)));
}

// The surface of the window, in the appearance of the moment it is made.
void paintWindowSurface(QWidget &view) {
    QPalette palette = view.palette();
    palette.setColor(QPalette::Window, colour("QLWindowBackgroundColor", "#F6F6F6"));
    view.setPalette(palette);
    view.setAutoFillBackground(true);
}

}  // namespace

// ---- the pairing question

std::shared_ptr<CommonPhraseController> CommonPhraseController::create(ValidateCertificateArgs args,
                                                                       std::function<void(bool)> callback) {
    return std::shared_ptr<CommonPhraseController>(new CommonPhraseController(std::move(args), std::move(callback)));
}

CommonPhraseController::CommonPhraseController(ValidateCertificateArgs args, std::function<void(bool)> callback)
    : args_(std::move(args)), callback_(std::move(callback)) {}

CommonPhraseController::~CommonPhraseController() {
    lifetime_.end();
    if (appearance_) appearance_->dispose();
}

QString CommonPhraseController::question(Browser browser) {
    return localized(QStringLiteral("Does this code match the one in %1?")).arg(capitalisedName(browser));
}

std::unique_ptr<QLView> CommonPhraseController::loadView() {
    auto view = std::make_unique<QLView>();
    view->setObjectName("commonPhrase");
    auto *layout = new QVBoxLayout(view.get());
    layout->setContentsMargins(28, 32, 28, 24);
    layout->setSpacing(20);

    browserTitle_ = new QLabel(view.get());
    browserTitle_->setObjectName("browserTitle");
    browserTitle_->setWordWrap(true);
    browserTitle_->setAlignment(Qt::AlignCenter);
    QFont titleFont = browserTitle_->font();
    titleFont.setPointSizeF(15);
    titleFont.setBold(true);
    browserTitle_->setFont(titleFont);
    layout->addWidget(browserTitle_);

    // One box per character, so that each is read against the browser's one by one.
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch();
    QFont characterFont = view->font();
    characterFont.setFamily(QStringLiteral("monospace"));
    characterFont.setStyleHint(QFont::Monospace);
    characterFont.setPointSizeF(24);
    characterFont.setBold(true);
    for (int index = 0; index < kPhraseLength; ++index) {
        auto *box = new QLabel(view.get());
        box->setObjectName(QStringLiteral("character%1").arg(index + 1));
        box->setAlignment(Qt::AlignCenter);
        box->setFont(characterFont);
        box->setFrameShape(QFrame::StyledPanel);
        box->setMinimumSize(44, 56);
        box->setAutoFillBackground(true);
        characters_[static_cast<std::size_t>(index)] = box;
        row->addWidget(box);
    }
    row->addStretch();
    layout->addLayout(row);
    layout->addStretch();

    // Neither answer is the default: the codes are compared before either is chosen.
    auto *buttons = new QHBoxLayout;
    noButton_ = new QLButton(QLButtonStyle::secondary, localized(QStringLiteral("No")), {}, view.get());
    noButton_->setObjectName("no");
    yesButton_ = new QLButton(QLButtonStyle::primary, localized(QStringLiteral("Yes")), {}, view.get());
    yesButton_->setObjectName("yes");
    for (QLButton *button : {noButton_.data(), yesButton_.data()}) {
        button->setAutoDefault(false);
        button->setDefault(false);
        button->setMinimumWidth(120);
    }
    buttons->addStretch();
    buttons->addWidget(noButton_);
    buttons->addWidget(yesButton_);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(yesButton_, &QLButton::clicked, this, [this] { yesPressed(); });
    connect(noButton_, &QLButton::clicked, this, [this] { noPressed(); });
    return view;
}

void CommonPhraseController::applyColours() {
    QLView *view = viewIfLoaded();
    if (!view) return;
    paintWindowSurface(*view);
    for (const QPointer<QLabel> &box : characters_) {
        QPalette palette = box->palette();
        palette.setColor(QPalette::Window, colour("QLBackgroundPrimaryColor", "#FFFFFF"));
        palette.setColor(QPalette::WindowText, colour("QLTextPrimaryColor", "#202020"));
        box->setPalette(palette);
    }
}

void CommonPhraseController::viewDidLoad() {
    QLViewController::viewDidLoad();
    applyColours();
    appearance_ = desktop::systemAppearanceChanged().addHandler(lifetime_.handle(),
                                                                [this](bool &, const bool &) { applyColours(); });
    browserTitle_->setText(question(args_.browser));
    // Exactly as computed: the phrase is case-sensitive, and may hold "+" and "/".
    const QString phrase = QString::fromStdString(args_.commonPhrase);
    if (phrase.size() >= kPhraseLength) {
        for (int index = 0; index < kPhraseLength; ++index) {
            characters_[static_cast<std::size_t>(index)]->setText(phrase.mid(index, 1));
        }
        characters_[0]->parentWidget()->setAccessibleDescription(phrase.left(kPhraseLength));
    }
    desktop::laterWhileAlive(lifetime_, kAnswerSeconds, [this] {
        if (answered_) return;
        QL_LOG_WARNING("No response yet for common phrase popup");
        answer(false);
    });
}

void CommonPhraseController::yesPressed() {
    answer(true);
}

void CommonPhraseController::noPressed() {
    answer(false);
}

void CommonPhraseController::answer(bool accepted) {
    if (answered_) return;
    answered_ = true;
    const auto self = shared_from_this();  // the window may hold the last reference
    if (callback_) callback_(accepted);
    QWidget *window = viewIfLoaded() ? viewIfLoaded()->window() : nullptr;
    if (window && window->isWindow()) window->close();
}

// ---- the pairing windows

PairingWindows::PairingWindows(Services services) : services_(std::move(services)) {}

PairingWindows::~PairingWindows() {
    lifetime_.end();
    // Going with the helper: the open requests go with the pairing service, answered there.
    for (Entry &entry : entries_) {
        entry.decided = true;
        entry.controller->setDelegate(nullptr);
    }
}

QString PairingWindows::windowTitle(Browser browser) {
    return localized(QStringLiteral("Enable the Quenlock Extension on %1")).arg(capitalisedName(browser));
}

PairingWindows::Entry *PairingWindows::find(const std::string &phrase) {
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&phrase](const Entry &entry) { return entry.args.commonPhrase == phrase; });
    return found == entries_.end() ? nullptr : &*found;
}

CommonPhraseController *PairingWindows::phraseController(const std::string &phrase) const {
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&phrase](const Entry &entry) { return entry.args.commonPhrase == phrase; });
    if (found == entries_.end() || !found->controller->window()) return nullptr;
    return dynamic_cast<CommonPhraseController *>(found->controller->window()->contentViewController().get());
}

void PairingWindows::onValidateBrowser(const ValidateCertificateArgs &args) {
    bool showing = asking_.count(args.commonPhrase) == 1;
    std::vector<QLWindowController *> older;
    for (const Entry &entry : entries_) {
        if (entry.args.commonPhrase == args.commonPhrase) {
            showing = true;
        } else if (entry.args.browser == args.browser) {
            older.push_back(entry.controller.get());
        }
    }
    // The browser's older request: its window closes, answering it no.
    for (QLWindowController *controller : older) {
        if (controller->window()) controller->window()->close();
    }
    if (showing) {
        QL_LOG_INFO("extension popup already showing");
        return;
    }
    const std::shared_ptr<AccountService> &account = services_.lockScreen.accountService;
    if (!account) {
        QL_LOG_WARNING("no account service: {} is not paired", rawValue(args.browser));
        refuse(args);
        return;
    }
    asking_.insert(args.commonPhrase);
    account->getVaultStatus().onComplete(
        ExecutionContext(Queue::main()), [weak = lifetime_.token(), this, args](const Result<VaultStatus> &r) {
            if (!weak.lock()) return;
            asking_.erase(args.commonPhrase);
            if (!r.isSuccess()) {
                QL_LOG_WARNING("the vault's status is unknown: {} is not paired", rawValue(args.browser));
                refuse(args);
                return;
            }
            show(args, r.value());
        });
}

void PairingWindows::show(const ValidateCertificateArgs &args, VaultStatus status) {
    if (status != VaultStatus::locked && status != VaultStatus::unlocked) {
        // Nothing can be asked without an account: the request is refused now rather than left to time out.
        QL_LOG_INFO("no usable account: {} is not paired", rawValue(args.browser));
        refuse(args);
        return;
    }
    std::shared_ptr<ViewController> content;
    if (status == VaultStatus::unlocked) {
        content = makePhrase(args);
    } else {
        auto lock = LockScreenController::create(services_.lockScreen);
        lock->setTopConstraintConstant(kLockScreenTop);
        lock->setVaultUnlockType(screens::VaultUnlockType::pairingUnlock);
        const std::string phrase = args.commonPhrase;
        lock->onSuccessfulLogin([weak = lifetime_.token(), this, phrase](desktop::QLViewController &) {
            if (!weak.lock()) return;
            QL_LOG_DEBUG("----------> Vault unlocked");
            Entry *entry = find(phrase);
            if (!entry || entry->decided || !entry->controller->window()) return;
            // The same window and request: the question takes the lock screen's place.
            entry->controller->window()->setContentViewController(makePhrase(entry->args));
        });
        content = lock;
    }
    auto window = std::make_unique<QLWindow>(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                             Qt::WindowCloseButtonHint);
    window->setObjectName("pairingWindow");
    window->setWindowTitle(windowTitle(args.browser));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setFixedSize(static_cast<int>(kWindowWidth), static_cast<int>(kWindowHeight));
    services_.windows->setLevel(window.get(), desktop::WindowLevel::floating);
    auto controller = std::make_unique<QLWindowController>(std::move(window));
    controller->setDelegate(this);
    controller->window()->setContentViewController(std::move(content));
    place(*controller->window());
    QLWindow *shown = controller->window();
    entries_.push_back(Entry{std::move(controller), args, false});
    shown->show();
    shown->makeKeyAndOrderFront(*services_.windows);
}

std::shared_ptr<CommonPhraseController> PairingWindows::makePhrase(const ValidateCertificateArgs &args) {
    return CommonPhraseController::create(args, [weak = lifetime_.token(), this, args](bool accepted) {
        if (weak.lock()) answer(args, accepted);
    });
}

void PairingWindows::answer(const ValidateCertificateArgs &args, bool accepted) {
    // Only the window's first answer counts; a window gone has answered already.
    Entry *entry = find(args.commonPhrase);
    if (!entry || entry->decided) return;
    entry->decided = true;
    if (services_.pairing) services_.pairing->validateBrowser(args, accepted);
}

void PairingWindows::refuse(const ValidateCertificateArgs &args) {
    if (services_.pairing) services_.pairing->validateBrowser(args, false);
}

void PairingWindows::onVerifiedBrowser(const VerifiedCertificateArgs &args) {
    Entry *entry = find(args.certificateArgs.commonPhrase);
    if (!entry) return;
    entry->decided = true;
    if (entry->controller->window()) entry->controller->window()->close();
}

void PairingWindows::closeAll() {
    std::vector<QLWindowController *> open;
    for (const Entry &entry : entries_) open.push_back(entry.controller.get());
    for (QLWindowController *controller : open) {
        if (controller->window()) controller->window()->close();
    }
}

void PairingWindows::windowControllerWillClose(QLWindowController &controller) {
    const auto found = std::find_if(entries_.begin(), entries_.end(), [&controller](const Entry &entry) {
        return entry.controller.get() == &controller;
    });
    if (found == entries_.end()) return;
    const ValidateCertificateArgs args = found->args;
    const bool decided = found->decided;
    controller.setDelegate(nullptr);
    dropLater(std::move(found->controller));
    entries_.erase(found);
    // A close is no answer: the request is refused now, not left waiting for its time-out.
    if (!decided && services_.pairing) services_.pairing->validateBrowser(args, false);
}

void PairingWindows::dropLater(std::unique_ptr<QLWindowController> controller) {
    closed_.push_back(std::move(controller));
    Queue::main()->async([weak = lifetime_.token(), this] {
        if (weak.lock()) closed_.clear();
    });
}

void PairingWindows::place(QWidget &window) const {
    const auto screens = services_.screens ? services_.screens() : std::nullopt;
    if (!screens || screens->screens.empty() || !screens->mainScreen) return;
    // Centred at the top of the main screen, just below its panel (y up, bottom-left origin).
    const ScreenRect &main = *screens->mainScreen;
    const double x = main.origin.x + main.size.width * 0.5 - kWindowWidth * 0.5;
    const double y = main.origin.y + main.size.height - (screens->menuBarHeight + kWindowHeight);
    const double space = screens->screens.front().size.height;
    window.move(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(space - (y + kWindowHeight))));
}

}  // namespace quenlockhelper::display
