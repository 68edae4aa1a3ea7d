#include "Hearthcore/Desktop/Animation/WidgetAlpha.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "Hearthcore/Desktop/Animation/Transaction.h"

namespace hearthcore::desktop {

namespace {

// The alpha of one widget, a child object of it, so it goes with the widget.
class AlphaHolder final : public QObject {
public:
    explicit AlphaHolder(QWidget &widget) : QObject(&widget), number(1.0) {
        setObjectName("WidgetAlpha");
        QPointer<QWidget> target(&widget);
        number.onChange = [this, target](double presented) {
            if (!target) return;
            if (!effect) {
                if (presented >= 1.0) return;
                effect = new QGraphicsOpacityEffect(target);
                target->setGraphicsEffect(effect);
            }
            effect->setOpacity(presented);
            // Fully shown, the widget draws as it is: an effect left on would draw it (and every faded widget
            // inside it) through an offscreen picture of its own.
            effect->setEnabled(presented < 1.0);
        };
    }
    AnimatedNumber number;
    QPointer<QGraphicsOpacityEffect> effect;
};

AlphaHolder *holderOf(const QWidget &widget) {
    return widget.findChild<AlphaHolder *>("WidgetAlpha", Qt::FindDirectChildrenOnly);
}

}  // namespace

double alpha(const QWidget &widget) {
    const auto *holder = holderOf(widget);
    return holder ? holder->number.value() : 1.0;
}

double presentedAlpha(const QWidget &widget) {
    const auto *holder = holderOf(widget);
    return holder ? holder->number.presented() : 1.0;
}

void setAlpha(QWidget &widget, double value) {
    auto *holder = holderOf(widget);
    if (!holder) holder = new AlphaHolder(widget);
    holder->number.set(value);
}

}  // namespace hearthcore::desktop
