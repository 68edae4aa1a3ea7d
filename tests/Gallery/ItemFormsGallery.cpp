// The item form's fields assembled into a login, a card and a note form, each viewed and edited, a revealed
// secret in its legible form, and the helper's masked and plain item fields (the secret masked, then revealed).
#include <QLabel>
#include <QVBoxLayout>

#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Desktop/Animation/ViewAnimations.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Views/BaseViews.h"
#include "Hearthcore/Screens/Detail/FormFieldView.h"
#include "Hearthcore/Screens/Detail/ItemControlsView.h"
#include "Hearthcore/Screens/Detail/ItemFieldViews.h"
#include "tests/Gallery/Gallery.h"

namespace hearthcore::gallery {
namespace {

using namespace screens;
using O = FormFieldOptions;

// A board in the detail pane's background, in the main app's layout while the picture is taken.
struct FormBoard {
    explicit FormBoard(bool mainApp) : wasMainApp(MAINAPP.load()) {
        MAINAPP = mainApp;
        view = std::make_shared<desktop::ColoredView>();
        view->setBackgroundColor(desktop::palette::qlBlackAndWhiteColor());
        layout = new QVBoxLayout(view.get());
        layout->setContentsMargins(16, 12, 16, 12);
        layout->setSpacing(4);
    }
    ~FormBoard() { MAINAPP = wasMainApp; }
    FormBoard(const FormBoard &) = delete;
    FormBoard &operator=(const FormBoard &) = delete;

    FormFieldView &field(const QString &title, FormFieldStyle style, FormFieldOptions options, const QString &text,
                         std::optional<std::vector<QString>> values = std::nullopt, bool multiline = false) {
        auto *field = new FormFieldView(view.get());
        field->setup(title, style, options, std::move(values), nullptr, multiline);
        field->setText(text);
        fields.push_back(field);
        layout->addWidget(field);
        return *field;
    }
    void finish(bool editing, const QString &created) {
        for (FormFieldView *field : fields) field->setEditing(editing);
        if (!editing) {
            auto *first = new FormTextView("Created", true, view.get());
            first->setValue(created);
            auto *second = new FormTextView("Last Modified", false, view.get());
            second->setValue("3 March 2026 at 09:12");
            layout->addWidget(first);
            layout->addWidget(second);
        }
        layout->addStretch(1);
        auto *controls = new QLItemControlsView(view.get());
        controls->bind(nullptr);
        controls->setMode(editing ? QLItemControlsViewMode::isEditing : QLItemControlsViewMode::isReading);
        layout->addWidget(controls);
    }

