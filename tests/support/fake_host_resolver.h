// A host resolver that answers from a table and records every question, for tests of host matching.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Hearthcore/Core/Hosts/HostResolverService.h"

namespace hearthcore::fakes {

class FakeHostResolver : public HostResolverService {
public:
    // The answer for (item address, page address); every other pair gives `no`.
    void answer(const std::string &itemAddress, const std::string &pageAddress, HostMatchType type) {
        answers_[{itemAddress, pageAddress}] = type;
    }

    std::shared_ptr<const HostMatch> matchesHost(std::string_view itemAddress, std::string_view pageAddress) override {
        std::pair<std::string, std::string> key{std::string(itemAddress), std::string(pageAddress)};
        asked.push_back(key);
        auto it = answers_.find(key);
        HostMatchType type = it == answers_.end() ? HostMatchType::no : it->second;
        return std::make_shared<const HostMatch>(type, key.first + "|" + key.second);
    }

    // The rest answer as a resolver that knows nothing: no names, no groups, every text a valid address.
    std::optional<std::string> getHostName(const std::optional<std::string> &address) override { return address; }
    std::optional<std::string> getNameOfTopLevelHost(const std::optional<std::string> &) override {
        return std::nullopt;
    }
    std::vector<std::string> getWhitelistMatch(std::string_view) override { return {}; }
    bool isValidURL(std::string_view text) override { return !text.empty(); }
    void setPublicSuffixListDefault() override {}
    bool setPublicSuffixList(const std::string &) override { return false; }

    std::vector<std::pair<std::string, std::string>> asked;

private:
    std::map<std::pair<std::string, std::string>, HostMatchType> answers_;
};

}  // namespace hearthcore::fakes
