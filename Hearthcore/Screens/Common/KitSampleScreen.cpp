#include "Hearthcore/Screens/Common/KitSampleScreen.h"

#include <QVBoxLayout>
#include <cmath>

#include "Hearthcore/Desktop/Animation/Animation.h"

namespace hearthcore::screens {

using desktop::Animation;
using desktop::Curve;
using desktop::QLView;

namespace {

constexpr double kRingSize = 48.0;
constexpr double kRingLine = 4.0;

QPainterPath ringPath() {
    // Starts at the top and runs clockwise (y up: from 90 degrees downwards).
    QPainterPath path;
    const QRectF box(kRingLine / 2, kRingLine / 2, kRingSize - kRingLine, kRingSize - kRingLine);
    path.arcMoveTo(box, 90.0);
    path.arcTo(box, 90.0, -360.0);
    return path;
}

std::unique_ptr<QWidget> build(desktop::Outlets &outlets) {
    auto root = std::make_unique<QLView>();
    root->setObjectName("kitSampleRoot");
    auto *card = new QLView(root.get());
    card->setObjectName("card");
    card->layer().cornerRadius = 10.0;
    card->layer().borderWidth = 1.0;
    card->layer().shadowOpacity = 0.3;
    card->layer().shadowRadius = 4.0;

    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    auto *title = new QLabel(QStringLiteral("Interface kit"), card);
    title->setObjectName("titleLabel");
    auto *ring = new QLView(card);
    ring->setObjectName("ring");
    ring->setFixedSize(static_cast<int>(kRingSize), static_cast<int>(kRingSize));
    auto stroke = std::make_shared<desktop::Layer>();
    stroke->name = "stroke";
    stroke->setFrame(QRectF(0, 0, kRingSize, kRingSize));
    stroke->path = ringPath();
    stroke->lineWidth = kRingLine;
    stroke->strokeEnd = 0.0;
    ring->layer().addSublayer(stroke);
    auto *button = new QPushButton(QStringLiteral("Help"), card);
    button->setObjectName("actionButton");
    layout->addWidget(title);
    layout->addWidget(ring, 0, Qt::AlignHCenter);
    layout->addWidget(button);

    auto *outer = new QVBoxLayout(root.get());
    outer->setContentsMargins(20, 20, 20, 20);
    outer->addWidget(card);

    outlets.connect("card", card);
    outlets.connect("ring", ring);
    outlets.connect("titleLabel", title);
    outlets.connect("actionButton", button);
    return root;
}

}  // namespace

void KitSampleScreen::registerIn(desktop::ScreenFactory &factory) {
    factory.add(kName, kIdentifier,
                {desktop::outlet<QLView>("card"), desktop::outlet<QLView>("ring"),
                 desktop::outlet<QLabel>("titleLabel"), desktop::outlet<QPushButton>("actionButton")},
                build);
}

std::unique_ptr<KitSampleScreen> KitSampleScreen::make(const desktop::ScreenFactory &factory, desktop::UrlOpener &urls,
                                                       std::string helpUrl) {
    desktop::BuiltScreen built = factory.build(kName, kIdentifier);
    if (!built) return nullptr;
    std::unique_ptr<KitSampleScreen> screen(new KitSampleScreen(std::move(built)));
    QObject::connect(screen->actionButton(), &QPushButton::clicked, screen->actionButton(),
                     [&urls, helpUrl = std::move(helpUrl)] { urls.open(helpUrl); });
    screen->setDarkMode(false);
    return screen;
}

void KitSampleScreen::setDarkMode(bool dark) {
    const QColor background = dark ? QColor(0x1e, 0x1f, 0x22) : QColor(0xf4, 0xf5, 0xf7);
    const QColor cardColor = dark ? QColor(0x2b, 0x2d, 0x31) : QColor(Qt::white);
    const QColor line = dark ? QColor(0x4a, 0x4d, 0x52) : QColor(0xd6, 0xd8, 0xdc);
    const QColor text = dark ? QColor(0xee, 0xee, 0xee) : QColor(0x22, 0x22, 0x22);
    static_cast<QLView *>(view())->layer().backgroundColor = background;
    card()->layer().backgroundColor = cardColor;
    card()->layer().borderColor = line;
    ring()->layer().sublayers().front()->strokeColor = dark ? QColor(0x5a, 0xa9, 0xff) : QColor(0x1f, 0x6f, 0xd1);
    QPalette palette = titleLabel()->palette();
    palette.setColor(QPalette::WindowText, text);
    titleLabel()->setPalette(palette);
    view()->update();
}

void KitSampleScreen::showProgress() {
    auto &stroke = *ring()->layer().sublayers().front();
    stroke.add(Animation::basic("strokeEnd", 0.0, 1.0, kProgressDuration, Curve::easeInEaseOut()).holdingEnd(),
               kProgressKey);
}

}  // namespace hearthcore::screens
