// The endpoints behind the envelope, and the account checks that sign-up shares with the account update.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "LocalWebService/Storage.h"
#include "LocalWebService/Text.h"

namespace localservice {

// One opened enveloped call.
struct Call {
    StoreTransaction &tx;
    AccountRecord &account;
    const SessionRecord &session;
    std::string method, path;
    std::map<std::string, std::string> query;  // "+" kept as it is
    std::optional<Json> params;                // the opened body, when there was one
    std::string client_version;                // the sealed quenlock-client-version
    std::string request_id;                    // the sealed quenlock-request-id, or ""
};

// What an endpoint answers: sealed (status and body inside the envelope) or a plain outer status alone.
struct Reply {
    int status = 200;
    std::string body;
    bool plain = false;
    bool echo_request_id = false;

    static Reply sealed(int status, const Json &body) { return {status, body.dump(), false, false}; }
    static Reply sealed_raw(int status, std::string body) { return {status, std::move(body), false, false}; }
    static Reply refused(int status) { return {status, std::string(), true, false}; }
};

Reply route_enveloped(Call &call);

// The account fields of a sign-up or update body ({email, keypair, srp_parameters}); nothing when any is
// missing or malformed. `id` and `login_changed_ms` are left 0.
std::optional<AccountRecord> account_from_request(const Json &body);

// Whether a text can be an address and SRP identity: 1 to 254 bytes of UTF-8 without control characters.
bool valid_identity(const std::string &identity);

// The address's key: ASCII letters lower-cased.
std::string lower_email(std::string email);

// The identifiers of the achievements the service keeps.
const std::vector<std::string> &achievement_ids();

}  // namespace localservice
