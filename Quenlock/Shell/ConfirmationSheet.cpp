#include "Quenlock/Shell/ConfirmationSheet.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <utility>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Screens/Common/Localized.h"

namespace quenlock {

using hearthcore::screens::localized;

namespace {

constexpr int kFaviconSide = 48;

QPixmap placeholderPicture() {
    QImage image(kFaviconSide * 2, kFaviconSide * 2, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor("#D9DEE5"));
    painter.drawRoundedRect(QRectF(4, 4, 88, 88), 18, 18);
    // A padlock: its shackle and body.
    painter.setPen(QPen(QColor("#7A8594"), 7, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(32, 22, 32, 34), 0, 180 * 16);
    painter.drawLine(QPointF(32, 39), QPointF(32, 46));
    painter.drawLine(QPointF(64, 39), QPointF(64, 46));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor("#7A8594"));
    painter.drawRoundedRect(QRectF(24, 44, 48, 34), 6, 6);
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(2);
    return pixmap;
}

}  // namespace

std::optional<ConfirmationSheetButton> confirmationSheetButton(std::int64_t raw) {
    if (raw < 0 || raw > 4) return std::nullopt;
    return ConfirmationSheetButton(raw);
}

QString titleOf(ConfirmationSheetButton button) {
    switch (button) {
        case ConfirmationSheetButton::error:
            return {};
        case ConfirmationSheetButton::cancel:
            return localized("Cancel");
        case ConfirmationSheetButton::discard:
            return localized("Discard");
        case ConfirmationSheetButton::deleteItem:
            return localized("Delete");
        case ConfirmationSheetButton::save:
            return localized("Save");
    }
    return {};
}

std::array<std::optional<ConfirmationSheetButton>, 3> buttonSlots(const std::vector<ConfirmationSheetButton> &buttons) {
    std::array<std::optional<ConfirmationSheetButton>, 3> placed{};
    const std::size_t shown = std::min<std::size_t>(buttons.size(), 3);
    for (std::size_t i = 0; i < shown; ++i) {
        const ConfirmationSheetButton button = buttons[i];
        if (button != ConfirmationSheetButton::error) placed[3 - shown + i] = button;
    }
    return placed;
}

std::optional<ConfirmationSheetButton> returnKeyAnswer(const std::vector<ConfirmationSheetButton> &buttons) {
    if (buttons.empty()) return std::nullopt;
    const ConfirmationSheetButton last = buttons.back();
    if (last == ConfirmationSheetButton::deleteItem || last == ConfirmationSheetButton::discard ||
        last == ConfirmationSheetButton::error)
        return std::nullopt;
    return last;
}

SheetHost::~SheetHost() = default;

ConfirmationSheetController &ConfirmationSheetController::shared() {
    static ConfirmationSheetController *controller = new ConfirmationSheetController;
    return *controller;
}

ConfirmationSheetController::ConfirmationSheetController() = default;

ConfirmationSheetController::~ConfirmationSheetController() {
    if (onVaultStatusChanged_) onVaultStatusChanged_->dispose();
    delete window_.data();
}

void ConfirmationSheetController::followVaultStatus(const std::shared_ptr<hearthcore::AccountService> &account) {
    if (onVaultStatusChanged_) onVaultStatusChanged_->dispose();
    onVaultStatusChanged_.reset();
    if (!account) return;
    // The notice may come on any thread; the sheet is ended on the main queue.
    onVaultStatusChanged_ = account->vaultLockEvent().addHandler(
        guard_, [](QPointer<ConfirmationSheetController> &sheet, const hearthcore::VaultStatus &status) {
            if (status != hearthcore::VaultStatus::locked) return;
            QPointer<ConfirmationSheetController> guarded = sheet;
            hearthcore::Queue::main()->async([guarded] {
                if (guarded) guarded->end(std::numeric_limits<std::int64_t>::max());
            });
        });
}

void ConfirmationSheetController::loadWindow() {
    if (window_) return;
    auto *window = new hearthcore::desktop::QLWindow(Qt::Dialog);
    window->setObjectName("confirmationSheet");
    window->setWindowTitle(QStringLiteral("Quenlock"));
    window->setAccessibleName(localized("Confirmation"));
    window->setWindowModality(Qt::WindowModal);
    auto *row = new QHBoxLayout(window);
    row->setContentsMargins(20, 20, 20, 16);
    row->setSpacing(16);
    faviconArea_ = new QWidget(window);
    faviconArea_->setObjectName("faviconImageView");
    faviconArea_->setFixedSize(kFaviconSide, kFaviconSide);
    auto *faviconLayout = new QVBoxLayout(faviconArea_);
    faviconLayout->setContentsMargins(0, 0, 0, 0);
    placeholder_ = new QLabel(faviconArea_);
    placeholder_->setObjectName("faviconPlaceholder");
    placeholder_->setPixmap(placeholderPicture());
    faviconLayout->addWidget(placeholder_);
    row->addWidget(faviconArea_, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(8);
    titleLabel_ = new QLabel(window);
    titleLabel_->setObjectName("titleLabel");
    titleLabel_->setWordWrap(true);
    QFont bold = titleLabel_->font();
    bold.setBold(true);
    titleLabel_->setFont(bold);
    bodyLabel_ = new QLabel(window);
    bodyLabel_->setObjectName("bodyLabel");
    bodyLabel_->setWordWrap(true);
    singleBodyLabel_ = new QLabel(window);
    singleBodyLabel_->setObjectName("singleBodyLabel");
    singleBodyLabel_->setWordWrap(true);
    singleBodyLabel_->setFont(bold);
    column->addWidget(titleLabel_);
    column->addWidget(bodyLabel_);
    column->addWidget(singleBodyLabel_);
    column->addStretch();
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        auto *button =
            new hearthcore::desktop::QLButton(i + 1 == buttons_.size() ? hearthcore::desktop::QLButtonStyle::primary
                                                                       : hearthcore::desktop::QLButtonStyle::secondary,
                                              QString(), {}, window);
        button->setObjectName(QStringLiteral("button%1").arg(i + 1));
        button->setAutoDefault(false);
        button->setDefault(false);
        buttonRow->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, button] { end(button->property("tag").toLongLong()); });
        buttons_[i] = button;
    }
    column->addLayout(buttonRow);
    row->addLayout(column, 1);
    window->installEventFilter(this);
    filterTarget_ = window;
    connect(window, &QObject::destroyed, this, [this] { filterTarget_ = nullptr; });
    window->resize(420, 150);
    window_ = window;
}

