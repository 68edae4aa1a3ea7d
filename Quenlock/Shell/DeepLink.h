// Links of the app's own scheme, "quenlock://HOST?QUERY", and what each asks for. The scheme is compared without
// regard to case ("Quenlock://" arrives as it was written); a link of another scheme is refused. The host is
// compared exactly. No link deletes, shares or exports anything: the hosts below are all there are.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Hearthcore/Core/Model/VaultItemType.h"

namespace quenlock {

inline constexpr std::string_view kLinkScheme = "quenlock";
// Links longer than this are refused unread.
inline constexpr size_t kMaxLinkBytes = 4096;

// The query's pairs: split at "&", each part at "="; a part of exactly two pieces gives its percent-decoded key
// and value, later pairs replacing earlier ones; a part whose value cannot be decoded removes its key, one
// whose key cannot be decoded is skipped, and parts of another number of pieces are skipped. Nothing without a
// query.
std::optional<std::map<std::string, std::string>> parseLinkQuery(std::string_view query);

// Percent-decoding; nothing for a "%" not followed by two hexadecimal digits.
std::optional<std::string> percentDecode(std::string_view text);

// True for the 8-4-4-4-12 hexadecimal form of a uuid (either case).
bool looksLikeUuid(std::string_view text);

struct ParsedLink {
    std::string scheme;
    std::string host;  // as written
    std::optional<std::map<std::string, std::string>> query;
};
// The parts of an absolute "scheme://host[/path][?query][#fragment]" link; nothing when it has none of that
// form or no host.
std::optional<ParsedLink> parseLink(std::string_view url);

enum class LinkRefusal {
    unreadable,  // too long, not of the link form, or without a host
    otherScheme,
};

// What a link of the app's scheme asks for.
struct EditItemLink {
    std::string identifier;
    friend bool operator==(const EditItemLink &, const EditItemLink &) = default;
};
struct NewItemLink {
    hearthcore::VaultItemType type;
    friend bool operator==(const NewItemLink &, const NewItemLink &) = default;
};
enum class SimpleLink { open, settings, achievements, import, whatsNew, sync };
// A link of the scheme that asks for nothing: an unknown host, an "edit" without an "item" that looks like a
// uuid, a "new" without one of the three kinds. It still brings the windows to the front.
struct IgnoredLink {
    std::string reason;
    friend bool operator==(const IgnoredLink &, const IgnoredLink &) = default;
};
using DeepLink = std::variant<EditItemLink, NewItemLink, SimpleLink, IgnoredLink>;

// The link's request, or why it is refused.
std::variant<DeepLink, LinkRefusal> readDeepLink(std::string_view url);

// Requests that wait until the vault content is shown (the main window hands them over then). A later link
// of the same kind replaces an earlier one.
struct PendingVaultRequests {
    std::optional<std::string> editVaultItem;
    std::optional<hearthcore::VaultItemType> createNewVaultItem;
    bool showSettings = false;
    bool showAchievements = false;
    friend bool operator==(const PendingVaultRequests &, const PendingVaultRequests &) = default;
};

// What a link reaches: the main window and its vault content.
class DeepLinkTarget {
public:
    virtual ~DeepLinkTarget();
    virtual bool isVaultContentShown() const = 0;
    virtual PendingVaultRequests &pendingVaultRequests() = 0;
    // Only called while the vault content is shown.
    virtual void editVaultItem(const std::string &identifier) = 0;
    virtual void addNewItem(hearthcore::VaultItemType type) = 0;
    virtual void showSettings() = 0;
    virtual void showAchievements() = 0;
    virtual void showImport() = 0;
    // Called whatever is shown.
    virtual void showWhatsNew() = 0;
    virtual void sync() = 0;
};

// Carries out `link` on `target`: at once while the vault content is shown, else as a pending request (the
// import only while it is shown; the release notes and the sync always).
void dispatchDeepLink(const DeepLink &link, DeepLinkTarget &target);

}  // namespace quenlock
