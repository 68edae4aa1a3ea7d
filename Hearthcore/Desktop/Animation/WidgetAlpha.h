// The alpha of any widget (a label, a button): a number that animates when changed inside an AnimationGroup,
// shown through an opacity effect. A widget whose alpha was never set has alpha 1.
#pragma once

class QWidget;

namespace hearthcore::desktop {

double alpha(const QWidget &widget);
// What is shown now (the animation's value while it runs).
double presentedAlpha(const QWidget &widget);
void setAlpha(QWidget &widget, double value);

}  // namespace hearthcore::desktop
