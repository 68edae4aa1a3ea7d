// An embedded page that talks with the native code: the page posts messages under the handler name
// "QLHandler", which reach the native handler given at construction, and the native code calls a named
// function of the page with one text parameter.
//
// `WebView` is the interface the screens use. Its product form, `TextBrowserWebView`, shows a page's HTML in a
// text browser and runs no scripts: it fetches the page itself, answers the one page function the screens
// call, "getContentHeight", by posting "Content Height:N" with the document's height, and never leaves the
// origin of the page it was given. Main thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <QTextBrowser>
#include <QUrl>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Desktop/Views/QLView.h"

namespace hearthcore::screens {

inline constexpr const char *kScriptHandlerName = "QLHandler";

// A message posted by a page: the handler it was posted under, its body and the origin of the posting page.
struct ScriptMessage {
    QString name;
    QVariant body;
    QUrl frameOrigin;
};

class ScriptMessageHandler {
public:
    virtual ~ScriptMessageHandler() = default;
    virtual void userContentControllerDidReceive(const ScriptMessage &message) = 0;
};

class WebNavigationDelegate {
public:
    virtual ~WebNavigationDelegate() = default;
    virtual void webViewDidFinish(class WebView &webView) = 0;
};

// Stands between a web view and its native handler, holding the handler weakly, so that the handler's owner
// may own the web view without a cycle.
class WeakScriptMessageDelegate final : public ScriptMessageHandler {
public:
    explicit WeakScriptMessageDelegate(std::weak_ptr<ScriptMessageHandler> scriptDelegate)
        : scriptDelegate_(std::move(scriptDelegate)) {}
    void userContentControllerDidReceive(const ScriptMessage &message) override;

private:
    std::weak_ptr<ScriptMessageHandler> scriptDelegate_;
};

// The script text that calls `function` with `param`: the parameter JSON-encoded, so that no text it holds
// can end the string or add a statement.
QString scriptCall(const QString &function, const QString &param);

class WebView : public desktop::QLView {
    Q_OBJECT

public:
    using ScriptCompletion = std::function<void(const QVariant &result, const std::optional<QString> &error)>;

    WebView(std::shared_ptr<ScriptMessageHandler> handler, QWidget *parent = nullptr);
    ~WebView() override;

    // Loads the page at `url` (http or https), giving up after `timeoutSeconds`.
    virtual void load(const QUrl &url, double timeoutSeconds) = 0;
    // Calls `function(param)` in the page; `completion` (when given) receives its result or error.
    virtual void callJSFunction(const QString &function, const QString &param, ScriptCompletion completion = {}) = 0;

    void setNavigationDelegate(WebNavigationDelegate *delegate) { navigationDelegate_ = delegate; }
    WebNavigationDelegate *navigationDelegate() const { return navigationDelegate_; }
    // Whether the handler "QLHandler" is registered (from construction until the view goes).
    bool hasScriptHandler(const QString &name) const { return handler_ && name == QLatin1String(kScriptHandlerName); }

protected:
    // Passes a message posted by the page to the handler, when it was posted under "QLHandler".
    void postFromPage(const ScriptMessage &message);
    void finishedLoading();

private:
    std::shared_ptr<WeakScriptMessageDelegate> handler_;
    WebNavigationDelegate *navigationDelegate_ = nullptr;
};

// Fetches a page's bytes; the product form uses the HTTP client. `fetch` completes on the main queue.
class PageFetcher {
public:
    struct Page {
        QUrl url;  // after redirects
        QByteArray html;
    };
    virtual ~PageFetcher() = default;
    virtual Future<Page> fetch(const QUrl &url, double timeoutSeconds) = 0;
};

// The HTTP client's form: GET with a 2 MiB cap on the body; only "text/html" answers with a 2xx status.
std::shared_ptr<PageFetcher> makeHTTPPageFetcher();

class TextBrowserWebView final : public WebView {
    Q_OBJECT

public:
    static constexpr std::uint64_t kMaximumPageSize = 2u << 20;

    TextBrowserWebView(std::shared_ptr<ScriptMessageHandler> handler, std::shared_ptr<PageFetcher> fetcher,
                       QWidget *parent = nullptr);
    ~TextBrowserWebView() override;

    void load(const QUrl &url, double timeoutSeconds) override;
    void callJSFunction(const QString &function, const QString &param, ScriptCompletion completion = {}) override;

    QTextBrowser *browser() const { return browser_; }
    // The origin of the page being shown; links elsewhere are not followed.
    QUrl origin() const { return origin_; }
    // The shown document's height at the view's width, in pixels.
    int contentHeight() const;

private:
    void followLink(const QUrl &url);
    void showPage(const PageFetcher::Page &page);

    QPointer<QTextBrowser> browser_;
    std::shared_ptr<PageFetcher> fetcher_;
    QUrl origin_, pageUrl_;
    std::uint64_t loads_ = 0;  // a page that arrives after a later load began is dropped
    double timeout_ = 60;
};

}  // namespace hearthcore::screens
