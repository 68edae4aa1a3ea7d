// Small views the app's screens place:
// - WhiteShadowView: a white panel with rounded corners and a light grey hairline border;
// - HighlightTableCellView: a row of the import review list, filled with a light blue while selected (unless
//   its selection is not to be drawn at all);
// - FlippedContentView: a container whose layers are laid out from the top left.
// Main thread only.
#pragma once

#include <QColor>
#include <QWidget>

#include "Hearthcore/Desktop/Views/ViewAdditions.h"

namespace quenlock {

class WhiteShadowView : public QWidget {
public:
    static constexpr double kCornerRadius = 4.0;
    static QColor borderColor() { return QColor::fromRgbF(227.0 / 255.0, 227.0 / 255.0, 227.0 / 255.0, 1.0); }

    explicit WhiteShadowView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

class HighlightTableCellView : public QWidget {
public:
    enum class SelectionHighlightStyle { none, regular };

    explicit HighlightTableCellView(QWidget *parent = nullptr);

    SelectionHighlightStyle selectionHighlightStyle() const { return style_; }
    void setSelectionHighlightStyle(SelectionHighlightStyle style);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    // What the selection is drawn with now; invalid while none is drawn.
    QColor selectionFill() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SelectionHighlightStyle style_ = SelectionHighlightStyle::regular;
    bool selected_ = false;
};

using FlippedContentView = hearthcore::desktop::QLFlippedView;

}  // namespace quenlock
