#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "Hearthcore/Core/Catalogue/ServiceContainer.h"
#include "Hearthcore/Core/Catalogue/ServiceLookup.h"

namespace hearthcore {
namespace {

struct Greeter {
    virtual ~Greeter() = default;
    virtual int id() const = 0;
};
struct NumberedGreeter : Greeter {
    explicit NumberedGreeter(int number) : n(number) {}
    int id() const override { return n; }
    int n;
};
struct Unregistered {};

TEST(ServiceContainer, SharedScopeBuildsOnceAtFirstLookupAndPerLookupBuildsEveryTime) {
    ServiceContainer container;
    int sharedRuns = 0, perLookupRuns = 0;
    container.registerFactory<Greeter>([&] { return std::make_shared<NumberedGreeter>(++sharedRuns); });
    struct Fresh : NumberedGreeter {
        using NumberedGreeter::NumberedGreeter;
    };
    container.registerFactory<Fresh>([&] { return std::make_shared<Fresh>(++perLookupRuns); }, ObjectScope::perLookup);
    EXPECT_EQ(sharedRuns, 0) << "a shared entry is built at its first lookup, not at registration";

    const auto a = container.resolve<Greeter>();
    const auto b = container.resolve<Greeter>();
    EXPECT_EQ(a, b);
    EXPECT_EQ(sharedRuns, 1);

    const auto c = container.resolve<Fresh>();
    const auto d = container.resolve<Fresh>();
    EXPECT_NE(c, d);
    EXPECT_EQ(perLookupRuns, 2);
}

TEST(ServiceContainer, MissingEntryYieldsNothingAndALaterRegistrationReplaces) {
    ServiceContainer container;
    EXPECT_EQ(container.resolve<Unregistered>(), nullptr);
    EXPECT_FALSE(container.hasEntry<Greeter>());

    container.registerInstance<Greeter>(std::make_shared<NumberedGreeter>(1));
    ASSERT_EQ(container.resolve<Greeter>()->id(), 1);
    container.registerInstance<Greeter>(std::make_shared<NumberedGreeter>(2));
    EXPECT_EQ(container.resolve<Greeter>()->id(), 2);
}

TEST(ServiceContainer, EightThreadsLookingUpAtOnceRunEachSharedFactoryOnce) {
    ServiceContainer container;
    std::atomic<int> runs{0};
    std::atomic<bool> release{false};
    container.registerFactory<Greeter>([&] {
        // Hold the first builder until every thread has asked, so that they really meet at the entry.
        while (!release.load()) std::this_thread::yield();
        return std::make_shared<NumberedGreeter>(++runs);
    });
    constexpr int kThreads = 8;
    std::barrier start(kThreads + 1);
    std::vector<std::shared_ptr<Greeter>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            seen[i] = container.resolve<Greeter>();
        });
    }
    start.arrive_and_wait();
    release = true;
    for (auto &t : threads) t.join();
    EXPECT_EQ(runs.load(), 1);
    for (const auto &s : seen) EXPECT_EQ(s, seen.front());
}

TEST(ServiceContainer, AFactoryMayLookUpAnotherEntry) {
    ServiceContainer container;
    container.registerInstance<NumberedGreeter>(std::make_shared<NumberedGreeter>(7));
    container.registerFactory<Greeter>([&] { return container.resolve<NumberedGreeter>(); });
    EXPECT_EQ(container.resolve<Greeter>()->id(), 7);
}

class TestHost : public HostContainer {
public:
    std::shared_ptr<ServiceContainer> getContainer() override { return container; }
    void registerServices() override { container->registerInstance<Greeter>(std::make_shared<NumberedGreeter>(3)); }
    std::shared_ptr<ServiceContainer> container = std::make_shared<ServiceContainer>();
};

TEST(ServiceLookup, FindsServicesThroughTheApplicationHostAndNothingWithoutOne) {
    setApplicationHost(nullptr);
    EXPECT_EQ(grabContainer(), nullptr);
    EXPECT_EQ(service<Greeter>(), nullptr);

    auto host = std::make_shared<TestHost>();
    host->registerServices();
    setApplicationHost(host);
    EXPECT_EQ(grabContainer(), host->container);
    ASSERT_NE(service<Greeter>(), nullptr);
    EXPECT_EQ(service<Greeter>()->id(), 3);
    EXPECT_EQ(service<Unregistered>(), nullptr);

    host.reset();  // the host is held weakly
    EXPECT_EQ(grabContainer(), nullptr);
}

}  // namespace
}  // namespace hearthcore
