// A loopback HTTPS server that speaks the envelope from the web service's side over a ServerPeer: it opens the
// sealed header block and body of every "/encrypted" call, hands them to the test's handler, and seals the
// handler's reply. Handlers may also answer in the clear, as a refusing server or an intermediary does.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Hearthcore/Core/WebService/TLEApiService.h"
#include "MWHTTP/MWHTTP.h"
#include "tests/Core/WebService/webservice_support.h"
#include "tests/support/loopback_https_server.h"
#include "tests/support/test_pki.h"

namespace wstest {

struct EnvelopeCall {
    httplib::Headers clearHeaders;
    std::string rawBody;
    ServerPeer::Opened headerPart;
    Json headerBlock;  // the opened header block (an object), null when it did not open
    std::optional<ServerPeer::Opened> bodyPart;
};

// What the server answers: in the clear when `plain`, else sealed.
struct EnvelopeReply {
    Json headers = Json{{"status", "200"}, {"path", "/"}};
    std::optional<std::string> body;  // the real body bytes; none: no outer body
    int outerStatus = 200;
    bool plain = false;
    std::string plainBody;
    std::function<void(httplib::Response &)> tamper;  // last changes to the outer response
};

class EnvelopeServer {
public:
    using Handler = std::function<EnvelopeReply(const EnvelopeCall &)>;
    // The peer of a call's clear device id; none answers a plain 401.
    using PeerResolver = std::function<std::shared_ptr<ServerPeer>(const std::string &deviceId)>;

    explicit EnvelopeServer(ServerPeer &peer)
        : EnvelopeServer(
              [&peer](const std::string &) { return std::shared_ptr<ServerPeer>(&peer, [](ServerPeer *) {}); }) {}

    // `routes` adds the direct endpoints before the server starts.
    explicit EnvelopeServer(PeerResolver resolver, const std::function<void(httplib::Server &)> &routes = {},
                            std::vector<testsupport::TestCertificate> chain = pki().serverChain())
        : resolver_(std::move(resolver)), server_(std::move(chain)) {
        if (routes) routes(server_.server());
        server_.server().Post("/encrypted", [this](const httplib::Request &req, httplib::Response &res) {
            EnvelopeCall call;
            call.clearHeaders = req.headers;
            call.rawBody = req.body;
            std::shared_ptr<ServerPeer> peer = resolver_(req.get_header_value("device-id"));
            if (!peer) {
                res.status = 401;
                return;
            }
            ServerPeer &peer_ = *peer;
            Json sealed = Json::parse(req.get_header_value("encrypted-headers"), nullptr, false);
            call.headerPart = peer_.open(sealed);
            call.headerBlock =
                call.headerPart.counter >= 0 ? Json::parse(call.headerPart.message, nullptr, false) : Json();
            if (!req.body.empty()) {
                Json body = Json::parse(req.body, nullptr, false);
                if (body.is_discarded()) body = formFields(req.body);
                call.bodyPart = peer_.open(body);
            }
            EnvelopeReply reply;
            Handler handler;
            {
                std::lock_guard lock(mutex_);
                handler = handler_;
            }
            if (handler) reply = handler(call);
            {
                std::lock_guard lock(mutex_);
                calls_.push_back(call);
            }
            done_.notify_all();
            res.status = reply.outerStatus;
            if (reply.plain) {
                res.set_content(reply.plainBody, "text/html");
            } else {
                res.set_header("encrypted-headers", peer_.seal("HEADER", reply.headers.dump()).dump());
                if (reply.body) res.set_content(peer_.seal("BODY", base64(*reply.body)).dump(), "application/json");
            }
            if (reply.tamper) reply.tamper(res);
        });
        server_.start();
        caFile_ = dir().file("ca.pem");
    }

    void setHandler(Handler handler) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }
    std::vector<EnvelopeCall> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void clearCalls() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }
    httplib::Server &http() { return server_.server(); }
    int handshakes() const { return server_.handshakes(); }
    std::string root() const { return server_.root(); }
    void stop() { server_.stop(); }

    // A manager for this server, with JSON (or form) parameters and JSON responses.
    std::shared_ptr<mwhttp::MWHTTPSessionManager> manager(bool json = true) const {
        mwhttp::URLSessionConfiguration config;
        config.caFile = caFile_;
        auto m = mwhttp::MWHTTPSessionManager::create(root(), config);
        if (json) {
            m->setParameterSerializer(mwhttp::MWJSONRequestSerializer::serializer());
        } else {
            m->setParameterSerializer(mwhttp::MWHTTPRequestSerializer::serializer());
        }
        m->setResponseSerializer(mwhttp::MWJSONResponseSerializer::serializer());
        return m;
    }

    static const testsupport::TestPKI &pki() {
        static testsupport::TestPKI p = testsupport::TestPKI::generate();
        return p;
    }
    static std::string caFile() { return dir().file("ca.pem"); }
    static testsupport::TempDir &dir() {
        static testsupport::TempDir d;
        static bool written = [] {
            pki().root.writePEM(d.file("ca.pem"));
            return true;
        }();
        (void)written;
        return d;
    }

    // "a=b&c=d" with %XX escapes into an object of texts.
    static Json formFields(const std::string &body) {
        Json out = Json::object();
        size_t start = 0;
        while (start <= body.size()) {
            size_t end = body.find('&', start);
            if (end == std::string::npos) end = body.size();
            std::string piece = body.substr(start, end - start);
            size_t eq = piece.find('=');
            if (eq != std::string::npos) out[piece.substr(0, eq)] = unescape(piece.substr(eq + 1));
            start = end + 1;
        }
        return out;
    }
    static std::string unescape(const std::string &text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size()) {
                out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
                i += 2;
            } else {
                out.push_back(text[i]);
            }
        }
        return out;
    }

private:
    PeerResolver resolver_;
    testsupport::LoopbackHTTPSServer server_;
    std::string caFile_;
    std::mutex mutex_;
    std::condition_variable done_;
    Handler handler_;
    std::vector<EnvelopeCall> calls_;
};

// One completion of a call, waited for with a generous bound.
struct CallOutcome {
    std::optional<mwhttp::HTTPURLResponse> response;
    std::optional<mwhttp::ResponseObject> object;
    std::optional<CallError> error;
    bool onCallerThread = false;
};

class Waiter {
public:
    CallCompletion completion() {
        auto state = state_;
        const auto caller = std::this_thread::get_id();
        return [state, caller](const auto &response, const auto &object, const auto &error) {
            std::lock_guard lock(state->mutex);
            state->outcome = CallOutcome{response, object, error, std::this_thread::get_id() == caller};
            ++state->calls;
            state->done.notify_all();
        };
    }
    CallOutcome wait() {
        std::unique_lock lock(state_->mutex);
        if (!state_->done.wait_for(lock, std::chrono::seconds(30), [&] { return state_->calls > 0; })) {
            ADD_FAILURE() << "the completion was never called";
            return {};
        }
        return *state_->outcome;
    }
    int calls() {
        std::lock_guard lock(state_->mutex);
        return state_->calls;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<CallOutcome> outcome;
        int calls = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace wstest
