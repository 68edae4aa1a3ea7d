#include "Hearthcore/Desktop/Windows/AlertView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Hearthcore/Desktop/Style/Palette.h"

namespace hearthcore::desktop {

AlertView::AlertView(QWidget *parent)
    : QLView(parent),
      titleLabel_(new QLabel(this)),
      messageLabel_(new QLabel(this)),
      closeButton_(new QLButton(QLButtonStyle::transparentBordered, QStringLiteral("OK"), QIcon(), this)) {
    resize(kSize);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    auto *texts = new QVBoxLayout;
    QFont bold = titleLabel_->font();
    bold.setBold(true);
    titleLabel_->setFont(bold);
    messageLabel_->setWordWrap(true);
    texts->addWidget(titleLabel_);
    texts->addWidget(messageLabel_);
    row->addLayout(texts, 1);
    closeButton_->setFixedSize(64, 28);
    row->addWidget(closeButton_, 0, Qt::AlignVCenter);
    connect(closeButton_, &QAbstractButton::clicked, this, &AlertView::closeButtonPressed);
    originY_.onChange = [this](double) { place(); };
}

AlertView::~AlertView() = default;

void AlertView::updateLayer() {
    layer().backgroundColor = catalogueColor("QLErrorBackgroundColor").value_or(colorFromHex("#E5484D"));
    layer().cornerRadius = 0;
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    titleLabel_->setPalette(palette);
    messageLabel_->setPalette(palette);
}

AlertView *AlertView::show() {
    QWidget *window = QApplication::activeWindow();
    return window ? show(window) : nullptr;
}

AlertView *AlertView::show(QWidget *content) {
    if (!content) return nullptr;
    auto *banner = new AlertView(content);
    banner->closeButton_->setTitle(buttonTitle);
    banner->messageLabel_->setText(message);
    banner->titleLabel_->setText(title);
    banner->closeButton_->setTextColorOverride(QColor(Qt::white));
    banner->closeButton_->setTitle(buttonTitle);  // styles the title with the override
    banner->originX_ = (content->width() - banner->width()) * 0.5;
    banner->originY_.set(content->height());
    banner->place();
    banner->QWidget::show();
    AnimationGroup::run(
        [&](AnimationGroup::Context &) { banner->originY_.set(banner->originY_.value() - banner->height()); });
    return banner;
}

void AlertView::closeButtonPressed() {
    QPointer<AlertView> self(this);
    AnimationGroup::run([&](AnimationGroup::Context &) { originY_.set(originY_.value() + height()); },
                        [self] {
                            if (!self) return;
                            self->hide();
                            self->deleteLater();
                        });
}

void AlertView::place() {
    // y-up origin within the content: its top edge in the widget's y-down terms.
    if (!parentWidget()) return;
    const double top = parentWidget()->height() - originY_.presented() - height();
    move(static_cast<int>(originX_), static_cast<int>(top));
}

}  // namespace hearthcore::desktop
