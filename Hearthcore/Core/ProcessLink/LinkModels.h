// The objects that cross the process link beside the item model: the app command and the in-app messages, each
// with its keyed-archive form here. Import rows (Core/ImportExport) and achievements (Core/Engagement) cross in
// the forms of the subsystems that own them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Foundation/Export.h"
#include "Core/Foundation/KeyedArchive.h"
#include "Core/Engagement/Achievement.h"
#include "Core/ImportExport/UnimportedItem.h"

namespace hearthcore::link {

using archive::Date;

// What the helper asks the app to do.
enum class AppCommandType : int64_t { createItem = 0, editItem = 1 };

class HEARTHCORE_EXPORT AppCommand final : public archive::Codable {
public:
    static constexpr const char *kClassName = "Hearthcore.AppCommand";

    AppCommand(AppCommandType commandType, std::shared_ptr<const archive::Codable> param)
        : commandType_(commandType), param_(std::move(param)) {}
    AppCommandType commandType() const { return commandType_; }
    // For editItem, the item to edit.
    const std::shared_ptr<const archive::Codable> &param() const { return param_; }

    // Fails (no object) unless "commandType" is the integer 0 or 1. The parameter is read, as an item, for
    // editItem only.
    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;

private:
    AppCommandType commandType_;
    std::shared_ptr<const archive::Codable> param_;
};

struct HEARTHCORE_EXPORT ClippyButton final : archive::Codable {
    static constexpr const char *kClassName = "Hearthcore.ClippyButton";
    std::string title;
    bool shouldDismissMessageOnAction = false;
    std::optional<std::string> appUrl, webUrl;

    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;
};

struct HEARTHCORE_EXPORT ClippyAction final : archive::Codable {
    static constexpr const char *kClassName = "Hearthcore.ClippyAction";
    int64_t command = 0;  // 0 impression, 1 and 2 the other interaction kinds; anything else reads as 0
    std::shared_ptr<const ClippyButton> button;
    std::optional<std::string> id;

    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;
};

struct HEARTHCORE_EXPORT ClippyPeriod final : archive::Codable {
    static constexpr const char *kClassName = "Hearthcore.ClippyPeriod";
    std::optional<Date> start, end;

    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;
};

struct HEARTHCORE_EXPORT ClippyFrequency final : archive::Codable {
    static constexpr const char *kClassName = "Hearthcore.ClippyFrequency";
    bool canShowAfterDismiss = false;
    bool canShowAfterAction = true;
    bool shouldShowUntilDismissed = false;
    // Crosses as "showingFrequency": an absent one is written as 0, and a value above 5 reads as 0.
    std::optional<int64_t> frequency;
    std::shared_ptr<const ClippyPeriod> period;

    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;
};

struct HEARTHCORE_EXPORT ClippyConditionCompare final : archive::Codable {
    static constexpr const char *kClassName = "Hearthcore.ClippyConditionCompare";
    // The operations' raw texts; one that names none of them reads as "equal".
    static const std::vector<std::string> &operations();
    std::string operation = "equal";
    std::optional<std::string> value, start, end;

    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;
};

struct HEARTHCORE_EXPORT ClippyCondition final : archive::Codable {
    static constexpr const char *kClassName = "Hearthcore.ClippyCondition";
    std::string service, property;
    std::shared_ptr<const ClippyConditionCompare> compareCondition;

    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;
};

struct HEARTHCORE_EXPORT ClippyMessage final : archive::Codable {
    static constexpr const char *kClassName = "Hearthcore.ClippyMessage";
    std::string id, title, message;
    int64_t rank = 0;
    std::optional<std::string> bromUrl;
    std::vector<std::shared_ptr<const ClippyAction>> actions;
    std::vector<int64_t> contexts;  // in-app contexts 0 to 6; larger values are dropped when read
    std::shared_ptr<const ClippyFrequency> frequency;
    std::optional<std::vector<std::shared_ptr<const ClippyCondition>>> conditions;

    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;
};

// Registers these classes, the item model's and the search results' with the keyed archive, once per process.
HEARTHCORE_EXPORT void registerLinkClasses();

}  // namespace hearthcore::link
