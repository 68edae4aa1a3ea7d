#include "tests/support/srp_server.h"

#include "LocalWebService/SrpMath.h"

namespace testsupport {

struct SrpServer::Impl {
    std::unique_ptr<localservice::SrpGroup> own_group;
    const localservice::SrpGroup *group = &localservice::SrpGroup::standard();
    std::map<std::string, Account> accounts;
    std::map<std::string, localservice::SrpExchange> pending;
    std::map<std::string, std::vector<uint8_t>> transport_keys;
};

SrpServer::SrpServer() : impl_(std::make_unique<Impl>()) {}

SrpServer::SrpServer(const std::string &prime_hex, unsigned long generator) : impl_(std::make_unique<Impl>()) {
    impl_->own_group = std::make_unique<localservice::SrpGroup>(prime_hex, generator);
    impl_->group = impl_->own_group.get();
}

SrpServer::~SrpServer() = default;

void SrpServer::add_account(Account account) {
    std::string email = account.email;
    impl_->accounts[email] = std::move(account);
}

std::optional<SrpServer::Challenge> SrpServer::start_login(const std::string &email, const std::string &A_hex,
                                                           const std::string &b_hex) {
    auto it = impl_->accounts.find(email);
    if (it == impl_->accounts.end()) return std::nullopt;
    const Account &account = it->second;
    auto exchange = localservice::SrpExchange::start(*impl_->group, account.verifier, A_hex, b_hex);
    if (!exchange) return std::nullopt;
    Challenge challenge{account.salt_srp, account.salt_slow_hash, account.opslimit, account.memlimit,
                        exchange->B_hex()};
    impl_->pending.insert_or_assign(email, std::move(*exchange));
    return challenge;
}

std::optional<std::string> SrpServer::finish_login(const std::string &email, const std::string &m1_hex) {
    auto it = impl_->pending.find(email);
    if (it == impl_->pending.end()) return std::nullopt;
    localservice::SrpExchange login = std::move(it->second);
    impl_->pending.erase(it);
    auto proof = login.verify(email, impl_->accounts.at(email).salt_srp, m1_hex);
    if (!proof) return std::nullopt;
    const uint8_t *key = proof->transport_key.data();
    impl_->transport_keys[email] = std::vector<uint8_t>(key, key + proof->transport_key.size());
    return proof->m2;
}

std::optional<std::vector<uint8_t>> SrpServer::transport_key(const std::string &email) const {
    auto it = impl_->transport_keys.find(email);
    if (it == impl_->transport_keys.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> SrpServer::pending_premaster(const std::string &email) const {
    auto it = impl_->pending.find(email);
    if (it == impl_->pending.end()) return std::nullopt;
    return it->second.premaster_hex();
}

}  // namespace testsupport
