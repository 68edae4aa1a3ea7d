// The in-app message model: a message says where in the app it may appear, how often it may come back, which
// conditions must hold before it is due and what the user can do with it; every showing, use or dismissal is
// recorded as an interaction.
//
// Every class is immutable and has two serialised forms, both binding:
//  - the keyed archive, in which messages, actions and conditions cross the process link (lenient readers: the
//    defaults and fallbacks noted per class);
//  - JSON, in which the scheduler stores its interaction history (strict readers: a missing required key, a
//    value of the wrong type or an enumeration value without a case fails the record and all that holds it).
// Equality is identity: two messages built separately are different objects; a message is recognised by id().
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Hearthcore/Core/Foundation/DateHelpers.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/Foundation/KeyedArchive.h"
#include "Hearthcore/Core/Foundation/Result.h"

namespace hearthcore {

// Where in the main app a message may be shown.
enum class InAppMessageAppContext : std::int64_t {
    items = 0,
    itemDetails = 1,
    itemEdit = 2,
    achievements = 3,
    settings = 4,
    any = 5,
    none = 6
};

// The kind of an action and of the interaction that records it.
enum class InAppMessageInteractionCommand : std::int64_t { impression = 0, interaction = 1, dismiss = 2 };

// How often a message may come back; the scheduler applies the spacing.
enum class InAppMessageShowingFrequency : std::int64_t {
    always = 0,
    justOnce = 1,
    onceEvery24h = 2,
    onceEvery7d = 3,
    onceEvery14d = 4,
    onceEvery30d = 5
};

// The comparison of a condition; its raw value is the case name.
enum class InAppMessageConditionOperation { equal, greaterThan, lowerThan, range, notEqual };

HEARTHCORE_EXPORT std::string_view rawValue(InAppMessageConditionOperation operation);
// Exact, case-sensitive.
HEARTHCORE_EXPORT std::optional<InAppMessageConditionOperation> conditionOperationFromRawValue(std::string_view text);
// "impression", "interaction", "dismiss".
HEARTHCORE_EXPORT std::string_view caseName(InAppMessageInteractionCommand command);

// Dates in the JSON form: seconds since 1 January 2001 00:00:00 UTC, in floating point.
HEARTHCORE_EXPORT double referenceSeconds(Date date);
HEARTHCORE_EXPORT Date dateFromReferenceSeconds(double seconds);

class InAppMessageButton;
class InAppMessageAction;
class InAppMessagePeriod;
class InAppMessageFrequency;
class InAppMessageConditionCompare;
class InAppMessageCondition;
class InAppMessage;
class InAppMessageInteraction;
using InAppMessageButtonPtr = std::shared_ptr<const InAppMessageButton>;
using InAppMessageActionPtr = std::shared_ptr<const InAppMessageAction>;
using InAppMessagePeriodPtr = std::shared_ptr<const InAppMessagePeriod>;
using InAppMessageFrequencyPtr = std::shared_ptr<const InAppMessageFrequency>;
using InAppMessageConditionComparePtr = std::shared_ptr<const InAppMessageConditionCompare>;
using InAppMessageConditionPtr = std::shared_ptr<const InAppMessageCondition>;
using InAppMessagePtr = std::shared_ptr<const InAppMessage>;
using InAppMessageInteractionPtr = std::shared_ptr<const InAppMessageInteraction>;

// A button shown with an action. The links are carried and serialised; nothing here opens them.
class HEARTHCORE_EXPORT InAppMessageButton final : public archive::Codable {
public:
    static constexpr const char *kClassName = "Hearthcore.ClippyButton";  // the archived name peers decode: kept

    InAppMessageButton(std::string title, bool shouldDismissMessageOnAction, std::optional<std::string> appUrl,
                       std::optional<std::string> webUrl);

    const std::string &title() const { return title_; }
    bool shouldDismissMessageOnAction() const { return shouldDismissMessageOnAction_; }
    const std::optional<std::string> &appUrl() const { return appUrl_; }
    const std::optional<std::string> &webUrl() const { return webUrl_; }

    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;
    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    Json toJson() const;
    static Result<InAppMessageButtonPtr> fromJson(const Json &json);

private:
    std::string title_;
    bool shouldDismissMessageOnAction_;
    std::optional<std::string> appUrl_;
    std::optional<std::string> webUrl_;
};

// One thing that can happen to a message. Archive: a command outside 0 to 2 reads as an impression.
class HEARTHCORE_EXPORT InAppMessageAction final : public archive::Codable {
public:
    static constexpr const char *kClassName = "Hearthcore.ClippyAction";  // the archived name peers decode: kept

    InAppMessageAction(InAppMessageInteractionCommand command, InAppMessageButtonPtr button,
                       std::optional<std::string> id);

