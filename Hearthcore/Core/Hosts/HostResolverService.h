// Whether the address kept with a login belongs to the address of a page.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore {

enum class HostMatchType : int { no = 0, match = 1, whitelistMatch = 2, exactMatch = 3 };

// The outcome of one host comparison; fixed when it is made.
class HEARTHCORE_EXPORT HostMatch {
public:
    explicit HostMatch(HostMatchType match, std::optional<std::string> url = std::nullopt)
        : match_(match), url_(std::move(url)) {}
    HostMatchType match() const { return match_; }
    const std::optional<std::string> &url() const { return url_; }
    bool isMatch() const {
        return match_ == HostMatchType::match || match_ == HostMatchType::whitelistMatch ||
               match_ == HostMatchType::exactMatch;
    }

private:
    HostMatchType match_;
    std::optional<std::string> url_;
};

// Everything the system needs to know about web addresses. Safe to call from any thread.
class HEARTHCORE_EXPORT HostResolverService {
public:
    virtual ~HostResolverService();
    // The host of an address without a leading "www."; nothing for an absent, empty or unparsable text.
    virtual std::optional<std::string> getHostName(const std::optional<std::string> &address) = 0;
    // The site's name: the registrable domain without its public suffix ("example" for "a.example.co.uk").
    virtual std::optional<std::string> getNameOfTopLevelHost(const std::optional<std::string> &address) = 0;
    // Compares the item's own address (first) with a page address (second). Never fails.
    virtual std::shared_ptr<const HostMatch> matchesHost(std::string_view itemAddress,
                                                         std::string_view pageAddress) = 0;
    // The group of equivalent domains that holds the address's host; empty when none does.
    virtual std::vector<std::string> getWhitelistMatch(std::string_view address) = 0;
    // Whether the text is a usable web address.
    virtual bool isValidURL(std::string_view text) = 0;
    // Loads the public suffix list installed with the system.
    virtual void setPublicSuffixListDefault() = 0;
    // Loads a public suffix list file; false (and the old list stays) when it is refused.
    virtual bool setPublicSuffixList(const std::string &path) = 0;
};

}  // namespace hearthcore
