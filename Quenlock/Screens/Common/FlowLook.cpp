#include "Quenlock/Screens/Common/FlowLook.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QSvgRenderer>
#include <memory>

#include "Hearthcore/Core/Foundation/Disposable.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"

namespace quenlock {

namespace {

void applyErrorColor(QLabel &label) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, errorLineColor(hearthcore::desktop::isDarkMode()));
    label.setPalette(palette);
}

void applyWindowColors(QWidget &root) {
    const bool dark = hearthcore::desktop::isDarkMode();
    QPalette palette = root.palette();
    const QColor background = dark ? QColor("#1E1E1E") : QColor("#F0F0F0");
    const QColor text = dark ? QColor("#ECECEC") : QColor("#1D1D1F");
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, dark ? QColor("#2B2B2B") : QColor("#FFFFFF"));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::PlaceholderText, dark ? QColor("#9A9A9A") : QColor("#6E6E73"));
    root.setPalette(palette);
    root.setAutoFillBackground(true);
}

// Follows the appearance for one widget, as a child object of it, so it goes with the widget.
class AppearanceFollower final : public QObject {
public:
    AppearanceFollower(QWidget &widget, const char *name, void (*apply)(QWidget &))
        : QObject(&widget), token_(std::make_shared<int>(0)) {
        setObjectName(name);
        QPointer<QWidget> target(&widget);
        subscription_ =
            hearthcore::desktop::systemAppearanceChanged().addHandler(token_, [target, apply](int &, const bool &) {
                if (target) apply(*target);
            });
    }
    ~AppearanceFollower() override {
        if (subscription_) subscription_->dispose();
    }

private:
    std::shared_ptr<int> token_;
    std::shared_ptr<hearthcore::Disposable> subscription_;
};

}  // namespace

QColor errorLineColor(bool dark) {
    return dark ? QColor("#FF7B72") : QColor("#C0392B");
}

void styleErrorLine(QLabel &label) {
    label.setWordWrap(true);
    applyErrorColor(label);
    if (!label.findChild<AppearanceFollower *>("errorLineAppearance", Qt::FindDirectChildrenOnly))
        new AppearanceFollower(label, "errorLineAppearance",
                               [](QWidget &widget) { applyErrorColor(static_cast<QLabel &>(widget)); });
}

void followAppearance(QWidget &root) {
    applyWindowColors(root);
    if (!root.findChild<AppearanceFollower *>("windowAppearance", Qt::FindDirectChildrenOnly))
        new AppearanceFollower(root, "windowAppearance", applyWindowColors);
}

CentredColumn centredColumn(hearthcore::desktop::QLView &root, int width) {
    auto *content = new hearthcore::desktop::QLView(&root);
    content->setObjectName("content");
    auto *rootLayout = new QVBoxLayout(&root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->addWidget(content);

    auto *outer = new QHBoxLayout(content);
    auto *column = new QWidget(content);
    column->setObjectName("column");
    column->setFixedWidth(width);
    outer->addStretch();
    outer->addWidget(column);
    outer->addStretch();
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 16, 0, 16);
    layout->setSpacing(0);
    layout->addStretch();
    return {content, column, layout};
}

QImage svgImage(const QByteArray &svg, QSize size, qreal devicePixelRatio) {
    QSvgRenderer renderer(svg);
    if (!renderer.isValid() || size.isEmpty()) return {};
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    image.setDevicePixelRatio(ratio);
    return image;
}

std::unique_ptr<hearthcore::desktop::QLView> flowScreenRoot(const char *name, QSize size, int columnWidth,
                                                            CentredColumn &frame) {
    auto root = std::make_unique<hearthcore::desktop::QLView>();
    root->setObjectName(name);
    followAppearance(*root);
    root->resize(size);
    frame = centredColumn(*root, columnWidth);
    return root;
}

QLabel *flowHeading(const QString &text, QWidget *parent, QVBoxLayout *layout, qreal scale) {
    auto *label = new QLabel(text, parent);
    label->setObjectName("title");
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(true);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    layout->addSpacing(8);
    return label;
}

QLabel *flowParagraph(const QString &text, const char *name, QWidget *parent, QVBoxLayout *layout) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    layout->addWidget(label);
    return label;
}

hearthcore::desktop::QLButton *flowButton(hearthcore::desktop::QLButtonStyle style, const QString &title,
                                          const char *name, QWidget *parent, QLayout *layout) {
    auto *b = new hearthcore::desktop::QLButton(style, title, {}, parent);
    b->setObjectName(name);
    b->setAutoDefault(true);
    layout->addWidget(b);
    return b;
}

}  // namespace quenlock
