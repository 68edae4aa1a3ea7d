// The in-process message bus. Objects register a handler for messages of one type, addressed to their class and
// optionally to a name; senders address a message to a class (or to every class) and a name. A message sent
// long-lived to a class with no matching registration waits until one registers. Nothing crosses processes.
//
// A registration keeps its receiver weakly, together with the receiver's identity: once the receiver is gone its
// handler is no longer called and the registration is dropped. Unregistering removes exactly the registrations
// of that receiver (same identity, same object). Names match when both are absent or equal; an absent name
// counts as the empty text. Handlers run synchronously on the calling thread; no lock: one thread at a time.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore {

class HEARTHCORE_EXPORT MessengerService {
public:
    using Name = std::optional<std::string>;

    virtual ~MessengerService();

    // Keeps the handler for messages of type M addressed to the receiver's runtime class and `name`, and hands
    // it at once every pending message that matches. (Named so because `register` is a C++ keyword.)
    template <class R, class M>
    void registerReceiver(const std::shared_ptr<R> &receiver, Name name, std::function<void(const M &)> handler) {
        if (!receiver || !handler) return;
        registerErased(std::type_index(typeid(*receiver)), std::shared_ptr<const void>(receiver), std::move(name),
                       std::type_index(typeid(M)), [handler = std::move(handler)](const std::any &message) {
                           handler(*std::any_cast<M>(&message));
                       });
    }
    // Removes the receiver's registrations for messages of type M and `name`.
    template <class M, class R>
    void unRegister(const std::shared_ptr<R> &receiver, Name name) {
        if (receiver) unRegisterErased(std::shared_ptr<const void>(receiver), name, std::type_index(typeid(M)));
    }
    // To every registration of class R (or, without R, of every class) whose name matches.
    template <class R, class M>
    void send(M message, Name name = std::nullopt) {
        sendErased(std::any(std::move(message)), std::type_index(typeid(R)), std::move(name), false);
    }
    template <class M>
    void sendToAll(M message, Name name = std::nullopt) {
        sendErased(std::any(std::move(message)), std::nullopt, std::move(name), false);
    }
    // As send; when no registration of class R and the name takes it, the message waits for one.
    template <class R, class M>
    void sendLongLived(M message, Name name = std::nullopt) {
        sendErased(std::any(std::move(message)), std::type_index(typeid(R)), std::move(name), true);
    }

protected:
    using ErasedHandler = std::function<void(const std::any &)>;
    virtual void registerErased(std::type_index receiverClass, std::shared_ptr<const void> receiver, Name name,
                                std::type_index messageType, ErasedHandler handler) = 0;
    virtual void unRegisterErased(const std::shared_ptr<const void> &receiver, const Name &name,
                                  std::type_index messageType) = 0;
    virtual void sendErased(std::any message, std::optional<std::type_index> receiverClass, Name name,
                            bool forceDelivery) = 0;
};

class HEARTHCORE_EXPORT MessengerServiceImpl final : public MessengerService {
public:
    // The identity of a receiver object: its address unless a test gives another.
    using Identity = std::function<std::uintptr_t(const void *)>;

    explicit MessengerServiceImpl(Identity identity = {});

    struct Registration {
        std::string key;  // the receiver's identity in decimal, then a random UUID
        std::uintptr_t identity = 0;
        std::weak_ptr<const void> receiver;
        std::type_index receiverClass;
        std::type_index messageType;
        Name name;
        ErasedHandler handler;
        bool removed = false;
    };
    struct PendingMessage {
        std::type_index receiverClass;
        std::any message;
        Name name;
    };

    // Registration keys in registration order, and the waiting messages in sending order.
    std::vector<std::string> registrationKeys() const;
    std::size_t pendingCount() const { return pendingMessages_.size(); }

protected:
    void registerErased(std::type_index receiverClass, std::shared_ptr<const void> receiver, Name name,
                        std::type_index messageType, ErasedHandler handler) override;
    void unRegisterErased(const std::shared_ptr<const void> &receiver, const Name &name,
                          std::type_index messageType) override;
    void sendErased(std::any message, std::optional<std::type_index> receiverClass, Name name,
                    bool forceDelivery) override;

private:
    void dropFreed();

    Identity identity_;
    std::vector<std::shared_ptr<Registration>> receivers_;
    std::vector<PendingMessage> pendingMessages_;
};

}  // namespace hearthcore
