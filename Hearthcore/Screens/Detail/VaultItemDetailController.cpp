#include "Hearthcore/Screens/Detail/VaultItemDetailController.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Hearthcore/Core/Catalogue/ServiceLookup.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Hosts/HostResolverService.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Views/Progress.h"
#include "Hearthcore/Desktop/Windows/NavigationController.h"
#include "Hearthcore/Desktop/Windows/Popover.h"
#include "Hearthcore/Screens/Common/Localized.h"
#include "Hearthcore/Screens/Detail/OTPFieldView.h"

namespace hearthcore::screens {

Event<bool> &QLEditModeUpdateNotificationInfo::event() {
    static Event<bool> event;
    return event;
}

namespace {

std::size_t at(DetailField field) {
    return static_cast<std::size_t>(field);
}

// A slot over a field of the kit: what both fields answer alike is passed on to the field.
template <class Field>
class FieldSlot : public OneTimePasswordSlot {
public:
    QWidget *widget() override { return field_; }
    void setActive(bool active) override { field_->setActive(active); }
    void resetDirty() override { field_->resetDirty(); }
    bool isDirty() const override { return field_->isDirty(); }
    bool isEditing() const override { return field_->isEditing(); }
    void setEditing(bool editing) override { field_->setEditing(editing); }
    QString copyValue() const override { return field_->copyValue(); }
    std::shared_ptr<FormFieldViewDelegate> delegate() const override { return field_->delegate(); }
    void setDelegate(std::weak_ptr<FormFieldViewDelegate> delegate) override {
        field_->setDelegate(std::move(delegate));
    }

protected:
    explicit FieldSlot(Field *field) : field_(field) {}
    QPointer<Field> field_;
};

// The stand-in for the one-time-password field: a plain secret field that takes any text.
class PlainOneTimePasswordSlot final : public FieldSlot<FormFieldView> {
public:
    explicit PlainOneTimePasswordSlot(QWidget *parent) : FieldSlot(new FormFieldView(parent)) {
        field_->setObjectName("otpFormFieldView");
        field_->setup(localized("One-Time Password"), FormFieldStyle::secureTextField, FormFieldOptions::copyText);
    }
    std::optional<std::string> otp() const override { return otp_; }
    void setOTP(const std::optional<std::string> &otp) override {
        otp_ = otp;
        field_->setText(QString::fromStdString(otp.value_or("")));
    }
    std::optional<std::string> userEnteredOTP() const override {
        const QString typed = field_->text().trimmed();
        if (typed.isEmpty()) return std::nullopt;
        return typed.toStdString();
    }
    bool isInputError() const override { return false; }
    void makeFirstResponder() override { field_->makeFirstResponder(); }

    void clear() override { setOTP(std::nullopt); }

private:
    std::optional<std::string> otp_;
};

// The live field in the row: its values are texts of the kit, the pane's are UTF-8.
class OTPFieldSlot final : public FieldSlot<OTPFieldView> {
public:
    OTPFieldSlot(OTPFieldServices services, QWidget *parent) : FieldSlot(new OTPFieldView(std::move(services))) {
        field_->setParent(parent);
        field_->setObjectName("otpFieldView");
    }
    std::optional<std::string> otp() const override {
        if (!field_ || !field_->otp()) return std::nullopt;
        return field_->otp()->toStdString();
    }
    void setOTP(const std::optional<std::string> &otp) override {
        field_->setOtp(otp ? std::optional<QString>(QString::fromStdString(*otp)) : std::nullopt);
    }
    std::optional<std::string> userEnteredOTP() const override {
        const auto typed = field_->userEnteredOTP();
        if (!typed) return std::nullopt;
        return typed->toStdString();
    }
    bool isInputError() const override { return field_->isInputError(); }
    Future<bool> inputValidated() override { return field_->inputValidated(); }
    void makeFirstResponder() override { field_->setFocus(Qt::OtherFocusReason); }

