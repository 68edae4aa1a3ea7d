// Whether the address kept with a login belongs to the address of a page.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Core/Common/Export.h"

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

class HEARTHCORE_EXPORT HostResolverService {
public:
    virtual ~HostResolverService();
    // Compares the item's own address (first) with a page address (second). Never fails.
    virtual std::shared_ptr<const HostMatch> matchesHost(std::string_view itemAddress,
                                                         std::string_view pageAddress) = 0;
};

}  // namespace hearthcore
