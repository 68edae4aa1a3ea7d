#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Hearthcore/Core/Engagement/MessengerService.h"

namespace {

using hearthcore::MessengerServiceImpl;

struct Popover {
    std::vector<std::string> received;
};
struct Sheet {
    std::vector<std::string> received;
};

// Registers `receiver` for text messages that it records, holding it weakly as the views do.
template <class R>
void listen(MessengerServiceImpl &messenger, const std::shared_ptr<R> &receiver, std::optional<std::string> name) {
    messenger.registerReceiver<R, std::string>(receiver, std::move(name),
                                               [weak = std::weak_ptr<R>(receiver)](const std::string &message) {
                                                   if (auto self = weak.lock()) self->received.push_back(message);
                                               });
}

TEST(Messenger, LongLivedMessagesWaitForAMatchingRegistration) {
    MessengerServiceImpl messenger;
    messenger.sendLongLived<Popover>(std::string("first"), "close");
    messenger.sendLongLived<Popover>(std::string("second"), "close");
    messenger.sendLongLived<Popover>(42, "close");             // another type: stays
    messenger.send<Popover>(std::string("dropped"), "close");  // not long-lived: nobody, so gone
    messenger.sendLongLived<Sheet>(std::string("unnamed"));
    EXPECT_EQ(messenger.pendingCount(), 4u);

    auto unnamed = std::make_shared<Popover>();
    listen(messenger, unnamed, std::nullopt);
    EXPECT_TRUE(unnamed->received.empty());  // "close" does not match an absent name
    auto popover = std::make_shared<Popover>();
    listen(messenger, popover, "close");
    EXPECT_EQ(popover->received, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(messenger.pendingCount(), 2u);

    auto sheet = std::make_shared<Sheet>();
    listen(messenger, sheet, "");
    EXPECT_EQ(sheet->received, (std::vector<std::string>{"unnamed"}));  // absent and "" are the same name
    EXPECT_EQ(messenger.pendingCount(), 1u);
    EXPECT_TRUE(unnamed->received.empty());
}

TEST(Messenger, SendReachesTheAddressedClassOrEveryClass) {
    MessengerServiceImpl messenger;
    auto popover = std::make_shared<Popover>();
    auto sheet = std::make_shared<Sheet>();
    listen(messenger, popover, "close");
    listen(messenger, sheet, "close");
    messenger.send<Sheet>(std::string("sheet only"), "close");
    messenger.sendToAll(std::string("everyone"), "close");
    messenger.sendToAll(std::string("other name"), "open");
    EXPECT_EQ(popover->received, (std::vector<std::string>{"everyone"}));
    EXPECT_EQ(sheet->received, (std::vector<std::string>{"sheet only", "everyone"}));

    // A registration of another message type counts as a delivery, so the long-lived message is not kept.
    messenger.registerReceiver<Sheet, int>(sheet, "count", [](const int &) { FAIL() << "wrong type delivered"; });
    messenger.sendLongLived<Sheet>(std::string("typed"), "count");
    EXPECT_EQ(messenger.pendingCount(), 0u);
}

TEST(Messenger, UnregisteringRemovesExactlyThatReceiversRegistrations) {
    // Identities whose decimal texts contain each other: 12 is inside 312 and inside 123.
    std::map<const void *, std::uintptr_t> identities;
    MessengerServiceImpl messenger([&identities](const void *object) { return identities.at(object); });
    auto a = std::make_shared<Popover>();
    auto b = std::make_shared<Popover>();
    auto c = std::make_shared<Popover>();
    identities = {{a.get(), 12}, {b.get(), 312}, {c.get(), 123}};

    listen(messenger, a, "close");
    listen(messenger, a, "close");  // twice: each message reaches it twice
    listen(messenger, b, "close");
    listen(messenger, c, "close");
    listen(messenger, a, "other");
    messenger.registerReceiver<Popover, int>(a, "close", [](const int &) {});
    ASSERT_EQ(messenger.registrationKeys().size(), 6u);
    EXPECT_EQ(messenger.registrationKeys()[0].rfind("12", 0), 0u);  // the key starts with the identity
    EXPECT_NE(messenger.registrationKeys()[0], messenger.registrationKeys()[1]);

    messenger.send<Popover>(std::string("one"), "close");
    EXPECT_EQ(a->received.size(), 2u);

    messenger.unRegister<std::string>(a, "close");
    EXPECT_EQ(messenger.registrationKeys().size(), 4u);  // b, c, a's other name and a's other type stay
    messenger.send<Popover>(std::string("two"), "close");
    EXPECT_EQ(a->received, (std::vector<std::string>{"one", "one"}));
    EXPECT_EQ(b->received, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(c->received, (std::vector<std::string>{"one", "two"}));
}

TEST(Messenger, AFreedReceiverIsNeverCalledAndItsRegistrationGoes) {
    MessengerServiceImpl messenger;
    int calls = 0;
    {
        auto popover = std::make_shared<Popover>();
        messenger.registerReceiver<Popover, std::string>(popover, "close", [&calls](const std::string &) { ++calls; });
    }
    messenger.sendLongLived<Popover>(std::string("close"), "close");
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(messenger.registrationKeys().empty());
    EXPECT_EQ(messenger.pendingCount(), 1u);  // nobody took it, so it waits
}

}  // namespace
