#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Hearthcore/Core/Engagement/UserNotificationService.h"

namespace {

using hearthcore::DesktopNotification;
using hearthcore::DesktopNotificationCenter;
using hearthcore::QLUserNotification;
using hearthcore::UserNotificationServiceImpl;
using hearthcore::UserNotificationType;

// A centre that shows nothing: it records what is on screen and lets the test report deliveries and clicks.
class FakeCenter final : public DesktopNotificationCenter {
public:
    void setDelegate(std::weak_ptr<Delegate> d) override { delegate = std::move(d); }
    Id deliver(const DesktopNotification &n) override {
        const Id id = nextId++;
        onScreen[id] = n;
        return id;
    }
    void removeDelivered(Id id) override { onScreen.erase(id); }
    void removeAllDelivered() override {
        ++removeAllCalls;
        onScreen.clear();
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto &[id, n] : onScreen) out.push_back(n.title);
        return out;
    }
    std::weak_ptr<Delegate> delegate;
    std::map<Id, DesktopNotification> onScreen;
    Id nextId = 1;
    int removeAllCalls = 0;
};

class NotificationServiceTest : public ::testing::Test {
protected:
    std::shared_ptr<QLUserNotification> record(const std::string &title) {
        return std::make_shared<QLUserNotification>(title, UserNotificationType::custom, "info", "");
    }
    // Posts and has the centre report the delivery.
    DesktopNotificationCenter::Id postDelivered(const std::string &title, QLUserNotification::Action action = {}) {
        service->postNotification(record(title), std::move(action));
        const auto id = center->nextId - 1;
        center->delegate.lock()->didDeliver(id);
        queue->runUntilIdle();
        return id;
    }
    void advance(double seconds) {
        clock->advance(std::chrono::duration_cast<hearthcore::Clock::Duration>(std::chrono::duration<double>(seconds)));
        queue->runUntilIdle();
    }

    std::shared_ptr<FakeCenter> center = std::make_shared<FakeCenter>();
    std::shared_ptr<hearthcore::MainQueue> queue = std::make_shared<hearthcore::MainQueue>();
    std::shared_ptr<hearthcore::ManualClock> clock = std::make_shared<hearthcore::ManualClock>();
    std::shared_ptr<UserNotificationServiceImpl> service = UserNotificationServiceImpl::create(center, queue, clock);
};

TEST_F(NotificationServiceTest, KeepsAtMostFourAndTakesEachAwayAfterAMinuteEvenWhenClicked) {
    EXPECT_EQ(center->removeAllCalls, 1);  // leftovers go at start
    int clicks = 0;
    postDelivered("1", [&clicks] { ++clicks; });
    advance(10);
    for (const char *title : {"2", "3", "4"}) postDelivered(title);
    EXPECT_EQ(center->titles(), (std::vector<std::string>{"1", "2", "3", "4"}));
    postDelivered("5");
    EXPECT_EQ(center->titles(), (std::vector<std::string>{"2", "3", "4", "5"}));  // the oldest went

    center->delegate.lock()->didActivate(2);  // "2" has no action
    center->delegate.lock()->didActivate(1);  // "1" is no longer tracked
    queue->runUntilIdle();
    EXPECT_EQ(clicks, 0);
    advance(20);
    const auto clicked = postDelivered("6", [&clicks] { ++clicks; });
    center->delegate.lock()->didActivate(clicked);
    queue->runUntilIdle();
    EXPECT_EQ(clicks, 1);

    EXPECT_EQ(center->titles(), (std::vector<std::string>{"3", "4", "5", "6"}));
    advance(40);  // 60 s after "3", "4", "5" were delivered
    EXPECT_EQ(center->titles(), (std::vector<std::string>{"6"}));
    advance(20);  // and after the clicked "6"
    EXPECT_TRUE(center->titles().empty());
    EXPECT_TRUE(service->deliveredNotifications().empty());
}

