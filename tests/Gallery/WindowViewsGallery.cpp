// The main window's small parts: the confirmation sheet in its layouts and button sets, the app's link, image
// and navigation buttons (normal, held, disabled), the sidebar row in each of its states, and the notification
// dot plain and ringed.
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/Views/BaseViews.h"
#include "Quenlock/Screens/Common/AppButtons.h"
#include "Quenlock/Shell/ConfirmationSheet.h"
#include "Quenlock/Shell/MenuTableCellView.h"
#include "Quenlock/Shell/SidebarIcons.h"
#include "tests/Gallery/Gallery.h"

namespace hearthcore::gallery {
namespace {

using namespace quenlock;
using B = ConfirmationSheetButton;

// ---- the sheet

struct SheetOwner {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ~SheetOwner() {
        if (ConfirmationSheetController::shared().isShown()) ConfirmationSheetController::shared().end(0);
    }
};

std::function<GalleryShot(GalleryStage &)> sheet(std::optional<QString> title, QString body, std::vector<B> buttons) {
    return [=](GalleryStage &stage) {
        auto owner = std::make_shared<SheetOwner>();
        owner->window->resize(800, 500);
        owner->window->show();
        ConfirmationSheetController::shared().showConfirmation(owner->window.get(), title, body, nullptr, buttons,
                                                               [](B) {});
        stage.time.advance(0.1);
        return GalleryShot{ConfirmationSheetController::shared().window(), owner};
    };
}

// ---- the buttons

QIcon drawnIcon(const QColor &ink) {
    QPixmap pixmap(32, 32);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ink, 2));
    painter.drawRoundedRect(QRectF(2, 2, 12, 12), 3, 3);
    painter.drawLine(QPointF(5, 8), QPointF(11, 8));
    return QIcon(pixmap);
}

enum class Held { normal, pressed, disabled };

std::function<GalleryShot(GalleryStage &)> buttons(Held held) {
    return [held](GalleryStage &) {
        auto board = std::make_shared<desktop::ColoredView>();
        board->setBackgroundColor(desktop::palette::qlBackgroundPrimaryColor());
        auto *column = new QVBoxLayout(board.get());
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(10);
        auto *link = new LinkButton("Learn more about the backup kit", "https://help.quenlock.com/backup-kit");
        link->setAccessibleName(link->text());
        auto *image = new ImageButton("Import passwords", drawnIcon(desktop::palette::qlSecondaryTextColor()));
        auto *plainImage = new ImageButton("Show all");
        auto *navigation = new ChrevonButton("Import from a browser", drawnIcon(desktop::palette::qlLabelFontColor()));
        auto *plainNavigation = new ChrevonButton("Import from a file");
        for (QPushButton *button :
             std::initializer_list<QPushButton *>{link, image, plainImage, navigation, plainNavigation}) {
            button->setAccessibleName(button->text());
            if (held == Held::pressed) button->setDown(true);
            if (held == Held::disabled) button->setEnabled(false);
            column->addWidget(button, 0, Qt::AlignLeft);
        }
        column->addStretch();
        return GalleryShot{board.get(), board};
    };
}

// ---- the sidebar rows and the dot

struct RowState {
    const char *title;
    bool selected;
    std::optional<bool> focused;
    bool badge;
    bool divider;
};

std::function<GalleryShot(GalleryStage &)> rows(std::vector<RowState> states) {
    return [states](GalleryStage &stage) {
        registerSidebarIcons();
        auto board = std::make_shared<QWidget>();
        board->setAutoFillBackground(true);
        QPalette dark = board->palette();
        dark.setColor(QPalette::Window, desktop::isDarkMode() ? QColor("#1C2129") : QColor("#27303D"));
        board->setPalette(dark);
        auto *column = new QVBoxLayout(board.get());
        column->setContentsMargins(0, 12, 0, 12);
        column->setSpacing(0);
        for (const RowState &state : states) {
            auto *row = new MenuTableCellView;
            row->setFixedHeight(state.divider ? 11 : 36);
            row->setDivider(state.divider);
            row->titleLabel()->setText(state.title);
            row->imageView()->setImagePath(sidebarIconName(QString("thick-login-icon")));
            row->imageView()->setActivePath(sidebarIconName(QString("thick-login-icon-active")));
            row->didSelect = state.selected;
            row->updateSelectionAppearance();
            if (state.focused) row->updateFocusAppearance(*state.focused);
            if (state.badge) row->notificationBadge()->popIn();
            column->addWidget(row);
        }
        column->addStretch();
        stage.time.advance(0.5);
        return GalleryShot{board.get(), board};
    };
}

GalleryShot badges(GalleryStage &stage) {
    auto board = std::make_shared<desktop::ColoredView>();
    board->setBackgroundColor(desktop::palette::qlBackgroundPrimaryColor());
    auto *row = new QHBoxLayout(board.get());
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);
    for (int side : {8, 10, 20}) {
        auto *plain = new QLBadgeView;
        plain->setFixedSize(side, side);
        plain->show();
        row->addWidget(plain, 0, Qt::AlignVCenter);
    }
    for (int side : {10, 20}) {
        auto *ringed = new QLBadgeView;
        ringed->setFixedSize(side, side);
        ringed->setBorderWidth(2);
        ringed->setBorderColor(QColor("#27303D"));  // the sidebar's own colour around the dot
        ringed->show();
        row->addWidget(ringed, 0, Qt::AlignVCenter);
    }
    row->addStretch();
    stage.time.advance(0.1);
    return GalleryShot{board.get(), board};
}

const QSize kSheet{440, 160};

const GalleryRegistration sheets(
    "ConfirmationSheet",
    {
        {"delete", kSheet, sheet(std::nullopt, "Move \"Anchor Bank\" to the Trash?", {B::cancel, B::deleteItem})},
        {"unsaved", kSheet,
         sheet(QString("Would you like to save these changes?"), "Your changes to \"Anchor Bank\" are not saved yet.",
               {B::discard, B::cancel, B::save})},
        {"single", kSheet, sheet(std::nullopt, "The item was saved.", {B::save})},
    });

const GalleryRegistration appButtons("AppButtons", {
                                                       {"normal", {340, 270}, buttons(Held::normal)},
                                                       {"pressed", {340, 270}, buttons(Held::pressed)},
                                                       {"disabled", {340, 270}, buttons(Held::disabled)},
                                                   });

const GalleryRegistration sidebarRows("SidebarRow", {
                                                        {"states",
                                                         {220, 230},
                                                         rows({{"Logins", false, std::nullopt, false, false},
                                                               {"Selected, focused", true, true, false, false},
                                                               {"", false, std::nullopt, false, true},
                                                               {"Selected, unfocused", true, false, false, false},
                                                               {"Achievements", false, std::nullopt, true, false},
                                                               {"Secure Notes", true, true, true, false}})},
                                                    });

const GalleryRegistration badgeViews("BadgeView", {{"plain-and-ringed", {200, 52}, badges}});

}  // namespace
}  // namespace hearthcore::gallery
