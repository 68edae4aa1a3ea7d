// The transport counters the envelope stores, across restarts and crashes: the sent counter in blocks that every
// counter that left lies within, the received counters of a reply before the reply reaches its caller, and the
// writes made outside the lock that seals and opens.
//
// A restart is a new envelope over a new transport core loaded from what the store held at the moment of the crash.
// The process's own crypto core cannot stand in for it: it remembers each key's counters for as long as the process
// runs, so it would hide a store that lags behind. The core here keeps its counters in the object, in the crypto
// core's format and with its window of received counters.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "Hearthcore/Core/WebService/AccountInfoServiceImpl.h"
#include "Hearthcore/Core/WebService/TLEApiServiceImpl.h"
#include "Hearthcore/Core/WebService/TransportReceiptsFile.h"
#include "tests/Core/WebService/envelope_server.h"

using namespace hearthcore;
using namespace wstest;

namespace {

class OwnCountersCore final : public fakes::FakeEncryptionService {
public:
    void initializeTransportNonces(const std::string &nonces) override {
        std::lock_guard lock(mutex_);
        sent_ = 0;
        received_ = {0};
        if (nonces.empty()) return;
        const Json state = Json::parse(nonces);
        sent_ = state.at("sent_nonce").get<std::int64_t>();
        received_ = state.at("rec_nonces").get<std::vector<std::int64_t>>();
    }
    Result<Json> encryptTransportMessage(const std::string &key, const std::string &message,
                                         RequestSection section) override {
        std::lock_guard lock(mutex_);
        const auto keyBytes = unbase64(key);
        if (keyBytes.size() != crypto_secretbox_KEYBYTES) return SharedError::encryptionError(EncryptionError::other);
        const std::int64_t counter = ++sent_;
        std::vector<std::uint8_t> nonce(crypto_secretbox_NONCEBYTES, 0);
        const std::string digits = std::to_string(counter);
        std::copy(digits.begin(), digits.end(), nonce.begin());
        const std::string plain = Json{
            {"label", section == RequestSection::header ? "HEADER" : "BODY"},
            {"direction", "FROM_CLIENT"},
            {"message", message}}.dump();
        std::vector<std::uint8_t> box(plain.size() + crypto_secretbox_MACBYTES);
        crypto_secretbox_easy(box.data(), reinterpret_cast<const std::uint8_t *>(plain.data()), plain.size(),
                              nonce.data(), keyBytes.data());
        return Json{{"ciphertext",
                     {{"ciphertext", base64(box.data(), box.size())}, {"nonce", base64(nonce.data(), nonce.size())}}},
                    {"new_nonces", stateLocked()}};
    }
    Result<Json> decryptTransportMessage(const std::string &key, const std::string &message,
                                         RequestSection section) override {
        std::lock_guard lock(mutex_);
        const auto failed = SharedError::encryptionError(EncryptionError::other);
        const Json sealed = Json::parse(message, nullptr, false);
        const auto keyBytes = unbase64(key);
        if (!sealed.is_object() || keyBytes.size() != crypto_secretbox_KEYBYTES) return failed;
        const auto box = unbase64(sealed.value("ciphertext", std::string()));
        const auto nonce = unbase64(sealed.value("nonce", std::string()));
        if (nonce.size() != crypto_secretbox_NONCEBYTES || box.size() < crypto_secretbox_MACBYTES) return failed;
        const std::int64_t counter = std::stoll(std::string(reinterpret_cast<const char *>(nonce.data())));
        const std::int64_t highest = *std::max_element(received_.begin(), received_.end());
        // The crypto core's window: at most 30 below the highest counter opened, and each one once.
        if (counter <= highest - 30 || std::count(received_.begin(), received_.end(), counter) > 0) return failed;
        std::string plain(box.size() - crypto_secretbox_MACBYTES, '\0');
        if (crypto_secretbox_open_easy(reinterpret_cast<std::uint8_t *>(plain.data()), box.data(), box.size(),
                                       nonce.data(), keyBytes.data()) != 0)
            return failed;
        received_.push_back(counter);
        const std::int64_t floor = std::max(highest, counter) - 30;
        received_.erase(std::remove_if(received_.begin(), received_.end(), [&](std::int64_t n) { return n < floor; }),
                        received_.end());
        const Json part = Json::parse(plain);
        if (part.at("label") != (section == RequestSection::header ? "HEADER" : "BODY")) return failed;
        return Json{{"message", part.at("message")}, {"new_nonces", stateLocked()}};
    }

private:
    Json stateLocked() const { return Json{{"rec_nonces", received_}, {"sent_nonce", sent_}}; }
    std::mutex mutex_;
    std::int64_t sent_ = 0;
    std::vector<std::int64_t> received_{0};
};

// The account information with every write of the counters seen (the state's and the received counters' record,
// when it keeps one): the text before it lands, a hook that runs then, and a crash after which no write lands.
class WatchedAccountInfo final : public InternalAccountInfoServiceImpl {
public:
    using InternalAccountInfoServiceImpl::InternalAccountInfoServiceImpl;
    Result<Unit> persistTransportNonces(const std::string &nonces) override {
        if (!observe(nonces, true)) return SharedError::persistenceError(PersistenceError::persistFailed);
        return InternalAccountInfoServiceImpl::persistTransportNonces(nonces);
    }
    Result<Unit> persistReceivedTransportNonces(const std::string &nonces) override {
        if (!observe(nonces, false)) return SharedError::persistenceError(PersistenceError::persistFailed);
        return InternalAccountInfoServiceImpl::persistReceivedTransportNonces(nonces);
    }
    // The writes of the whole state.
    std::vector<Json> writes() {
        std::lock_guard lock(mutex);
        return written;
    }
    std::function<void(const std::string &)> beforeWrite;
    std::atomic<bool> crashed{false};

private:
    bool observe(const std::string &nonces, bool wholeState) {
        if (crashed) return false;
        if (beforeWrite) beforeWrite(nonces);
        if (wholeState) {
            std::lock_guard lock(mutex);
            written.push_back(Json::parse(nonces));
        }
        return true;
    }
    std::mutex mutex;
    std::vector<Json> written;
};

// Run with the received counters' record beside the vault, as the programs keep it, and without one (the whole
// state is then stored after every reply).
class EnvelopeCountersTest : public ::testing::TestWithParam<bool> {
protected:
    // One run of the helper: a core, an envelope and the account information over the one store.
    struct Run {
        std::shared_ptr<OwnCountersCore> core = std::make_shared<OwnCountersCore>();
        std::shared_ptr<WatchedAccountInfo> info;
        std::shared_ptr<TLEApiServiceImpl> tle = TLEApiServiceImpl::create(SerialQueue::create("counters-test"));
    };

