#include "Hearthcore/Screens/Common/FaviconService.h"

#include <QFile>
#include <QFont>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <mutex>
#include <system_error>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Model/CreditCardType.h"
#include "Hearthcore/Desktop/Animation/FrameAnimation.h"
#include "Hearthcore/Desktop/Views/BaseViews.h"

namespace hearthcore::screens {

using desktop::FaviconPlaceholder;
using desktop::ImageCatalogue;
using desktop::ImageView;

namespace {

QImage blank(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage drawNote() {
    QImage image = blank(64, 64);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF5, 0xC4, 0x3B));
    p.drawRoundedRect(QRectF(10, 6, 44, 52), 6, 6);
    p.setPen(QPen(QColor(0xA8, 0x7B, 0x12), 3, Qt::SolidLine, Qt::RoundCap));
    for (int line = 0; line < 4; ++line)
        p.drawLine(QPointF(18, 20 + line * 9), QPointF(line == 3 ? 34 : 46, 20 + line * 9));
    return image;
}

// A card face: a coloured body with a chip and a band of the brand's colour.
QImage drawCard(const QColor &body, const QColor &band, const QString &mark) {
    QImage image = blank(64, 64);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawRoundedRect(QRectF(4, 14, 56, 36), 5, 5);
    p.setBrush(QColor(0xE8, 0xC5, 0x6A));
    p.drawRoundedRect(QRectF(10, 22, 11, 8), 2, 2);
    p.setBrush(band);
    p.drawRect(QRectF(4, 38, 56, 5));
    if (!mark.isEmpty()) {
        QFont font;
        font.setPixelSize(9);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(26, 18, 32, 14), Qt::AlignRight | Qt::AlignVCenter, mark);
    }
    return image;
}

QString cardPictureName(const std::string &type) {
    QString lowered = QString::fromStdString(type).toLower();
    lowered.remove(QLatin1Char('\''));
    return QStringLiteral("credit card ") + lowered;
}

