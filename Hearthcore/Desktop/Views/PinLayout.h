// Edge pins: a layout that places each of its widgets by four constants against its container's edges, each
// with an identifier, so that screens can find a pin again and change its constant. The constants mean what
// they say: child.left = container.left + left, child.right = container.right + right, child.top =
// container.top + top and child.bottom = container.bottom + bottom (y down, as widgets are). A trailing pin
// is the other way round, as a slide from the trailing edge reads it: child.right = container.right − trailing,
// the child keeping its own width unless it also has a left pin (a larger constant moves it in, a negative one
// out past the edge).
#pragma once

#include <QLayout>
#include <QString>
#include <optional>
#include <vector>

namespace hearthcore::desktop {

enum class PinEdge { left, right, top, bottom, trailing };

struct EdgePin {
    QString identifier;
    PinEdge edge;
    double constant;
};

// Insets inward from each edge; uniform() gives all four the same.
struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    static EdgeInsets uniform(double inset) { return {inset, inset, inset, inset}; }
};

class PinLayout final : public QLayout {
public:
    explicit PinLayout(QWidget *container);
    ~PinLayout() override;

    // Adds the widget (a child of the container) with its four pins, replacing the pins it had.
    void pin(QWidget &child, const std::vector<EdgePin> &pins);
    std::vector<EdgePin> pins(const QWidget &child) const;
    std::optional<EdgePin> pin(const QWidget &child, PinEdge edge) const;
    std::optional<EdgePin> pin(const QString &identifier) const;
    // Changes a pin's constant and lays out again; false when there is no such pin.
    bool setConstant(const QString &identifier, double constant);
    // Takes the widget out with its pins (the widget stays a child).
    void unpin(const QWidget &child);

    // QLayout
    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override { return static_cast<int>(entries_.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    struct Entry {
        QLayoutItem *item;
        std::vector<EdgePin> pins;
    };
    std::vector<Entry> entries_;
};

// The container's pin layout, made when it has none; none when the container has a layout of another kind.
PinLayout *pinLayoutOf(QWidget &container);

// Pins the child inside the container, inset from each edge (left +left, right −right, top +top, bottom
// −bottom). The identifiers are the child's object name and "+left", "+right", "+top" or "+bottom". False
// when the container already has a layout of another kind.
bool snapAll(QWidget &child, QWidget &container, const EdgeInsets &insets = {});
bool snapAllToSuperview(QWidget &child);
// Makes the child the container's and pins it with the margin as the constant of all four edges.
bool addAndConstrainSubview(QWidget &container, QWidget &child, double margin = 0);
// Takes the child's pins away and deletes the child.
void removeSubview(QWidget &container, QWidget &child);

}  // namespace hearthcore::desktop
