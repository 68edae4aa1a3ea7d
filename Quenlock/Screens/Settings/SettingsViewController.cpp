#include "Quenlock/Screens/Settings/SettingsViewController.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Desktop/Animation/Curve.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Quenlock/Screens/Common/FlowLook.h"
#include "Quenlock/Screens/Settings/SettingsIcons.h"

namespace quenlock {

using hearthcore::desktop::QLView;

namespace {

constexpr int kIconSize = 24;
constexpr int kTabWidth = 84;
constexpr double kCornerRadius = 4;

}  // namespace

SettingsTabButtonViewDelegate::~SettingsTabButtonViewDelegate() = default;

// ---- the tab button

SettingsTabButtonView::SettingsTabButtonView(QWidget *parent) : ColoredView(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setMinimumWidth(kTabWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 6);
    layout->setSpacing(3);
    auto *icons = new QWidget(this);
    icons->setFixedSize(kIconSize, kIconSize);
    imageView_ = new hearthcore::desktop::ImageView(icons);
    imageView_->setGeometry(0, 0, kIconSize, kIconSize);
    highlightedImageView_ = new hearthcore::desktop::ImageView(icons);
    highlightedImageView_->setGeometry(0, 0, kIconSize, kIconSize);
    highlightedImageView_->hide();
    layout->addWidget(icons, 0, Qt::AlignHCenter);
    titleLabel_ = new QLabel(this);
    titleLabel_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(titleLabel_);
    setAccessibleDescription(QString());
}

void SettingsTabButtonView::setup(SettingsTabType type, const QString &title, const char *imageName) {
    type_ = type;
    imageName_ = imageName;
    titleLabel_->setText(title);
    setAccessibleName(title);
    setObjectName(QStringLiteral("tab-") + QString::fromLatin1(imageName));
    flipView = false;
    drawIcons();
}

void SettingsTabButtonView::drawIcons() {
    if (!imageName_) return;
    const QImage icon = settingsTabIcon(imageName_, kIconSize, devicePixelRatioF(),
                                        hearthcore::desktop::palette::qlSettingsLabelFontColor());
    imageView_->setImage(icon);
    if (!icon.isNull()) highlightedImageView_->setImage(highlightedTabIcon(icon));
}

void SettingsTabButtonView::setSelected(bool selected) {
    selected_ = selected;
    imageView_->setVisible(!selected);
    highlightedImageView_->setVisible(selected);
    QFont font = titleLabel_->font();
    font.setBold(selected);
    titleLabel_->setFont(font);
    update();
    if (selected && type_ && delegate_) delegate_->settingsTabButtonView(*this, *type_);
}

void SettingsTabButtonView::mouseReleaseEvent(QMouseEvent *event) {
    ColoredView::mouseReleaseEvent(event);
    if (rect().contains(event->position().toPoint())) pressed();
}

void SettingsTabButtonView::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        pressed();
        return;
    }
    ColoredView::keyPressEvent(event);
}

void SettingsTabButtonView::paintEvent(QPaintEvent *event) {
    ColoredView::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (selected_) {
        // Rounded on the top edge, square at the bottom where the tab meets the line.
        const QRectF r = rect();
        QPainterPath path;
        path.moveTo(r.left(), r.bottom() + 1);
        path.lineTo(r.left(), r.top() + kCornerRadius);
        path.quadTo(r.left(), r.top(), r.left() + kCornerRadius, r.top());
        path.lineTo(r.right() + 1 - kCornerRadius, r.top());
        path.quadTo(r.right() + 1, r.top(), r.right() + 1, r.top() + kCornerRadius);
        path.lineTo(r.right() + 1, r.bottom() + 1);
        path.closeSubpath();
        painter.fillPath(path, hearthcore::desktop::palette::qlSettingsSelectedTabBackgroundColor());
    }
    if (hasFocus()) {
        QPen pen(hearthcore::desktop::catalogueColor("QLFocusRingFocusedColor").value_or(QColor("#50BBFF")), 2);
        painter.setPen(pen);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kCornerRadius, kCornerRadius);
    }
}

void SettingsTabButtonView::changeEvent(QEvent *event) {
    ColoredView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) drawIcons();
}

// ---- the window's content

SettingsViewController::SettingsViewController(PaneMaker makePane) : makePane_(std::move(makePane)) {
    containerHeight_.onChange = [this](double presented) {
        if (!tabContainerView_) return;
        tabContainerView_->setFixedHeight(static_cast<int>(presented + 0.5));
        fitWindow();
    };
}

SettingsViewController::~SettingsViewController() {
    lifetime_.end();
    containerHeight_.onChange = nullptr;
}

