#include "Screens/EmptyVaultItemController.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Core/Foundation/ProcessFlags.h"
#include "Desktop/Buttons.h"
#include "Desktop/Menu.h"

namespace hearthcore::screens {

namespace {

// The picture of that name; where the image catalogue has none, the placeholder draws its own mascot: a round
// vault door with its handle, tinted by the list it stands for.
QPixmap pictureNamed(const QString &name) {
    if (auto image = desktop::namedImage(name)) return QPixmap::fromImage(*image);
    const bool small = name.endsWith("_ext");
    const int side = small ? 96 : 128;
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tint("#50BBFF");
    if (name.startsWith("trash")) tint = QColor("#9AA5B1");
    if (name.startsWith("creditCards")) tint = QColor("#F5A623");
    if (name.startsWith("secureNotes")) tint = QColor("#7ED321");
    const QRectF door(side * 0.1, side * 0.1, side * 0.8, side * 0.8);
    painter.setPen(QPen(tint.darker(130), side * 0.04));
    painter.setBrush(tint.lighter(150));
    painter.drawEllipse(door);
    painter.setBrush(tint);
    painter.drawEllipse(door.adjusted(side * 0.22, side * 0.22, -side * 0.22, -side * 0.22));
    painter.setPen(QPen(Qt::white, side * 0.05, Qt::SolidLine, Qt::RoundCap));
    const QPointF centre = door.center();
    painter.drawLine(centre - QPointF(side * 0.12, 0), centre + QPointF(side * 0.12, 0));
    painter.drawLine(centre - QPointF(0, side * 0.12), centre + QPointF(0, side * 0.12));
    return pixmap;
}

}  // namespace

std::shared_ptr<EmptyVaultItemController> EmptyVaultItemController::create(desktop::UrlOpener *urls) {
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
    view->layer().backgroundColor = QColor("#FFFFFF");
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
    imageView_->setPixmap(pictureNamed(content->picture));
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
