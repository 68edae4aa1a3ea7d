#include "Quenlock/Screens/Common/SettingsControls.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "Hearthcore/Core/Catalogue/ServiceLookup.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Storage/UserSettingsServiceImpl.h"
#include "Hearthcore/Desktop/Animation/WidgetAlpha.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Quenlock/Screens/Common/FlowLook.h"

namespace quenlock {

using hearthcore::PropertyList;

namespace {

void useSettingsTextColor(QWidget &widget) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, hearthcore::desktop::palette::qlSettingsLabelFontColor());
    widget.setPalette(palette);
}

constexpr int kCheckedImageSize = 16;

}  // namespace

// ---- the label

SettingsLabel::SettingsLabel(QWidget *parent) : QLabel(parent) {
    useSettingsTextColor(*this);
}

SettingsLabel::SettingsLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {
    useSettingsTextColor(*this);
}

void SettingsLabel::setAlpha(float alpha) {
    alpha_ = alpha;
    if (alpha != 1.0F) layerBacked_ = true;
    if (layerBacked_) hearthcore::desktop::setAlpha(*this, alpha);
}

// ---- the button

SettingsButton::SettingsButton(QWidget *parent) : QPushButton(parent) {
    connect(this, &QPushButton::pressed, this, [this] { highlight(true); });
    connect(this, &QPushButton::released, this, [this] { highlight(false); });
}

SettingsButton::SettingsButton(const QString &title, QWidget *parent) : SettingsButton(parent) {
    setText(title);
}

void SettingsButton::setHighlightedView(QWidget *view) {
    highlightedView_ = view;
    if (view) view->setVisible(isDown());
}

void SettingsButton::highlight(bool pressed) {
    if (highlightedView_) highlightedView_->setVisible(pressed);
}

// ---- the check box

SettingsCheckboxDelegate::~SettingsCheckboxDelegate() = default;

SettingsCheckbox::SettingsCheckbox(QWidget *parent) : QCheckBox(parent) {
    setUp();
}

SettingsCheckbox::SettingsCheckbox(const QString &title, QWidget *parent) : QCheckBox(title, parent) {
    setUp();
}

void SettingsCheckbox::setUp() {
    setChecked(false);
    useSettingsTextColor(*this);
    checkedImage_ = defaultCheckedImage(kCheckedImageSize, 1.0);
}

std::shared_ptr<hearthcore::UserSettingsService> SettingsCheckbox::service() {
    if (!userSettingsService_) {
        userSettingsService_ = hearthcore::service<hearthcore::UserSettingsService>();
        if (!userSettingsService_) QL_LOG_ERROR("the settings check box finds no user-settings service");
    }
    return userSettingsService_;
}

void SettingsCheckbox::showValue(const PropertyList &value) {
    const bool *flag = value.get<bool>();
    setChecked(flag && *flag);
    if (auto delegate = delegate_.lock()) {
        if (delegate->lockAfterIdleCheckbox() == this) delegate->loadTimeout(true);
    }
}

void SettingsCheckbox::loadState() {
    if (!option_) return;
    setEnabled(false);
    auto settings = service();
    if (!settings) return;
    const hearthcore::UserDefaultKey key = *option_;
    QPointer<SettingsCheckbox> self(this);
    settings->getValue(key).onComplete(
        hearthcore::ExecutionContext(hearthcore::Queue::main()),
        [self, key](const hearthcore::Result<PropertyList> &read) {
            if (!self) return;
            self->setEnabled(true);
            if (read.isSuccess()) {
                self->showValue(read.value());
                return;
            }
            // A box left disabled could never be changed again: it shows the setting's default instead, and the
            // next click writes the setting.
            QL_LOG_INFO("the setting {} could not be read: {}", hearthcore::rawValue(key),
                        read.error().toDescriptiveString().value_or(read.error().name()));
            self->showValue(hearthcore::UserSettingsServiceImpl::defaultValue(key).value_or(PropertyList(false)));
        });
}

void SettingsCheckbox::saveState() {
    if (!option_) return;
    setEnabled(false);
    auto settings = service();
    if (!settings) {
        setEnabled(true);
        setChecked(!isChecked());
        return;
    }
    QPointer<SettingsCheckbox> self(this);
    settings->setValue(PropertyList(isChecked()), *option_)
        .onComplete(hearthcore::ExecutionContext(hearthcore::Queue::main()),
                    [self](const hearthcore::Result<hearthcore::Unit> &written) {
                        if (!self) return;
                        self->setEnabled(true);
                        if (written.hasError()) self->setChecked(!self->isChecked());
                    });
}

void SettingsCheckbox::paintEvent(QPaintEvent *event) {
    if (!isChecked() || checkedImage_.isNull()) {
        QCheckBox::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    QStyleOptionButton label = option;
    label.rect = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
    painter.drawControl(QStyle::CE_CheckBoxLabel, label);
    const QRect indicator = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    const qreal ratio = devicePixelRatioF();
    if (checkedImage_.size() != indicator.size() * ratio) checkedImage_ = defaultCheckedImage(indicator.width(), ratio);
    if (!isEnabled()) painter.setOpacity(0.5);
    painter.drawImage(QRectF(indicator), checkedImage_);
    painter.setOpacity(1.0);
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        focus.rect = style()->subElementRect(QStyle::SE_CheckBoxFocusRect, &option, this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

QImage defaultCheckedImage(int size, qreal devicePixelRatio) {
    const QString accent =
        hearthcore::desktop::catalogueColor("QLFocusRingFocusedColor").value_or(QColor("#50BBFF")).name();
    const QByteArray svg =
        QStringLiteral(
            R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><rect x="0.5" y="0.5" width="15" height="15" )"
            R"(rx="3.5" fill="%1"/><path d="M4 8.4l2.6 2.6L12.2 5.2" fill="none" stroke="#FFFFFF" stroke-width="2" )"
            R"(stroke-linecap="round" stroke-linejoin="round"/></svg>)")
            .arg(accent)
            .toUtf8();
    return svgImage(svg, QSize(size, size), devicePixelRatio);
}

}  // namespace quenlock
