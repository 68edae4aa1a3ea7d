#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

#include "Hearthcore/Core/Items/AttachmentServiceImpl.h"
#include "tests/Core/Items/items_support.h"
#include "tests/support/loopback_https_server.h"
#include "tests/support/test_pki.h"

namespace hearthcore {
namespace {

using testing::await;

struct FakeImage : AttachmentImage {
    int width() const override { return 2; }
    int height() const override { return 1; }
};

// Bytes that start with "IMG" are an image.
struct FakeDecoder : ImageDecoder {
    AttachmentImagePtr decodeImage(std::span<const uint8_t> bytes) const override {
        if (bytes.size() < 3 || std::memcmp(bytes.data(), "IMG", 3) != 0) return nullptr;
        return std::make_shared<FakeImage>();
    }
};

struct FakeFetcher : ResourceFetcher {
    std::mutex mutex;
    std::map<std::string, std::string> resources;
    std::map<std::string, int> reads;
    Result<std::vector<uint8_t>> fetch(const std::string &url) override {
        std::lock_guard lock(mutex);
        ++reads[url];
        auto found = resources.find(url);
        if (found == resources.end()) return SharedError::generalError(std::string("not found"));
        return std::vector<uint8_t>(found->second.begin(), found->second.end());
    }
    int readsOf(const std::string &url) {
        std::lock_guard lock(mutex);
        return reads[url];
    }
};

class AttachmentServiceTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeFetcher> fetcher = std::make_shared<FakeFetcher>();
    AttachmentServiceImpl service{std::make_shared<FakeDecoder>(), fetcher};
    const SharedError loadFailure = SharedError::generalError(std::string("Could not load favicon"));
};

TEST_F(AttachmentServiceTest, EachAddressIsReadOnceAndSharesOneFuture) {
    fetcher->resources["https://a.example/i.png"] = "IMG...";
    auto first = service.getImage(std::string("https://a.example/i.png"));
    auto second = service.getImage(std::string("https://a.example/i.png"));
    ASSERT_TRUE(first && second);
    auto image = await(*first);
    ASSERT_TRUE(image.isSuccess());
    EXPECT_EQ(image.value()->width(), 2);
    EXPECT_EQ(await(*second).value(), image.value());
    EXPECT_EQ(fetcher->readsOf("https://a.example/i.png"), 1);
}

TEST_F(AttachmentServiceTest, FailuresStayAndAreNotRetried) {
    fetcher->resources["https://a.example/page.html"] = "<html>";
    for (const char *url : {"https://a.example/page.html", "https://a.example/missing"}) {
        SCOPED_TRACE(url);
        auto failed = service.getImage(std::string(url));
        ASSERT_TRUE(failed);
        EXPECT_TRUE(await(*failed).error().isExactly(loadFailure));
        auto again = service.getImage(std::string(url));
        ASSERT_TRUE(again && again->isCompleted());
        EXPECT_TRUE(again->result()->error().isExactly(loadFailure));
        EXPECT_EQ(fetcher->readsOf(url), 1);
    }
    EXPECT_EQ(service.getImage(std::nullopt), std::nullopt);
}

TEST_F(AttachmentServiceTest, OnlyHttpsAddressesAreFetched) {
    for (const char *url : {"http://a.example/i.png", "file:///etc/passwd", "not an address", "", "https://",
                            "ftp://a.example/i.png", "HTTPS-ish://x"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(HTTPSResourceFetcher::isFetchable(url));
        EXPECT_TRUE(HTTPSResourceFetcher().fetch(url).hasError());
    }
    EXPECT_TRUE(HTTPSResourceFetcher::isFetchable("https://a.example/i.png"));
    EXPECT_TRUE(HTTPSResourceFetcher::isFetchable("HTTPS://a.example/i.png"));

    // Through the service with the real fetcher, a refused address still completes its future.
    AttachmentServiceImpl real(std::make_shared<FakeDecoder>());
    auto refused = real.getImage(std::string("file:///etc/passwd"));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(await(*refused).error().isExactly(loadFailure));
}

TEST(HTTPSResourceFetcherTest, ReadsWithinTheCapAndFollowsHttpsRedirectsOnly) {
    auto pki = testsupport::TestPKI::generate();
    testsupport::TempDir dir;
    pki.root.writePEM(dir.file("ca.pem"));
    testsupport::LoopbackHTTPSServer server(pki.serverChain());
    server.server().Get("/small", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("IMG" + std::string(1000, 'x'), "image/png");
    });
    server.server().Get("/big", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(std::string(5000, 'x'), "image/png");
    });
    server.server().Get("/big-unannounced", [](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("image/png", [](size_t offset, httplib::DataSink &sink) {
            if (offset >= 8000) {
                sink.done();
                return true;
            }
            std::string chunk(1000, 'x');
            return sink.write(chunk.data(), chunk.size());
        });
    });
    server.server().Get(
        "/to-small", [&](const httplib::Request &, httplib::Response &res) { res.set_redirect(server.url("/small")); });
    server.server().Get("/to-plain", [](const httplib::Request &, httplib::Response &res) {
        res.set_redirect("http://127.0.0.1:1/small");
    });
    server.server().Get("/missing", [](const httplib::Request &, httplib::Response &res) { res.status = 404; });
    server.start();

    HTTPSResourceFetcher fetcher(2048, dir.file("ca.pem"));
    auto small = fetcher.fetch(server.url("/small"));
    ASSERT_TRUE(small.isSuccess()) << small.error().message().value_or("");
    EXPECT_EQ(small.value().size(), 1003u);
    EXPECT_TRUE(fetcher.fetch(server.url("/to-small")).isSuccess());
    for (const char *path : {"/big", "/big-unannounced", "/to-plain", "/missing"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(fetcher.fetch(server.url(path)).hasError());
    }
    // The system's authorities do not know the test root.
    EXPECT_TRUE(HTTPSResourceFetcher(2048).fetch(server.url("/small")).hasError());
}

}  // namespace
}  // namespace hearthcore
