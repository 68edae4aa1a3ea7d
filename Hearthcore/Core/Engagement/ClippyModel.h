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

#include "Core/Foundation/DateHelpers.h"
#include "Core/Foundation/Export.h"
#include "Core/Foundation/Json.h"
#include "Core/Foundation/KeyedArchive.h"
#include "Core/Foundation/Result.h"

namespace hearthcore {

// Where in the main app a message may be shown.
enum class ClippyAppContext : std::int64_t {
    items = 0,
    itemDetails = 1,
    itemEdit = 2,
    achievements = 3,
    settings = 4,
    any = 5,
    none = 6
};

// The kind of an action and of the interaction that records it.
enum class ClippyInteractionCommand : std::int64_t { impression = 0, interaction = 1, dismiss = 2 };

// How often a message may come back; the scheduler applies the spacing.
enum class ClippyShowingFrequency : std::int64_t {
    always = 0,
    justOnce = 1,
    onceEvery24h = 2,
    onceEvery7d = 3,
    onceEvery14d = 4,
    onceEvery30d = 5
};

// The comparison of a condition; its raw value is the case name.
enum class ClippyConditionOperation { equal, greaterThan, lowerThan, range, notEqual };

HEARTHCORE_EXPORT std::string_view rawValue(ClippyConditionOperation operation);
// Exact, case-sensitive.
HEARTHCORE_EXPORT std::optional<ClippyConditionOperation> conditionOperationFromRawValue(std::string_view text);
// "impression", "interaction", "dismiss".
HEARTHCORE_EXPORT std::string_view caseName(ClippyInteractionCommand command);

// Dates in the JSON form: seconds since 1 January 2001 00:00:00 UTC, in floating point.
HEARTHCORE_EXPORT double referenceSeconds(Date date);
HEARTHCORE_EXPORT Date dateFromReferenceSeconds(double seconds);

class ClippyButton;
class ClippyAction;
class ClippyPeriod;
class ClippyFrequency;
class ClippyConditionCompare;
class ClippyCondition;
class ClippyMessage;
class ClippyInteraction;
using ClippyButtonPtr = std::shared_ptr<const ClippyButton>;
using ClippyActionPtr = std::shared_ptr<const ClippyAction>;
using ClippyPeriodPtr = std::shared_ptr<const ClippyPeriod>;
using ClippyFrequencyPtr = std::shared_ptr<const ClippyFrequency>;
using ClippyConditionComparePtr = std::shared_ptr<const ClippyConditionCompare>;
using ClippyConditionPtr = std::shared_ptr<const ClippyCondition>;
using ClippyMessagePtr = std::shared_ptr<const ClippyMessage>;
using ClippyInteractionPtr = std::shared_ptr<const ClippyInteraction>;

// A button shown with an action. The links are carried and serialised; nothing here opens them.
class HEARTHCORE_EXPORT ClippyButton final : public archive::Codable {
public:
    static constexpr const char *kClassName = "Hearthcore.ClippyButton";

    ClippyButton(std::string title, bool shouldDismissMessageOnAction, std::optional<std::string> appUrl,
                 std::optional<std::string> webUrl);

    const std::string &title() const { return title_; }
    bool shouldDismissMessageOnAction() const { return shouldDismissMessageOnAction_; }
    const std::optional<std::string> &appUrl() const { return appUrl_; }
    const std::optional<std::string> &webUrl() const { return webUrl_; }

    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;
    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    Json toJson() const;
    static Result<ClippyButtonPtr> fromJson(const Json &json);

private:
    std::string title_;
    bool shouldDismissMessageOnAction_;
    std::optional<std::string> appUrl_;
    std::optional<std::string> webUrl_;
};

// One thing that can happen to a message. Archive: a command outside 0 to 2 reads as an impression.
class HEARTHCORE_EXPORT ClippyAction final : public archive::Codable {
public:
    static constexpr const char *kClassName = "Hearthcore.ClippyAction";

    ClippyAction(ClippyInteractionCommand command, ClippyButtonPtr button, std::optional<std::string> id);

