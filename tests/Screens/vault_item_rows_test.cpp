// The vault item rows: where the search term is highlighted, the paint table, what each kind of item shows,
// the delegate's messages for hover, clicks, right clicks and the ellipsis, the application's activity, the
// colours reaching the labels, and the row as screen readers read it.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QTest>
#include <memory>

#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Core/Model/CreditCardItem.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/NoteItem.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/Testing/RecordingFakes.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Screens/List/VaultItemRows.h"

using namespace hearthcore;
using namespace hearthcore::screens;

namespace {

TEST(VaultItemRowHighlight, IsFoundWithoutRegardToCaseOnTheNameItself) {
    struct Case {
        QString name;
        std::optional<QString> term;
        std::optional<std::pair<int, int>> range;
    };
    const Case cases[] = {
        {"Bank", QString("AN"), std::make_pair(1, 2)},
        {"Bank", QString("bankers"), std::nullopt},  // longer than the name
        {"Bank", QString("alice"), std::nullopt},    // found by another field
        {"Bank", QString(""), std::nullopt},
        {"Bank", std::nullopt, std::nullopt},
        {"", QString("a"), std::nullopt},
        // "İ" lower-cases to two code units: a search on the lower-cased copy would land one place late.
        {QString::fromUtf8("İstanbul Bank"), QString("bank"), std::make_pair(9, 4)},
        {QString::fromUtf8("Straße Club"), QString("CLUB"), std::make_pair(7, 4)},
    };
    for (const auto &c : cases) EXPECT_EQ(searchHighlight(c.name, c.term), c.range) << c.name.toStdString();
}

QImage drawn(QWidget &widget, qreal scale) {
    QImage image(widget.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    widget.render(&image);
    return image;
}

// The title draws what a rich-text label draws of the markup it holds; from its kept layout wherever the rich
// text shows the name as it is.
TEST(VaultItemRowTitle, DrawsWhatARichTextLabelDrawsOfItsMarkup) {
    desktop::testApplication();
    struct Case {
        QString name;
        std::optional<std::pair<int, int>> mark;
        bool fromLayout;
    };
    const Case cases[] = {
        {"Anchor Bank", std::make_pair(7, 4), true},
        {"Bank card", std::make_pair(0, 4), true},
        {"Plain", std::nullopt, true},
        {"Straße & <Club>", std::make_pair(7, 3), true},
        {"A title far longer than the row has room for, cut off at its edge", std::make_pair(52, 6), true},
        {QString::fromUtf8("שלום עולם"), std::make_pair(1, 2), true},  // right to left: at the right edge
        {"Two  spaces", std::make_pair(5, 3), false},                  // rich text folds the spaces
        {"tab\there", std::nullopt, false},
    };
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::WindowText, QColor("#3a3a3a"));
    for (const Case &c : cases) {
        VaultItemTitleLabel title;
        QLabel label;
        label.setTextFormat(Qt::RichText);
        for (QLabel *each : {static_cast<QLabel *>(&title), &label}) {
            each->resize(220, 18);
            each->setPalette(palette);
        }
        title.setTitle(c.name, c.mark);
        label.setText(title.text());
        EXPECT_EQ(title.drawsFromLayout(), c.fromLayout) << c.name.toStdString();
        for (const qreal scale : {1.0, 2.0})
            EXPECT_TRUE(drawn(title, scale) == drawn(label, scale)) << c.name.toStdString() << " at " << scale;
    }
    // A text set on it as on any label draws as a label draws it.
    VaultItemTitleLabel title;
    title.setTitle("Bank", std::nullopt);
    title.setText("New Login");
    EXPECT_FALSE(title.drawsFromLayout());
}

TEST(VaultItemRowPaint, TheFirstMatchingStateDecides) {
    const RowColors colours = RowColors::standard();
    struct Case {
        bool active, focused, windowFocused, highlighted;
        QColor background, title;
    };
    const Case cases[] = {
        {true, true, true, true, colours.focusColor, colours.pressedFontColor},
        {true, true, false, false, colours.inactiveColor, colours.titleFontColor},
        {true, false, true, true, colours.activeColor, colours.titleFontColor},
        {false, true, true, true, colours.highlightColor, colours.titleFontColor},
        {false, true, true, false, colours.baseColor, colours.titleFontColor},
    };
    for (const auto &c : cases) {
        const RowPaint paint = rowPaint(colours, c.active, c.focused, c.windowFocused, c.highlighted);
        EXPECT_EQ(paint.background, c.background);
        EXPECT_EQ(paint.title, c.title);
    }
}

class RecordingRowDelegate final : public VaultItemPopupTableCellViewDelegate {
public:
    void tableCellViewDidSelect(VaultItemPopupTableCellView &) override { ++selects; }
    void tableCellViewDidHighlightFromHover(VaultItemPopupTableCellView &) override { ++hovers; }
    bool respondsToRightButtonDown() const override { return true; }
    void tableCellViewRightButtonDown(VaultItemPopupTableCellView &) override { ++rightClicks; }
    bool respondsToActionItemPressed() const override { return true; }
    void actionItemPressed(const VaultItemPtr &, VaultItemPopupTableCellView &) override { ++actions; }
    int selects = 0, hovers = 0, rightClicks = 0, actions = 0;
};

// Records which item kinds it was asked for.
class CountingFavicons final : public FaviconService {
public:
    const std::map<std::string, FaviconElement> &favicons() const override { return table; }
    std::optional<std::filesystem::path> faviconDirectory() const override { return std::nullopt; }
    void populateFavicons() override {}
    std::optional<std::string> getImageURL(const std::string &) override { return std::nullopt; }
    QWidget *getFavicon(const VaultItem *, std::optional<double> size) override {
        ++itemAsks;
        lastSize = size;
        return new QWidget;
    }
    QWidget *getFavicon(const LoginItemMetadata &, const std::string &, std::optional<double>) override {
        return new QWidget;
    }
    QWidget *getFavicon(const CreditCardItemMetadata &) override { return new QWidget; }
    QWidget *getFavicon(const NoteItemMetadata &, bool) override { return new QWidget; }
    QWidget *getFavicon(const std::optional<std::string> &) override { return new QWidget; }
    QWidget *getFavicon(const FaviconElement &, std::optional<double>) override {
        ++elementAsks;
        return new QWidget;
    }
    QWidget *getFavicon(const std::string &, const std::optional<std::string> &, const std::optional<std::string> &,
                        std::optional<double>) override {
        return new QWidget;
    }
    Event<FaviconsChangedStatus> &faviconsChangedEvent() override { return changed; }
    std::map<std::string, FaviconElement> table;
    Event<FaviconsChangedStatus> changed;
    int itemAsks = 0, elementAsks = 0;
    std::optional<double> lastSize;
};

VaultItemPtr item(VaultItemMetadataPtr metadata) {
    return std::make_shared<VaultItem>("vault", "item-1", "key", nullptr, std::move(metadata), nullptr);
}

class VaultItemRowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { desktop::testApplication(); }
    VaultItemRowTest() {
        row = std::make_unique<VaultItemPopupTableCellView>(favicons, &windows);
        row->setDelegate(&delegate);
    }
    std::shared_ptr<CountingFavicons> favicons = std::make_shared<CountingFavicons>();
    desktop::RecordingWindowSystem windows;
    RecordingRowDelegate delegate;
    std::unique_ptr<VaultItemPopupTableCellView> row;
};

