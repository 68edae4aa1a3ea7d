#include "tests/Quenlock/Link/proxy_fixtures.h"

#include <utility>

namespace quenlock::testing {

using hearthcore::archive::Value;
using hearthcore::link::Values;

std::string show(const Value &value) {
    if (value.isNull()) return "none";
    if (const auto *b = value.get<bool>()) return *b ? "true" : "false";
    if (const auto *i = value.get<int64_t>()) return std::to_string(*i);
    if (const auto *s = value.get<std::string>()) return "\"" + *s + "\"";
    if (value.get<hearthcore::archive::Date>()) return "date";
    if (const auto *a = value.get<hearthcore::archive::Array>()) {
        std::string out = "[";
        for (const auto &e : *a) out += (out.size() > 1 ? ", " : "") + show(e);
        return out + "]";
    }
    if (const auto *d = value.get<hearthcore::archive::Dictionary>()) {
        std::string out = "{";
        for (const auto &[k, v] : *d) out += (out.size() > 1 ? ", " : "") + k + "=" + show(v);
        return out + "}";
    }
    if (const auto *o = value.get<std::shared_ptr<const hearthcore::archive::Codable>>())
        return *o ? (*o)->archiveClassName() : "none";
    return "?";
}

std::string show(const Values &values) {
    std::string out;
    for (const auto &v : values) out += (out.empty() ? "" : ", ") + show(v);
    return out;
}

std::string show(const hearthcore::SharedError &error) {
    std::string out = std::string("error ") + error.name();
    if (error.message()) out += " \"" + *error.message() + "\"";
    return out;
}

RecordingTransport::Sent RecordingTransport::record(std::string_view selector, const Values &arguments, bool oneWay) {
    Sent s{std::string(selector), {}, oneWay};
    const auto *spec = hearthcore::link::agentProtocol().find(selector);
    if (spec == nullptr) {
        s.arguments = "unknown selector";
    } else if (spec->oneWay != oneWay) {
        s.arguments = oneWay ? "sent one-way, has a reply" : "called, is one-way";
    } else if (auto why = hearthcore::link::checkValues(spec->arguments, arguments)) {
        s.arguments = "refused: " + *why;
    } else {
        auto decoded = hearthcore::link::decodeParts(spec->arguments, hearthcore::link::archiveParts(arguments));
        s.arguments = decoded.ok() ? show(decoded.values) : "unreadable: " + decoded.error;
    }
    std::lock_guard lock(mutex_);
    sent_.push_back(s);
    return s;
}

hearthcore::Future<Values> RecordingTransport::call(std::string_view selector, Values arguments) {
    record(selector, arguments, false);
    std::lock_guard lock(mutex_);
    if (auto h = held_.find(selector); h != held_.end()) {
        hearthcore::Promise<Values> promise;
        h->second.push_back(promise);
        return promise.future();
    }
    if (auto r = replies_.find(selector); r != replies_.end()) return hearthcore::Future<Values>::completed(r->second);
    return hearthcore::Future<Values>::succeeded({});
}

bool RecordingTransport::send(std::string_view selector, Values arguments) {
    record(selector, arguments, true);
    return true;
}

void RecordingTransport::reply(const std::string &selector, hearthcore::Result<Values> result) {
    std::lock_guard lock(mutex_);
    replies_.insert_or_assign(selector, std::move(result));
}

void RecordingTransport::hold(const std::string &selector) {
    std::lock_guard lock(mutex_);
    held_[selector];
}

void RecordingTransport::answer(const std::string &selector, Values values) {
    std::vector<hearthcore::Promise<Values>> waiting;
    {
        std::lock_guard lock(mutex_);
        auto h = held_.find(selector);
        if (h == held_.end()) return;
        waiting = std::move(h->second);
        held_.erase(h);
    }
    for (auto &p : waiting) p.trySuccess(values);
}

std::vector<RecordingTransport::Sent> RecordingTransport::sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

std::string RecordingTransport::lastMessage() const {
    std::lock_guard lock(mutex_);
    if (sent_.empty()) return "";
    return sent_.back().selector + "(" + sent_.back().arguments + ")";
}

void RecordingTransport::clear() {
    std::lock_guard lock(mutex_);
    sent_.clear();
}

}  // namespace quenlock::testing
