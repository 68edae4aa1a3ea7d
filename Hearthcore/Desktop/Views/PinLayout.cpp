#include "Hearthcore/Desktop/Views/PinLayout.h"

#include <QWidget>
#include <QWidgetItem>
#include <cmath>
#include <optional>

namespace hearthcore::desktop {

PinLayout::PinLayout(QWidget *container) : QLayout(container) {
    setContentsMargins(0, 0, 0, 0);
}

PinLayout::~PinLayout() {
    for (auto &entry : entries_) delete entry.item;
}

void PinLayout::addItem(QLayoutItem *item) {
    entries_.push_back({item, {}});
}

QLayoutItem *PinLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? entries_[static_cast<std::size_t>(index)].item : nullptr;
}

QLayoutItem *PinLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem *item = entries_[static_cast<std::size_t>(index)].item;
    entries_.erase(entries_.begin() + index);
    return item;
}

void PinLayout::pin(QWidget &child, const std::vector<EdgePin> &pins) {
    for (auto &entry : entries_) {
        if (entry.item->widget() == &child) {
            entry.pins = pins;
            invalidate();
            return;
        }
    }
    addChildWidget(&child);
    entries_.push_back({new QWidgetItem(&child), pins});
    invalidate();
}

std::vector<EdgePin> PinLayout::pins(const QWidget &child) const {
    for (const auto &entry : entries_) {
        if (entry.item->widget() == &child) return entry.pins;
    }
    return {};
}

std::optional<EdgePin> PinLayout::pin(const QWidget &child, PinEdge edge) const {
    for (const auto &p : pins(child)) {
        if (p.edge == edge) return p;
    }
    return std::nullopt;
}

std::optional<EdgePin> PinLayout::pin(const QString &identifier) const {
    for (const auto &entry : entries_) {
        for (const auto &p : entry.pins) {
            if (p.identifier == identifier) return p;
        }
    }
    return std::nullopt;
}

bool PinLayout::setConstant(const QString &identifier, double constant) {
    for (auto &entry : entries_) {
        for (auto &p : entry.pins) {
            if (p.identifier == identifier) {
                p.constant = constant;
                invalidate();
                if (QWidget *container = parentWidget()) setGeometry(container->rect());
                return true;
            }
        }
    }
    return false;
}

void PinLayout::unpin(const QWidget &child) {
    for (int i = 0; i < count(); ++i) {
        if (entries_[static_cast<std::size_t>(i)].item->widget() == &child) {
            delete takeAt(i);
            invalidate();
            return;
        }
    }
}

QSize PinLayout::sizeHint() const {
    return minimumSize();
}

QSize PinLayout::minimumSize() const {
    QSize size(0, 0);
    for (const auto &entry : entries_) {
        // What the child needs plus its pins' insets.
        double left = 0, right = 0, top = 0, bottom = 0;
        for (const auto &p : entry.pins) {
            if (p.edge == PinEdge::left) left = p.constant;
            if (p.edge == PinEdge::right) right = -p.constant;
            if (p.edge == PinEdge::top) top = p.constant;
            if (p.edge == PinEdge::bottom) bottom = -p.constant;
        }
        const QSize need = entry.item->minimumSize();
        size = size.expandedTo(QSize(static_cast<int>(std::ceil(need.width() + left + right)),
                                     static_cast<int>(std::ceil(need.height() + top + bottom))));
    }
    return size;
}

void PinLayout::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    for (const auto &entry : entries_) {
        double left = rect.left(), right = rect.left() + rect.width(), top = rect.top(),
               bottom = rect.top() + rect.height();
        bool hasLeft = false;
        std::optional<double> trailing;
        for (const auto &p : entry.pins) {
            switch (p.edge) {
                case PinEdge::left:
                    left = rect.left() + p.constant;
                    hasLeft = true;
                    break;
                case PinEdge::right:
                    right = rect.left() + rect.width() + p.constant;
                    break;
                case PinEdge::top:
                    top = rect.top() + p.constant;
                    break;
                case PinEdge::bottom:
                    bottom = rect.top() + rect.height() + p.constant;
                    break;
                case PinEdge::trailing:
                    trailing = p.constant;
                    break;
            }
        }
        if (trailing) {
            right = rect.left() + rect.width() - *trailing;
            if (!hasLeft) left = right - entry.item->sizeHint().width();
        }
        entry.item->setGeometry(QRect(QPoint(static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top))),
                                      QSize(std::max(0, static_cast<int>(std::lround(right - left))),
                                            std::max(0, static_cast<int>(std::lround(bottom - top))))));
    }
}

PinLayout *pinLayoutOf(QWidget &container) {
    if (!container.layout()) return new PinLayout(&container);
    return dynamic_cast<PinLayout *>(container.layout());
}

namespace {
std::vector<EdgePin> edgePins(const QWidget &child, double left, double right, double top, double bottom) {
    const QString base = child.objectName();
    return {{base + "+left", PinEdge::left, left},
            {base + "+right", PinEdge::right, right},
            {base + "+top", PinEdge::top, top},
            {base + "+bottom", PinEdge::bottom, bottom}};
}
}  // namespace

bool snapAll(QWidget &child, QWidget &container, const EdgeInsets &insets) {
    PinLayout *layout = pinLayoutOf(container);
    if (!layout) return false;
    if (child.parentWidget() != &container) child.setParent(&container);
    layout->pin(child, edgePins(child, insets.left, -insets.right, insets.top, -insets.bottom));
    return true;
}

bool snapAllToSuperview(QWidget &child) {
    QWidget *container = child.parentWidget();
    return container && snapAll(child, *container);
}

bool addAndConstrainSubview(QWidget &container, QWidget &child, double margin) {
    PinLayout *layout = pinLayoutOf(container);
    if (!layout) return false;
    child.setParent(&container);
    layout->pin(child, edgePins(child, margin, margin, margin, margin));
    child.show();
    return true;
}

void removeSubview(QWidget &container, QWidget &child) {
    if (auto *layout = dynamic_cast<PinLayout *>(container.layout())) layout->unpin(child);
    delete &child;
}

}  // namespace hearthcore::desktop
