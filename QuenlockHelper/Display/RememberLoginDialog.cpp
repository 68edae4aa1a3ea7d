#include "QuenlockHelper/Display/RememberLoginDialog.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QShortcut>
#include <QVBoxLayout>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Foundation/StringHelpers.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Screens/Common/Localized.h"
#include "QuenlockHelper/Display/PopupWindows.h"

namespace quenlockhelper::display {

using namespace hearthcore;
using desktop::QLButton;
using desktop::QLButtonStyle;
using desktop::QLView;
using screens::localized;

namespace {

// The site's icon: its letter tile's font size, and the frame around it.
constexpr double kFaviconFontSize = 25;
constexpr int kFaviconFrame = 44;  // room for the first letter at font size 25 inside the border

// Passwords are shown as this, never as their text.
const QString kMask = QStringLiteral("••••••••");

std::shared_ptr<LoginItemMetadata> loginMetadata(const VaultItemRef &item) {
    return item ? std::dynamic_pointer_cast<LoginItemMetadata>(item->metadata()) : nullptr;
}

QString text(const std::optional<std::string> &value) {
    return value ? QString::fromStdString(*value) : QString();
}

QColor colour(const char *name, const char *fallback) {
    return desktop::catalogueColor(name).value_or(QColor(QString::fromLatin1(fallback)));
}

void setTextColour(QWidget &widget, const QColor &colour) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget.setPalette(palette);
}

}  // namespace

std::shared_ptr<DialogRememberLoginController> DialogRememberLoginController::create(RememberLoginServices services,
                                                                                     VaultItemRef newItem,
                                                                                     VaultItemRef updatedItem,
                                                                                     VaultItemRef oldItem) {
    return std::shared_ptr<DialogRememberLoginController>(new DialogRememberLoginController(
        std::move(services), std::move(newItem), std::move(updatedItem), std::move(oldItem)));
}

DialogRememberLoginController::DialogRememberLoginController(RememberLoginServices services, VaultItemRef newItem,
                                                             VaultItemRef updatedItem, VaultItemRef oldItem)
    : services_(std::move(services)),
      newVaultItem_(std::move(newItem)),
      updatedVaultItem_(std::move(updatedItem)),
      oldVaultItem_(std::move(oldItem)) {
    dialogType_ = updatedVaultItem_ ? DialogType::updateLogin : DialogType::newLogin;
}

DialogRememberLoginController::~DialogRememberLoginController() {
    lifetime_.end();
    if (onVaultStatusChanged_) onVaultStatusChanged_->dispose();
    if (appearance_) appearance_->dispose();
}

QLabel *DialogRememberLoginController::badge(UpdateChangeType change) const {
    switch (change) {
        case UpdateChangeType::username:
            return usernameBadge_;
        case UpdateChangeType::password:
            return passwordBadge_;
        case UpdateChangeType::website:
            return websiteBadge_;
    }
    return nullptr;
}

