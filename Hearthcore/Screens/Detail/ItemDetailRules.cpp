#include "Hearthcore/Screens/Detail/ItemDetailRules.h"

#include <QDateTime>
#include <QLocale>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "Hearthcore/Core/Foundation/StringHelpers.h"
#include "Hearthcore/Core/Hosts/HostResolverService.h"
#include "Hearthcore/Core/Hosts/Punycode.h"
#include "Hearthcore/Core/Model/CreditCardType.h"

namespace hearthcore::screens {

namespace {

QString q(const std::optional<std::string> &text) {
    return QString::fromStdString(text.value_or(""));
}

std::size_t at(DetailField field) {
    return static_cast<std::size_t>(field);
}

std::optional<std::string> notesOrLegacy(const std::optional<std::string> &notes, const VaultItemMetadata &metadata) {
    return notes ? notes : metadata.notesThatWillBeObsolete();
}

QString withoutSpaces(QString text) {
    return text.remove(QLatin1Char(' '));
}

}  // namespace

DetailBranch detailBranch(bool hasLoginContent, bool cardMode, std::optional<VaultItemType> type) {
    if (hasLoginContent) return DetailBranch::login;
    if (cardMode) return DetailBranch::card;
    if (type == VaultItemType::loginItem) return DetailBranch::login;
    if (type == VaultItemType::noteItem) return DetailBranch::note;
    return DetailBranch::none;
}

std::vector<QString> cardTypeNames() {
    std::vector<QString> names;
    for (CreditCardType type : creditcard::all)
        names.push_back(
            QString::fromUtf8(creditcard::rawValue(type).data(), static_cast<int>(creditcard::rawValue(type).size())));
    return names;
}

std::optional<DetailFormPlan> detailFormPlan(DetailBranch branch, bool cardMode, bool loginMode, bool inApp) {
    using O = FormFieldOptions;
    QString nameTitle, identifierTitle, passwordTitle, infoTitle = "Type";
    FormFieldStyle infoStyle = FormFieldStyle::textField;
    FormFieldOptions infoOptions, passwordOptions = O::copyText;
    std::optional<std::vector<QString>> infoValues;
    switch (branch) {
        case DetailBranch::login:
            nameTitle = "Name";
            identifierTitle = "Email or Username";
            passwordTitle = "Password";
            infoTitle = "Website";
            infoOptions = {O::launchUrl, O::copyText};
            passwordOptions = inApp ? O{O::generatePassword, O::copyText} : O::copyText;
            break;
        case DetailBranch::card:
            nameTitle = "Credit Card Name";
            identifierTitle = "Number";
            passwordTitle = "CVV";
            if (inApp) {
                infoStyle = FormFieldStyle::selectorField;
                infoOptions = {O::shortLayout, O::copyText};
            }
            infoValues = cardTypeNames();
            passwordOptions = inApp ? O{O::numeric, O::copyText, O::shortLayout} : O::copyText;
            break;
        case DetailBranch::note:
            nameTitle = "Note Title";
            identifierTitle = "Note";
            if (inApp) {
                infoStyle = FormFieldStyle::selectorField;
                infoOptions = {O::shortLayout, O::copyText};
            }
            break;
        case DetailBranch::none:
            return std::nullopt;
    }
    const std::optional<double> regularOrShort =
        inApp ? std::optional<double>(cardMode ? kShortFieldWidth : kRegularFieldWidth) : std::nullopt;
    const std::optional<double> shortInCard =
        inApp && cardMode ? std::optional<double>(kShortFieldWidth) : std::nullopt;

    DetailFormPlan plan;
    plan.hasPasswordBar = branch == DetailBranch::login && inApp;
    auto &f = plan.fields;
    f[at(DetailField::name)] = {nameTitle, FormFieldStyle::textField, {O::copyText, O::onlyVisibleWhileEditing}};
    f[at(DetailField::cardholder)] = {"Cardholder Name", FormFieldStyle::textField, O::copyText, {}, cardMode};
    f[at(DetailField::identifier)] = {identifierTitle, FormFieldStyle::textField, O::copyText};
    f[at(DetailField::password)] = {passwordTitle, FormFieldStyle::secureTextField, passwordOptions, {}, true,
                                    regularOrShort};
    f[at(DetailField::otp)] = {"One-Time Password", FormFieldStyle::secureTextField, O::copyText, {}, loginMode};
    f[at(DetailField::pin)] = {"Pin", FormFieldStyle::secureTextField, passwordOptions, {}, cardMode, shortInCard};
    f[at(DetailField::info)] = {infoTitle, infoStyle, infoOptions, infoValues, true, regularOrShort};
    f[at(DetailField::expiry)] = {
        "Expiry Date", FormFieldStyle::dateMMYYField, {O::shortLayout, O::copyText}, {}, cardMode, shortInCard};
    f[at(DetailField::zip)] = {
        "Zip / Postal Code", FormFieldStyle::textField, {O::copyText, O::shortLayout}, {}, cardMode, shortInCard};
    f[at(DetailField::notes)] = {"Notes", FormFieldStyle::textField, O::copyText, {}, true, std::nullopt, true};
    return plan;
}

QString groupedByFour(const QString &number) {
    QStringList groups;
    for (int i = 0; i < number.size(); i += 4) groups << number.mid(i, 4);
    return groups.join(QLatin1Char(' '));
}

QString placeholderTitle(const std::optional<NewItemPlaceholder> &placeholder) {
    if (!placeholder) return "";
    switch (placeholder->vaultItemType) {
        case VaultItemType::creditCardItem:
            return "New Credit Card";
        case VaultItemType::noteItem:
            return "New Note";
        case VaultItemType::other:
            return "New Item";
        case VaultItemType::loginItem:
            return "New Login";
    }
    return "";
}

DetailValues detailValues(const VaultItem *item, const LoginItemContent *login, const CreditCardItemContent *card,
                          const std::optional<NewItemPlaceholder> &placeholder) {
    DetailValues values;
    auto &t = values.texts;
    const VaultItemMetadata *metadata = item ? item->metadata().get() : nullptr;
    if ((login || card) && metadata) {
        values.label = QString::fromStdString(metadata->name());
        t[at(DetailField::name)] = values.label;
        if (login) {
            const auto *loginMeta = dynamic_cast<const LoginItemMetadata *>(metadata);
            t[at(DetailField::identifier)] = loginMeta ? q(loginMeta->username()) : "";
            t[at(DetailField::password)] = q(login->password());
            values.otp = login->otp();
            const std::string website = loginMeta ? loginMeta->website().value_or("") : "";
            t[at(DetailField::info)] = QString::fromStdString(Punycode::toASCII(website));
            t[at(DetailField::notes)] = q(notesOrLegacy(login->notes(), *metadata));
            values.loginButtonHidden = t[at(DetailField::info)].isEmpty();
        } else {
            const auto *cardMeta = dynamic_cast<const CreditCardItemMetadata *>(metadata);
            t[at(DetailField::cardholder)] = q(card->cardholder());
            t[at(DetailField::identifier)] = groupedByFour(q(card->number()));
            t[at(DetailField::password)] = q(card->verification());
            t[at(DetailField::info)] = cardMeta ? q(cardMeta->cardType()) : "";
            t[at(DetailField::pin)] = q(card->pin());
            t[at(DetailField::zip)] = q(card->zipCode());
            t[at(DetailField::notes)] = q(notesOrLegacy(card->notes(), *metadata));
            const int64_t month = card->expiryMonth().value_or(0), year = card->expiryYear().value_or(0);
            if (month != 0 && year != 0) {
                values.month = static_cast<int>(month);
                values.year = static_cast<int>(year);
            }
        }
        return values;
    }
    values.label = placeholderTitle(placeholder);
    return values;
}

std::optional<QString> editModeText(DetailField field, bool editing, bool cardMode, bool loginMode,
                                    const QString &current, const VaultItem *shown) {
    if (cardMode) {
        if (field == DetailField::identifier) return editing ? withoutSpaces(current) : current;
        return std::nullopt;
    }
    if (!loginMode || field != DetailField::info || !shown) return std::nullopt;
    const auto *meta = dynamic_cast<const LoginItemMetadata *>(shown->metadata().get());
    if (!meta) return std::nullopt;
    const std::string website = meta->website().value_or("");
    return QString::fromStdString(editing ? website : Punycode::toASCII(website));
}

std::optional<TitleRow> titleRow(std::optional<VaultItemType> type, const QString &nameText,
                                 const QString &identifierText, const std::optional<NewItemPlaceholder> &placeholder) {
    if (!type) return std::nullopt;
    TitleRow row;
    row.title = nameText.isEmpty() && placeholder ? placeholderTitle(placeholder) : nameText;
    row.subtitle = identifierText;
    switch (*type) {
        case VaultItemType::creditCardItem:
            row.imageName = "cardIconPlaceholder";
            row.subtitle =
                QString::fromStdString(creditcard::generateHint(withoutSpaces(identifierText).toStdString()));
            row.tellsOwner = true;
            break;
        case VaultItemType::noteItem:
            row.imageName = "noteIconPlaceholder";
            break;
        case VaultItemType::other:
            break;
        case VaultItemType::loginItem:
            row.imageName = "keyIconPlaceholder-big";
            row.tellsOwner = true;
            break;
    }
    return row;
}

QString formatItemDate(Date date) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(ms);
    // The user's locale; where none is set (the C locale, which writes ISO dates and the seconds) English.
    const QLocale system;
    const QLocale locale = system.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : system;
    return locale.toString(when.date(), QLocale::LongFormat) + ", " +
           locale.toString(when.time(), QLocale::ShortFormat);
}

