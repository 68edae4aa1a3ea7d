// What the bridge's tests share: the Qt loop that runs the main queue, waiting on a condition while it turns,
// and a server key store in memory.
#pragma once

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Desktop/System/Runtime.h"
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

// The JSON messages of the helper's frames in `received` ("/[{+", {"Content-Length": N}, "+}]/", N bytes), up to
// the first frame that is not whole.
inline std::vector<hearthcore::Json> framesIn(const std::string &received) {
    std::vector<hearthcore::Json> messages;
    std::size_t at = 0;
    while (received.compare(at, 4, "/[{+") == 0) {
        const std::size_t end = received.find("+}]/", at);
        if (end == std::string::npos) break;
        const auto header = hearthcore::Json::parse(received.substr(at + 4, end - at - 4), nullptr, false);
        if (!header.is_object() || !header.value("Content-Length", hearthcore::Json()).is_number_unsigned()) break;
        const std::size_t length = header["Content-Length"].get<std::size_t>();
        if (received.size() < end + 4 + length) break;
        messages.push_back(hearthcore::Json::parse(received.substr(end + 4, length), nullptr, false));
        at = end + 4 + length;
    }
    return messages;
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
