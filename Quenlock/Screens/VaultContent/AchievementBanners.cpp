#include "Quenlock/Screens/VaultContent/AchievementBanners.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Style/StyleSets.h"
#include "Hearthcore/Desktop/Views/PinLayout.h"
#include "Hearthcore/Screens/Common/Localized.h"
#include "Quenlock/Screens/VaultContent/BannerSlide.h"

namespace quenlock {

using hearthcore::desktop::LayoutConstraint;
using hearthcore::screens::localized;

std::shared_ptr<LayoutConstraint> bannerTrailingConstraint(const QWidget &banner, const QString &identifier) {
    const QWidget *superview = banner.parentWidget();
    if (!superview) return nullptr;
    for (const auto &constraint : hearthcore::desktop::constraintsOf(*superview)) {
        if (constraint->attribute() == LayoutConstraint::Attribute::pin && constraint->identifier() == identifier) {
            return constraint;
        }
    }
    return nullptr;
}

std::shared_ptr<LayoutConstraint> placeBanner(QWidget &banner, QWidget &superview, const QString &identifier) {
    using hearthcore::desktop::PinEdge;
    banner.setParent(&superview);
    auto *pins = hearthcore::desktop::pinLayoutOf(superview);
    if (!pins) return nullptr;
    pins->pin(banner, {{identifier, PinEdge::trailing, kBannerHiddenOffset},
                       {identifier + "+top", PinEdge::top, 0},
                       {identifier + "+bottom", PinEdge::bottom, 0}});
    auto trailing = LayoutConstraint::pin(identifier, kBannerHiddenOffset);
    hearthcore::desktop::installConstraint(superview, trailing);
    return trailing;
}

BannerView::BannerView(QString identifier, const QString &title, const QString &submitTitle, QWidget *parent)
    : ColoredView(parent), identifier_(std::move(identifier)) {
    setBackgroundColor(hearthcore::desktop::palette::qlBackgroundPrimaryColor());
    setCornerRadius(8);
    // Narrower than the hidden offset, so a hidden banner is wholly past the edge.
    setFixedWidth(kBannerWidth);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 8, 12);
    row->setSpacing(12);

    body_ = new QWidget(this);
    auto *column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    titleLabel_ = new QLabel(title, body_);
    titleLabel_->setObjectName("bannerTitleLabel");
    QFont bold = hearthcore::desktop::systemFont(13);
    bold.setBold(true);
    titleLabel_->setFont(bold);
    titleLabel_->setWordWrap(true);
    column->addWidget(titleLabel_);
    row->addWidget(body_, 1);

    submitButton_ =
        new hearthcore::desktop::QLButton(hearthcore::desktop::QLButtonStyle::primary, submitTitle, {}, this);
    submitButton_->setObjectName("bannerSubmitButton");
    buttonRow_ = new QHBoxLayout;
    buttonRow_->setSpacing(8);
    buttonRow_->addStretch(1);
    buttonRow_->addWidget(submitButton_);
    column->addLayout(buttonRow_);

    closeButton_ = new QPushButton(QStringLiteral("\u00D7"), this);
    closeButton_->setObjectName("bannerCloseButton");
    closeButton_->setAccessibleName(localized("Close"));
    closeButton_->setToolTip(localized("Close"));
    closeButton_->setFlat(true);
    closeButton_->setFixedSize(24, 24);
    row->addWidget(closeButton_, 0, Qt::AlignTop);

    connect(submitButton_, &QPushButton::clicked, this, [this] { submitButtonTapped(); });
    connect(closeButton_, &QPushButton::clicked, this, [this] { closeButtonTapped(); });
}

void BannerView::submitButtonTapped() {
    if (submitAction) submitAction();
}

void BannerView::closeButtonTapped() {
    auto constraint = trailingConstraint();
    if (!constraint) return;
    if (closing_) closing_->stop();
    closing_ = std::make_shared<hearthcore::desktop::ConstraintAnimation>(constraint, kBannerHiddenOffset);
    closing_->duration = kBannerSlideSeconds;
    QPointer<BannerView> self(this);
    closing_->start([self, constraint] {
        if (!self) return;
        collapseBannerConstraint(constraint, *self);
        // The animation is not released inside its own completion.
        auto done = std::move(self->closing_);
        hearthcore::Queue::main()->async([done] {});
        if (self->didCollapse) self->didCollapse();
    });
}

QLShareAchievementsBanner::QLShareAchievementsBanner(QWidget *parent)
    : BannerView(kShareBannerTrailingIdentifier, localized("Share your achievements with friends!"),
                 localized("View Achievements"), parent) {
    setObjectName("shareAchievementsBanner");
    setAccessibleName(localized("Achievements"));
    submitButton()->setAccessibleName(localized("View Achievements"));
    messageButton_ =
        new hearthcore::desktop::QLButton(hearthcore::desktop::QLButtonStyle::secondary, QString(), {}, this);
    messageButton_->setObjectName("bannerMessageButton");
    messageButton_->hide();
    buttonRow()->insertWidget(buttonRow()->count() - 1, messageButton_);
    connect(messageButton_, &QPushButton::clicked, this, [this] {
        if (messageAction) messageAction();
    });
}

void QLShareAchievementsBanner::setMessageButtonTitle(const std::optional<QString> &title) {
    if (!messageButton_) return;
    messageButton_->setText(title.value_or(QString()));
    messageButton_->setAccessibleName(title.value_or(QString()));
    messageButton_->setVisible(title.has_value());
}

QLInAppMessageBannerView::QLInAppMessageBannerView(QWidget *parent)
    : BannerView(kTipBannerTrailingIdentifier, localized("Tip: fill in a login in one step"), localized("Got It"),
                 parent) {
    setObjectName("tipBanner");
    setAccessibleName(localized("Tip"));
    descLabel_ =
        new QLabel(localized("Click a login's website in the list to open it and fill in your password."), body());
    descLabel_->setObjectName("bannerDescriptionLabel");
    descLabel_->setWordWrap(true);
    static_cast<QVBoxLayout *>(body()->layout())->insertWidget(1, descLabel_);
    submitButton()->setAccessibleName(localized("Got It"));
}

}  // namespace quenlock
