#include "Hearthcore/Core/Foundation/KeyedArchive.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "Hearthcore/Core/Foundation/Base64.h"
#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Foundation/Log.h"

namespace hearthcore::archive {

using nlohmann::json;

namespace {

// The wire form spends up to three JSON levels on one level of values (an object or dictionary, its list of
// pairs, one pair), and one more on the archive's own header.
constexpr int kMaxWireNesting = 3 * (kMaxNesting + 1) + 1;

// Wire form: null, Booleans, numbers, texts and arrays are themselves; every other value is a JSON object with
// one tag: {"$d": [[key, value]...]} a dictionary, {"$t": seconds} a date, {"$b": base64} bytes,
// {"$o": class, "$f": [[key, value]...]} an object.
constexpr const char *kDict = "$d";
constexpr const char *kDate = "$t";
constexpr const char *kBytes = "$b";
constexpr const char *kObject = "$o";
constexpr const char *kFields = "$f";
constexpr const char *kRoot = "root";
constexpr const char *kVersion = "$archive";

// The wire form written straight into its text, as the JSON library writes it compactly (the members of a tag
// object in their sorted order, numbers in its notation): a large value (a list of 10,000 items) is never held
// a second time as a JSON tree beside its text. False when a text, key or class name is not UTF-8.
class WireWriter {
public:
    bool value(const Value &v) {
        return std::visit([this](const auto &x) { return write(x); }, v.v);
    }
    std::string &out() { return out_; }

private:
    void number(double d) { out_ += json(d).dump(); }
    // Opens a tag object with its first member's key, or adds a later member's key.
    void tag(const char *key, bool first = true) {
        out_ += first ? R"({")" : R"(,")";
        out_ += key;
        out_ += R"(":)";
    }
    bool text(const std::string &s) { return JsonHelpers::appendJsonString(out_, s); }
    bool write(const Null &) { return out_ += "null", true; }
    bool write(bool b) { return out_ += b ? "true" : "false", true; }
    bool write(int64_t n) { return out_ += std::to_string(n), true; }
    bool write(uint64_t n) { return out_ += std::to_string(n), true; }
    bool write(double d) {
        if (std::isfinite(d)) {
            number(d);
        } else {
            out_ += "null";
        }
        return true;
    }
    bool write(const std::string &s) { return text(s); }
    bool write(const Date &d) {
        // A date that is not finite has no instant to name: it goes as null, which reads as no date.
        const double seconds = d.time_since_epoch().count();
        if (!std::isfinite(seconds)) return out_ += "null", true;
        tag(kDate);
        number(seconds);
        out_ += '}';
        return true;
    }
    bool write(const Bytes &b) {
        tag(kBytes);
        out_ += '"';
        base64::encodeAppend(out_, b.data(), b.size());
        out_ += R"("})";
        return true;
    }
    bool write(const Array &a) {
        out_ += '[';
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (i > 0) out_ += ',';
            if (!value(a[i])) return false;
        }
        out_ += ']';
        return true;
    }
    bool write(const Dictionary &d) {
        tag(kDict);
        if (!pairs(d)) return false;
        out_ += '}';
        return true;
    }
    bool write(const std::shared_ptr<const Codable> &o) {
        KeyedEncoder enc;
        o->encode(enc);
        return object(o->archiveClassName(), enc.fields());
    }
    bool write(const std::shared_ptr<const ArchivedObject> &o) { return object(o->className, o->fields); }
    bool write(const RawNumber &n) { return out_ += n.text, true; }

    bool pairs(const Dictionary &d) {
        out_ += '[';
        for (std::size_t i = 0; i < d.size(); ++i) {
            out_ += i > 0 ? ",[" : "[";
            if (!text(d[i].first)) return false;
            out_ += ',';
            if (!value(d[i].second)) return false;
            out_ += ']';
        }
        out_ += ']';
        return true;
    }
    // The fields tag sorts before the class tag.
    bool object(const std::string &className, const Dictionary &fields) {
        tag(kFields);
        if (!pairs(fields)) return false;
        tag(kObject, false);
        if (!text(className)) return false;
        out_ += '}';
        return true;
    }

    std::string out_;
};

