// The kit's controls in light and dark: every button look enabled, pressed and disabled, the buttons built in
// code, the text fields (plain, with a formatter, a valid e-mail with its check mark, the masked field), the
// tool-tip buttons with their caption bubbles, the menu and the drop-down alert; the progress views, the
// switches, radio buttons and sliders, the arrowed panes and a popover.
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>

#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/Controls/Controls.h"
#include "Hearthcore/Desktop/Controls/Menu.h"
#include "Hearthcore/Desktop/Controls/Tooltip.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/Text/TextFields.h"
#include "Hearthcore/Desktop/Text/TextInputView.h"
#include "Hearthcore/Desktop/Text/TextView.h"
#include "Hearthcore/Desktop/Views/BaseViews.h"
#include "Hearthcore/Desktop/Views/Cells.h"
#include "Hearthcore/Desktop/Views/FocusRingView.h"
#include "Hearthcore/Desktop/Views/Panes.h"
#include "Hearthcore/Desktop/Views/Progress.h"
#include "Hearthcore/Desktop/Windows/AlertView.h"
#include "Hearthcore/Desktop/Windows/Popover.h"
#include "tests/Gallery/Gallery.h"

namespace hearthcore::gallery {
namespace {

using namespace desktop;

// The board the controls sit on, in the appearance of the drawing.
struct Board {
    Board() {
        view = std::make_shared<ColoredView>();
        view->setBackgroundColor(isDarkMode() ? colorFromHex("#1E1E1E") : QColor(Qt::white));
    }
    std::shared_ptr<ColoredView> view;
};

GalleryShot shotOf(const std::shared_ptr<Board> &board) {
    return GalleryShot{board->view.get(), board};
}

std::function<GalleryShot(GalleryStage &)> buttons() {
    return [](GalleryStage &) {
        auto board = std::make_shared<Board>();
        auto *grid = new QGridLayout(board->view.get());
        const QLButtonStyle styles[] = {QLButtonStyle::primary, QLButtonStyle::secondary, QLButtonStyle::upgrade,
                                        QLButtonStyle::transparent, QLButtonStyle::transparentBordered};
        int row = 0;
        for (QLButtonStyle style : styles) {
            for (int column = 0; column < 3; ++column) {
                auto *button = new QLButton(style, style == QLButtonStyle::transparentBordered
                                                       ? QString("bordered")
                                                       : QString::fromLatin1(rawValue(style).data()));
                button->setObjectName(column == 1 ? "pressed" : "");
                button->setEnabled(column != 2);
                button->setFixedSize(130, 30);
                grid->addWidget(button, row, column);
            }
            ++row;
        }
        const CodeButtonStyle codeStyles[] = {CodeButtonStyle::primary, CodeButtonStyle::secondary,
                                              CodeButtonStyle::transparent};
        const char *titles[] = {"Take me there", "Close", "Learn more"};
        for (int column = 0; column < 3; ++column) {
            auto *button = new QLButton;
            button->setTitle(titles[column]);
            applyCodeButtonStyle(*button, codeStyles[column]);
            button->setFixedSize(130, 30);
            grid->addWidget(button, row, column);
        }
        return shotOf(board);
    };
}

// Holds the middle column down, so its pressed look is drawn.
void pressMiddleColumn(GalleryStage &, GalleryShot &shot) {
    for (auto *button : shot.view->findChildren<QLButton *>("pressed")) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(button, &press);
    }
}

std::function<GalleryShot(GalleryStage &)> fields() {
    return [](GalleryStage &) {
        const bool dark = isDarkMode();
        auto board = std::make_shared<Board>();
        auto *grid = new QGridLayout(board->view.get());
        auto addRing = [&](QWidget *field, int row) {
            auto *ring = new QLFocusRingView;
            auto *inner = new QGridLayout(ring);
            inner->setContentsMargins(6, 4, 6, 4);
            field->setParent(ring);
            inner->addWidget(field);
            ring->setFixedSize(260, 32);
            grid->addWidget(ring, row, 0);
            return ring;
        };
        // Each named as a screen names its fields.
        auto *plain = new QLTextField;
        plain->setPlaceholderText("Name");
        plain->setAccessibleName("Name");
        addRing(plain, 0);
        auto *limited = new QLTextField;
        limited->setFormatter(QLTextFieldFormatter(8, std::nullopt, std::nullopt));
        limited->setText(QString::fromUtf8("caf\x65\xCC\x81 \xF0\x9F\x91\x8D"));
        limited->setAccessibleName("Nickname");
        addRing(limited, 1)->setFocused(true);
        auto *email = new QLTextField;
        email->setText("someone@example.com");
        email->setAccessibleName("E-mail");
        email->setValidateEmail(true);
        email->setShowValidation(true);
        addRing(email, 2);
        auto *secret = new QLSecureTextField;
        secret->setText("correct horse");
        secret->setAccessibleName("Master password");
        addRing(secret, 3);
        auto *input = new QLTextInputView(TooltipType::copy);
        input->setPlaceholder("Username");
        input->setText("someone");
        input->setCharacterLimit(40);
        input->setShowIcon(true);
        input->setFixedSize(260, 32);
        grid->addWidget(input, 4, 0);
        auto *note = new QLTextView;
        note->maxScrollSize = {260, 60};
        note->minScrollSize = {260, 24};
        note->setTextInset({4, 2});
        note->setPlainText("A note that grows with its text\nup to its largest size.");
        note->setAccessibleName("Note");
        grid->addWidget(note, 5, 0);
        // A field masked by the swapped-in cell, with its border, and a check box drawn by its title alone.
        auto *masked = new QLTextField;
        masked->setText("1234");
        masked->setAccessibleName("PIN");
        masked->setFixedSize(260, 24);
        (new QLSecureTextFieldCell(*masked))->setShowBorder(true);
        grid->addWidget(masked, 6, 0);
        auto *remember = new QCheckBox("Remember this device");
        QLCheckBoxCell::install(*remember);
        QPalette palette = remember->palette();
        palette.setColor(QPalette::WindowText, dark ? QColor(Qt::white) : QColor(Qt::black));
        remember->setPalette(palette);
        grid->addWidget(remember, 7, 0);
        return shotOf(board);
    };
}

// The check mark plays in: let it reach its last frame.
void settleCheckMark(GalleryStage &stage, GalleryShot &) {
    stage.time.advance(0.7);
}

std::function<GalleryShot(GalleryStage &)> tooltips() {
    return [](GalleryStage &) {
        auto board = std::make_shared<Board>();
        auto *grid = new QGridLayout(board->view.get());
        const TooltipType types[] = {TooltipType::copy, TooltipType::reveal, TooltipType::delete_, TooltipType::error};
        for (int column = 0; column < 4; ++column) {
            const TooltipTypeInfo info = tooltipTypeInfo(types[column]);
            auto *bubble = new TooltipView;
            bubble->setText(column % 2 ? info.pressedText : info.normalText);
            grid->addWidget(bubble, 0, column, Qt::AlignHCenter | Qt::AlignBottom);
            auto *button = new QLTooltipButton(types[column]);
            button->setFixedHeight(24);
            grid->addWidget(button, 1, column, Qt::AlignHCenter | Qt::AlignTop);
        }
        return shotOf(board);
    };
}

// The menu with its second item highlighted (its icon in the highlight twin) and one item checked.
std::function<GalleryShot(GalleryStage &)> menu() {
    return [](GalleryStage &) {
        struct Owner {
            Board board;
            QLMenu menu;
        };
        auto owner = std::make_shared<Owner>();
        QLMenu &menu = owner->menu;
        menu.addItem("Copy Password", "actionCopyToClipboard");
        QAction *reveal = menu.addItem("Reveal", "actionReveal");
        menu.addItem("Delete", "trash");
        menu.addSeparator();
        QAction *sorted = menu.addItem("Sort by Name");
        menu.turnOn(sorted);
        menu.setActiveAction(reveal);
        menu.willHighlight(reveal);
        return GalleryShot{&menu, owner};
    };
}

// The drop-down alert on a window's content, slid in.
std::function<GalleryShot(GalleryStage &)> alert() {
    return [](GalleryStage &) {
        auto board = std::make_shared<Board>();
        board->view->resize(480, 140);
        AlertView configured;
        configured.title = "Sync failed";
        configured.message = "The vault could not reach the server. Your changes are kept on this computer.";
        configured.show(board->view.get());
        return shotOf(board);
    };
}

void slideIn(GalleryStage &stage, GalleryShot &) {
    stage.time.advance(0.5);
}

// The spinner turning and after success, the circular indicator, a bar at 60 % and password bars in three
// bands. The white spinner sits on a tinted patch.
std::function<GalleryShot(GalleryStage &)> progress() {
    return [](GalleryStage &) {
        auto board = std::make_shared<Board>();
        auto *grid = new QGridLayout(board->view.get());
        for (int column = 0; column < 2; ++column) {
            auto *patch = new ColoredView;
            patch->setBackgroundColor(colorFromHex("#60B8C9"));
            patch->setFixedSize(48, 48);
            auto *spinner = new QLSpinner(patch);
            spinner->setObjectName(column == 0 ? "turning" : "success");
            spinner->setGeometry(8, 8, 32, 32);
            grid->addWidget(patch, 0, column);
        }
        auto *indicator = new QLCircularProgressIndicator;
        indicator->setFixedSize(32, 32);
        indicator->awake();
        grid->addWidget(indicator, 0, 2);
        auto *bar = new QLProgressBarIndicator;
        bar->setFixedSize(240, 8);
        bar->backgroundCornerRadius = bar->progressCornerRadius = 4;
        grid->addWidget(bar, 1, 0, 1, 3);
        int row = 2;
        for (const int strength : {15, 45, 85}) {
            auto *strengthBar = new QLPasswordBar;
            strengthBar->setObjectName(QString::number(strength));
            strengthBar->setFixedSize(240, 6);
            grid->addWidget(strengthBar, row++, 0, 1, 3);
        }
        return shotOf(board);
    };
}

// Once laid out: the spinners start, the bars fill, the success mark is drawn to its end.
void runProgress(GalleryStage &stage, GalleryShot &shot) {
    for (auto *spinner : shot.view->findChildren<QLSpinner *>()) spinner->show();
    shot.view->findChild<QLSpinner *>("success")->dismiss(OperationStatus::success, false);
    for (auto *indicator : shot.view->findChildren<QLCircularProgressIndicator *>()) indicator->startAnimation();
    for (auto *bar : shot.view->findChildren<QLProgressBarIndicator *>()) {
        bar->setup();
        if (auto *strength = qobject_cast<QLPasswordBar *>(bar))
            strength->setPasswordStrength(bar->objectName().toInt());
        else
            bar->animateDoubleValue(60);
    }
    stage.time.advance(1.2);
}

// Switches off, on, pressed and disabled; a radio pair with one selected; sliders at half, full, and with a
// minimum equal to the maximum.
std::function<GalleryShot(GalleryStage &)> toggles() {
    return [](GalleryStage &) {
        const bool dark = isDarkMode();
        auto board = std::make_shared<Board>();
        auto *grid = new QGridLayout(board->view.get());
        for (int column = 0; column < 4; ++column) {
            auto *toggle = new QLSwitch;
            toggle->setFixedSize(50, 30);
            toggle->setChecked(column == 1 || column == 3);
            toggle->setEnabled(column != 3);
            toggle->setObjectName(column == 2 ? "pressed" : "");
            toggle->setAccessibleName(QStringLiteral("Option %1").arg(column + 1));
            grid->addWidget(toggle, 0, column);
        }
        const char *titles[] = {"Password", "Passphrase"};
        for (int column = 0; column < 2; ++column) {
            auto *radio = new QLRadioButton;
            radio->setFixedSize(110, 20);
            radio->setTitle(titles[column]);
            radio->setFontColor(dark ? QColor(Qt::white) : QColor(Qt::black));
            radio->setSelected(column == 0);
            radio->setBorderWidth(1);
            grid->addWidget(radio, 1, column * 2, 1, 2);
        }
        const int values[][3] = {{0, 10, 5}, {0, 10, 10}, {4, 4, 4}};
        for (int column = 0; column < 3; ++column) {
            auto *slider = new QLSlider;
            slider->setFixedSize(108, 20);
            slider->setRange(values[column][0], values[column][1]);
            slider->setValue(values[column][2]);
            slider->setAccessibleName(QStringLiteral("Amount %1").arg(column + 1));
            grid->addWidget(slider, 2, column);
        }
        return shotOf(board);
    };
}

void settleToggles(GalleryStage &stage, GalleryShot &shot) {
    for (auto *radio : shot.view->findChildren<QLRadioButton *>()) radio->awake();
    for (auto *toggle : shot.view->findChildren<QLSwitch *>("pressed")) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(toggle, &press);
    }
    stage.time.advance(0.5);
}

