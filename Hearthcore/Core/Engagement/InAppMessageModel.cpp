#include "Hearthcore/Core/Engagement/InAppMessageModel.h"

#include <array>
#include <chrono>
#include <mutex>

namespace hearthcore {

namespace {

using archive::KeyedDecoder;
using archive::KeyedEncoder;
using archive::Value;

constexpr std::array<std::string_view, 5> kOperations = {"equal", "greaterThan", "lowerThan", "range", "notEqual"};
constexpr std::array<std::string_view, 3> kCommands = {"impression", "interaction", "dismiss"};
// 1 January 2001 00:00:00 UTC in seconds since 1970.
constexpr double kReferenceEpoch = 978307200.0;

template <class E>
std::optional<E> caseOf(std::int64_t raw, E last) {
    if (raw < 0 || raw > static_cast<std::int64_t>(last)) return std::nullopt;
    return static_cast<E>(raw);
}

// Reads the keys of one JSON object; the first problem is kept and fails the record.
class JsonFields {
public:
    JsonFields(const Json &json, const char *className) : json_(json), className_(className) {
        if (!json.is_object()) fail("is not an object");
    }

    std::optional<std::string> text(const char *key, bool required) {
        const Json *v = find(key, required);
        if (v == nullptr) return std::nullopt;
        if (!v->is_string()) return wrongType(key);
        return v->get<std::string>();
    }
    bool flag(const char *key) {
        const Json *v = find(key, true);
        if (v == nullptr) return false;
        if (v->is_boolean()) return v->get<bool>();
        wrongType(key);
        return false;
    }
    std::optional<std::int64_t> integer(const char *key, bool required) {
        const Json *v = find(key, required);
        if (v == nullptr) return std::nullopt;
        if (!v->is_number_integer() || (v->is_number_unsigned() && v->get<std::uint64_t>() > INT64_MAX)) {
            return wrongType(key);
        }
        return v->get<std::int64_t>();
    }
    template <class E>
    std::optional<E> enumeration(const char *key, bool required, E last) {
        auto raw = integer(key, required);
        if (!raw) return std::nullopt;
        auto value = caseOf(*raw, last);
        if (!value) fail(std::string("has no case for \"") + key + "\"");
        return value;
    }
    std::optional<Date> date(const char *key, bool required) {
        const Json *v = find(key, required);
        if (v == nullptr) return std::nullopt;
        if (!v->is_number()) return wrongType(key);
        return dateFromReferenceSeconds(v->get<double>());
    }
    template <class T>
    std::shared_ptr<const T> object(const char *key, bool required) {
        const Json *v = find(key, required);
        if (v == nullptr) return nullptr;
        return take(T::fromJson(*v));
    }
    template <class T>
    std::optional<std::vector<std::shared_ptr<const T>>> objects(const char *key, bool required) {
        const Json *v = find(key, required);
        if (v == nullptr) return std::nullopt;
        if (!v->is_array()) return wrongType(key);
        std::vector<std::shared_ptr<const T>> out;
        out.reserve(v->size());
        for (const Json &element : *v) {
            auto item = take(T::fromJson(element));
            if (!item) return std::nullopt;
            out.push_back(std::move(item));
        }
        return out;
    }
    const Json *array(const char *key) {
        const Json *v = find(key, true);
        if (v == nullptr || v->is_array()) return v;
        wrongType(key);
        return nullptr;
    }

    void fail(const std::string &why) {
        if (error_.empty()) error_ = std::string(className_) + " " + why;
    }
    template <class T>
    Result<std::shared_ptr<const T>> finish(std::shared_ptr<const T> value) const {
        if (!error_.empty()) return SharedError::generalError(error_);
        return value;
    }
    bool failed() const { return !error_.empty(); }

private:
    // The value under the key; nullptr for a missing key or null (an error when the key is required).
    const Json *find(const char *key, bool required) {
        if (failed()) return nullptr;
        auto it = json_.find(key);
        if (it == json_.end() || it->is_null()) {
            if (required) fail(std::string("needs \"") + key + "\"");
            return nullptr;
        }
        return &*it;
    }
    std::nullopt_t wrongType(const char *key) {
        fail(std::string("has a value of the wrong type under \"") + key + "\"");
        return std::nullopt;
    }
    template <class T>
    std::shared_ptr<const T> take(const Result<std::shared_ptr<const T>> &result) {
        if (result.hasError()) {
            fail("holds a bad record: " + result.error().message().value_or(""));
            return nullptr;
        }
        return result.value();
    }