struct WireError {
    std::string message;
};

std::optional<Dictionary> pairsFromWire(const json &j, int depth, std::string &error);

std::optional<Value> fromWire(const json &j, int depth, std::string &error) {
    // At most kMaxNesting containers (arrays, dictionaries, objects) nest, the outermost at depth 0.
    if (depth >= kMaxNesting && j.is_structured()) {
        error = "archive nests too deeply";
        return std::nullopt;
    }
    switch (j.type()) {
        case json::value_t::null:
            return Value(Null{});
        case json::value_t::boolean:
            return Value(j.get<bool>());
        case json::value_t::number_integer:
            return Value(j.get<int64_t>());
        case json::value_t::number_unsigned:
            return Value(j.get<uint64_t>());
        case json::value_t::number_float:
            return Value(j.get<double>());
        case json::value_t::string:
            return Value(j.get<std::string>());
        case json::value_t::binary:
            if (auto raw = rawJsonNumberText(j)) return Value(RawNumber{std::string(*raw)});
            break;
        case json::value_t::array: {
            Array a;
            a.reserve(j.size());
            for (const auto &e : j) {
                auto v = fromWire(e, depth + 1, error);
                if (!v) return std::nullopt;
                a.push_back(std::move(*v));
            }
            return Value(std::move(a));
        }
        case json::value_t::object: {
            if (j.size() == 1 && j.contains(kDate) && j[kDate].is_number()) {
                return Value(Date(std::chrono::duration<double>(j[kDate].get<double>())));
            }
            if (j.size() == 1 && j.contains(kBytes) && j[kBytes].is_string()) {
                Bytes b;
                if (!base64::decode(j[kBytes].get_ref<const std::string &>(), b)) break;
                return Value(std::move(b));
            }
            if (j.size() == 1 && j.contains(kDict)) {
                auto d = pairsFromWire(j[kDict], depth + 1, error);
                if (!d) return std::nullopt;
                return Value(std::move(*d));
            }
            if (j.size() == 2 && j.contains(kObject) && j[kObject].is_string() && j.contains(kFields)) {
                auto fields = pairsFromWire(j[kFields], depth + 1, error);
                if (!fields) return std::nullopt;
                auto o = std::make_shared<ArchivedObject>();
                o->className = j[kObject].get<std::string>();
                o->fields = std::move(*fields);
                return Value(std::shared_ptr<const ArchivedObject>(std::move(o)));
            }
            break;
        }
        default:
            break;
    }
    if (error.empty()) error = "malformed archive value";
    return std::nullopt;
}

std::optional<Dictionary> pairsFromWire(const json &j, int depth, std::string &error) {
    if (!j.is_array()) {
        error = "malformed archive dictionary";
        return std::nullopt;
    }
    Dictionary d;
    d.reserve(j.size());
    for (const auto &p : j) {
        if (!p.is_array() || p.size() != 2 || !p[0].is_string()) {
            error = "malformed archive dictionary";
            return std::nullopt;
        }
        auto v = fromWire(p[1], depth, error);
        if (!v) return std::nullopt;
        set(d, p[0].get<std::string>(), std::move(*v));
    }
    return d;
}

struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string, Factory> factories;
    static Registry &shared() {
        static auto *r = new Registry();
        return *r;
    }
    std::optional<Factory> lookup(const std::string &name) {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = factories.find(name);
        if (it == factories.end()) return std::nullopt;
        return it->second;
    }
};

bool allows(const ClassList &allowed, std::string_view name) {
    return std::find(allowed.begin(), allowed.end(), name) != allowed.end();
}

