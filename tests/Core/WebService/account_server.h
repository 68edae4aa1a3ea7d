// The account side of the web service on loopback, for the client's end-to-end tests until the local web
// service is on this branch: sign-up, both SRP steps (over the shared SRP test server), the login-change check,
// and, through the envelope, the account update and the session check. Any path can be made to refuse with a
// status, plainly or sealed.
#pragma once

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include "tests/Core/WebService/envelope_server.h"
#include "tests/support/srp_server.h"

namespace wstest {

class AccountServer {
public:
    struct Refusal {
        int status = 0;
        bool sealed = false;
    };

    AccountServer()
        : envelope_([this](const std::string &deviceId) { return peerFor(deviceId); },
                    [this](httplib::Server &http) { routes(http); }) {
        envelope_.setHandler([this](const EnvelopeCall &call) { return enveloped(call); });
    }

    std::string root() const { return envelope_.root(); }
    EnvelopeServer &envelope() { return envelope_; }
    void refuse(const std::string &path, Refusal refusal) {
        std::lock_guard lock(mutex_);
        refusals_[path] = refusal;
    }
    void clearRefusals() {
        std::lock_guard lock(mutex_);
        refusals_.clear();
    }
    int requestsTo(const std::string &path) {
        std::lock_guard lock(mutex_);
        return requests_[path];
    }

private:
    struct Account {
        std::string email;  // as typed at sign-up: the SRP identity
        Json keypair;
        std::chrono::steady_clock::time_point changed;
    };
    struct Session {
        std::string key;  // lower-cased e-mail
        std::string cookie;
        std::shared_ptr<ServerPeer> peer;
        std::chrono::steady_clock::time_point loginTime;
    };

    static std::string lower(std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    }
    static void reply(httplib::Response &res, int status, const Json &body) {
        res.status = status;
        res.set_content(body.dump(), "application/json");
    }
    std::optional<Refusal> refusalFor(const std::string &path) {
        std::lock_guard lock(mutex_);
        ++requests_[path];
        auto it = refusals_.find(path);
        if (it == refusals_.end()) return std::nullopt;
        return it->second;
    }

    std::shared_ptr<ServerPeer> peerFor(const std::string &deviceId) {
        std::lock_guard lock(mutex_);
        auto it = sessions_.find(deviceId);
        return it == sessions_.end() ? nullptr : it->second.peer;
    }

    void registerAccount(const std::string &typed, const Json &srp) {
        testsupport::SrpServer::Account a;
        a.email = typed;
        a.verifier = srp.value("verifier", "");
        a.salt_srp = srp.value("salt_srp", "");
        a.salt_slow_hash = srp.value("salt_slow_hash", "");
        a.opslimit = srp["work_factors"].value("opslimit", 0);
        a.memlimit = srp["work_factors"].value("memlimit", 0);
        srp_.add_account(a);
    }

