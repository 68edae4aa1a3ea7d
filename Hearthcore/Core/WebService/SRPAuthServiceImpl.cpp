#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/WebService/AccountReplies.h"
#include "Hearthcore/Core/WebService/SRPAuthService.h"
#include "Hearthcore/Core/WebService/SecretText.h"

namespace hearthcore {

SRPAuthService::~SRPAuthService() = default;

namespace {

// The server chooses the work factors of the slow hash: never weaker than a sign-up's, never so large that the
// hash would exhaust the machine.
constexpr SrpWorkBounds kWorkBounds{SRPAuthServiceImpl::kSignUpOpsLimit, SRPAuthServiceImpl::kMaxOpsLimit,
                                    SRPAuthServiceImpl::kSignUpMemLimit, SRPAuthServiceImpl::kMaxMemLimit};

SharedError srpAuth() {
    return SharedError::encryptionError(EncryptionError::srpAuth);
}

// The JSON object of a core result that succeeded; nothing for a failed status, an absent body or another value.
std::optional<Json> objectOf(const QLResult &result) {
    if (result.code != 200 || !result.body) return std::nullopt;
    Json parsed = Json::parse(*result.body, nullptr, false);
    if (!parsed.is_object()) return std::nullopt;
    return parsed;
}

std::optional<std::string> textOf(const Json &object, const char *name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

SRPAuthServiceImpl::SRPAuthServiceImpl(std::shared_ptr<ApiClientService> apiClient,
                                       std::shared_ptr<EncryptionService> encryptionService)
    : clientService_(std::move(apiClient)), encryptionService_(std::move(encryptionService)) {}

Future<Json> SRPAuthServiceImpl::createAccount(const std::string &email, const std::string &vaultPass,
                                               const std::string &newDeviceKey, std::int32_t opsLimit,
                                               std::int32_t memLimit) {
    (void)encryptionService_->wipeKeyRing();
    Result<Json> keySet = encryptionService_->generate(vaultPass, newDeviceKey, opsLimit, memLimit);
    std::optional<Json> srpParameters =
        objectOf(encryptionService_->srpCalculateVerifier(email, vaultPass, newDeviceKey, opsLimit, memLimit));
    if (keySet.hasError() || !srpParameters) return Future<Json>::failed(srpAuth());
    Json keys = keySet.value();
    return clientService_->createAccount(email, keys, *srpParameters)
        .flatMap(ExecutionContext::immediate(), [keys](bool created) {
            if (!created) return Future<Json>::failed(SharedError::apiError(ApiError::other));
            return Future<Json>::succeeded(keys);
        });
}

Future<SRPLogin> SRPAuthServiceImpl::login(const std::string &email, const std::string &vaultPass,
                                           const std::string &newDeviceKey) {
    // A failed core step is never sent on: its body is an error text, not A.
    QLResult a = encryptionService_->srpCalculateA();
    if (a.code != 200 || !a.body || a.body->empty()) return Future<SRPLogin>::failed(srpAuth());
    auto client = clientService_;
    auto core = encryptionService_;
    return calculateM1(email, vaultPass, newDeviceKey, *a.body)
        .flatMap(ExecutionContext::immediate(),
                 [client](const M1 &m1) { return client->loginEvidence(m1.m1, m1.deviceId, m1.transportKey); })
        .flatMap(ExecutionContext::immediate(), [core](const LoginEvidence &evidence) {
            std::optional<std::string> m2 = textOf(evidence.response, "m2");
            if (!m2 || core->srpVerifyM2(*m2).code != 200) return Future<SRPLogin>::failed(srpAuth());
            return Future<SRPLogin>::succeeded(SRPLogin{evidence.transportKey, evidence.deviceId, evidence.cookie});
        });
}

Future<SRPAuthServiceImpl::M1> SRPAuthServiceImpl::calculateM1(const std::string &email, const std::string &vaultPass,
                                                               const std::string &newDeviceKey, const std::string &a) {
    auto core = encryptionService_;
    // The password and new-device key wait for the server's reply in buffers that are wiped when it is done.
    auto password = std::make_shared<const SecretText>(vaultPass);
    auto deviceKey = std::make_shared<const SecretText>(newDeviceKey);
    return clientService_->loginInit(email, a).flatMap(
        ExecutionContext::immediate(), [core, email, password, deviceKey](const Json &reply) {
            const auto challenge = readSrpChallenge(reply, kWorkBounds);
            if (!challenge) return Future<M1>::failed(srpAuth());
            std::optional<Json> m1 = objectOf(
                core->srpCalculateM1(email, password->str(), deviceKey->str(), challenge->salt, challenge->saltSlowHash,
                                     challenge->b, challenge->opsLimit, challenge->memLimit));
            const auto proof = m1 ? textOf(*m1, "m1") : std::nullopt;
            const auto transportKey = m1 ? textOf(*m1, "transport_key") : std::nullopt;
            if (!proof || !transportKey) {
                QL_LOG_ERROR("CalculateM1 response invalid");
                return Future<M1>::failed(srpAuth());
            }
            return Future<M1>::succeeded(M1{*proof, challenge->deviceId, *transportKey});
        });
}

}  // namespace hearthcore