std::shared_ptr<Codable> instantiate(const ArchivedObject &o, const ClassList &allowed,
                                     const std::shared_ptr<std::string> &error, int depth) {
    if (!error->empty()) return nullptr;
    if (!allows(allowed, o.className)) {
        *error = "class \"" + o.className + "\" is not allowed here";
        return nullptr;
    }
    if (depth > kMaxNesting) {
        *error = "archive nests too deeply";
        return nullptr;
    }
    auto factory = Registry::shared().lookup(o.className);
    if (!factory) {
        *error = "class \"" + o.className + "\" is not known";
        return nullptr;
    }
    KeyedDecoder dec(o.fields, error, depth + 1);
    auto obj = (*factory)(dec);
    if (!error->empty()) return nullptr;
    if (!obj) {
        *error = "could not decode an object of class \"" + o.className + "\"";
        return nullptr;
    }
    return obj;
}

}  // namespace

Value::Value(std::shared_ptr<const Codable> o) {
    if (o) v = std::move(o);
}

Value::Value(uint64_t u) {
    if (u <= uint64_t(INT64_MAX)) {
        v = static_cast<int64_t>(u);
    } else {
        v = u;
    }
}

std::optional<double> Value::number() const {
    if (auto i = get<int64_t>()) return static_cast<double>(*i);
    if (auto u = get<uint64_t>()) return static_cast<double>(*u);
    if (auto d = get<double>()) return *d;
    return std::nullopt;
}

bool Value::operator==(const Value &o) const {
    return v == o.v;
}

const Value *find(const Dictionary &d, std::string_view key) {
    for (const auto &[k, v] : d)
        if (k == key) return &v;
    return nullptr;
}

void set(Dictionary &d, std::string key, Value value) {
    for (auto &[k, v] : d) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    d.emplace_back(std::move(key), std::move(value));
}

namespace {

template <class J>
Value valueFromJson(const J &j) {
    switch (j.type()) {
        case J::value_t::boolean:
            return Value(j.template get<bool>());
        case J::value_t::number_integer:
            return Value(j.template get<int64_t>());
        case J::value_t::number_unsigned:
            return Value(j.template get<uint64_t>());
        case J::value_t::number_float:
            return Value(j.template get<double>());
        case J::value_t::string:
            return Value(j.template get<std::string>());
        case J::value_t::binary:
            if (auto raw = rawJsonNumberText(j)) return Value(RawNumber{std::string(*raw)});
            return Value(Null{});
        case J::value_t::array: {
            Array a;
            a.reserve(j.size());
            for (const auto &e : j) a.push_back(valueFromJson(e));
            return Value(std::move(a));
        }
        case J::value_t::object: {
            Dictionary d;
            d.reserve(j.size());
            for (const auto &[k, e] : j.items()) set(d, k, valueFromJson(e));
            return Value(std::move(d));
        }
        default:
            return Value(Null{});
    }
}

template <class J>
std::optional<J> valueToJson(const Value &v) {
    if (v.isNull()) return J(nullptr);
    if (auto b = v.get<bool>()) return J(*b);
    if (auto i = v.get<int64_t>()) return J(*i);
    if (auto u = v.get<uint64_t>()) return J(*u);
    if (auto d = v.get<double>()) return J(*d);
    if (auto s = v.get<std::string>()) return J(*s);
    if (auto n = v.get<RawNumber>()) return rawJsonNumber<J>(n->text);
    if (auto a = v.get<Array>()) {
        J out = J::array();
        for (const auto &e : *a) {
            auto j = valueToJson<J>(e);
            if (!j) return std::nullopt;
            out.push_back(std::move(*j));
        }
        return out;
    }
    if (auto d = v.get<Dictionary>()) {
        J out = J::object();
        for (const auto &[k, e] : *d) {
            auto j = valueToJson<J>(e);
            if (!j) return std::nullopt;
            out[k] = std::move(*j);
        }
        return out;
    }
    return std::nullopt;
}

}  // namespace

Value fromJson(const json &j) {
    return valueFromJson(j);
}
Value fromJson(const nlohmann::ordered_json &j) {
    return valueFromJson(j);
}
std::optional<json> toJson(const Value &v) {
    return valueToJson<json>(v);
}
std::optional<nlohmann::ordered_json> toOrderedJson(const Value &v) {
    return valueToJson<nlohmann::ordered_json>(v);
}

Codable::~Codable() = default;

