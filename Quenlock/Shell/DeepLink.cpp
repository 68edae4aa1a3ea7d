#include "Quenlock/Shell/DeepLink.h"

#include <cctype>

namespace quenlock {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> queryValue(const ParsedLink &link, const std::string &key) {
    if (!link.query) return std::nullopt;
    const auto found = link.query->find(key);
    if (found == link.query->end()) return std::nullopt;
    return found->second;
}

}  // namespace

DeepLinkTarget::~DeepLinkTarget() = default;

std::optional<std::string> percentDecode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

std::optional<std::map<std::string, std::string>> parseLinkQuery(std::string_view query) {
    std::map<std::string, std::string> pairs;
    size_t start = 0;
    for (;;) {
        const size_t end = query.find('&', start);
        const std::string_view part = query.substr(start, end == std::string_view::npos ? end : end - start);
        const size_t equals = part.find('=');
        if (equals != std::string_view::npos && part.find('=', equals + 1) == std::string_view::npos) {
            const auto key = percentDecode(part.substr(0, equals));
            if (key) {
                if (const auto value = percentDecode(part.substr(equals + 1))) {
                    pairs[*key] = *value;
                } else {
                    pairs.erase(*key);
                }
            }
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return pairs;
}

bool looksLikeUuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : hexValue(text[i]) < 0) return false;
    }
    return true;
}

std::optional<ParsedLink> parseLink(std::string_view url) {
    const size_t colon = url.find(':');
    if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
    const std::string_view scheme = url.substr(0, colon);
    if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
    for (const char c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    std::string_view rest = url.substr(colon + 1);
    if (rest.substr(0, 2) != "//") return std::nullopt;
    rest.remove_prefix(2);
    if (const size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    std::optional<std::string_view> query;
    if (const size_t mark = rest.find('?'); mark != std::string_view::npos) {
        query = rest.substr(mark + 1);
        rest = rest.substr(0, mark);
    }
    std::string_view host = rest.substr(0, rest.find('/'));
    // User information and a port are not part of the host.
    if (const size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    if (const size_t port = host.find(':'); port != std::string_view::npos) host = host.substr(0, port);
    if (host.empty()) return std::nullopt;
    for (const unsigned char c : host) {
        if (c <= 0x20 || c == 0x7f) return std::nullopt;
    }
    ParsedLink link{std::string(scheme), std::string(host), std::nullopt};
    if (query) link.query = parseLinkQuery(*query);
    return link;
}

std::variant<DeepLink, LinkRefusal> readDeepLink(std::string_view url) {
    if (url.size() > kMaxLinkBytes) return LinkRefusal::unreadable;
    const auto link = parseLink(url);
    if (!link) return LinkRefusal::unreadable;
    if (!equalsIgnoringCase(link->scheme, kLinkScheme)) return LinkRefusal::otherScheme;

    const std::string &host = link->host;
    if (host == "edit") {
        const auto item = queryValue(*link, "item");
        if (!item) return DeepLink{IgnoredLink{"an edit link without an item"}};
        if (!looksLikeUuid(*item)) return DeepLink{IgnoredLink{"an edit link whose item is not an identifier"}};
        return DeepLink{EditItemLink{*item}};
    }
    if (host == "new") {
        const auto type = queryValue(*link, "type");
        const auto kind = type ? hearthcore::vaultitemtype::fromRawValue(*type) : std::nullopt;
        if (!kind || *kind == hearthcore::VaultItemType::other) {
            return DeepLink{IgnoredLink{"a new-item link without a kind of item"}};
        }
        return DeepLink{NewItemLink{*kind}};
    }
    static const std::map<std::string, SimpleLink, std::less<>> simple = {
        {"open", SimpleLink::open},     {"settings", SimpleLink::settings}, {"achievements", SimpleLink::achievements},
        {"import", SimpleLink::import}, {"whatsNew", SimpleLink::whatsNew}, {"sync", SimpleLink::sync}};
    if (const auto found = simple.find(host); found != simple.end()) return DeepLink{found->second};
    return DeepLink{IgnoredLink{"an unknown link"}};
}

void dispatchDeepLink(const DeepLink &link, DeepLinkTarget &target) {
    const bool shown = target.isVaultContentShown();
    if (const auto *edit = std::get_if<EditItemLink>(&link)) {
        if (shown) {
            target.editVaultItem(edit->identifier);
        } else {
            target.pendingVaultRequests().editVaultItem = edit->identifier;
        }
    } else if (const auto *create = std::get_if<NewItemLink>(&link)) {
        if (shown) {
            target.addNewItem(create->type);
        } else {
            target.pendingVaultRequests().createNewVaultItem = create->type;
        }
    } else if (const auto *simple = std::get_if<SimpleLink>(&link)) {
        switch (*simple) {
            case SimpleLink::open:
                break;
            case SimpleLink::settings:
                if (shown) {
                    target.showSettings();
                } else {
                    target.pendingVaultRequests().showSettings = true;
                }
                break;
            case SimpleLink::achievements:
                if (shown) {
                    target.showAchievements();
                } else {
                    target.pendingVaultRequests().showAchievements = true;
                }
                break;
            case SimpleLink::import:
                if (shown) target.showImport();
                break;
            case SimpleLink::whatsNew:
                target.showWhatsNew();
                break;
            case SimpleLink::sync:
                target.sync();
                break;
        }
    }
}

}  // namespace quenlock
