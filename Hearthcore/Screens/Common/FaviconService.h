// The favicon index: an in-memory table of the site icons that the favicon download unpacks into the favicon
// folder, keyed by address, and the small views that stand for an item in lists, detail panes and dialogs (the
// site's icon, a fixed picture for notes and cards, or a letter tile).
//
// The table is filled and read on the main queue only: a download's success, announced on whatever thread
// finished it, is carried to the main queue before the index is read. A download that changes the index
// reloads the table, so icons of a newer archive show without a restart.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Hearthcore/Core/Foundation/Disposable.h"
#include "Hearthcore/Core/Foundation/Event.h"
#include "Hearthcore/Core/Hosts/HostResolverService.h"
#include "Hearthcore/Core/Items/FaviconDownloadService.h"
#include "Hearthcore/Core/Model/CreditCardItem.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/NoteItem.h"
#include "Hearthcore/Core/Model/VaultItem.h"

namespace hearthcore::screens {

struct FaviconElement {
    std::string title;
    std::string url;
    std::string imageName;
    std::int64_t rank = 0;
    std::int64_t size = 0;
    bool operator==(const FaviconElement &) const = default;
};

// Two values are equal only when both are `updated`.
struct FaviconsChangedStatus {
    enum class Kind { error, updated } kind = Kind::updated;
    std::string message;
    static FaviconsChangedStatus error(std::string message) { return {Kind::error, std::move(message)}; }
    static FaviconsChangedStatus updated() { return {}; }
    bool operator==(const FaviconsChangedStatus &other) const {
        return kind == Kind::updated && other.kind == Kind::updated;
    }
};

class FaviconService {
public:
    virtual ~FaviconService() = default;
    virtual const std::map<std::string, FaviconElement> &favicons() const = 0;
    virtual std::optional<std::filesystem::path> faviconDirectory() const = 0;
    virtual void populateFavicons() = 0;
    virtual std::optional<std::string> getImageURL(const std::string &url) = 0;
    // Every form returns a new view the caller owns.
    virtual QWidget *getFavicon(const VaultItem *item, std::optional<double> fontSize) = 0;
    virtual QWidget *getFavicon(const LoginItemMetadata &metadata, const std::string &keyGenerator,
                                std::optional<double> fontSize) = 0;
    virtual QWidget *getFavicon(const CreditCardItemMetadata &metadata) = 0;
    virtual QWidget *getFavicon(const NoteItemMetadata &metadata, bool isLarge) = 0;
    virtual QWidget *getFavicon(const std::optional<std::string> &creditCardType) = 0;
    virtual QWidget *getFavicon(const FaviconElement &element, std::optional<double> fontSize) = 0;
    virtual QWidget *getFavicon(const std::string &name, const std::optional<std::string> &url,
                                const std::optional<std::string> &keyGenerator, std::optional<double> fontSize) = 0;
    virtual Event<FaviconsChangedStatus> &faviconsChangedEvent() = 0;
};

class FaviconServiceImpl final : public FaviconService, public std::enable_shared_from_this<FaviconServiceImpl> {
public:
    // The largest index file read, and the most entries kept.
    static constexpr std::uintmax_t kMaximumIndexSize = 16u << 20;
    static constexpr std::size_t kMaximumEntries = 200'000;

    static std::shared_ptr<FaviconServiceImpl> create(std::shared_ptr<HostResolverService> hostResolverService,
                                                      std::shared_ptr<FaviconDownloadService> faviconDownloadService);

    const std::map<std::string, FaviconElement> &favicons() const override { return favicons_; }
    std::optional<std::filesystem::path> faviconDirectory() const override;
    // Loads the index into an empty table; a filled table is kept.
    void populateFavicons() override;
    std::optional<std::string> getImageURL(const std::string &url) override;
    QWidget *getFavicon(const VaultItem *item, std::optional<double> fontSize) override;
    QWidget *getFavicon(const LoginItemMetadata &metadata, const std::string &keyGenerator,
                        std::optional<double> fontSize) override;
    QWidget *getFavicon(const CreditCardItemMetadata &metadata) override;
    QWidget *getFavicon(const NoteItemMetadata &metadata, bool isLarge) override;
    QWidget *getFavicon(const std::optional<std::string> &creditCardType) override;
    QWidget *getFavicon(const FaviconElement &element, std::optional<double> fontSize) override;
    QWidget *getFavicon(const std::string &name, const std::optional<std::string> &url,
                        const std::optional<std::string> &keyGenerator, std::optional<double> fontSize) override;
    Event<FaviconsChangedStatus> &faviconsChangedEvent() override { return faviconsChangedEvent_; }

    // The placeholder letter: the first grapheme upper-cased, "" for an empty word.
    static QString getFirstLetter(const QString &word);

private:
    FaviconServiceImpl(std::shared_ptr<HostResolverService> hostResolverService,
                       std::shared_ptr<FaviconDownloadService> faviconDownloadService);
    void onDownloadStatusChanged(DownloadUpdateStatus status);
    // Reads the index into a new table; none (and the error raised) when the file cannot be used.
    std::optional<std::map<std::string, FaviconElement>> readIndex(const std::filesystem::path &dir);
    QWidget *getEmptyFavicon();

    std::shared_ptr<HostResolverService> hostResolverService_;
    std::shared_ptr<FaviconDownloadService> faviconDownloadService_;
    std::shared_ptr<Disposable> downloadChangedHandler_;
    Event<FaviconsChangedStatus> faviconsChangedEvent_;
    std::map<std::string, FaviconElement> favicons_;
};

// Registers the fixed pictures: "secure-notes-favicon", "credit card generic" and one "credit card <type>" for
// each known card type. Called by the service; later calls do nothing.
void registerItemPictures();

}  // namespace hearthcore::screens