void KeyedEncoder::encode(std::string key, Value value) {
    set(fields_, std::move(key), std::move(value));
}

void KeyedEncoder::encodeObject(std::string key, const std::shared_ptr<const Codable> &object) {
    set(fields_, std::move(key), Value(object));
}

KeyedDecoder::KeyedDecoder(const Dictionary &fields, std::shared_ptr<std::string> error, int depth)
    : fields_(fields), error_(std::move(error)), depth_(depth) {}

bool KeyedDecoder::containsValue(std::string_view key) const {
    return find(fields_, key) != nullptr;
}

const Value *KeyedDecoder::decodePropertyList(std::string_view key) const {
    const Value *v = find(fields_, key);
    if (v == nullptr || v->get<std::shared_ptr<const ArchivedObject>>() || v->get<std::shared_ptr<const Codable>>())
        return nullptr;
    return v;
}

std::optional<std::string> KeyedDecoder::decodeString(std::string_view key) const {
    const Value *v = decodePropertyList(key);
    if (v == nullptr || !v->get<std::string>()) return std::nullopt;
    return *v->get<std::string>();
}

std::optional<bool> KeyedDecoder::decodeBool(std::string_view key) const {
    const Value *v = decodePropertyList(key);
    if (v == nullptr || !v->get<bool>()) return std::nullopt;
    return *v->get<bool>();
}

std::optional<Date> KeyedDecoder::decodeDate(std::string_view key) const {
    const Value *v = decodePropertyList(key);
    if (v == nullptr || !v->get<Date>()) return std::nullopt;
    return *v->get<Date>();
}

std::optional<double> KeyedDecoder::decodeNumber(std::string_view key) {
    const Value *v = decodePropertyList(key);
    if (v != nullptr && v->get<RawNumber>())
        failWith("the number under \"" + std::string(key) + "\" does not fit 64 bits");
    return v == nullptr ? std::nullopt : v->number();
}

std::optional<Dictionary> KeyedDecoder::decodeDictionary(std::string_view key) const {
    const Value *v = decodePropertyList(key);
    if (v == nullptr || !v->get<Dictionary>()) return std::nullopt;
    return *v->get<Dictionary>();
}

std::optional<Array> KeyedDecoder::decodeArray(std::string_view key) const {
    const Value *v = decodePropertyList(key);
    if (v == nullptr || !v->get<Array>()) return std::nullopt;
    return *v->get<Array>();
}

std::shared_ptr<Codable> KeyedDecoder::decodeObject(std::string_view key, const ClassList &allowed) {
    const Value *v = find(fields_, key);
    if (v == nullptr || v->isNull()) return nullptr;
    auto archived = v->get<std::shared_ptr<const ArchivedObject>>();
    if (archived == nullptr) {
        failWith("value under \"" + std::string(key) + "\" is not an object");
        return nullptr;
    }
    return instantiate(**archived, allowed, error_, depth_);
}

std::optional<Value> KeyedDecoder::decodeValue(const Value &v, const ClassList &allowed) {
    if (auto archived = v.get<std::shared_ptr<const ArchivedObject>>()) {
        auto obj = instantiate(**archived, allowed, error_, depth_);
        if (!obj) return std::nullopt;
        return Value(std::shared_ptr<const Codable>(std::move(obj)));
    }
    if (auto a = v.get<Array>()) {
        if (!allows(allowed, kArrayClass)) {
            failWith("arrays are not allowed here");
            return std::nullopt;
        }
        Array out;
        out.reserve(a->size());
        for (const auto &e : *a) {
            auto d = decodeValue(e, allowed);
            if (!d) return std::nullopt;
            out.push_back(std::move(*d));
        }
        return Value(std::move(out));
    }
    if (auto d = v.get<Dictionary>()) {
        Dictionary out;
        for (const auto &[k, e] : *d) {
            auto x = decodeValue(e, allowed);
            if (!x) return std::nullopt;
            out.emplace_back(k, std::move(*x));
        }
        return Value(std::move(out));
    }
    return v;
}

