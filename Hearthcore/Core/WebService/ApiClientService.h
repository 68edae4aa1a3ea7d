// The system's only client of the web service. Every endpoint returns at once a future that completes later;
// the account and login endpoints are here, the vault, engagement and download endpoints join as they are built.
#pragma once

#include <string>

#include "Core/Foundation/Event.h"
#include "Core/Foundation/Export.h"
#include "Core/Foundation/Future.h"
#include "Core/Foundation/Json.h"

namespace hearthcore {

// What the second login step yields: the server's reply, and the device id, cookie and transport key of the
// session.
struct HEARTHCORE_EXPORT LoginEvidence {
    Json response;
    std::string deviceId;
    std::string cookie;
    std::string transportKey;
};

class HEARTHCORE_EXPORT ApiClientService {
public:
    virtual ~ApiClientService();

    virtual std::string API_ROOT() const = 0;
    // Sign-up; true on the web service's 201.
    virtual Future<bool> createAccount(const std::string &email, const Json &keypair, const Json &srpParameters) = 0;
    // The new key set and SRP parameters after a password or e-mail change.
    virtual Future<Unit> updateAccount(const std::string &email, const Json &keypair, const Json &srpParameters) = 0;
    // Succeeds when the session belongs to the e-mail (compared without regard to letter case).
    virtual Future<Unit> isAuthenticated(const std::string &email) = 0;
    // Whether the account's login changed on another device.
    virtual Future<bool> loginChanged() = 0;
    // The first SRP step: the server's reply object.
    virtual Future<Json> loginInit(const std::string &email, const std::string &a) = 0;
    // The second SRP step.
    virtual Future<LoginEvidence> loginEvidence(const std::string &m1, const std::string &deviceId,
                                                const std::string &transportKey) = 0;

    // Raised (on the completion queue) when the web service refuses the session of an authenticated call.
    virtual Event<Unit> &onApiForbidden() = 0;
    // Raised when a login step is refused with status 401.
    virtual Event<Unit> &onLoginForbidden() = 0;
};

}  // namespace hearthcore