    ClippyInteractionCommand command() const { return command_; }
    const ClippyButtonPtr &button() const { return button_; }
    const std::optional<std::string> &id() const { return id_; }

    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;
    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    Json toJson() const;
    static Result<ClippyActionPtr> fromJson(const Json &json);

private:
    ClippyInteractionCommand command_;
    ClippyButtonPtr button_;
    std::optional<std::string> id_;
};

// A window of dates; either end may be open.
class HEARTHCORE_EXPORT ClippyPeriod final : public archive::Codable {
public:
    static constexpr const char *kClassName = "Hearthcore.ClippyPeriod";

    ClippyPeriod(std::optional<Date> start, std::optional<Date> end);

    const std::optional<Date> &start() const { return start_; }
    const std::optional<Date> &end() const { return end_; }

    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;
    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    Json toJson() const;
    static Result<ClippyPeriodPtr> fromJson(const Json &json);

private:
    std::optional<Date> start_;
    std::optional<Date> end_;
};

// The repetition rules of a message. Archive: the showing frequency travels as "showingFrequency", an absent one
// written as 0 and a value above 5 read as 0 (so after crossing the link it is never absent); a missing
// canShowAfterAction reads as true and a missing shouldShowUntilDismissed as false.
class HEARTHCORE_EXPORT ClippyFrequency final : public archive::Codable {
public:
    static constexpr const char *kClassName = "Hearthcore.ClippyFrequency";

    // A given pair (start, end) becomes a period with both dates set; no pair, no period.
    ClippyFrequency(bool canShowAfterDismiss, std::optional<ClippyShowingFrequency> frequency,
                    std::optional<std::pair<Date, Date>> period, bool canShowAfterAction,
                    bool shouldShowUntilDismissed);
    // As the readers build it, with a period that may have one open end.
    ClippyFrequency(bool canShowAfterDismiss, std::optional<ClippyShowingFrequency> frequency, ClippyPeriodPtr period,
                    bool canShowAfterAction, bool shouldShowUntilDismissed);

    bool canShowAfterDismiss() const { return canShowAfterDismiss_; }
    bool canShowAfterAction() const { return canShowAfterAction_; }
    bool shouldShowUntilDismissed() const { return shouldShowUntilDismissed_; }
    const std::optional<ClippyShowingFrequency> &frequency() const { return frequency_; }
    const ClippyPeriodPtr &period() const { return period_; }

    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;
    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    Json toJson() const;
    static Result<ClippyFrequencyPtr> fromJson(const Json &json);

private:
    bool canShowAfterDismiss_;
    bool canShowAfterAction_;
    bool shouldShowUntilDismissed_;
    std::optional<ClippyShowingFrequency> frequency_;
    ClippyPeriodPtr period_;
};

// The current value a condition tests: a date, a text, an integer, a floating-point number or a Boolean;
// std::monostate stands for any other kind, which passes no comparison.
using ClippyValue = std::variant<std::monostate, Date, std::string, std::int64_t, double, bool>;

// The comparison half of a condition. Archive: an operation text that names no case reads as equal.
class HEARTHCORE_EXPORT ClippyConditionCompare final : public archive::Codable {
public:
    static constexpr const char *kClassName = "Hearthcore.ClippyConditionCompare";

    ClippyConditionCompare(ClippyConditionOperation operation, std::optional<std::string> value,
                           std::optional<std::string> start, std::optional<std::string> end);

    ClippyConditionOperation operation() const { return operation_; }
    const std::optional<std::string> &value() const { return value_; }
    const std::optional<std::string> &start() const { return start_; }
    const std::optional<std::string> &end() const { return end_; }

