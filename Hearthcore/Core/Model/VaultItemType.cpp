#include "Hearthcore/Core/Model/VaultItemType.h"

#include "Hearthcore/Core/Foundation/StringHelpers.h"

namespace hearthcore::vaultitemtype {

namespace {

struct Names {
    VaultItemType type;
    std::string_view raw, serializable, tag, icon, iconHover, iconThick, iconThickActive;
};

constexpr Names kNames[] = {
    {VaultItemType::creditCardItem, "creditCardItem", "CreditCardItem", "Credit Cards", "credit-cards",
     "credit-cards-hover", "credit-cards-thick", "credit-cards-active"},
    {VaultItemType::loginItem, "loginItem", "LoginItem", "Logins", "logins", "logins-hover", "thick-login-icon",
     "thick-login-icon-active"},
    {VaultItemType::noteItem, "noteItem", "NoteItem", "Secure Notes", "secure-notes", "secure-notes-hover",
     "secure-notes-thick", "secure-notes-thick-active"},
    {VaultItemType::other, "other", "Other", "Others", "autofills", "autofills-hover", "autofills-thick",
     "autofills-thick-active"},
};

const Names &names(VaultItemType type) {
    return kNames[static_cast<size_t>(type)];
}

}  // namespace

std::string_view rawValue(VaultItemType type) {
    return names(type).raw;
}

std::optional<VaultItemType> fromRawValue(std::string_view text) {
    for (const auto &n : kNames)
        if (n.raw == text) return n.type;
    return std::nullopt;
}

VaultItemType fromVaultItemModel(std::string_view text) {
    if (auto t = fromRawValue(text)) return *t;
    if (!text.empty())
        if (auto t = fromRawValue(strings::lowerCasingFirstLetter(text))) return *t;
    return VaultItemType::other;
}

std::string serializable(VaultItemType type) {
    return std::string(names(type).serializable);
}
std::string_view tag(VaultItemType type) {
    return names(type).tag;
}
std::string_view icon(VaultItemType type) {
    return names(type).icon;
}
std::string_view iconHover(VaultItemType type) {
    return names(type).iconHover;
}
std::string_view iconThick(VaultItemType type) {
    return names(type).iconThick;
}
std::string_view iconThickActive(VaultItemType type) {
    return names(type).iconThickActive;
}

}  // namespace hearthcore::vaultitemtype