    void SetUp() override {
        ASSERT_TRUE(InternalAccountInfoServiceImpl(store.persistence)
                        .persistAccountInfo("me@example.com", "dev-1", "cookie-1", peer.transportKey(), std::nullopt,
                                            std::nullopt)
                        .isSuccess());
    }

    // A run as the helper starts one after an unlock: bound to the stored key.
    std::unique_ptr<Run> start() {
        auto run = std::make_unique<Run>();
        std::optional<std::filesystem::path> receipts;
        if (GetParam()) receipts = store.folder.path() / "transport_receipts";
        run->info = std::make_shared<WatchedAccountInfo>(store.persistence, nullptr, receipts);
        run->tle->initialize(run->core, run->info, nullptr, std::nullopt, std::nullopt, std::nullopt);
        return run;
    }

    std::optional<Json> stored() const {
        const auto text = store.rawKeychain("transport_nonces");
        if (!text) return std::nullopt;
        return Json::parse(*text);
    }
    std::int64_t storedSent() const { return stored() ? stored()->at("sent_nonce").get<std::int64_t>() : -1; }
    // The received counters stored: the state's, with those of the record beside it.
    std::vector<std::int64_t> storedReceived() const {
        std::vector<std::int64_t> out;
        if (auto state = stored()) out = state->at("rec_nonces").get<std::vector<std::int64_t>>();
        if (GetParam()) {
            if (auto record = TransportReceiptsFile(store.folder.path() / "transport_receipts").read()) {
                for (std::int64_t n : Json::parse(*record).at("rec_nonces").get<std::vector<std::int64_t>>())
                    out.push_back(n);
            }
        }
        return out;
    }

    std::int64_t seal(Run &run) {
        Result<Json> sealed = run.tle->encryptRequestPart(RequestSection::body, Json{{"n", 1}});
        EXPECT_TRUE(sealed.isSuccess());
        return sealed.isSuccess() ? peer.open(sealed.value()).counter : -1;
    }

