// The favicon index over a folder the test writes: entries that load and entries that are skipped, titles,
// the exact and the scanned address lookup, reloads after a download, and the views each item kind gets.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "Hearthcore/Desktop/Animation/FrameAnimation.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Desktop/Views/BaseViews.h"
#include "Hearthcore/Screens/Common/FaviconService.h"
#include "tests/support/fake_host_resolver.h"

using namespace hearthcore;
using namespace hearthcore::screens;

namespace {

// Addresses are their own hosts once the scheme and path are gone; "example" names the top of example.com.
class NamingResolver final : public fakes::FakeHostResolver {
public:
    std::optional<std::string> getHostName(const std::optional<std::string> &address) override {
        if (!address || address->empty()) return std::nullopt;
        std::string host = *address;
        if (auto scheme = host.find("://"); scheme != std::string::npos) host = host.substr(scheme + 3);
        return host.substr(0, host.find('/'));
    }
    std::optional<std::string> getNameOfTopLevelHost(const std::optional<std::string> &address) override {
        if (address && address->find("example.com") != std::string::npos) return std::string("example");
        return std::nullopt;
    }
};

class FolderDownload final : public FaviconDownloadService {
public:
    void startBackgroundDownload() override {}
    void resumeBackgroundSessionWithIdentifider(const std::string &, std::function<void()>) override {}
    Event<DownloadUpdateStatus> &downloadChangedEvent() override { return changed; }
    std::optional<std::filesystem::path> faviconDirectory() const override { return dir; }
    Event<DownloadUpdateStatus> changed;
    std::optional<std::filesystem::path> dir;
};

class FaviconServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { desktop::testApplication(); }
    FaviconServiceTest() {
        service = FaviconServiceImpl::create(resolver, download);
        dir =
            std::filesystem::temp_directory_path() / ("ql-favicons-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        download->dir = dir;
        resolver->answer("https://login.example.com/start", "example.com", HostMatchType::match);
        service->faviconsChangedEvent().addHandler(
            recorder, [](std::vector<FaviconsChangedStatus> &seen, const FaviconsChangedStatus &status) {
                seen.push_back(status);
            });
    }
    ~FaviconServiceTest() override { std::filesystem::remove_all(dir); }

    void writeIndex(const std::string &json) { std::ofstream(dir / "index.json") << json; }
    void writeIcon(const std::string &name, QRgb colour) {
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(colour);
        image.save(QString::fromStdString((dir / name).string()), "PNG");
    }

    desktop::TestTime time;
    std::filesystem::path dir;
    std::shared_ptr<NamingResolver> resolver = std::make_shared<NamingResolver>();
    std::shared_ptr<FolderDownload> download = std::make_shared<FolderDownload>();
    std::shared_ptr<FaviconServiceImpl> service;
    std::shared_ptr<std::vector<FaviconsChangedStatus>> recorder =
        std::make_shared<std::vector<FaviconsChangedStatus>>();
};

const char *kIndex = R"([
  {"url": "example.com", "name": "example.png", "size": 32, "rank": "1"},
  {"url": "example.com", "name": "second.png", "size": 32, "rank": "2", "title": "Second"},
  {"url": "numeric.org", "name": "numeric.png", "size": 32, "rank": 3},
  {"url": "nosize.org", "name": "nosize.png", "rank": "4"},
  {"url": "climb.org", "name": "../x.png", "size": 32, "rank": "5"},
  {"url": "nested.org", "name": "a/b.png", "size": 32, "rank": "6"},
  {"url": "plain.net", "name": "plain.png", "size": 16, "rank": "7"},
  {"url": "titled.net", "name": "titled.png", "size": 16, "rank": "8", "title": "Titled", "extra": true}
])";

TEST_F(FaviconServiceTest, TheIndexKeepsGoodEntriesAndSkipsBadOnes) {
    writeIndex(kIndex);
    service->populateFavicons();
    const auto &table = service->favicons();
    ASSERT_EQ(table.size(), 3U);
    // The first entry of a duplicate address wins; without a title the site's name, capitalised.
    EXPECT_EQ(table.at("example.com"), (FaviconElement{"Example", "example.com", "example.png", 1, 32}));
    // Without a title or a site name, the icon's file name.
    EXPECT_EQ(table.at("plain.net").title, "plain.png");
    EXPECT_EQ(table.at("titled.net").title, "Titled");
    for (const char *skipped : {"numeric.org", "nosize.org", "climb.org", "nested.org"})
        EXPECT_EQ(table.count(skipped), 0U) << skipped;
    EXPECT_TRUE(recorder->empty());  // a load raises nothing

    writeIndex("[]");
    service->populateFavicons();  // a filled table is not read again
    EXPECT_EQ(service->favicons().size(), 3U);
}

