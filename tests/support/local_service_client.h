// A client of the local web service for tests and benchmarks: sign-up and login with the crypto core's SRP client
// (whose state is one per process: one login at a time), and enveloped calls. Parts are sealed and opened with
// the core's own transport functions, whose counters are one per process too, or, for many clients at once, with
// counters of the client's own over the service's sealing (`own_counters`). A failed seal or open throws.
#pragma once

#include <httplib.h>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "LocalWebService/Text.h"
#include "LocalWebService/Transport.h"
#include "keyloom.h"
#include "tests/support/keyloom_result.h"

namespace lwstest {

using localservice::Json;
using testsupport::take;

inline const Json kKeypair = Json::parse(
    R"({"pk":"cGs=","skencrypted":{"data":"c2s=","salt":"c2FsdA==","nonce":"bm9uY2U="},)"
    R"("symencrypted":{"data":"c3lt","nonce":"bm9uY2U="},"work_factors":{"opslimit":524288,"memlimit":16777216}})");

struct Enveloped {
    int outer = 0;                               // the outer HTTP status
    bool sealed = false;                         // whether encrypted-headers came and opened
    std::map<std::string, std::string> headers;  // the sealed headers
    std::string body;                            // the real body bytes
    int status() const { return sealed ? std::stoi(headers.at("status")) : outer; }
    Json json() const { return Json::parse(body); }
};

class ServiceClient {
public:
    ServiceClient(int port, const std::string &ca_file) : http_("127.0.0.1", port) {
        http_.set_ca_cert_path(ca_file.c_str());
        http_.enable_server_certificate_verification(true);
        http_.set_read_timeout(120, 0);
        http_.set_connection_timeout(30, 0);
    }

    httplib::SSLClient &http() { return http_; }

    // POST with a JSON body; the status, or 0 when there was no answer.
    httplib::Result post_json(const std::string &path, const Json &body, const httplib::Headers &headers = {}) {
        return http_.Post(path.c_str(), headers, body.dump(2), "application/json");
    }

    int sign_up(const std::string &email, const std::string &password) {
        auto verifier = take(srp_calculate_verifier(email.c_str(), password.c_str(), "", testsupport::kTestOpslimit,
                                                    testsupport::kTestMemlimit));
        if (verifier.status != 200) throw std::runtime_error("verifier: " + verifier.body);
        auto r = post_json("/user/create",
                           {{"email", email}, {"keypair", kKeypair}, {"srp_parameters", Json::parse(verifier.body)}},
                           {{"os-version", "10.14.6"}});
        return r ? r->status : 0;
    }

    // The status of the step that ended the login (200 when both passed and M2 verified).
    int login(const std::string &email, const std::string &password) {
        auto A = take(srp_calculate_A());
        auto step1 = post_json("/user/login/initialise", {{"email", email}, {"A", A.body}});
        if (!step1 || step1->status != 200) return step1 ? step1->status : 0;
        Json c = Json::parse(step1->body);
        auto m1 =
            take(srp_calculate_m1(email.c_str(), password.c_str(), "", c["salt_srp"].get<std::string>().c_str(),
                                  c["salt_slow_hash"].get<std::string>().c_str(), c["B"].get<std::string>().c_str(),
                                  c["work_factors"]["opslimit"].get<int>(), c["work_factors"]["memlimit"].get<int>()));
        if (m1.status != 200) return -1;
        Json proof = Json::parse(m1.body);
        const std::string device = c["device_id"].get<std::string>();
        auto step2 = post_json("/user/login/evidence", {{"m1", proof["m1"]}}, {{"quenlock-device-id", device}});
        if (!step2 || step2->status != 200) return step2 ? step2->status : 0;
        auto m2 = take(srp_verifiy_m2(Json::parse(step2->body)["m2"].get<std::string>().c_str()));
        if (m2.status != 200) return -2;
        device_id = device;
        cookie = step2->get_header_value("set-quenlock-cookie");
        transport_key = proof["transport_key"].get<std::string>();
        next_counter = 0;
        if (!own_counters) take(initialise_transport_nonces(""));
        return 200;
    }

