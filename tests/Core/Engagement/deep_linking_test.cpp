#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Hearthcore/Core/Engagement/DeepLinkingService.h"

namespace {

using hearthcore::DeepLinkAction;
using hearthcore::DeepLinkHandler;
using hearthcore::DeepLinkingServiceImpl;

struct ParseCase {
    std::string url;
    std::optional<DeepLinkAction> action;
};

TEST(DeepLinkAction, ParsesOnlyTheExactURLs) {
    const std::vector<ParseCase> cases = {
        {"quenlock://achievements", DeepLinkAction::viewAchievements},
        {"quenlock://login", DeepLinkAction::loginWeb},
        {"quenlock://backupkit", DeepLinkAction::backupKit},
        {"quenlock://Login", std::nullopt},     // case-sensitive
        {"quenlock://login/", std::nullopt},    // trailing slash
        {"quenlock://settings", std::nullopt},  // unknown host
        {"quenlock://evil.example/login", std::nullopt},
        {"https://login", std::nullopt},                            // another scheme
        {"quenlock://login?next=https://x.example", std::nullopt},  // parameters are not part of any action
        {"quenlock://backupkit#frag", std::nullopt},
        {"quenlock://login\n", std::nullopt},
        {std::string("quenlock://login\0x", 18), std::nullopt},
        {"quenlock://login" + std::string(1 << 20, 'a'), std::nullopt},  // over-long
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(hearthcore::deepLinkActionFromRawValue(c.url), c.action) << c.url.substr(0, 60);
    }
    for (auto action : {DeepLinkAction::viewAchievements, DeepLinkAction::loginWeb, DeepLinkAction::backupKit}) {
        EXPECT_EQ(hearthcore::deepLinkActionFromRawValue(hearthcore::rawValue(action)), action);
    }
}

// Records the order in which handlers are asked; takes the action when told to.
class RecordingHandler final : public DeepLinkHandler {
public:
    RecordingHandler(std::string name, std::int64_t rank, std::vector<std::string> &log, bool takes = false)
        : name_(std::move(name)), rank_(rank), log_(log), takes_(takes) {}
    bool handle(DeepLinkAction) override {
        log_.push_back(name_);
        return takes_;
    }
    std::int64_t rank(DeepLinkAction) override { return rank_; }

private:
    std::string name_;
    std::int64_t rank_;
    std::vector<std::string> &log_;
    bool takes_;
};

TEST(DeepLinkingService, AuthenticationGatesEveryActionButTheBackupKit) {
    DeepLinkingServiceImpl service;
    service.queueActionToRun(DeepLinkAction::viewAchievements);
    service.queueActionToRun(DeepLinkAction::viewAchievements);
    EXPECT_FALSE(service.dequeueActionToRun(DeepLinkAction::viewAchievements, false));
    EXPECT_TRUE(service.pendingActions().contains(DeepLinkAction::viewAchievements));
    EXPECT_TRUE(service.dequeueActionToRun(DeepLinkAction::viewAchievements, true));
    EXPECT_TRUE(service.pendingActions().empty());
    EXPECT_FALSE(service.dequeueActionToRun(DeepLinkAction::viewAchievements, true));  // no longer pending

    service.queueActionToRun(DeepLinkAction::loginWeb);
    EXPECT_FALSE(service.dequeueActionToRun(DeepLinkAction::loginWeb, false));
    service.queueActionToRun(DeepLinkAction::backupKit);
    EXPECT_TRUE(service.dequeueActionToRun(DeepLinkAction::backupKit, false));
    service.clearActions();
    EXPECT_TRUE(service.pendingActions().empty());
}

TEST(DeepLinkingService, AsksHandlersByRankAndStopsAtTheFirstThatTakesTheAction) {
    std::vector<std::string> log;
    auto low = std::make_shared<RecordingHandler>("low", 1, log);
    auto firstHigh = std::make_shared<RecordingHandler>("high-1", 5, log);
    auto secondHigh = std::make_shared<RecordingHandler>("high-2", 5, log);
    DeepLinkingServiceImpl service;
    for (const auto &h : {low, firstHigh, secondHigh}) service.addHandlerForAction(DeepLinkAction::loginWeb, h);

    service.queueActionToRun(DeepLinkAction::loginWeb);
    EXPECT_TRUE(service.dequeueActionToRun(DeepLinkAction::loginWeb, true));
    EXPECT_EQ(log, (std::vector<std::string>{"high-1", "high-2", "low"}));

    log.clear();
    auto taker = std::make_shared<RecordingHandler>("taker", 9, log, true);
    service.addHandlerForAction(DeepLinkAction::loginWeb, taker);
    service.queueActionToRun(DeepLinkAction::loginWeb);
    EXPECT_FALSE(service.dequeueActionToRun(DeepLinkAction::loginWeb, true));
    EXPECT_EQ(log, (std::vector<std::string>{"taker"}));
}

TEST(DeepLinkingService, KeepsOneEntryPerHandlerAndNeverKeepsAHandlerAlive) {
    std::vector<std::string> log;
    auto kept = std::make_shared<RecordingHandler>("kept", 1, log);
    auto released = std::make_shared<RecordingHandler>("released", 2, log);
    DeepLinkingServiceImpl service;
    service.addHandlerForAction(DeepLinkAction::backupKit, kept);
    service.addHandlerForAction(DeepLinkAction::backupKit, kept);
    service.addHandlerForAction(DeepLinkAction::viewAchievements, kept);
    service.addHandlerForAction(DeepLinkAction::backupKit, released);
    EXPECT_EQ(service.handlers(DeepLinkAction::backupKit)->size(), 2u);
    EXPECT_EQ(service.handlers(DeepLinkAction::viewAchievements)->size(), 1u);

    released.reset();
    service.queueActionToRun(DeepLinkAction::backupKit);
    EXPECT_TRUE(service.dequeueActionToRun(DeepLinkAction::backupKit, false));
    EXPECT_EQ(log, (std::vector<std::string>{"kept"}));
    EXPECT_EQ(service.handlers(DeepLinkAction::backupKit)->size(), 2u);  // the empty slot stays ...
    service.clearActions();
    EXPECT_EQ(service.handlers(DeepLinkAction::backupKit)->size(), 1u);  // ... until the lists are compacted

    auto stranger = std::make_shared<RecordingHandler>("stranger", 1, log);
    service.removeHandlerForAction(DeepLinkAction::backupKit, stranger);
    service.removeHandlerForAction(DeepLinkAction::loginWeb, stranger);
    EXPECT_EQ(service.handlers(DeepLinkAction::backupKit)->size(), 1u);
    service.removeHandlerForAction(DeepLinkAction::backupKit, kept);
    EXPECT_EQ(service.handlers(DeepLinkAction::backupKit)->size(), 0u);
    EXPECT_EQ(service.handlers(DeepLinkAction::viewAchievements)->size(), 1u);
}

}  // namespace
