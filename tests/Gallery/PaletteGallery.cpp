// The colour palette as a board of swatches in light and dark, and a sample styled by a theme: named styles,
// a theme applied to the widgets that take part, and focus rings focused and hovered.
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/Style/Style.h"
#include "Hearthcore/Desktop/Style/StyleSets.h"
#include "Hearthcore/Desktop/Views/FocusRingView.h"
#include "tests/Gallery/Gallery.h"

namespace hearthcore::gallery {
namespace {

using namespace desktop;

class PaletteBoard final : public QWidget {
public:
    static constexpr int kColumns = 4, kRowHeight = 18, kColumnWidth = 230;

    PaletteBoard() {
        background_ = palette::qlBackgroundPrimaryColor();
        text_ = palette::qlTextPrimary();
        for (const auto &member : palette::members()) swatches_.push_back({member.member, member.read()});
    }

    static QSize boardSize() {
        const int rows = (static_cast<int>(palette::members().size()) + kColumns - 1) / kColumns;
        return {kColumns * kColumnWidth, rows * kRowHeight + 8};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), background_);
        QFont font = painter.font();
        font.setPixelSize(11);
        painter.setFont(font);
        const int rows = (static_cast<int>(swatches_.size()) + kColumns - 1) / kColumns;
        for (int i = 0; i < static_cast<int>(swatches_.size()); ++i) {
            const int x = (i / rows) * kColumnWidth + 4, y = (i % rows) * kRowHeight + 4;
            const QRect swatch(x, y + 2, 28, kRowHeight - 4);
            painter.fillRect(swatch, swatches_[static_cast<std::size_t>(i)].second);
            painter.setPen(QPen(text_, 0.5));
            painter.drawRect(swatch);
            painter.drawText(QRect(x + 34, y, kColumnWidth - 38, kRowHeight), Qt::AlignVCenter,
                             QString::fromLatin1(swatches_[static_cast<std::size_t>(i)].first));
        }
    }

private:
    QColor background_, text_;
    std::vector<std::pair<const char *, QColor>> swatches_;
};

GalleryShot board(GalleryStage &) {
    auto *view = new PaletteBoard;
    return GalleryShot{view, std::shared_ptr<QWidget>(view)};
}

// A small detail form: a title and a date in the registered item styles, a label the theme colours, and two
// framed fields, one focused and one under the mouse.
std::function<GalleryShot(GalleryStage &)> themedSample() {
    return [](GalleryStage &) {
        StyleConfigurator().configure();
        auto *root = new QLView;
        root->layer().backgroundColor = palette::qlBackgroundPrimaryColor();
        auto *layout = new QVBoxLayout(root);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(8);

        auto *title = new QLabel("Personal e-mail");
        setStyleName(*title, "VaultDetail.TextField");
        auto *date = new QLabel("Last Modified 12 March 2026");
        setStyleName(*date, "VaultDetail.DateText");
        auto *hint = new QLabel("Username");
        setAllowsThemeChange(*hint, true);
        layout->addWidget(title);
        layout->addWidget(date);
        layout->addWidget(hint);

        for (bool focused : {true, false}) {
            auto *ring = new QLFocusRingView;
            auto *field = new QLineEdit(focused ? "someone@example.com" : "correct horse");
            field->setAccessibleName(focused ? "E-mail" : "Password");
            field->setFrame(false);
            auto *inner = new QVBoxLayout(ring);
            inner->setContentsMargins(6, 4, 6, 4);
            inner->addWidget(field);
            ring->setUp(*field, false);
            ring->setFocused(focused);
            ring->setHovering(!focused);
            ring->setHoverColors({palette::qlHoverTextFieldColor(), QColor(0, 0, 0, 0)});
            ring->setFixedHeight(34);
            layout->addWidget(ring);
        }
        layout->addStretch();

        // The theme colours the labels that take part; the registered styles keep their own.
        const auto accent = Style<QLabel>::make({
            StyleProp<QLabel>::set("textColor", palette::qlAccentSecondary(), &setLabelTextColor),
            StyleProp<QLabel>::set("font", systemFont(11), &setLabelFont),
        });
        auto theme = Theme::Builder([accent](Theme::Builder &) { return Styles{accent}; }).build();
        theme->registered("Gallery.Sample");
        theme->setCurrent();
        theme->unregistered("Gallery.Sample");
        return GalleryShot{root, std::shared_ptr<QWidget>(root)};
    };
}

const GalleryRegistration palette("Palette", {{"swatches", PaletteBoard::boardSize(), board, {}}});

const GalleryRegistration themed("ThemedSample", {{"form", {300, 240}, themedSample(), {}}});

}  // namespace
}  // namespace hearthcore::gallery