    void clear() override { field_->clear(); }
};

}  // namespace

std::unique_ptr<OneTimePasswordSlot> makePlainOneTimePasswordSlot(QWidget *parent) {
    return std::make_unique<PlainOneTimePasswordSlot>(parent);
}

std::unique_ptr<OneTimePasswordSlot> makeOneTimePasswordFieldSlot(OTPFieldServices services, QWidget *parent) {
    return std::make_unique<OTPFieldSlot>(std::move(services), parent);
}

VaultItemDetailServices VaultItemDetailServices::fromContainer() {
    VaultItemDetailServices s;
    s.factory = service<VaultItemFactoryService>();
    s.favicons = service<FaviconService>();
    s.clipboard = service<ClipboardService>();
    s.browserAgent = service<BrowserAgentProtocol>();
    s.hosts = service<HostResolverService>();
    s.currentPage = service<CurrentPageProvider>();
    s.passwords = service<PasswordService>();
    s.urls = service<desktop::UrlOpener>();
    s.otp = service<OTPService>();
    s.account = service<AccountService>();
    return s;
}

std::shared_ptr<VaultItemDetailController> VaultItemDetailController::make(
    VaultItemDetailServices services, std::shared_ptr<QLVaultItemViewModel> viewModel) {
    std::shared_ptr<VaultItemDetailController> pane(
        new VaultItemDetailController(std::move(services), std::move(viewModel)));
    pane->weakSelf_ = pane;
    return pane;
}

VaultItemDetailController::VaultItemDetailController(VaultItemDetailServices services,
                                                     std::shared_ptr<QLVaultItemViewModel> viewModel)
    : services_(std::move(services)), viewModel_(std::move(viewModel)) {
    autoComplete_ = std::make_unique<AutoCompleteViewController>(services_.favicons);
}

VaultItemDetailController::~VaultItemDetailController() {
    closeAutocompletePopover();
    if (generator_) generator_->view()->window()->deleteLater();
}

std::shared_ptr<VaultItemDetailController> VaultItemDetailController::self() {
    return weakSelf_.lock();
}

std::unique_ptr<desktop::QLView> VaultItemDetailController::loadView() {
    auto root = std::make_unique<desktop::QLView>();
    root->setObjectName("VaultItemDetailController");
    auto *outer = new QVBoxLayout(root.get());
    outer->setContentsMargins(16, 12, 16, 12);
    auto *titleRow = new QHBoxLayout;
    favIconImageView_ = new QWidget(root.get());
    favIconImageView_->setObjectName("favIconImageView");
    favIconImageView_->setFixedSize(40, 40);
    auto *iconLayout = new QVBoxLayout(favIconImageView_);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    itemNameLabel_ = new QLabel(root.get());
    itemNameLabel_->setObjectName("itemNameLabel");
    QFont bold = itemNameLabel_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.4);
    itemNameLabel_->setFont(bold);
    loginButton_ = new QPushButton(localized("Log in"), root.get());
    loginButton_->setObjectName("loginButton");
    connect(loginButton_, &QPushButton::clicked, this, [this] { login(); });
    titleRow->addWidget(favIconImageView_);
    titleRow->addWidget(itemNameLabel_, 1);
    titleRow->addWidget(loginButton_);
    outer->addLayout(titleRow);
    stack_ = new QVBoxLayout;
    stack_->setSpacing(EXTENSION ? 0 : 4);
    outer->addLayout(stack_);
    outer->addStretch(1);
    for (DetailField f : kDetailFields) {
        if (f == DetailField::otp) continue;
        fields_[at(f)] = new FormFieldView(root.get());
    }
    if (services_.otp && services_.account) {
        OTPFieldServices live;
        live.otpService = services_.otp;
        live.accountService = services_.account;
        live.clipboardService = services_.clipboard;
        otp_ = makeOneTimePasswordFieldSlot(std::move(live), root.get());
    } else {
        otp_ = makePlainOneTimePasswordSlot(root.get());
    }
    return root;
}

void VaultItemDetailController::viewDidLoad() {
    QLViewController::viewDidLoad();
    viewModel_->setDelegate(std::static_pointer_cast<QLVaultItemViewModelDelegate>(self()));
    passwordRevealed_ = pinRevealed_ = false;
    autoComplete_->autoCompleteDelegate = std::static_pointer_cast<AutoCompleteViewControllerDelegate>(self());
    itemNameLabel_->setText("");
    refresh();
}

FormFieldView *VaultItemDetailController::field(DetailField f) const {
    return fields_[at(f)];
}

ItemField &VaultItemDetailController::itemField(DetailField f) const {
    if (f == DetailField::otp) return *otp_;
    return *fields_[at(f)];
}

std::optional<DetailField> VaultItemDetailController::fieldOf(const ItemField &field) const {
    for (DetailField f : kDetailFields)
        if (&itemField(f) == &field) return f;
    return std::nullopt;
}

QString VaultItemDetailController::text(DetailField f) const {
    if (f == DetailField::otp) return otp_->copyValue();
    return fields_[at(f)]->text();
}

