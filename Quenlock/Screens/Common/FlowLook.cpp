#include "Quenlock/Screens/Common/FlowLook.h"

#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QSvgRenderer>
#include <memory>

#include "Core/Foundation/Disposable.h"
#include "Desktop/Constants.h"

namespace quenlock {

namespace {

void applyErrorColor(QLabel &label) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, errorLineColor(hearthcore::desktop::isDarkMode()));
    label.setPalette(palette);
}

// Follows the appearance for one label, as a child object of it, so it goes with the label.
class ErrorLineAppearance final : public QObject {
public:
    explicit ErrorLineAppearance(QLabel &label) : QObject(&label), token_(std::make_shared<int>(0)) {
        setObjectName("errorLineAppearance");
        QPointer<QLabel> target(&label);
        subscription_ =
            hearthcore::desktop::systemAppearanceChanged().addHandler(token_, [target](int &, const bool &) {
                if (target) applyErrorColor(*target);
            });
    }
    ~ErrorLineAppearance() override {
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
    if (!label.findChild<ErrorLineAppearance *>("errorLineAppearance", Qt::FindDirectChildrenOnly))
        new ErrorLineAppearance(label);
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

}  // namespace quenlock
