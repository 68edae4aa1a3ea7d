#include "Hearthcore/Screens/List/EmptyVaultItemController.h"

#include <QVBoxLayout>

#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/Controls/Menu.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Screens/List/VaultListPictures.h"

namespace hearthcore::screens {

std::shared_ptr<EmptyVaultItemController> EmptyVaultItemController::create(desktop::UrlOpener *urls) {
    registerVaultListPictures();
    return std::shared_ptr<EmptyVaultItemController>(new EmptyVaultItemController(urls));
}

void EmptyVaultItemController::registerIn(desktop::Storyboard &storyboard, desktop::UrlOpener *urls) {
    storyboard.add(kIdentifier, [urls] { return create(urls); });
}

void EmptyVaultItemController::setVisibleItems(std::optional<VisibleItems> visible) {
    visibleItems_ = visible;
    updateContent();
}

std::unique_ptr<desktop::QLView> EmptyVaultItemController::loadView() {
    auto view = std::make_unique<desktop::QLView>();
    view->setObjectName("emptyVault");
    view->layer().backgroundColor = desktop::catalogueColor("QLItemCellColor").value_or(QColor("#FFFFFF"));
    auto *layout = new QVBoxLayout(view.get());
    layout->setContentsMargins(16, 24, 16, 24);
    layout->setSpacing(10);
    imageView_ = new QLabel(view.get());
    imageView_->setObjectName("vaultBromImageView");
    imageView_->setAlignment(Qt::AlignCenter);
    titleLabel_ = new QLabel(view.get());
    titleLabel_->setObjectName("titleLabel");
    titleLabel_->setAlignment(Qt::AlignCenter);
    QFont font = titleLabel_->font();
    font.setBold(true);
    font.setPointSizeF(16);
    titleLabel_->setFont(font);
    infoLabel_ = new QLabel(view.get());
    infoLabel_->setObjectName("infoLabel");
    infoLabel_->setAlignment(Qt::AlignCenter);
    infoLabel_->setWordWrap(true);
    actionButton_ = new desktop::QLButton(desktop::QLButtonStyle::primary, {}, {}, view.get());
    actionButton_->setObjectName("actionButton");
    connect(actionButton_, &QPushButton::clicked, this, [this] { didPressActionButton(); });
    layout->addStretch();
    layout->addWidget(imageView_, 0, Qt::AlignHCenter);
    layout->addWidget(titleLabel_, 0, Qt::AlignHCenter);
    layout->addWidget(infoLabel_, 0, Qt::AlignHCenter);
    layout->addWidget(actionButton_, 0, Qt::AlignHCenter);
    layout->addStretch();
    view->resize(320, 291);
    return view;
}

void EmptyVaultItemController::viewDidLoad() {
    QLViewController::viewDidLoad();
    updateContent();
}

void EmptyVaultItemController::updateContent() {
    if (!isViewLoaded() || !visibleItems_) return;
    const auto content = emptyVaultContent(*visibleItems_, vaultItemType, MAINAPP, EXTENSION);
    if (!content) return;
    pictureName_ = content->picture;
    titleLabel_->setText(content->title);
    const auto picture = desktop::namedImage(content->picture);
    imageView_->setPixmap(picture ? QPixmap::fromImage(*picture) : QPixmap());
    infoLabel_->setText(content->info);
    actionButton_->setText(content->buttonTitle);
    infoWidth_ = content->infoWidth;
    infoLabel_->setFixedWidth(int(infoWidth_));
    buttonWidth_ = content->buttonWidth;
    actionButton_->setVisible(buttonWidth_ > 0);
    if (buttonWidth_ > 0) actionButton_->setFixedWidth(int(buttonWidth_));
    titleHeight_ = titleLabel_->text().isEmpty() ? 0 : 30;
    titleLabel_->setFixedHeight(int(titleHeight_));
}

void EmptyVaultItemController::didPressActionButton() {
    const auto content = emptyVaultContent(VisibleItems::vaultItems, vaultItemType, MAINAPP, EXTENSION);
    if (content && content->url && urls_) urls_->open(*content->url);
}

}  // namespace hearthcore::screens