// A file name of the favicon folder itself: no separators, not "." or "..".
bool isPlainFileName(const std::string &name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

void registerItemPictures() {
    static std::once_flag once;
    std::call_once(once, [] {
        ImageCatalogue &catalogue = ImageCatalogue::shared();
        catalogue.add(QStringLiteral("secure-notes-favicon"), drawNote());
        catalogue.add(QStringLiteral("credit card generic"),
                      drawCard(QColor(0x60, 0x6C, 0x7A), QColor(0x3C, 0x45, 0x50), {}));
        struct Brand {
            CreditCardType type;
            QColor body, band;
            const char *mark;
        };
        const Brand brands[] = {
            {CreditCardType::visa, QColor(0x1A, 0x3E, 0x9A), QColor(0xF2, 0xB1, 0x1B), "VISA"},
            {CreditCardType::masterCard, QColor(0x2B, 0x2B, 0x2B), QColor(0xEB, 0x5A, 0x1E), "MC"},
            {CreditCardType::masterCardMaestro, QColor(0x1C, 0x4F, 0x8C), QColor(0xD8, 0x29, 0x2F), "MAESTRO"},
            {CreditCardType::amex, QColor(0x2E, 0x77, 0xBB), QColor(0xFF, 0xFF, 0xFF), "AMEX"},
            {CreditCardType::discover, QColor(0x3A, 0x3A, 0x3A), QColor(0xF3, 0x8B, 0x22), "DISC"},
            {CreditCardType::dinersClub, QColor(0x00, 0x5B, 0x9A), QColor(0xB0, 0xC4, 0xDE), "DINERS"},
            {CreditCardType::unionPay, QColor(0xC8, 0x1E, 0x2D), QColor(0x00, 0x6E, 0xB4), "UP"},
            {CreditCardType::jcb, QColor(0x0B, 0x6A, 0x3A), QColor(0xC9, 0x1F, 0x37), "JCB"},
            {CreditCardType::other, QColor(0x60, 0x6C, 0x7A), QColor(0x3C, 0x45, 0x50), ""},
        };
        for (const Brand &brand : brands)
            catalogue.add(cardPictureName(std::string(creditcard::rawValue(brand.type))),
                          drawCard(brand.body, brand.band, QString::fromLatin1(brand.mark)));
    });
}

std::shared_ptr<FaviconServiceImpl> FaviconServiceImpl::create(
    std::shared_ptr<HostResolverService> hostResolverService,
    std::shared_ptr<FaviconDownloadService> faviconDownloadService) {
    std::shared_ptr<FaviconServiceImpl> service(
        new FaviconServiceImpl(std::move(hostResolverService), std::move(faviconDownloadService)));
    if (service->faviconDownloadService_) {
        service->downloadChangedHandler_ = service->faviconDownloadService_->downloadChangedEvent().addHandler(
            service, [](FaviconServiceImpl &self, const DownloadUpdateStatus &status) {
                // Announced on the thread that finished the download; the table belongs to the main queue.
                std::weak_ptr<FaviconServiceImpl> weak = self.weak_from_this();
                Queue::main()->async([weak, status] {
                    if (auto strong = weak.lock()) strong->onDownloadStatusChanged(status);
                });
            });
    }
    return service;
}

FaviconServiceImpl::FaviconServiceImpl(std::shared_ptr<HostResolverService> hostResolverService,
                                       std::shared_ptr<FaviconDownloadService> faviconDownloadService)
    : hostResolverService_(std::move(hostResolverService)), faviconDownloadService_(std::move(faviconDownloadService)) {
    registerItemPictures();
}

std::optional<std::filesystem::path> FaviconServiceImpl::faviconDirectory() const {
    return faviconDownloadService_ ? faviconDownloadService_->faviconDirectory() : std::nullopt;
}

std::optional<std::map<std::string, FaviconElement>> FaviconServiceImpl::readIndex(const std::filesystem::path &dir) {
    const std::filesystem::path file = dir / "index.json";
    std::error_code sizeError;
    const std::uintmax_t fileSize = std::filesystem::file_size(file, sizeError);
    QFile input(QString::fromStdString(file.string()));
    if (sizeError || !input.open(QIODevice::ReadOnly)) {
        const std::string reason = sizeError ? sizeError.message() : input.errorString().toStdString();
        faviconsChangedEvent_.raise(FaviconsChangedStatus::error("No favicon folder found " + reason));
        return std::nullopt;
    }
    if (fileSize > kMaximumIndexSize) {
        faviconsChangedEvent_.raise(FaviconsChangedStatus::error("No favicon folder found index.json is larger than " +
                                                                 std::to_string(kMaximumIndexSize) + " bytes"));
        return std::nullopt;
    }
    QJsonParseError parseError{};
    const QJsonDocument document =
        QJsonDocument::fromJson(input.read(static_cast<qint64>(kMaximumIndexSize)), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        faviconsChangedEvent_.raise(
            FaviconsChangedStatus::error("No favicon folder found " + parseError.errorString().toStdString()));
        return std::nullopt;
    }
    bool allObjects = document.isArray();
    if (allObjects)
        for (const QJsonValue &value : document.array()) allObjects = allObjects && value.isObject();
    if (!allObjects) {
        faviconsChangedEvent_.raise(FaviconsChangedStatus::error("Could not parse index.json"));
        return std::nullopt;
    }

    std::map<std::string, FaviconElement> table;
    for (const QJsonValue &value : document.array()) {
        if (table.size() >= kMaximumEntries) break;
        const QJsonObject object = value.toObject();
        const QJsonValue url = object.value("url"), size = object.value("size"), name = object.value("name"),
                         rank = object.value("rank");
        bool rankParses = false;
        const qlonglong rankValue = rank.isString() ? rank.toString().toLongLong(&rankParses, 10) : 0;
        const bool sizeIntegral = size.isDouble() && size.toDouble() == static_cast<double>(size.toInteger());
        const std::string imageName = name.toString().toStdString();
        if (!url.isString() || !sizeIntegral || !name.isString() || !rankParses || !isPlainFileName(imageName)) {
            QL_LOG_ERROR("Unable to process Favicon with data: {}",
                         QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString());
            continue;
        }
        const std::string key = url.toString().toStdString();
        if (table.count(key)) continue;  // the first entry of an address wins
        std::string title;
        if (object.value("title").isString()) {
            title = object.value("title").toString().toStdString();
        } else if (auto top = hostResolverService_ ? hostResolverService_->getNameOfTopLevelHost(key) : std::nullopt) {
            QString named = QString::fromStdString(*top);
            if (!named.isEmpty()) named.replace(0, 1, named.left(1).toUpper());
            title = named.toStdString();
        } else {
            title = imageName;
        }
        table.emplace(key, FaviconElement{title, key, imageName, rankValue, size.toInteger()});
    }
    return table;
}

void FaviconServiceImpl::populateFavicons() {
    const auto dir = faviconDirectory();
    if (!dir || !favicons_.empty()) return;
    if (auto table = readIndex(*dir)) favicons_ = std::move(*table);
}

void FaviconServiceImpl::onDownloadStatusChanged(DownloadUpdateStatus status) {
    if (status != DownloadUpdateStatus::success) return;
    const auto dir = faviconDirectory();
    if (!dir) return;
    auto table = readIndex(*dir);
    if (!table || *table == favicons_) return;
    favicons_ = std::move(*table);
    faviconsChangedEvent_.raise(FaviconsChangedStatus::updated());
}

std::optional<std::string> FaviconServiceImpl::getImageURL(const std::string &url) {
    const auto dir = faviconDirectory();
    if (!dir || !hostResolverService_) return std::nullopt;
    const auto host = hostResolverService_->getHostName(url);
    if (!host) return std::nullopt;
    if (auto hit = favicons_.find(*host); hit != favicons_.end()) return (*dir / hit->second.imageName).string();
    for (const auto &[key, element] : favicons_) {
        if (host->find(key) == std::string::npos) continue;
        const auto match = hostResolverService_->matchesHost(url, key);
        if (match && match->match() != HostMatchType::no) return (*dir / element.imageName).string();
    }
    return std::nullopt;
}

QString FaviconServiceImpl::getFirstLetter(const QString &word) {
    if (word.isEmpty()) return {};
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, word);
    const qsizetype end = graphemes.toNextBoundary();
    return word.left(end > 0 ? end : 1).toUpper();
}

