// One client of the web service as the helper builds it: account information over a persistence service, the
// envelope, the API client pointed at a loopback server with its CA and the leaf's pin, and the SRP service over
// the crypto core.
#pragma once

#include <sodium.h>

#include "Core/WebService/AccountInfoServiceImpl.h"
#include "Core/WebService/ApiClientServiceImpl.h"
#include "Core/WebService/SRPAuthService.h"
#include "Core/WebService/TLEApiServiceImpl.h"
#include "Core/WebService/envelope_server.h"

namespace wstest {

// The pin of a certificate's key: standard Base64 of the SHA-256 of its SubjectPublicKeyInfo.
inline std::string pinOf(const testsupport::TestCertificate &certificate) {
    auto cert = mwhttp::Certificate::fromDER(certificate.der());
    const auto spki = mwhttp::PublicKey::fromCertificate(*cert)->subjectPublicKeyInfo();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, spki.data(), spki.size());
    return base64(digest, sizeof digest);
}

inline ServiceSettings loopbackSettings(const std::string &root) {
    ServiceSettings s;
    s.apiRoot = root;
    s.siteRoot = root;
    s.caFile = EnvelopeServer::caFile();
    s.spkiPins = {pinOf(EnvelopeServer::pki().leaf)};
    s.pinnedDomain = "127.0.0.1";
    s.includeSubdomains = false;
    return s;
}

template <class T>
Result<T> await(const Future<T> &future) {
    auto r = future.wait(std::chrono::seconds(120));
    if (!r) return SharedError::generalError(std::string("timed out"));
    return *r;
}

inline std::optional<ApiError> apiErrorOf(const SharedError &e) {
    return e.area<ApiError>();
}

struct Client {
    explicit Client(const ServiceSettings &settings)
        : client(ApiClientServiceImpl::create(settings, info, tle, SerialQueue::create("api-client"))),
          srp(std::make_shared<SRPAuthServiceImpl>(client, core)) {
        apiForbidden = client->onApiForbidden().addHandler(counter, [](Counter &c, const Unit &) { ++c.api; });
        loginForbidden = client->onLoginForbidden().addHandler(counter, [](Counter &c, const Unit &) { ++c.login; });
    }

    // Logs in and binds the envelope to the session, as the account service does.
    Result<SRPLogin> login(const std::string &email, const std::string &password) {
        Result<SRPLogin> r = await(srp->login(email, password, ""));
        if (r.isSuccess()) {
            const SRPLogin &l = r.value();
            (void)info->persistAccountInfo(email, l.deviceId, l.cookie, l.transportKey, std::nullopt, std::nullopt);
            tle->initialize(store.encryption, info, nullptr, l.transportKey, l.deviceId, l.cookie);
        }
        return r;
    }

    struct Counter {
        int api = 0;
        int login = 0;
    };
    Store store;
    std::shared_ptr<InternalAccountInfoServiceImpl> info =
        std::make_shared<InternalAccountInfoServiceImpl>(store.persistence);
    std::shared_ptr<TLEApiServiceImpl> tle = TLEApiServiceImpl::create(SerialQueue::create("tle"));
    std::shared_ptr<EncryptionServiceImpl> core = std::make_shared<EncryptionServiceImpl>();
    std::shared_ptr<ApiClientServiceImpl> client;
    std::shared_ptr<SRPAuthServiceImpl> srp;
    std::shared_ptr<Counter> counter = std::make_shared<Counter>();
    std::shared_ptr<Disposable> apiForbidden, loginForbidden;
};

}  // namespace wstest
