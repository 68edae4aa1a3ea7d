#include "Hearthcore/Screens/Detail/OTPFieldView.h"

#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <chrono>
#include <cmath>

#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Foundation/StringHelpers.h"
#include "Hearthcore/Desktop/Animation/Transaction.h"
#include "Hearthcore/Desktop/Animation/WidgetAlpha.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/System/Runtime.h"
#include "Hearthcore/Screens/Common/Localized.h"

namespace hearthcore::screens {

using namespace desktop;

namespace {

bool hasContent(const std::optional<QString> &value) {
    return value && !value->isEmpty();
}

QColor named(std::string_view name, std::string_view fallback) {
    return catalogueColor(name).value_or(colorFromHex(fallback));
}

// A small QR-like mark for the scan button.
QIcon qrCodeIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor("#202020"));
    for (const QPoint corner : {QPoint(2, 2), QPoint(20, 2), QPoint(2, 20)}) {
        painter.drawRect(QRect(corner, QSize(10, 10)));
        painter.fillRect(QRect(corner + QPoint(2, 2), QSize(6, 6)), Qt::white);
        painter.drawRect(QRect(corner + QPoint(3, 3), QSize(4, 4)));
    }
    for (const QPoint dot : {QPoint(20, 20), QPoint(26, 24), QPoint(22, 27), QPoint(27, 19), QPoint(15, 15)})
        painter.drawRect(QRect(dot, QSize(3, 3)));
    return QIcon(pixmap);
}

// Strict percent-decoding: none for a "%" without two hexadecimal digits or bytes that are not UTF-8.
std::optional<QString> percentDecoded(const std::string &text) {
    QByteArray bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes.append(text[i]);
            continue;
        }
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            return std::nullopt;
        bytes.append(char(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
        i += 2;
    }
    QString decoded = QString::fromUtf8(bytes);
    if (decoded.toUtf8() != bytes) return std::nullopt;
    return decoded;
}

}  // namespace

// What the field hands out as its delegate to the entry, the ring and the scanner: it forwards to the field
// while the field exists. The scanner's validation runs on the scanner's queue and uses only the OTP service.
struct OTPFieldView::Hooks final : QLTextInputViewDelegate, OTPDelegate, CodeScanDelegate {
    QPointer<OTPFieldView> field;
    std::shared_ptr<OTPService> otpService;

    void didTextChange() override {
        if (field) field->didTextChange();
    }
    void otpExpired() override {
        if (field) field->otpExpired();
    }
    void didCaptureQRCode(const std::string &code) override {
        if (field) field->didCaptureQRCode(code);
    }
    Future<bool> isValidCode(const std::string &code) override { return validate(otpService, code); }
    void resumeFocus() override {
        if (field) field->resumeFocus();
    }

    // The value a scanned text is stored as: an otpauth address as it was read (its components are decoded
    // where the address is read), anything else percent-decoded.
    static std::optional<QString> storedForm(const std::string &code) {
        if (QString::fromStdString(code).trimmed().startsWith("otpauth:", Qt::CaseInsensitive))
            return QString::fromStdString(code);
        return percentDecoded(code);
    }
    static Future<bool> validate(const std::shared_ptr<OTPService> &service, const std::string &code) {
        const auto stored = storedForm(code);
        if (!stored || !service) return Future<bool>::succeeded(false);
        Promise<bool> answer;
        service->generateOTP(stored->toStdString())
            .onComplete(ExecutionContext::immediate(),
                        [answer](const Result<OTPTokenPtr> &result) mutable { answer.success(result.isSuccess()); });
        return answer.future();
    }
};

struct OTPFieldView::Validation {
    QString text;
    std::vector<Promise<bool>> waiters;
};

