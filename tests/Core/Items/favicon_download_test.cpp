// The favicon archive download against a loopback HTTP server that serves archives made here.
#include <gtest/gtest.h>
#include <httplib.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <zip.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Items/FaviconArchive.h"
#include "Hearthcore/Core/Items/FaviconDownloadService.h"
#include "tests/support/memory_persistence.h"

using namespace hearthcore;
using servicesextra::MemoryPersistence;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char *kArchivePath = "/favicons/v1.4/favicons.zip";
constexpr const char *kServerDate = "Wed, 21 Oct 2026 07:28:00 GMT";

struct Entry {
    enum Kind { file, folder, link } kind = file;
    std::string name;
    std::string content;  // a link's target
};

std::string readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string makeArchive(const fs::path &scratch, const std::vector<Entry> &entries) {
    const fs::path path = scratch / "made.zip";
    int error = 0;
    zip_t *archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(archive, nullptr);
    for (const auto &e : entries) {
        if (e.kind == Entry::folder) {
            EXPECT_GE(zip_dir_add(archive, e.name.c_str(), ZIP_FL_ENC_UTF_8), 0) << e.name;
            continue;
        }
        zip_source_t *source = zip_source_buffer(archive, e.content.data(), e.content.size(), 0);
        const zip_int64_t index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        EXPECT_GE(index, 0) << e.name;
        if (e.kind == Entry::link) {
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
        }
    }
    EXPECT_EQ(zip_close(archive), 0);
    std::string bytes = readFile(path);
    fs::remove(path);
    return bytes;
}

