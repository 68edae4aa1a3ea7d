// What the bridge's tests share: the Qt loop that runs the main queue, waiting on a condition while it turns,
// and a server key store in memory.
#pragma once

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

#include "Desktop/Runtime.h"
#include "QuenlockHelper/Bridge/BrowserPairing.h"

namespace bridgetest {

inline QCoreApplication &application() {
    static int argc = 1;
    static char name[] = "test_helper_bridge";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = [] {
        QCoreApplication *made = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
        // The main queue (the TLS server's deliveries, futures' callbacks) runs on this loop, as in the helper.
        hearthcore::desktop::installMainQueuePoster();
        return made;
    }();
    (void)app;
    return *QCoreApplication::instance();
}

// Runs the loop until the condition holds; false after a generous bound.
inline bool spinUntil(const std::function<bool()> &condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A key store in memory, as the vault service's general table.
struct MemoryKeyStore {
    std::optional<hearthcore::BrowserServerKeys> keys;
    std::optional<hearthcore::SharedError> readError;
    // Reads that fail with readError before the store answers (every read when negative).
    int failingReads = -1;
    std::atomic<int> reads{0};
    int writes = 0;
    quenlockhelper::bridge::ServerKeyStore store() {
        using hearthcore::BrowserServerKeys;
        using hearthcore::Future;
        return quenlockhelper::bridge::ServerKeyStore{
            [this] {
                const int read = reads++;
                if (readError && (failingReads < 0 || read < failingReads)) {
                    return Future<BrowserServerKeys>::failed(*readError);
                }
                if (!keys) return Future<BrowserServerKeys>::failed(hearthcore::SharedError::expectedError());
                return Future<BrowserServerKeys>::succeeded(*keys);
            },
            [this](const std::string &publicKey, const std::string &privateKey) {
                ++writes;
                keys = BrowserServerKeys{publicKey, privateKey};
                return Future<hearthcore::Unit>::succeeded(hearthcore::Unit{});
            }};
    }
};

}  // namespace bridgetest