bool VaultItemDetailController::isCardMode() const {
    return vaultItemType == VaultItemType::creditCardItem || creditCardItemContent != nullptr;
}
bool VaultItemDetailController::isLoginMode() const {
    return vaultItemType == VaultItemType::loginItem || loginItemContent != nullptr;
}

void VaultItemDetailController::refresh() {
    if (!isViewLoaded()) return;
    loadFormFieldViews();
    loadDateFields();
    updatePasswordStrength();
    updateVaultItemCell();
    resize();
}

void VaultItemDetailController::refreshData(bool resetReveal) {
    if (resetReveal) resetPasswordRevealState();
    refresh();
    if (!resetReveal) {
        updateEditingMode();
        field(DetailField::password)->setTextVisible(passwordRevealed_);
    }
}

void VaultItemDetailController::flush() {
    if (!isViewLoaded()) return;
    favIconImageView_->hide();
    loginButton_->hide();
    itemNameLabel_->setText("");
    for (DetailField f : kDetailFields) itemField(f).clear();
    for (QPointer<FormTextView> *row : {&created_, &modified_})
        if (*row) {
            stack_->removeWidget(*row);
            delete row->data();
        }
}

void VaultItemDetailController::showContent() {
    view()->show();
}
void VaultItemDetailController::hideContent() {
    view()->hide();
}

void VaultItemDetailController::createFormFields(DetailBranch branch) {
    const bool inApp = MAINAPP;
    const auto plan = detailFormPlan(branch, isCardMode(), isLoginMode(), inApp);
    if (!plan) return;
    if (branch == DetailBranch::card) {
        delete passwordBar_.data();
        passwordBar_ = nullptr;
    } else if (plan->hasPasswordBar && !passwordBar_) {
        passwordBar_ = new desktop::QLPasswordBar(view());
        passwordBar_->setFixedHeight(5);
        passwordBar_->setup();
    }
    for (DetailField f : kDetailFields) {
        const DetailFieldPlan &p = (*plan)[f];
        if (f == DetailField::otp) {
            otp_->setActive(p.active);
            otp_->setOTP(std::nullopt);
            continue;
        }
        FormFieldView *view = fields_[at(f)];
        if (f == DetailField::notes) view->titleTextField()->setText(localized("Notes"));
        view->setActive(p.active);
        QWidget *accessory = f == DetailField::password ? passwordBar_.data() : nullptr;
        view->setup(localized(p.titleKey), p.style, p.options, p.values, accessory, p.multiline);
        if (p.width) view->focusRingView()->setFixedWidth(static_cast<int>(*p.width));
        if (f == DetailField::password && passwordBar_ && inApp) passwordBar_->setPasswordStrength(0);
        if (f == DetailField::notes && EXTENSION) {
            view->secureInputTextField()->setReadOnly(true);
            view->secureInputTextField()->setFocusPolicy(Qt::NoFocus);
        }
    }
}

void VaultItemDetailController::loadFormFieldViews() {
    for (QWidget *child : favIconImageView_->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) delete child;
    const VaultItemPtr item = vaultItem();
    const DetailValues values =
        detailValues(item.get(), loginItemContent.get(), creditCardItemContent.get(), newVaultItem);
    QWidget *icon = nullptr;
    if (item && item->metadata() && (loginItemContent || creditCardItemContent) && services_.favicons) {
        if (loginItemContent) {
            if (const auto *meta = dynamic_cast<const LoginItemMetadata *>(item->metadata().get()))
                icon = services_.favicons->getFavicon(*meta, item->keyGenerator(),
                                                      EXTENSION ? std::optional<double>(20) : std::nullopt);
        } else if (const auto *meta = dynamic_cast<const CreditCardItemMetadata *>(item->metadata().get())) {
            icon = services_.favicons->getFavicon(meta->cardType());
        }
    }
    itemNameLabel_->setText(values.label);
    if (icon) updateFaviconImage(icon);

    createFormFields(detailBranch(loginItemContent != nullptr, isCardMode(), vaultItemType));
    for (DetailField f : kDetailFields) {
        if (f == DetailField::otp || f == DetailField::expiry) continue;
        fields_[at(f)]->setText(values[f]);
    }
    otp_->setOTP(values.otp);
    field(DetailField::expiry)->setMonth(values.month);
    field(DetailField::expiry)->setYear(values.year);
    setLoginButtonHidden(values.loginButtonHidden);
    view()->show();

    std::vector<QWidget *> chain;
    for (DetailField f : kDetailFields) chain.push_back(f == DetailField::otp ? otp_->widget() : fields_[at(f)].data());
    FormFieldView::connectKeyViews(chain);
    const auto weakOwner =
        std::weak_ptr<FormFieldViewDelegate>(std::static_pointer_cast<FormFieldViewDelegate>(self()));
    for (DetailField f : kDetailFields) {
        QWidget *widget = f == DetailField::otp ? otp_->widget() : fields_[at(f)].data();
        if (stack_->indexOf(widget) < 0) stack_->addWidget(widget);
        if (f != DetailField::otp) fields_[at(f)]->highlightOnHover = MAINAPP;
        ItemField &value = itemField(f);
        value.setDelegate(weakOwner);
        value.resetDirty();
        value.setEditing(isEditing_);
    }
}