    bool wasMainApp;
    std::shared_ptr<desktop::ColoredView> view;
    QVBoxLayout *layout;
    std::vector<FormFieldView *> fields;
};

GalleryShot shotOf(const std::shared_ptr<FormBoard> &board) {
    return GalleryShot{board->view.get(), board};
}

std::function<GalleryShot(GalleryStage &)> loginForm(bool editing) {
    return [editing](GalleryStage &) {
        auto board = std::make_shared<FormBoard>(true);
        board->field("Name", FormFieldStyle::textField, O{}, "Example Bank");
        board->field("Username", FormFieldStyle::textField, O::copyText, "ana@example.org");
        board->field("Password", FormFieldStyle::secureTextField, {O::copyText, O::generatePassword},
                     "correct horse battery");
        board->field("Website", FormFieldStyle::textField, {O::copyText, O::launchUrl}, "bank.example.org");
        board->field("Notes", FormFieldStyle::textField, O::copyText, "Branch 0042\nAsk for the blue card.",
                     std::nullopt, true);
        board->finish(editing, "12 May 2024 at 18:40");
        return shotOf(board);
    };
}

std::function<GalleryShot(GalleryStage &)> cardForm(bool editing) {
    return [editing](GalleryStage &) {
        auto board = std::make_shared<FormBoard>(true);
        board->field("Name", FormFieldStyle::textField, O{}, "Travel card");
        board->field("Cardholder", FormFieldStyle::textField, O::copyText, "Ana Example");
        board->field("Number", FormFieldStyle::textField, {O::copyText, O::numeric}, "4111111111111111");
        auto &expiry = board->field("Expiry", FormFieldStyle::dateMMYYField, O::copyText, "");
        expiry.setMonth(7);
        expiry.setYear(2029);
        board->field("Verification", FormFieldStyle::secureTextField, {O::copyText, O::shortLayout}, "123");
        board->field("Type", FormFieldStyle::selectorField, O::shortLayout, "Visa",
                     std::vector<QString>{"Visa", "Mastercard", "Other"});
        board->field("PIN", FormFieldStyle::secureTextField, {O::copyText, O::shortLayout, O::numeric}, "4711");
        board->field("ZIP code", FormFieldStyle::textField, {O::copyText, O::shortLayout}, "");
        board->finish(editing, "2 January 2025 at 11:05");
        return shotOf(board);
    };
}

std::function<GalleryShot(GalleryStage &)> noteForm(bool editing) {
    return [editing](GalleryStage &) {
        auto board = std::make_shared<FormBoard>(true);
        board->field("Title", FormFieldStyle::textField, O{}, "Shopping");
        const QString text = QString("milk, eggs, flour\n").repeated(275);  // 50 characters short of the limit
        board->field("Note", FormFieldStyle::textField, O::copyText, "milk, eggs, flour\nbread\nthree lemons",
                     std::nullopt, true);
        auto *limit = new desktop::CharacterLimitLabel(board->view.get());
        limit->showCharacterLimitWarningIfNeeded(editing ? text : QString());
        board->layout->addWidget(limit);
        board->finish(editing, "30 June 2025 at 07:55");
        return shotOf(board);
    };
}

// A viewed login whose password is revealed: the secret in its legible form, digits and dashes apart.
GalleryShot revealedSecret(GalleryStage &) {
    auto board = std::make_shared<FormBoard>(true);
    board->field("Username", FormFieldStyle::textField, O::copyText, "ana@example.org");
    auto &password = board->field("Password", FormFieldStyle::secureTextField, {O::copyText, O::generatePassword},
                                  "Tr4il-m1x-O0lI-2024");
    board->layout->addStretch(1);
    for (FormFieldView *field : board->fields) field->setEditing(false);
    password.setTextVisible(true);
    return shotOf(board);
}

// The helper's save dialog fields: a plain field and a secret masked or revealed.
std::function<GalleryShot(GalleryStage &)> itemFields(bool revealed) {
    return [revealed](GalleryStage &) {
        auto board = std::make_shared<FormBoard>(false);
        auto *user = new TextItemFieldView;
        user->setTitle("Username");
        user->setText("ana@example.org");
        user->setEditing(false);
        auto *secret = new SecureTextItemFieldView;
        secret->setTitle("Password");
        secret->setText("correct horse battery");
        secret->setEditing(false);
        if (revealed) secret->tooltipClicked(desktop::TooltipType::reveal);
        secret->setHovered(true);
        for (BaseItemFieldView *field :
             {static_cast<BaseItemFieldView *>(user), static_cast<BaseItemFieldView *>(secret)}) {
            field->setParent(board->view.get());
            field->setFixedHeight(70);
            board->layout->addWidget(field);
        }
        board->layout->addStretch(1);
        return shotOf(board);
    };
}

const GalleryRegistration registration("ItemForms", {
                                                        {"login-viewed", {560, 360}, loginForm(false), {}},
                                                        {"login-edited", {560, 360}, loginForm(true), {}},
                                                        {"card-viewed", {560, 420}, cardForm(false), {}},
                                                        {"card-edited", {560, 420}, cardForm(true), {}},
                                                        {"note-viewed", {560, 340}, noteForm(false), {}},
                                                        {"note-edited", {560, 340}, noteForm(true), {}},
                                                        {"secret-revealed", {560, 120}, revealedSecret, {}},
                                                        {"item-fields-masked", {400, 180}, itemFields(false), {}},
                                                        {"item-fields-revealed", {400, 180}, itemFields(true), {}},
                                                    });

}  // namespace
}  // namespace hearthcore::gallery