// Serves kArchivePath with whatever answer the test sets, and records each request's condition.
class ArchiveServer {
public:
    ArchiveServer() {
        server_.Get(kArchivePath, [this](const httplib::Request &request, httplib::Response &response) {
            std::unique_lock lock(mutex_);
            conditions_.push_back(request.has_header("If-Modified-Since")
                                      ? std::optional(request.get_header_value("If-Modified-Since"))
                                      : std::nullopt);
            changed_.wait(lock, [this] { return !held_; });
            response.status = status_;
            if (lastModified_) response.set_header("Last-Modified", *lastModified_);
            if (status_ == 200) response.set_content(body_, "application/zip");
        });
        // A redirect to the archive over plain http.
        server_.Get("/moved",
                    [this](const httplib::Request &, httplib::Response &response) { response.set_redirect(url()); });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~ArchiveServer() {
        release();
        server_.stop();
        thread_.join();
    }

    std::string url() const { return root() + kArchivePath; }
    std::string root() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void answer(int status, std::string body = {}, std::optional<std::string> lastModified = std::nullopt) {
        std::lock_guard lock(mutex_);
        status_ = status;
        body_ = std::move(body);
        lastModified_ = std::move(lastModified);
    }
    // Keeps answers back until release().
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    std::vector<std::optional<std::string>> conditions() const {
        std::lock_guard lock(mutex_);
        return conditions_;
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    int status_ = 404;
    std::string body_;
    std::optional<std::string> lastModified_;
    std::vector<std::optional<std::string>> conditions_;
};

struct Recorder {
    void record(DownloadUpdateStatus status) {
        std::lock_guard lock(mutex);
        statuses.push_back(status);
    }
    std::vector<DownloadUpdateStatus> snapshot() {
        std::lock_guard lock(mutex);
        return statuses;
    }
    std::mutex mutex;
    std::vector<DownloadUpdateStatus> statuses;
};

class FaviconDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        Queue::main()->runUntilIdle();
        std::string pattern = (fs::temp_directory_path() / "ql-favicons-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        caches = root / "cache" / "Quenlock";
        favicons = caches / "favicons";

        settings.archiveURL = server.url();
        settings.faviconDirectory = favicons;
        settings.cachesDirectory = caches;
        recreateService();
    }
    // A new service with the fixture's (changed) settings.
    void recreateService() {
        Queue::main()->runUntilIdle();
        service = FaviconDownloadServiceImpl::create(defaults, std::string(kFaviconSessionIdentifier), settings,
                                                     Queue::main(), unpackQueue);
        registration = service->downloadChangedEvent().addHandler(
            recorder, [](Recorder &r, const DownloadUpdateStatus &s) { r.record(s); });
        service->resumeBackgroundSessionWithIdentifider("another.identifier", [this] { ++completions; });
    }
    void TearDown() override {
        Queue::main()->runUntilIdle();
        service.reset();
        fs::remove_all(root);
    }

    void installOldFolder() {
        fs::create_directories(favicons);
        std::ofstream(favicons / "old.png") << "old";
    }

    // Runs the main queue until `done` holds; false after a few seconds without it.
    template <class Done>
    bool pumpUntil(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            Queue::main()->runPending();
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    bool waitForEvents(std::size_t count) {
        return pumpUntil([&] { return recorder->snapshot().size() >= count; });
    }
    // After an archive arrived: the unpacking has ended.
    void waitForUnpacking(int expectedCompletions) {
        ASSERT_TRUE(pumpUntil([&] { return completions == expectedCompletions; }));
        std::promise<void> drained;
        unpackQueue->async([&] { drained.set_value(); });
        ASSERT_EQ(drained.get_future().wait_for(10s), std::future_status::ready);
    }

    std::optional<PropertyList> storedDate() const {
        return defaults->getFromDefaults(UserDefaultKey::faviconDownloadDate).possibleValue();
    }
    std::vector<std::string> namesIn(const fs::path &folder) const {
        std::vector<std::string> names;
        for (const auto &e : fs::recursive_directory_iterator(folder)) names.push_back(fs::relative(e.path(), folder));
        std::sort(names.begin(), names.end());
        return names;
    }

    ArchiveServer server;
    FaviconDownloadSettings settings;
    fs::path root, caches, favicons;
    std::shared_ptr<MemoryPersistence> defaults = std::make_shared<MemoryPersistence>();
    std::shared_ptr<SerialQueue> unpackQueue = SerialQueue::create("test.unpack");
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<Disposable> registration;
    std::shared_ptr<FaviconDownloadServiceImpl> service;
    int completions = 0;
};

TEST_F(FaviconDownloadTest, FirstInstallReplacesTheFolderAndConditionsTheNextRequest) {
    installOldFolder();
    server.answer(200,
                  makeArchive(root, {{Entry::file, "favicons/index.json", "{}"},
                                     {Entry::folder, "favicons/icons/"},
                                     {Entry::file, "favicons/icons/a.png", "png"},
                                     {Entry::file, "readme.txt", "not ours"}}),
                  kServerDate);
    service->startBackgroundDownload();
    waitForUnpacking(1);
    ASSERT_TRUE(waitForEvents(1));

    EXPECT_EQ(server.conditions(), std::vector<std::optional<std::string>>{std::nullopt});
    EXPECT_EQ(recorder->snapshot(), std::vector{DownloadUpdateStatus::success});
    EXPECT_EQ(namesIn(favicons), (std::vector<std::string>{"icons", "icons/a.png", "index.json"}));
    EXPECT_EQ(readFile(favicons / "icons/a.png"), "png");
    // Nothing left beside it: no archive, no staging folder, nothing from outside "favicons/".
    EXPECT_EQ(namesIn(root / "cache"),
              (std::vector<std::string>{"Quenlock", "Quenlock/favicons", "Quenlock/favicons/icons",
                                        "Quenlock/favicons/icons/a.png", "Quenlock/favicons/index.json"}));
    EXPECT_EQ(storedDate(), PropertyList(kServerDate));
    EXPECT_EQ(service->identifier(), kFaviconSessionIdentifier);

    // The next start asks with the stored date; 304 keeps folder and date, and the completion has been used.
    server.answer(304);
    service->startBackgroundDownload();
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(server.conditions().back(), std::optional<std::string>(kServerDate));
    EXPECT_EQ(recorder->snapshot().back(), DownloadUpdateStatus::success);
    EXPECT_EQ(namesIn(favicons), (std::vector<std::string>{"icons", "icons/a.png", "index.json"}));
    EXPECT_EQ(storedDate(), PropertyList(kServerDate));
    EXPECT_EQ(completions, 1);
}

TEST_F(FaviconDownloadTest, WithoutAServerDateTheInstallTimeIsStoredAsAnHttpDate) {
    server.answer(200, makeArchive(root, {{Entry::file, "favicons/index.json", "{}"}}));
    service->startBackgroundDownload();
    waitForUnpacking(1);
    ASSERT_TRUE(waitForEvents(1));
    const auto stored = storedDate();
    ASSERT_TRUE(stored && stored->get<std::string>());
    EXPECT_TRUE(std::regex_match(*stored->get<std::string>(),
                                 std::regex(R"([A-Z][a-z]{2}, \d{2} [A-Z][a-z]{2} \d{4} \d{2}:\d{2}:\d{2} GMT)")))
        << *stored->get<std::string>();
}

TEST_F(FaviconDownloadTest, RequestIsUnconditionalWithoutAFolderOrAUsableDate) {
    struct Case {
        const char *name;
        bool folder;
        std::optional<PropertyList> stored;
    } cases[] = {
        {"no stored date", true, std::nullopt},
        {"no folder", false, PropertyList(kServerDate)},
        {"not a text", true, PropertyList(42)},
        {"not a date", true, PropertyList("yesterday")},
        {"a header break", true, PropertyList(std::string(kServerDate) + "\r\nX-Injected: 1")},
    };
    server.answer(304);
    std::size_t events = 0;
    for (const auto &c : cases) {
        fs::remove_all(favicons);
        if (c.folder) installOldFolder();
        defaults->persistToDefaults(UserDefaultKey::faviconDownloadDate, c.stored);
        service->startBackgroundDownload();
        ASSERT_TRUE(waitForEvents(++events)) << c.name;
        EXPECT_EQ(server.conditions().back(), std::nullopt) << c.name;
    }
}

TEST_F(FaviconDownloadTest, ErrorStatusesReportAnErrorAndKeepEverything) {
    installOldFolder();
    defaults->persistToDefaults(UserDefaultKey::faviconDownloadDate, PropertyList(kServerDate));
    std::size_t events = 0;
    for (int status : {404, 500}) {
        server.answer(status);
        service->startBackgroundDownload();
        ASSERT_TRUE(waitForEvents(++events)) << status;
        EXPECT_EQ(recorder->snapshot().back(), DownloadUpdateStatus::error) << status;
    }
    EXPECT_EQ(namesIn(favicons), std::vector<std::string>{"old.png"});
    EXPECT_EQ(storedDate(), PropertyList(kServerDate));
    EXPECT_EQ(completions, 0);
}

TEST_F(FaviconDownloadTest, ASecondStartWhileTheFirstRunsStartsNothing) {
    server.answer(304);
    server.hold();
    service->startBackgroundDownload();
    ASSERT_TRUE(pumpUntil([&] { return server.conditions().size() == 1; }));
    service->startBackgroundDownload();
    server.release();
    ASSERT_TRUE(waitForEvents(1));
    Queue::main()->runUntilIdle();
    EXPECT_EQ(server.conditions().size(), 1u);

    // Once the first has finished, a start runs again.
    service->startBackgroundDownload();
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(server.conditions().size(), 2u);
}

TEST_F(FaviconDownloadTest, UnsafeOrBrokenArchivesAreRefusedAndLeaveTheOldFolder) {
    const fs::path outside = root / "cache" / "evil.txt";
    struct Case {
        const char *name;
        std::vector<Entry> entries;
        bool raw = false;  // the body is not an archive at all
    } cases[] = {
        {"parent folder", {{Entry::file, "favicons/index.json", "{}"}, {Entry::file, "../evil.txt", "x"}}},
        {"parent inside", {{Entry::file, "favicons/index.json", "{}"}, {Entry::file, "favicons/../../evil.txt", "x"}}},
        {"absolute", {{Entry::file, "favicons/index.json", "{}"}, {Entry::file, outside.string(), "x"}}},
        {"link", {{Entry::file, "favicons/index.json", "{}"}, {Entry::link, "favicons/evil", "/etc/passwd"}}},
        {"no favicons folder", {{Entry::file, "other/index.json", "{}"}}},
        {"not an archive", {}, true},
    };
    installOldFolder();
    defaults->persistToDefaults(UserDefaultKey::faviconDownloadDate, PropertyList(kServerDate));
    int expectedCompletions = 0;
    for (const auto &c : cases) {
        server.answer(200, c.raw ? std::string("certainly not a zip") : makeArchive(root, c.entries));
        service->resumeBackgroundSessionWithIdentifider("again", [this] { ++completions; });
        service->startBackgroundDownload();
        waitForUnpacking(++expectedCompletions);
        EXPECT_TRUE(recorder->snapshot().empty()) << c.name;
        EXPECT_EQ(namesIn(favicons), std::vector<std::string>{"old.png"}) << c.name;
        EXPECT_FALSE(fs::exists(outside)) << c.name;
        // Only the folder: the refused archive is gone too.
        EXPECT_EQ(namesIn(caches), (std::vector<std::string>{"favicons", "favicons/old.png"})) << c.name;
        EXPECT_EQ(storedDate(), PropertyList(kServerDate)) << c.name;
    }
}

// Archives beyond the limits are refused whole, from their directory, before anything is unpacked: a bomb that
// packs tightly, too many entries, one entry too large, too many bytes in all.
TEST_F(FaviconDownloadTest, ArchivesBeyondTheLimitsAreRefusedWhole) {
    const std::string random = [] {
        std::string bytes(1000, '\0');
        std::uint32_t x = 2463534242u;
        for (char &c : bytes) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x);
        }
        return bytes;
    }();
    std::vector<Entry> many;
    for (int i = 0; i < 11; ++i) many.push_back({Entry::file, "favicons/" + std::to_string(i) + ".png", "png"});
    favicons::ArchiveLimits small;
    small.maxEntries = 10;
    small.maxEntryBytes = 999;
    small.maxTotalBytes = 2500;
    struct Case {
        const char *name;
        std::vector<Entry> entries;
        favicons::ArchiveLimits limits;
    } cases[] = {
        {"bomb", {{Entry::file, "favicons/index.json", std::string(4u << 20, '\0')}}, {}},
        {"many entries", many, small},
        {"large entry", {{Entry::file, "favicons/a.png", random + "x"}}, small},
        {"many bytes",
         {{Entry::file, "favicons/a.png", random.substr(0, 900)},
          {Entry::file, "favicons/b.png", random.substr(0, 900)},
          {Entry::file, "favicons/c.png", random.substr(0, 900)}},
         small},
    };
    installOldFolder();
    const fs::path zip = root / "beyond.zip";
    for (const auto &c : cases) {
        std::ofstream(zip, std::ios::binary) << makeArchive(root, c.entries);
        const auto outcome = favicons::installArchive(zip, favicons, c.limits);
        EXPECT_EQ(outcome.status, favicons::InstallStatus::failed) << c.name;
        EXPECT_NE(outcome.detail.find("refused"), std::string::npos) << c.name << ": " << outcome.detail;
        EXPECT_EQ(namesIn(caches), (std::vector<std::string>{"favicons", "favicons/old.png"})) << c.name;
    }
    // At the limits themselves the archive installs.
    many.pop_back();
    std::ofstream(zip, std::ios::binary) << makeArchive(root, many);
    EXPECT_EQ(favicons::installArchive(zip, favicons, small).status, favicons::InstallStatus::installed);
}

