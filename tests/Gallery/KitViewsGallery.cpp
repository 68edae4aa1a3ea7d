// The kit's base and decorative views, gradients and the frosted tint, the frosted view over content in light
// and dark, the header row, letter tiles, frame sequences part way and at their end, a container transition
// half way and done, and the note's warnings.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "Hearthcore/Desktop/Animation/ConstraintAnimation.h"
#include "Hearthcore/Desktop/Animation/FrameAnimation.h"
#include "Hearthcore/Desktop/Animation/ViewAnimations.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/Views/BaseViews.h"
#include "Hearthcore/Desktop/Views/Layer.h"
#include "tests/Gallery/Gallery.h"

namespace hearthcore::gallery {
namespace {

using namespace desktop;

// A board in the window's background the samples sit on; it owns them and whatever keeps them moving.
struct Board {
    std::shared_ptr<ColoredView> view = std::make_shared<ColoredView>();
    std::vector<std::shared_ptr<void>> keep;
    Board() { view->setBackgroundColor(palette::qlBackgroundPrimaryColor()); }
    GalleryShot shot() {
        auto owner = std::make_shared<Board>(*this);
        return GalleryShot{view.get(), owner};
    }
};

GalleryShot decorative(GalleryStage &) {
    Board board;
    auto *grid = new QGridLayout(board.view.get());
    auto *styled = new StyledView;
    styled->setCornerRadius(8);
    styled->setBorderWidth(2);
    styled->setBorderColor(colorFromHex("#3F51B5"));
    styled->setBackgroundColor(colorFromHex("#E8EAF6"));
    styled->setShadowColor(QColor(Qt::black));
    styled->setShadowOpacity(0.3);
    styled->setShadowRadius(3);
    styled->setShadowOffset({0, -2});
    grid->addWidget(styled, 0, 0);
    auto *coloured = new ColoredView;
    coloured->setBackgroundColor(colorFromHex("#FF9800"));
    coloured->setCornerRadius(12);
    grid->addWidget(coloured, 0, 1);
    auto *bordered = new BorderedImageView;
    bordered->setImagePath(QString("success_checkmark_20"));
    grid->addWidget(bordered, 0, 2);
    auto *separator = new HorizontalSeparator;
    separator->width = 2;
    grid->addWidget(separator, 1, 0, 1, 3);
    auto *triangle = new TriangleView;
    triangle->shapeSize = {40, 20};
    triangle->shapeColor = colorFromHex("#009688");
    triangle->strokeColor = colorFromHex("#004D40");
    triangle->strokeWidth = 1;
    grid->addWidget(triangle, 2, 0);
    auto *slotImage = new FaviconItemImageView;
    slotImage->setIcon(FaviconItemImageView::Icon(*ImageCatalogue::shared().image("puff_of_smoke01")));
    grid->addWidget(slotImage, 2, 1);
    auto *slotTile = new FaviconItemImageView;
    auto *tile = new FaviconPlaceholder;
    tile->seed = "example.com";
    tile->setLetter(QString("E"));
    slotTile->setIcon(FaviconItemImageView::Icon(tile));
    grid->addWidget(slotTile, 2, 2);
    for (QWidget *view :
         {static_cast<QWidget *>(styled), static_cast<QWidget *>(coloured), static_cast<QWidget *>(bordered),
          static_cast<QWidget *>(triangle), static_cast<QWidget *>(slotImage), static_cast<QWidget *>(slotTile)}) {
        view->setFixedSize(64, 48);
    }
    separator->setFixedHeight(8);
    return board.shot();
}

GalleryShot gradients(GalleryStage &stage) {
    Board board;
    auto *grid = new QGridLayout(board.view.get());
    const QLGradientView::GradientDirection directions[] = {QLGradientView::GradientDirection::vertical,
                                                            QLGradientView::GradientDirection::horizontal,
                                                            QLGradientView::GradientDirection::diagonal};
    int column = 0;
    for (auto direction : directions) {
        auto *view = new QLGradientView;
        view->colorA = colorFromHex("#50BBFF");
        view->colorB = colorFromHex("#3F51B5");
        view->setGradientDirection(direction);
        view->setCornerRadius(6);
        grid->addWidget(view, 0, column++);
    }
    auto *edit = new GradientView;
    edit->colorA = colorFromHex("#FFFFFF");
    edit->colorB = colorFromHex("#000000");
    edit->alternateColorA = colorFromHex("#FFC107");
    edit->alternateColorB = colorFromHex("#FF5722");
    edit->setEditMode(true);
    grid->addWidget(edit, 1, 0);
    stage.fakes.windows.setApplicationActive(true);
    grid->addWidget(new FrostedView(&stage.fakes.windows), 1, 1);
    grid->addWidget(new FrostedView(&stage.fakes.windows), 1, 2);
    for (int i = 0; i < grid->count(); ++i) grid->itemAt(i)->widget()->setFixedSize(88, 80);
    return board.shot();
}

void inactiveFrost(GalleryStage &, GalleryShot &shot) {
    // The right-hand backdrop as an inactive application shows it.
    const auto frosted = shot.view->findChildren<FrostedView *>();
    if (!frosted.isEmpty()) frosted.back()->windowLostFocus();
}

// The sidebar backdrop over coloured content: what lies beneath shows through blurred under the tint, and the
// backdrop's own label stays sharp.
GalleryShot frostedOverContent(GalleryStage &stage) {
    const bool dark = isDarkMode();
    Board board;
    board.view->setBackgroundColor(dark ? colorFromHex("#1E1E1E") : QColor(Qt::white));
    const char *stripes[] = {"#E53935", "#FDD835", "#43A047", "#1E88E5", "#8E24AA"};
    for (int i = 0; i < 5; ++i) {
        auto *stripe = new ColoredView(board.view.get());
        stripe->setBackgroundColor(colorFromHex(stripes[i]));
        stripe->setGeometry(20 + i * 56, 20, 36, 160);
    }
    stage.fakes.windows.setApplicationActive(true);
    auto *frosted = new FrostedView(&stage.fakes.windows, board.view.get());
    frosted->setGeometry(60, 40, 180, 120);
    auto *label = new QLabel("Sidebar", frosted);
    label->setGeometry(16, 16, 140, 24);
    QPalette palette = label->palette();
    // The tint is dark in the light appearance and light in the dark one.
    palette.setColor(QPalette::WindowText, dark ? colorFromHex("#1E1E1E") : QColor(Qt::white));
    label->setPalette(palette);
    return board.shot();
}

GalleryShot headers(GalleryStage &) {
    Board board;
    auto *column = new QVBoxLayout(board.view.get());
    auto *left = new FloatingTableHeaderView;
    left->setText("Logins");
    auto *centred = new FloatingTableHeaderView;
    centred->setText("Secure notes");
    centred->setTextAlignment(true);
    column->addWidget(left);
    column->addWidget(centred);
    column->addStretch();
    return board.shot();
}

GalleryShot tiles(GalleryStage &) {
    Board board;
    auto *grid = new QGridLayout(board.view.get());
    const char *names[] = {"", "a", "abc", "abcdef", "bank", "mail", "news", "shop", "travel", "work"};
    int i = 0;
    for (const char *name : names) {
        auto *tile = new FaviconPlaceholder;
        tile->setFixedSize(32, 32);
        tile->seed = QString::fromLatin1(name);
        const QString letter = QString::fromLatin1(name).left(1).toUpper();
        tile->setLetter(letter);
        grid->addWidget(tile, i / 5, i % 5);
        ++i;
    }
    auto *none = new FaviconPlaceholder;  // no seed: the control colour
    none->setFixedSize(32, 32);
    none->setLetter(QString("?"));
    grid->addWidget(none, 2, 0);
    return board.shot();
}

// Frame sequences: the puff stepped by the frame animation, the check mark played onto a layer, and the
// scan-permission illustration on its timer.
struct Sequences {
    std::shared_ptr<FrameAnimation> puff;
    std::shared_ptr<FrameAnimation2> check;
};

GalleryShot sequences(GalleryStage &) {
    Board board;
    auto *row = new QHBoxLayout(board.view.get());
    auto *puffView = new QLView;
    auto *checkView = new QLView;
    auto *permission = new AnimatedImage("screen_record_permission_", kScreenRecordPermissionFrames, 25,
                                         AnimatedImage::RepeatBehaviour::loopForever);
    for (QWidget *view :
         {static_cast<QWidget *>(puffView), static_cast<QWidget *>(checkView), static_cast<QWidget *>(permission)}) {
        view->setFixedSize(96, 96);
        row->addWidget(view);
    }
    auto state = std::make_shared<Sequences>();
    state->puff = std::make_shared<FrameAnimation>("puff_of_smoke", true, false);
    state->puff->targetView = puffView;
    state->check = std::make_shared<FrameAnimation2>(checkView, "success_checkmark_", kCheckmarkFrames);
    state->check->setupTarget();
    board.keep.push_back(state);
    return board.shot();
}

std::function<void(GalleryStage &, GalleryShot &)> playSequences(double seconds) {
    return [seconds](GalleryStage &stage, GalleryShot &shot) {
        auto board = std::static_pointer_cast<Board>(shot.owner);
        auto state = std::static_pointer_cast<Sequences>(board->keep.back());
        state->puff->start();
        state->check->play(1.0F, false);
        stage.time.advance(seconds);
    };
}

// Two panes in a container, the second sliding in while the container shrinks.
struct Panes {
    std::shared_ptr<ContainerTransition> transition;
};

// The pane's title is drawn into its layer, so it moves with the slide.
QLView *pane(const QString &title, const QColor &colour, QWidget *parent) {
    auto *view = new QLView(parent);
    QImage contents(240, 160, QImage::Format_ARGB32_Premultiplied);
    contents.fill(colour);
    QPainter painter(&contents);
    QFont font = painter.font();
    font.setPixelSize(16);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(colorFromHex("#202020"));
    painter.drawText(QRect(12, 12, 200, 30), Qt::AlignLeft | Qt::AlignVCenter, title);
    painter.end();
    view->layer().contents = contents;
    return view;
}

GalleryShot transition(GalleryStage &) {
    Board board;
    auto *container = new QWidget(board.view.get());
    container->setGeometry(0, 0, 240, 160);
    auto *from = pane("Vault", colorFromHex("#E8EAF6"), container);
    auto *to = pane("Details", colorFromHex("#FFF3E0"), container);
    from->setGeometry(0, 0, 240, 160);
    to->setGeometry(0, 0, 240, 160);
    auto panes = std::make_shared<Panes>();
    board.keep.push_back(panes);
    return board.shot();
}

std::function<void(GalleryStage &, GalleryShot &)> slide(double seconds) {
    return [seconds](GalleryStage &stage, GalleryShot &shot) {
        auto board = std::static_pointer_cast<Board>(shot.owner);
        auto panes = std::static_pointer_cast<Panes>(board->keep.front());
        auto *container = shot.view->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).value(0);
        if (!container) return;
        const auto views = container->findChildren<QLView *>(QString(), Qt::FindDirectChildrenOnly);
        if (views.size() < 2) return;
        installConstraint(*container, LayoutConstraint::height(160));
        panes->transition = ContainerTransition::make();
        panes->transition->toHeight = 110;
        panes->transition->transitionIn(*views[0], *views[1], nullptr, [] {});
        stage.time.advance(seconds);
    };
}

GalleryShot noteLimit(GalleryStage &) {
    Board board;
    auto *column = new QVBoxLayout(board.view.get());
    auto *near = new CharacterLimitLabel;
    near->showCharacterLimitWarningIfNeeded(QString(4950, QLatin1Char('x')));
    auto *over = new CharacterLimitLabel;
    over->showCharacterLimitWarningIfNeeded(QString(5010, QLatin1Char('x')));
    column->addWidget(near);
    column->addWidget(over);
    column->addStretch();
    return board.shot();
}

const GalleryRegistration kitViews("KitViews", {
                                                   {"decorative", {300, 200}, decorative, {}},
                                                   {"gradients-frosted", {300, 200}, gradients, inactiveFrost},
                                                   {"frosted-over-content", {300, 200}, frostedOverContent, {}},
                                                   {"header-rows", {300, 90}, headers, {}},
                                                   {"letter-tiles", {240, 140}, tiles, {}},
                                                   {"sequences-part-way", {330, 120}, sequences, playSequences(0.3)},
                                                   {"sequences-done", {330, 120}, sequences, playSequences(1.5)},
                                                   {"transition-half", {240, 160}, transition, slide(0.17)},
                                                   {"transition-done", {240, 160}, transition, slide(1.0)},
                                                   {"note-limit", {320, 70}, noteLimit, {}},
                                               });

}  // namespace
}  // namespace hearthcore::gallery