std::unique_ptr<QLView> DialogRememberLoginController::loadView() {
    auto view = std::make_unique<QLView>();
    view->setObjectName("rememberLogin");
    auto *layout = new QVBoxLayout(view.get());
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(12);

    titleView_ = new QLabel(view.get());
    titleView_->setObjectName("title");
    QFont titleFont = titleView_->font();
    titleFont.setPointSizeF(14);
    titleFont.setBold(true);
    titleView_->setFont(titleFont);
    layout->addWidget(titleView_);

    // The site's icon, in a rounded frame, beside the login's name.
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(10);
    faviconImageView_ = new QFrame(view.get());
    faviconImageView_->setObjectName("faviconImageView");
    faviconImageView_->setFixedSize(kFaviconFrame, kFaviconFrame);
    auto *iconLayout = new QVBoxLayout(faviconImageView_);
    iconLayout->setContentsMargins(1, 1, 1, 1);
    faviconImageView_->hide();
    nameRow->addWidget(faviconImageView_);
    itemName_ = new QLineEdit(view.get());
    itemName_->setObjectName("itemName");
    itemName_->setAccessibleName(localized(QStringLiteral("Name")));
    nameRow->addWidget(itemName_, 1);
    layout->addLayout(nameRow);

    auto *form = new QFormLayout;
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(6);
    const auto row = [&](const QString &name, QWidget *oldView, QWidget *newView, QPointer<QLabel> &badge) {
        auto *values = new QVBoxLayout;
        values->setSpacing(2);
        values->addWidget(oldView);
        auto *line = new QHBoxLayout;
        line->addWidget(newView, 1);
        badge = new QLabel(localized(QStringLiteral("Changed")), view.get());
        badge->setObjectName(newView->objectName() + "Badge");
        line->addWidget(badge);
        values->addLayout(line);
        form->addRow(name, values);
    };
    const auto oldValue = [&](const char *name) {
        auto *label = new QLabel(view.get());
        label->setObjectName(name);
        QFont struck = label->font();
        struck.setStrikeOut(true);
        label->setFont(struck);
        return label;
    };
    oldUsername_ = oldValue("oldUsername");
    newUsername_ = new QLabel(view.get());
    newUsername_->setObjectName("newUsername");
    row(localized(QStringLiteral("Username")), oldUsername_, newUsername_, usernameBadge_);
    oldPassword_ = oldValue("oldPassword");
    newPassword_ = new QLabel(view.get());
    newPassword_->setObjectName("newPassword");
    newPassword_->setAccessibleName(localized(QStringLiteral("Password")));
    row(localized(QStringLiteral("Password")), oldPassword_, newPassword_, passwordBadge_);
    oldWebsite_ = oldValue("oldWebsite");
    newWebsite_ = new QLineEdit(view.get());
    newWebsite_->setObjectName("newWebsite");
    newWebsite_->setAccessibleName(localized(QStringLiteral("Website")));
    row(localized(QStringLiteral("Website")), oldWebsite_, newWebsite_, websiteBadge_);
    layout->addLayout(form);

    errorLabel_ = new QLabel(view.get());
    errorLabel_->setObjectName("saveError");
    errorLabel_->setWordWrap(true);
    errorLabel_->hide();
    layout->addWidget(errorLabel_);

    auto *buttons = new QHBoxLayout;
    toggleButton_ = new QLButton(QLButtonStyle::transparent, QString(), {}, view.get());
    toggleButton_->setObjectName("toggle");
    closeButton_ = new QLButton(QLButtonStyle::secondary, localized(QStringLiteral("Not Now")), {}, view.get());
    closeButton_->setObjectName("close");
    saveButton_ = new QLButton(QLButtonStyle::primary, QString(), {}, view.get());
    saveButton_->setObjectName("save");
    saveButton_->setDefault(true);
    buttons->addWidget(toggleButton_);
    buttons->addStretch();
    buttons->addWidget(closeButton_);
    buttons->addWidget(saveButton_);
    layout->addLayout(buttons);

    connect(saveButton_, &QLButton::clicked, this, [this] { rememberPressed(); });
    connect(closeButton_, &QLButton::clicked, this, [this] { forgetPressed(); });
    connect(toggleButton_, &QLButton::clicked, this, [this] { switchButtonPressed(); });
    connect(itemName_, &QLineEdit::returnPressed, this, [this] { rememberPressed(); });
    connect(newWebsite_, &QLineEdit::returnPressed, this, [this] { rememberPressed(); });
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), view.get());
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { closeDialog(); });

    view->setAutoFillBackground(true);
    view->setMinimumWidth(400);
    return view;
}

void DialogRememberLoginController::applyColours() {
    QLView *view = viewIfLoaded();
    if (!view) return;
    faviconImageView_->setStyleSheet(QStringLiteral("#faviconImageView { border: 1px solid %1; border-radius: 4px; }")
                                         .arg(desktop::palette::qlFaviconBorder().name(QColor::HexArgb)));
    QPalette surface = view->palette();
    surface.setColor(QPalette::Window, colour("QLBackgroundPrimaryColor", "#FFFFFF"));
    view->setPalette(surface);
    for (QLabel *old : {oldUsername_.data(), oldPassword_.data(), oldWebsite_.data()}) {
        setTextColour(*old, colour("QLSubTextColor", "#6F6D69"));
    }
    for (UpdateChangeType change :
         {UpdateChangeType::username, UpdateChangeType::password, UpdateChangeType::website}) {
        setTextColour(*badge(change), colour("QLAccentTextColor", "#1A75B8"));
    }
    setTextColour(*errorLabel_, colour("QLWarningColor", "#DF4949"));
    struct Row {
        UpdateChangeType change;
        QWidget *newView;
    };
    for (const Row &row : {Row{UpdateChangeType::username, newUsername_}, Row{UpdateChangeType::password, newPassword_},
                           Row{UpdateChangeType::website, newWebsite_}}) {
        setTextColour(*row.newView, shows(row.change) ? colour("QLAccentTextColor", "#1A75B8")
                                                      : colour("QLTextPrimaryColor", "#202020"));
    }
}