void ConfirmationSheetController::setFavicon(QWidget *favicon) {
    if (lastFavicon_) {
        delete lastFavicon_.data();
        lastFavicon_ = nullptr;
    }
    if (!faviconArea_ || !placeholder_) {
        delete favicon;
        return;
    }
    placeholder_->setVisible(favicon == nullptr);
    if (!favicon) return;
    favicon->setParent(faviconArea_);
    faviconArea_->layout()->addWidget(favicon);
    favicon->show();
    lastFavicon_ = favicon;
}

void ConfirmationSheetController::setButtons(const std::vector<ConfirmationSheetButton> &buttons) {
    shownButtons_ = buttons;
    const auto placed = buttonSlots(buttons);
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        auto *button = buttons_[i].data();
        button->setEnabled(true);
        button->setVisible(placed[i].has_value());
        if (!placed[i]) continue;
        button->setText(titleOf(*placed[i]));
        // Wide enough for the whole title.
        button->setMinimumWidth(std::max(80, button->fontMetrics().horizontalAdvance(button->text()) + 32));
        button->setAccessibleName(titleOf(*placed[i]));
        button->setProperty("tag", QVariant::fromValue(static_cast<qlonglong>(*placed[i])));
    }
}

void ConfirmationSheetController::showConfirmation(QWidget *from, const std::optional<QString> &title,
                                                   const QString &body, QWidget *favicon,
                                                   const std::vector<ConfirmationSheetButton> &buttons,
                                                   Completion completion) {
    // A question still open gets no answer but `error`: one question at a time.
    if (completion_) end(0);
    QWidget *owner = from ? from->window() : nullptr;
    if (!owner) {
        delete favicon;
        if (completion) completion(ConfirmationSheetButton::error);
        return;
    }
    owner_ = owner;
    loadWindow();
    titleLabel_->setVisible(title.has_value());
    bodyLabel_->setVisible(title.has_value());
    singleBodyLabel_->setVisible(!title.has_value());
    titleLabel_->setText(title.value_or(QString()));
    bodyLabel_->setText(title ? body : QString());
    singleBodyLabel_->setText(title ? QString() : body);
    setFavicon(favicon);
    setButtons(buttons);
    completion_ = std::move(completion);
    const bool wasVisible = window_->isVisible();
    if (window_->parentWidget() != owner) window_->setParent(owner, window_->windowFlags());
    window_->adjustSize();
    window_->resize(std::max(420, window_->width()), window_->height());
    // Slid from the top of the asking window, centred on it or on the part its window asks for.
    const QRect frame = owner->geometry();
    int centre = frame.width() / 2;
    if (auto *host = qobject_cast<hearthcore::desktop::QLWindow *>(owner))
        if (auto *placing = dynamic_cast<const SheetHost *>(host->delegate())) centre = placing->sheetCentreX();
    window_->move(frame.x() + centre - window_->width() / 2, frame.y());
    if (!wasVisible) window_->show();
    window_->raise();
    window_->activateWindow();
    // The keyboard starts on the button Return answers with, else on Cancel: never on one that deletes or
    // discards, which a Space would press.
    const std::optional<ConfirmationSheetButton> onReturn = returnKeyAnswer(shownButtons_);
    const ConfirmationSheetButton start = onReturn.value_or(ConfirmationSheetButton::cancel);
    QWidget *focus = window_;
    for (const auto &button : buttons_) {
        if (button && button->isVisible() && button->property("tag").toLongLong() == std::int64_t(start)) {
            focus = button;
            break;
        }
    }
    focus->setFocus(Qt::OtherFocusReason);
}