namespace {

QWidget *imageViewShowing(const QImage &image) {
    auto *view = new ImageView;
    view->setImage(image);
    return view;
}

FaviconPlaceholder *placeholder(std::optional<double> fontSize) {
    auto *tile = new FaviconPlaceholder;
    if (fontSize) {
        QFont font = tile->firstLetter()->font();
        font.setPointSizeF(*fontSize);
        tile->firstLetter()->setFont(font);
    }
    return tile;
}

}  // namespace

QWidget *FaviconServiceImpl::getEmptyFavicon() {
    return new FaviconPlaceholder;
}

QWidget *FaviconServiceImpl::getFavicon(const std::string &name, const std::optional<std::string> &url,
                                        const std::optional<std::string> &keyGenerator,
                                        std::optional<double> fontSize) {
    if (const auto path = getImageURL(url.value_or(""))) {
        QImage image;
        if (image.load(QString::fromStdString(*path))) return imageViewShowing(image);
    }
    FaviconPlaceholder *tile = placeholder(fontSize);
    tile->seed = keyGenerator ? std::optional<QString>(QString::fromStdString(*keyGenerator)) : std::nullopt;
    tile->setLetter(getFirstLetter(QString::fromStdString(name)));
    return tile;
}

QWidget *FaviconServiceImpl::getFavicon(const VaultItem *item, std::optional<double> fontSize) {
    if (!item) return getEmptyFavicon();
    const VaultItemMetadata *metadata = item->metadata().get();
    if (const auto *login = dynamic_cast<const LoginItemMetadata *>(metadata))
        return getFavicon(*login, item->keyGenerator(), fontSize);
    if (const auto *card = dynamic_cast<const CreditCardItemMetadata *>(metadata)) return getFavicon(*card);
    if (const auto *note = dynamic_cast<const NoteItemMetadata *>(metadata)) return getFavicon(*note, false);
    return new QWidget;
}

QWidget *FaviconServiceImpl::getFavicon(const LoginItemMetadata &metadata, const std::string &keyGenerator,
                                        std::optional<double> fontSize) {
    return getFavicon(metadata.name(), metadata.website() ? metadata.website() : metadata.loginUrl(), keyGenerator,
                      fontSize);
}

QWidget *FaviconServiceImpl::getFavicon(const CreditCardItemMetadata &metadata) {
    return getFavicon(metadata.cardType());
}

QWidget *FaviconServiceImpl::getFavicon(const NoteItemMetadata &, bool) {
    return imageViewShowing(ImageCatalogue::shared().image(QStringLiteral("secure-notes-favicon")).value_or(QImage()));
}

QWidget *FaviconServiceImpl::getFavicon(const std::optional<std::string> &creditCardType) {
    std::optional<QImage> image;
    if (creditCardType) image = ImageCatalogue::shared().image(cardPictureName(*creditCardType));
    if (!image) image = ImageCatalogue::shared().image(QStringLiteral("credit card generic"));
    return imageViewShowing(image.value_or(QImage()));
}

QWidget *FaviconServiceImpl::getFavicon(const FaviconElement &element, std::optional<double> fontSize) {
    return getFavicon(element.title, element.url, std::nullopt, fontSize);
}

}  // namespace hearthcore::screens