    void routes(httplib::Server &http) {
        http.Post("/user/create", [this](const httplib::Request &req, httplib::Response &res) {
            if (auto r = refusalFor("/user/create")) return reply(res, r->status, Json::object());
            Json body = Json::parse(req.body, nullptr, false);
            if (!body.is_object() || !req.has_header("os-version")) return reply(res, 400, Json::object());
            const std::string typed = body["email"].get<std::string>();
            std::lock_guard lock(mutex_);
            if (accounts_.count(lower(typed))) return reply(res, 409, Json::object());
            accounts_[lower(typed)] = Account{typed, body["keypair"], std::chrono::steady_clock::now()};
            registerAccount(typed, body["srp_parameters"]);
            reply(res, 201, Json::object());
        });
        http.Post("/user/login/initialise", [this](const httplib::Request &req, httplib::Response &res) {
            if (auto r = refusalFor("/user/login/initialise")) return reply(res, r->status, Json::object());
            Json body = Json::parse(req.body, nullptr, false);
            std::lock_guard lock(mutex_);
            auto account = accounts_.find(lower(body.value("email", "")));
            if (account == accounts_.end()) return reply(res, 401, Json::object());
            auto challenge = srp_.start_login(account->second.email, body.value("A", ""));
            if (!challenge) return reply(res, 401, Json::object());
            const std::string deviceId = "device-" + std::to_string(++devices_);
            pending_[deviceId] = account->first;
            reply(res, 200,
                  Json{{"B", challenge->B},
                       {"salt_srp", challenge->salt_srp},
                       {"salt_slow_hash", challenge->salt_slow_hash},
                       {"device_id", deviceId},
                       {"work_factors", {{"opslimit", challenge->opslimit}, {"memlimit", challenge->memlimit}}}});
        });
        http.Post("/user/login/evidence", [this](const httplib::Request &req, httplib::Response &res) {
            if (auto r = refusalFor("/user/login/evidence")) return reply(res, r->status, Json::object());
            Json body = Json::parse(req.body, nullptr, false);
            const std::string deviceId = req.get_header_value("quenlock-device-id");
            std::lock_guard lock(mutex_);
            auto pending = pending_.find(deviceId);
            if (pending == pending_.end()) return reply(res, 401, Json::object());
            const std::string key = pending->second;
            pending_.erase(pending);
            auto m2 = srp_.finish_login(accounts_[key].email, body.value("m1", ""));
            if (!m2) return reply(res, 401, Json::object());
            Session session{key, "cookie-" + deviceId,
                            std::make_shared<ServerPeer>(*srp_.transport_key(accounts_[key].email)),
                            std::chrono::steady_clock::now()};
            res.set_header("set-quenlock-cookie", session.cookie);
            sessions_[deviceId] = session;
            reply(res, 200, Json{{"m2", *m2}});
        });
        http.Get("/user/loginChanged", [this](const httplib::Request &req, httplib::Response &res) {
            if (auto r = refusalFor("/user/loginChanged")) return reply(res, r->status, Json::object());
            std::lock_guard lock(mutex_);
            auto session = sessions_.find(req.get_header_value("quenlock-device-id"));
            if (session == sessions_.end()) return reply(res, 401, Json::object());
            const bool changed = accounts_[session->second.key].changed > session->second.loginTime;
            reply(res, changed ? 201 : 200, Json::object());
        });
    }

    EnvelopeReply enveloped(const EnvelopeCall &call) {
        EnvelopeReply out;
        const std::string deviceId = call.clearHeaders.find("device-id")->second;
        const std::string uri = call.headerBlock.is_object() ? call.headerBlock.value("uri", "") : "";
        if (auto r = refusalFor(uri)) {
            out.plain = !r->sealed;
            out.outerStatus = r->sealed ? 200 : r->status;
            out.headers = Json{{"status", std::to_string(r->status)}, {"path", uri}};
            out.body = "{}";
            return out;
        }
        std::lock_guard lock(mutex_);
        auto session = sessions_.find(deviceId);
        if (session == sessions_.end() || !call.headerBlock.is_object() ||
            call.headerBlock.value("Quenlock-Cookie", "") != session->second.cookie) {
            out.plain = true;
            out.outerStatus = 401;
            return out;
        }
        Account &account = accounts_[session->second.key];
        out.headers = Json{{"path", uri}};
        if (uri == "/user/authenticated" && call.headerBlock.value("method", "") == "GET") {
            out.headers["status"] = "200";
            out.body = Json{{"email", lower(account.email)}}.dump();
        } else if (uri == "/user/update" && call.bodyPart) {
            Json body = Json::parse(call.bodyPart->message);
            account.keypair = body["keypair"];
            account.changed = std::chrono::steady_clock::now();
            registerAccount(account.email, body["srp_parameters"]);
            out.headers["status"] = "201";
            out.body = "{}";
        } else {
            out.headers["status"] = "404";
        }
        return out;
    }

    std::mutex mutex_;
    testsupport::SrpServer srp_;
    std::map<std::string, Account> accounts_;
    std::map<std::string, std::string> pending_;
    std::map<std::string, Session> sessions_;
    std::map<std::string, Refusal> refusals_;
    std::map<std::string, int> requests_;
    int devices_ = 0;
    EnvelopeServer envelope_;  // last: its handlers use the members above
};

}  // namespace wstest
