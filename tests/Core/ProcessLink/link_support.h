// Shared pieces of the process-link tests: a private runtime folder, sample values for every kind of position,
// a raw socket peer that speaks frames by hand, and waiting on conditions.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <spdlog/sinks/base_sink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Hearthcore/Core/Foundation/Constants.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Model/CreditCardItem.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/NoteItem.h"
#include "Hearthcore/Core/Model/OTPToken.h"
#include "Hearthcore/Core/Model/SearchItemResult.h"
#include "Hearthcore/Core/ProcessLink/LinkConnection.h"
#include "Hearthcore/Core/ProcessLink/LinkModels.h"

namespace hearthcore::linktest {

using namespace hearthcore::link;
using archive::Value;

// Waits until `done` holds, pumping the main queue meanwhile; false after a generous bound.
inline bool waitFor(const std::function<bool()> &done, std::chrono::seconds bound = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        Queue::main()->runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

template <class T>
std::optional<Result<T>> await(const Future<T> &f) {
    if (!waitFor([&] { return f.isCompleted(); })) return std::nullopt;
    return f.result();
}

// A fresh folder standing in for $XDG_RUNTIME_DIR, removed afterwards.
class RuntimeFolder {
public:
    RuntimeFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ql-link-XXXXXX").string();
        char *made = ::mkdtemp(pattern.data());
        if (made == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = made;
    }
    ~RuntimeFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path socket() const { return socketPath(path_, helperBundleID); }

private:
    std::filesystem::path path_;
};

inline std::filesystem::path selfExecutable() {
    return std::filesystem::read_symlink("/proc/self/exe");
}
// Both ends of the tests run this test program.
inline PeerCheck selfCheck() {
    return peerRunning(::getuid(), {selfExecutable()});
}

// A listener's settings for peers that run this test program.
inline LinkListener::Config listenerConfig(std::filesystem::path socket, std::shared_ptr<Exports> exports,
                                           LinkOptions options = {}) {
    LinkListener::Config config;
    config.path = std::move(socket);
    config.check = selfCheck();
    config.exports = std::move(exports);
    config.remote = &clientAgentProtocol();
    config.options = std::move(options);
    return config;
}

// A handler whose calls wait until the test answers them.
class HeldReplies {
public:
    Handler handler() {
        return [this](const Values &) {
            std::lock_guard lock(mutex_);
            return promises_.emplace_back().future();
        };
    }
    size_t size() const {
        std::lock_guard lock(mutex_);
        return promises_.size();
    }
    // Answers every call held so far (those answered before stay as they are).
    void answerAll(const Values &reply = {}) {
        std::lock_guard lock(mutex_);
        for (auto &p : promises_) p.trySuccess(reply);
    }

private:
    mutable std::mutex mutex_;
    std::vector<Promise<Values>> promises_;
};

inline archive::Date sampleDate() {
    return archive::Date(std::chrono::duration<double>(1.7e9 + 0.25));
}

inline std::shared_ptr<const archive::Codable> sampleObject(const std::string &cls) {
    registerLinkClasses();
    auto content = std::make_shared<EncryptedContent>(R"({"ciphertext":"c","nonce":"n"})");
    if (cls == VaultItem::kClassName) return std::make_shared<VaultItem>("V", "I", "K", nullptr, nullptr, nullptr);
    if (cls == LoginItem::kClassName)
        return std::make_shared<LoginItem>("V", "I", "K", nullptr,
                                           std::make_shared<LoginItemMetadata>("Bank", "me", "bank.example"), content);
    if (cls == CreditCardItem::kClassName)
        return std::make_shared<CreditCardItem>(
            "V", "I2", "K", nullptr,
            std::make_shared<CreditCardItemMetadata>("Card", sampleDate(), sampleDate(), std::nullopt, false,
                                                     std::nullopt, "4111111111111111"),
            content);
    if (cls == NoteItem::kClassName)
        return std::make_shared<NoteItem>(
            "V", "I3", "K", nullptr, std::make_shared<NoteItemMetadata>("Note", sampleDate(), sampleDate(), "hint"),
            content);
    if (cls == EncryptedContent::kClassName) return content;
    if (cls == LoginItemContent::kClassName)
        return std::make_shared<LoginItemContent>(Json{{"password", "pw"}, {"notes", "n"}});
    if (cls == CreditCardItemContent::kClassName)
        return std::make_shared<CreditCardItemContent>(Json{{"number", "4111111111111111"}, {"expiryMonth", 4}});
    if (cls == NoteItemContent::kClassName) return std::make_shared<NoteItemContent>(Json{{"notes", "text"}});
    if (cls == SearchItemResult::kClassName) {
        auto item = std::static_pointer_cast<const VaultItem>(sampleObject(NoteItem::kClassName));
        return std::make_shared<SearchItemResult>(std::const_pointer_cast<VaultItem>(item), 5, "https://a.example");
    }
    if (cls == OTPToken::kClassName) {
        auto t = std::make_shared<OTPToken>(Json{{"account_name", "me"}, {"issuer", "Bank"}, {"password", "123456"}});
        return t;
    }
    if (cls == UnimportedItem::kClassName) {
        return UnimportedItem::login("Row", std::string("me"), std::nullopt, std::nullopt, std::string("pw"),
                                     std::nullopt, ImportSource::CSV, false);
    }
    if (cls == Achievement::kClassName) {
        AchievementContent badge;
        badge.achievementID = AchievementID::strongMasterPassword;
        badge.platform = AchievementPlatform::macOS;
        badge.name = "Strong";
        AchievementState state;
        state.isCompleted = true;
        state.completedDate = sampleDate();
        return std::make_shared<Achievement>(std::move(badge), std::move(state));
    }
    if (cls == InAppMessageAction::kClassName) {
        return std::make_shared<InAppMessageAction>(
            InAppMessageInteractionCommand::interaction,
            std::make_shared<InAppMessageButton>("Go", false, std::nullopt, "https://example.com"), std::nullopt);
    }
    if (cls == InAppMessageCondition::kClassName) {
        return std::make_shared<InAppMessageCondition>(
            "vault", "count",
            std::make_shared<InAppMessageConditionCompare>(InAppMessageConditionOperation::greaterThan, "3",
                                                           std::nullopt, std::nullopt));
    }
    if (cls == InAppMessage::kClassName) {
        return std::make_shared<InAppMessage>(
            "m1", 2, "Hello", "Body", std::vector{InAppMessageAppContext::items, InAppMessageAppContext::achievements},
            std::vector{
                std::static_pointer_cast<const InAppMessageAction>(sampleObject(InAppMessageAction::kClassName))},
            std::make_shared<InAppMessageFrequency>(false, InAppMessageShowingFrequency::onceEvery24h,
                                                    std::make_shared<InAppMessagePeriod>(sampleDate(), std::nullopt),
                                                    true, false),
            std::vector{
                std::static_pointer_cast<const InAppMessageCondition>(sampleObject(InAppMessageCondition::kClassName))},
            std::nullopt);
    }
    if (cls == AppCommand::kClassName)
        return std::make_shared<AppCommand>(AppCommandType::editItem, sampleObject(LoginItem::kClassName));
    throw std::logic_error("no sample of " + cls);
}

// A representative value for a position: for objects the most derived allowed class, to show that descendants
// of the declared class cross; arrays hold two of the allowed classes.
inline Value sampleValue(const Position &p) {
    switch (p.kind) {
        case Kind::text:
            return Value("text of " + p.name);
        case Kind::flag:
            return Value(true);
        case Kind::integer:
            return Value(int64_t(3));
        case Kind::date:
            return Value(sampleDate());
        case Kind::url:
            return Value("https://example.com/" + p.name);
        case Kind::textDictionary:
            return Value(archive::Dictionary{{"k", "v"}, {"x", "y"}});
        case Kind::propertyList:
            return Value(archive::Dictionary{{"list", archive::Array{1, "two", 3.5}}, {"when", sampleDate()}});
        case Kind::textArray:
            return Value(archive::Array{"Chrome", "Firefox"});
        case Kind::object:
            return Value(sampleObject(p.allowed.back()));
        case Kind::objectArray: {
            archive::Array a;
            for (const auto &cls : p.allowed)
                if (cls != archive::kArrayClass && a.size() < 2) a.emplace_back(sampleObject(cls));
            return Value(std::move(a));
        }
    }
    return Value();
}

inline Values sampleValues(const std::vector<Position> &positions) {
    Values v;
    for (const auto &p : positions) v.push_back(sampleValue(p));
    return v;
}

// Values compared through their archives, since objects compare by identity.
inline std::string archived(const Values &values) {
    std::string out;
    for (const auto &v : values) out += archive::archiveValue(v) + "\n";
    return out;
}

// A peer that speaks raw bytes: for frames the other side should refuse.
class RawPeer {
public:
    explicit RawPeer(int fd) : fd_(fd) {}
    ~RawPeer() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }
    bool writeBytes(const std::string &bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    bool writeFrame(const Frame &f) { return writeBytes(withLengthPrefix(encodeFrame(f))); }
    // The next frame, or nothing when the other side closed or sent nothing within `patience`.
    std::optional<Frame> readFrame(std::chrono::milliseconds patience = kPeerPatience) {
        if (!readable(patience)) {
            ADD_FAILURE() << "no frame within " << patience.count() << " ms";
            return std::nullopt;
        }
        FrameChannel channel(::dup(fd_), kDefaultMaxFrameBytes);
        std::string bytes;
        if (channel.read(bytes) != FrameChannel::ReadStatus::frame) return std::nullopt;
        std::string error;
        return decodeFrame(bytes, error);
    }
    // True when the other side has closed (reads the end of the stream); false when it sent something instead, or
    // neither within `patience`.
    bool closedByPeer(std::chrono::milliseconds patience = kPeerPatience) {
        if (!readable(patience)) {
            ADD_FAILURE() << "the other side neither closed nor sent within " << patience.count() << " ms";
            return false;
        }
        char c;
        return ::recv(fd_, &c, 1, MSG_DONTWAIT) == 0;
    }

    // A generous bound on every read: a peer that should have answered or closed fails the test, never hangs it.
    static constexpr std::chrono::milliseconds kPeerPatience{60000};

private:
    // True once the socket has something to read (or its end), waiting at most `patience`.
    bool readable(std::chrono::milliseconds patience) const {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd entry{fd_, POLLIN, 0};
            const int ready = ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
            if (ready > 0) return true;
            if (ready == 0 || errno != EINTR) return false;
        }
    }

    int fd_;
};

inline SharedError notStarted() {
    return SharedError::agentError(AgentError::serviceNotStarted);
}

// A helper whose handlers the test sets, listening in a private runtime folder.
class Helper {
public:
    explicit Helper(PeerCheck check = selfCheck(), LinkOptions options = {}) {
        registerLinkClasses();
        exports = std::make_shared<Exports>(agentProtocol());
        config = listenerConfig(folder.socket(), exports, options);
        config.check = std::move(check);
        config.onRefused = [this](const PeerIdentity &, const std::string &reason) {
            std::lock_guard lock(mutex);
            refusals.push_back(reason);
        };
    }
    void start() {
        std::string error;
        listener = LinkListener::start(config, error);
        ASSERT_TRUE(listener) << error;
    }
    // A raw connection to the listener.
    std::unique_ptr<RawPeer> raw() {
        std::string error;
        int fd = connectTo(folder.socket(), error);
        EXPECT_GE(fd, 0) << error;
        return std::make_unique<RawPeer>(fd);
    }
    std::vector<std::string> refused() {
        std::lock_guard lock(mutex);
        return refusals;
    }

