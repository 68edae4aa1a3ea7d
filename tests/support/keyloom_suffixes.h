// The resolver's public-suffix functions answered by the crypto core itself, counting the same-site questions.
#pragma once

#include <atomic>
#include <cstdlib>
#include <string>

#include "Hearthcore/Core/Hosts/HostResolverServiceImpl.h"
#include "keyloom.h"

namespace hearthcore::testing {

class KeyloomSuffixes : public PublicSuffixFunctions {
public:
    Result<Unit> initialisePublicSuffixList(const std::string &path) override {
        auto [status, body] = take(initialise_public_suffix_list(path.c_str()));
        if (status != 200) return SharedError::encryptionError(EncryptionError::other);
        return Unit{};
    }
    Result<std::string> getHostRoot(const std::string &host) override { return text(get_host_root(host.c_str())); }
    Result<std::string> getHostSuffix(const std::string &host) override { return text(get_host_suffix(host.c_str())); }
    bool checkHostMatch(const std::string &host, const std::string &otherHost) override {
        ++matchQuestions;
        return take(check_hosts_match(host.c_str(), otherHost.c_str())).first == 200;
    }

    Result<std::string> normaliseHost(const std::string &host) override {
        ++normaliseQuestions;
        return text(normalise_host(host.c_str()));
    }

    std::atomic<int> matchQuestions{0};
    std::atomic<int> normaliseQuestions{0};

private:
    static std::pair<int, std::string> take(ExternalResult r) {
        std::pair<int, std::string> out{r.status, r.body ? std::string(r.body) : std::string()};
        std::free(r.body);
        return out;
    }
    static Result<std::string> text(ExternalResult r) {
        auto [status, body] = take(r);
        if (status != 200) return SharedError::encryptionError(EncryptionError::other);
        return body;
    }
};

}  // namespace hearthcore::testing
