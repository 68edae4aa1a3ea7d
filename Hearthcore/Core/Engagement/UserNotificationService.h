// Short desktop notifications: at most four of ours on screen, each taken away 60 seconds after it was shown,
// nothing shown while the screen is locked (dropped, not held back), and a click runs the poster's action.
//
// The service runs on its queue (the main queue): the centre's reports are moved there, and so are the delayed
// removals, whose time passes on the service's clock.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Hearthcore/Core/Foundation/Clock.h"
#include "Hearthcore/Core/Foundation/DateHelpers.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/KeyedArchive.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Platform/DesktopNotifications.h"

namespace hearthcore {

enum class UserNotificationType { custom, other };
HEARTHCORE_EXPORT std::string_view rawValue(UserNotificationType type);  // "custom", "other"
HEARTHCORE_EXPORT std::optional<UserNotificationType> userNotificationTypeFromRawValue(std::string_view text);

class HEARTHCORE_EXPORT QLUserNotification final : public archive::Codable {
public:
    static constexpr const char *kClassName = "QLUserNotification";
    using Action = std::function<void()>;

    // The image is looked up by name among the shared library's resources ("<name>.png"); absent when missing.
    QLUserNotification(std::string title, std::optional<UserNotificationType> type, std::string infoText,
                       std::string imageName, Action action = {});

    std::string title;
    std::string infoText;
    std::string imageName;
    std::optional<std::filesystem::path> image;
    Action action;
    std::optional<UserNotificationType> type;
    std::optional<Date> deliveryDate;

    // The keys "title", "infoText", "type" and "imageName", each a text; a record without a type archives the
    // empty text. The image, the action and the delivery date are not archived.
    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;
    // Fails (no record) when one of the four keys is missing or not a text; a decoded record has no image.
    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    // Makes the class decodable; called by the service, harmless to call again.
    static void registerClass();
};

class HEARTHCORE_EXPORT UserNotificationService {
public:
    virtual ~UserNotificationService();
    // Shows the stored record of the type (none is stored for custom); the action replaces the record's.
    virtual void postNotification(UserNotificationType type, QLUserNotification::Action activationAction) = 0;
    virtual void postNotification(const std::shared_ptr<QLUserNotification> &notification,
                                  QLUserNotification::Action activationAction) = 0;
    virtual bool enabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
};

class HEARTHCORE_EXPORT UserNotificationServiceImpl final
    : public UserNotificationService,
      public DesktopNotificationCenter::Delegate,
      public std::enable_shared_from_this<UserNotificationServiceImpl> {
public:
    static constexpr std::size_t maxDeliveredNotifications = 4;
    static constexpr double notificationExipry = 60.0;

    // Becomes the centre's delegate and takes off the screen whatever the centre still shows of ours.
    static std::shared_ptr<UserNotificationServiceImpl> create(
        std::shared_ptr<DesktopNotificationCenter> center = FreedesktopNotificationCenter::create(),
        std::shared_ptr<Queue> queue = Queue::main(), std::shared_ptr<Clock> clock = Clock::system());

    void postNotification(UserNotificationType type, QLUserNotification::Action activationAction) override;
    void postNotification(const std::shared_ptr<QLUserNotification> &notification,
                          QLUserNotification::Action activationAction) override;
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabled) override { enabled_ = enabled; }

    // The centre's reports; they move to the service's queue.
    void didDeliver(DesktopNotificationCenter::Id notification) override;
    void didActivate(DesktopNotificationCenter::Id notification) override;
    void screenLockChanged(bool locked) override;

    bool screenLocked() const { return screenLocked_; }
    const std::map<DesktopNotificationCenter::Id, std::shared_ptr<QLUserNotification>> &deliveredNotifications() const {
        return deliveredNotifications_;
    }

private:
    UserNotificationServiceImpl(std::shared_ptr<DesktopNotificationCenter> center, std::shared_ptr<Queue> queue,
                                std::shared_ptr<Clock> clock);
    void deliver(const std::shared_ptr<QLUserNotification> &notification);
    void removeOldest();
    void removeAfter(DesktopNotificationCenter::Id notification, double seconds);
    // Runs task on the service's queue while the service lives.
    void onQueue(std::function<void(UserNotificationServiceImpl &)> task, double delay = 0);

    std::shared_ptr<DesktopNotificationCenter> center_;
    std::shared_ptr<Queue> queue_;
    std::shared_ptr<Clock> clock_;
    bool enabled_ = true;
    bool screenLocked_ = false;
    std::map<UserNotificationType, std::shared_ptr<QLUserNotification>> allNotifications_;
    std::map<DesktopNotificationCenter::Id, std::shared_ptr<QLUserNotification>> deliveredNotifications_;
};

}  // namespace hearthcore