// A body larger than the download cap is not kept: the transfer stops, its file goes and nothing is installed.
TEST_F(FaviconDownloadTest, ABodyOverTheCapIsStoppedAndRemoved) {
    settings.maxDownloadBytes = 64u << 10;
    recreateService();
    installOldFolder();
    server.answer(200, std::string(256u << 10, 'x'));
    service->startBackgroundDownload();
    ASSERT_TRUE(pumpUntil([&] { return server.conditions().size() == 1; }));
    // The session forgets the task once its delegate step has run; then a new start asks again.
    server.answer(304);
    ASSERT_TRUE(pumpUntil([&] {
        if (!recorder->snapshot().empty()) return true;
        service->startBackgroundDownload();
        return false;
    }));
    EXPECT_EQ(recorder->snapshot(), std::vector{DownloadUpdateStatus::success});
    EXPECT_EQ(namesIn(caches), (std::vector<std::string>{"favicons", "favicons/old.png"}));
}

// Keeps the shared log's lines for the life of the object; lines may come from any thread.
class LogLines {
public:
    LogLines() : previous_(log()), sink_(std::make_shared<Sink>()) {
        setLog(std::make_shared<spdlog::logger>("capture", sink_));
        log()->set_level(spdlog::level::trace);
    }
    ~LogLines() { setLog(previous_); }
    bool contains(std::string_view text) const {
        std::lock_guard lock(sink_->lines);
        return sink_->text.find(text) != std::string::npos;
    }

private:
    struct Sink final : spdlog::sinks::base_sink<std::mutex> {
        mutable std::mutex lines;
        std::string text;
        void sink_it_(const spdlog::details::log_msg &msg) override {
            std::lock_guard lock(lines);
            text.append(msg.payload.data(), msg.payload.size()).push_back('\n');
        }
        void flush_() override {}
    };
    std::shared_ptr<spdlog::logger> previous_;
    std::shared_ptr<Sink> sink_;
};

// Redirects go to https only: a redirect to plain http is not followed, and the archive is never asked for.
TEST_F(FaviconDownloadTest, RedirectsAreFollowedToHttpsOnly) {
    LogLines lines;
    settings.archiveURL = server.root() + "/moved";
    recreateService();
    server.answer(200, makeArchive(root, {{Entry::file, "favicons/index.json", "{}"}}));
    service->startBackgroundDownload();
    ASSERT_TRUE(pumpUntil([&] { return lines.contains("Favicon download failed") || !server.conditions().empty(); }));
    EXPECT_TRUE(server.conditions().empty());
    Queue::main()->runUntilIdle();
    EXPECT_TRUE(recorder->snapshot().empty());
    EXPECT_FALSE(fs::exists(favicons));
}

}  // namespace