    InAppMessageInteractionCommand command() const { return command_; }
    const InAppMessageButtonPtr &button() const { return button_; }
    const std::optional<std::string> &id() const { return id_; }

    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;
    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    Json toJson() const;
    static Result<InAppMessageActionPtr> fromJson(const Json &json);

private:
    InAppMessageInteractionCommand command_;
    InAppMessageButtonPtr button_;
    std::optional<std::string> id_;
};

// A window of dates; either end may be open.
class HEARTHCORE_EXPORT InAppMessagePeriod final : public archive::Codable {
public:
    static constexpr const char *kClassName = "Hearthcore.ClippyPeriod";  // the archived name peers decode: kept

    InAppMessagePeriod(std::optional<Date> start, std::optional<Date> end);

    const std::optional<Date> &start() const { return start_; }
    const std::optional<Date> &end() const { return end_; }

    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;
    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    Json toJson() const;
    static Result<InAppMessagePeriodPtr> fromJson(const Json &json);

private:
    std::optional<Date> start_;
    std::optional<Date> end_;
};

// The repetition rules of a message. Archive: the showing frequency travels as "showingFrequency", an absent one
// written as 0 and a value above 5 read as 0 (so after crossing the link it is never absent); a missing
// canShowAfterAction reads as true and a missing shouldShowUntilDismissed as false.
class HEARTHCORE_EXPORT InAppMessageFrequency final : public archive::Codable {
public:
    static constexpr const char *kClassName = "Hearthcore.ClippyFrequency";  // the archived name peers decode: kept

    // A given pair (start, end) becomes a period with both dates set; no pair, no period.
    InAppMessageFrequency(bool canShowAfterDismiss, std::optional<InAppMessageShowingFrequency> frequency,
                          std::optional<std::pair<Date, Date>> period, bool canShowAfterAction,
                          bool shouldShowUntilDismissed);
    // As the readers build it, with a period that may have one open end.
    InAppMessageFrequency(bool canShowAfterDismiss, std::optional<InAppMessageShowingFrequency> frequency,
                          InAppMessagePeriodPtr period, bool canShowAfterAction, bool shouldShowUntilDismissed);

    bool canShowAfterDismiss() const { return canShowAfterDismiss_; }
    bool canShowAfterAction() const { return canShowAfterAction_; }
    bool shouldShowUntilDismissed() const { return shouldShowUntilDismissed_; }
    const std::optional<InAppMessageShowingFrequency> &frequency() const { return frequency_; }
    const InAppMessagePeriodPtr &period() const { return period_; }

    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;
    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    Json toJson() const;
    static Result<InAppMessageFrequencyPtr> fromJson(const Json &json);

private:
    bool canShowAfterDismiss_;
    bool canShowAfterAction_;
    bool shouldShowUntilDismissed_;
    std::optional<InAppMessageShowingFrequency> frequency_;
    InAppMessagePeriodPtr period_;
};

// The current value a condition tests: a date, a text, an integer, a floating-point number or a Boolean;
// std::monostate stands for any other kind, which passes no comparison.
using InAppMessageValue = std::variant<std::monostate, Date, std::string, std::int64_t, double, bool>;

// The comparison half of a condition. Archive: an operation text that names no case reads as equal.
class HEARTHCORE_EXPORT InAppMessageConditionCompare final : public archive::Codable {
public:
    // The archived name peers decode: kept.
    static constexpr const char *kClassName = "Hearthcore.ClippyConditionCompare";

    InAppMessageConditionCompare(InAppMessageConditionOperation operation, std::optional<std::string> value,
                                 std::optional<std::string> start, std::optional<std::string> end);

    InAppMessageConditionOperation operation() const { return operation_; }
    const std::optional<std::string> &value() const { return value_; }
    const std::optional<std::string> &start() const { return start_; }
    const std::optional<std::string> &end() const { return end_; }