OTPFieldView::OTPFieldView(OTPFieldServices services)
    : services_(std::move(services)),
      hooks_(std::make_shared<Hooks>()),
      viewContainer_(new QLView(contentView())),
      otpTextView_(new OTPCodeTextView(viewContainer_)),
      otpTimeRemainingRing_(new OTPTimeRemainingRing(viewContainer_)),
      puffView_(new QLView(this)),
      editContainer_(new QLView(contentView())),
      otpSecretTextView_(new QLTextInputView(TooltipType::error, editContainer_)),
      otpScanCodeButton_(new QLButton(QLButtonStyle::secondary, localized("Scan QR"), qrCodeIcon(), editContainer_)),
      orLabel_(new QLabel(localized("or"), editContainer_)) {
    hooks_->field = this;
    hooks_->otpService = services_.otpService;
    contentView()->layer().borderColor = QColor::fromRgbF(0, 0, 0, 0.1);
    otpTimeRemainingRing_->setDelegate(std::weak_ptr<OTPDelegate>(hooks_));
    otpSecretTextView_->setPlaceholder(localized("Enter Key"));
    otpSecretTextView_->setDelegate(std::weak_ptr<QLTextInputViewDelegate>(hooks_));
    otpSecretTextView_->setCharacterLimit(kCharacterLimit);
    // Framed on the control background whether focused or not.
    QLFocusStates entryLook = QLTextInputView::defaultEditableFocusInfo();
    entryLook.on.backgroundColor = entryLook.off.backgroundColor;
    otpSecretTextView_->setEditableFocusInfo(entryLook);
    connect(otpScanCodeButton_, &QAbstractButton::clicked, this, [this] { buttonClicked(); });
    QPalette orPalette = orLabel_->palette();
    orPalette.setColor(QPalette::WindowText, named("QLLabelTextColor", "#202020"));
    orLabel_->setPalette(orPalette);
    orLabel_->setAlignment(Qt::AlignCenter);
    orLabel_->setTextInteractionFlags(Qt::NoTextInteraction);
    setTitle(localized("Two-step code"));
    otpExpiredSmokePuff_ = std::make_unique<FrameAnimation2>(puffView_, "otp_expired_smoke_puff_", 16);
    otpExpiredSmokePuff_->setupTarget();
    puffView_->hide();
    puffView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (!onVaultStatusChanged_ && services_.accountService) {
        onVaultStatusChanged_ =
            services_.accountService->vaultLockEvent().addHandler(hooks_, [](Hooks &hooks, const VaultStatus &status) {
                if (hooks.field) hooks.field->handleVaultStatus(status);
            });
    }
    layOutFaces();
}

OTPFieldView::~OTPFieldView() {
    hooks_->field = nullptr;
    if (onVaultStatusChanged_) onVaultStatusChanged_->dispose();
    if (currentCodeScanController_) currentCodeScanController_->dismiss();
    if (hiddenWindow_) hiddenWindow_->show();
    // A save still waiting for the validation does not go ahead.
    if (validation_)
        for (auto &waiter : validation_->waiters) waiter.success(true);
}

