#include "Core/ProcessLink/LinkModels.h"

#include <algorithm>
#include <mutex>

#include "Core/Model/ModelClasses.h"
#include "Core/Model/SearchItemResult.h"

namespace hearthcore::link {

namespace {

using archive::KeyedDecoder;
using archive::KeyedEncoder;
using archive::Value;

// Required keys fail the decoding when they are missing or of another kind.
std::optional<std::string> requiredText(KeyedDecoder &coder, const char *key) {
    auto v = coder.decodeString(key);
    if (!v) coder.failWith(std::string("\"") + key + "\" is missing or not a text");
    return v;
}

std::optional<bool> requiredBool(KeyedDecoder &coder, const char *key) {
    auto v = coder.decodeBool(key);
    if (!v) coder.failWith(std::string("\"") + key + "\" is missing or not a Boolean");
    return v;
}

std::optional<int64_t> integer(const KeyedDecoder &coder, const char *key) {
    const Value *v = coder.decodePropertyList(key);
    if (v == nullptr) return std::nullopt;
    if (const int64_t *i = v->get<int64_t>()) return *i;
    return std::nullopt;
}

std::optional<int64_t> requiredInteger(KeyedDecoder &coder, const char *key) {
    auto v = integer(coder, key);
    if (!v) coder.failWith(std::string("\"") + key + "\" is missing or not an integer");
    return v;
}

Value textOrNull(const std::optional<std::string> &s) {
    return s ? Value(*s) : Value(archive::Null{});
}
Value dateOrNull(const std::optional<Date> &d) {
    return d ? Value(*d) : Value(archive::Null{});
}

std::string knownOr(const std::vector<std::string> &known, std::optional<std::string> text, const char *fallback) {
    if (text && std::find(known.begin(), known.end(), *text) != known.end()) return *text;
    return fallback;
}

template <class T>
std::optional<std::vector<std::shared_ptr<const T>>> objectArray(KeyedDecoder &coder, const char *key) {
    const Value *raw = coder.decodePropertyList(key);
    if (raw == nullptr || raw->isNull()) return std::nullopt;
    auto decoded = coder.decodeValue(*raw, {std::string(archive::kArrayClass), T::kClassName});
    if (!decoded) return std::nullopt;
    const archive::Array *array = decoded->template get<archive::Array>();
    if (array == nullptr) {
        coder.failWith(std::string("\"") + key + "\" is not an array");
        return std::nullopt;
    }
    std::vector<std::shared_ptr<const T>> out;
    out.reserve(array->size());
    for (const Value &e : *array) {
        auto object = e.get<std::shared_ptr<const archive::Codable>>();
        auto t = object ? std::dynamic_pointer_cast<const T>(*object) : nullptr;
        if (!t) {
            coder.failWith(std::string("\"") + key + "\" holds something else than a " + T::kClassName);
            return std::nullopt;
        }
        out.push_back(std::move(t));
    }
    return out;
}

template <class T>
Value objectArrayValue(const std::vector<std::shared_ptr<const T>> &objects) {
    archive::Array a;
    a.reserve(objects.size());
    for (const auto &o : objects) a.emplace_back(std::shared_ptr<const archive::Codable>(o));
    return Value(std::move(a));
}

}  // namespace

std::shared_ptr<archive::Codable> AppCommand::decode(KeyedDecoder &coder) {
    auto type = integer(coder, "commandType");
    if (!type || (*type != 0 && *type != 1)) {
        coder.failWith("\"commandType\" is missing or not a command type");
        return nullptr;
    }
    std::shared_ptr<const archive::Codable> param;
    if (*type == 1 && coder.containsValue("param")) {
        param = coder.decodeObject("param", vaultItemClasses());
        if (coder.failed()) return nullptr;
    }
    return std::make_shared<AppCommand>(static_cast<AppCommandType>(*type), std::move(param));
}

void AppCommand::encode(KeyedEncoder &coder) const {
    coder.encode("commandType", static_cast<int64_t>(commandType_));
    if (param_) coder.encodeObject("param", param_);
}

std::shared_ptr<archive::Codable> ClippyButton::decode(KeyedDecoder &coder) {
    auto b = std::make_shared<ClippyButton>();
    auto title = requiredText(coder, "title");
    auto dismiss = requiredBool(coder, "shouldDismissMessageOnAction");
    if (coder.failed()) return nullptr;
    b->title = *title;
    b->shouldDismissMessageOnAction = *dismiss;
    b->appUrl = coder.decodeString("appUrl");
    b->webUrl = coder.decodeString("webUrl");
    return b;
}

void ClippyButton::encode(KeyedEncoder &coder) const {
    coder.encode("title", title);
    coder.encode("shouldDismissMessageOnAction", shouldDismissMessageOnAction);
    coder.encode("appUrl", textOrNull(appUrl));
    coder.encode("webUrl", textOrNull(webUrl));
}

std::shared_ptr<archive::Codable> ClippyAction::decode(KeyedDecoder &coder) {
    auto a = std::make_shared<ClippyAction>();
    auto command = requiredInteger(coder, "command");
    if (coder.failed()) return nullptr;
    a->command = (*command >= 0 && *command <= 2) ? *command : 0;
    a->button = coder.decodeObject<ClippyButton>("button", {ClippyButton::kClassName});
    a->id = coder.decodeString("id");
    if (coder.failed()) return nullptr;
    return a;
}

void ClippyAction::encode(KeyedEncoder &coder) const {
    coder.encode("command", command);
    coder.encodeObject("button", button);
    coder.encode("id", textOrNull(id));
}

std::shared_ptr<archive::Codable> ClippyPeriod::decode(KeyedDecoder &coder) {
    auto p = std::make_shared<ClippyPeriod>();
    p->start = coder.decodeDate("start");
    p->end = coder.decodeDate("end");
    return p;
}

void ClippyPeriod::encode(KeyedEncoder &coder) const {
    coder.encode("start", dateOrNull(start));
    coder.encode("end", dateOrNull(end));
}

std::shared_ptr<archive::Codable> ClippyFrequency::decode(KeyedDecoder &coder) {
    auto f = std::make_shared<ClippyFrequency>();
    auto dismiss = requiredBool(coder, "canShowAfterDismiss");
    auto showing = requiredInteger(coder, "showingFrequency");
    if (coder.failed()) return nullptr;
    f->canShowAfterDismiss = *dismiss;
    f->canShowAfterAction = coder.decodeBool("canShowAfterAction").value_or(true);
    f->shouldShowUntilDismissed = coder.decodeBool("shouldShowUntilDismissed").value_or(false);
    f->frequency = (*showing >= 0 && *showing <= 5) ? *showing : 0;
    f->period = coder.decodeObject<ClippyPeriod>("period", {ClippyPeriod::kClassName});
    if (coder.failed()) return nullptr;
    return f;
}

void ClippyFrequency::encode(KeyedEncoder &coder) const {
    coder.encode("canShowAfterDismiss", canShowAfterDismiss);
    coder.encode("canShowAfterAction", canShowAfterAction);
    coder.encode("shouldShowUntilDismissed", shouldShowUntilDismissed);
    coder.encode("showingFrequency", frequency.value_or(0));
    coder.encodeObject("period", period);
}

const std::vector<std::string> &ClippyConditionCompare::operations() {
    static const std::vector<std::string> all = {"equal", "greaterThan", "lowerThan", "range", "notEqual"};
    return all;
}

std::shared_ptr<archive::Codable> ClippyConditionCompare::decode(KeyedDecoder &coder) {
    auto c = std::make_shared<ClippyConditionCompare>();
    auto operation = requiredText(coder, "operation");
    if (coder.failed()) return nullptr;
    c->operation = knownOr(operations(), operation, "equal");
    c->value = coder.decodeString("value");
    c->start = coder.decodeString("start");
    c->end = coder.decodeString("end");
    return c;
}

void ClippyConditionCompare::encode(KeyedEncoder &coder) const {
    coder.encode("operation", operation);
    coder.encode("value", textOrNull(value));
    coder.encode("start", textOrNull(start));
    coder.encode("end", textOrNull(end));
}

std::shared_ptr<archive::Codable> ClippyCondition::decode(KeyedDecoder &coder) {
    auto c = std::make_shared<ClippyCondition>();
    auto service = requiredText(coder, "service");
    auto property = requiredText(coder, "property");
    if (coder.failed()) return nullptr;
    c->service = *service;
    c->property = *property;
    c->compareCondition =
        coder.decodeObject<ClippyConditionCompare>("compareCondition", {ClippyConditionCompare::kClassName});
    if (coder.failed()) return nullptr;
    if (!c->compareCondition) {
        coder.failWith("\"compareCondition\" is missing");
        return nullptr;
    }
    return c;
}

void ClippyCondition::encode(KeyedEncoder &coder) const {
    coder.encode("service", service);
    coder.encode("property", property);
    coder.encodeObject("compareCondition", compareCondition);
}

std::shared_ptr<archive::Codable> ClippyMessage::decode(KeyedDecoder &coder) {
    auto m = std::make_shared<ClippyMessage>();
    auto id = requiredText(coder, "id");
    auto rank = requiredInteger(coder, "rank");
    auto title = requiredText(coder, "title");
    auto message = requiredText(coder, "message");
    auto contexts = coder.decodeArray("contexts");
    if (!contexts) coder.failWith("\"contexts\" is missing or not an array");
    if (coder.failed()) return nullptr;
    m->id = *id;
    m->rank = *rank;
    m->title = *title;
    m->message = *message;
    m->bromUrl = coder.decodeString("bromUrl");
    for (const Value &c : *contexts) {
        const int64_t *i = c.get<int64_t>();
        if (i == nullptr) {
            coder.failWith("\"contexts\" holds something else than integers");
            return nullptr;
        }
        if (*i >= 0 && *i <= 6) m->contexts.push_back(*i);
    }
    auto actions = objectArray<ClippyAction>(coder, "actions");
    if (!actions && !coder.failed()) coder.failWith("\"actions\" is missing");
    m->frequency = coder.decodeObject<ClippyFrequency>("frequency", {ClippyFrequency::kClassName});
    if (!m->frequency && !coder.failed()) coder.failWith("\"frequency\" is missing");
    m->conditions = objectArray<ClippyCondition>(coder, "conditions");
    if (coder.failed()) return nullptr;
    m->actions = std::move(*actions);
    return m;
}

void ClippyMessage::encode(KeyedEncoder &coder) const {
    coder.encode("id", id);
    coder.encode("rank", rank);
    coder.encode("title", title);
    coder.encode("message", message);
    coder.encode("bromUrl", textOrNull(bromUrl));
    coder.encode("actions", objectArrayValue(actions));
    archive::Array c(contexts.begin(), contexts.end());
    coder.encode("contexts", Value(std::move(c)));
    coder.encodeObject("frequency", frequency);
    coder.encode("conditions", conditions ? objectArrayValue(*conditions) : Value(archive::Null{}));
}

void registerLinkClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerModelClasses();
        registerSearchResultClasses();
        archive::registerClass(AppCommand::kClassName, &AppCommand::decode);
        UnimportedItem::registerClass();
        Achievement::registerArchiveClass();
        archive::registerClass(ClippyButton::kClassName, &ClippyButton::decode);
        archive::registerClass(ClippyAction::kClassName, &ClippyAction::decode);
        archive::registerClass(ClippyPeriod::kClassName, &ClippyPeriod::decode);
        archive::registerClass(ClippyFrequency::kClassName, &ClippyFrequency::decode);
        archive::registerClass(ClippyConditionCompare::kClassName, &ClippyConditionCompare::decode);
        archive::registerClass(ClippyCondition::kClassName, &ClippyCondition::decode);
        archive::registerClass(ClippyMessage::kClassName, &ClippyMessage::decode);
    });
}

}  // namespace hearthcore::link