// The generator popup's background and an options pane with a smaller arrow, and a popover's look.
std::function<GalleryShot(GalleryStage &)> panes() {
    return [](GalleryStage &) {
        const bool dark = isDarkMode();
        auto board = std::make_shared<Board>();
        board->view->setBackgroundColor(dark ? colorFromHex("#111111") : colorFromHex("#E4E4E4"));
        const QColor fill = dark ? colorFromHex("#2B2B2B") : QColor(Qt::white);
        auto *popup = new PopupView(board->view.get());
        popup->setGeometry(10, 10, 320, 200);
        popup->setCornerRadius(4);
        popup->setBackgroundColor(fill);
        popup->setBorderColor(colorFromHex("#B0B0B0"));
        popup->setBorderWidth(1);
        popup->arrowX = 160;
        auto *pane = new QLOptionsPane(board->view.get());
        pane->setGeometry(340, 10, 160, 100);
        pane->setCornerRadius(4);
        pane->setBackgroundColor(fill);
        pane->arrowCenter = {40, 0};
        pane->arrowSize = {12, 6};
        auto *popover = new QLPopoverView(board->view.get());
        popover->setGeometry(340, 130, 160, 80);
        popover->backgroundColor = fill;
        auto *label = new QLabel("Popover content", popover);
        label->setGeometry(12, 28, 140, 24);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, dark ? QColor(Qt::white) : QColor(Qt::black));
        label->setPalette(palette);
        return shotOf(board);
    };
}

const GalleryRegistration alertRegistration("AlertView", {{"board", {480, 140}, alert(), slideIn}});
const GalleryRegistration menuRegistration("Menu", {{"board", {200, 130}, menu(), {}}});
const GalleryRegistration buttonsRegistration("Buttons", {{"board", {440, 250}, buttons(), pressMiddleColumn}});
const GalleryRegistration fieldsRegistration("TextFields", {{"board", {300, 350}, fields(), settleCheckMark}});
const GalleryRegistration progressRegistration("Progress", {{"board", {280, 150}, progress(), runProgress}});
const GalleryRegistration togglesRegistration("Toggles", {{"board", {420, 120}, toggles(), settleToggles}});
const GalleryRegistration panesRegistration("Panes", {{"board", {510, 220}, panes(), {}}});
const GalleryRegistration tooltipsRegistration("Tooltips", {{"board", {360, 90}, tooltips(), {}}});

}  // namespace
}  // namespace hearthcore::gallery