    Store store;
    ServerPeer peer;
};

// Every counter is sealed within a block stored before it, and the blocks are stored once per block: the
// boundary is where half of the block is left, so that the next block is there before the counters run out.
TEST_P(EnvelopeCountersTest, EveryCounterLiesWithinABlockStoredBeforeItAndEachBlockIsStoredOnce) {
    auto run = start();
    constexpr std::int64_t k = TLEApiServiceImpl::kReservedCounters;
    std::vector<std::int64_t> storedWhenSealed;
    std::vector<size_t> writesWhenSealed;
    for (std::int64_t i = 1; i <= 3 * k; ++i) {
        ASSERT_EQ(seal(*run), i);
        storedWhenSealed.push_back(storedSent());
        run->tle->storeCountersNow();  // the block asked for, if any, is written before the next seal
        writesWhenSealed.push_back(run->info->writes().size());
    }
    for (std::int64_t i = 1; i <= 3 * k; ++i) EXPECT_GE(storedWhenSealed[i - 1], i) << "counter " << i;
    // The fresh state comes with the first block; the next one is asked for by the seal that leaves less than half.
    std::vector<std::int64_t> blocks;
    for (const Json &w : run->info->writes()) blocks.push_back(w.at("sent_nonce").get<std::int64_t>());
    EXPECT_EQ(blocks, (std::vector<std::int64_t>{k, 2 * k, 3 * k, 4 * k}));
    EXPECT_EQ(writesWhenSealed[k / 2 - 1], 1u);
    EXPECT_EQ(writesWhenSealed[k / 2], 2u);
    EXPECT_EQ(writesWhenSealed[k + k / 2 - 1], 2u);
    EXPECT_EQ(writesWhenSealed[k + k / 2], 3u);
    for (const Json &w : run->info->writes()) EXPECT_EQ(w.at("transport_key_id").get<std::string>().size(), 32u);
}

// A crash after any seal, replies opened in between: the next run starts from what the store held then and seals
// above every counter that had left. The writes never land a block below a counter that left before them.
TEST_P(EnvelopeCountersTest, NoCounterIsSealedTwiceAfterACrashAtAnyPointOfABlock) {
    constexpr std::int64_t k = TLEApiServiceImpl::kReservedCounters;
    auto run = start();
    std::mutex mutex;
    std::int64_t highestLeft = 0;
    std::atomic<int> writesBelowALeftCounter{0};
    run->info->beforeWrite = [&](const std::string &nonces) {
        std::lock_guard lock(mutex);
        if (Json::parse(nonces).at("sent_nonce").get<std::int64_t>() < highestLeft) ++writesBelowALeftCounter;
    };
    struct Moment {
        std::int64_t highestLeft;
        std::optional<std::string> stored;
    };
    std::vector<Moment> moments;
    std::int64_t serverCounter = 0;
    for (std::int64_t i = 0; i < 2 * k + 3; ++i) {
        const std::int64_t counter = seal(*run);
        {
            std::lock_guard lock(mutex);
            highestLeft = std::max(highestLeft, counter);
        }
        if (i % 5 == 0) {
            ASSERT_TRUE(run->tle->decryptRequestPart(RequestSection::body, peer.seal("BODY", "m", ++serverCounter))
                            .isSuccess());
        }
        moments.push_back({counter, store.rawKeychain("transport_nonces")});
    }
    EXPECT_EQ(writesBelowALeftCounter.load(), 0);
    run->info->crashed = true;
    run.reset();

    for (size_t m = 0; m < moments.size(); ++m) {
        SCOPED_TRACE("crash after seal " + std::to_string(m + 1));
        ASSERT_TRUE(moments[m].stored);
        ASSERT_TRUE(store.persistence->persist("transport_nonces", *moments[m].stored, false).isSuccess());
        auto next = start();
        EXPECT_GT(seal(*next), moments[m].highestLeft);
        next->info->crashed = true;
    }
}

// A reply reaches its caller only once its counters are stored; after a crash and a restart the same reply is
// refused, and the next one is taken.
TEST_P(EnvelopeCountersTest, AReplysCountersAreStoredBeforeItsCallerHearsOfItAndARestartRefusesItAgain) {
    EnvelopeServer server(peer);
    std::mutex mutex;
    std::optional<std::pair<std::string, std::string>> recorded;  // the sealed header and body, as they travelled
    bool replay = false;
    server.setHandler([&](const EnvelopeCall &) {
        EnvelopeReply reply;
        reply.headers = Json{{"status", "200"}, {"path", "/vault/sync"}};
        reply.body = R"({"items":[]})";
        reply.tamper = [&](httplib::Response &res) {
            std::lock_guard lock(mutex);
            if (replay && recorded) {
                res.set_header("encrypted-headers", recorded->first);
                res.body = recorded->second;
            } else {
                recorded = {res.get_header_value("encrypted-headers"), res.body};
            }
        };
        return reply;
    });
    auto call = [&](Run &run) {
        Waiter waiter;
        std::vector<std::int64_t> storedWhenHeard;
        run.tle->postEncrypted(
            server.manager(true), "/vault/sync", Json::object(),
            [&, completion = waiter.completion()](const auto &response, const auto &object, const auto &error) {
                storedWhenHeard = storedReceived();
                completion(response, object, error);
            });
        CallOutcome out = waiter.wait();
        return std::make_pair(out, storedWhenHeard);
    };

    auto run = start();
    auto [first, received] = call(*run);
    ASSERT_FALSE(first.error.has_value());
    for (std::int64_t counter : {1, 2}) EXPECT_NE(std::count(received.begin(), received.end(), counter), 0) << counter;

    run->info->crashed = true;
    run.reset();
    auto restarted = start();
    {
        std::lock_guard lock(mutex);
        replay = true;
    }
    const CallOutcome replayed = call(*restarted).first;
    ASSERT_NE(sharedErrorOf(replayed.error), nullptr);
    EXPECT_TRUE(sharedErrorOf(replayed.error)->isExactly(SharedError::tleError(TLEError::decryption)));
    {
        std::lock_guard lock(mutex);
        replay = false;
    }
    EXPECT_FALSE(call(*restarted).first.error.has_value());
}

// The store is written outside the lock that seals and opens: while a write hangs, seals within the block and
// opens go on, and their replies' counters are all stored by the write after it.
TEST_P(EnvelopeCountersTest, AWriteThatHangsHoldsUpNoSealAndNoOpen) {
    auto run = start();
    ASSERT_GT(seal(*run), 0);  // the first block is stored
    run->tle->storeCountersNow();
    std::mutex mutex;
    std::condition_variable changed;
    bool writing = false, release = false, writeEnded = false;
    run->info->beforeWrite = [&](const std::string &) {
        std::unique_lock lock(mutex);
        writing = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return release; });
        writeEnded = true;
    };
    ASSERT_TRUE(run->tle->decryptRequestPart(RequestSection::body, peer.seal("BODY", "m", 1)).isSuccess());
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return writing; }));
    }
    for (int i = 0; i < 10; ++i) ASSERT_GT(seal(*run), 0);
    for (std::int64_t counter = 2; counter <= 4; ++counter) {
        ASSERT_TRUE(run->tle->decryptRequestPart(RequestSection::body, peer.seal("BODY", "m", counter)).isSuccess());
    }
    {
        std::lock_guard lock(mutex);
        EXPECT_FALSE(writeEnded) << "the seals and opens waited for the write";
        release = true;
    }
    changed.notify_all();
    run->tle->storeCountersNow();
    const auto received = storedReceived();
    for (std::int64_t counter = 1; counter <= 4; ++counter)
        EXPECT_NE(std::count(received.begin(), received.end(), counter), 0) << counter;
    run->info->beforeWrite = nullptr;
}