void DialogRememberLoginController::viewDidLoad() {
    QLViewController::viewDidLoad();
    applyColours();
    appearance_ = desktop::systemAppearanceChanged().addHandler(lifetime_.handle(),
                                                                [this](bool &, const bool &) { applyColours(); });
    if (onVaultStatusChanged_ || !services_.accountService) return;
    // Locking closes the dialog unsaved.
    onVaultStatusChanged_ = services_.accountService->vaultLockEvent().addHandler(
        lifetime_.handle(), [this](bool &, const VaultStatus &status) {
            if (status != VaultStatus::locked) return;
            Queue::main()->async([weak = lifetime_.token(), this] {
                if (weak.lock()) closeDialog();
            });
        });
}

void DialogRememberLoginController::populate() {
    view();
    toggleButton_->setVisible(dialogType_ != DialogType::newLogin);
    const VaultItemRef shown = dialogType_ == DialogType::updateLogin ? updatedVaultItem_ : newVaultItem_;
    const auto shownMeta = loginMetadata(shown);
    const auto storedMeta = loginMetadata(oldVaultItem_);
    if (!shownMeta) return;

    if (services_.favicons) {
        if (QWidget *icon = services_.favicons->getFavicon(*shownMeta, shown->keyGenerator(), kFaviconFontSize)) {
            for (QWidget *old : faviconImageView_->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) delete old;
            icon->setParent(faviconImageView_);
            faviconImageView_->layout()->addWidget(icon);
            icon->show();
            faviconImageView_->show();
        }
    }

    QString name;
    if (dialogType_ != DialogType::newLogin) {
        name = QString::fromStdString(storedMeta ? storedMeta->name() : shownMeta->name());
    } else {
        std::optional<std::string> host =
            services_.hostResolver ? services_.hostResolver->getNameOfTopLevelHost(shownMeta->website()) : std::nullopt;
        name = QString::fromStdString(
            strings::capitalizingFirstLetter(host && !host->empty() ? *host : shownMeta->name()));
    }
    itemName_->setText(name);
    originalName_ = name;

    newUsername_->setText(text(shownMeta->username()));
    if (storedMeta && storedMeta->website()) {
        newWebsite_->setText(text(storedMeta->website()));
    } else if (shownMeta->website()) {
        newWebsite_->setText(text(shownMeta->website()));
    } else {
        newWebsite_->setText(text(shownMeta->loginUrl()));
    }

    if (dialogType_ == DialogType::updateLogin && storedMeta) {
        if (shownMeta->username() != storedMeta->username()) {
            oldUsername_->setText(text(storedMeta->username()));
            updateChangeType_.push_back(UpdateChangeType::username);
        }
        const auto shownUrl = shownMeta->loginUrl();
        if (shownUrl && shownUrl != storedMeta->loginUrl()) {
            oldWebsite_->setText(text(storedMeta->website()));
            newWebsite_->setText(text(shownUrl));
            updateChangeType_.push_back(UpdateChangeType::website);
        }
    }

    const auto shownLogin = std::dynamic_pointer_cast<LoginItem>(shown);
    if (services_.loginItemService && shownLogin) {
        const ExecutionContext main(Queue::main());
        std::weak_ptr<bool> weak = lifetime_.token();
        services_.loginItemService->getLoginContent(shownLogin)
            .onComplete(main, [this, weak, main](const Result<std::shared_ptr<LoginItemContent>> &content) {
                if (!weak.lock() || !content.isSuccess() || !content.value() || !content.value()->password()) return;
                newPassword_->setText(kMask);
                const auto oldLogin = std::dynamic_pointer_cast<LoginItem>(oldVaultItem_);
                if (dialogType_ != DialogType::updateLogin || !oldLogin) {
                    refreshForDialogType();
                    return;
                }
                const std::shared_ptr<LoginItemContent> captured = content.value();
                services_.loginItemService->getLoginContent(oldLogin).onComplete(
                    main, [this, weak, captured](const Result<std::shared_ptr<LoginItemContent>> &stored) {
                        if (!weak.lock()) return;
                        if (stored.isSuccess() && stored.value() && stored.value()->password() &&
                            *stored.value()->password() != *captured->password()) {
                            oldPassword_->setText(kMask);
                            updateChangeType_.push_back(UpdateChangeType::password);
                        }
                        refreshForDialogType();
                    });
            });
    }
    refreshForDialogType();
}

bool DialogRememberLoginController::shows(UpdateChangeType change) const {
    return dialogType_ == DialogType::updateLogin &&
           std::find(updateChangeType_.begin(), updateChangeType_.end(), change) != updateChangeType_.end();
}