    // One sealed part ("header" or "body"): {"ciphertext","nonce"}.
    Json seal(const std::string &message, const char *label) {
        if (own_counters)
            return Json::parse(
                localservice::seal_part(key(), ++next_counter, label_of(label), localservice::kFromClient, message));
        auto r = take(encrypt_transport_message(transport_key.c_str(), message.c_str(), label));
        if (r.status != 200) throw std::runtime_error("seal: " + r.body);
        return Json::parse(r.body)["ciphertext"];
    }

    // The message of a part the service sealed.
    std::string open(const std::string &sealed, const char *label) {
        if (own_counters) {
            auto part = localservice::open_part(key(), sealed, label_of(label), localservice::kFromServer);
            if (!part) throw std::runtime_error("a part of the service did not open");
            return part->message;
        }
        auto r = take(decrypt_transport_message(transport_key.c_str(), sealed.c_str(), label));
        if (r.status != 200) throw std::runtime_error("open: " + r.body);
        return Json::parse(r.body)["message"].get<std::string>();
    }

    std::map<std::string, std::string> session_headers(const std::string &method, const std::string &uri) const {
        return {{"quenlock-client-version", client_version},
                {"quenlock-device-name", "6B1E1D0C-2F4A-4A8E-9C1B-3D5E7F901234"},
                {"quenlock-device-id", device_id},
                {"uri", uri},
                {"method", method},
                {"Quenlock-Cookie", cookie}};
    }

    // Sends an enveloped call made of the given header block and sealed parts.
    Enveloped send(const std::string &sealed_headers, const std::optional<std::string> &sealed_body, bool form) {
        httplib::Headers outer{{"device-id", device_id}, {"encrypted-headers", sealed_headers}};
        std::string text, type = "application/json";
        if (sealed_body && form) {
            Json b = Json::parse(*sealed_body);
            text = "nonce=" + httplib::detail::encode_query_param(b["nonce"].get<std::string>()) +
                   "&ciphertext=" + httplib::detail::encode_query_param(b["ciphertext"].get<std::string>());
            type = "application/x-www-form-urlencoded";
        } else if (sealed_body) {
            text = *sealed_body;
        }
        httplib::Result r = http_.Post("/encrypted", outer, text, type.c_str());
        Enveloped out;
        if (!r) return out;
        out.outer = r->status;
        const std::string sealed = r->get_header_value("encrypted-headers");
        if (sealed.empty()) return out;
        const Json block = Json::parse(open(sealed, "header"));
        out.sealed = true;
        for (auto it = block.begin(); it != block.end(); ++it) out.headers[it.key()] = it->get<std::string>();
        auto body = localservice::base64_decode(open(r->body, "body"));
        if (!body) throw std::runtime_error("the body is not Base64");
        out.body = std::move(*body);
        return out;
    }

    // An enveloped call; `params` is sealed as the body (as a form when `form`).
    Enveloped call(const std::string &method, const std::string &uri, const std::optional<Json> &params = {},
                   bool form = false, const std::map<std::string, std::string> &extra = {}) {
        auto headers = session_headers(method, uri);
        for (const auto &[k, v] : extra) headers[k] = v;
        std::string sealed_headers = seal(Json(headers).dump(), "header").dump();
        std::optional<std::string> body;
        if (params) body = seal(params->dump(), "body").dump();
        return send(sealed_headers, body, form);
    }

    std::string device_id, cookie, transport_key;
    std::string client_version = "m2.1.0/10.14.6";
    bool own_counters = false;
    int64_t next_counter = 0;

private:
    localservice::TransportKey key() const {
        auto bytes = localservice::base64_decode(transport_key);
        if (!bytes || bytes->size() != localservice::TransportKey::size())
            throw std::runtime_error("bad transport key");
        return localservice::TransportKey(reinterpret_cast<const uint8_t *>(bytes->data()));
    }
    static const char *label_of(const char *label) {
        return std::string_view(label) == "header" ? localservice::kLabelHeader : localservice::kLabelBody;
    }

    httplib::SSLClient http_;
};

}  // namespace lwstest
