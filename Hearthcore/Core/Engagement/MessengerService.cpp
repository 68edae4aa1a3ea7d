#include "Hearthcore/Core/Engagement/MessengerService.h"

#include <algorithm>

#include "Hearthcore/Core/Model/ModelSupport.h"

namespace hearthcore {

namespace {

bool namesMatch(const MessengerService::Name &a, const MessengerService::Name &b) {
    return a.value_or(std::string()) == b.value_or(std::string());
}

// The same object: both weak references share one owner.
bool sameObject(const std::weak_ptr<const void> &a, const std::shared_ptr<const void> &b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

MessengerService::~MessengerService() = default;

MessengerServiceImpl::MessengerServiceImpl(Identity identity) : identity_(std::move(identity)) {
    if (!identity_) identity_ = [](const void *object) { return reinterpret_cast<std::uintptr_t>(object); };
}

std::vector<std::string> MessengerServiceImpl::registrationKeys() const {
    std::vector<std::string> keys;
    for (const auto &r : receivers_) keys.push_back(r->key);
    return keys;
}

void MessengerServiceImpl::dropFreed() {
    std::erase_if(receivers_, [](const auto &r) { return r->removed || r->receiver.expired(); });
}

void MessengerServiceImpl::registerErased(std::type_index receiverClass, std::shared_ptr<const void> receiver,
                                          Name name, std::type_index messageType, ErasedHandler handler) {
    dropFreed();
    const std::uintptr_t identity = identity_(receiver.get());
    auto registration =
        std::make_shared<Registration>(Registration{std::to_string(identity) + model::newUuid(), identity, receiver,
                                                    receiverClass, messageType, name, std::move(handler)});
    receivers_.push_back(registration);

    // The matching messages leave the list before their handler runs, so a handler may send again.
    std::vector<std::any> taken;
    std::erase_if(pendingMessages_, [&](PendingMessage &p) {
        const bool matches =
            p.message.type() == messageType && p.receiverClass == receiverClass && namesMatch(p.name, name);
        if (matches) taken.push_back(std::move(p.message));
        return matches;
    });
    for (const auto &message : taken) {
        if (registration->removed || registration->receiver.expired()) break;
        registration->handler(message);
    }
}

void MessengerServiceImpl::unRegisterErased(const std::shared_ptr<const void> &receiver, const Name &name,
                                            std::type_index messageType) {
    const std::uintptr_t identity = identity_(receiver.get());
    for (const auto &r : receivers_) {
        if (r->messageType == messageType && r->identity == identity && sameObject(r->receiver, receiver) &&
            namesMatch(r->name, name)) {
            r->removed = true;
        }
    }
    dropFreed();
}

void MessengerServiceImpl::sendErased(std::any message, std::optional<std::type_index> receiverClass, Name name,
                                      bool forceDelivery) {
    dropFreed();
    // A snapshot: handlers may register or unregister while the message goes round.
    const auto snapshot = receivers_;
    std::size_t deliveries = 0;
    for (const auto &r : snapshot) {
        if (receiverClass && r->receiverClass != *receiverClass) continue;
        if (!namesMatch(r->name, name)) continue;
        if (r->removed) continue;
        const auto alive = r->receiver.lock();
        if (!alive) continue;
        ++deliveries;
        if (r->messageType == message.type()) r->handler(message);
    }
    if (deliveries == 0 && forceDelivery && receiverClass) {
        pendingMessages_.push_back(PendingMessage{*receiverClass, std::move(message), std::move(name)});
    }
}

}  // namespace hearthcore
