#include "Hearthcore/Screens/Generator/PasswordGeneratorController.h"

#include <QEvent>
#include <QFontDatabase>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/System/Runtime.h"
#include "Hearthcore/Desktop/Windows/NavigationController.h"
#include "Hearthcore/Screens/Common/Localized.h"

namespace hearthcore::screens {

using desktop::QLButton;
using desktop::QLSlider;
using desktop::QLView;

PasswordGeneratorCharactersControllerDelegate::~PasswordGeneratorCharactersControllerDelegate() = default;
PasswordGeneratorWordsControllerDelegate::~PasswordGeneratorWordsControllerDelegate() = default;
PasswordGeneratorControllerDelegate::~PasswordGeneratorControllerDelegate() = default;

namespace {

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// One labelled slider row of a pane: title at the left, the value at the right, the slider below.
QLSlider *addSliderRow(QLView *pane, const QString &title, int y, int minimum, int maximum, QPointer<QLabel> &count,
                       const char *name) {
    auto *label = new QLabel(title, pane);
    label->setGeometry(16, y, 200, 18);
    count = new QLabel(pane);
    count->setObjectName(QString::fromLatin1(name) + QStringLiteral("Count"));
    count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    count->setGeometry(234, y, 50, 18);
    auto *slider = new QLSlider(pane);
    slider->setObjectName(QString::fromLatin1(name) + QStringLiteral("Slider"));
    slider->setOrientation(Qt::Horizontal);
    slider->setRange(minimum, maximum);
    slider->setGeometry(16, y + 20, 268, 22);
    label->setBuddy(slider);  // the slider reads under its row's title
    return slider;
}

}  // namespace

// --- the character pane

std::shared_ptr<PasswordGeneratorCharactersController> PasswordGeneratorCharactersController::create() {
    return std::shared_ptr<PasswordGeneratorCharactersController>(new PasswordGeneratorCharactersController());
}

std::unique_ptr<QLView> PasswordGeneratorCharactersController::loadView() {
    auto root = std::make_unique<QLView>();
    root->setObjectName("charactersPane");
    root->resize(300, 166);
    lengthSlider_ =
        addSliderRow(root.get(), localized("Length"), 2, kMinimumLength, kMaximumLength, lengthCount_, "length");
    digitSlider_ = addSliderRow(root.get(), localized("Digits"), 42, 0, kMaximumLength, digitCount_, "digit");
    capitalSlider_ = addSliderRow(root.get(), localized("Capitals"), 82, 0, kMaximumLength, capitalCount_, "capital");
    symbolSlider_ = addSliderRow(root.get(), localized("Symbols"), 122, 0, kMaximumLength, symbolCount_, "symbol");
    return root;
}

void PasswordGeneratorCharactersController::viewDidLoad() {
    show(defaults_);
    auto self = std::static_pointer_cast<PasswordGeneratorCharactersController>(shared_from_this());
    for (QLSlider *slider : {lengthSlider_.data(), digitSlider_.data(), capitalSlider_.data(), symbolSlider_.data()})
        slider->setSliderDelegate(self);
    connect(lengthSlider_, &QSlider::valueChanged, this, [this] { lengthSliderUpdate(); });
    connect(digitSlider_, &QSlider::valueChanged, this, [this] { countSliderUpdate(CountSlider::digits); });
    connect(capitalSlider_, &QSlider::valueChanged, this, [this] { countSliderUpdate(CountSlider::capitals); });
    connect(symbolSlider_, &QSlider::valueChanged, this, [this] { countSliderUpdate(CountSlider::symbols); });
}

CharacterCounts PasswordGeneratorCharactersController::counts() const {
    if (!lengthSlider_) return defaults_;
    return {lengthSlider_->value(), digitSlider_->value(), capitalSlider_->value(), symbolSlider_->value()};
}

void PasswordGeneratorCharactersController::show(CharacterCounts counts) {
    const QSignalBlocker a(lengthSlider_), b(digitSlider_), c(capitalSlider_), d(symbolSlider_);
    lengthSlider_->setValue(counts.length);
    digitSlider_->setValue(counts.digits);
    capitalSlider_->setValue(counts.capitals);
    symbolSlider_->setValue(counts.symbols);
    updateTextFields();
}

void PasswordGeneratorCharactersController::updateTextFields() {
    lengthCount_->setText(QString::number(lengthSlider_->value()));
    digitCount_->setText(QString::number(digitSlider_->value()));
    capitalCount_->setText(QString::number(capitalSlider_->value()));
    symbolCount_->setText(QString::number(symbolSlider_->value()));
}

void PasswordGeneratorCharactersController::lengthSliderUpdate() {
    if (!isViewLoaded()) return;
    show(afterLengthChange(counts(), lengthSlider_->value()));
}

void PasswordGeneratorCharactersController::countSliderUpdate(CountSlider moved) {
    if (!isViewLoaded()) return;
    const CharacterCounts now = counts();
    const std::int32_t value = moved == CountSlider::digits     ? now.digits
                               : moved == CountSlider::capitals ? now.capitals
                                                                : now.symbols;
    show(afterCountChange(now, moved, value, lengthSlider_->maximum()));
}

void PasswordGeneratorCharactersController::regeneratePassword() {
    auto target = delegate_.lock();
    if (!target) return;
    const CharacterCounts now = counts();
    target->generatePassword(now.length, now.digits, now.capitals, now.symbols);
}

// --- the passphrase pane

std::shared_ptr<PasswordGeneratorWordsController> PasswordGeneratorWordsController::create() {
    return std::shared_ptr<PasswordGeneratorWordsController>(new PasswordGeneratorWordsController());
}

std::unique_ptr<QLView> PasswordGeneratorWordsController::loadView() {
    auto root = std::make_unique<QLView>();
    root->setObjectName("wordsPane");
    root->resize(300, 166);
    wordsSlider_ = addSliderRow(root.get(), localized("Words"), 2, kMinimumWords, kMaximumWords, wordsCount_, "words");
    auto *title = new QLabel(localized("Separator"), root.get());
    title->setGeometry(16, 60, 120, 22);
    separatorSelector_ = new QComboBox(root.get());
    title->setBuddy(separatorSelector_);
    separatorSelector_->setObjectName("separatorSelector");
    separatorSelector_->setGeometry(144, 58, 140, 26);
    for (const auto &name : separatorNames()) separatorSelector_->addItem(localized(fromUtf8(name)));
    return root;
}

void PasswordGeneratorWordsController::viewDidLoad() {
    {
        const QSignalBlocker a(wordsSlider_), b(separatorSelector_);
        wordsSlider_->setValue(defaultWordCount_);
        separatorSelector_->setCurrentIndex(
            defaultSeparatorIndex_ < allSeparators().size() ? static_cast<int>(defaultSeparatorIndex_) : 0);
        wordsCount_->setText(QString::number(wordsSlider_->value()));
    }
    wordsSlider_->setSliderDelegate(std::static_pointer_cast<PasswordGeneratorWordsController>(shared_from_this()));
    connect(wordsSlider_, &QSlider::valueChanged, this, [this] { wordsSliderChanged(); });
    connect(separatorSelector_, qOverload<int>(&QComboBox::activated), this, [this] { separatorChanged(); });
}

std::int32_t PasswordGeneratorWordsController::wordCount() const {
    return wordsSlider_ ? wordsSlider_->value() : defaultWordCount_;
}

std::string PasswordGeneratorWordsController::separator() const {
    const int index =
        separatorSelector_ ? separatorSelector_->currentIndex() : static_cast<int>(defaultSeparatorIndex_);
    if (index < 0 || static_cast<std::size_t>(index) >= allSeparators().size()) return allSeparators()[0];
    return allSeparators()[static_cast<std::size_t>(index)];
}

void PasswordGeneratorWordsController::wordsSliderChanged() {
    if (wordsCount_) wordsCount_->setText(QString::number(wordsSlider_->value()));
}

void PasswordGeneratorWordsController::regeneratePassword() {
    if (auto target = delegate_.lock()) target->generatePassword(wordCount(), separator());
}

// --- the generator

std::shared_ptr<PasswordGeneratorController> PasswordGeneratorController::create(PasswordGeneratorServices services) {
    return std::shared_ptr<PasswordGeneratorController>(new PasswordGeneratorController(std::move(services)));
}

PasswordGeneratorController::PasswordGeneratorController(PasswordGeneratorServices services)
    : services_(std::move(services)),
      charactersController_(PasswordGeneratorCharactersController::create()),
      wordsController_(PasswordGeneratorWordsController::create()) {
    setTitle(localized("Password Generator"));
    registerGeneratorVideos();
}

PasswordGeneratorController::~PasswordGeneratorController() {
    lifetime_.end();
}

void PasswordGeneratorController::later(double seconds, std::function<void()> task) {
    std::weak_ptr<bool> alive = lifetime_.token();
    Queue::main()->asyncLater(
        seconds,
        [alive, task = std::move(task)] {
            if (auto live = alive.lock(); live && *live) task();
        },
        desktop::uiClock());
}

void PasswordGeneratorController::setShouldShowOutline(bool show) {
    shouldShowOutline_ = show;
    if (popupView_) popupView_->showOutline = show;
}

std::unique_ptr<QLView> PasswordGeneratorController::loadView() {
    auto root = std::make_unique<desktop::PopupView>();
    root->setObjectName("passwordGenerator");
    root->resize(330, 415);
    popupView_ = root.get();
    QLView *view = root.get();

    strengthVideoView_ = new VideoView(services_.appearance, view);
    strengthVideoView_->setGeometry(117, 14, 96, 96);
    puffAnimationView_ = new desktop::ImageView(view);
    puffAnimationView_->setObjectName("puff");
    puffAnimationView_->setGeometry(117, 14, 96, 96);

    passwordTextField_ = new desktop::QLTextField(view);
    passwordTextField_->setObjectName("password");
    passwordTextField_->setAccessibleName(localized("Generated password"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(kPasswordFontSize);
    mono.setBold(true);
    passwordTextField_->setFont(mono);
    passwordTextField_->setAlignment(Qt::AlignCenter);
    passwordTextField_->setGeometry(15, 120, 266, 32);
    regenerateButton_ = new QLButton(desktop::QLButtonStyle::secondary, QStringLiteral("↻"), {}, view);
    regenerateButton_->setObjectName("regenerate");
    regenerateButton_->setAccessibleName(localized("New password"));
    regenerateButton_->setGeometry(285, 120, 30, 32);
    passwordStrengthBar_ = new desktop::QLPasswordBar(view);
    passwordStrengthBar_->setGeometry(15, 158, 300, 8);
    passwordStrengthBar_->awake();

    charactersRadioButton_ = new desktop::QLRadioButton(view);
    charactersRadioButton_->setTitle(localized("Characters"));
    charactersRadioButton_->setGeometry(15, 176, 140, 20);
    charactersRadioButton_->awake();
    wordsRadioButton_ = new desktop::QLRadioButton(view);
    wordsRadioButton_->setTitle(localized("Words"));
    wordsRadioButton_->setGeometry(165, 176, 140, 20);
    wordsRadioButton_->awake();

    optionsContainer_ = new QLView(view);
    optionsContainer_->setObjectName("optionsContainer");
    optionsContainer_->setGeometry(15, 200, 300, 166);
    new QVBoxLayout(optionsContainer_);
    optionsContainer_->layout()->setContentsMargins(0, 0, 0, 0);

    copyPasswordButton_ = new QLButton(desktop::QLButtonStyle::secondary, localized("Copy"), {}, view);
    copyPasswordButton_->setGeometry(15, 370, 145, 32);
    savePasswordButton_ = new QLButton(desktop::QLButtonStyle::primary, localized("Fill and Save"), {}, view);
    savePasswordButton_->setGeometry(170, 370, 145, 32);
    usePasswordButton_ = new QLButton(desktop::QLButtonStyle::primary, localized("Use Password"), {}, view);
    usePasswordButton_->setGeometry(15, 370, 300, 32);
    return root;
}

void PasswordGeneratorController::viewDidLoad() {
    QLViewController::viewDidLoad();
    loadDefaults();

    usePasswordButton_->setVisible(showFill);
    copyPasswordButton_->setVisible(!showFill);
    savePasswordButton_->setVisible(!showFill);

    puffAnimation_.targetView = puffAnimationView_.data();
    puffAnimation_.setDuration(kPuffDuration);

    auto self = std::static_pointer_cast<PasswordGeneratorController>(shared_from_this());
    passwordTextField_->setDelegate(self);
    passwordTextField_->shouldFocus = false;

    charactersController_->setDelegate(self);
    wordsController_->setDelegate(self);
    popupView_->setDelegate(self);
    popupView_->showOutline = shouldShowOutline_;
    strengthVideoView_->setDelegate(self);

    charactersRadioButton_->action = [this](desktop::QLRadioButton &) { charactersToggled(); };
    wordsRadioButton_->action = [this](desktop::QLRadioButton &) { wordsToggled(); };
    connect(regenerateButton_, &QPushButton::clicked, this, [this] { regeneratePressed(); });
    connect(copyPasswordButton_, &QPushButton::clicked, this, [this] { copyButtonPressed(copyPasswordButton_); });
    connect(usePasswordButton_, &QPushButton::clicked, this, [this] { usePasswordButtonPressed(usePasswordButton_); });
    connect(savePasswordButton_, &QPushButton::clicked, this,
            [this] { usePasswordButtonPressed(savePasswordButton_); });

    animatePasswordChanges_ = true;
}

void PasswordGeneratorController::loadDefaults() {
    PasswordService &service = *services_.passwordService;
    const GeneratorOptions options = loadGeneratorOptions(service);
    wordsController_->setDefaultWordCount(options.words);
    wordsController_->setDefaultSeparatorIndex(options.separatorIndex);
    charactersController_->setDefaults(options.counts);
    if (options.type == PasswordType::words) {
        wordsToggled();
    } else {
        charactersToggled();
    }
}

void PasswordGeneratorController::showOptions(const std::shared_ptr<desktop::ViewController> &pane) {
    if (activeOptions_ == pane) return;
    if (activeOptions_ && activeOptions_->viewIfLoaded()) {
        optionsContainer_->layout()->removeWidget(activeOptions_->viewIfLoaded());
        activeOptions_->viewIfLoaded()->hide();
        activeOptions_->viewIfLoaded()->setParent(nullptr);
    }
    activeOptions_ = pane;
    QLView *paneView = pane->view();
    paneView->setParent(optionsContainer_);
    optionsContainer_->layout()->addWidget(paneView);
    paneView->show();
    // Tab goes as the screen reads: the kind of password, the pane's controls below it, then the buttons.
    QWidget *previous = wordsRadioButton_;
    for (QWidget *control : paneView->findChildren<QWidget *>()) {
        if (!(control->focusPolicy() & Qt::TabFocus) || control->isWindow()) continue;
        QWidget::setTabOrder(previous, control);
        previous = control;
    }
    for (QWidget *button : {static_cast<QWidget *>(copyPasswordButton_), static_cast<QWidget *>(savePasswordButton_),
                            static_cast<QWidget *>(usePasswordButton_)}) {
        QWidget::setTabOrder(previous, button);
        previous = button;
    }
}

void PasswordGeneratorController::charactersToggled() {
    showOptions(charactersController_);
    wordsRadioButton_->setSelected(false);
    charactersRadioButton_->setSelected(true);
    selectedPasswordType_ = PasswordType::characters;
    const CharacterCounts counts = charactersController_->counts();
    generatePassword(counts.length, counts.digits, counts.capitals, counts.symbols);
    storePasswordType(*services_.passwordService, PasswordType::characters);
}

void PasswordGeneratorController::wordsToggled() {
    showOptions(wordsController_);
    charactersRadioButton_->setSelected(false);
    wordsRadioButton_->setSelected(true);
    selectedPasswordType_ = PasswordType::words;
    generatePassword(wordsController_->wordCount(), wordsController_->separator());
    storePasswordType(*services_.passwordService, PasswordType::words);
}

void PasswordGeneratorController::regeneratePressed() {
    if (selectedPasswordType_ == PasswordType::words) {
        wordsController_->regeneratePassword();
    } else {
        charactersController_->regeneratePassword();
    }
}

void PasswordGeneratorController::generatePassword(std::int32_t length, std::int32_t digits, std::int32_t capitals,
                                                   std::int32_t symbols) {
    if (activeOptions_ != charactersController_) return;
    const auto password = services_.passwordService->generatePassword(length, digits, capitals, symbols);
    if (!password) {
        QL_LOG_ERROR("password generator error, likely invalid parameters");
        return;
    }
    showPassword(*password);
    services_.passwordService->persist(length, digits, capitals, symbols);
}

void PasswordGeneratorController::generatePassword(std::int32_t numWords, const std::string &separator) {
    if (activeOptions_ != wordsController_) return;
    const auto password = services_.passwordService->generatePassphrase(numWords, separator);
    if (!password) {
        QL_LOG_ERROR("password generator error, likely invalid parameters");
        return;
    }
    showPassword(*password);
    // The separator is kept as its own text, which reads the same under every language of the interface.
    services_.passwordService->persist(numWords, separator);
}

void PasswordGeneratorController::showPassword(const Password &password) {
    passwordTextField_->setText(QString::fromStdString(password.value));
    // A proposal wider than the field shows its start; the rest is reached by moving through the field.
    passwordTextField_->setCursorPosition(0);
    updatePasswordStrength(password.strength);
}

QString PasswordGeneratorController::password() const {
    return passwordTextField_ ? passwordTextField_->text() : QString();
}

void PasswordGeneratorController::updatePasswordStrength(int strength) {
    passwordStrengthBar_->setPasswordStrength(strength, animatePasswordChanges_);
    const StrengthVideo video = strengthVideo(strength);
    shouldRepeat_ = video.loops;
    const std::string name(video.name);
    if (previousAnimation_ == name) return;
    previousAnimation_ = name;
    puffAnimation_.stop();
    QPointer<desktop::ImageView> puff = puffAnimationView_;
    puffAnimation_.start([puff] {
        // The smoke clears once it has played.
        if (!puff) return;
        puff->layer().contents = QImage();
        puff->update();
    });
    QPointer<VideoView> videoView = strengthVideoView_;
    later(kVideoSwitchDelay, [videoView, name] {
        if (!videoView) return;
        videoView->setVideoFileName(QString::fromStdString(name));
        videoView->play();
    });
}

void PasswordGeneratorController::repeatAnimation() {
    if (shouldRepeat_ && strengthVideoView_) strengthVideoView_->play();
}

void PasswordGeneratorController::textDidChange(QLineEdit &field) {
    updatePasswordStrength(services_.passwordService->getPasswordStrength(field.text().toStdString(), kStrengthScale));
}

bool PasswordGeneratorController::handleSpecialCharacter(QLineEdit &, desktop::KeyboardSelector selector) {
    if (selector != desktop::KeyboardSelector::Escape) return false;
    if (auto target = delegate_.lock()) target->passwordGeneratorControllerDidPressEscape(*this);
    // Taken here: the kit's field would empty itself on Escape, and the proposal must stay.
    return true;
}

void PasswordGeneratorController::popupViewDidPressKey(desktop::PopupView &, std::uint16_t keyCode) {
    if (keyCode == static_cast<std::uint16_t>(desktop::KeyEvent::escape))
        if (auto target = delegate_.lock()) target->passwordGeneratorControllerDidPressEscape(*this);
}

void PasswordGeneratorController::copyButtonPressed(QLButton *sender) {
    if (services_.clipboardService) services_.clipboardService->copyToClipboard(password().toStdString());
    if (sender) sender->animateTitleChange(localized("Copied"));
}

void PasswordGeneratorController::usePasswordButtonPressed(QLButton *sender) {
    if (sender && sender == savePasswordButton_) {
        if (!savePasswordButtonInteractionEnabled_) return;
        savePasswordButtonInteractionEnabled_ = false;
        savePasswordButton_->animateTitleChange(localized("Filled and Saved"));
    }
    const QString text = password();
    auto target = delegate_.lock();
    if (parentTextField) {
        parentTextField->setText(text);
        if (target) target->passwordGeneratorControllerDidFillPassword(*this);
    } else if (target) {
        target->passwordGeneratorControllerDidFillStringPassword(text.toStdString());
    }
    dismissController(sender);
}

void PasswordGeneratorController::dismissController(QObject *sender) {
    if (services_.closePopover) {
        services_.closePopover();
    } else if (!parentController() && !navigationController()) {
        if (!services_.closeWindow) return;
        if (MAINAPP) {
            services_.closeWindow();
        } else {
            later(kHelperCloseDelay, services_.closeWindow);
        }
    } else {
        dismiss(sender);
    }
}

bool PasswordGeneratorController::eventFilter(QObject *watched, QEvent *event) {
    if (watched == viewIfLoaded() && event->type() == QEvent::Hide && strengthVideoView_)
        strengthVideoView_->setDelegate(nullptr);
    return QLViewController::eventFilter(watched, event);
}

void PasswordGeneratorController::received(desktop::KeyEvent event) {
    if (event != desktop::KeyEvent::arrowLeft) return;
    auto *navigation = navigationController();
    if (navigation && !navigation->isTransitioning()) navigation->pop(nullptr, true, desktop::NavigationAction::pop);
}

desktop::NavigationStyles PasswordGeneratorController::navigatableViewControllerStyles() const {
    return desktop::NavigationStyles(desktop::NavigationStyles::showsNavigationBar);
}

std::optional<QColor> PasswordGeneratorController::navigatableViewControllerNavigationBarBackgroundColor() const {
    return desktop::catalogueColor("QLWindowBackgroundColor").value_or(QColor("#F6F6F6"));
}

}  // namespace hearthcore::screens
