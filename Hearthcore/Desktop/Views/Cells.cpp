#include "Hearthcore/Desktop/Views/Cells.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>

namespace hearthcore::desktop {

// --- check box

QLCheckBoxCell::QLCheckBoxCell() : QProxyStyle() {}

void QLCheckBoxCell::install(QCheckBox &checkBox) {
    // One cell for every check box; it follows the application's style.
    static QPointer<QLCheckBoxCell> shared;
    if (!shared) {
        shared = new QLCheckBoxCell;
        shared->setParent(qApp);
    }
    checkBox.setStyle(shared);
}

void QLCheckBoxCell::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                   const QWidget *widget) const {
    if (element == PE_IndicatorCheckBox) return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

// --- masked field

QLSecureTextFieldCell::QLSecureTextFieldCell(QLineEdit &field)
    : QObject(&field),
      field_(&field),
      echoMode_(field.echoMode()),
      hints_(field.inputMethodHints()),
      dragEnabled_(field.dragEnabled()),
      menuPolicy_(field.contextMenuPolicy()),
      styleSheet_(field.styleSheet()) {
    // A field going takes its cell with it; by then nothing needs giving back.
    connect(&field, &QObject::destroyed, this, [this] { field_ = nullptr; });
    field.setEchoMode(QLineEdit::Password);
    field.setDragEnabled(false);
    field.setContextMenuPolicy(Qt::PreventContextMenu);
    field.setInputMethodHints(hints_ | Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                              Qt::ImhNoAutoUppercase);
}

QLSecureTextFieldCell::~QLSecureTextFieldCell() {
    if (!field_) return;
    field_->setEchoMode(static_cast<QLineEdit::EchoMode>(echoMode_));
    field_->setInputMethodHints(hints_);
    field_->setDragEnabled(dragEnabled_);
    field_->setContextMenuPolicy(menuPolicy_);
    field_->setStyleSheet(styleSheet_);
}

void QLSecureTextFieldCell::setShowBorder(bool show) {
    showBorder_ = show;
    applyBorder();
}

void QLSecureTextFieldCell::setDrawsBackground(bool draws) {
    drawsBackground_ = draws;
    applyBorder();
}

void QLSecureTextFieldCell::applyBorder() {
    if (!field_) return;
    field_->setStyleSheet(showBorder_ ? QStringLiteral("QLineEdit { border: 1px solid #B0B0B0; }") : styleSheet_);
}

}  // namespace hearthcore::desktop
