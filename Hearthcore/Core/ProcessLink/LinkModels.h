// The objects that cross the process link beside the item model: the app command, with its keyed-archive form
// here. Import rows (Core/ImportExport), achievements and in-app messages (Core/Engagement) cross in the forms of
// the subsystems that own them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Engagement/Achievement.h"
#include "Hearthcore/Core/Engagement/InAppMessageModel.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/KeyedArchive.h"
#include "Hearthcore/Core/ImportExport/UnimportedItem.h"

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

// The in-app message types are the engagement model's own.
using hearthcore::InAppMessage;
using hearthcore::InAppMessageAction;
using hearthcore::InAppMessageButton;
using hearthcore::InAppMessageCondition;
using hearthcore::InAppMessageConditionCompare;
using hearthcore::InAppMessageFrequency;
using hearthcore::InAppMessagePeriod;

// Registers these classes, the item model's, the search results' and the in-app messages' with the keyed archive, once
// per process.
HEARTHCORE_EXPORT void registerLinkClasses();

}  // namespace hearthcore::link