void DialogRememberLoginController::refreshForDialogType() {
    if (QWidget *focused = view()->focusWidget()) focused->clearFocus();
    itemName_->setReadOnly(dialogType_ == DialogType::updateLogin);
    if (dialogType_ == DialogType::updateLogin) {
        itemName_->setText(originalName_);
    } else {
        itemName_->setFocus();
    }
    switch (dialogType_) {
        case DialogType::newLogin:
            titleView_->setText(localized(QStringLiteral("Remember this login?")));
            saveButton_->setTitle(localized(QStringLiteral("Remember")));
            toggleButton_->setTitle(QString());
            toggleButton_->setStyle(QLButtonStyle::transparent);
            break;
        case DialogType::updateLogin:
            titleView_->setText(localized(QStringLiteral("Update Login?")));
            saveButton_->setTitle(localized(QStringLiteral("Update")));
            toggleButton_->setTitle(localized(QStringLiteral("Save as New")));
            toggleButton_->setStyle(QLButtonStyle::secondary);
            break;
        case DialogType::saveUpdateAsNew:
            titleView_->setText(localized(QStringLiteral("Please provide a name for new login")));
            saveButton_->setTitle(localized(QStringLiteral("Save")));
            toggleButton_->setTitle(localized(QStringLiteral("Update existing login")));
            toggleButton_->setStyle(QLButtonStyle::transparent);
            break;
    }
    struct Row {
        UpdateChangeType change;
        QLabel *oldView;
        QWidget *newView;
    };
    for (const Row &row : {Row{UpdateChangeType::username, oldUsername_, newUsername_},
                           Row{UpdateChangeType::password, oldPassword_, newPassword_},
                           Row{UpdateChangeType::website, oldWebsite_, newWebsite_}}) {
        const bool shown = shows(row.change);
        row.oldView->setVisible(shown && !row.oldView->text().isEmpty());
        badge(row.change)->setVisible(shown);
    }
    applyColours();
}

void DialogRememberLoginController::switchButtonPressed() {
    dialogType_ = dialogType_ == DialogType::updateLogin ? DialogType::saveUpdateAsNew : DialogType::updateLogin;
    refreshForDialogType();
}

void DialogRememberLoginController::rememberPressed() {
    if (!saveButton_ || !saveButton_->isEnabled() || closed_) return;
    const bool updating = dialogType_ == DialogType::updateLogin;
    const VaultItemRef source = updating ? updatedVaultItem_ : newVaultItem_;
    const auto meta = loginMetadata(source);
    if (!meta || !services_.vaultService) {
        QL_LOG_ERROR("VaultItem not set in DialogQuenlockLoginController");
        return;
    }
    closeButton_->setEnabled(false);
    saveButton_->setEnabled(false);
    errorLabel_->hide();

    const std::string typedName = itemName_->text().toStdString();
    const std::string name = !typedName.empty() ? typedName : meta->username().value_or(std::string());
    const Date now = services_.now ? services_.now() : Date(std::chrono::system_clock::now());
    auto saved = std::make_shared<LoginItemMetadata>(name, meta->username(), newWebsite_->text().toStdString(),
                                                     meta->loginUrl(), meta->dateCreated(), now, meta->dateFilled(),
                                                     meta->favicon(), std::nullopt, std::nullopt, meta->frameUrl());
    const VaultItemRef previous = updating ? oldVaultItem_ : nullptr;
    auto item = std::make_shared<LoginItem>(source->vaultUuid(), std::string(source->itemUuid().view()),
                                            std::string(source->keyGenerator().view()), previous.get(), saved,
                                            source->content(), false);
    services_.vaultService->updateVaultItem(item, previous, true)
        .onComplete(ExecutionContext(Queue::main()),
                    [weak = lifetime_.token(), this](const Result<VaultItemPtr> &result) {
                        if (!weak.lock()) return;
                        if (result.isSuccess()) {
                            closeDialog();
                        } else {
                            saveFailed(result.error().message().value_or(std::string()));
                        }
                    });
}

void DialogRememberLoginController::saveFailed(const std::string &reason) {
    QL_LOG_ERROR("the login submitted in the browser could not be saved: {}", reason);
    const QString message = localized(QStringLiteral("The login could not be saved."));
    errorLabel_->setText(reason.empty() ? message : message + QLatin1Char(' ') + QString::fromStdString(reason));
    errorLabel_->show();
    closeButton_->setEnabled(true);
    saveButton_->setEnabled(true);
}

void DialogRememberLoginController::forgetPressed() {
    if (!closeButton_ || !closeButton_->isEnabled()) return;
    closeButton_->setEnabled(false);
    saveButton_->setEnabled(false);
    closeDialog();
}

void DialogRememberLoginController::closeDialog() {
    if (closed_) return;
    closed_ = true;
    const auto self = shared_from_this();  // the window may hold the last reference
    QWidget *window = viewIfLoaded() ? viewIfLoaded()->window() : nullptr;
    if (window && window->isWindow()) window->close();
    if (delegate) delegate->onWindowClosed(window);
}

}  // namespace quenlockhelper::display
