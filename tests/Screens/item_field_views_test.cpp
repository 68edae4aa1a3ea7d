// The item form's value fields: dirty tracking, tool-tip buttons and overlay per class and mode, the two
// layouts, copying through the owner or the clipboard service, the fixed-length mask, the date rows, the
// item controls bar, the vault table and the string lookup.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QStandardItemModel>
#include <QTest>
#include <QTranslator>

#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Screens/Common/Localized.h"
#include "Hearthcore/Screens/Detail/FormFieldRules.h"
#include "Hearthcore/Screens/Detail/FormFieldView.h"
#include "Hearthcore/Screens/Detail/ItemControlsView.h"
#include "Hearthcore/Screens/Detail/ItemFieldViews.h"
#include "Hearthcore/Screens/List/VaultTableView.h"
#include "tests/Screens/screen_fakes.h"

using namespace hearthcore;
using namespace hearthcore::screens;
using desktop::TooltipType;
using screens::QLSecureNoteViewModel;
using screens_test::ClipboardHost;
using screens_test::ProcessIs;
using screens_test::RecordingClipboard;

namespace {

struct CopyDelegate final : FormFieldViewDelegate {
    std::vector<std::string> copies;
    void formFieldViewDidPressReveal(FormFieldView &) override {}
    void formFieldViewDidPressCopy(ItemField &field) override { copies.push_back(field.copyValue().toStdString()); }
};

std::vector<TooltipType> buttonTypes(const BaseItemFieldView &field) {
    std::vector<TooltipType> types;
    for (auto *button : field.tooltipButtons()) types.push_back(*button->tooltipType());
    return types;
}

class ItemFieldViewsTest : public ::testing::Test {
protected:
    void SetUp() override { desktop::testApplication(); }
};

}  // namespace

TEST_F(ItemFieldViewsTest, TextFieldIsDirtyUntilResetAndAfterAChange) {
    TextItemFieldView field;
    EXPECT_TRUE(field.isDirty());  // nothing loaded yet
    field.setText("ana");
    field.resetDirty();
    EXPECT_FALSE(field.isDirty());
    field.setText("ana");
    EXPECT_FALSE(field.isDirty());
    field.setText("bob");
    EXPECT_TRUE(field.isDirty());
    field.resetDirty();
    field.clear();
    EXPECT_TRUE(field.isDirty());
    EXPECT_EQ(field.copyValue(), "");
}

TEST_F(ItemFieldViewsTest, TooltipButtonsAndOverlayPerClassAndMode) {
    const ProcessIs mainApp = ProcessIs::mainApp();
    struct Case {
        const char *name;
        std::unique_ptr<BaseItemFieldView> field;
        std::vector<TooltipType> view, edit;
    };
    Case cases[3];
    cases[0] = {"base", std::make_unique<BaseItemFieldView>(), {TooltipType::copy}, {}};
    cases[1] = {"text", std::make_unique<TextItemFieldView>(), {TooltipType::copy}, {TooltipType::copy}};
    cases[2] = {"secret",
                std::make_unique<SecureTextItemFieldView>(),
                {TooltipType::reveal, TooltipType::copy},
                {TooltipType::reveal, TooltipType::copy}};
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        BaseItemFieldView &field = *c.field;
        field.setEditingMode(false);
        EXPECT_EQ(buttonTypes(field), c.view);
        EXPECT_EQ(field.overlayWidth(), 24.0 * double(c.view.size()) + 4 + 7);
        EXPECT_EQ(field.overlayTopInset(), 0);
        const auto firstButtons = field.tooltipButtons();
        field.setEditingMode(true);
        EXPECT_EQ(buttonTypes(field), c.edit);
        EXPECT_EQ(field.contentWidth(), 330);
        if (c.view == c.edit) {
            // The same list: the buttons and insets of the view mode stay.
            EXPECT_EQ(field.tooltipButtons(), firstButtons);
            EXPECT_EQ(field.overlayTopInset(), 0);
        } else {
            EXPECT_EQ(field.overlayWidth(), 24.0 * double(c.edit.size()) + 4 + 7);
            EXPECT_EQ(field.overlayTopInset(), 2.5);
            EXPECT_EQ(field.overlayRightInset(), -2.5);
            EXPECT_EQ(field.overlayHeightInset(), -5);
        }
    }
}