TEST_F(VaultItemRowTest, EachKindShowsItsSubtitleAndIcon) {
    row->setVaultItem(item(std::make_shared<LoginItemMetadata>("Bank", std::string("alice"))));
    EXPECT_EQ(row->detailLabel()->text(), "alice");
    EXPECT_EQ(favicons->itemAsks, 1);
    EXPECT_EQ(favicons->lastSize, 20.0);
    EXPECT_EQ(row->accessibilityLabel(), "Bank");

    row->setVaultItem(item(std::make_shared<CreditCardItemMetadata>("Card", std::nullopt, std::nullopt, std::nullopt,
                                                                    std::nullopt, std::nullopt, "4111111111111111")));
    EXPECT_EQ(row->detailLabel()->text(), "4111 **** 1111");

    row->setVaultItem(item(std::make_shared<NoteItemMetadata>("Note", std::nullopt, std::nullopt, "first words")));
    EXPECT_EQ(row->detailLabel()->text(), "first words");
    EXPECT_EQ(favicons->itemAsks, 2);  // a note takes the fixed picture without asking

    row->prepareForReuse();
    row->setVaultItem(item(std::make_shared<VaultItemMetadata>("Other", VaultItemType::other)));
    EXPECT_EQ(row->detailLabel()->text(), "");  // left as the reused row had it

    row->setSearchTerm(QString("th"));
    EXPECT_TRUE(row->titleLabel()->text().contains("<span")) << row->titleLabel()->text().toStdString();

    row->setFaviconItem(FaviconElement{"Example", "example.com", "example.png", 1, 32});
    EXPECT_EQ(row->detailLabel()->text(), "example.com");
    EXPECT_EQ(favicons->elementAsks, 1);
}

