#include "Hearthcore/Core/Engagement/UserNotificationService.h"

#include <chrono>
#include <mutex>
#include <system_error>
#include <utility>

#include "Hearthcore/Core/Engagement/EngagementResources.h"

namespace hearthcore {

namespace {

std::optional<std::filesystem::path> lookUpImage(const std::string &name) {
    if (name.empty()) return std::nullopt;
    std::error_code ec;
    auto path = hearthcoreResourceDirectory() / (name + ".png");
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    return path;
}

Date now() {
    return Date(std::chrono::system_clock::now());
}

}  // namespace

std::string_view rawValue(UserNotificationType type) {
    return type == UserNotificationType::custom ? "custom" : "other";
}

std::optional<UserNotificationType> userNotificationTypeFromRawValue(std::string_view text) {
    if (text == "custom") return UserNotificationType::custom;
    if (text == "other") return UserNotificationType::other;
    return std::nullopt;
}

QLUserNotification::QLUserNotification(std::string title_, std::optional<UserNotificationType> type_,
                                       std::string infoText_, std::string imageName_, Action action_)
    : title(std::move(title_)),
      infoText(std::move(infoText_)),
      imageName(std::move(imageName_)),
      image(lookUpImage(imageName)),
      action(std::move(action_)),
      type(type_) {}

void QLUserNotification::encode(archive::KeyedEncoder &coder) const {
    coder.encode("title", title);
    coder.encode("infoText", infoText);
    coder.encode("type", type ? std::string(rawValue(*type)) : std::string());
    coder.encode("imageName", imageName);
}

std::shared_ptr<archive::Codable> QLUserNotification::decode(archive::KeyedDecoder &coder) {
    auto title = coder.decodeString("title");
    auto infoText = coder.decodeString("infoText");
    auto type = coder.decodeString("type");
    auto imageName = coder.decodeString("imageName");
    if (!title || !infoText || !type || !imageName) {
        coder.failWith("QLUserNotification needs the texts title, infoText, type and imageName");
        return nullptr;
    }
    auto record = std::make_shared<QLUserNotification>(std::move(*title), userNotificationTypeFromRawValue(*type),
                                                       std::move(*infoText), std::string());
    record->imageName = std::move(*imageName);
    return record;
}

void QLUserNotification::registerClass() {
    static std::once_flag once;
    std::call_once(once, [] { archive::registerClass(kClassName, &QLUserNotification::decode); });
}

UserNotificationService::~UserNotificationService() = default;

UserNotificationServiceImpl::UserNotificationServiceImpl(std::shared_ptr<DesktopNotificationCenter> center,
                                                         std::shared_ptr<Queue> queue, std::shared_ptr<Clock> clock)
    : center_(std::move(center)), queue_(std::move(queue)), clock_(std::move(clock)) {
    allNotifications_[UserNotificationType::other] = std::make_shared<QLUserNotification>(
        "Notification Title", UserNotificationType::other, "This is the info text", "strongPassword");
}

std::shared_ptr<UserNotificationServiceImpl> UserNotificationServiceImpl::create(
    std::shared_ptr<DesktopNotificationCenter> center, std::shared_ptr<Queue> queue, std::shared_ptr<Clock> clock) {
    QLUserNotification::registerClass();
    std::shared_ptr<UserNotificationServiceImpl> service(
        new UserNotificationServiceImpl(std::move(center), std::move(queue), std::move(clock)));
    service->center_->setDelegate(service);
    service->center_->removeAllDelivered();
    return service;
}

void UserNotificationServiceImpl::onQueue(std::function<void(UserNotificationServiceImpl &)> task, double delay) {
    auto run = [weak = weak_from_this(), task = std::move(task)] {
        if (auto self = weak.lock()) task(*self);
    };
    if (delay > 0) {
        queue_->asyncLater(delay, std::move(run), clock_);
    } else {
        queue_->async(std::move(run));
    }
}

void UserNotificationServiceImpl::postNotification(UserNotificationType type,
                                                   QLUserNotification::Action activationAction) {
    const auto found = allNotifications_.find(type);
    if (found == allNotifications_.end()) return;
    postNotification(found->second, std::move(activationAction));
}

void UserNotificationServiceImpl::postNotification(const std::shared_ptr<QLUserNotification> &notification,
                                                   QLUserNotification::Action activationAction) {
    if (!notification) return;
    notification->action = std::move(activationAction);
    deliver(notification);
}

void UserNotificationServiceImpl::deliver(const std::shared_ptr<QLUserNotification> &notification) {
    if (!enabled_ || screenLocked_) return;
    if (deliveredNotifications_.size() >= maxDeliveredNotifications) removeOldest();
    const auto id = center_->deliver(DesktopNotification{notification->title, notification->infoText,
                                                         notification->image ? notification->image->string() : ""});
    deliveredNotifications_[id] = notification;
}

void UserNotificationServiceImpl::removeOldest() {
    if (deliveredNotifications_.empty()) return;
    const Date moment = now();
    auto oldest = deliveredNotifications_.begin();
    for (auto it = deliveredNotifications_.begin(); it != deliveredNotifications_.end(); ++it) {
        if (it->second->deliveryDate.value_or(moment) < oldest->second->deliveryDate.value_or(moment)) oldest = it;
    }
    removeAfter(oldest->first, 0);
}

void UserNotificationServiceImpl::removeAfter(DesktopNotificationCenter::Id notification, double seconds) {
    onQueue(
        [notification](UserNotificationServiceImpl &self) {
            self.deliveredNotifications_.erase(notification);
            self.center_->removeDelivered(notification);
        },
        seconds);
}

void UserNotificationServiceImpl::didDeliver(DesktopNotificationCenter::Id notification) {
    onQueue([notification](UserNotificationServiceImpl &self) {
        if (const auto found = self.deliveredNotifications_.find(notification);
            found != self.deliveredNotifications_.end()) {
            found->second->deliveryDate = now();
        }
        self.removeAfter(notification, notificationExipry);
    });
}

void UserNotificationServiceImpl::didActivate(DesktopNotificationCenter::Id notification) {
    onQueue([notification](UserNotificationServiceImpl &self) {
        const auto found = self.deliveredNotifications_.find(notification);
        if (found == self.deliveredNotifications_.end() || !found->second->action) return;
        const auto action = found->second->action;  // the action may post again and replace the record's
        action();
    });
}

void UserNotificationServiceImpl::screenLockChanged(bool locked) {
    onQueue([locked](UserNotificationServiceImpl &self) { self.screenLocked_ = locked; });
}

}  // namespace hearthcore
