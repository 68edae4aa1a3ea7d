// The labelled field's decisions as tables: buttons by style and mode, when the field shows, widths and
// heights, the expiry entries and pasted line breaks.
#include <gtest/gtest.h>

#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Screens/Detail/FormFieldRules.h"

using namespace hearthcore::screens;

TEST(FormFieldRules, ButtonsByStyleModeAndValue) {
    using O = FormFieldOptions;
    const FormFieldOptions all{O::copyText, O::launchUrl, O::generatePassword};
    struct Case {
        const char *name;
        FormFieldStyle style;
        FormFieldOptions options;
        bool editing;
        bool empty;
        FormFieldButtons expected;  // copy, login, reveal, generate
    };
    const Case cases[] = {
        {"text, view, value: copy and login", FormFieldStyle::textField, all, false, false, {true, true, false, false}},
        {"text, view, empty: none", FormFieldStyle::textField, all, false, true, {}},
        {"text, edit: only generate", FormFieldStyle::textField, all, true, false, {false, false, false, true}},
        {"text, edit, empty: still generate", FormFieldStyle::textField, all, true, true, {false, false, false, true}},
        {"text, edit, no generate option: none", FormFieldStyle::textField, O::copyText, true, false, {}},
        {"secret, view: copy and reveal",
         FormFieldStyle::secureTextField,
         O::copyText,
         false,
         false,
         {true, false, true, false}},
        {"secret, edit: reveal and generate",
         FormFieldStyle::secureTextField,
         all,
         true,
         false,
         {false, false, true, true}},
        {"secret, empty: no reveal", FormFieldStyle::secureTextField, O{}, false, true, {}},
        {"date, view: copy", FormFieldStyle::dateMMYYField, O::copyText, false, false, {true, false, false, false}},
        {"selector, view, no options: none", FormFieldStyle::selectorField, O{}, false, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formFieldButtons(c.style, c.options, c.editing, c.empty, true), c.expected);
        EXPECT_EQ(formFieldButtons(c.style, c.options, c.editing, c.empty, false), FormFieldButtons{});
    }
}

TEST(FormFieldRules, FieldVisibilityByModeValueAndOptions) {
    using O = FormFieldOptions;
    struct Case {
        FormFieldOptions options;
        bool editing, empty, active, visible;
    };
    const Case cases[] = {
        {O{}, false, false, true, true},
        {O{}, false, true, true, false},
        {O{}, true, true, true, true},
        {O::onlyVisibleWhileEditing, false, false, true, false},
        {O::onlyVisibleWhileEditing, true, false, true, true},
        {O{}, false, false, false, false},
        {O{}, true, true, false, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formFieldVisible(c.options, c.editing, c.empty, c.active), c.visible)
            << c.options.rawValue() << c.editing << c.empty << c.active;
}

TEST(FormFieldRules, OptionsAreBitsWithSetAlgebra) {
    using O = FormFieldOptions;
    EXPECT_EQ(O::bit(0), O::copyText);
    EXPECT_EQ(O::bit(5), O::shortLayout);
    EXPECT_TRUE(O::bit(64).isEmpty());
    EXPECT_TRUE(O::bit(-1).isEmpty());
    const O pair{O::copyText, O::numeric};
    EXPECT_EQ(pair.rawValue(), 9u);
    EXPECT_TRUE(O::numeric.isSubset(pair));
    EXPECT_TRUE(pair.isDisjoint(O::launchUrl));
    EXPECT_EQ(pair.subtracting(O::copyText), O::numeric);
    EXPECT_EQ(pair ^ O::numeric, O::copyText);
    EXPECT_EQ(formFieldStyleFromRaw(2), FormFieldStyle::dateMMYYField);
    EXPECT_EQ(formFieldStyleFromRaw(4), std::nullopt);
}

TEST(FormFieldRules, ShortWidthsAndHeights) {
    using O = FormFieldOptions;
    EXPECT_EQ(formFieldShortWidth(FormFieldStyle::textField, O::shortLayout, false, true), 192);
    EXPECT_EQ(formFieldShortWidth(FormFieldStyle::selectorField, O::shortLayout, false, true), 172);
    EXPECT_EQ(formFieldShortWidth(FormFieldStyle::selectorField, O::shortLayout, false, false), 310);
    EXPECT_EQ(formFieldShortWidth(FormFieldStyle::textField, O{}, false, true), std::nullopt);
    EXPECT_EQ(formFieldShortWidth(FormFieldStyle::textField, O::shortLayout, true, true), std::nullopt);
    EXPECT_NEAR(multilineFieldHeight(1, true), 71.4, 1e-9);
    EXPECT_NEAR(multilineFieldHeight(4, false), 120.2, 1e-9);
    EXPECT_NEAR(multilineFieldHeight(4, true), 120.2, 1e-9);
}

TEST(FormFieldRules, AccessoryHeightInTheMainApp) {
    hearthcore::MAINAPP = true;
    EXPECT_EQ(FormFieldMetrics::defaultHeight(), 34);
    EXPECT_EQ(formFieldHeight(40.0), 86);
    EXPECT_EQ(formFieldHeight(std::nullopt), 34);
    hearthcore::MAINAPP = false;
}

TEST(FormFieldRules, ExpiryEntries) {
    struct Case {
        const char *month, *year;
        int expectedMonth, expectedYear;
        const char *text;
    };
    const Case cases[] = {
        {"3", "25", 3, 2025, "03/2025"},
        {"03", "2031", 3, 2031, "03/2031"},
        {"12", "0", 12, 2000, "12/2000"},
        {"1", "1999", 1, 1999, "01/1999"},  // four digits stand as typed, never 3999
        {"7", "", 7, 0, ""},                // an empty year stays empty
        {"7", "202", 7, 0, ""},             // a half-typed year gives no date
        {"", "2025", 0, 2025, ""},
        {"0", "25", 0, 2025, ""},
        {"13", "25", 0, 2025, ""},  // no thirteenth month
        {"ab", "2x", 0, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.month) + " / " + c.year);
        EXPECT_EQ(expiryMonth(c.month), c.expectedMonth);
        EXPECT_EQ(expiryYear(c.year), c.expectedYear);
        EXPECT_EQ(expiryText(expiryMonth(c.month), expiryYear(c.year)), c.text);
    }
    EXPECT_EQ(expiryMonthEntry(7), "07");
    EXPECT_EQ(expiryYearEntry(25), "0025");
    EXPECT_EQ(expiryMonthEntry(0), "");
}

TEST(FormFieldRules, LineBreaksAreRemovedOnlyWhenPresentAndTheCaretFollows) {
    EXPECT_EQ(removingLineBreaks("plain text", 3), std::nullopt);
    EXPECT_EQ(removingLineBreaks("", 0), std::nullopt);
    EXPECT_EQ(removingLineBreaks("user\nname", 9), (EditedText{"username", 8}));
    EXPECT_EQ(removingLineBreaks("a\r\nb|c\n", 4), (EditedText{"ab|c", 2}));
    EXPECT_EQ(removingLineBreaks("ab\ncd", 1), (EditedText{"abcd", 1}));
}