void KeyedDecoder::failWith(std::string message) {
    if (error_->empty()) *error_ = std::move(message);
}

void registerClass(std::string className, Factory factory) {
    auto &r = Registry::shared();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.factories[std::move(className)] = std::move(factory);
}

bool isRegistered(std::string_view className) {
    return Registry::shared().lookup(std::string(className)).has_value();
}

std::string archiveValue(const Value &root) {
    try {
        // The header's two members in their sorted order.
        WireWriter writer;
        writer.out() = std::string(R"({")") + kVersion + R"(":1,")" + kRoot + R"(":)";
        if (writer.value(root)) {
            writer.out() += '}';
            return std::move(writer.out());
        }
        QL_LOG_ERROR("Unable to archive a value: the value holds text that is not UTF-8");
        return {};
    } catch (const json::exception &e) {
        QL_LOG_ERROR("Unable to archive a value: error {}", e.id);
    } catch (const std::exception &) {
        QL_LOG_ERROR("Unable to archive a value: out of memory");
    }
    return {};
}

std::string archive(const std::shared_ptr<const Codable> &root) {
    return archiveValue(Value(root));
}

namespace {
// The header is exact: an object of two members, "$archive" the integer 1 and "root".
bool hasHeader(const json &j) {
    if (!j.is_object() || j.size() != 2 || !j.contains(kRoot)) return false;
    const auto version = j.find(kVersion);
    if (version == j.end()) return false;
    if (version->is_number_unsigned()) return version->get<uint64_t>() == 1;
    return version->is_number_integer() && version->get<int64_t>() == 1;
}

std::optional<Value> parseRoot(std::string_view data, std::string &error) {
    if (!jsonNestsWithin(data, kMaxWireNesting)) {
        error = "archive nests too deeply";
        return std::nullopt;
    }
    std::string reason;
    std::optional<json> j = readJsonKeepingNumbers(data, reason);
    if (!j && !reason.empty()) {
        error = "archive not read: " + reason;
        return std::nullopt;
    }
    if (!j || !hasHeader(*j)) {
        error = "not an archive";
        return std::nullopt;
    }
    return fromWire((*j)[kRoot], 0, error);
}

// Runs one decoding entry; any exception of the JSON library or a class's factory fails it with a message. The
// message never quotes the exception's text, which may hold part of the archive's content.
template <class T, class Decode>
Unarchived<T> guarded(Decode decode) {
    try {
        return decode();
    } catch (const json::exception &e) {
        return {nullptr, "malformed archive (error " + std::to_string(e.id) + ")"};
    } catch (const std::bad_alloc &) {
        return {nullptr, "could not decode the archive: out of memory"};
    } catch (const std::exception &) {
        return {nullptr, "could not decode the archive: a class's decoding failed"};
    }
}
}  // namespace

Unarchived<Codable> unarchiveObject(std::string_view data, const ClassList &allowed) {
    return guarded<Codable>([&]() -> Unarchived<Codable> {
        std::string error;
        auto root = parseRoot(data, error);
        if (!root) return {nullptr, error};
        if (root->isNull()) return {nullptr, ""};
        auto archived = root->get<std::shared_ptr<const ArchivedObject>>();
        if (archived == nullptr) return {nullptr, "archive root is not an object"};
        auto err = std::make_shared<std::string>();
        auto obj = instantiate(**archived, allowed, err, 0);
        if (!obj) return {nullptr, err->empty() ? "could not decode the archive root" : *err};
        return {obj, ""};
    });
}

Unarchived<Value> unarchiveValue(std::string_view data, const ClassList &allowed) {
    return guarded<Value>([&]() -> Unarchived<Value> {
        std::string error;
        auto root = parseRoot(data, error);
        if (!root) return {nullptr, error};
        auto err = std::make_shared<std::string>();
        Dictionary none;
        KeyedDecoder dec(none, err, 0);
        auto v = dec.decodeValue(*root, allowed);
        if (!v) return {nullptr, *err};
        return {std::make_shared<Value>(std::move(*v)), ""};
    });
}

}  // namespace hearthcore::archive