TEST_F(NotificationServiceTest, DropsPostsWhileLockedOrDisabled) {
    center->delegate.lock()->screenLockChanged(true);
    queue->runUntilIdle();
    service->postNotification(record("locked"), {});
    center->delegate.lock()->screenLockChanged(false);
    queue->runUntilIdle();
    EXPECT_TRUE(center->onScreen.empty());  // never shown later either
    service->setEnabled(false);
    service->postNotification(UserNotificationType::other, {});
    EXPECT_TRUE(center->onScreen.empty());
    service->setEnabled(true);

    service->postNotification(UserNotificationType::custom, {});  // no record of that type
    EXPECT_TRUE(center->onScreen.empty());
    service->postNotification(UserNotificationType::other, {});
    ASSERT_EQ(center->onScreen.size(), 1u);
    EXPECT_EQ(center->onScreen.begin()->second.title, "Notification Title");
    EXPECT_EQ(center->onScreen.begin()->second.body, "This is the info text");
    EXPECT_EQ(service->deliveredNotifications().begin()->second->imageName, "strongPassword");
}

TEST_F(NotificationServiceTest, ReportsAfterTheServiceIsGoneAreIgnored) {
    postDelivered("1");
    auto delegate = center->delegate.lock();
    service.reset();
    delegate.reset();
    EXPECT_TRUE(center->delegate.expired());
    advance(61);  // the pending removal finds no service
}

TEST(QLUserNotification, ArchivesItsFourTexts) {
    QLUserNotification::registerClass();
    auto original =
        std::make_shared<QLUserNotification>("Title", UserNotificationType::other, "Info", "strongPassword", [] {});
    original->deliveryDate = hearthcore::Date(std::chrono::system_clock::now());
    const auto data = hearthcore::archive::archive(original);
    auto decoded = hearthcore::archive::unarchive<QLUserNotification>(data, {QLUserNotification::kClassName});
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    EXPECT_EQ(decoded.value->title, "Title");
    EXPECT_EQ(decoded.value->infoText, "Info");
    EXPECT_EQ(decoded.value->imageName, "strongPassword");
    EXPECT_EQ(decoded.value->type, UserNotificationType::other);
    EXPECT_FALSE(decoded.value->image);
    EXPECT_FALSE(decoded.value->action);
    EXPECT_FALSE(decoded.value->deliveryDate);

    // A record whose type is absent archives the empty text and reads back without a type.
    auto untyped = std::make_shared<QLUserNotification>("T", std::nullopt, "I", "n");
    auto back = hearthcore::archive::unarchive<QLUserNotification>(hearthcore::archive::archive(untyped),
                                                                   {QLUserNotification::kClassName});
    ASSERT_TRUE(back.ok());
    EXPECT_FALSE(back.value->type);
}

// A missing or non-text key fails the decoding without ending the process.
class MissingKey final : public hearthcore::archive::Codable {
public:
    explicit MissingKey(std::string skip) : skip_(std::move(skip)) {}
    std::string archiveClassName() const override { return QLUserNotification::kClassName; }
    void encode(hearthcore::archive::KeyedEncoder &coder) const override {
        for (const char *key : {"title", "infoText", "type", "imageName"}) {
            if (key == skip_) {
                coder.encode(key, 7);
            } else {
                coder.encode(key, "x");
            }
        }
    }

private:
    std::string skip_;
};

TEST(QLUserNotification, RefusesAnArchiveWithoutOneOfItsTexts) {
    QLUserNotification::registerClass();
    for (const char *key : {"title", "infoText", "type", "imageName"}) {
        const auto data = hearthcore::archive::archive(std::make_shared<MissingKey>(key));
        auto decoded = hearthcore::archive::unarchive<QLUserNotification>(data, {QLUserNotification::kClassName});
        EXPECT_FALSE(decoded.ok()) << key;
        EXPECT_FALSE(decoded.value) << key;
    }
}

}  // namespace