std::unique_ptr<QLView> SettingsViewController::loadView() {
    auto root = std::make_unique<QLView>();
    root->setObjectName("settings");
    root->setAccessibleName(QStringLiteral("Settings"));
    followAppearance(*root);
    auto *layout = new QVBoxLayout(root.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    tabBarView_ = new QWidget(root.get());
    tabBarView_->setObjectName("tabBar");
    tabBarView_->setFixedWidth(kWidth);
    tabBarView_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    tabBarStackView_ = new QHBoxLayout(tabBarView_);
    tabBarStackView_->setContentsMargins(12, 10, 12, 0);
    tabBarStackView_->setSpacing(4);
    tabBarStackView_->addStretch();
    layout->addWidget(tabBarView_);
    dividerView_ = new QWidget(root.get());
    dividerView_->setObjectName("divider");
    dividerView_->setFixedHeight(1);
    dividerView_->setAutoFillBackground(true);
    QPalette line = dividerView_->palette();
    line.setColor(QPalette::Window, hearthcore::desktop::palette::qlSettingsSelectedTabBackgroundColor());
    dividerView_->setPalette(line);
    layout->addWidget(dividerView_);
    tabContainerView_ = new QWidget(root.get());
    tabContainerView_->setObjectName("tabContainer");
    tabContainerView_->setFixedWidth(kWidth);
    tabContainerView_->setFixedHeight(0);
    auto *container = new QVBoxLayout(tabContainerView_);
    container->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabContainerView_);
    layout->addStretch();
    // Where the panes not shown wait, loaded, inside the window.
    shelfView_ = new QWidget(root.get());
    shelfView_->setObjectName("panesNotShown");
    shelfView_->hide();
    setContentView(root.get());
    root->installEventFilter(this);
    return root;
}

bool SettingsViewController::eventFilter(QObject *watched, QEvent *event) {
    // Shown in its window: the window takes the content's size.
    if (watched == viewIfLoaded() && event->type() == QEvent::Show) fitWindow();
    return ViewController::eventFilter(watched, event);
}

void SettingsViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    buildTabs();
    selectFirstTab();
    fitWindow();
}

void SettingsViewController::fitWindow() {
    QWidget *root = viewIfLoaded();
    if (!root || fitting_) return;
    fitting_ = true;
    const QSize wanted(kWidth, root->layout()->sizeHint().height());
    QWidget *window = root->window();
    if (window != root) {
        // The window follows its content's height; it is not resizable by the user.
        window->setFixedSize(wanted + (window->size() - root->size()));
    }
    root->resize(wanted);
    fitting_ = false;
}

void SettingsViewController::buildTabs() {
    for (const SettingsTab &tab : settingsTabs()) {
        auto pane = makePane_ ? makePane_(tab.type) : nullptr;
        if (!pane) {
            QL_LOG_ERROR("the settings tab {} has no pane", static_cast<int>(tab.type));
            continue;
        }
        auto *button = new SettingsTabButtonView(tabBarView_);
        button->setup(tab.type, tab.title, tab.imageName);
        button->setDelegate(this);
        tabBarStackView_->insertWidget(tabBarStackView_->count() - 1, button);
        if (!tabButtonViews_.empty()) QWidget::setTabOrder(tabButtonViews_.back(), button);
        tabButtonViews_.emplace_back(button);
        QWidget *paneView = pane->view();
        paneView->setParent(shelfView_);
        paneView->setFixedWidth(kWidth);
        tabViewControllers_[tab.type] = std::move(pane);
    }
}

void SettingsViewController::selectFirstTab() {
    if (tabButtonViews_.empty() || !tabButtonViews_.front()) return;
    tabButtonViews_.front()->setSelected(true);
}

std::shared_ptr<hearthcore::desktop::ViewController> SettingsViewController::pane(SettingsTabType type) const {
    const auto found = tabViewControllers_.find(type);
    return found == tabViewControllers_.end() ? nullptr : found->second;
}

void SettingsViewController::insertPane(QWidget *paneView) {
    if (!tabContainerView_ || !paneView) return;
    paneView->setParent(tabContainerView_);
    tabContainerView_->layout()->addWidget(paneView);
    paneView->show();
}

void SettingsViewController::settingsTabButtonView(SettingsTabButtonView &button, SettingsTabType type) {
    if (selectedTabType_ == type) return;
    selectedTabType_ = type;
    for (const auto &other : tabButtonViews_) {
        if (other && other.data() != &button && other->isSelected()) other->setSelected(false);
    }
    auto pane = this->pane(type);
    if (!pane || !tabContainerView_) return;
    bool wasEmpty = true;
    for (auto &[otherType, other] : tabViewControllers_) {
        QWidget *view = other->viewIfLoaded();
        if (view && view->parentWidget() == tabContainerView_) {
            wasEmpty = false;
            tabContainerView_->layout()->removeWidget(view);
            view->hide();
            view->setParent(shelfView_);
        }
    }
    QWidget *paneView = pane->view();
    const double height = paneView->sizeHint().height();
    ++switchRun_;
    if (wasEmpty) {
        containerHeight_.set(height);
        tabContainerView_->setFixedHeight(static_cast<int>(height + 0.5));
        insertPane(paneView);
        fitWindow();
        return;
    }
    std::weak_ptr<bool> alive = lifetime_.token();
    QPointer<QWidget> shown = paneView;
    const int run = switchRun_;
    hearthcore::desktop::AnimationGroup::run(
        kSwitchDuration, hearthcore::desktop::Curve::easeInEaseOut(), [this, height] { containerHeight_.set(height); },
        [this, alive, shown, run] {
            // A later switch owns the container now.
            if (alive.expired() || run != switchRun_ || !shown) return;
            insertPane(shown);
        });
}

}  // namespace quenlock