double OTPFieldView::wallTime() const {
    if (services_.wallClock) return services_.wallClock();
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void OTPFieldView::setActive(bool active) {
    isActive_ = active;
    setupViewMode();
}

void OTPFieldView::setOtp(std::optional<QString> otp) {
    otp_ = std::move(otp);
    setupViewMode();
    updateOTP(false);
}

std::optional<QString> OTPFieldView::userEnteredOTP() {
    if (!hasContent(otp_)) {
        const QString typed =
            QString::fromStdString(strings::withoutWhitespace(otpSecretTextView_->text().toStdString()));
        if (!typed.isEmpty()) setOtp(typed);
    }
    return otp_;
}

bool OTPFieldView::isDirty() const {
    return oldOTP_ != otp_;
}

void OTPFieldView::clear() {
    otp_.reset();
    currentCode_.clear();
    otpSecretTextView_->setText({});
    didTextChange();
    setupViewMode();
}

std::vector<TooltipType> OTPFieldView::editHoverOptions() const {
    if (hasContent(otp_)) return {TooltipType::copy, TooltipType::delete_};
    return {};
}

BaseItemFieldView::WidthMode OTPFieldView::editModeWidth() const {
    return otp_ && !otp_->isEmpty() ? WidthMode::narrow : WidthMode::regular;
}

void OTPFieldView::setupViewMode() {
    BaseItemFieldView::setupViewMode();
    const bool has = hasContent(otp_);
    if (isEditing()) {
        setHidden(!isActive_);
        viewContainer_->setVisible(has);
        editContainer_->setVisible(!has);
    } else if (has && isActive_) {
        setHidden(false);
        viewContainer_->setVisible(true);
        editContainer_->setVisible(false);
    } else {
        setHidden(true);
    }
    layOutFaces();
    refreshLayers();
}

void OTPFieldView::updateLayer() {
    BaseItemFieldView::updateLayer();
    const bool filled = isEditing() && hasContent(otp_);
    if (filled) {
        contentView()->layer().backgroundColor =
            isDarkMode() ? QColor::fromRgbF(0, 0, 0, 0.2) : QColor::fromRgbF(1, 1, 1, 0.4);
    }
    contentView()->layer().borderWidth = filled ? 1 : 0;
    contentView()->update();
}

void OTPFieldView::resizeEvent(QResizeEvent *event) {
    BaseItemFieldView::resizeEvent(event);
    layOutFaces();
}

void OTPFieldView::layOutFaces() {
    const QRect content = contentView()->rect();
    viewContainer_->setGeometry(content);
    editContainer_->setGeometry(content);
    const int ringX = int(kPadding * (MAINAPP.load() ? 1 : 2));
    otpTimeRemainingRing_->setGeometry(ringX, 0, otpTimeRemainingRing_->width(), content.height());
    const int codeX = otpTimeRemainingRing_->geometry().right() + 1 + int(kPadding);
    otpTextView_->setGeometry(codeX, (content.height() - 19) / 2, 100, 19);
    const QPoint ringInField = otpTimeRemainingRing_->mapTo(this, QPoint(0, 0));
    puffView_->setGeometry(ringInField.x() - 5,
                           viewContainer_->mapTo(this, QPoint(0, 0)).y() + (content.height() - 51) / 2, int(51 * 1.9),
                           51);
    const int buttonWidth = int(scanButtonWidth_);
    otpScanCodeButton_->setGeometry(content.width() - 2 - buttonWidth, (content.height() - 30) / 2, buttonWidth, 30);
    orLabel_->setGeometry(otpScanCodeButton_->x() - 40, 0, 40, content.height());
    const int entryRight = emptyLayout_ ? orLabel_->x() : otpScanCodeButton_->x() - 10;
    otpSecretTextView_->setGeometry(0, 0, std::max(0, entryRight), std::max(content.height(), int(standardHeight())));
}

void OTPFieldView::updateOTP(bool animate) {
    if (!hasContent(otp_)) return;
    QPointer<OTPFieldView> self(this);
    services_.otpService->generateOTP(otp_->toStdString())
        .onSuccess(ExecutionContext(Queue::main()), [self, animate](const OTPTokenPtr &token) {
            if (!self || !token) return;
            self->currentCode_ = QString::fromStdString(token->password);
            self->setHidden(false);
            self->otpTextView_->updateCode(self->currentCode_, animate);
            // A period that is absent, zero or negative is the standard 30 seconds.
            const double period = token->period && *token->period > 0 ? double(*token->period) : kDefaultPeriod;
            Queue::main()->asyncLater(
                animate ? 0.1 : 0,
                [self, period] {
                    if (!self) return;
                    const double remaining = period - std::fmod(self->wallTime(), period);
                    self->otpTimeRemainingRing_->update(remaining, period);
                },
                uiClock());
        });
}

void OTPFieldView::didTextChange() {
    const QString text = QString::fromStdString(strings::withoutWhitespace(otpSecretTextView_->text().toStdString()));
    auto waiters = validation_ ? std::move(validation_->waiters) : std::vector<Promise<bool>>{};
    if (!text.isEmpty()) {
        auto validation = std::make_shared<Validation>();
        validation->text = text;
        validation->waiters = std::move(waiters);
        validation_ = validation;
        QPointer<OTPFieldView> self(this);
        services_.otpService->generateOTP(text.toStdString())
            .onComplete(ExecutionContext(Queue::main()), [self, validation](const Result<OTPTokenPtr> &result) {
                // Only the answer for the latest text counts; an earlier one arriving late is dropped.
                if (!self || self->validation_ != validation) return;
                self->validation_.reset();
                self->otpSecretTextView_->setShowIcon(!result.isSuccess());
                self->otpScanCodeButton_->setEnabled(result.isSuccess());
                for (auto &waiter : validation->waiters) waiter.success(self->isInputError());
            });
    } else {
        validation_.reset();
        otpSecretTextView_->setShowIcon(false);
        otpScanCodeButton_->setEnabled(true);
        for (auto &waiter : waiters) waiter.success(false);
    }
    const bool empty = text.isEmpty();
    if (empty != emptyLayout_) {
        QPointer<OTPFieldView> self(this);
        Queue::main()->async([self, empty] {
            if (self) self->applyEntryLayout(empty);
        });
    }
}

Future<bool> OTPFieldView::inputValidated() {
    if (!validation_) return Future<bool>::succeeded(isInputError());
    validation_->waiters.emplace_back();
    return validation_->waiters.back().future();
}

void OTPFieldView::applyEntryLayout(bool empty) {
    emptyLayout_ = empty;
    scanButtonWidth_ = empty ? 90 : 60;
    // The "or" fades over 0.3 s; the button and the entry take their new widths at once.
    AnimationGroup::run(0.3, Curve::standard(), [this, empty] { setAlpha(*orLabel_, empty ? 1 : 0); });
    otpScanCodeButton_->setText(localized(empty ? "Scan QR" : "Accept"));
    otpScanCodeButton_->setIcon(empty ? qrCodeIcon() : QIcon());
    layOutFaces();
}

void OTPFieldView::playPuff() {
    puffView_->show();
    puffView_->raise();
    QPointer<QLView> puff(puffView_);
    otpExpiredSmokePuff_->play(std::nullopt, FrameAnimation2::kMaxImageCount, false, [puff] {
        if (puff) puff->hide();
    });
}

void OTPFieldView::buttonClicked() {
    const QString typed = otpSecretTextView_->text();
    const bool blank = QString::fromStdString(strings::withoutWhitespace(typed.toStdString())).isEmpty();
    if (!typed.isEmpty() && !blank) {
        setOtp(userEnteredOTP());
        playPuff();
        return;
    }
    // An entry of spaces alone shows "Scan QR", and scans.
    if (currentCodeScanController_) currentCodeScanController_->dismiss();
    currentCodeScanController_ = std::make_shared<CodeScanController>(
        std::weak_ptr<CodeScanDelegate>(hooks_), services_.frameSource ? services_.frameSource() : nullptr);
    currentCodeScanController_->present();
    // The main window tells the scanner when it is active again (the scanner then closes).
    if (auto *host = desktop::mainWindowDelegatable(*this))
        host->setQlDelegate(std::weak_ptr<desktop::QLMainWindowDelegate>(currentCodeScanController_));
    if (QWidget *own = window(); own && own != this && own->isVisible()) {
        hiddenWindow_ = own;
        own->hide();
    }
}

Future<bool> OTPFieldView::isValidCode(const std::string &code) {
    return Hooks::validate(services_.otpService, code);
}

void OTPFieldView::didCaptureQRCode(const std::string &code) {
    const auto stored = Hooks::storedForm(code);
    if (!stored) return;
    setOtp(*stored);
    playPuff();
}

void OTPFieldView::resumeFocus() {
    if (!currentCodeScanController_) return;
    currentCodeScanController_.reset();
    if (hiddenWindow_) {
        hiddenWindow_->show();
        hiddenWindow_->raise();
        hiddenWindow_->activateWindow();
    }
    hiddenWindow_.clear();
}

void OTPFieldView::handleVaultStatus(VaultStatus status) {
    if (status != VaultStatus::locked) return;
    QPointer<OTPFieldView> self(this);
    Queue::main()->async([self] {
        if (!self || !self->currentCodeScanController_) return;
        self->currentCodeScanController_->dismiss();
        self->currentCodeScanController_.reset();
        // The window hidden for the scan comes back, so the lock screen it now shows can be reached.
        if (self->hiddenWindow_) self->hiddenWindow_->show();
        self->hiddenWindow_.clear();
    });
}

void OTPFieldView::otpExpired() {
    if (!hasContent(otp_)) return;
    playPuff();
    updateOTP(true);
}

void OTPFieldView::tooltipClicked(TooltipType type) {
    switch (type) {
        case TooltipType::copy:
            if (auto owner = delegate())
                owner->formFieldViewDidPressCopy(*this);
            else if (services_.clipboardService)
                services_.clipboardService->copyToClipboard(copyValue().toStdString());
            break;
        case TooltipType::delete_:
            otp_.reset();
            otpSecretTextView_->setText({});
            didTextChange();
            setupViewMode();
            break;
        default:
            break;
    }
}

bool OTPFieldView::becomeFirstResponder() {
    if (hasContent(otp_)) {
        setFocus();
        return true;
    }
    otpSecretTextView_->inputField().setFocus();
    return true;
}

}  // namespace hearthcore::screens