DateRows dateRows(const VaultItemMetadata &metadata) {
    DateRows rows;
    rows.created = formatItemDate(metadata.dateCreated());
    rows.modifiedInStack = metadata.dateUpdated() != metadata.dateCreated();
    const double apart = std::abs((metadata.dateUpdated() - metadata.dateCreated()).count());
    if (apart >= 1.0) rows.modified = formatItemDate(metadata.dateUpdated());
    return rows;
}

double detailContentHeight(int visibleFieldsButNotes, double spacing, double fieldHeight, double notesHeight,
                           double screenHeight) {
    const double height = visibleFieldsButNotes * (spacing + fieldHeight) + notesHeight + 25;
    return std::max(std::min(height, 0.6 * screenHeight), 100.0);
}

std::string editLink(const std::string &uuid) {
    return "Quenlock://edit?item=" + QUrl::toPercentEncoding(QString::fromStdString(uuid)).toStdString();
}

SaveKind saveKind(const VaultItem *shown, std::optional<VaultItemType> vaultItemType) {
    const std::optional<VaultItemType> type =
        shown && shown->metadata() ? std::optional<VaultItemType>(shown->metadata()->type()) : vaultItemType;
    if (!type) return SaveKind::none;
    switch (*type) {
        case VaultItemType::creditCardItem:
            return SaveKind::card;
        case VaultItemType::loginItem:
            return SaveKind::login;
        case VaultItemType::noteItem:
            return SaveKind::note;
        case VaultItemType::other:
            return SaveKind::none;
    }
    return SaveKind::none;
}

