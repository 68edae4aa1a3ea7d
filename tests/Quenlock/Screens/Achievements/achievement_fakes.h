// A recording achievement service for the achievement screens: it answers from a list of catalogue entries
// with chosen states, fails the calls it is told to, and records what the screens asked of it.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "Hearthcore/Core/Engagement/AchievementService.h"

namespace quenlock::testing {

class KeptAchievements final : public hearthcore::AchievementService {
public:
    using ID = hearthcore::AchievementID;
    template <class T>
    using F = hearthcore::Future<T>;

    // The catalogue in its order, with these completed (and fresh / revealed ones as asked).
    explicit KeptAchievements(std::set<ID> completed = {}, std::set<ID> fresh = {}, std::set<ID> revealed = {}) {
        for (auto &[id, achievement] : hearthcore::Achievement::all()) {
            achievement->isCompleted = completed.count(id) > 0;
            if (fresh.count(id))
                achievement->freshUntilDate =
                    hearthcore::Date(std::chrono::system_clock::now() + std::chrono::hours(1));
            achievement->revealed = revealed.count(id) > 0;
            list.push_back(achievement);
        }
    }

    std::vector<hearthcore::AchievementPtr> list;
    std::vector<hearthcore::AchievementPtr> unseen;
    std::set<std::string> failing;
    std::vector<std::string> calls;

    F<std::int64_t> getCompletedAchievementsCount() override { return F<std::int64_t>::succeeded(0); }
    F<std::vector<hearthcore::AchievementPtr>> getAllAchievements() override { return answer("getAllAchievements"); }
    F<bool> isAchievementCompleted(ID) override { return F<bool>::succeeded(false); }
    F<std::vector<hearthcore::AchievementPtr>> getViewableAchievements() override {
        return answer("getViewableAchievements");
    }
    F<hearthcore::Unit> syncAchievements() override { return done("syncAchievements"); }
    F<hearthcore::Unit> obtain(ID id, bool) override { return done("obtain " + name(id)); }
    F<hearthcore::Unit> seenCompletedAchievement(ID id) override { return done("seen " + name(id)); }
    F<std::vector<hearthcore::AchievementPtr>> getUnseenAchievements() override {
        calls.push_back("getUnseenAchievements");
        return F<std::vector<hearthcore::AchievementPtr>>::succeeded(unseen);
    }
    F<hearthcore::Unit> postAchievementObtained(ID id) override { return done("posted " + name(id)); }
    F<hearthcore::Unit> postAchievementRevealed(ID id) override { return done("revealed " + name(id)); }
    std::shared_ptr<hearthcore::Event<hearthcore::Unit>> achievementsChangedEvent() override { return changed; }
    void setAchievementsChangedEvent(std::shared_ptr<hearthcore::Event<hearthcore::Unit>> event) override {
        changed = std::move(event);
    }

    std::shared_ptr<hearthcore::Event<hearthcore::Unit>> changed =
        std::make_shared<hearthcore::Event<hearthcore::Unit>>();

    static std::string name(ID id) { return std::string(hearthcore::rawValue(id)); }

private:
    F<std::vector<hearthcore::AchievementPtr>> answer(const std::string &call) {
        calls.push_back(call);
        if (failing.count(call))
            return F<std::vector<hearthcore::AchievementPtr>>::failed(hearthcore::SharedError::generalError("down"));
        return F<std::vector<hearthcore::AchievementPtr>>::succeeded(list);
    }
    F<hearthcore::Unit> done(const std::string &call) {
        calls.push_back(call);
        if (failing.count(call.substr(0, call.find(' '))))
            return F<hearthcore::Unit>::failed(hearthcore::SharedError::generalError("down"));
        return F<hearthcore::Unit>::succeeded({});
    }
};

}  // namespace quenlock::testing
