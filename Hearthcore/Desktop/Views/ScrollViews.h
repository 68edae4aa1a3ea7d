// Scroll and split views: QLScrollView (scrollers that can be made invisible, wheel scrolling that can be
// switched off), UnscrollableScrollView (never scrolls itself and passes the wheel on to what encloses it) and
// QLSplitView (a light grey divider).
#pragma once

#include <QScrollArea>
#include <QSplitter>

namespace hearthcore::desktop {

class QLScrollView : public QScrollArea {
    Q_OBJECT

public:
    explicit QLScrollView(QWidget *parent = nullptr);

    // A hidden scroller keeps its place and still takes events; it is only invisible. Setting it reaches a
    // scroller only when the view has one at that moment (its policy is not "always off").
    bool isHorizontalScrollerHidden() const { return horizontalHidden_; }
    void setHorizontalScrollerHidden(bool hidden);
    bool isVerticalScrollerHidden() const { return verticalHidden_; }
    void setVerticalScrollerHidden(bool hidden);
    // When false, wheel events are dropped: the view neither scrolls nor passes them on.
    bool allowScrolling = true;

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    bool horizontalHidden_ = false;
    bool verticalHidden_ = false;
};

class UnscrollableScrollView : public QScrollArea {
    Q_OBJECT

public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent *event) override;
};

class QLSplitView : public QSplitter {
    Q_OBJECT

public:
    explicit QLSplitView(Qt::Orientation orientation = Qt::Horizontal, QWidget *parent = nullptr);
    static QColor dividerColor();

protected:
    QSplitterHandle *createHandle() override;
};

}  // namespace hearthcore::desktop