bool ConfirmationSheetController::isShown() const {
    return window_ && window_->isVisible();
}

void ConfirmationSheetController::end(std::int64_t returnCode) {
    const ConfirmationSheetButton answer = confirmationSheetButton(returnCode).value_or(ConfirmationSheetButton::error);
    Completion completion = std::move(completion_);
    completion_ = nullptr;
    if (window_ && window_->isVisible()) {
        window_->hide();
        // The keyboard goes back to the window the sheet sat on (without a window manager nothing else gives
        // it back).
        if (QWidget *owner = window_->parentWidget()) owner->activateWindow();
    }
    setFavicon(nullptr);
    // The keyboard goes back to the window that asked (without a window manager nothing else gives it back).
    if (QPointer<QWidget> owner = std::exchange(owner_, nullptr); owner && window_ && !owner->isHidden())
        owner->activateWindow();
    if (completion) completion(answer);
}

bool ConfirmationSheetController::eventFilter(QObject *watched, QEvent *event) {
    // Compared by address only: the window may be in its destructor here (a sheet goes with the window it sits on).
    if (filterTarget_ && watched == filterTarget_) {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Escape) {
                end(std::int64_t(ConfirmationSheetButton::cancel));
                return true;
            }
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                if (const auto answer = returnKeyAnswer(shownButtons_)) end(std::int64_t(*answer));
                return true;
            }
        } else if (event->type() == QEvent::Close && completion_) {
            // Closed by the window manager: no choice.
            end(0);
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace quenlock
