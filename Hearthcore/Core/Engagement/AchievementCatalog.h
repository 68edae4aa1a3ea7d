// The built-in list of every badge the system knows, with its texts, media names and platform. Every read
// builds new objects, so two reads never share one.
#pragma once

#include <map>
#include <memory>

#include "Hearthcore/Core/Engagement/Achievement.h"
#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore {

using AchievementDictionary = std::map<AchievementID, std::shared_ptr<Achievement>>;

class HEARTHCORE_EXPORT AchievementCatalog {
public:
    virtual ~AchievementCatalog();
    virtual AchievementDictionary getAll() const = 0;
};

class HEARTHCORE_EXPORT AchievementCatalogImpl final : public AchievementCatalog {
public:
    // One entry per identifier but `other`, every state field at its starting value.
    static AchievementDictionary all();
    AchievementDictionary getAll() const override { return all(); }
};

}  // namespace hearthcore