namespace {

struct SaveDates {
    std::string name;
    Date created, updated;
    std::optional<Date> filled;
};

SaveDates saveDates(const DetailForm &form, const VaultItem *shown, bool asDuplicate, Date now) {
    SaveDates dates{asDuplicate ? form.name + " Copy" : form.name, now, now, std::nullopt};
    if (!asDuplicate && shown && shown->metadata()) {
        dates.created = shown->metadata()->dateCreated();
        dates.filled = shown->metadata()->dateFilled();
    }
    return dates;
}

}  // namespace

std::shared_ptr<LoginItemMetadata> loginMetadata(const DetailForm &form, const VaultItem *shown, bool asDuplicate,
                                                 Date now) {
    const SaveDates d = saveDates(form, shown, asDuplicate, now);
    return std::make_shared<LoginItemMetadata>(d.name, form.identifier, form.info, std::nullopt, d.created, d.updated,
                                               d.filled);
}

std::string storedCardNumber(const std::string &typed) {
    std::string digits;
    for (char c : typed)
        if (c != ' ') digits += c;
    return digits;
}

std::shared_ptr<CreditCardItemMetadata> cardMetadata(const DetailForm &form, const VaultItem *shown, bool asDuplicate,
                                                     Date now) {
    const SaveDates d = saveDates(form, shown, asDuplicate, now);
    return std::make_shared<CreditCardItemMetadata>(d.name, d.created, d.updated, d.filled, std::nullopt, form.info,
                                                    storedCardNumber(form.identifier));
}

QString copiedText(DetailField field, bool cardMode, const QString &copyValue) {
    if (cardMode && field == DetailField::identifier)
        return QString::fromStdString(strings::withoutWhitespace(copyValue.toStdString())).trimmed();
    return copyValue;
}

std::optional<QString> detectedCardType(const QString &number) {
    QString digits;
    for (QChar c : number)
        if (!c.isSpace()) digits += c;
    const CreditCardType type = creditcard::getCardType(digits.toStdString());
    if (type == CreditCardType::other) return std::nullopt;
    const auto name = creditcard::rawValue(type);
    return QString::fromUtf8(name.data(), static_cast<int>(name.size()));
}

std::string hostOf(const std::string &address) {
    QUrl url(QString::fromStdString(address));
    if (url.scheme().isEmpty() || url.host().isEmpty()) url = QUrl("https://" + QString::fromStdString(address));
    const QString host = url.host();
    return host.isEmpty() ? "an unnamed host" : host.toStdString();
}

LoginAction decideLogin(const LoginItemMetadata &metadata, const std::optional<std::string> &pageAddress,
                        HostResolverService &hosts) {
    LoginAction action;
    const std::string website = metadata.website().value_or("");
    if (pageAddress && !pageAddress->empty() && !website.empty() &&
        hosts.matchesHost(website, *pageAddress)->isMatch()) {
        action.kind = LoginAction::Kind::fill;
        action.pageAddress = *pageAddress;
        action.logLine = "Filling a login into the page at " + hostOf(*pageAddress);
        return action;
    }
    if (website.empty()) return action;
    action.kind = LoginAction::Kind::openSite;
    const std::string ascii = Punycode::toASCII(website);
    action.siteUrl = ascii.find("://") == std::string::npos ? "https://" + ascii : ascii;
    action.logLine = "Opening the login's site at " + hostOf(action.siteUrl);
    return action;
}

}  // namespace hearthcore::screens
