// One client of the web service as the helper builds it: account information over a persistence service, the
// envelope, the API client pointed at a loopback server with its CA and the leaf's pin, and the SRP service over
// the crypto core.
#pragma once

#include <sodium.h>

#include "Hearthcore/Core/Items/CreditCardItemServiceImpl.h"
#include "Hearthcore/Core/Items/LoginItemServiceImpl.h"
#include "Hearthcore/Core/Items/NoteItemServiceImpl.h"
#include "Hearthcore/Core/WebService/AccountInfoServiceImpl.h"
#include "Hearthcore/Core/WebService/ApiClientServiceImpl.h"
#include "Hearthcore/Core/WebService/SRPAuthService.h"
#include "Hearthcore/Core/WebService/TLEApiServiceImpl.h"
#include "tests/Core/WebService/envelope_server.h"
#include "tests/support/fake_host_resolver.h"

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

// Waits for the future, running the main queue meanwhile: the item services complete there when called from the
// test's (main) thread.
template <class T>
Result<T> await(const Future<T> &future) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!future.isCompleted() && std::chrono::steady_clock::now() < deadline) {
        if (Queue::main()->runUntilIdle() == 0) future.wait(std::chrono::milliseconds(5));
    }
    auto r = future.result();
    if (!r) return SharedError::generalError(std::string("timed out"));
    return *r;
}

inline std::optional<ApiError> apiErrorOf(const SharedError &e) {
    return e.area<ApiError>();
}

struct Client {
    explicit Client(const ServiceSettings &settings)
        : client(ApiClientServiceImpl::create(settings, info, tle, itemServices(), SerialQueue::create("api-client"))),
          srp(std::make_shared<SRPAuthServiceImpl>(client, core)) {
        apiForbidden = client->onApiForbidden().addHandler(counter, [](Counter &c, const Unit &) { ++c.api; });
        loginForbidden = client->onLoginForbidden().addHandler(counter, [](Counter &c, const Unit &) { ++c.login; });
    }

    // Signs up with the sign-up work factors and logs in; false when either fails.
    bool signUpAndLogin(const std::string &email, const std::string &password) {
        return await(srp->createAccount(email, password, "", SRPAuthServiceImpl::kSignUpOpsLimit,
                                        SRPAuthServiceImpl::kSignUpMemLimit))
                   .isSuccess() &&
               login(email, password).isSuccess();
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

    // The item services over the test's stand-in encryption (items are sealed reversibly, without a vault key).
    ApiItemServices itemServices() {
        return {vaultItems, logins, std::make_shared<CreditCardItemServiceImpl>(store.encryption),
                std::make_shared<NoteItemServiceImpl>(store.encryption)};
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
    std::shared_ptr<VaultItemServiceImpl> vaultItems = std::make_shared<VaultItemServiceImpl>(store.encryption);
    std::shared_ptr<LoginItemServiceImpl> logins =
        std::make_shared<LoginItemServiceImpl>(std::make_shared<fakes::FakeHostResolver>(), store.encryption);
    std::shared_ptr<ApiClientServiceImpl> client;
    std::shared_ptr<SRPAuthServiceImpl> srp;
    std::shared_ptr<Counter> counter = std::make_shared<Counter>();
    std::shared_ptr<Disposable> apiForbidden, loginForbidden;
};

}  // namespace wstest
