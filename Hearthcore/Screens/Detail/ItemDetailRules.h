// The decisions of the item detail pane, free of widgets: which form a login, card or note gets in each
// program, the values an item loads into it, what edit mode does to the card number and the website, the title
// row, the date rows and the height, the metadata a save builds, and what "Log in" does with the current page.
#pragma once

#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/DateHelpers.h"
#include "Hearthcore/Core/Model/CreditCardItem.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/VaultItemType.h"
#include "Hearthcore/Screens/Detail/FormFieldRules.h"

namespace hearthcore {
class HostResolverService;
}

namespace hearthcore::screens {

enum class DetailMode { normal, widget };

// An unsaved item the owner asks the pane to create.
struct NewItemPlaceholder {
    VaultItemType vaultItemType = VaultItemType::loginItem;
    QString title;
    QString subtitle;
};

// The form's fields in the order of the stack, the key-view loop and every per-field loop.
enum class DetailField { name, cardholder, identifier, password, pin, info, otp, expiry, zip, notes };
inline constexpr std::size_t kDetailFieldCount = 10;
inline constexpr std::array<DetailField, kDetailFieldCount> kDetailFields = {
    DetailField::name, DetailField::cardholder, DetailField::identifier, DetailField::password, DetailField::pin,
    DetailField::info, DetailField::otp,        DetailField::expiry,     DetailField::zip,      DetailField::notes};

enum class DetailBranch { none, login, card, note };
// Login content wins, then card mode, then the type.
DetailBranch detailBranch(bool hasLoginContent, bool cardMode, std::optional<VaultItemType> type);

struct DetailFieldPlan {
    QString titleKey;
    FormFieldStyle style = FormFieldStyle::textField;
    FormFieldOptions options;
    std::optional<std::vector<QString>> values;
    bool active = true;
    std::optional<double> width;  // none: the field's width is not touched
    bool multiline = false;
};

struct DetailFormPlan {
    std::array<DetailFieldPlan, kDetailFieldCount> fields;  // indexed by DetailField
    bool hasPasswordBar = false;
    const DetailFieldPlan &operator[](DetailField field) const { return fields[static_cast<std::size_t>(field)]; }
};

inline constexpr double kRegularFieldWidth = 330;
inline constexpr double kShortFieldWidth = 206;

// None for an item of type other or without a type: the form is left as it was.
std::optional<DetailFormPlan> detailFormPlan(DetailBranch branch, bool cardMode, bool loginMode, bool inApp);

// The card type names, in the order of the chooser.
std::vector<QString> cardTypeNames();

// A card number cut into groups of four characters joined by single spaces.
QString groupedByFour(const QString &number);

// "New Credit Card", "New Note", "New Item", "New Login"; "" without a placeholder.
QString placeholderTitle(const std::optional<NewItemPlaceholder> &placeholder);

struct DetailValues {
    std::array<QString, kDetailFieldCount> texts;  // indexed by DetailField; the OTP entry stays empty
    std::optional<std::string> otp;
    int month = 0;
    int year = 0;
    QString label;
    bool loginButtonHidden = true;
    const QString &operator[](DetailField field) const { return texts[static_cast<std::size_t>(field)]; }
};

// The values an item and its content load into the form; the empty form of a new item without them.
DetailValues detailValues(const VaultItem *item, const LoginItemContent *login, const CreditCardItemContent *card,
                          const std::optional<NewItemPlaceholder> &placeholder);

// The text a field shows when edit mode switches: the card number without spaces while editing, the website as
// stored while editing and in its ASCII-compatible form otherwise. None: the field keeps its text.
std::optional<QString> editModeText(DetailField field, bool editing, bool cardMode, bool loginMode,
                                    const QString &current, const VaultItem *shown);

struct TitleRow {
    QString title;
    QString subtitle;
    QString imageName;        // empty: the icon is left as it is
    bool tellsOwner = false;  // the owner refreshes the item's row in its list
};
// None without a type.
std::optional<TitleRow> titleRow(std::optional<VaultItemType> type, const QString &nameText,
                                 const QString &identifierText, const std::optional<NewItemPlaceholder> &placeholder);

struct DateRows {
    QString created;
    QString modified;  // "" when the item was not changed a second or more after its creation
    bool modifiedInStack = false;
};
DateRows dateRows(const VaultItemMetadata &metadata);
// In the user's locale, the date in full and the time without seconds; in English where no locale is set.
QString formatItemDate(Date date);

// The pane's height for its fields; the stack's origin and the bottom padding are added by the caller.
double detailContentHeight(int visibleFieldsButNotes, double spacing, double fieldHeight, double notesHeight,
                           double screenHeight);

// The link that hands an item to the main app for editing; the uuid is percent-encoded.
std::string editLink(const std::string &uuid);

// What the form holds when it is saved.
struct DetailForm {
    std::string name, identifier, info, password, notes, cardholder, pin, zip;
    std::optional<std::string> otp;
    int64_t month = 0, year = 0;
};

enum class SaveKind { none, login, card, note };
SaveKind saveKind(const VaultItem *shown, std::optional<VaultItemType> vaultItemType);

// The metadata a save stores. An edit keeps the creation and fill dates; a copy is named "<name> Copy", created
// now and never filled. A card's hint is made from the digits that are stored (the number without spaces).
std::shared_ptr<LoginItemMetadata> loginMetadata(const DetailForm &form, const VaultItem *shown, bool asDuplicate,
                                                 Date now);
std::shared_ptr<CreditCardItemMetadata> cardMetadata(const DetailForm &form, const VaultItem *shown, bool asDuplicate,
                                                     Date now);
std::string storedCardNumber(const std::string &typed);

// The text the copy button copies: a card number without its spaces, anything else as shown.
QString copiedText(DetailField field, bool cardMode, const QString &copyValue);

// The card type a number typed into the card field names; none when it names no known issuer.
std::optional<QString> detectedCardType(const QString &number);

// The host of an address, for log lines: never its path, query or user part.
std::string hostOf(const std::string &address);

// "Log in": a page whose host matches the login's website is filled; otherwise the login's own site is opened;
// a login without a website does nothing.
struct LoginAction {
    enum class Kind { none, fill, openSite } kind = Kind::none;
    std::string pageAddress;  // fill: the page to fill
    std::string siteUrl;      // openSite: the address to open
    std::string logLine;      // carries the host only, never the page's path or query
};
LoginAction decideLogin(const LoginItemMetadata &metadata, const std::optional<std::string> &pageAddress,
                        HostResolverService &hosts);

}  // namespace hearthcore::screens