    const Json &json_;
    const char *className_;
    std::string error_;
};

void putText(Json &json, const char *key, const std::optional<std::string> &text) {
    if (text) json[key] = *text;
}

template <class T>
Json jsonArray(const std::vector<std::shared_ptr<const T>> &objects) {
    Json out = Json::array();
    for (const auto &o : objects) out.push_back(o->toJson());
    return out;
}

// Keyed-archive reading, with the same rule for every required key.
class ArchiveFields {
public:
    explicit ArchiveFields(KeyedDecoder &coder) : coder_(coder) {}

    std::optional<std::string> requiredText(const char *key) { return require(coder_.decodeString(key), key); }
    std::optional<bool> requiredFlag(const char *key) { return require(coder_.decodeBool(key), key); }
    std::optional<std::int64_t> integer(const char *key) const {
        const Value *v = coder_.decodePropertyList(key);
        const std::int64_t *i = v ? v->get<std::int64_t>() : nullptr;
        return i ? std::optional(*i) : std::nullopt;
    }
    std::optional<std::int64_t> requiredInteger(const char *key) { return require(integer(key), key); }
    template <class T>
    std::shared_ptr<const T> requiredObject(const char *key) {
        auto object = coder_.decodeObject<T>(key, {T::kClassName});
        if (!object && !coder_.failed()) coder_.failWith(std::string("\"") + key + "\" is missing");
        return object;
    }
    // An array of objects of one class; nothing for a missing key or null.
    template <class T>
    std::optional<std::vector<std::shared_ptr<const T>>> objects(const char *key) {
        const Value *raw = coder_.decodePropertyList(key);
        if (raw == nullptr || raw->isNull()) return std::nullopt;
        auto decoded = coder_.decodeValue(*raw, {std::string(archive::kArrayClass), T::kClassName});
        const archive::Array *array = decoded ? decoded->template get<archive::Array>() : nullptr;
        if (array == nullptr) {
            coder_.failWith(std::string("\"") + key + "\" is not an array of " + T::kClassName);
            return std::nullopt;
        }
        std::vector<std::shared_ptr<const T>> out;
        for (const Value &element : *array) {
            auto object = element.get<std::shared_ptr<const archive::Codable>>();
            auto typed = object ? std::dynamic_pointer_cast<const T>(*object) : nullptr;
            if (!typed) {
                coder_.failWith(std::string("\"") + key + "\" holds something else than " + T::kClassName);
                return std::nullopt;
            }
            out.push_back(std::move(typed));
        }
        return out;
    }
    bool failed() const { return coder_.failed(); }
    KeyedDecoder &coder() { return coder_; }

private:
    template <class T>
    std::optional<T> require(std::optional<T> value, const char *key) {
        if (!value) coder_.failWith(std::string("\"") + key + "\" is missing or of the wrong kind");
        return value;
    }
    KeyedDecoder &coder_;
};

Value orNull(const std::optional<std::string> &text) {
    return text ? Value(*text) : Value(archive::Null{});
}
Value orNull(const std::optional<Date> &date) {
    return date ? Value(*date) : Value(archive::Null{});
}
template <class T>
Value objectsValue(const std::vector<std::shared_ptr<const T>> &objects) {
    archive::Array array;
    array.reserve(objects.size());
    for (const auto &o : objects) array.emplace_back(std::shared_ptr<const archive::Codable>(o));
    return Value(std::move(array));
}

}  // namespace

std::string_view rawValue(InAppMessageConditionOperation operation) {
    return kOperations.at(static_cast<std::size_t>(operation));
}

std::optional<InAppMessageConditionOperation> conditionOperationFromRawValue(std::string_view text) {
    for (std::size_t i = 0; i < kOperations.size(); ++i) {
        if (kOperations[i] == text) return static_cast<InAppMessageConditionOperation>(i);
    }
    return std::nullopt;
}

std::string_view caseName(InAppMessageInteractionCommand command) {
    return kCommands.at(static_cast<std::size_t>(command));
}

double referenceSeconds(Date date) {
    return date.time_since_epoch().count() - kReferenceEpoch;
}

Date dateFromReferenceSeconds(double seconds) {
    return Date(std::chrono::duration<double>(seconds + kReferenceEpoch));
}

// InAppMessageButton

InAppMessageButton::InAppMessageButton(std::string title, bool shouldDismissMessageOnAction,
                                       std::optional<std::string> appUrl, std::optional<std::string> webUrl)
    : title_(std::move(title)),
      shouldDismissMessageOnAction_(shouldDismissMessageOnAction),
      appUrl_(std::move(appUrl)),
      webUrl_(std::move(webUrl)) {}

void InAppMessageButton::encode(KeyedEncoder &coder) const {
    coder.encode("title", title_);
    coder.encode("shouldDismissMessageOnAction", shouldDismissMessageOnAction_);
    coder.encode("appUrl", orNull(appUrl_));
    coder.encode("webUrl", orNull(webUrl_));
}

std::shared_ptr<archive::Codable> InAppMessageButton::decode(KeyedDecoder &coder) {
    ArchiveFields fields(coder);
    auto title = fields.requiredText("title");
    auto dismiss = fields.requiredFlag("shouldDismissMessageOnAction");
    if (fields.failed()) return nullptr;
    return std::make_shared<InAppMessageButton>(*title, *dismiss, coder.decodeString("appUrl"),
                                                coder.decodeString("webUrl"));
}

Json InAppMessageButton::toJson() const {
    Json json = {{"title", title_}, {"shouldDismissMessageOnAction", shouldDismissMessageOnAction_}};
    putText(json, "appUrl", appUrl_);
    putText(json, "webUrl", webUrl_);
    return json;
}

Result<InAppMessageButtonPtr> InAppMessageButton::fromJson(const Json &json) {
    JsonFields fields(json, "InAppMessageButton");
    auto title = fields.text("title", true);
    bool dismiss = fields.flag("shouldDismissMessageOnAction");
    auto appUrl = fields.text("appUrl", false);
    auto webUrl = fields.text("webUrl", false);
    if (fields.failed()) return fields.finish<InAppMessageButton>(nullptr);
    return fields.finish<InAppMessageButton>(std::make_shared<InAppMessageButton>(*title, dismiss, appUrl, webUrl));
}

// InAppMessageAction

InAppMessageAction::InAppMessageAction(InAppMessageInteractionCommand command, InAppMessageButtonPtr button,
                                       std::optional<std::string> id)
    : command_(command), button_(std::move(button)), id_(std::move(id)) {}

void InAppMessageAction::encode(KeyedEncoder &coder) const {
    coder.encode("command", static_cast<std::int64_t>(command_));
    coder.encodeObject("button", button_);
    coder.encode("id", orNull(id_));
}

std::shared_ptr<archive::Codable> InAppMessageAction::decode(KeyedDecoder &coder) {
    ArchiveFields fields(coder);
    auto command = fields.requiredInteger("command");
    auto button = coder.decodeObject<InAppMessageButton>("button", {InAppMessageButton::kClassName});
    auto id = coder.decodeString("id");
    if (fields.failed()) return nullptr;
    return std::make_shared<InAppMessageAction>(
        caseOf(*command, InAppMessageInteractionCommand::dismiss).value_or(InAppMessageInteractionCommand::impression),
        std::move(button), std::move(id));
}

Json InAppMessageAction::toJson() const {
    Json json = {{"command", static_cast<std::int64_t>(command_)}};
    if (button_) json["button"] = button_->toJson();
    putText(json, "id", id_);
    return json;
}

Result<InAppMessageActionPtr> InAppMessageAction::fromJson(const Json &json) {
    JsonFields fields(json, "InAppMessageAction");
    auto command = fields.enumeration("command", true, InAppMessageInteractionCommand::dismiss);
    auto button = fields.object<InAppMessageButton>("button", false);
    auto id = fields.text("id", false);
    if (fields.failed()) return fields.finish<InAppMessageAction>(nullptr);
    return fields.finish<InAppMessageAction>(std::make_shared<InAppMessageAction>(*command, button, id));
}

// InAppMessagePeriod

InAppMessagePeriod::InAppMessagePeriod(std::optional<Date> start, std::optional<Date> end) : start_(start), end_(end) {}

void InAppMessagePeriod::encode(KeyedEncoder &coder) const {
    coder.encode("start", orNull(start_));
    coder.encode("end", orNull(end_));
}

std::shared_ptr<archive::Codable> InAppMessagePeriod::decode(KeyedDecoder &coder) {
    return std::make_shared<InAppMessagePeriod>(coder.decodeDate("start"), coder.decodeDate("end"));
}

Json InAppMessagePeriod::toJson() const {
    Json json = Json::object();
    if (start_) json["start"] = referenceSeconds(*start_);
    if (end_) json["end"] = referenceSeconds(*end_);
    return json;
}

Result<InAppMessagePeriodPtr> InAppMessagePeriod::fromJson(const Json &json) {
    JsonFields fields(json, "InAppMessagePeriod");
    auto start = fields.date("start", false);
    auto end = fields.date("end", false);
    return fields.finish<InAppMessagePeriod>(std::make_shared<InAppMessagePeriod>(start, end));
}

// InAppMessageFrequency

InAppMessageFrequency::InAppMessageFrequency(bool canShowAfterDismiss,
                                             std::optional<InAppMessageShowingFrequency> frequency,
                                             std::optional<std::pair<Date, Date>> period, bool canShowAfterAction,
                                             bool shouldShowUntilDismissed)
    : InAppMessageFrequency(
          canShowAfterDismiss, frequency,
          period ? std::make_shared<const InAppMessagePeriod>(period->first, period->second) : nullptr,
          canShowAfterAction, shouldShowUntilDismissed) {}

InAppMessageFrequency::InAppMessageFrequency(bool canShowAfterDismiss,
                                             std::optional<InAppMessageShowingFrequency> frequency,
                                             InAppMessagePeriodPtr period, bool canShowAfterAction,
                                             bool shouldShowUntilDismissed)
    : canShowAfterDismiss_(canShowAfterDismiss),
      canShowAfterAction_(canShowAfterAction),
      shouldShowUntilDismissed_(shouldShowUntilDismissed),
      frequency_(frequency),
      period_(std::move(period)) {}

void InAppMessageFrequency::encode(KeyedEncoder &coder) const {
    coder.encode("canShowAfterDismiss", canShowAfterDismiss_);
    coder.encode("canShowAfterAction", canShowAfterAction_);
    coder.encode("shouldShowUntilDismissed", shouldShowUntilDismissed_);
    coder.encode("showingFrequency",
                 static_cast<std::int64_t>(frequency_.value_or(InAppMessageShowingFrequency::always)));
    coder.encodeObject("period", period_);
}

std::shared_ptr<archive::Codable> InAppMessageFrequency::decode(KeyedDecoder &coder) {
    ArchiveFields fields(coder);
    auto dismiss = fields.requiredFlag("canShowAfterDismiss");
    auto showing = fields.requiredInteger("showingFrequency");
    auto period = coder.decodeObject<InAppMessagePeriod>("period", {InAppMessagePeriod::kClassName});
    if (fields.failed()) return nullptr;
    return std::make_shared<InAppMessageFrequency>(
        *dismiss,
        caseOf(*showing, InAppMessageShowingFrequency::onceEvery30d).value_or(InAppMessageShowingFrequency::always),
        InAppMessagePeriodPtr(std::move(period)), coder.decodeBool("canShowAfterAction").value_or(true),
        coder.decodeBool("shouldShowUntilDismissed").value_or(false));
}

Json InAppMessageFrequency::toJson() const {
    Json json = {{"canShowAfterDismiss", canShowAfterDismiss_},
                 {"canShowAfterAction", canShowAfterAction_},
                 {"shouldShowUntilDismissed", shouldShowUntilDismissed_}};
    if (frequency_) json["frequency"] = static_cast<std::int64_t>(*frequency_);
    if (period_) json["period"] = period_->toJson();
    return json;
}

Result<InAppMessageFrequencyPtr> InAppMessageFrequency::fromJson(const Json &json) {
    JsonFields fields(json, "InAppMessageFrequency");
    bool dismiss = fields.flag("canShowAfterDismiss");
    bool afterAction = fields.flag("canShowAfterAction");
    bool untilDismissed = fields.flag("shouldShowUntilDismissed");
    auto frequency = fields.enumeration("frequency", false, InAppMessageShowingFrequency::onceEvery30d);
    auto period = fields.object<InAppMessagePeriod>("period", false);
    if (fields.failed()) return fields.finish<InAppMessageFrequency>(nullptr);
    return fields.finish<InAppMessageFrequency>(
        std::make_shared<InAppMessageFrequency>(dismiss, frequency, period, afterAction, untilDismissed));
}

// InAppMessageConditionCompare (the visual language and the comparison are in InAppMessageConditionLanguage.cpp)

InAppMessageConditionCompare::InAppMessageConditionCompare(InAppMessageConditionOperation operation,
                                                           std::optional<std::string> value,
                                                           std::optional<std::string> start,
                                                           std::optional<std::string> end)
    : operation_(operation), value_(std::move(value)), start_(std::move(start)), end_(std::move(end)) {}

void InAppMessageConditionCompare::encode(KeyedEncoder &coder) const {
    coder.encode("operation", std::string(rawValue(operation_)));
    coder.encode("value", orNull(value_));
    coder.encode("start", orNull(start_));
    coder.encode("end", orNull(end_));
}

std::shared_ptr<archive::Codable> InAppMessageConditionCompare::decode(KeyedDecoder &coder) {
    ArchiveFields fields(coder);
    auto operation = fields.requiredText("operation");
    if (fields.failed()) return nullptr;
    return std::make_shared<InAppMessageConditionCompare>(
        conditionOperationFromRawValue(*operation).value_or(InAppMessageConditionOperation::equal),
        coder.decodeString("value"), coder.decodeString("start"), coder.decodeString("end"));
}

Json InAppMessageConditionCompare::toJson() const {
    Json json = {{"operation", std::string(rawValue(operation_))}};
    putText(json, "value", value_);
    putText(json, "start", start_);
    putText(json, "end", end_);
    return json;
}

Result<InAppMessageConditionComparePtr> InAppMessageConditionCompare::fromJson(const Json &json) {
    JsonFields fields(json, "InAppMessageConditionCompare");
    auto operationText = fields.text("operation", true);
    auto value = fields.text("value", false);
    auto start = fields.text("start", false);
    auto end = fields.text("end", false);
    if (fields.failed()) return fields.finish<InAppMessageConditionCompare>(nullptr);
    auto operation = conditionOperationFromRawValue(*operationText);
    if (!operation) fields.fail("has no case for \"operation\"");
    if (fields.failed()) return fields.finish<InAppMessageConditionCompare>(nullptr);
    return fields.finish<InAppMessageConditionCompare>(
        std::make_shared<InAppMessageConditionCompare>(*operation, value, start, end));
}

// InAppMessageCondition

InAppMessageCondition::InAppMessageCondition(std::string service, std::string property,
                                             InAppMessageConditionComparePtr compareCondition)
    : service_(std::move(service)), property_(std::move(property)), compareCondition_(std::move(compareCondition)) {}

void InAppMessageCondition::encode(KeyedEncoder &coder) const {
    coder.encode("service", service_);
    coder.encode("property", property_);
    coder.encodeObject("compareCondition", compareCondition_);
}

std::shared_ptr<archive::Codable> InAppMessageCondition::decode(KeyedDecoder &coder) {
    ArchiveFields fields(coder);
    auto service = fields.requiredText("service");
    auto property = fields.requiredText("property");
    auto compare = fields.requiredObject<InAppMessageConditionCompare>("compareCondition");
    if (fields.failed()) return nullptr;
    return std::make_shared<InAppMessageCondition>(*service, *property, std::move(compare));
}

Json InAppMessageCondition::toJson() const {
    return {{"service", service_}, {"property", property_}, {"compareCondition", compareCondition_->toJson()}};
}

Result<InAppMessageConditionPtr> InAppMessageCondition::fromJson(const Json &json) {
    JsonFields fields(json, "InAppMessageCondition");
    auto service = fields.text("service", true);
    auto property = fields.text("property", true);
    auto compare = fields.object<InAppMessageConditionCompare>("compareCondition", true);
    if (fields.failed()) return fields.finish<InAppMessageCondition>(nullptr);
    return fields.finish<InAppMessageCondition>(std::make_shared<InAppMessageCondition>(*service, *property, compare));
}

// InAppMessage

InAppMessage::InAppMessage(std::string id, std::int64_t rank, std::string title, std::string message,
                           std::vector<InAppMessageAppContext> contexts, std::vector<InAppMessageActionPtr> actions,
                           InAppMessageFrequencyPtr frequency,
                           std::optional<std::vector<InAppMessageConditionPtr>> conditions,
                           std::optional<std::string> bromUrl)
    : id_(std::move(id)),
      rank_(rank),
      title_(std::move(title)),
      message_(std::move(message)),
      bromUrl_(std::move(bromUrl)),
      actions_(std::move(actions)),
      contexts_(std::move(contexts)),
      frequency_(std::move(frequency)),
      conditions_(std::move(conditions)) {}

void InAppMessage::encode(KeyedEncoder &coder) const {
    coder.encode("id", id_);
    coder.encode("rank", rank_);
    coder.encode("title", title_);
    coder.encode("message", message_);
    coder.encode("bromUrl", orNull(bromUrl_));
    coder.encode("actions", objectsValue(actions_));
    archive::Array contexts;
    for (InAppMessageAppContext c : contexts_) contexts.emplace_back(static_cast<std::int64_t>(c));
    coder.encode("contexts", Value(std::move(contexts)));
    coder.encodeObject("frequency", frequency_);
    coder.encode("conditions", conditions_ ? objectsValue(*conditions_) : Value(archive::Null{}));
}

std::shared_ptr<archive::Codable> InAppMessage::decode(KeyedDecoder &coder) {
    ArchiveFields fields(coder);
    auto id = fields.requiredText("id");
    auto rank = fields.requiredInteger("rank");
    auto title = fields.requiredText("title");
    auto message = fields.requiredText("message");
    auto rawContexts = coder.decodeArray("contexts");
    if (!rawContexts) coder.failWith("\"contexts\" is missing or not an array");
    std::vector<InAppMessageAppContext> contexts;
    for (const Value &c : rawContexts.value_or(archive::Array{})) {
        const std::int64_t *raw = c.get<std::int64_t>();
        if (raw == nullptr) {
            coder.failWith("\"contexts\" holds something else than integers");
            break;
        }
        if (auto context = caseOf(*raw, InAppMessageAppContext::none)) contexts.push_back(*context);
    }
    auto actions = fields.objects<InAppMessageAction>("actions");
    if (!actions) coder.failWith("\"actions\" is missing");
    auto frequency = fields.requiredObject<InAppMessageFrequency>("frequency");
    auto conditions = fields.objects<InAppMessageCondition>("conditions");
    if (fields.failed()) return nullptr;
    return std::make_shared<InAppMessage>(*id, *rank, *title, *message, std::move(contexts), std::move(*actions),
                                          std::move(frequency), std::move(conditions), coder.decodeString("bromUrl"));
}

Json InAppMessage::toJson() const {
    Json contexts = Json::array();
    for (InAppMessageAppContext c : contexts_) contexts.push_back(static_cast<std::int64_t>(c));
    Json json = {{"id", id_},
                 {"rank", rank_},
                 {"title", title_},
                 {"message", message_},
                 {"actions", jsonArray(actions_)},
                 {"contexts", std::move(contexts)},
                 {"frequency", frequency_->toJson()}};
    putText(json, "bromUrl", bromUrl_);
    if (conditions_) json["conditions"] = jsonArray(*conditions_);
    return json;
}

Result<InAppMessagePtr> InAppMessage::fromJson(const Json &json) {
    JsonFields fields(json, "InAppMessage");
    auto id = fields.text("id", true);
    auto rank = fields.integer("rank", true);
    auto title = fields.text("title", true);
    auto message = fields.text("message", true);
    auto bromUrl = fields.text("bromUrl", false);
    auto actions = fields.objects<InAppMessageAction>("actions", true);
    std::vector<InAppMessageAppContext> contexts;
    if (const Json *rawContexts = fields.array("contexts")) {
        for (const Json &c : *rawContexts) {
            auto context = c.is_number_integer() && !(c.is_number_unsigned() && c.get<std::uint64_t>() > INT64_MAX)
                               ? caseOf(c.get<std::int64_t>(), InAppMessageAppContext::none)
                               : std::nullopt;
            if (!context) {
                fields.fail("has a context without a case");
                break;
            }
            contexts.push_back(*context);
        }
    }
    auto frequency = fields.object<InAppMessageFrequency>("frequency", true);
    auto conditions = fields.objects<InAppMessageCondition>("conditions", false);
    if (fields.failed()) return fields.finish<InAppMessage>(nullptr);
    return fields.finish<InAppMessage>(std::make_shared<InAppMessage>(
        *id, *rank, *title, *message, std::move(contexts), std::move(*actions), frequency, conditions, bromUrl));
}

// InAppMessageInteraction

InAppMessageInteraction::InAppMessageInteraction(InAppMessageActionPtr action, InAppMessagePtr message,
                                                 std::optional<Date> date)
    : message_(std::move(message)),
      action_(std::move(action)),
      date_(date.value_or(Date(std::chrono::system_clock::now()))) {}

void InAppMessageInteraction::encode(KeyedEncoder &coder) const {
    coder.encodeObject("message", message_);
    coder.encodeObject("action", action_);
    coder.encode("date", date_);
}

std::shared_ptr<archive::Codable> InAppMessageInteraction::decode(KeyedDecoder &coder) {
    ArchiveFields fields(coder);
    auto message = fields.requiredObject<InAppMessage>("message");
    auto action = fields.requiredObject<InAppMessageAction>("action");
    auto date = coder.decodeDate("date");
    if (!date) coder.failWith("\"date\" is missing or not a date");
    if (fields.failed()) return nullptr;
    return std::make_shared<InAppMessageInteraction>(std::move(action), std::move(message), *date);
}

Json InAppMessageInteraction::toJson() const {
    return {{"message", message_->toJson()}, {"action", action_->toJson()}, {"date", referenceSeconds(date_)}};
}

Result<InAppMessageInteractionPtr> InAppMessageInteraction::fromJson(const Json &json) {
    JsonFields fields(json, "InAppMessageInteraction");
    auto message = fields.object<InAppMessage>("message", true);
    auto action = fields.object<InAppMessageAction>("action", true);
    auto date = fields.date("date", true);
    if (fields.failed()) return fields.finish<InAppMessageInteraction>(nullptr);
    return fields.finish<InAppMessageInteraction>(std::make_shared<InAppMessageInteraction>(action, message, *date));
}

void registerInAppMessageArchiveClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        archive::registerClass(InAppMessageButton::kClassName, &InAppMessageButton::decode);
        archive::registerClass(InAppMessageAction::kClassName, &InAppMessageAction::decode);
        archive::registerClass(InAppMessagePeriod::kClassName, &InAppMessagePeriod::decode);
        archive::registerClass(InAppMessageFrequency::kClassName, &InAppMessageFrequency::decode);
        archive::registerClass(InAppMessageConditionCompare::kClassName, &InAppMessageConditionCompare::decode);
        archive::registerClass(InAppMessageCondition::kClassName, &InAppMessageCondition::decode);
        archive::registerClass(InAppMessage::kClassName, &InAppMessage::decode);
        archive::registerClass(InAppMessageInteraction::kClassName, &InAppMessageInteraction::decode);
    });
}

}  // namespace hearthcore