    // Fields 3 and 4 of a whole condition text ("service:property:operation:target"); nothing when the text is
    // not a valid condition.
    static InAppMessageConditionComparePtr fromVisualLanguage(std::string_view text);
    // Whether the current value passes. Without a value, or for a range, a range test on start and end.
    bool compare(const InAppMessageValue &currentValue) const;

    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;
    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    Json toJson() const;
    static Result<InAppMessageConditionComparePtr> fromJson(const Json &json);

private:
    InAppMessageConditionOperation operation_;
    std::optional<std::string> value_;
    std::optional<std::string> start_;
    std::optional<std::string> end_;
};

// The comparison steps, for two values of one kind.
HEARTHCORE_EXPORT bool compareBoolean(InAppMessageConditionOperation operation, bool current, bool target);
template <class T>
bool compareNonRange(InAppMessageConditionOperation operation, const T &current, const T &target) {
    switch (operation) {
        case InAppMessageConditionOperation::equal:
            return current == target;
        case InAppMessageConditionOperation::greaterThan:
            return current > target;
        case InAppMessageConditionOperation::lowerThan:
            return current < target;
        case InAppMessageConditionOperation::notEqual:
            return current != target;
        case InAppMessageConditionOperation::range:
            return false;
    }
    return false;
}
HEARTHCORE_EXPORT bool compareRange(const InAppMessageValue &currentValue, const std::optional<std::string> &rangeStart,
                                    const std::optional<std::string> &rangeEnd);

// How condition targets are read: an optional sign and decimal digits within the 64-bit range; and a C-locale
// floating-point text that must be consumed whole.
HEARTHCORE_EXPORT std::optional<std::int64_t> parseConditionInteger(std::string_view text);
HEARTHCORE_EXPORT std::optional<double> parseConditionDouble(std::string_view text);

// One condition of a message: which service answers it, which of its values is tested, and how.
class HEARTHCORE_EXPORT InAppMessageCondition final : public archive::Codable {
public:
    static constexpr const char *kClassName = "Hearthcore.ClippyCondition";  // the archived name peers decode: kept

    InAppMessageCondition(std::string service, std::string property, InAppMessageConditionComparePtr compareCondition);

    const std::string &service() const { return service_; }
    const std::string &property() const { return property_; }
    const InAppMessageConditionComparePtr &compareCondition() const { return compareCondition_; }

    // "service:property:operation:target", taken verbatim; nothing when the text is not a valid condition.
    static InAppMessageConditionPtr fromVisualLanguage(std::string_view text);

    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;
    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    Json toJson() const;
    static Result<InAppMessageConditionPtr> fromJson(const Json &json);

private:
    std::string service_;
    std::string property_;
    InAppMessageConditionComparePtr compareCondition_;
};

// One in-app message. Archive: context values above 6 are dropped and the others kept in order.
class HEARTHCORE_EXPORT InAppMessage final : public archive::Codable {
public:
    static constexpr const char *kClassName = "Hearthcore.ClippyMessage";  // the archived name peers decode: kept

    InAppMessage(std::string id, std::int64_t rank, std::string title, std::string message,
                 std::vector<InAppMessageAppContext> contexts, std::vector<InAppMessageActionPtr> actions,
                 InAppMessageFrequencyPtr frequency, std::optional<std::vector<InAppMessageConditionPtr>> conditions,
                 std::optional<std::string> bromUrl);

    const std::string &id() const { return id_; }
    std::int64_t rank() const { return rank_; }
    const std::string &title() const { return title_; }
    const std::string &message() const { return message_; }
    const std::optional<std::string> &bromUrl() const { return bromUrl_; }
    const std::vector<InAppMessageActionPtr> &actions() const { return actions_; }
    const std::vector<InAppMessageAppContext> &contexts() const { return contexts_; }
    const InAppMessageFrequencyPtr &frequency() const { return frequency_; }
    const std::optional<std::vector<InAppMessageConditionPtr>> &conditions() const { return conditions_; }

    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;
    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    Json toJson() const;
    static Result<InAppMessagePtr> fromJson(const Json &json);

private:
    std::string id_;
    std::int64_t rank_;
    std::string title_;
    std::string message_;
    std::optional<std::string> bromUrl_;
    std::vector<InAppMessageActionPtr> actions_;
    std::vector<InAppMessageAppContext> contexts_;
    InAppMessageFrequencyPtr frequency_;
    std::optional<std::vector<InAppMessageConditionPtr>> conditions_;
};

// One recorded showing, use or dismissal, with the whole message as it was.
class HEARTHCORE_EXPORT InAppMessageInteraction final : public archive::Codable {
public:
    static constexpr const char *kClassName = "Hearthcore.ClippyInteraction";  // the archived name peers decode: kept

    // An absent date is the current time.
    InAppMessageInteraction(InAppMessageActionPtr action, InAppMessagePtr message, std::optional<Date> date);

    const InAppMessagePtr &message() const { return message_; }
    const InAppMessageActionPtr &action() const { return action_; }
    Date date() const { return date_; }

    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;
    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    Json toJson() const;
    static Result<InAppMessageInteractionPtr> fromJson(const Json &json);

private:
    InAppMessagePtr message_;
    InAppMessageActionPtr action_;
    Date date_;
};

// Registers the eight classes with the keyed archive, once per process. The process link keeps classes of its own
// under the same names; a process registers one set.
HEARTHCORE_EXPORT void registerInAppMessageArchiveClasses();

}  // namespace hearthcore