TEST_F(FaviconServiceTest, UnusableIndexFilesRaiseTheirErrors) {
    struct Case {
        const char *content;  // null: no file
        const char *prefix;
    };
    const Case cases[] = {
        {nullptr, "No favicon folder found "},
        {"{not json", "No favicon folder found "},
        {R"({"url": "a"})", "Could not parse index.json"},
        {R"([{"url": "a", "name": "a.png", "size": 1, "rank": "1"}, 7])", "Could not parse index.json"},
    };
    for (const auto &c : cases) {
        std::filesystem::remove(dir / "index.json");
        if (c.content) writeIndex(c.content);
        recorder->clear();
        service->populateFavicons();
        ASSERT_EQ(recorder->size(), 1U) << c.prefix;
        EXPECT_EQ(recorder->front().kind, FaviconsChangedStatus::Kind::error);
        EXPECT_EQ(recorder->front().message.rfind(c.prefix, 0), 0U) << recorder->front().message;
        EXPECT_TRUE(service->favicons().empty());
    }
    EXPECT_FALSE(FaviconsChangedStatus::error("a") == FaviconsChangedStatus::error("a"));
    EXPECT_TRUE(FaviconsChangedStatus::updated() == FaviconsChangedStatus::updated());
}

TEST_F(FaviconServiceTest, AddressesFindTheirIconExactlyOrByAMatchingHost) {
    writeIndex(kIndex);
    service->populateFavicons();
    EXPECT_EQ(service->getImageURL("https://example.com/login"), (dir / "example.png").string());
    // No exact entry for the host: an entry inside the host that the resolver matches.
    EXPECT_EQ(service->getImageURL("https://login.example.com/start"), (dir / "example.png").string());
    EXPECT_EQ(service->getImageURL("https://unknown.org/"), std::nullopt);
    EXPECT_EQ(service->getImageURL(""), std::nullopt);
    download->dir.reset();
    EXPECT_EQ(service->getImageURL("https://example.com/login"), std::nullopt);
}

TEST_F(FaviconServiceTest, ADownloadThatChangesTheIndexReloadsItOnTheMainQueue) {
    writeIndex(R"([{"url": "plain.net", "name": "plain.png", "size": 16, "rank": "7"}])");
    service->populateFavicons();
    ASSERT_EQ(service->favicons().size(), 1U);

    writeIndex(kIndex);
    std::thread([&] { download->changed.raise(DownloadUpdateStatus::success); }).join();
    EXPECT_EQ(service->favicons().size(), 1U);  // not before the main queue's turn
    time.settle();
    EXPECT_EQ(service->favicons().size(), 3U);
    ASSERT_EQ(recorder->size(), 1U);
    EXPECT_EQ(recorder->front().kind, FaviconsChangedStatus::Kind::updated);

    download->changed.raise(DownloadUpdateStatus::success);  // the same index again: nothing changes
    download->changed.raise(DownloadUpdateStatus::error);
    time.settle();
    EXPECT_EQ(recorder->size(), 1U);
}

TEST_F(FaviconServiceTest, EachItemKindGetsItsView) {
    writeIndex(kIndex);
    writeIcon("example.png", qRgb(0, 200, 0));
    service->populateFavicons();

    std::unique_ptr<QWidget> site(
        service->getFavicon("Example", std::string("https://example.com/"), std::nullopt, std::nullopt));
    auto *image = dynamic_cast<desktop::ImageView *>(site.get());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->image().pixel(0, 0), qRgb(0, 200, 0));

    // A listed icon that is missing, and an unknown site: a letter tile seeded by the key generator.
    for (const char *address : {"https://plain.net/", "https://unknown.org/"}) {
        std::unique_ptr<QWidget> tile(service->getFavicon("élan", std::string(address), std::string("seed"), 20.0));
        auto *placeholder = dynamic_cast<desktop::FaviconPlaceholder *>(tile.get());
        ASSERT_NE(placeholder, nullptr) << address;
        EXPECT_EQ(placeholder->letter(), QString("É"));
        EXPECT_EQ(placeholder->seed, QString("seed"));
        EXPECT_EQ(placeholder->firstLetter()->font().pointSizeF(), 20.0);
    }

    struct Card {
        std::optional<std::string> type;
        const char *picture;
    };
    const Card cards[] = {{std::string("Diner's Club"), "credit card diners club"},
                          {std::string("Visa"), "credit card visa"},
                          {std::string("Unknown Brand"), "credit card generic"},
                          {std::nullopt, "credit card generic"}};
    for (const auto &card : cards) {
        std::unique_ptr<QWidget> view(service->getFavicon(card.type));
        auto *shown = dynamic_cast<desktop::ImageView *>(view.get());
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->image(), *desktop::ImageCatalogue::shared().image(card.picture)) << card.picture;
    }
    std::unique_ptr<QWidget> none(service->getFavicon(static_cast<const VaultItem *>(nullptr), std::nullopt));
    EXPECT_NE(dynamic_cast<desktop::FaviconPlaceholder *>(none.get()), nullptr);
    EXPECT_EQ(FaviconServiceImpl::getFirstLetter(""), "");
    EXPECT_EQ(FaviconServiceImpl::getFirstLetter("e\u0301cole"), "E\u0301");  // a whole grapheme
}

}  // namespace
