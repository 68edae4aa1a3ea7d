#include <gtest/gtest.h>

#include "Hearthcore/Core/Platform/DBusSleepMonitor.h"

namespace {

using hearthcore::DBusSleepMonitor;

// Whatever buses this machine has, the monitor starts, takes and ends registrations and stops without hanging.
TEST(DBusSleepMonitor, StartsAndStopsWithOrWithoutBuses) {
    for (int i = 0; i < 3; ++i) {
        auto monitor = DBusSleepMonitor::create();
        int calls = 0;
        auto registration = monitor->onSleep([&calls] { ++calls; });
        registration->dispose();
        registration->dispose();
        monitor.reset();
        registration->dispose();  // after the monitor is gone
        EXPECT_EQ(calls, 0);
    }
}

}  // namespace