void VaultItemDetailController::loadDateFields() {
    for (QPointer<FormTextView> *row : {&created_, &modified_})
        if (*row) {
            stack_->removeWidget(*row);
            delete row->data();
        }
    const VaultItemPtr item = vaultItem();
    if (!MAINAPP || !item || !item->metadata()) return;
    const DateRows rows = dateRows(*item->metadata());
    created_ = new FormTextView(localized("Created"), true, view());
    stack_->addWidget(created_);
    modified_ = new FormTextView(localized("Last Modified"), false, view());
    if (rows.modifiedInStack)
        stack_->addWidget(modified_);
    else
        modified_->hide();
    created_->setValue(rows.created);
    modified_->setValue(rows.modified);
    created_->setHidden(rows.created.isEmpty());
    if (rows.modifiedInStack) modified_->setHidden(rows.modified.isEmpty());
}

void VaultItemDetailController::updatePasswordStrength() {
    if (!passwordBar_ || !services_.passwords) return;
    passwordBar_->animateDoubleValue(
        services_.passwords->getPasswordStrength(text(DetailField::password).toStdString(), 100));
}

void VaultItemDetailController::updateFaviconImage(QWidget *icon) {
    for (QWidget *child : favIconImageView_->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (child != icon) delete child;
    icon->setParent(favIconImageView_);
    favIconImageView_->layout()->addWidget(icon);
    icon->show();
    favIconImageView_->show();
}

void VaultItemDetailController::updateCCTypeFavicon() {
    if (!isCardMode() || !services_.favicons) return;
    QWidget *icon = services_.favicons->getFavicon(std::optional<std::string>(text(DetailField::info).toStdString()));
    if (!icon) return;
    updateFaviconImage(icon);
    updateVaultItemCell(std::nullopt, icon);
}

void VaultItemDetailController::updateVaultItemCell(const std::optional<FaviconElement> &element, QWidget *icon) {
    const VaultItemPtr item = vaultItem();
    std::optional<VaultItemType> type;
    if (item && item->metadata())
        type = item->metadata()->type();
    else if (newVaultItem)
        type = newVaultItem->vaultItemType;
    const auto row = titleRow(type, text(DetailField::name), text(DetailField::identifier), newVaultItem);
    if (!row) return;
    itemNameLabel_->setText(row->title);
    if (!row->imageName.isEmpty()) favIconImageName_ = row->imageName;
    if (row->tellsOwner)
        if (auto o = owner())
            o->vaultItemDetailControllerDidUpdateItemCell(item, row->title, row->subtitle, element, icon);
}

void VaultItemDetailController::resetPasswordRevealState() {
    passwordRevealed_ = pinRevealed_ = false;
    if (!isViewLoaded()) return;
    field(DetailField::password)->setTextVisible(false);
    field(DetailField::pin)->setTextVisible(false);
}

double VaultItemDetailController::recalculateControllerHeight() const {
    if (!stack_) return 0;
    int visible = 0;
    for (DetailField f : kDetailFields) {
        if (f == DetailField::notes) continue;
        const QWidget *w = f == DetailField::otp ? otp_->widget() : fields_[at(f)].data();
        if (!w->isHidden()) ++visible;
    }
    const double height = detailContentHeight(visible, stack_->spacing(), FormFieldMetrics::defaultHeight(),
                                              field(DetailField::notes)->heightForMultiLineTextUI(), mainScreenHeight);
    return height + 12 /* the stack's origin */ + kExtensionBottomPadding;
}

void VaultItemDetailController::resize() {
    auto *navigation = navigationController();
    if (!navigation) return;
    updateFrameHeight(recalculateControllerHeight());
    if (navigation->isPresentationStalled())
        navigation->releaseStalledPresentation(false);
    else
        navigation->resizeToContent(true);
}

void VaultItemDetailController::setLoginButtonHidden(bool hidden) {
    loginButton_->setHidden(hidden);
}

// ---- edit mode and saving

void VaultItemDetailController::setEditing(bool editing) {
    if (editing == isEditing_) return;
    isEditing_ = editing;
    resetPasswordRevealState();
    updateEditingMode();
    QLEditModeUpdateNotificationInfo::event().raise(editing);
}

void VaultItemDetailController::updateEditingMode() {
    if (!isViewLoaded()) return;
    bool loginHidden = true;
    const VaultItemPtr shown = vaultItem();
    for (DetailField f : kDetailFields) {
        if (f != DetailField::otp) {
            const QString current = text(f);
            if (!isCardMode() && isLoginMode() && f == DetailField::info) loginHidden = current.isEmpty();
            if (auto next = editModeText(f, isEditing_, isCardMode(), isLoginMode(), current, shown.get()))
                fields_[at(f)]->setText(*next);
        }
        itemField(f).setEditing(isEditing_);
    }
    if (isEditing_) {
        if (auto o = owner()) {
            o->vaultItemDetailControllerDidTakeFocus(*this);
            o->vaultItemDetailControllerDidBeginEditing(shown);
        }
        const std::weak_ptr<VaultItemDetailController> weak = weakSelf_;
        Queue::main()->async([weak] {
            if (auto pane = weak.lock())
                if (pane->field(DetailField::name)->window()->isVisible())
                    pane->field(DetailField::name)->makeFirstResponder();
        });
        loginHidden = true;
    } else if (auto o = owner()) {
        o->vaultItemDetailControllerDidEndEditing(shown);
    }
    setLoginButtonHidden(loginHidden);
}

bool VaultItemDetailController::contentEdited() const {
    if (!stack_) return false;
    for (DetailField f : kDetailFields)
        if (itemField(f).isDirty()) return true;
    return false;
}

DetailForm VaultItemDetailController::readForm() const {
    DetailForm form;
    auto s = [this](DetailField f) { return text(f).toStdString(); };
    form.name = s(DetailField::name);
    form.identifier = s(DetailField::identifier);
    form.info = s(DetailField::info);
    form.password = s(DetailField::password);
    form.notes = s(DetailField::notes);
    form.cardholder = s(DetailField::cardholder);
    form.pin = s(DetailField::pin);
    form.zip = s(DetailField::zip);
    form.otp = otp_->userEnteredOTP();
    form.month = field(DetailField::expiry)->month();
    form.year = field(DetailField::expiry)->year();
    return form;
}

void VaultItemDetailController::save(SaveCompletion completion) {
    // A save asked for while one is under way is not stored twice: it hears the outcome of the one in flight.
    if (saveWaiters_) {
        saveWaiters_->push_back(std::move(completion));
        return;
    }
    if (!isViewLoaded()) {
        completion(false, false);
        return;
    }
    if (text(DetailField::name).isEmpty()) {
        field(DetailField::name)->makeFirstResponder();
        completion(false, false);
        return;
    }
    auto waiters = std::make_shared<std::vector<SaveCompletion>>();
    waiters->push_back(std::move(completion));
    saveWaiters_ = waiters;
    const std::weak_ptr<VaultItemDetailController> weak = weakSelf_;
    // Every save asked for until now hears the outcome, once; a save asked for later starts afresh.
    auto finish = [weak, waiters](bool attempted, bool stored) {
        if (auto pane = weak.lock(); pane && pane->saveWaiters_ == waiters) pane->saveWaiters_.reset();
        const std::vector<SaveCompletion> told = std::move(*waiters);
        waiters->clear();
        for (const SaveCompletion &c : told) c(attempted, stored);
    };
    // The one-time-password secret's check may still be under way: the save waits for its answer.
    auto decide = [weak, finish](const Result<bool> &checked) {
        auto pane = weak.lock();
        if (!pane) {
            finish(false, false);
            return;
        }
        if (!checked.isSuccess() || checked.value()) {
            pane->otp_->makeFirstResponder();
            finish(false, false);
            return;
        }
        pane->processSave([finish](bool stored) { finish(true, stored); });
    };
    Future<bool> validated = otp_->inputValidated();
    if (auto answered = validated.result()) {
        decide(*answered);
    } else {
        validated.onComplete(ExecutionContext(Queue::main()), std::move(decide));
    }
}

void VaultItemDetailController::processSave(std::function<void(bool)> done) {
    lastSaveError_.reset();
    const std::weak_ptr<VaultItemDetailController> weak = weakSelf_;
    switch (saveKind(vaultItem().get(), vaultItemType)) {
        case SaveKind::card:
            saveCreditCardItem(false)
                .onSuccess([done](const CreditCardItemPtr &) { done(true); })
                .onFailure([weak, done](const SharedError &error) {
                    if (auto pane = weak.lock()) pane->lastSaveError_ = error;
                    done(false);
                });
            return;
        case SaveKind::login:
            saveLoginItem(false)
                .onSuccess([done](const LoginItemPtr &) { done(true); })
                .onFailure([weak, done](const SharedError &error) {
                    if (auto pane = weak.lock()) pane->lastSaveError_ = error;
                    done(false);
                });
            return;
        // Notes are saved by the note screen: nothing is stored here, and the caller hears so, as for any item
        // this pane cannot store, so that its Save control comes back.
        case SaveKind::note:
        case SaveKind::none:
            done(false);
            return;
    }
}

template <class ItemPtr>
void VaultItemDetailController::showWhenStored(const Future<ItemPtr> &future, const VaultItemPtr &shown) {
    const std::weak_ptr<VaultItemDetailController> weak = weakSelf_;
    future.onSuccess([weak, shown](const ItemPtr &stored) {
        if (auto pane = weak.lock()) pane->didStore(stored, shown);
    });
}

Future<LoginItemPtr> VaultItemDetailController::saveLoginItem(bool asDuplicate) {
    const VaultItemPtr shown = vaultItem();
    if (!services_.factory) return Future<LoginItemPtr>::failed(SharedError::expectedError());
    const DetailForm form = readForm();
    auto meta = loginMetadata(form, shown.get(), asDuplicate, Date(std::chrono::system_clock::now()));
    const LoginItemPtr old = asDuplicate ? nullptr : std::dynamic_pointer_cast<LoginItem>(shown);
    auto future = services_.factory->newLoginItem(form.password, form.otp, form.notes, meta,
                                                  shown ? std::optional<std::string>(shown->vaultUuid()) : std::nullopt,
                                                  old, true);
    if (!asDuplicate) showWhenStored(future, shown);
    return future;
}

Future<CreditCardItemPtr> VaultItemDetailController::saveCreditCardItem(bool asDuplicate) {
    const VaultItemPtr shown = vaultItem();
    if (!services_.factory) return Future<CreditCardItemPtr>::failed(SharedError::expectedError());
    const DetailForm form = readForm();
    auto meta = cardMetadata(form, shown.get(), asDuplicate, Date(std::chrono::system_clock::now()));
    const CreditCardItemPtr old = asDuplicate ? nullptr : std::dynamic_pointer_cast<CreditCardItem>(shown);
    auto future = services_.factory->newCreditCardItem(
        form.cardholder, storedCardNumber(form.identifier), form.password, form.month, form.year, form.pin, form.zip,
        form.notes, meta, shown ? std::optional<std::string>(shown->vaultUuid()) : std::nullopt, old, true);
    if (!asDuplicate) showWhenStored(future, shown);
    return future;
}

void VaultItemDetailController::didStore(const VaultItemPtr &stored, const VaultItemPtr &old) {
    if (auto o = owner()) o->vaultItemDetailControllerDidSave(stored, old);
    setVaultItem(stored);
    setEditing(false);
}

void VaultItemDetailController::duplicate() {
    switch (saveKind(vaultItem().get(), vaultItemType)) {
        case SaveKind::card:
            saveCreditCardItem(true);
            return;
        case SaveKind::login:
            saveLoginItem(true);
            return;
        default:
            return;
    }
}

// ---- field actions

void VaultItemDetailController::recordUse() {
    const VaultItemPtr shown = vaultItem();
    if (!shown || isEditing_) return;
    const std::weak_ptr<VaultItemDetailController> weak = weakSelf_;
    viewModel_->updateFilled(shown).onSuccess([weak](const VaultItemPtr &item) {
        if (auto pane = weak.lock()) pane->setVaultItem(item);
    });
}

void VaultItemDetailController::formFieldViewDidPressCopy(ItemField &f) {
    const auto which = fieldOf(f);
    const QString copied = copiedText(which.value_or(DetailField::name), isCardMode(), f.copyValue());
    if (services_.clipboard) services_.clipboard->copyToClipboard(copied.toStdString());
    recordUse();
}

void VaultItemDetailController::copyPassword() {
    formFieldViewDidPressCopy(*field(DetailField::password));
}

void VaultItemDetailController::formFieldViewDidPressReveal(FormFieldView &f) {
    recordUse();
    if (&f == field(DetailField::password)) passwordRevealed_ = f.isTextRevealed();
    if (&f == field(DetailField::pin)) pinRevealed_ = f.isTextRevealed();
}

void VaultItemDetailController::formFieldViewDidPressLogin(FormFieldView &) {
    login();
    recordUse();
}

void VaultItemDetailController::login() {
    const auto item = std::dynamic_pointer_cast<LoginItem>(vaultItem());
    if (!item) return;
    const auto *meta = dynamic_cast<const LoginItemMetadata *>(item->metadata().get());
    if (!meta || !services_.hosts) return;
    const std::optional<std::string> page =
        services_.currentPage ? services_.currentPage->currentPageAddress() : std::nullopt;
    const LoginAction action = decideLogin(*meta, page, *services_.hosts);
    switch (action.kind) {
        case LoginAction::Kind::fill:
            if (!services_.browserAgent) return;
            QL_LOG_INFO("{}", action.logLine);
            services_.browserAgent->fillVaultItem(item, action.pageAddress);
            return;
        case LoginAction::Kind::openSite:
            if (!services_.urls) return;
            QL_LOG_INFO("{}", action.logLine);
            services_.urls->open(action.siteUrl);
            return;
        case LoginAction::Kind::none:
            return;
    }
}

void VaultItemDetailController::formFieldViewDidPressGeneratePassword(FormFieldView &f, QWidget &) {
    if (!services_.passwords) return;
    if (generator_) passwordGeneratorDidClose();  // a second press replaces the open generator
    f.setFocused(true);
    const std::weak_ptr<VaultItemDetailController> weak = weakSelf_;
    PasswordGeneratorServices generatorServices{services_.passwords,
                                                services_.clipboard,
                                                nullptr,
                                                [weak] {
                                                    if (auto pane = weak.lock()) pane->passwordGeneratorDidClose();
                                                },
                                                {}};
    generator_ = PasswordGeneratorController::create(std::move(generatorServices));
    generator_->setDelegate(std::static_pointer_cast<PasswordGeneratorControllerDelegate>(self()));
    generator_->showFill = true;
    generator_->parentTextField = f.textField();
    generator_->setShouldShowOutline(false);
    auto *panel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    panel->setObjectName("PasswordGeneratorPanel");
    panel->setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(generator_->view());
    QLineEdit *input = f.textField();
    const QPoint screen = input->mapToGlobal(QPoint(0, 0));
    panel->setGeometry(screen.x() - input->x(), screen.y() - (422 - input->height()) + input->height(), 330, 415);
    panel->show();
    f.setTextVisible(true);
}

void VaultItemDetailController::passwordGeneratorControllerDidFillPassword(PasswordGeneratorController &) {
    passwordGeneratorDidClose();
    updatePasswordStrength();
}

void VaultItemDetailController::passwordGeneratorDidClose() {
    field(DetailField::password)->setTextVisible(false);
    field(DetailField::password)->setFocused(false);
    if (generator_) {
        generator_->view()->window()->deleteLater();
        generator_.reset();
    }
}

void VaultItemDetailController::formFieldViewFocusDidChange(FormFieldView &f, bool focused) {
    // Focus moving between the pane's fields closes the suggestions; the window losing the keyboard for a moment
    // (a platform that activates the popover as it is shown) does not.
    const QWidget *now = QApplication::focusWidget();
    const bool stayedInPane = focused || (now && now->window() == view()->window());
    if (stayedInPane) closeAutocompletePopover();
    if (!isCardMode() || &f != field(DetailField::identifier) || focused || f.text().isEmpty()) return;
    if (const auto type = detectedCardType(f.text())) {
        field(DetailField::info)->setText(*type);
        updateCCTypeFavicon();
    }
}

void VaultItemDetailController::formFieldViewTextDidChange(FormFieldView &f) {
    if (&f == field(DetailField::identifier)) updateVaultItemCell();
    if (&f == field(DetailField::name)) {
        updateVaultItemCell();
        const QString typed = f.text();
        if (typed.isEmpty() || isCardMode() || vaultItem()) {
            closeAutocompletePopover();
        } else if (autoComplete_->autoComplete(typed)) {
            if (!isAutocompleteShown()) showAutocompletePopover();
            autoComplete_->showController();
        } else {
            closeAutocompletePopover();
        }
    }
    if (&f == field(DetailField::password)) updatePasswordStrength();
    if (&f == field(DetailField::notes))
        if (auto o = owner()) o->vaultItemDetailControllerNotesDidChange(*this, f.text());
    if (auto o = owner())
        o->vaultItemDetailControllerSaveEnabledDidChange(viewModel_->numOfCharsOverflown(text(DetailField::notes)) ==
                                                         0);
}

bool VaultItemDetailController::formFieldViewDidPressKeyboardSelector(FormFieldView &f,
                                                                      desktop::KeyboardSelector selector) {
    if (&f != field(DetailField::name) || !isAutocompleteShown()) return false;
    switch (selector) {
        case desktop::KeyboardSelector::Up:
            autoComplete_->highlightPrevious();
            return true;
        case desktop::KeyboardSelector::Down:
            autoComplete_->highlightNext();
            return true;
        case desktop::KeyboardSelector::Enter:
            if (autoComplete_->isHighlighted())
                autoComplete_->selectHighlighted();
            else
                closeAutocompletePopover();
            return true;
        default:
            return false;
    }
}

void VaultItemDetailController::autoCompleteViewControllerDidSelectItem(AutoCompleteViewController &,
                                                                        const FaviconElement &item) {
    field(DetailField::name)->setText(QString::fromStdString(item.title));
    field(DetailField::info)->setText(QString::fromStdString(item.url));
    if (services_.favicons)
        if (QWidget *icon = services_.favicons->getFavicon(item, std::nullopt)) updateFaviconImage(icon);
    closeAutocompletePopover();
    updateVaultItemCell(item, nullptr);
}

bool VaultItemDetailController::isAutocompleteShown() const {
    return desktop::QLPopoverFactory::isActive(kAutocompletePopoverName);
}

void VaultItemDetailController::showAutocompletePopover() {
    // The main window tells the pane when it moves or is resized, which closes the suggestions.
    if (auto *window = desktop::mainWindowDelegatable(*view()))
        window->setQlDelegate(std::static_pointer_cast<VaultItemDetailController>(shared_from_this()));
    auto popover = desktop::QLPopoverFactory::createPopover(kAutocompletePopoverName, [](bool) {});
    popover->showPopover(autoComplete_->view(), field(DetailField::name)->focusRingView(), 3);
}

void VaultItemDetailController::closeAutocompletePopover() {
    if (!desktop::QLPopoverFactory::isActive(kAutocompletePopoverName)) return;
    // The list stays ours: take it back before the popover goes.
    if (autoComplete_ && autoComplete_->view()->parentWidget()) {
        autoComplete_->view()->hide();
        autoComplete_->view()->setParent(nullptr);
    }
    desktop::QLPopoverFactory::closePopover(kAutocompletePopoverName);
}

void VaultItemDetailController::vaultItemDidUpdate() {
    refresh();
    updateEditingMode();
    if (isViewLoaded()) field(DetailField::password)->setTextVisible(passwordRevealed_);
}

// ---- navigation

desktop::NavigationStyles VaultItemDetailController::navigatableViewControllerStyles() const {
    using S = desktop::NavigationStyles;
    if (detailMode == DetailMode::widget) return S{S::showsNavigationBar};
    return S{S::showsTopBar | S::showsNavigationBar | S::showsBottomBar};
}

std::optional<QColor> VaultItemDetailController::navigatableViewControllerNavigationBarBackgroundColor() const {
    return desktop::catalogueColor("QLBlackAndWhiteColor").value_or(QColor("#FFFFFF"));
}

std::optional<QString> VaultItemDetailController::navigatableViewControllerAccessoryButtonTitle() const {
    const VaultItemPtr item = vaultItem();
    if (item && item->isAvailable()) return QString("Edit");
    return std::nullopt;
}

void VaultItemDetailController::navigatableViewControllerAccessoryButtonPressed() {
    const VaultItemPtr item = vaultItem();
    if (item && services_.urls) services_.urls->open(editLink(item->uuid()));
}

void VaultItemDetailController::received(desktop::KeyEvent event) {
    if (event != desktop::KeyEvent::arrowLeft) return;
    if (auto *navigation = navigationController()) navigation->pop(nullptr, true, desktop::NavigationAction::pop);
}

}  // namespace hearthcore::screens
