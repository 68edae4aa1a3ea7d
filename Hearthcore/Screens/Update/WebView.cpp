#include "Hearthcore/Screens/Update/WebView.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTextDocument>
#include <QVBoxLayout>
#include <cmath>

#include "MWHTTP/MWURLSessionManager.h"
#include "MWHTTP/Serialization.h"

namespace hearthcore::screens {

void WeakScriptMessageDelegate::userContentControllerDidReceive(const ScriptMessage &message) {
    if (auto delegate = scriptDelegate_.lock()) delegate->userContentControllerDidReceive(message);
}

QString scriptCall(const QString &function, const QString &param) {
    // A one-element array is the simplest document whose text is the parameter's JSON string literal.
    const QByteArray array = QJsonDocument(QJsonArray{param}).toJson(QJsonDocument::Compact);
    return function + QLatin1Char('(') + QString::fromUtf8(array.mid(1, array.size() - 2)) + QLatin1Char(')');
}

WebView::WebView(std::shared_ptr<ScriptMessageHandler> handler, QWidget *parent)
    : QLView(parent), handler_(std::make_shared<WeakScriptMessageDelegate>(handler)) {}

WebView::~WebView() {
    handler_.reset();
}

void WebView::postFromPage(const ScriptMessage &message) {
    if (handler_ && message.name == QLatin1String(kScriptHandlerName))
        handler_->userContentControllerDidReceive(message);
}

void WebView::finishedLoading() {
    if (navigationDelegate_) navigationDelegate_->webViewDidFinish(*this);
}

// ---- the HTTP client's page fetcher

namespace {

QUrl originOf(const QUrl &url) {
    QUrl origin;
    origin.setScheme(url.scheme().toLower());
    origin.setHost(url.host().toLower());
    origin.setPort(url.port());
    return origin;
}

bool isWebAddress(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

class HTTPPageFetcher final : public PageFetcher {
public:
    HTTPPageFetcher() : session_(mwhttp::MWURLSessionManager::create()) {
        auto serializer = mwhttp::MWHTTPResponseSerializer::serializer();
        serializer->setMIMETypes({"text/html"});
        session_->setResponseSerializer(serializer);
    }
    ~HTTPPageFetcher() override { session_->invalidateSession(); }

    Future<Page> fetch(const QUrl &url, double timeoutSeconds) override {
        if (!isWebAddress(url)) return Future<Page>::failed(SharedError::generalError("not a web address"));
        mwhttp::URLRequest request;
        request.url = url.toString(QUrl::FullyEncoded).toStdString();
        request.timeoutInterval = timeoutSeconds;
        request.maximumResponseSize = TextBrowserWebView::kMaximumPageSize;
        Promise<Page> promise;
        Future<Page> page = promise.future();
        auto task =
            session_->dataTaskWithRequest(request, [promise](const std::optional<mwhttp::HTTPURLResponse> &response,
                                                             const std::optional<mwhttp::ResponseObject> &object,
                                                             const std::optional<mwhttp::Error> &error) mutable {
                const std::string *text = object ? std::get_if<std::string>(&*object) : nullptr;
                Result<Page> result(SharedError::generalError(error ? error->localizedDescription : "no page"));
                if (!error && response && text)
                    result = Result<Page>(
                        Page{QUrl(QString::fromStdString(response->url)), QByteArray::fromStdString(*text)});
                Queue::main()->async(
                    [promise, result = std::move(result)]() mutable { promise.tryComplete(std::move(result)); });
            });
        task->resume();
        return page;
    }

private:
    std::shared_ptr<mwhttp::MWURLSessionManager> session_;
};

// A text browser that loads nothing by itself: no images or style sheets from files or the network.
class InertBrowser final : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

}  // namespace

std::shared_ptr<PageFetcher> makeHTTPPageFetcher() {
    return std::make_shared<HTTPPageFetcher>();
}

// ---- the text browser form

TextBrowserWebView::TextBrowserWebView(std::shared_ptr<ScriptMessageHandler> handler,
                                       std::shared_ptr<PageFetcher> fetcher, QWidget *parent)
    : WebView(std::move(handler), parent), browser_(new InertBrowser(this)), fetcher_(std::move(fetcher)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    browser_->setOpenLinks(false);
    browser_->setOpenExternalLinks(false);
    browser_->setFrameShape(QFrame::NoFrame);
    connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) { followLink(url); });
}

TextBrowserWebView::~TextBrowserWebView() = default;

void TextBrowserWebView::load(const QUrl &url, double timeoutSeconds) {
    if (!isWebAddress(url)) return;
    origin_ = originOf(url);
    timeout_ = timeoutSeconds;
    const std::uint64_t load = ++loads_;
    QPointer<TextBrowserWebView> self(this);
    fetcher_->fetch(url, timeoutSeconds)
        .onSuccess(ExecutionContext(Queue::main()), [self, load](const PageFetcher::Page &page) {
            if (self && self->loads_ == load) self->showPage(page);
        });
}

void TextBrowserWebView::showPage(const PageFetcher::Page &page) {
    // A redirect to another origin is a page this view does not show.
    if (originOf(page.url) != origin_) return;
    pageUrl_ = page.url;
    browser_->setHtml(QString::fromUtf8(page.html));
    finishedLoading();
}

void TextBrowserWebView::followLink(const QUrl &url) {
    const QUrl absolute = pageUrl_.resolved(url);
    if (originOf(absolute) == origin_ && isWebAddress(absolute)) load(absolute, timeout_);
}

int TextBrowserWebView::contentHeight() const {
    QTextDocument *document = browser_->document();
    document->setTextWidth(browser_->viewport()->width());
    return static_cast<int>(std::ceil(document->size().height()));
}

void TextBrowserWebView::callJSFunction(const QString &function, const QString &param, ScriptCompletion completion) {
    (void)param;
    if (function == QLatin1String("getContentHeight")) {
        const int height = contentHeight();
        postFromPage(
            {QString::fromLatin1(kScriptHandlerName), QStringLiteral("Content Height:%1").arg(height), origin_});
        if (completion) completion(height, std::nullopt);
        return;
    }
    if (completion) completion({}, QStringLiteral("This page runs no scripts"));
}

}  // namespace hearthcore::screens
