// The web view's text-browser form over a scripted page fetcher: the page's height reaches the handler as
// "Content Height:N", messages under other names do not, links stay on the page's origin, the handler is held
// weakly, and page function calls carry their parameter JSON-encoded.
#include <gtest/gtest.h>

#include <QTest>
#include <map>
#include <memory>
#include <vector>

#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Screens/Update/WebView.h"

using namespace hearthcore;
using namespace hearthcore::desktop;
using namespace hearthcore::screens;

namespace {

class ScriptedFetcher final : public PageFetcher {
public:
    Future<Page> fetch(const QUrl &url, double) override {
        asked.push_back(url);
        auto page = pages.find(url.toString());
        if (page == pages.end()) return Future<Page>::failed(SharedError::generalError("no such page"));
        return Future<Page>::succeeded(
            Page{redirects.count(url.toString()) ? redirects[url.toString()] : url, page->second});
    }
    std::map<QString, QByteArray> pages;
    std::map<QString, QUrl> redirects;
    std::vector<QUrl> asked;
};

class RecordingHandler final : public ScriptMessageHandler {
public:
    void userContentControllerDidReceive(const ScriptMessage &message) override { messages.push_back(message); }
    std::vector<ScriptMessage> messages;
};

class RecordingNavigation final : public WebNavigationDelegate {
public:
    void webViewDidFinish(WebView &) override { ++finished; }
    int finished = 0;
};

class WebViewTest : public ::testing::Test {
protected:
    WebViewTest() {
        testApplication();
        fetcher->pages["https://notes.example/a"] =
            "<h1>What is new</h1><p>Faster search.</p><p>Fixes.</p><a href=\"/b\">more</a> <a "
            "href=\"https://other.example/x\">off</a>";
        fetcher->pages["https://notes.example/b"] = "<p>More</p>";
        view = std::make_unique<TextBrowserWebView>(handler, fetcher);
        view->setNavigationDelegate(&navigation);
        view->resize(300, 400);
        view->show();
    }
    TestTime time;
    std::shared_ptr<ScriptedFetcher> fetcher = std::make_shared<ScriptedFetcher>();
    std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
    RecordingNavigation navigation;
    std::unique_ptr<TextBrowserWebView> view;
};

TEST_F(WebViewTest, TheContentHeightReachesTheHandlerAsAPageMessage) {
    view->load(QUrl("https://notes.example/a"), 60);
    ASSERT_TRUE(time.advanceUntil([&] { return navigation.finished == 1; }, 1.0));
    std::optional<int> answered;
    view->callJSFunction("getContentHeight", "", [&](const QVariant &result, const std::optional<QString> &error) {
        EXPECT_FALSE(error);
        answered = result.toInt();
    });
    ASSERT_EQ(handler->messages.size(), 1U);
    const ScriptMessage &message = handler->messages.front();
    EXPECT_EQ(message.name, "QLHandler");
    ASSERT_TRUE(answered);
    EXPECT_GT(*answered, 20);
    EXPECT_EQ(message.body.toString(), QStringLiteral("Content Height:%1").arg(*answered));
    EXPECT_EQ(message.frameOrigin, QUrl("https://notes.example"));

    bool failed = false;
    view->callJSFunction("installNow", "x",
                         [&](const QVariant &, const std::optional<QString> &error) { failed = error.has_value(); });
    EXPECT_TRUE(failed);                           // no scripts run
    view->callJSFunction("getContentHeight", "");  // no completion: the result is dropped, the message still goes
    EXPECT_EQ(handler->messages.size(), 2U);
}

TEST_F(WebViewTest, LinksStayOnThePagesOriginAndRedirectsAwayAreNotShown) {
    view->load(QUrl("https://notes.example/a"), 60);
    ASSERT_TRUE(time.advanceUntil([&] { return navigation.finished == 1; }, 1.0));
    emit view->browser()->anchorClicked(QUrl("https://other.example/x"));
    emit view->browser()->anchorClicked(QUrl("javascript:alert(1)"));
    emit view->browser()->anchorClicked(QUrl("file:///etc/passwd"));
    emit view->browser()->anchorClicked(QUrl("/b"));
    ASSERT_TRUE(time.advanceUntil([&] { return navigation.finished == 2; }, 1.0));
    EXPECT_EQ(fetcher->asked, (std::vector<QUrl>{QUrl("https://notes.example/a"), QUrl("https://notes.example/b")}));
    EXPECT_TRUE(view->browser()->toPlainText().contains("More"));

    fetcher->pages["https://notes.example/c"] = "<p>Elsewhere</p>";
    fetcher->redirects["https://notes.example/c"] = QUrl("https://other.example/c");
    view->load(QUrl("https://notes.example/c"), 60);
    time.advance(0.1);
    EXPECT_EQ(navigation.finished, 2);
    EXPECT_FALSE(view->browser()->toPlainText().contains("Elsewhere"));
}

TEST_F(WebViewTest, TheHandlerIsHeldWeaklyAndOnlyWhileTheViewLives) {
    EXPECT_TRUE(view->hasScriptHandler("QLHandler"));
    EXPECT_FALSE(view->hasScriptHandler("Other"));
    std::weak_ptr<RecordingHandler> weak = handler;
    handler.reset();
    EXPECT_TRUE(weak.expired());  // the view does not keep its handler alive
    view->load(QUrl("https://notes.example/a"), 60);
    ASSERT_TRUE(time.advanceUntil([&] { return navigation.finished == 1; }, 1.0));
    view->callJSFunction("getContentHeight", "");  // reaches nobody, and nothing breaks
}

TEST(WebViewScript, ParametersAreJSONEncoded) {
    EXPECT_EQ(scriptCall("getContentHeight", ""), "getContentHeight(\"\")");
    EXPECT_EQ(scriptCall("f", "it's \"x\"\n</script>"), "f(\"it's \\\"x\\\"\\n</script>\")");
    EXPECT_EQ(scriptCall("f", "'); alert(1); ('"), "f(\"'); alert(1); ('\")");
}

}  // namespace