    // Fields 3 and 4 of a whole condition text ("service:property:operation:target"); nothing when the text is
    // not a valid condition.
    static ClippyConditionComparePtr fromVisualLanguage(std::string_view text);
    // Whether the current value passes. Without a value, or for a range, a range test on start and end.
    bool compare(const ClippyValue &currentValue) const;

    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;
    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    Json toJson() const;
    static Result<ClippyConditionComparePtr> fromJson(const Json &json);

private:
    ClippyConditionOperation operation_;
    std::optional<std::string> value_;
    std::optional<std::string> start_;
    std::optional<std::string> end_;
};

// The comparison steps, for two values of one kind.
HEARTHCORE_EXPORT bool compareBoolean(ClippyConditionOperation operation, bool current, bool target);
template <class T>
bool compareNonRange(ClippyConditionOperation operation, const T &current, const T &target) {
    switch (operation) {
        case ClippyConditionOperation::equal:
            return current == target;
        case ClippyConditionOperation::greaterThan:
            return current > target;
        case ClippyConditionOperation::lowerThan:
            return current < target;
        case ClippyConditionOperation::notEqual:
            return current != target;
        case ClippyConditionOperation::range:
            return false;
    }
    return false;
}
HEARTHCORE_EXPORT bool compareRange(const ClippyValue &currentValue, const std::optional<std::string> &rangeStart,
                                    const std::optional<std::string> &rangeEnd);

// How condition targets are read: an optional sign and decimal digits within the 64-bit range; and a C-locale
// floating-point text that must be consumed whole.
HEARTHCORE_EXPORT std::optional<std::int64_t> parseConditionInteger(std::string_view text);
HEARTHCORE_EXPORT std::optional<double> parseConditionDouble(std::string_view text);

// One condition of a message: which service answers it, which of its values is tested, and how.
class HEARTHCORE_EXPORT ClippyCondition final : public archive::Codable {
public:
    static constexpr const char *kClassName = "Hearthcore.ClippyCondition";

    ClippyCondition(std::string service, std::string property, ClippyConditionComparePtr compareCondition);

    const std::string &service() const { return service_; }
    const std::string &property() const { return property_; }
    const ClippyConditionComparePtr &compareCondition() const { return compareCondition_; }

    // "service:property:operation:target", taken verbatim; nothing when the text is not a valid condition.
    static ClippyConditionPtr fromVisualLanguage(std::string_view text);

    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;
    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    Json toJson() const;
    static Result<ClippyConditionPtr> fromJson(const Json &json);

private:
    std::string service_;
    std::string property_;
    ClippyConditionComparePtr compareCondition_;
};

// One in-app message. Archive: context values above 6 are dropped and the others kept in order.
class HEARTHCORE_EXPORT ClippyMessage final : public archive::Codable {
public:
    static constexpr const char *kClassName = "Hearthcore.ClippyMessage";

    ClippyMessage(std::string id, std::int64_t rank, std::string title, std::string message,
                  std::vector<ClippyAppContext> contexts, std::vector<ClippyActionPtr> actions,
                  ClippyFrequencyPtr frequency, std::optional<std::vector<ClippyConditionPtr>> conditions,
                  std::optional<std::string> bromUrl);

    const std::string &id() const { return id_; }
    std::int64_t rank() const { return rank_; }
    const std::string &title() const { return title_; }
    const std::string &message() const { return message_; }
    const std::optional<std::string> &bromUrl() const { return bromUrl_; }
    const std::vector<ClippyActionPtr> &actions() const { return actions_; }
    const std::vector<ClippyAppContext> &contexts() const { return contexts_; }
    const ClippyFrequencyPtr &frequency() const { return frequency_; }
    const std::optional<std::vector<ClippyConditionPtr>> &conditions() const { return conditions_; }

    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;
    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    Json toJson() const;
    static Result<ClippyMessagePtr> fromJson(const Json &json);

private:
    std::string id_;
    std::int64_t rank_;
    std::string title_;
    std::string message_;
    std::optional<std::string> bromUrl_;
    std::vector<ClippyActionPtr> actions_;
    std::vector<ClippyAppContext> contexts_;
    ClippyFrequencyPtr frequency_;
    std::optional<std::vector<ClippyConditionPtr>> conditions_;
};

// One recorded showing, use or dismissal, with the whole message as it was.
class HEARTHCORE_EXPORT ClippyInteraction final : public archive::Codable {
public:
    static constexpr const char *kClassName = "Hearthcore.ClippyInteraction";

    // An absent date is the current time.
    ClippyInteraction(ClippyActionPtr action, ClippyMessagePtr message, std::optional<Date> date);

    const ClippyMessagePtr &message() const { return message_; }
    const ClippyActionPtr &action() const { return action_; }
    Date date() const { return date_; }

    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;
    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    Json toJson() const;
    static Result<ClippyInteractionPtr> fromJson(const Json &json);

private:
    ClippyMessagePtr message_;
    ClippyActionPtr action_;
    Date date_;
};

// Registers the eight classes with the keyed archive, once per process. The process link keeps classes of its own
// under the same names; a process registers one set.
HEARTHCORE_EXPORT void registerClippyArchiveClasses();

}  // namespace hearthcore
