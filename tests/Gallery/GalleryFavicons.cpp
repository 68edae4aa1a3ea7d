#include "tests/Gallery/GalleryFavicons.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/support/fake_host_resolver.h"

namespace hearthcore::gallery {
namespace {

// Addresses are their own hosts once the scheme and the path are gone.
class SiteResolver final : public fakes::FakeHostResolver {
public:
    std::optional<std::string> getHostName(const std::optional<std::string> &address) override {
        if (!address || address->empty()) return std::nullopt;
        std::string host = *address;
        if (const auto scheme = host.find("://"); scheme != std::string::npos) host = host.substr(scheme + 3);
        return host.substr(0, host.find('/'));
    }
};

class FolderDownload final : public FaviconDownloadService {
public:
    explicit FolderDownload(std::filesystem::path dir) : dir_(std::move(dir)) {}
    void startBackgroundDownload() override {}
    void resumeBackgroundSessionWithIdentifider(const std::string &, std::function<void()>) override {}
    Event<DownloadUpdateStatus> &downloadChangedEvent() override { return changed_; }
    std::optional<std::filesystem::path> faviconDirectory() const override { return dir_; }

private:
    std::filesystem::path dir_;
    Event<DownloadUpdateStatus> changed_;
};

struct Site {
    const char *url, *title, *file;
    QColor colour;
    std::function<void(QPainter &)> draw;  // white strokes on a 64-point tile
};

QImage tile(const Site &site) {
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(site.colour);
    painter.drawRoundedRect(QRectF(0, 0, 64, 64), 14, 14);
    painter.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    site.draw(painter);
    return image;
}

const std::vector<Site> &sites() {
    static const std::vector<Site> list = {
        {"mail.example.org", "Example Mail", "mail.png", QColor("#2F6DB5"),
         [](QPainter &p) {
             p.drawRoundedRect(QRectF(13, 19, 38, 27), 3, 3);
             p.drawPolyline(QPolygonF({QPointF(14, 21), QPointF(32, 35), QPointF(50, 21)}));
         }},
        {"shop.example.com", "Example Shop", "shop.png", QColor("#B8462E"),
         [](QPainter &p) {
             p.drawRoundedRect(QRectF(15, 24, 34, 26), 3, 3);
             p.drawArc(QRectF(23, 12, 18, 22), 0, 180 * 16);
         }},
        {"bank.example.net", "Exemplar Bank", "bank.png", QColor("#2E7D4F"),
         [](QPainter &p) {
             p.drawPolyline(QPolygonF({QPointF(12, 26), QPointF(32, 14), QPointF(52, 26)}));
             for (const int x : {19, 32, 45}) p.drawLine(QPointF(x, 30), QPointF(x, 44));
             p.drawLine(QPointF(13, 50), QPointF(51, 50));
         }},
        {"harbor.example", "Harbor", "harbor.png", QColor("#1F5F99"),
         [](QPainter &p) {
             p.drawLine(QPointF(32, 16), QPointF(32, 50));
             p.drawLine(QPointF(23, 24), QPointF(41, 24));
             p.drawArc(QRectF(16, 30, 32, 22), 180 * 16, 180 * 16);
         }},
        {"maple.example", "Maple", "maple.png", QColor("#A8322A"),
         [](QPainter &p) {
             QPainterPath leaf;
             leaf.moveTo(32, 12);
             leaf.cubicTo(50, 22, 50, 42, 32, 50);
             leaf.cubicTo(14, 42, 14, 22, 32, 12);
             p.drawPath(leaf);
             p.drawLine(QPointF(32, 20), QPointF(32, 54));
         }},
    };
    return list;
}

// The folder, written once for the process and removed at its end.
QString folder() {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quenlock-gallery-favicons-XXXXXX"));
    static const bool written = [] {
        std::ofstream index(QDir(dir.path()).filePath("index.json").toStdString());
        index << "[";
        bool first = true;
        for (const Site &site : sites()) {
            tile(site).save(QDir(dir.path()).filePath(QString::fromLatin1(site.file)), "PNG");
            index << (first ? "" : ",") << R"({"url": ")" << site.url << R"(", "name": ")" << site.file
                  << R"(", "size": 64, "rank": "1", "title": ")" << site.title << R"("})";
            first = false;
        }
        index << "]";
        return true;
    }();
    (void)written;
    return dir.path();
}

}  // namespace

std::shared_ptr<screens::FaviconService> galleryFavicons() {
    auto service = screens::FaviconServiceImpl::create(std::make_shared<SiteResolver>(),
                                                       std::make_shared<FolderDownload>(folder().toStdString()));
    service->populateFavicons();
    return service;
}

}  // namespace hearthcore::gallery