INSTANTIATE_TEST_SUITE_P(ReceivedCounters, EnvelopeCountersTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &param) {
                             return param.param ? "RecordBesideTheVault" : "WholeStateEachReply";
                         });

// The record's two slots: the last whole one is read, one cut short leaves the other, and what is not a slot of it
// (too long a text, a spoiled checksum, a file of something else) reads as nothing.
TEST(TransportReceiptsFile, TheLastWholeSlotIsReadAndASpoiledOneLeavesTheOther) {
    storagetest::ScratchFolder folder;
    const std::filesystem::path path = folder.path() / "sub" / "receipts";
    TransportReceiptsFile file(path);
    EXPECT_FALSE(file.read());
    ASSERT_TRUE(file.write("first").isSuccess());
    ASSERT_TRUE(file.write("second").isSuccess());
    EXPECT_EQ(file.read(), "second");
    EXPECT_EQ(TransportReceiptsFile(path).read(), "second") << "read back by another object, as after a restart";
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(file.write(std::string(TransportReceiptsFile::kMaxText + 1, 'x')).hasError());
    EXPECT_EQ(file.read(), "second");

    // A write cut short in the slot after the last one: a spoiled byte in its text.
    ASSERT_TRUE(file.write("third").isSuccess());
    const auto spoil = [&](std::size_t slot) {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(slot * TransportReceiptsFile::kSlotBytes + 66));  // in its text
        f.put('!');
    };
    spoil(1);  // "third" is the third write: slot 1
    TransportReceiptsFile afterCrash(path);
    EXPECT_EQ(afterCrash.read(), "second");
    ASSERT_TRUE(afterCrash.write("fourth").isSuccess()) << "goes on past the spoiled sequence";
    EXPECT_EQ(TransportReceiptsFile(path).read(), "fourth");
    spoil(0);
    spoil(1);
    EXPECT_FALSE(TransportReceiptsFile(path).read());

    std::ofstream(path, std::ios::trunc) << "not a record";
    EXPECT_FALSE(TransportReceiptsFile(path).read());
    file.remove();
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
