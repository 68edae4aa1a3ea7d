// The host resolver: hosts of addresses, address validation, site names, login-to-page host matching with the
// groups of equivalent domains, and loading of the public suffix list into the crypto core.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Hearthcore/Core/Encryption/EncryptionService.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Result.h"
#include "Hearthcore/Core/Hosts/HostResolverService.h"

namespace hearthcore {

// The crypto core's public-suffix functions, as the resolver asks them (the encryption service's host functions).
class HEARTHCORE_EXPORT PublicSuffixFunctions {
public:
    virtual ~PublicSuffixFunctions();
    virtual Result<Unit> initialisePublicSuffixList(const std::string &path) = 0;
    virtual Result<std::string> getHostRoot(const std::string &host) = 0;
    virtual Result<std::string> getHostSuffix(const std::string &host) = 0;
    // True when both hosts are the same IP address or have the same registrable domain.
    virtual bool checkHostMatch(const std::string &host, const std::string &otherHost) = 0;
    // The host lower-cased and IDNA-mapped to its ASCII form, or an IP address in its canonical text; fails for a
    // text that is neither.
    virtual Result<std::string> normaliseHost(const std::string &host) = 0;
};

// The parts of an address text that the resolver reads.
struct HEARTHCORE_EXPORT ParsedAddress {
    std::optional<std::string> host;  // absent for a text without an authority ("example.com/a" is a path)
    std::string absolute;             // the whole text
};

// Reads an address the way a URL parser reads one: nothing when the text holds characters an address may not
// hold (blanks, controls, quotes, angle brackets, braces, backslashes, a "%" not followed by two hex digits).
HEARTHCORE_EXPORT std::optional<ParsedAddress> parseAddress(std::string_view text);

class HEARTHCORE_EXPORT HostResolverServiceImpl final : public HostResolverService {
public:
    // The public suffix list of the system's publicsuffix package.
    static constexpr const char *kDefaultPublicSuffixListPath = "/usr/share/publicsuffix/public_suffix_list.dat";

    // Asks the crypto core through the encryption service. Loads the list at `defaultListPath` when the file is
    // there.
    explicit HostResolverServiceImpl(std::shared_ptr<EncryptionService> encryptionService,
                                     std::string defaultListPath = kDefaultPublicSuffixListPath);
    explicit HostResolverServiceImpl(std::shared_ptr<PublicSuffixFunctions> suffixes,
                                     std::string defaultListPath = kDefaultPublicSuffixListPath);

    std::optional<std::string> getHostName(const std::optional<std::string> &address) override;
    std::optional<std::string> getNameOfTopLevelHost(const std::optional<std::string> &address) override;
    std::shared_ptr<const HostMatch> matchesHost(std::string_view itemAddress, std::string_view pageAddress) override;
    std::vector<std::string> getWhitelistMatch(std::string_view address) override;
    bool isValidURL(std::string_view text) override;
    void setPublicSuffixListDefault() override;
    bool setPublicSuffixList(const std::string &path) override;

    // What a comparison reads of one address, for callers that compare many addresses with one page: the host as
    // compared (nothing when the address does not parse or is not a web address), its last two labels, its
    // registrable domain (empty when the core knows none) and whether a group holds it. matchesHost of two
    // addresses is `no` unless their hosts are equal, both are in groups, or they share their last two labels and
    // their registrable domain.
    struct HostKey {
        std::string host;
        std::string lastTwoLabels;
        std::string root;
        bool inGroup = false;
    };
    std::optional<HostKey> hostKey(std::string_view address) const;
    static bool mayMatch(const HostKey &item, const HostKey &page) {
        return item.host == page.host || (item.inGroup && page.inGroup) ||
               (item.lastTwoLabels == page.lastTwoLabels && !item.root.empty() && item.root == page.root);
    }

    // A host as every comparison reads it: lower-cased and IDNA-mapped to its ASCII form ("xn--" labels), an IP
    // address in its canonical text, without a trailing dot. A host the core cannot read is its lower-cased text.
    std::string normalisedHost(std::string_view host) const;

    // The groups of domains that belong to one site, and the labels that forbid a same-site match.
    static const std::vector<std::vector<std::string>> &whiteListTLDs();
    static const std::vector<std::string> &denyManualCheckList();

private:
    std::optional<std::string> getTopLevelHostWithoutSuffix(const std::string &host);
    // The normalised host of an address read as matchesHost reads it; nothing when it has none or is not a web
    // address.
    std::optional<std::string> comparisonHost(std::string_view address) const;

    const std::shared_ptr<PublicSuffixFunctions> suffixes_;
    const std::string defaultListPath_;
};

}  // namespace hearthcore