    RuntimeFolder folder;
    std::shared_ptr<Exports> exports;
    LinkListener::Config config;
    std::unique_ptr<LinkListener> listener;
    std::mutex mutex;
    std::vector<std::string> refusals;
};

inline std::unique_ptr<LinkClient> appFor(const std::filesystem::path &socket, LinkOptions options = {}) {
    auto callbacks = std::make_shared<Exports>(clientAgentProtocol(), Queue::main());
    return std::make_unique<LinkClient>(socket, selfCheck(), callbacks, agentProtocol(), options);
}

inline void expectFailure(const std::optional<Result<Values>> &r, const SharedError &error) {
    ASSERT_TRUE(r) << "no answer";
    ASSERT_TRUE(r->hasError());
    EXPECT_TRUE(r->error().isExactly(error)) << r->error().name() << " " << r->error().message().value_or("");
}

// The shared logger's lines, kept for the length of a test.
class LogLines {
public:
    LogLines() : previous_(log()) {
        auto sink = std::make_shared<Sink>(*this);
        sink->set_pattern("%l %v");
        auto logger = std::make_shared<spdlog::logger>("link-test", sink);
        logger->set_level(spdlog::level::trace);
        setLog(logger);
    }
    ~LogLines() { setLog(previous_); }
    LogLines(const LogLines &) = delete;
    LogLines &operator=(const LogLines &) = delete;
    // How many lines hold `text`.
    size_t count(const std::string &text) const {
        std::lock_guard lock(mutex_);
        size_t n = 0;
        for (const auto &l : lines_) n += l.find(text) != std::string::npos;
        return n;
    }
    std::string all() const {
        std::lock_guard lock(mutex_);
        std::string out;
        for (const auto &l : lines_) out += l + "\n";
        return out;
    }

private:
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        explicit Sink(LogLines &lines) : owner(lines) {}
        void sink_it_(const spdlog::details::log_msg &msg) override {
            spdlog::memory_buf_t formatted;
            formatter_->format(msg, formatted);
            std::lock_guard lock(owner.mutex_);
            owner.lines_.emplace_back(formatted.data(), formatted.size());
        }
        void flush_() override {}
        LogLines &owner;
    };
    std::shared_ptr<spdlog::logger> previous_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

inline Frame callFrame(int64_t id, std::string selector, Values args) {
    Frame f;
    f.kind = FrameKind::call;
    f.id = id;
    f.selector = std::move(selector);
    f.parts = archiveParts(args);
    return f;
}

}  // namespace hearthcore::linktest