TEST_F(VaultItemRowTest, TheDelegateHearsHoverClicksAndTheEllipsis) {
    row->setHighlighted(true);
    row->setHighlighted(true);
    EXPECT_EQ(delegate.hovers, 2);  // every assignment of true

    row->show();
    QTest::mouseClick(row->titleLabel(), Qt::LeftButton);  // the label lets the click through
    EXPECT_EQ(delegate.selects, 1);
    QTest::mousePress(row.get(), Qt::RightButton);
    EXPECT_EQ(delegate.rightClicks, 1);

    row->ellipsisPressed();  // no item: nothing
    EXPECT_EQ(delegate.actions, 0);
    row->setVaultItem(item(std::make_shared<LoginItemMetadata>("Bank")));
    row->ellipsisPressed();
    EXPECT_EQ(delegate.actions, 1);

    row->disableHover();
    EXPECT_FALSE(row->highlighted());
    row->setVaultItem(row->vaultItem());
    EXPECT_FALSE(row->highlighted());
}

TEST_F(VaultItemRowTest, TheEllipsisShowsOnlyInTheHelperWhileHovered) {
    const bool mainApp = MAINAPP.load();
    MAINAPP = false;
    row->show();
    row->setHighlighted(true);
    EXPECT_TRUE(row->ellipsisButton()->isVisible());
    row->setHighlighted(false);
    EXPECT_FALSE(row->ellipsisButton()->isVisible());
    MAINAPP = true;
    row->setHighlighted(true);
    EXPECT_FALSE(row->ellipsisButton()->isVisible());
    MAINAPP = mainApp;
}

TEST_F(VaultItemRowTest, TheSelectedRowFollowsTheApplicationsActivity) {
    windows.setApplicationActive(true);
    row->setActive(true);
    row->setFocused(true);
    EXPECT_EQ(row->painted().background, row->colors.focusColor);
    windows.setApplicationActive(false);
    EXPECT_EQ(row->painted().background, row->colors.inactiveColor);
    EXPECT_EQ(row->painted().title, row->colors.titleFontColor);
    windows.setApplicationActive(true);
    EXPECT_EQ(row->painted().title, row->colors.pressedFontColor);
}

// Counts the paints of a widget and of its children.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget &widget) {
        widget.installEventFilter(this);
        for (QWidget *child : widget.findChildren<QWidget *>()) child->installEventFilter(this);
    }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

TEST_F(VaultItemRowTest, AShownRowPaintsAndThenRests) {
    row->setVaultItem(item(std::make_shared<LoginItemMetadata>("Bank", std::string("alice"))));
    row->setSearchTerm(QString("an"));
    PaintCounter counter(*row);
    row->show();
    const auto turns = [] {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    };
    turns();
    ASSERT_GT(counter.paints, 0);
    // Painting asks for no further paint.
    const int painted = counter.paints;
    turns();
    EXPECT_EQ(counter.paints, painted);
}

TEST_F(VaultItemRowTest, ScreenReadersReadTheRowAsAListItemNamedByItsItemAndSelectedWhileActive) {
    row->setVaultItem(item(std::make_shared<LoginItemMetadata>("Bank", std::string("alice"))));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(row.get());
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::ListItem);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Bank");
    EXPECT_FALSE(accessible->state().selected);
    row->setActive(true);
    EXPECT_TRUE(accessible->state().selected);
}

TEST_F(VaultItemRowTest, TheChosenColoursReachTheTitleAndSubtitle) {
    desktop::setDarkMode(false);  // the kit's palette under every widget, as in the programs
    row->setVaultItem(item(std::make_shared<LoginItemMetadata>("Bank", std::string("alice"))));
    row->show();
    const auto shown = [&](QLabel *label) { return label->palette().color(label->foregroundRole()); };
    struct Case {
        bool active;
        QColor title, subtitle;
    };
    const Case cases[] = {
        {false, row->colors.titleFontColor, row->colors.detailFontColor},
        {true, row->colors.pressedFontColor, row->colors.pressedFontColor},  // white on the selection
        {false, row->colors.titleFontColor, row->colors.detailFontColor},
    };
    windows.setApplicationActive(true);
    row->setFocused(true);
    for (const Case &c : cases) {
        row->setActive(c.active);
        row->grab();
        EXPECT_EQ(shown(row->titleLabel()), c.title) << c.active;
        EXPECT_EQ(shown(row->detailLabel()), c.subtitle) << c.active;
    }
}

class RecordingBack final : public VaultItemBackTableCellViewDelegate {
public:
    void tableCellViewDidPressBack() override { ++presses; }
    int presses = 0;
};

TEST(VaultItemBackRow, ReportsOneReleaseAndSwallowsClicksWithoutADelegate) {
    desktop::testApplication();
    VaultItemBackCellView back;
    back.show();
    QTest::mouseClick(&back, Qt::LeftButton);  // no delegate: nothing
    RecordingBack delegate;
    back.setDelegate(&delegate);
    QTest::mousePress(&back, Qt::LeftButton);
    EXPECT_EQ(delegate.presses, 0);
    QTest::mouseRelease(&back, Qt::LeftButton);
    EXPECT_EQ(delegate.presses, 1);
}

}  // namespace