TEST_F(ItemFieldViewsTest, LayoutsOfTheMainAppAndTheHelper) {
    {
        const ProcessIs mainApp = ProcessIs::mainApp();
        TextItemFieldView field;
        field.setHasTitle(false);
        EXPECT_EQ(field.tooltipRightPadding(), 4);
        EXPECT_EQ(field.contentFrame(), QRectF(183, 0, 330, 33));
        EXPECT_EQ(field.titleView()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    }
    {
        const ProcessIs helper = ProcessIs::helper();
        TextItemFieldView field;
        field.setHasTitle(true);
        EXPECT_EQ(field.tooltipRightPadding(), 17.5);
        EXPECT_EQ(field.contentFrame().top(), 12.5 + 28);
        field.setHasTitle(false);
        EXPECT_EQ(field.tooltipRightPadding(), 7);
        EXPECT_EQ(field.contentFrame().top(), 0);
        EXPECT_TRUE(field.titleView()->isHidden());
    }
}

TEST_F(ItemFieldViewsTest, HoverTintsTheContentOnlyInViewModeOfABaseField) {
    BaseItemFieldView field;
    field.setEditingMode(false);
    field.setHovered(true);
    EXPECT_FALSE(field.tooltipOverlay()->isHidden());
    EXPECT_EQ(field.contentView()->layer().backgroundColor, field.hoverColor);
    field.setHovered(false);
    EXPECT_EQ(field.contentView()->layer().backgroundColor, QColor(Qt::transparent));

    TextItemFieldView text;
    text.setEditingMode(true);
    text.setHovered(true);
    EXPECT_EQ(text.contentView()->layer().borderWidth, 1);
    EXPECT_NE(text.contentView()->layer().backgroundColor, QColor(Qt::transparent));
    text.setEditingMode(false);
    text.refreshLayers();
    EXPECT_EQ(text.contentView()->layer().borderWidth, 0);
    EXPECT_EQ(text.contentView()->layer().backgroundColor, QColor(Qt::transparent));  // text fields are not tinted
}

TEST_F(ItemFieldViewsTest, CopyGoesToTheOwnerOrTheClipboardServiceNeverBoth) {
    auto clipboard = std::make_shared<RecordingClipboard>();
    auto host = ClipboardHost::install(clipboard);
    SecureTextItemFieldView field;
    field.setText("s3cret");
    field.setEditingMode(false);
    field.tooltipClicked(TooltipType::copy);
    EXPECT_EQ(clipboard->copied, std::vector<std::string>{"s3cret"});

    auto owner = std::make_shared<CopyDelegate>();
    field.setDelegate(owner);
    field.tooltipClicked(TooltipType::copy);
    EXPECT_EQ(owner->copies, std::vector<std::string>{"s3cret"});
    EXPECT_EQ(clipboard->copied.size(), 1u);

    BaseItemFieldView base;  // not a value field: nothing to copy
    base.tooltipClicked(TooltipType::copy);
    base.tooltipClicked(TooltipType::delete_);
    EXPECT_EQ(clipboard->copied.size(), 1u);
    setApplicationHost(nullptr);
}

TEST_F(ItemFieldViewsTest, TheClipboardServiceMarksTheCopyAsASecret) {
    struct Board final : Pasteboard {
        std::vector<PasteboardEntry> entries;
        void clearContents() override { entries.clear(); }
        bool write(const std::vector<PasteboardEntry> &e) override {
            entries = e;
            return true;
        }
        std::optional<std::vector<std::uint8_t>> read(std::string_view) const override { return std::nullopt; }
    };
    auto board = std::make_shared<Board>();
    auto host = ClipboardHost::install(std::make_shared<ClipboardServiceImpl>(board));
    SecureTextItemFieldView field;
    field.setText("s3cret");
    field.tooltipClicked(TooltipType::copy);
    bool marked = false;
    for (const auto &entry : board->entries) marked |= entry.type == kPasteboardTypePasswordManagerHint;
    EXPECT_TRUE(marked);
    setApplicationHost(nullptr);
}

TEST_F(ItemFieldViewsTest, MaskedSecretsShowAFixedLengthMask) {
    const QString mask(kSecretMaskLength, QChar(0x2022));
    struct Case {
        const char *name;
        QString secret;
        QString masked;
    };
    const Case cases[] = {
        {"three letters", "abc", mask},
        {"a long pass phrase", "correct horse battery staple", mask},
        {"an accent of two code points", QString::fromUtf8("e\xCC\x81"), mask},
        {"an emoji", QString::fromUtf8("\xF0\x9F\x98\x80"), mask},
        {"nothing", QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SecureTextItemFieldView field;
        field.setText(c.secret);
        EXPECT_EQ(field.textView()->text(), c.masked);
        EXPECT_EQ(field.text(), c.secret);
        EXPECT_EQ(field.copyValue(), c.secret);
        field.tooltipClicked(TooltipType::reveal);
        EXPECT_EQ(field.textView()->text(), c.secret);
        // The revealed face is an attribute of the text: an empty secret shows none.
        EXPECT_EQ(field.textView()->inputField().font().bold(), !c.secret.isEmpty());
        if (!c.secret.isEmpty()) {
            EXPECT_EQ(field.textView()->inputField().font().pointSizeF(), 13);
        }
        field.tooltipClicked(TooltipType::reveal);
        EXPECT_EQ(field.textView()->text(), c.masked);
        EXPECT_FALSE(field.textView()->inputField().font().bold());
    }
}

TEST_F(ItemFieldViewsTest, TheMaskRaisesItsBaselineAndTheRevealedSecretKeepsThatAndTakesItsFace) {
    SecureTextItemFieldView field;
    field.setText("abc");
    const QMargins plain = field.textView()->inputField().textMargins();
    field.tooltipClicked(TooltipType::reveal);
    ASSERT_TRUE(field.stringAttributes());
    EXPECT_EQ(field.stringAttributes()->font, SecureTextItemFieldView::revealedFont());
    EXPECT_FALSE(field.stringAttributes()->baselineOffset);
    field.tooltipClicked(TooltipType::reveal);
    EXPECT_FALSE(field.stringAttributes()->font);
    EXPECT_EQ(field.stringAttributes()->baselineOffset, SecureTextItemFieldView::kMaskedBaselineOffset);
    EXPECT_EQ(field.textView()->inputField().textMargins().bottom(), plain.bottom() + 4);
    field.tooltipClicked(TooltipType::reveal);
    EXPECT_EQ(field.stringAttributes()->font, SecureTextItemFieldView::revealedFont());
    EXPECT_EQ(field.stringAttributes()->baselineOffset, SecureTextItemFieldView::kMaskedBaselineOffset);
    // Attributes the owner writes keep what it set.
    field.setStringAttributes(desktop::TextAttributes{.foreground = QColor(Qt::darkRed)});
    EXPECT_EQ(field.stringAttributes()->foreground, QColor(Qt::darkRed));
    EXPECT_EQ(field.stringAttributes()->font, SecureTextItemFieldView::revealedFont());
}

TEST_F(ItemFieldViewsTest, WritingTheSecretWhileRevealedShowsItAtOnce) {
    SecureTextItemFieldView field;
    field.setText("old");
    field.tooltipClicked(TooltipType::reveal);
    field.setText("new");
    EXPECT_EQ(field.textView()->text(), "new");
    field.setText("");
    EXPECT_EQ(field.textView()->text(), "");
}

TEST_F(ItemFieldViewsTest, DateRowsHideWithoutAValueAndTheFirstIsTaller) {
    FormTextView first("Created", true);
    FormTextView second("Last Modified", false);
    EXPECT_EQ(first.titleTextField()->text(), "Created:");
    EXPECT_EQ(first.heightConstant(), second.heightConstant() + 23);
    first.setValue("");
    EXPECT_TRUE(first.isHidden());
    first.setValue("12 May 2024");
    EXPECT_FALSE(first.isHidden());
}

TEST_F(ItemFieldViewsTest, RowLabelsLetTheMouseThrough) {
    QWidget row;
    row.resize(200, 54);
    auto *label = new VaultItemsTextField(&row);
    label->setText("Bank");
    label->setGeometry(10, 10, 100, 20);
    row.show();
    EXPECT_EQ(row.childAt(20, 15), nullptr);
    EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
}

TEST(ItemControls, ButtonsByModeAndItem) {
    using M = QLItemControlsViewMode;
    struct Case {
        const char *name;
        M mode;
        bool available, shareable;
        ItemControlsVisibility shown;  // share, restore, trash, delete, edit, cancel, save
    };
    const Case cases[] = {
        {"reading a login with content", M::isReading, true, true, {true, false, true, false, true, false, false}},
        {"reading a card or note with content",
         M::isReading,
         true,
         false,
         {false, false, true, false, true, false, false}},
        {"reading without content", M::isReading, false, false, {}},
        {"editing", M::isEditing, false, false, {false, false, false, false, false, true, true}},
        {"trashed with content", M::isTrashed, true, false, {false, true, false, true, false, false, false}},
        {"trashed without content", M::isTrashed, false, false, {}},
    };
    for (const Case &c : cases) EXPECT_EQ(itemControlsVisibility(c.mode, c.available, c.shareable), c.shown) << c.name;
}

TEST_F(ItemFieldViewsTest, ControlsBarBindsTheItemAndShowsAtTheNextMode) {
    QLItemControlsView bar;
    bar.bind(screens_test::makeLogin("Bank", false));
    bar.setMode(QLItemControlsViewMode::isReading);
    EXPECT_TRUE(bar.shareButton()->isHidden());
    EXPECT_TRUE(bar.editButton()->isHidden());
    bar.bind(screens_test::makeLogin("Bank", true));
    EXPECT_TRUE(bar.editButton()->isHidden());  // takes effect at the next mode
    bar.setMode(QLItemControlsViewMode::isReading);
    EXPECT_FALSE(bar.shareButton()->isHidden());
    EXPECT_FALSE(bar.trashButton()->isHidden());
    bar.bind(nullptr);
    bar.setMode(QLItemControlsViewMode::isReading);
    EXPECT_FALSE(bar.editButton()->isHidden());

    bar.bind(screens_test::makeCard("Visa"));
    bar.setMode(QLItemControlsViewMode::isReading);
    EXPECT_TRUE(bar.shareButton()->isHidden());
    EXPECT_FALSE(bar.editButton()->isHidden());

    bar.bind(screens_test::makeLogin("Old", true, true));
    EXPECT_EQ(bar.mode(), QLItemControlsViewMode::isTrashed);
    bar.setMode(bar.mode());
    EXPECT_FALSE(bar.restoreButton()->isHidden());
    EXPECT_FALSE(bar.deleteButton()->isHidden());
    EXPECT_TRUE(bar.editButton()->isHidden());
}

namespace {

struct TableRecorder final : QLTableViewDelegate {
    std::vector<std::string> events;
    bool handles = false;
    void tableViewDidClickTableRow(QLTableView &, int row) override {
        events.push_back("click " + std::to_string(row));
    }
    bool tableViewDidReceiveKey(QLTableView &, const QKeyEvent &event) override {
        events.push_back("key " + std::to_string(event.key()));
        return handles;
    }
    void tableViewWillBecomeFirstResponder(QLTableView &) override { events.push_back("focus"); }
};

}  // namespace

TEST_F(ItemFieldViewsTest, TableReportsClicksKeysAndFocusAndLetsTabLeave) {
    QWidget window;
    auto *before = new QLineEdit(&window);
    auto *table = new QLTableView(&window);
    auto *after = new QLineEdit(&window);
    QStandardItemModel model(2, 1);
    table->setModel(&model);
    table->setGeometry(0, 30, 200, 200);
    auto recorder = std::make_shared<TableRecorder>();
    table->setQlDelegate(recorder);
    before->setFocus();
    window.show();
    QApplication::setActiveWindow(&window);

    table->setFocus(Qt::OtherFocusReason);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(model.index(1, 0)).center());
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(10, 190));  // below the rows
    QTest::keyClick(table, Qt::Key_A);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"focus", "click 1", "key " + std::to_string(Qt::Key_A)}));

    recorder->handles = true;  // Tab leaves even when the delegate would take every key
    QTest::keyClick(table, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
    table->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(table, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(before->hasFocus());

    // A key for another view never reaches the table's delegate.
    recorder->events.clear();
    QTest::keyClick(before, Qt::Key_B);
    EXPECT_TRUE(recorder->events.empty());
}

TEST_F(ItemFieldViewsTest, StringsComeFromTheProgramsOwnTable) {
    EXPECT_EQ(localized("Copied"), "Copied");  // no table: the key itself
    struct HelperTexts final : QTranslator {
        QString translate(const char *context, const char *source, const char *, int) const override {
            return QByteArray(context) == kStringTableContext && QByteArray(source) == "Copied" ? "Kopiert" : QString();
        }
    };
    HelperTexts texts;
    QCoreApplication::installTranslator(&texts);
    EXPECT_EQ(localized("Copied"), "Kopiert");
    EXPECT_EQ(localizedWithComment("Copied", "tool-tip caption"), "Kopiert");
    EXPECT_EQ(localized("Hide"), "Hide");
    QCoreApplication::removeTranslator(&texts);
    EXPECT_EQ(localized("Copied"), "Copied");
}

TEST_F(ItemFieldViewsTest, StartingValuesOfTheFieldsTheBarAndTheViewModels) {
    BaseItemFieldView base;
    EXPECT_FALSE(base.isEditing());
    EXPECT_TRUE(base.hasTitle());
    EXPECT_EQ(base.hoverColor, desktop::colorFromHex("#EEEEEE"));
    EXPECT_EQ(base.currentHoverOptions(), std::nullopt);  // buttons come with the first mode
    EXPECT_TRUE(base.tooltipButtons().empty());
    EXPECT_TRUE(base.tooltipOverlay()->isHidden());
    EXPECT_EQ(base.contentView()->layer().cornerRadius, 3);
    TextItemFieldView text;
    EXPECT_TRUE(text.isActive);
    EXPECT_EQ(text.delegate(), nullptr);
    FormFocusRingView ring;
    EXPECT_EQ(ring.textField, nullptr);
    VaultItemHeaderTableCellView header;
    EXPECT_EQ(header.headerLabel()->text(), "");

    QLItemControlsView bar;
    EXPECT_EQ(bar.mode(), QLItemControlsViewMode::isReading);
    EXPECT_FALSE(bar.editButton()->isHidden());  // untouched until the first mode assignment
    bar.setMode(QLItemControlsViewMode::isReading);
    EXPECT_TRUE(bar.editButton()->isHidden());  // no item bound: no content, not shareable
    EXPECT_TRUE(bar.shareButton()->isHidden());

    screens_test::ScreenServices fakes;
    auto note = QLSecureNoteViewModel::make(fakes.services());
    EXPECT_EQ(note->vaultItem(), nullptr);
    EXPECT_EQ(note->noteItemContent(), nullptr);
}
